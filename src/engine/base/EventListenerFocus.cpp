#include "engine/base/EventListenerFocus.h"

#include "engine/base/EventDispatcher.h"
#include "engine/base/EventFocus.h"

namespace gale {

EventListenerFocus* EventListenerFocus::create() {
  auto* listener = new EventListenerFocus();
  listener->init();
  listener->autorelease();
  return listener;
}

EventListenerFocus::EventListenerFocus() = default;

bool EventListenerFocus::init() {
  return EventListener::init(Type::FOCUS, EventDispatcher::listenerIDForType(Type::FOCUS));
}

bool EventListenerFocus::checkAvailable() {
  return EventListener::checkAvailable() && static_cast<bool>(onFocusChanged);
}

EventListenerFocus* EventListenerFocus::clone() {
  EventListenerFocus* copy = create();
  copy->onFocusChanged = onFocusChanged;
  return copy;
}

void EventListenerFocus::onEvent(Event* event) {
  auto* focus = dynamic_cast<EventFocus*>(event);
  if (focus && onFocusChanged)
    onFocusChanged(focus->getWidgetLoseFocus(), focus->getWidgetGetFocus());
}

}  // namespace gale
