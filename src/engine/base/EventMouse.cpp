#include "engine/base/EventMouse.h"

#include "engine/base/DesignSize.h"

namespace gale {

namespace {
// Engine coordinates (y up) to view coordinates (y down): the flip over the design height that
// touches use the other way round.
Vec2 toView(const Vec2& point) { return Vec2(point.x, getDesignSize().height - point.y); }
}  // namespace

EventMouse::EventMouse(MouseEventType mouseEventType)
    : Event(Type::MOUSE), _mouseEventType(mouseEventType) {}

void EventMouse::setCursorPosition(float x, float y) {
  _x = x;
  _y = y;
  _prevPoint = _point;
  _point.set(x, y);
  if (!_startPointCaptured) {
    _startPoint = _point;
    _prevPoint = _point;
    _startPointCaptured = true;
  }
}

Vec2 EventMouse::getLocationInView() const { return toView(_point); }
Vec2 EventMouse::getPreviousLocationInView() const { return toView(_prevPoint); }
Vec2 EventMouse::getStartLocationInView() const { return toView(_startPoint); }

void EventMouse::reset() {
  Event::reset();
  _scrollX = 0.0f;
  _scrollY = 0.0f;
}

}  // namespace gale
