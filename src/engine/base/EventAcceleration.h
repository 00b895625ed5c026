#pragma once

#include "engine/base/Acceleration.h"
#include "engine/base/Event.h"

namespace gale {

// One accelerometer sample. The event keeps its own copy of the sample.
class EventAcceleration : public Event {
 public:
  explicit EventAcceleration(const Acceleration& acceleration);

  Acceleration* getAcceleration() { return &_acceleration; }
  void setAcceleration(const Acceleration& acceleration);

 private:
  Acceleration _acceleration;
};

}  // namespace gale
