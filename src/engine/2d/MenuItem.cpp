/*
 * Gives menu items their behaviour: a base item holds a callback with a selected and an enabled
 * flag, and the subclasses show those flags through child nodes. Initialisation runs through
 * initWithCallback, whose virtual setEnabled lets a subclass bring its label, images or sub-items
 * into line. Label items funnel into setLabel, sprite items into replaceImage and
 * updateImagesVisibility, and a toggle parents only its current sub-item through showSelected.
 * Labels and images are checked before the old ones are let go, so a refused node leaves the item
 * as it was. The font items also share one class-wide name and size, read when an item is
 * initialised.
 */
#include "engine/2d/MenuItem.h"

#include "engine/2d/Label.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/base/Log.h"

namespace gale {

// --- MenuItem ----------------------------------------------------------------------------

MenuItem::~MenuItem() = default;

bool MenuItem::initWithCallback(const Callback& callback) {
  setAnchorPoint(Vec2::ANCHOR_MIDDLE);
  _callback = callback;
  _selected = false;
  setEnabled(true);  // through the subclass, so what shows the state follows
  return true;
}

void MenuItem::activate() {
  if (!_enabled || !_callback) return;
  // The callback may remove the item (or its menu) from the scene or replace itself.
  RefPtr<MenuItem> self(this);
  RefPtr<Node> parent(_parent);
  // Runs from a copy because the callback may call setCallback, which would otherwise destroy the
  // function object and its captures in the middle of the call.
  const Callback callback = _callback;
  callback(this);
}

void MenuItem::initShowingChildren(const Callback& callback) {
  initWithCallback(callback);
  setCascadeColorEnabled(true);
  setCascadeOpacityEnabled(true);
}

// The rectangle starts at zero because the transform already carries the item's position, anchor,
// scale and rotation.
Rect MenuItem::rect() const {
  return RectApplyAffineTransform(Rect(Vec2::ZERO, getContentSize()),
                                  getNodeToParentAffineTransform());
}

std::string MenuItem::getDescription() const {
  return "<MenuItem | Tag = " + std::to_string(_tag) + ">";
}

// --- MenuItemLabel -----------------------------------------------------------------------

bool MenuItemLabel::initWithLabel(Node* label, const Callback& callback) {
  // The label already held has this item as its parent and canAdopt would refuse it, so it
  // bypasses the check; that allows a second initialisation with the same label. Null takes the
  // canAdopt path even while no label is held.
  if ((label == nullptr || label != _label.get()) &&
      !canAdopt(label, "MenuItemLabel::initWithLabel")) {
    return false;
  }
  // Must precede setLabel: enabling the item first gives a label held from before its own colour
  // back, and the new label then goes in without the disabled colour.
  initShowingChildren(callback);
  setLabel(label);
  return true;
}

void MenuItemLabel::setLabel(Node* label) {
  if (label != nullptr && label == _label.get()) return;
  // Checked before the old label is touched, so a refusal keeps the current one on show.
  if (!canAdopt(label, "MenuItemLabel::setLabel")) return;
  if (_label) {
    // The old label leaves with its own colour.
    if (!_enabled) _label->setColor(_colorBackup);
    removeChild(_label.get(), true);
  }
  _label = RefPtr<Node>(label);
  // With this anchor the label's position names its lower left corner, so a label at (0, 0)
  // exactly fills the content size that fitToLabel copies from it.
  label->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
  addChild(label);
  // A label arriving while the item is disabled has its own colour saved before it is overwritten,
  // so that enabling the item later can restore it.
  if (!_enabled) {
    _colorBackup = label->getColor();
    label->setColor(_disabledColor);
  }
  fitToLabel();
}

// A LabelTTF is not itself a Label here but draws through one, so its inner label is returned.
// With no node set both casts give null and the call ends in the log line.
Label* MenuItemLabel::textLabel(const char* caller) const {
  if (auto* label = dynamic_cast<Label*>(_label.get())) return label;
  if (auto* labelTTF = dynamic_cast<LabelTTF*>(_label.get())) return labelTTF->getRenderLabel();
  log("%s: the item has no text label", caller);
  return nullptr;
}

void MenuItemLabel::fitToLabel() {
  if (_label) setContentSize(_label->getContentSize());
}

void MenuItemLabel::setString(const std::string& text) {
  Label* label = textLabel("MenuItemLabel::setString");
  if (label == nullptr) return;
  // New text can change the label's size, so the item is fitted again afterwards; otherwise its
  // touch area would keep the old text's size.
  label->setString(text);
  fitToLabel();
}

std::string MenuItemLabel::getString() const {
  const Label* label = textLabel("MenuItemLabel::getString");
  return label != nullptr ? label->getString() : std::string();
}

// Leaves _colorBackup alone: that is the label's own colour, which still has to come back on
// enabling.
void MenuItemLabel::setDisabledColor(const Color3B& color) {
  _disabledColor = color;
  if (!_enabled && _label) _label->setColor(color);
}

void MenuItemLabel::setEnabled(bool enabled) {
  // Acts only on a real change. A second setEnabled(false) would otherwise save the disabled
  // colour as the label's own: a white label turned to (126, 126, 126) would stay grey after
  // enabling. The base call comes last because this comparison needs the old flag.
  if (enabled != _enabled && _label) {
    if (enabled) {
      _label->setColor(_colorBackup);
    } else {
      _colorBackup = _label->getColor();
      _label->setColor(_disabledColor);
    }
  }
  MenuItem::setEnabled(enabled);
}

std::string MenuItemLabel::getDescription() const {
  return "<MenuItemLabel | Tag = " + std::to_string(_tag) + ">";
}

// --- MenuItemAtlasFont -------------------------------------------------------------------

bool MenuItemAtlasFont::initWithString(const std::string& text, const std::string& charMapFile,
                                       int itemWidth, int itemHeight, char startCharMap,
                                       const Callback& callback) {
  if (itemWidth <= 0 || itemHeight <= 0) {
    log("MenuItemAtlasFont::initWithString: the cell size %d x %d is not positive", itemWidth,
        itemHeight);
    return false;
  }
  // Characters are bytes: a start above 127 arrives as a negative char.
  const int start = static_cast<unsigned char>(startCharMap);
  Label* label = Label::createWithCharMap(charMapFile, itemWidth, itemHeight, start);
  if (label == nullptr) {
    log("MenuItemAtlasFont::initWithString: no character map from \"%s\"", charMapFile.c_str());
    return false;
  }
  // Set before initWithLabel, which measures the label to size the item.
  label->setString(text);
  return initWithLabel(label, callback);
}

// --- MenuItemFont ------------------------------------------------------------------------

namespace {
int gFontSize = MenuItemFont::kDefaultFontSize;
// A function-local static is built on first use, so a MenuItemFont constructed during static
// initialisation elsewhere still finds a valid name. Callers read and assign through the returned
// reference.
std::string& globalFontName() {
  static std::string name = MenuItemFont::kDefaultFontName;
  return name;
}
}  // namespace

void MenuItemFont::setFontSize(int size) {
  if (size <= 0) {
    log("MenuItemFont::setFontSize: %d is not a size", size);
    return;
  }
  gFontSize = size;
}

int MenuItemFont::getFontSize() { return gFontSize; }

void MenuItemFont::setFontName(const std::string& name) { globalFontName() = name; }

const std::string& MenuItemFont::getFontName() { return globalFontName(); }

void MenuItemFont::resetClassDefaults() {
  gFontSize = kDefaultFontSize;
  globalFontName() = kDefaultFontName;
}

MenuItemFont::MenuItemFont() : _fontSize(gFontSize), _fontName(globalFontName()) {}

// Reads the class-wide values again, so a change made since construction counts, and any size or
// name set on this item beforehand is overwritten.
bool MenuItemFont::initWithString(const std::string& text, const Callback& callback) {
  _fontName = globalFontName();
  _fontSize = gFontSize;
  Label* label = Label::createWithSystemFont(text, _fontName, static_cast<float>(_fontSize));
  if (label == nullptr) {
    log("MenuItemFont::initWithString: no font \"%s\"", _fontName.c_str());
    return false;
  }
  return initWithLabel(label, callback);
}

void MenuItemFont::setFontSizeObj(int size) {
  if (size <= 0) {
    log("MenuItemFont::setFontSizeObj: %d is not a size", size);
    return;
  }
  // Stored even when there is no Label to resize; the getter then reports the new size while the
  // shown node stays as it is.
  _fontSize = size;
  if (auto* label = dynamic_cast<Label*>(_label.get())) {
    label->setSystemFontSize(static_cast<float>(size));
    fitToLabel();
  }
}

void MenuItemFont::setFontNameObj(const std::string& name) {
  _fontName = name;
  if (auto* label = dynamic_cast<Label*>(_label.get())) {
    label->setSystemFontName(name);
    fitToLabel();
  }
}

// --- MenuItemSprite ----------------------------------------------------------------------

bool MenuItemSprite::initWithNormalSprite(Node* normalImage, Node* selectedImage,
                                          Node* disabledImage, const Callback& callback) {
  Node* images[] = {normalImage, selectedImage, disabledImage};
  const RefPtr<Node>* slots[] = {&_normalImage, &_selectedImage, &_disabledImage};
  // All three images are checked before anything changes. An image already in its own slot passes,
  // since its parent is this item.
  for (int i = 0; i < 3; ++i) {
    if (images[i] == nullptr || images[i] == slots[i]->get()) continue;
    // Two uses of one new node would both pass canAdopt, as it has no parent yet; the second
    // replaceImage would then be refused halfway through.
    for (int j = 0; j < i; ++j) {
      if (images[j] == images[i]) {
        log("MenuItemSprite::initWithNormalSprite: one node given as two images");
        return false;
      }
    }
    if (!canAdopt(images[i], "MenuItemSprite::initWithNormalSprite")) return false;
  }
  initShowingChildren(callback);
  replaceImage(_normalImage, normalImage, "MenuItemSprite::initWithNormalSprite");
  replaceImage(_selectedImage, selectedImage, "MenuItemSprite::initWithNormalSprite");
  replaceImage(_disabledImage, disabledImage, "MenuItemSprite::initWithNormalSprite");
  // Without a normal image the content size stays what it was.
  if (_normalImage) setContentSize(_normalImage->getContentSize());
  updateImagesVisibility();
  return true;
}

// Passing the current image, or null for an empty slot, counts as success, so callers still
// refresh size and visibility.
bool MenuItemSprite::replaceImage(RefPtr<Node>& slot, Node* image, const char* caller) {
  if (image == slot.get()) return true;
  if (image != nullptr && !canAdopt(image, caller)) return false;
  // The old image may have been moved to another parent meanwhile, and is removed only if it is
  // still a child here. The slot is reassigned afterwards, so it keeps the node alive during the
  // removal.
  if (slot && slot->getParent() == this) removeChild(slot.get(), true);
  slot = RefPtr<Node>(image);
  if (image != nullptr) {
    image->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    addChild(image);
  }
  return true;
}

void MenuItemSprite::setNormalImage(Node* image) {
  if (!replaceImage(_normalImage, image, "MenuItemSprite::setNormalImage")) return;
  if (image != nullptr) setContentSize(image->getContentSize());
  updateImagesVisibility();
}

void MenuItemSprite::setSelectedImage(Node* image) {
  if (replaceImage(_selectedImage, image, "MenuItemSprite::setSelectedImage"))
    updateImagesVisibility();
}

void MenuItemSprite::setDisabledImage(Node* image) {
  if (replaceImage(_disabledImage, image, "MenuItemSprite::setDisabledImage"))
    updateImagesVisibility();
}

// Disabled wins over selected: an item that is selected and then disabled shows the disabled
// image, or the normal one if there is none, never the selected one. When the choice falls on a
// missing normal image, the others are hidden and nothing shows.
void MenuItemSprite::updateImagesVisibility() {
  Node* shown = _normalImage.get();
  if (!_enabled && _disabledImage) shown = _disabledImage.get();
  if (_enabled && _selected && _selectedImage) shown = _selectedImage.get();
  for (Node* image : {_normalImage.get(), _selectedImage.get(), _disabledImage.get()}) {
    if (image != nullptr) image->setVisible(image == shown);
  }
}

void MenuItemSprite::selected() {
  // The flag must change first, because updateImagesVisibility reads it.
  MenuItem::selected();
  updateImagesVisibility();
}

void MenuItemSprite::unselected() {
  MenuItem::unselected();
  updateImagesVisibility();
}

void MenuItemSprite::setEnabled(bool enabled) {
  MenuItem::setEnabled(enabled);
  updateImagesVisibility();
}

std::string MenuItemSprite::getDescription() const {
  return "<MenuItemSprite | Tag = " + std::to_string(_tag) + ">";
}

// --- MenuItemImage -----------------------------------------------------------------------

bool MenuItemImage::init() { return initWithNormalImage("", "", "", Callback()); }

bool MenuItemImage::initWithNormalImage(const std::string& normalImage,
                                        const std::string& selectedImage,
                                        const std::string& disabledImage,
                                        const Callback& callback) {
  // Starts as nulls, so an empty name reaches initWithNormalSprite as a missing image.
  Node* sprites[3] = {};
  const std::string* names[] = {&normalImage, &selectedImage, &disabledImage};
  for (int i = 0; i < 3; ++i) {
    if (names[i]->empty()) continue;
    sprites[i] = Sprite::create(*names[i]);
    if (sprites[i] == nullptr) {
      log("MenuItemImage::initWithNormalImage: cannot load \"%s\"", names[i]->c_str());
      return false;
    }
  }
  return initWithNormalSprite(sprites[0], sprites[1], sprites[2], callback);
}

namespace {
// Null means the frame gave no sprite, and the callers then keep their image. A null frame
// therefore does not clear an image, unlike null passed to setNormalImage and its siblings.
Sprite* spriteOfFrame(SpriteFrame* frame, const char* caller) {
  if (frame == nullptr) {
    log("%s: the sprite frame is null", caller);
    return nullptr;
  }
  Sprite* sprite = Sprite::createWithSpriteFrame(frame);
  if (sprite == nullptr) log("%s: the sprite frame has no texture", caller);
  return sprite;
}
}  // namespace

void MenuItemImage::setNormalSpriteFrame(SpriteFrame* frame) {
  if (Sprite* sprite = spriteOfFrame(frame, "MenuItemImage::setNormalSpriteFrame"))
    setNormalImage(sprite);
}

void MenuItemImage::setSelectedSpriteFrame(SpriteFrame* frame) {
  if (Sprite* sprite = spriteOfFrame(frame, "MenuItemImage::setSelectedSpriteFrame"))
    setSelectedImage(sprite);
}

void MenuItemImage::setDisabledSpriteFrame(SpriteFrame* frame) {
  if (Sprite* sprite = spriteOfFrame(frame, "MenuItemImage::setDisabledSpriteFrame"))
    setDisabledImage(sprite);
}

// --- MenuItemToggle ----------------------------------------------------------------------

MenuItemToggle::~MenuItemToggle() = default;

bool MenuItemToggle::initWithItem(MenuItem* item) {
  if (item == nullptr) {
    log("MenuItemToggle::initWithItem: the item is null");
    return false;
  }
  if (item == this) {
    log("MenuItemToggle::initWithItem: a toggle cannot be its own sub-item");
    return false;
  }
  initShowingChildren(Callback());
  Vector<MenuItem*> items;
  items.pushBack(item);
  _selectedIndex = 0;
  setSubItems(items);
  return true;
}

void MenuItemToggle::addSubItem(MenuItem* item) {
  if (item == nullptr) {
    log("MenuItemToggle::addSubItem: the item is null");
    return;
  }
  if (item == this) {
    log("MenuItemToggle::addSubItem: a toggle cannot be its own sub-item");
    return;
  }
  _subItems.pushBack(item);
  // Only the first sub-item is shown at once; later ones wait without being added as children
  // until they are selected.
  if (_subItems.size() == 1) showSelected();
}

void MenuItemToggle::setSubItems(const Vector<MenuItem*>& items) {
  if (items.contains(this)) {
    log("MenuItemToggle::setSubItems: a toggle cannot be its own sub-item");
    return;
  }
  // The old child may drop out of the list here, but _shown still holds it, so showSelected can
  // take it off the toggle.
  _subItems = items;
  if (_selectedIndex >= _subItems.size()) _selectedIndex = 0;
  showSelected();
}

void MenuItemToggle::setSelectedIndex(unsigned int index) {
  if (index >= _subItems.size()) {
    log("MenuItemToggle::setSelectedIndex: %u is outside the %zu sub-items", index,
        _subItems.size());
    return;
  }
  _selectedIndex = index;
  showSelected();
}

MenuItem* MenuItemToggle::getSelectedItem() const {
  // The bounds check covers an empty list and also one shortened through the non-const
  // getSubItems, which does not adjust the index.
  return _selectedIndex < _subItems.size() ? _subItems.at(_selectedIndex) : nullptr;
}

void MenuItemToggle::showSelected() {
  MenuItem* item = getSelectedItem();
  // Nothing to do if the right sub-item is already shown. One that was taken off the toggle from
  // outside fails the parent test and is added again.
  if (item == _shown.get() && (item == nullptr || item->getParent() == this)) return;
  if (_shown && _shown->getParent() == this) removeChild(_shown.get(), false);
  // Cleared before the new item is accepted, so _shown stays null when there is no item or it is
  // refused, and a later call tries again.
  _shown = RefPtr<MenuItem>();
  if (item == nullptr) return;
  if (!canAdopt(item, "MenuItemToggle")) return;
  _shown = RefPtr<MenuItem>(item);
  addChild(item);
  const Size& size = item->getContentSize();
  setContentSize(size);
  // Centres the sub-item, whose anchor is its middle once initialised: a 100 x 40 item goes to
  // (50, 20) and covers the toggle exactly.
  item->setPosition(size.width / 2, size.height / 2);
}

void MenuItemToggle::activate() {
  if (!_enabled) return;
  RefPtr<MenuItem> self(this);
  // Steps on and wraps round: with three sub-items, index 2 gives (2 + 1) % 3 = 0. The empty check
  // prevents a modulo by zero. The toggle's own callback then sees the new index; the sub-items'
  // callbacks are not run.
  if (!_subItems.empty()) {
    setSelectedIndex(static_cast<unsigned int>((_selectedIndex + 1u) % _subItems.size()));
  }
  MenuItem::activate();
}

void MenuItemToggle::selected() {
  MenuItem::selected();
  if (MenuItem* item = getSelectedItem()) item->selected();
}

// Reaches the sub-item at the current index, so it has to run before activate moves the index on;
// otherwise the old sub-item would stay selected.
void MenuItemToggle::unselected() {
  MenuItem::unselected();
  if (MenuItem* item = getSelectedItem()) item->unselected();
}

void MenuItemToggle::setEnabled(bool enabled) {
  // Forwards only a real change, so repeating the current state leaves sub-items that were enabled
  // or disabled individually as they are. The base updates the flag afterwards, since the
  // comparison needs the old value.
  if (enabled != _enabled) {
    for (MenuItem* item : _subItems) item->setEnabled(enabled);
  }
  MenuItem::setEnabled(enabled);
}

std::string MenuItemToggle::getDescription() const {
  return "<MenuItemToggle | Tag = " + std::to_string(_tag) + ">";
}

}  // namespace gale
