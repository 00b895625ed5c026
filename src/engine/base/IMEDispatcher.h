#pragma once

#include <cstddef>
#include <string>

#include "engine/base/InputCodes.h"

namespace gale {

// Modifier keys held with a key press (the same bits as the window system's: GLFW_MOD_*).
struct KeyModifiers {
  static constexpr unsigned SHIFT = 0x1;
  static constexpr unsigned CONTROL = 0x2;
  static constexpr unsigned ALT = 0x4;
  static constexpr unsigned SUPER = 0x8;
};

// Something that takes typed text: a text field, an edit box. At most one delegate is attached
// to the input method at a time; while attached it receives what the player types (the window's
// characters as UTF-8, Backspace, Delete, Enter as "\n", and the keys that carry no text, such
// as Escape, the arrows, Home, End and Ctrl with a letter, as control keys with their
// modifiers). Main thread only.
class IMEDelegate {
 public:
  virtual ~IMEDelegate();
  IMEDelegate(const IMEDelegate&) = delete;
  IMEDelegate& operator=(const IMEDelegate&) = delete;

  // Attaches this delegate, detaching the one attached before (when it agrees). False when this
  // delegate or the attached one refuses.
  virtual bool attachWithIME();
  // False when this delegate is not attached or refuses to go.
  virtual bool detachWithIME();
  bool isAttachedWithIME() const;

 protected:
  IMEDelegate() = default;

  friend class IMEDispatcher;
  virtual bool canAttachWithIME() { return true; }
  virtual void didAttachWithIME() {}
  virtual bool canDetachWithIME() { return true; }
  virtual void didDetachWithIME() {}
  // `text` is UTF-8; "\n" ends the input.
  virtual void insertText(const char* text, std::size_t length) {}
  virtual void deleteBackward() {}
  virtual void deleteForward() {}
  // Keys that carry no text of their own (Escape, arrows, Home, End, Insert, letters with
  // Ctrl), with the KeyModifiers bits held.
  virtual void controlKey(KeyCode /*code*/, unsigned /*modifiers*/) {}
  virtual const std::string& getContentText();
};

// Routes typed text to the attached delegate and tells the view whether a keyboard is wanted
// (GLView::setIMEKeyboardState). The window feeds it through dispatchCharacter and the key
// entries; other sources (scripted input, an on-screen keyboard) may call the dispatch functions.
class IMEDispatcher {
 public:
  static IMEDispatcher* sharedDispatcher();

  IMEDispatcher(const IMEDispatcher&) = delete;
  IMEDispatcher& operator=(const IMEDispatcher&) = delete;

  // UTF-8 text for the attached delegate (nothing happens without one).
  void dispatchInsertText(const char* text, std::size_t length);
  void dispatchDeleteBackward();
  void dispatchDeleteForward();
  void dispatchControlKey(KeyCode code, unsigned modifiers = 0);
  // A Unicode code point typed in the window (control characters and code points outside
  // Unicode are dropped).
  void dispatchCharacter(unsigned int codepoint);
  // A key pressed or repeated in the window, with the KeyModifiers bits held: Enter becomes
  // "\n", Backspace a deletion backward, Delete one forward (Shift+Delete is a control key: it
  // cuts); Escape, the arrows, Home, End, Insert and keys held with Ctrl are control keys; other
  // keys carry nothing for the input method (their characters come apart).
  void dispatchKeyPress(KeyCode code, unsigned modifiers = 0);

  bool isAnyDelegateAttachedWithIME() const { return _attached != nullptr; }
  IMEDelegate* getAttachedDelegate() const { return _attached; }
  // The attached delegate's text; empty without one.
  const std::string& getContentText();

 private:
  friend class IMEDelegate;
  IMEDispatcher() = default;
  bool attach(IMEDelegate* delegate);
  bool detach(IMEDelegate* delegate);
  // A delegate being destroyed: forgotten without asking it anything.
  void forget(IMEDelegate* delegate);
  static void setKeyboardWanted(bool wanted);

  IMEDelegate* _attached = nullptr;
};

}  // namespace gale
