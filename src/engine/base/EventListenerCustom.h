#pragma once

#include <functional>
#include <string>

#include "engine/base/EventListener.h"

namespace gale {

class EventCustom;

// Receives the custom events of one name. A listener with an empty callback is valid: it is
// registered and receives nothing.
class EventListenerCustom : public EventListener {
 public:
  using Callback = std::function<void(EventCustom*)>;

  // An initialised, autoreleased listener, or null for an empty event name.
  static EventListenerCustom* create(const std::string& eventName, const Callback& callback);

  EventListenerCustom();
  bool init(const std::string& eventName, const Callback& callback);

  bool checkAvailable() override;
  EventListenerCustom* clone() override;

 protected:
  void onEvent(Event* event) override;

 private:
  Callback _onCustomEvent;
};

}  // namespace gale
