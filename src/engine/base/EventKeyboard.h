#pragma once

#include "engine/base/Event.h"
#include "engine/base/InputCodes.h"

namespace gale {

// A key went down (pressed; again while it is held, as the key repeats) or came up.
class EventKeyboard : public Event {
 public:
  using KeyCode = gale::KeyCode;

  EventKeyboard(KeyCode keyCode, bool isPressed);

  KeyCode getKeyCode() const { return _keyCode; }
  bool isPressed() const { return _isPressed; }
  // For an event object that is reused.
  void setKey(KeyCode keyCode, bool isPressed) {
    _keyCode = keyCode;
    _isPressed = isPressed;
  }

 private:
  KeyCode _keyCode;
  bool _isPressed;
};

}  // namespace gale
