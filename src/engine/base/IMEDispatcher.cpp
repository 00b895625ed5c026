#include "engine/base/IMEDispatcher.h"

#include <algorithm>

#include "engine/platform/FontFaces.h"

namespace gale {

IMEDelegate::IMEDelegate() { IMEDispatcher::sharedDispatcher()->addDelegate(this); }

IMEDelegate::~IMEDelegate() { IMEDispatcher::sharedDispatcher()->removeDelegate(this); }

bool IMEDelegate::attachWithIME() {
  return IMEDispatcher::sharedDispatcher()->attachDelegateWithIME(this);
}

bool IMEDelegate::detachWithIME() {
  return IMEDispatcher::sharedDispatcher()->detachDelegateWithIME(this);
}

bool IMEDelegate::isAttachedWithIME() const {
  return IMEDispatcher::sharedDispatcher()->attachedDelegate() == this;
}

IMEDispatcher* IMEDispatcher::sharedDispatcher() {
  static IMEDispatcher dispatcher;
  return &dispatcher;
}

void IMEDispatcher::addDelegate(IMEDelegate* delegate) { _delegates.push_back(delegate); }

void IMEDispatcher::removeDelegate(IMEDelegate* delegate) {
  // A dying delegate is forgotten without its callbacks: its derived parts are gone already.
  if (_attached == delegate) _attached = nullptr;
  _delegates.erase(std::remove(_delegates.begin(), _delegates.end(), delegate), _delegates.end());
}

bool IMEDispatcher::attachDelegateWithIME(IMEDelegate* delegate) {
  if (!delegate || std::find(_delegates.begin(), _delegates.end(), delegate) == _delegates.end())
    return false;
  if (_attached == delegate) return true;
  if (!delegate->canAttachWithIME()) return false;
  if (IMEDelegate* old = _attached) {
    if (!old->canDetachWithIME()) return false;
    _attached = nullptr;
    old->didDetachWithIME();
  }
  _attached = delegate;
  delegate->didAttachWithIME();
  return true;
}

bool IMEDispatcher::detachDelegateWithIME(IMEDelegate* delegate) {
  if (!delegate || _attached != delegate || !delegate->canDetachWithIME()) return false;
  _attached = nullptr;
  delegate->didDetachWithIME();
  return true;
}

void IMEDispatcher::dispatchInsertText(const char* text, std::size_t length) {
  if (_attached && text && length) _attached->insertText(text, length);
}

void IMEDispatcher::dispatchDeleteBackward() {
  if (_attached) _attached->deleteBackward();
}

void IMEDispatcher::dispatchControlKey(KeyCode code) {
  if (_attached) _attached->controlKey(code);
}

void IMEDispatcher::dispatchCharacter(unsigned int codepoint) {
  if (!_attached) return;
  // Surrogates and values past Unicode are no characters.
  if (codepoint >= 0x110000 || (codepoint >= 0xD800 && codepoint <= 0xDFFF)) return;
  const std::string text = encodeUtf8(std::u32string(1, static_cast<char32_t>(codepoint)));
  dispatchInsertText(text.data(), text.size());
}

void IMEDispatcher::dispatchKeyPress(KeyCode code) {
  switch (code) {
    case KeyCode::ENTER:
    case KeyCode::NUMPAD_ENTER:
      dispatchInsertText("\n", 1);
      break;
    case KeyCode::BACKSPACE:
      dispatchDeleteBackward();
      break;
    case KeyCode::ESCAPE:
      dispatchControlKey(code);
      break;
    default:
      break;
  }
}

}  // namespace gale
