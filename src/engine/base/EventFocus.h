#pragma once

#include "engine/base/Event.h"

namespace gale {

namespace ui {
class Widget;
}

// Keyboard focus moved from one widget to another (either may be null). The event holds a
// reference on each, so an event made early (from script) never names a freed widget.
class EventFocus : public Event {
 public:
  EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus);
  ~EventFocus() override;
  EventFocus(const EventFocus&) = delete;
  EventFocus& operator=(const EventFocus&) = delete;

  ui::Widget* getWidgetLoseFocus() const { return _widgetLoseFocus; }
  ui::Widget* getWidgetGetFocus() const { return _widgetGetFocus; }

 private:
  ui::Widget* _widgetLoseFocus;
  ui::Widget* _widgetGetFocus;
};

}  // namespace gale
