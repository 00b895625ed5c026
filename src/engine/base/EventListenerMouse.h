#pragma once

#include <functional>

#include "engine/base/EventListener.h"

namespace gale {

class EventMouse;

// Receives mouse events: each kind of EventMouse goes to its own callback.
class EventListenerMouse : public EventListener {
 public:
  using Callback = std::function<void(EventMouse*)>;

  static EventListenerMouse* create();  // initialised, autoreleased

  EventListenerMouse();
  bool init();
  EventListenerMouse* clone() override;

  Callback onMouseDown;
  Callback onMouseUp;
  Callback onMouseMove;
  Callback onMouseScroll;

 protected:
  void onEvent(Event* event) override;
};

}  // namespace gale
