#include "engine/ui/UIEditBox.h"

#include <algorithm>
#include <new>

#include "engine/2d/Label.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerTouch.h"
#include "engine/base/Log.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Touch.h"
#include "engine/platform/FontFaces.h"
#include "engine/ui/UIScale9Sprite.h"

namespace gale {
namespace ui {

namespace {

constexpr float kTextPadding = 5.0f;
constexpr char32_t kBullet = 0x25CF;

Label* makeLabel() {
  Label* label = Label::create();
  if (label) {
    label->setAnchorPoint(Vec2(0, 0.5f));
    label->setOverflow(Label::Overflow::CLAMP);
  }
  return label;
}

Scale9Sprite* backgroundFrom(const std::string& image, Widget::TextureResType type) {
  Scale9Sprite* sprite = type == Widget::TextureResType::PLIST
                             ? Scale9Sprite::createWithSpriteFrameName(image)
                             : Scale9Sprite::create(image);
  if (!sprite) log("EditBox: the background \"%s\" cannot be loaded", image.c_str());
  return sprite;
}

}  // namespace

EditBox* EditBox::create(const Size& size, Scale9Sprite* normal, Scale9Sprite* pressed,
                         Scale9Sprite* disabled) {
  auto* box = new (std::nothrow) EditBox();
  if (!box || !box->init()) {
    delete box;
    return nullptr;
  }
  if (!normal) log("EditBox: no background sprite; the box has none");
  box->setBackgrounds(normal, pressed, disabled);
  box->setContentSize(size);
  box->autorelease();
  return box;
}

EditBox* EditBox::create(const Size& size, const std::string& normalImage, TextureResType texType) {
  auto* box = new (std::nothrow) EditBox();
  if (!box || !box->init()) {
    delete box;
    return nullptr;
  }
  box->initWithSizeAndBackgroundSprite(size, normalImage, texType);
  box->autorelease();
  return box;
}

EditBox::EditBox() : _textLabel(makeLabel()), _placeholderLabel(makeLabel()) {
  setAnchorPoint(Vec2(0.5f, 0.5f));
  if (_textLabel) addProtectedChild(_textLabel, 1);
  if (_placeholderLabel) addProtectedChild(_placeholderLabel, 1);
  refreshLabels();
}

EditBox::~EditBox() {
  // Not attached any more: the dispatcher forgets this box in IMEDelegate's destructor, without
  // calling back into a half-destroyed box.
  if (_outsideListener) {
    if (EventDispatcher* dispatcher = getEventDispatcher())
      dispatcher->removeEventListener(_outsideListener);
    _outsideListener->release();
  }
  if (_delegateRef) _delegateRef->release();
}

bool EditBox::init() {
  if (!Widget::init()) return false;
  ignoreContentAdaptWithSize(false);
  setTouchEnabled(true);
  return true;
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, Scale9Sprite* normal) {
  if (!normal) log("EditBox: no background sprite; the box has none");
  setBackgrounds(normal, nullptr, nullptr);
  setContentSize(size);
  return normal != nullptr && _backgroundSprite == normal;
}

bool EditBox::initWithSizeAndBackgroundSprite(const Size& size, const std::string& image,
                                              TextureResType texType) {
  Scale9Sprite* normal = backgroundFrom(image, texType);
  setBackgrounds(normal, nullptr, nullptr);
  setContentSize(size);
  return normal != nullptr && _backgroundSprite == normal;
}

// ---- look -------------------------------------------------------------------------------------

void EditBox::setBackgrounds(Scale9Sprite* normal, Scale9Sprite* pressed, Scale9Sprite* disabled) {
  Scale9Sprite* const next[3] = {normal, pressed, disabled};
  Scale9Sprite** slots[3] = {&_backgroundSprite, &_pressedSprite, &_disabledSprite};
  for (int i = 0; i < 3; ++i) {
    if (*slots[i] == next[i]) continue;
    if (*slots[i]) removeProtectedChild(*slots[i], true);
    *slots[i] = nullptr;
    if (next[i] && next[i]->getParent()) {
      log("EditBox: a background sprite that has a parent already is not taken");
      continue;
    }
    *slots[i] = next[i];
    if (next[i]) {
      addProtectedChild(next[i], 0);
      placeBackground(next[i]);
    }
  }
  if (!isBright() || !isEnabled()) {
    onPressStateChangedToDisabled();
  } else if (isHighlighted()) {
    onPressStateChangedToPressed();
  } else {
    onPressStateChangedToNormal();
  }
}

void EditBox::placeBackground(Scale9Sprite* sprite) {
  if (!sprite) return;
  sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
  sprite->setPreferredSize(_contentSize);
  sprite->setPosition(Vec2(_contentSize.width / 2, _contentSize.height / 2));
}

void EditBox::showBackground(Scale9Sprite* shown) {
  if (!shown) shown = _backgroundSprite;
  for (Scale9Sprite* sprite : {_backgroundSprite, _pressedSprite, _disabledSprite})
    if (sprite) sprite->setVisible(sprite == shown);
}

void EditBox::onPressStateChangedToNormal() { showBackground(_backgroundSprite); }
void EditBox::onPressStateChangedToPressed() { showBackground(_pressedSprite); }
void EditBox::onPressStateChangedToDisabled() { showBackground(_disabledSprite); }

void EditBox::setEnabled(bool enabled) {
  Widget::setEnabled(enabled);
  if (!enabled) closeKeyboard();
  if (enabled) {
    onPressStateChangedToNormal();
  } else {
    onPressStateChangedToDisabled();
  }
}

void EditBox::setContentSize(const Size& size) {
  Widget::setContentSize(size);
  for (Scale9Sprite* sprite : {_backgroundSprite, _pressedSprite, _disabledSprite})
    placeBackground(sprite);
  const float width = std::max(0.0f, _contentSize.width - 2 * kTextPadding);
  for (Label* label : {_textLabel, _placeholderLabel}) {
    if (!label) continue;
    label->setDimensions(width, 0);
    label->setPosition(Vec2(kTextPadding, _contentSize.height / 2));
  }
}

std::string EditBox::getDisplayedText() const {
  if (_inputFlag != InputFlag::PASSWORD) return _text;
  return encodeUtf8(std::u32string(decodeUtf8(_text).size(), kBullet));
}

bool EditBox::isPlaceholderShown() const { return _text.empty(); }

void EditBox::refreshLabels() {
  if (_textLabel) {
    _textLabel->setSystemFontName(_fontName);
    _textLabel->setSystemFontSize(static_cast<float>(_fontSize));
    _textLabel->setTextColor(_fontColor);
    _textLabel->setString(getDisplayedText());
    _textLabel->setVisible(!_text.empty());
  }
  if (_placeholderLabel) {
    _placeholderLabel->setSystemFontName(_placeholderFontName);
    _placeholderLabel->setSystemFontSize(static_cast<float>(_placeholderFontSize));
    _placeholderLabel->setTextColor(_placeholderFontColor);
    _placeholderLabel->setString(_placeHolder);
    _placeholderLabel->setVisible(_text.empty());
  }
}

void EditBox::setText(const char* text) {
  _text = text ? text : "";
  refreshLabels();
}

void EditBox::setPlaceHolder(const char* text) {
  _placeHolder = text ? text : "";
  refreshLabels();
}

void EditBox::setFont(const char* fontName, int fontSize) {
  if (fontName) _fontName = fontName;
  _fontSize = fontSize;
  refreshLabels();
}

void EditBox::setFontName(const char* fontName) { setFont(fontName, _fontSize); }
void EditBox::setFontSize(int fontSize) { setFont(nullptr, fontSize); }

void EditBox::setFontColor(const Color3B& color) { setFontColor(Color4B(color, 255)); }

void EditBox::setFontColor(const Color4B& color) {
  _fontColor = color;
  refreshLabels();
}

void EditBox::setPlaceholderFont(const char* fontName, int fontSize) {
  if (fontName) _placeholderFontName = fontName;
  _placeholderFontSize = fontSize;
  refreshLabels();
}

void EditBox::setPlaceholderFontName(const char* fontName) {
  setPlaceholderFont(fontName, _placeholderFontSize);
}

void EditBox::setPlaceholderFontSize(int fontSize) { setPlaceholderFont(nullptr, fontSize); }

void EditBox::setPlaceholderFontColor(const Color3B& color) {
  setPlaceholderFontColor(Color4B(color, 255));
}

void EditBox::setPlaceholderFontColor(const Color4B& color) {
  _placeholderFontColor = color;
  refreshLabels();
}

void EditBox::setInputFlag(InputFlag flag) {
  _inputFlag = flag;
  refreshLabels();
}

// ---- editing ----------------------------------------------------------------------------------

void EditBox::setDelegate(EditBoxDelegate* delegate) {
  Ref* ref = dynamic_cast<Ref*>(delegate);
  if (ref) ref->retain();
  if (_delegateRef) _delegateRef->release();
  _delegateRef = ref;
  _delegate = delegate;
}

template <typename Call>
void EditBox::notify(const Call& call) {
  // The box and its delegate live through the call, even when the delegate replaces itself.
  RefPtr<EditBox> keepBox(this);
  RefPtr<Ref> keepDelegate(_delegateRef);
  if (EditBoxDelegate* delegate = _delegate) call(delegate);
}

void EditBox::openKeyboard() {
  if (isEnabled()) attachWithIME();
}

void EditBox::closeKeyboard() { detachWithIME(); }

bool EditBox::canAttachWithIME() { return isEnabled(); }

void EditBox::didAttachWithIME() {
  _editing = true;
  _returnPending = false;
  if (!_outsideListener) {
    // Sees every touch first and claims none: one that begins outside the box ends editing.
    _outsideListener = EventListenerTouchOneByOne::create();
    _outsideListener->retain();
    _outsideListener->onTouchBegan = [this](Touch* touch, Event*) {
      if (_editing && !hitTest(touch->getLocation())) closeKeyboard();
      return false;
    };
    if (EventDispatcher* dispatcher = getEventDispatcher())
      dispatcher->addEventListenerWithFixedPriority(_outsideListener, -1);
  }
  notify([this](EditBoxDelegate* d) { d->editBoxEditingDidBegin(this); });
}

void EditBox::didDetachWithIME() {
  _editing = false;
  if (_outsideListener) {
    if (EventDispatcher* dispatcher = getEventDispatcher())
      dispatcher->removeEventListener(_outsideListener);
    _outsideListener->release();
    _outsideListener = nullptr;
  }
  const bool returned = _returnPending;
  _returnPending = false;
  notify([this](EditBoxDelegate* d) { d->editBoxEditingDidEnd(this); });
  if (returned) notify([this](EditBoxDelegate* d) { d->editBoxReturn(this); });
}

bool EditBox::accepts(char32_t c) const {
  if (c < 0x20 || c == 0x7F) return false;
  const bool digit = c >= '0' && c <= '9';
  switch (_inputMode) {
    case InputMode::NUMERIC:
      return digit;
    case InputMode::DECIMAL:
      return digit || c == '.';
    case InputMode::PHONE_NUMBER:
      return digit || c == '+' || c == '*' || c == '#' || c == '(' || c == ')' || c == '-' ||
             c == ' ';
    default:
      return true;
  }
}

void EditBox::insertText(const char* text, std::size_t length) {
  if (!_editing) return;
  const std::string typed(text, length);
  const std::size_t enter = typed.find('\n');
  std::u32string current = decodeUtf8(_text);
  bool changed = false;
  for (char32_t c : decodeUtf8(typed.substr(0, enter))) {
    if (_maxLength > 0 && current.size() >= static_cast<std::size_t>(_maxLength)) break;
    if (!accepts(c)) continue;
    current.push_back(c);
    changed = true;
  }
  if (changed) {
    _text = encodeUtf8(current);
    refreshLabels();
    notify([this](EditBoxDelegate* d) { d->editBoxTextChanged(this, _text); });
  }
  if (enter != std::string::npos && _editing) {
    _returnPending = true;
    closeKeyboard();
  }
}

void EditBox::deleteBackward() {
  if (!_editing || _text.empty()) return;
  std::u32string current = decodeUtf8(_text);
  current.pop_back();
  _text = encodeUtf8(current);
  refreshLabels();
  notify([this](EditBoxDelegate* d) { d->editBoxTextChanged(this, _text); });
}

void EditBox::controlKey(KeyCode code) {
  if (code == KeyCode::ESCAPE) closeKeyboard();
}

void EditBox::releaseUpEvent() {
  RefPtr<EditBox> keep(this);
  Widget::releaseUpEvent();
  openKeyboard();
}

// ---- clone ------------------------------------------------------------------------------------

Widget* EditBox::createCloneInstance() {
  auto* box = new (std::nothrow) EditBox();
  if (box && box->init()) {
    box->autorelease();
    return box;
  }
  delete box;
  return nullptr;
}

void EditBox::copySpecialProperties(Widget* model) {
  auto* box = dynamic_cast<EditBox*>(model);
  if (!box) return;
  _text = box->_text;
  _placeHolder = box->_placeHolder;
  _fontName = box->_fontName;
  _fontSize = box->_fontSize;
  _fontColor = box->_fontColor;
  _placeholderFontName = box->_placeholderFontName;
  _placeholderFontSize = box->_placeholderFontSize;
  _placeholderFontColor = box->_placeholderFontColor;
  _inputMode = box->_inputMode;
  _inputFlag = box->_inputFlag;
  _returnType = box->_returnType;
  _maxLength = box->_maxLength;
  auto copyOf = [](Scale9Sprite* sprite) {
    return sprite && sprite->getSprite()
               ? sprite->resizableSpriteWithCapInsets(sprite->getCapInsets())
               : nullptr;
  };
  setBackgrounds(copyOf(box->_backgroundSprite), copyOf(box->_pressedSprite),
                 copyOf(box->_disabledSprite));
  setContentSize(box->getContentSize());
  refreshLabels();
}

}  // namespace ui
}  // namespace gale
