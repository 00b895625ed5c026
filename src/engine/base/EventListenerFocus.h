#pragma once

#include <functional>

#include "engine/base/EventListener.h"

namespace gale {

namespace ui {
class Widget;
}

// Receives focus changes between widgets: (the widget losing focus, the widget getting it).
class EventListenerFocus : public EventListener {
 public:
  using Callback = std::function<void(ui::Widget*, ui::Widget*)>;

  static EventListenerFocus* create();  // initialised, autoreleased

  EventListenerFocus();
  bool init();

  // Needs onFocusChanged.
  bool checkAvailable() override;
  EventListenerFocus* clone() override;

  Callback onFocusChanged;

 protected:
  void onEvent(Event* event) override;
};

}  // namespace gale
