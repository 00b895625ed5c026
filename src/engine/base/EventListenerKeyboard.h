#pragma once

#include <functional>

#include "engine/base/EventListener.h"
#include "engine/base/InputCodes.h"

namespace gale {

// Receives key presses (repeated while a key is held) and releases.
class EventListenerKeyboard : public EventListener {
 public:
  using Callback = std::function<void(KeyCode, Event*)>;

  static EventListenerKeyboard* create();  // initialised, autoreleased

  EventListenerKeyboard();
  bool init();

  // Needs onKeyPressed or onKeyReleased.
  bool checkAvailable() override;
  EventListenerKeyboard* clone() override;

  Callback onKeyPressed;
  Callback onKeyReleased;

 protected:
  void onEvent(Event* event) override;
};

}  // namespace gale
