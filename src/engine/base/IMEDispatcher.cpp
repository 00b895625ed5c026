/*
 * Sends typed text and editing keys to the one attached delegate. Characters and key presses are
 * reduced to insertText, deleteBackward, deleteForward or controlKey calls on _attached, and are
 * dropped while nothing is attached. Attaching and detaching first ask for consent, then change
 * _attached, and only then notify the delegate. The view is told along the way whether a keyboard
 * is wanted.
 */
#include "engine/base/IMEDispatcher.h"

#include "engine/base/Director.h"
#include "engine/platform/GLView.h"

namespace gale {

namespace {
// Handed out by reference, so it must be an object that outlives the call.
const std::string kNoText;
}  // namespace

// The derived parts are already destroyed here, so forget must not call the delegate's virtual
// hooks.
IMEDelegate::~IMEDelegate() { IMEDispatcher::sharedDispatcher()->forget(this); }

bool IMEDelegate::attachWithIME() { return IMEDispatcher::sharedDispatcher()->attach(this); }

bool IMEDelegate::detachWithIME() { return IMEDispatcher::sharedDispatcher()->detach(this); }

bool IMEDelegate::isAttachedWithIME() const {
  return IMEDispatcher::sharedDispatcher()->getAttachedDelegate() == this;
}

const std::string& IMEDelegate::getContentText() { return kNoText; }

IMEDispatcher* IMEDispatcher::sharedDispatcher() {
  static IMEDispatcher dispatcher;
  return &dispatcher;
}

bool IMEDispatcher::attach(IMEDelegate* delegate) {
  if (delegate == nullptr) return false;
  if (_attached == delegate) return true;
  // The newcomer is asked first, so its refusal leaves the current delegate attached and
  // undisturbed.
  if (!delegate->canAttachWithIME()) return false;
  if (_attached != nullptr) {
    IMEDelegate* previous = _attached;
    if (!previous->canDetachWithIME()) return false;
    // Cleared before the notice, so the previous delegate sees itself as detached inside
    // didDetachWithIME. The keyboard is not withdrawn during a handover.
    _attached = nullptr;
    previous->didDetachWithIME();
  }
  _attached = delegate;
  setKeyboardWanted(true);
  delegate->didAttachWithIME();
  return true;
}

bool IMEDispatcher::detach(IMEDelegate* delegate) {
  if (delegate == nullptr || _attached != delegate) return false;
  if (!delegate->canDetachWithIME()) return false;
  _attached = nullptr;
  setKeyboardWanted(false);
  delegate->didDetachWithIME();
  return true;
}

void IMEDispatcher::forget(IMEDelegate* delegate) {
  if (_attached != delegate) return;
  _attached = nullptr;
  setKeyboardWanted(false);
}

void IMEDispatcher::setKeyboardWanted(bool wanted) {
  Director* director = Director::existingInstance();
  // Delegates can attach or be destroyed while no director exists; the request is then skipped.
  if (director == nullptr) return;
  if (GLView* view = director->getOpenGLView()) view->setIMEKeyboardState(wanted);
}

void IMEDispatcher::dispatchInsertText(const char* text, std::size_t length) {
  if (_attached == nullptr || text == nullptr || length == 0) return;
  _attached->insertText(text, length);
}

void IMEDispatcher::dispatchDeleteBackward() {
  if (_attached != nullptr) _attached->deleteBackward();
}

void IMEDispatcher::dispatchDeleteForward() {
  if (_attached != nullptr) _attached->deleteForward();
}

void IMEDispatcher::dispatchControlKey(KeyCode code, unsigned modifiers) {
  if (_attached != nullptr) _attached->controlKey(code, modifiers);
}

void IMEDispatcher::dispatchKeyPress(KeyCode code, unsigned modifiers) {
  switch (code) {
    case KeyCode::ENTER:
    case KeyCode::NUMPAD_ENTER:
      dispatchInsertText("\n", 1);
      break;
    case KeyCode::BACKSPACE:
      dispatchDeleteBackward();
      break;
    case KeyCode::DELETE:
      if (modifiers & KeyModifiers::SHIFT) {
        dispatchControlKey(code, modifiers);
      } else {
        dispatchDeleteForward();
      }
      break;
    case KeyCode::ESCAPE:
    case KeyCode::LEFT_ARROW:
    case KeyCode::RIGHT_ARROW:
    case KeyCode::UP_ARROW:
    case KeyCode::DOWN_ARROW:
    case KeyCode::HOME:
    case KeyCode::END:
    case KeyCode::INSERT:
      dispatchControlKey(code, modifiers);
      break;
    // Plain letters do nothing here, as their text arrives through dispatchCharacter; handling
    // them twice would insert them twice.
    default:
      // Ctrl with a letter is a command (select all, copy, cut, paste), not text.
      if ((modifiers & KeyModifiers::CONTROL) && code >= KeyCode::A && code <= KeyCode::Z)
        dispatchControlKey(code, modifiers);
      break;
  }
}

void IMEDispatcher::dispatchCharacter(unsigned int codepoint) {
  // Control characters come as keys (Backspace, Enter); surrogates are not characters.
  if (codepoint < 0x20 || codepoint == 0x7F || (codepoint >= 0xD800 && codepoint <= 0xDFFF) ||
      codepoint > 0x10FFFF) {
    return;
  }
  // Four bytes hold the longest UTF-8 form; there is no terminator, so the length travels with the
  // buffer.
  char utf8[4];
  std::size_t length = 0;
  if (codepoint < 0x80) {
    utf8[length++] = static_cast<char>(codepoint);
  } else if (codepoint < 0x800) {
    // The lead byte takes the high bits and the next one the low six: 0xE9 gives 0xC3 0xA9.
    utf8[length++] = static_cast<char>(0xC0 | (codepoint >> 6));
    utf8[length++] = static_cast<char>(0x80 | (codepoint & 0x3F));
  } else if (codepoint < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: 0x20AC gives 0xE2 0x82 0xAC.
    utf8[length++] = static_cast<char>(0xE0 | (codepoint >> 12));
    utf8[length++] = static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
    utf8[length++] = static_cast<char>(0x80 | (codepoint & 0x3F));
  } else {
    // Four bytes carry 3, 6, 6 and 6 bits: 0x1F600 gives 0xF0 0x9F 0x98 0x80.
    utf8[length++] = static_cast<char>(0xF0 | (codepoint >> 18));
    utf8[length++] = static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F));
    utf8[length++] = static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
    utf8[length++] = static_cast<char>(0x80 | (codepoint & 0x3F));
  }
  dispatchInsertText(utf8, length);
}

const std::string& IMEDispatcher::getContentText() {
  return _attached != nullptr ? _attached->getContentText() : kNoText;
}

}  // namespace gale
