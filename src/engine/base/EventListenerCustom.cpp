/*
 * Delivers the events of one name, using that name itself as the listener id.
 */
#include "engine/base/EventListenerCustom.h"

#include "engine/base/EventCustom.h"
#include "engine/base/Log.h"

namespace gale {

EventListenerCustom* EventListenerCustom::create(const std::string& eventName,
                                                 const Callback& callback) {
  auto* listener = new EventListenerCustom();
  if (!listener->init(eventName, callback)) {
    // The listener is not autoreleased yet, so the reference from its creation has to be given
    // back here.
    listener->release();
    return nullptr;
  }
  listener->autorelease();
  return listener;
}

EventListenerCustom::EventListenerCustom() = default;

bool EventListenerCustom::init(const std::string& eventName, const Callback& callback) {
  // Tested before anything is stored, so a refused name leaves the callback and the id as they
  // were.
  if (eventName.empty()) {
    log("EventListenerCustom::init: the event name is empty");
    return false;
  }
  _onCustomEvent = callback;
  return EventListener::init(Type::CUSTOM, eventName);
}

bool EventListenerCustom::checkAvailable() { return EventListener::checkAvailable(); }

EventListenerCustom* EventListenerCustom::clone() {
  // Without an id there is no name to create the copy with, so callers must be ready for null.
  if (!checkAvailable()) return nullptr;
  return create(getListenerID(), _onCustomEvent);
}

void EventListenerCustom::onEvent(Event* event) {
  // The id space is shared with the other kinds: only custom events are ours to unpack.
  auto* custom = dynamic_cast<EventCustom*>(event);
  if (custom && _onCustomEvent) _onCustomEvent(custom);
}

}  // namespace gale
