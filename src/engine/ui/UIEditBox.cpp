/*
 * Draws and edits one line of text in a widget. The text is held twice, as UTF-8 in _text and as
 * code points in _chars; the caret and the anchor are indices into _chars, and the selection is
 * what lies between them. Keyboard calls act only while _editing is set, which didAttachWithIME
 * and didDetachWithIME switch. Edits go through replaceSelection or eraseSelection, then
 * textChanged, which brings _text and the labels up to date before the delegate hears of it.
 * Touches place the caret, and their release asks for the keyboard. refreshCaret redraws caret,
 * selection and scroll, so it has to follow a change to any of these.
 */
#include "engine/ui/UIEditBox.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>

#include "engine/2d/ClippingNode.h"
#include "engine/2d/DrawNode.h"
#include "engine/2d/Label.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerTouch.h"
#include "engine/base/Log.h"
#include "engine/base/RefPtr.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Touch.h"
#include "engine/platform/FontFaces.h"
#include "engine/platform/GLView.h"
#include "engine/ui/UIScale9Sprite.h"

namespace gale {
namespace ui {

namespace {

// Kept free at the left and right only; the clip spans the box's full height.
constexpr float kTextPadding = 5.0f;
constexpr char32_t kBullet = 0x25CF;
// The desktop's selection blue, drawn behind the text.
const Color4F kSelectionColor(0.21f, 0.52f, 0.89f, 1.0f);
// schedule and unschedule must be given this same key, or the blink would go on after editing.
const char* const kCaretTimer = "EditBox.caret";

// Anchored at the left middle, so text starts at the label's x and is centred on its y. Only the
// placeholder is clamped; the text label keeps its full width because the scroller moves it. Null
// when the label cannot be made, which the users of these labels check for.
Label* makeLabel(bool clamped) {
  Label* label = Label::create();
  if (label) {
    label->setAnchorPoint(Vec2(0, 0.5f));
    if (clamped) label->setOverflow(Label::Overflow::CLAMP);
  }
  return label;
}

// Adds the box's own reference, which the destructor gives back, so the pointer stays valid
// whatever happens to the node's parent. Null passes through.
template <typename T>
T* retained(T* node) {
  if (node) node->retain();
  return node;
}

// Null without a director as well as without a view, so callers check the result.
GLView* windowView() {
  Director* director = Director::existingInstance();
  return director ? director->getOpenGLView() : nullptr;
}

bool isLineBreak(char c) { return c == '\n' || c == '\r'; }

// PLIST takes the name as a sprite frame's, any other type as an image file's. A failure is logged
// and returned as null, which setBackgrounds accepts as "no sprite".
Scale9Sprite* backgroundFrom(const std::string& image, Widget::TextureResType type) {
  Scale9Sprite* sprite = type == Widget::TextureResType::PLIST
                             ? Scale9Sprite::createWithSpriteFrameName(image)
                             : Scale9Sprite::create(image);
  if (!sprite) log("EditBox: the background \"%s\" cannot be loaded", image.c_str());
  return sprite;
}

}  // namespace

// Fails only when the box itself cannot be made; a missing normal sprite is logged and the box is
// still returned. The box is autoreleased, so the caller must retain it or give it a parent to
// keep it.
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
  // The result is not used: when the image cannot be loaded the caller still gets a box of the
  // right size, without a background.
  box->initWithSizeAndBackgroundSprite(size, normalImage, texType);
  box->autorelease();
  return box;
}

// The placeholder label is the one node not retained here: the list of protected children holds
// it, and the destructor leaves it out accordingly.
EditBox::EditBox()
    : _textClip(retained(ClippingNode::create())),
      _textClipStencil(retained(DrawNode::create())),
      _textScroller(retained(Node::create())),
      _selectionNode(retained(DrawNode::create())),
      _caretNode(retained(DrawNode::create())),
      _textLabel(retained(makeLabel(false))),
      _placeholderLabel(makeLabel(true)) {
  setAnchorPoint(Vec2(0.5f, 0.5f));
  // The text scrolls inside a clip of the box's padded area: selection behind the text, the
  // caret in front.
  if (_textClip && _textClipStencil && _textScroller) {
    _textClip->setStencil(_textClipStencil);
    addProtectedChild(_textClip, 1);
    _textClip->addChild(_textScroller);
    if (_selectionNode) _textScroller->addChild(_selectionNode, 0);
    if (_textLabel) _textScroller->addChild(_textLabel, 1);
    if (_caretNode) _textScroller->addChild(_caretNode, 2);
  }
  // Hidden until editing begins.
  if (_caretNode) _caretNode->setVisible(false);
  if (_placeholderLabel) addProtectedChild(_placeholderLabel, 1);
  refreshLabels();
}

EditBox::~EditBox() {
  // Not attached any more: the dispatcher forgets this box in IMEDelegate's destructor, without
  // calling back into a half-destroyed box.
  if (_outsideListener) {
    if (EventDispatcher* dispatcher = getEventDispatcher())
      dispatcher->removeEventListener(_outsideListener);
    // Balances the retain in didAttachWithIME; the pointer is still set here only if the box goes
    // while it is editing.
    _outsideListener->release();
  }
  if (_delegateRef) _delegateRef->release();
  // Gives back the constructor's references only. Nodes that are still children stay alive until
  // their parents let go of them.
  for (Node* node : std::initializer_list<Node*>{_textClip, _textClipStencil, _textScroller,
                                                 _selectionNode, _caretNode, _textLabel})
    if (node) node->release();
}

// Has to succeed before the box is used: both create functions and createCloneInstance delete it
// otherwise. Touch is enabled because presses place the caret and open the keyboard.
bool EditBox::init() {
  if (!Widget::init()) return false;
  ignoreContentAdaptWithSize(false);
  setTouchEnabled(true);
  return true;
}

// Also clears the pressed and disabled sprites. False when the sprite is null or was refused for
// having a parent; the size is set in either case.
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
  // Works slot by slot: an unchanged sprite is left alone, an old one is removed, and a new one
  // goes in at order 0, behind the text at order 1.
  Scale9Sprite* const next[3] = {normal, pressed, disabled};
  Scale9Sprite** slots[3] = {&_backgroundSprite, &_pressedSprite, &_disabledSprite};
  for (int i = 0; i < 3; ++i) {
    if (*slots[i] == next[i]) continue;
    if (*slots[i]) removeProtectedChild(*slots[i], true);
    *slots[i] = nullptr;
    // This also catches one sprite given for two slots: the first slot makes it a child, so the
    // second refuses it, stays empty and falls back to the normal background.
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
  // New sprites arrive with their own visibility, so the current state is applied again. Disabled
  // comes before highlighted.
  if (!isBright() || !isEnabled()) {
    onPressStateChangedToDisabled();
  } else if (isHighlighted()) {
    onPressStateChangedToPressed();
  } else {
    onPressStateChangedToNormal();
  }
}

// Stretches the sprite over the whole box, padding included. Null is allowed because callers pass
// every slot, filled or not.
void EditBox::placeBackground(Scale9Sprite* sprite) {
  if (!sprite) return;
  sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
  sprite->setPreferredSize(_contentSize);
  sprite->setPosition(Vec2(_contentSize.width / 2, _contentSize.height / 2));
}

// A state without its own sprite shows the normal one: with only a normal sprite set, a pressed
// box looks unchanged instead of losing its background.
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
  // Comes after the base call, so a delegate that reacts to the end of editing by opening the
  // keyboard again is turned down by the isEnabled check.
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
  // A box 200 wide leaves 190 for text; one 8 wide would give -2 and is held at 0.
  const float width = std::max(0.0f, _contentSize.width - 2 * kTextPadding);
  if (_placeholderLabel) {
    _placeholderLabel->setDimensions(width, 0);
    _placeholderLabel->setPosition(Vec2(kTextPadding, _contentSize.height / 2));
  }
  if (_textClipStencil) {
    // Drawn shapes add up, so the old clip area has to go before the new one is drawn.
    _textClipStencil->clear();
    _textClipStencil->drawSolidRect(Vec2(kTextPadding, 0),
                                    Vec2(kTextPadding + width, _contentSize.height),
                                    Color4F(1, 1, 1, 1));
  }
  // x stays 0 here: padding and scroll are applied to the scroller, in refreshCaret.
  if (_textLabel) _textLabel->setPosition(Vec2(0, _contentSize.height / 2));
  // The visible width has changed, so the scroll has to be worked out again.
  refreshCaret();
}

// One bullet per code point, not per byte: "né" is 3 bytes but shows 2 bullets. The label's
// indices therefore match those of _chars, which caret drawing and hit testing depend on.
std::string EditBox::getDisplayedText() const {
  if (_inputFlag != InputFlag::PASSWORD) return _text;
  return encodeUtf8(std::u32string(decodeUtf8(_text).size(), kBullet));
}

// Depends on the text alone, so the placeholder stays while an empty box is being edited.
bool EditBox::isPlaceholderShown() const { return _text.empty(); }

// Pushes all text settings to both labels at once; the setters change their field and end here.
void EditBox::refreshLabels() {
  if (_textLabel) {
    _textLabel->setSystemFontName(_fontName);
    _textLabel->setSystemFontSize(static_cast<float>(_fontSize));
    _textLabel->setTextColor(_fontColor);
    _textLabel->setString(getDisplayedText());
    _textLabel->setVisible(!_text.empty());
  }
  // Must come after setString, since caret positions and text width are read from the label.
  refreshCaret();
  if (_placeholderLabel) {
    _placeholderLabel->setSystemFontName(_placeholderFontName);
    _placeholderLabel->setSystemFontSize(static_cast<float>(_placeholderFontSize));
    _placeholderLabel->setTextColor(_placeholderFontColor);
    _placeholderLabel->setString(_placeHolder);
    _placeholderLabel->setVisible(_text.empty());
  }
}

// Null counts as empty. The text is taken whole: neither the input mode nor the maximum length is
// applied, and the delegate is not told. _text and _chars have to change together, and the caret
// goes to the end.
void EditBox::setText(const char* text) {
  _text = text ? text : "";
  _chars = decodeUtf8(_text);
  _caret = _anchor = _chars.size();
  refreshLabels();
}

void EditBox::setPlaceHolder(const char* text) {
  _placeHolder = text ? text : "";
  refreshLabels();
}

// A null name keeps the current font, which is how setFontSize changes the size alone.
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

// The stored text is untouched; the refresh switches between plain text and bullets.
void EditBox::setInputFlag(InputFlag flag) {
  _inputFlag = flag;
  refreshLabels();
}

// ---- editing ----------------------------------------------------------------------------------

void EditBox::setDelegate(EditBoxDelegate* delegate) {
  // Only a delegate that is also a Ref is retained; any other must outlive its use here or be
  // replaced first. The new one is retained before the old is released, so setting the same
  // delegate again cannot destroy it in between.
  Ref* ref = dynamic_cast<Ref*>(delegate);
  if (ref) ref->retain();
  if (_delegateRef) _delegateRef->release();
  _delegateRef = ref;
  _delegate = delegate;
}

// Does nothing without a delegate. The delegate may change the text or end editing during the
// call, so callers must not rely on earlier checks afterwards.
template <typename Call>
void EditBox::notify(const Call& call) {
  // The box and its delegate live through the call, even when the delegate replaces itself.
  RefPtr<EditBox> keepBox(this);
  RefPtr<Ref> keepDelegate(_delegateRef);
  if (EditBoxDelegate* delegate = _delegate) call(delegate);
}

// Only asks for the keyboard: _editing changes in didAttachWithIME, not here.
void EditBox::openKeyboard() {
  if (isEnabled()) attachWithIME();
}

void EditBox::closeKeyboard() { detachWithIME(); }

// Refuses a disabled box even when the attachment is not asked for through openKeyboard.
bool EditBox::canAttachWithIME() { return isEnabled(); }

void EditBox::didAttachWithIME() {
  _editing = true;
  _returnPending = false;
  // A press inside the box placed the caret already; otherwise editing starts at the end.
  if (!_placedByTouch) _caret = _anchor = _chars.size();
  // Valid for one attachment only; the next one without a press starts at the end again.
  _placedByTouch = false;
  if (!_outsideListener) {
    // Sees every touch first and claims none: one that begins outside the box ends editing.
    _outsideListener = EventListenerTouchOneByOne::create();
    // Held by the box until didDetachWithIME or the destructor releases it.
    _outsideListener->retain();
    // The callback holds a plain pointer to the box, so the listener must be removed before the
    // box goes.
    _outsideListener->onTouchBegan = [this](Touch* touch, Event*) {
      if (_editing && !hitTest(touch->getLocation())) closeKeyboard();
      return false;
    };
    if (EventDispatcher* dispatcher = getEventDispatcher())
      dispatcher->addEventListenerWithFixedPriority(_outsideListener, -1);
  }
  schedule([this](float dt) { tickCaret(dt); }, 0.0f, Scheduler::kRepeatForever, 0.0f, kCaretTimer);
  refreshCaret();
  // Last, so the delegate meets a box that is fully in its editing state.
  notify([this](EditBoxDelegate* d) { d->editBoxEditingDidBegin(this); });
}

void EditBox::didDetachWithIME() {
  _editing = false;
  // Drops the selection but leaves the caret where it was.
  _anchor = _caret;
  unschedule(kCaretTimer);
  refreshCaret();
  if (_outsideListener) {
    if (EventDispatcher* dispatcher = getEventDispatcher())
      dispatcher->removeEventListener(_outsideListener);
    _outsideListener->release();
    _outsideListener = nullptr;
  }
  // Taken and cleared before the delegate is called: if editBoxEditingDidEnd opens the box again,
  // didAttachWithIME resets the flag, and the copy still delivers the return. The end of editing
  // is reported before the return.
  const bool returned = _returnPending;
  _returnPending = false;
  notify([this](EditBoxDelegate* d) { d->editBoxEditingDidEnd(this); });
  if (returned) notify([this](EditBoxDelegate* d) { d->editBoxReturn(this); });
}

// Judges one code point without its neighbours, so DECIMAL lets "1.2.3" through. Line breaks and
// tabs fall to the control character test in every mode.
bool EditBox::accepts(char32_t c) const {
  // No control characters (C0, DEL, C1), no surrogates, nothing outside Unicode.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
    return false;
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

// Puts the accepted part of the text in place of the selection, as far as it fits. With a maximum
// of 5 and 2 of 5 characters selected, 3 are kept and there is room for 2, so "abcd" goes in as
// "ab". False means that nothing changed.
bool EditBox::replaceSelection(const std::u32string& text) {
  const std::size_t from = getSelectionStart();
  const std::size_t to = getSelectionEnd();
  const std::size_t kept = _chars.size() - (to - from);
  // setText can leave more text than the limits allow; the comparison keeps the unsigned
  // subtraction from wrapping round to a huge room.
  std::size_t room = kMaxTextLength > kept ? kMaxTextLength - kept : 0;
  // Zero or less sets no limit beyond kMaxTextLength.
  if (_maxLength > 0) {
    const auto most = static_cast<std::size_t>(_maxLength);
    room = std::min(room, most > kept ? most - kept : 0);
  }
  std::u32string inserted;
  for (char32_t c : text) {
    // Counts accepted characters only: in NUMERIC mode with room for 2, "1a2b3" gives "12".
    if (inserted.size() >= room) break;
    if (accepts(c)) inserted.push_back(c);
  }
  // Returns before anything is erased, so typing a refused character leaves the selection as it
  // is.
  if (inserted.empty()) return false;
  _chars.replace(from, to - from, inserted);
  _caret = _anchor = from + inserted.size();
  textChanged();
  return true;
}

// False when nothing is selected, which tells the delete methods to take a single step instead.
bool EditBox::eraseSelection() {
  const std::size_t from = getSelectionStart();
  const std::size_t to = getSelectionEnd();
  if (from == to) return false;
  _chars.erase(from, to - from);
  _caret = _anchor = from;
  textChanged();
  return true;
}

// Must follow every edit of _chars, with the caret already in its new place, because refreshLabels
// draws it from there.
void EditBox::textChanged() {
  _text = encodeUtf8(_chars);
  refreshLabels();
  notify([this](EditBoxDelegate* d) { d->editBoxTextChanged(this, _text); });
}

// Text after the first line break is discarded: "ab\ncd" inserts "ab" and ends editing as a
// return. Without a break, find gives npos and substr takes the whole string.
void EditBox::insertText(const char* text, std::size_t length) {
  if (!_editing) return;
  const std::string typed(text, length);
  const std::size_t enter = typed.find('\n');
  replaceSelection(decodeUtf8(typed.substr(0, enter)));
  refreshCaret();
  // Checked again because the delegate may have closed the keyboard while hearing of the new text.
  if (enter != std::string::npos && _editing) {
    // Set before closing, since didDetachWithIME reads it to decide whether to report a return.
    _returnPending = true;
    closeKeyboard();
  }
}

// Without a selection it selects back to the previous caret stop and erases that, so a character
// made of several code points goes as a whole.
void EditBox::deleteBackward() {
  if (!_editing) return;
  if (!eraseSelection() && _caret > 0) {
    moveCaret(TextCaret::previous(_chars, _caret), true);
    eraseSelection();
  }
  refreshCaret();
}

void EditBox::deleteForward() {
  if (!_editing) return;
  // At the end of the text there is nothing ahead, and the call changes nothing.
  if (!eraseSelection() && _caret < _chars.size()) {
    moveCaret(TextCaret::next(_chars, _caret), true);
    eraseSelection();
  }
  refreshCaret();
}

// Positions past the end are capped. Extending leaves the anchor where it is, which makes or
// changes the selection. Nothing is drawn here: the caller follows with refreshCaret.
void EditBox::moveCaret(std::size_t position, bool extend) {
  _caret = std::min(position, _chars.size());
  if (!extend) _anchor = _caret;
}

// Handles keys that move, select or use the clipboard. Keys it does not know return early, without
// restarting the blink.
void EditBox::controlKey(KeyCode code, unsigned modifiers) {
  if (!_editing) return;
  const bool shift = (modifiers & KeyModifiers::SHIFT) != 0;
  const bool ctrl = (modifiers & KeyModifiers::CONTROL) != 0;
  const bool selection = _anchor != _caret;
  switch (code) {
    case KeyCode::ESCAPE:
      closeKeyboard();
      return;
    case KeyCode::LEFT_ARROW:
      // A plain arrow with a selection goes to its edge instead of stepping: with 2 to 5 selected,
      // left gives 2 and right gives 5. With Shift or Ctrl the step starts from the caret.
      if (selection && !shift && !ctrl) {
        moveCaret(getSelectionStart(), false);
      } else {
        moveCaret(ctrl ? TextCaret::previousWordStart(_chars, _caret)
                       : TextCaret::previous(_chars, _caret),
                  shift);
      }
      break;
    case KeyCode::RIGHT_ARROW:
      if (selection && !shift && !ctrl) {
        moveCaret(getSelectionEnd(), false);
      } else {
        moveCaret(ctrl ? TextCaret::nextWordEnd(_chars, _caret) : TextCaret::next(_chars, _caret),
                  shift);
      }
      break;
    case KeyCode::HOME:
      moveCaret(0, shift);
      break;
    case KeyCode::END:
      moveCaret(_chars.size(), shift);
      break;
    case KeyCode::A:
      if (!ctrl) return;
      // Ctrl+A selects everything, Shift+Ctrl+A nothing.
      if (shift) {
        _anchor = _caret;
      } else {
        _anchor = 0;
        _caret = _chars.size();
      }
      break;
    case KeyCode::C:
      if (ctrl) copySelection();
      break;
    case KeyCode::X:
      if (ctrl) cutSelection();
      break;
    case KeyCode::V:
      if (ctrl) paste();
      break;
    case KeyCode::INSERT:
      if (ctrl && !shift) copySelection();
      if (shift && !ctrl) paste();
      break;
    case KeyCode::DELETE:
      // Only Shift+Delete acts here, as a cut; erasing ahead is done by deleteForward.
      if (shift) cutSelection();
      break;
    default:
      return;
  }
  refreshCaret();
}

void EditBox::copySelection() {
  // A password never leaves its box.
  if (_inputFlag == InputFlag::PASSWORD || _anchor == _caret) return;
  if (GLView* view = windowView()) {
    const std::size_t from = getSelectionStart();
    view->setClipboardText(encodeUtf8(_chars.substr(from, getSelectionEnd() - from)));
  }
}

void EditBox::cutSelection() {
  // Needed besides the check in copySelection, which would skip the copy but not stop the erasing
  // below.
  if (_inputFlag == InputFlag::PASSWORD) return;
  copySelection();
  eraseSelection();
}

// Replaces the selection with the clipboard's first line: "ab\r\ncd" pastes "ab". Input mode and
// length limits are applied by replaceSelection.
void EditBox::paste() {
  GLView* view = windowView();
  if (!view) return;
  const std::string clipboard = view->getClipboardText();
  // One line: the text up to its first line break.
  const auto end = std::find_if(clipboard.begin(), clipboard.end(), isLineBreak);
  // Only as much as can go in is decoded (a code point takes at most 4 bytes).
  const std::size_t bytes =
      std::min(static_cast<std::size_t>(end - clipboard.begin()), 4 * (kMaxTextLength + 1));
  bool valid = true;
  std::u32string pasted = decodeUtf8(clipboard.substr(0, bytes), &valid);
  // Only in this case is U+FFFD removed, so one that stands in well-formed text can still be
  // pasted.
  if (!valid) {
    // Malformed bytes decode as U+FFFD: they are dropped, not pasted.
    log("EditBox: the pasted text is not valid UTF-8; its malformed bytes are dropped");
    pasted.erase(std::remove(pasted.begin(), pasted.end(), U'\uFFFD'), pasted.end());
  }
  replaceSelection(pasted);
}

// Turns a point in the world into an index of _chars, 0 for an empty box. The walk back to a caret
// stop counts on position 0 being one.
std::size_t EditBox::boundaryAt(const Vec2& worldPoint) {
  if (!_textLabel || _chars.empty()) return 0;
  const int boundary = _textLabel->characterBoundaryAt(_textLabel->convertToNodeSpace(worldPoint));
  // A negative boundary becomes 0 before the cast, which would otherwise make it a huge index.
  std::size_t position = std::min(static_cast<std::size_t>(std::max(boundary, 0)), _chars.size());
  // A click inside a cluster goes to its start.
  while (!TextCaret::isStop(_chars, position)) --position;
  return position;
}

void EditBox::pushDownEvent() {
  // Keeps the box alive to the end of the method, even if code run by the base call drops the last
  // other reference.
  RefPtr<EditBox> keep(this);
  Widget::pushDownEvent();
  // The press places the caret (editing or not: a click that begins editing puts it there).
  _caret = _anchor = boundaryAt(getTouchBeganPosition());
  // Tells didAttachWithIME to leave the caret here instead of moving it to the end; a box already
  // editing gets no such call.
  _placedByTouch = !_editing;
  refreshCaret();
}

void EditBox::moveEvent() {
  RefPtr<EditBox> keep(this);
  Widget::moveEvent();
  // Dragging selects from where the press was.
  moveCaret(boundaryAt(getTouchMovePosition()), true);
  refreshCaret();
}

void EditBox::releaseUpEvent() {
  RefPtr<EditBox> keep(this);
  Widget::releaseUpEvent();
  openKeyboard();
  // Cleared after the attempt, so a refused keyboard cannot leave the flag set for a later one.
  _placedByTouch = false;
}

void EditBox::cancelUpEvent() {
  RefPtr<EditBox> keep(this);
  Widget::cancelUpEvent();
  _placedByTouch = false;  // no editing began
}

// Follows the blink, so it is false in the dark phase even while editing.
bool EditBox::isCursorShown() const { return _editing && _caretNode && _caretNode->isVisible(); }

void EditBox::tickCaret(float dt) {
  if (_blink.advance(dt) && _caretNode) _caretNode->setVisible(_editing && _blink.isShown());
}

// Rebuilds caret, scroll and selection from the current indices and label layout. The constructor
// gets here too, through refreshLabels, hence the test for nodes that could not be made.
void EditBox::refreshCaret() {
  _blink.restart();
  if (!_textLabel || !_caretNode || !_selectionNode || !_textScroller) return;
  // Label space to scroller space: the label stands at its position by its anchor.
  const Size labelSize = _textLabel->getContentSize();
  // For a label 20 high at y 30 with anchor 0.5, the origin is at y 20.
  const Vec2 labelOrigin =
      _textLabel->getPosition() - Vec2(labelSize.width * _textLabel->getAnchorPoint().x,
                                       labelSize.height * _textLabel->getAnchorPoint().y);
  float lineHeight = 0.0f;
  const Vec2 caret = labelOrigin + _textLabel->caretPosition(static_cast<int>(_caret), &lineHeight);
  // A twelfth of the font size, rounded: 2 for size 24, and never below 1.
  const float caretWidth = std::max(1.0f, std::round(static_cast<float>(_fontSize) / 12.0f));

  // The scroll keeps the caret inside the padded area, and no more text than needed out of view
  // on the left.
  const float visible = std::max(0.0f, _contentSize.width - 2 * kTextPadding);
  // Includes the caret's width, so a caret behind the last character still fits.
  const float textEnd = labelOrigin.x + labelSize.width + caretWidth;
  // With 190 visible and a caret 2 wide at x 250, the scroll becomes 62. If the text then shrinks
  // to 100, its end at 102 gives 102 - 190 = -88, and the last step brings the scroll back to 0.
  if (caret.x + caretWidth - _scroll > visible) _scroll = caret.x + caretWidth - visible;
  if (caret.x - _scroll < 0) _scroll = caret.x;
  _scroll = std::max(0.0f, std::min(_scroll, textEnd - visible));
  _textScroller->setPosition(Vec2(kTextPadding - _scroll, 0));

  _caretNode->clear();
  _caretNode->drawSolidRect(caret, caret + Vec2(caretWidth, lineHeight), Color4F(_fontColor));
  _caretNode->setVisible(_editing);

  _selectionNode->clear();
  if (_editing && _anchor != _caret) {
    const Vec2 from =
        labelOrigin + _textLabel->caretPosition(static_cast<int>(getSelectionStart()));
    const Vec2 to = labelOrigin + _textLabel->caretPosition(static_cast<int>(getSelectionEnd()));
    // One rectangle is enough because the text is a single line: it runs from the selection's
    // start to its end, one line high.
    _selectionNode->drawSolidRect(from, Vec2(to.x, to.y + lineHeight), kSelectionColor);
  }
}

// ---- clone ------------------------------------------------------------------------------------

Widget* EditBox::createCloneInstance() {
  // An initialised but empty box; copySpecialProperties fills it. Deleting null is harmless if the
  // allocation failed.
  auto* box = new (std::nothrow) EditBox();
  if (box && box->init()) {
    box->autorelease();
    return box;
  }
  delete box;
  return nullptr;
}

// Copies text, look and limits, but neither the delegate nor the editing state. A model of another
// type is ignored.
void EditBox::copySpecialProperties(Widget* model) {
  auto* box = dynamic_cast<EditBox*>(model);
  if (!box) return;
  _text = box->_text;
  _chars = box->_chars;
  _caret = _anchor = _chars.size();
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
  // Makes a new sprite with the same cap insets, because the model's own has a parent and
  // setBackgrounds would refuse it. Null when there is no sprite to copy.
  auto copyOf = [](Scale9Sprite* sprite) {
    return sprite && sprite->getSprite()
               ? sprite->resizableSpriteWithCapInsets(sprite->getCapInsets())
               : nullptr;
  };
  setBackgrounds(copyOf(box->_backgroundSprite), copyOf(box->_pressedSprite),
                 copyOf(box->_disabledSprite));
  setContentSize(box->getContentSize());
  // The fields above were set without their setters, so the labels are brought up to date once,
  // here.
  refreshLabels();
}

}  // namespace ui
}  // namespace gale
