#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/base/InputCodes.h"

namespace gale {

class IMEDispatcher;

// Something that takes text typed on the keyboard (an edit box, a text field). At most one
// delegate is attached at a time: it receives what the window's character and editing keys
// produce until it detaches or another one attaches.
class IMEDelegate {
 public:
  virtual ~IMEDelegate();
  IMEDelegate(const IMEDelegate&) = delete;
  IMEDelegate& operator=(const IMEDelegate&) = delete;

  // Asks to take the keyboard; the attached delegate is detached first (when it agrees).
  virtual bool attachWithIME();
  // Gives the keyboard up; false when this delegate is not attached or does not agree.
  virtual bool detachWithIME();
  bool isAttachedWithIME() const;

 protected:
  friend class IMEDispatcher;
  IMEDelegate();

  virtual bool canAttachWithIME() { return false; }
  virtual void didAttachWithIME() {}
  virtual bool canDetachWithIME() { return false; }
  virtual void didDetachWithIME() {}
  // UTF-8 text as typed; "\n" is the Enter key.
  virtual void insertText(const char* /*text*/, std::size_t /*length*/) {}
  virtual void deleteBackward() {}
  // Editing keys without text of their own (Escape).
  virtual void controlKey(KeyCode /*code*/) {}
};

// Routes keyboard text to the attached IMEDelegate. Main thread only.
class IMEDispatcher {
 public:
  static IMEDispatcher* sharedDispatcher();

  void dispatchInsertText(const char* text, std::size_t length);
  void dispatchDeleteBackward();
  void dispatchControlKey(KeyCode code);
  IMEDelegate* attachedDelegate() const { return _attached; }
  bool isAnyDelegateAttachedWithIME() const { return _attached != nullptr; }

  // The window's character (a Unicode code point) and key entries (KeyCode, pressed or
  // repeated): characters become text, Enter "\n", Backspace a deletion, Escape a control key.
  void dispatchCharacter(unsigned int codepoint);
  void dispatchKeyPress(KeyCode code);

 private:
  friend class IMEDelegate;
  void addDelegate(IMEDelegate* delegate);
  void removeDelegate(IMEDelegate* delegate);
  bool attachDelegateWithIME(IMEDelegate* delegate);
  bool detachDelegateWithIME(IMEDelegate* delegate);

  std::vector<IMEDelegate*> _delegates;
  IMEDelegate* _attached = nullptr;
};

}  // namespace gale
