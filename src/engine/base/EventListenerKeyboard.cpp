/*
 * Splits key events between a pressed and a released callback, of which only one has to be set.
 */
#include "engine/base/EventListenerKeyboard.h"

#include "engine/base/EventKeyboard.h"

namespace gale {

EventListenerKeyboard* EventListenerKeyboard::create() {
  return createInitialised<EventListenerKeyboard>();
}

EventListenerKeyboard::EventListenerKeyboard() = default;

bool EventListenerKeyboard::init() { return initForType(Type::KEYBOARD); }

bool EventListenerKeyboard::checkAvailable() {
  return EventListener::checkAvailable() && (onKeyPressed || onKeyReleased);
}

EventListenerKeyboard* EventListenerKeyboard::clone() {
  EventListenerKeyboard* copy = create();
  copy->onKeyPressed = onKeyPressed;
  copy->onKeyReleased = onKeyReleased;
  return copy;
}

void EventListenerKeyboard::onEvent(Event* event) {
  auto* keyboard = dynamic_cast<EventKeyboard*>(event);
  if (!keyboard) return;
  // Repeats of a held key count as pressed, so onKeyPressed may run several times before one
  // onKeyReleased.
  const Callback& callback = keyboard->isPressed() ? onKeyPressed : onKeyReleased;
  // checkAvailable accepts a listener with just one callback, so the chosen one may be empty.
  if (callback) callback(keyboard->getKeyCode(), event);
}

}  // namespace gale
