/*
 * Builds a keyboard event from a key code and its pressed state.
 */
#include "engine/base/EventKeyboard.h"

namespace gale {

EventKeyboard::EventKeyboard(KeyCode keyCode, bool isPressed)
    : Event(Type::KEYBOARD), _keyCode(keyCode), _isPressed(isPressed) {}

}  // namespace gale
