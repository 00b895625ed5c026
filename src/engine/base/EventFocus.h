#pragma once

#include "engine/base/Event.h"

namespace gale {

namespace ui {
class Widget;
}

// Keyboard focus moved from one widget to another (either may be null). The widgets are not
// owned by the event; the one that sends it keeps them alive while it is dispatched.
class EventFocus : public Event {
 public:
  EventFocus(ui::Widget* widgetLoseFocus, ui::Widget* widgetGetFocus);

  ui::Widget* getWidgetLoseFocus() const { return _widgetLoseFocus; }
  ui::Widget* getWidgetGetFocus() const { return _widgetGetFocus; }

 private:
  ui::Widget* _widgetLoseFocus;
  ui::Widget* _widgetGetFocus;
};

}  // namespace gale
