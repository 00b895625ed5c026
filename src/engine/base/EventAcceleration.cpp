/*
 * Fills an accelerometer event, at construction or later, through one setter.
 */
#include "engine/base/EventAcceleration.h"

namespace gale {

EventAcceleration::EventAcceleration(const Acceleration& acceleration) : Event(Type::ACCELERATION) {
  setAcceleration(acceleration);
}

void EventAcceleration::setAcceleration(const Acceleration& acceleration) {
  // Overwrites in place, so pointers from getAcceleration() see the new sample.
  _acceleration.x = acceleration.x;
  _acceleration.y = acceleration.y;
  _acceleration.z = acceleration.z;
  _acceleration.timestamp = acceleration.timestamp;
}

}  // namespace gale
