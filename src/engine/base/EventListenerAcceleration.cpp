/*
 * Hands accelerometer samples to a single callback, which is set at init and carried over to
 * clones.
 */
#include "engine/base/EventListenerAcceleration.h"

#include "engine/base/EventAcceleration.h"

namespace gale {

EventListenerAcceleration* EventListenerAcceleration::create(const Callback& callback) {
  auto* listener = new EventListenerAcceleration();
  listener->init(callback);
  listener->autorelease();
  return listener;
}

EventListenerAcceleration::EventListenerAcceleration() = default;

bool EventListenerAcceleration::init(const Callback& callback) {
  _onAccelerationEvent = callback;
  return initForType(Type::ACCELERATION);
}

bool EventListenerAcceleration::checkAvailable() {
  // The base test covers the listener id and the second covers the callback, since init succeeds
  // even with an empty one.
  return EventListener::checkAvailable() && static_cast<bool>(_onAccelerationEvent);
}

EventListenerAcceleration* EventListenerAcceleration::clone() {
  return create(_onAccelerationEvent);
}

void EventListenerAcceleration::onEvent(Event* event) {
  // An event of another class casts to null and is ignored.
  auto* acceleration = dynamic_cast<EventAcceleration*>(event);
  if (acceleration && _onAccelerationEvent)
    _onAccelerationEvent(acceleration->getAcceleration(), event);
}

}  // namespace gale
