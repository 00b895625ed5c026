/*
 * Passes each focus change to one public callback as a pair of widgets, the one losing focus
 * first.
 */
#include "engine/base/EventListenerFocus.h"

#include "engine/base/EventFocus.h"

namespace gale {

EventListenerFocus* EventListenerFocus::create() { return createInitialised<EventListenerFocus>(); }

EventListenerFocus::EventListenerFocus() = default;

bool EventListenerFocus::init() { return initForType(Type::FOCUS); }

bool EventListenerFocus::checkAvailable() {
  return EventListener::checkAvailable() && static_cast<bool>(onFocusChanged);
}

EventListenerFocus* EventListenerFocus::clone() {
  EventListenerFocus* copy = create();
  // create() sets up only the type and id, so the callback is copied by hand; the enabled flag is
  // not, and the copy starts enabled.
  copy->onFocusChanged = onFocusChanged;
  return copy;
}

void EventListenerFocus::onEvent(Event* event) {
  auto* focus = dynamic_cast<EventFocus*>(event);
  if (focus && onFocusChanged)
    onFocusChanged(focus->getWidgetLoseFocus(), focus->getWidgetGetFocus());
}

}  // namespace gale
