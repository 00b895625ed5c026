#pragma once

#include <functional>

#include "engine/base/EventListener.h"

namespace gale {

class Acceleration;

// Receives accelerometer samples.
class EventListenerAcceleration : public EventListener {
 public:
  using Callback = std::function<void(Acceleration*, Event*)>;

  // Initialised with the callback, autoreleased.
  static EventListenerAcceleration* create(const Callback& callback);

  EventListenerAcceleration();
  // Always succeeds; an empty callback makes a listener that is not available (refused when
  // added).
  bool init(const Callback& callback);

  bool checkAvailable() override;
  EventListenerAcceleration* clone() override;

 protected:
  void onEvent(Event* event) override;

 private:
  Callback _onAccelerationEvent;
};

}  // namespace gale
