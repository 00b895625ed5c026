/*
 * Carries a focus change between two widgets, taking a reference on each one that is not null and
 * giving it back when the event is destroyed.
 */
#include "engine/base/EventFocus.h"

#include "engine/ui/UIWidget.h"

namespace gale {

EventFocus::EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus)
    : Event(Type::FOCUS), _widgetLoseFocus(widgetLoseFocus), _widgetGetFocus(widgetGetFocus) {
  if (_widgetLoseFocus) _widgetLoseFocus->retain();
  if (_widgetGetFocus) _widgetGetFocus->retain();
}

EventFocus::~EventFocus() {
  if (_widgetLoseFocus) _widgetLoseFocus->release();
  if (_widgetGetFocus) _widgetGetFocus->release();
}

}  // namespace gale
