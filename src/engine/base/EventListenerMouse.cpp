/*
 * Routes each mouse event to the callback for its kind and drops events of other classes.
 */
#include "engine/base/EventListenerMouse.h"

#include "engine/base/EventMouse.h"

namespace gale {

EventListenerMouse* EventListenerMouse::create() { return createInitialised<EventListenerMouse>(); }

EventListenerMouse::EventListenerMouse() = default;

// This kind does not override checkAvailable, so the id set here is enough to make it available,
// even with no callback assigned.
bool EventListenerMouse::init() { return initForType(Type::MOUSE); }

EventListenerMouse* EventListenerMouse::clone() {
  EventListenerMouse* copy = create();
  copy->onMouseDown = onMouseDown;
  copy->onMouseUp = onMouseUp;
  copy->onMouseMove = onMouseMove;
  copy->onMouseScroll = onMouseScroll;
  return copy;
}

void EventListenerMouse::onEvent(Event* event) {
  auto* mouse = dynamic_cast<EventMouse*>(event);
  if (!mouse) return;
  // Points at the member instead of copying the std::function; it stays null for NONE, so that
  // kind reaches no callback.
  const Callback* callback = nullptr;
  switch (mouse->getMouseEventType()) {
    case MouseEventType::DOWN:
      callback = &onMouseDown;
      break;
    case MouseEventType::UP:
      callback = &onMouseUp;
      break;
    case MouseEventType::MOVE:
      callback = &onMouseMove;
      break;
    case MouseEventType::SCROLL:
      callback = &onMouseScroll;
      break;
    case MouseEventType::NONE:
      break;
  }
  if (callback && *callback) (*callback)(mouse);
}

}  // namespace gale
