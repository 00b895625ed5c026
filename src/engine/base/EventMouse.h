#pragma once

#include "engine/base/Event.h"
#include "engine/base/InputCodes.h"
#include "engine/math/Vec2.h"

namespace gale {

// A mouse event: what happened (MouseEventType), the button, the cursor and the wheel.
//
// The cursor is kept in the engine's coordinates (points of the design resolution, origin at the
// bottom left, y up): getCursorX/Y and getLocation give it as it was set. The ...InView forms
// give the same points in view coordinates (origin at the top left, y down), as touches keep
// theirs. The event remembers where the cursor was before (getPreviousLocation, getDelta) and
// where the current gesture started (getStartLocation: the first position given, or where
// markStartLocation was called, which the window input does at every button press).
class EventMouse : public Event {
 public:
  using MouseEventType = gale::MouseEventType;
  using MouseButton = gale::MouseButton;

  explicit EventMouse(MouseEventType mouseEventType);

  MouseEventType getMouseEventType() const { return _mouseEventType; }
  void setMouseEventType(MouseEventType type) { _mouseEventType = type; }

  // The button as its number (MouseButton), any int a script stores included.
  int getMouseButton() const { return _mouseButton; }
  void setMouseButton(int button) { _mouseButton = button; }

  // Wheel offsets as the window reports them: y positive when the wheel turns up.
  void setScrollData(float scrollX, float scrollY) {
    _scrollX = scrollX;
    _scrollY = scrollY;
  }
  float getScrollX() const { return _scrollX; }
  float getScrollY() const { return _scrollY; }

  // Moves the cursor (engine coordinates): the previous location takes the current one. The
  // first position after construction also becomes the start and the previous location.
  void setCursorPosition(float x, float y);
  float getCursorX() const { return _x; }
  float getCursorY() const { return _y; }
  // The current location becomes the start location.
  void markStartLocation() { _startPoint = _point; }

  Vec2 getLocation() const { return _point; }
  Vec2 getPreviousLocation() const { return _prevPoint; }
  Vec2 getStartLocation() const { return _startPoint; }
  // Current location minus previous location.
  Vec2 getDelta() const { return _point - _prevPoint; }
  Vec2 getLocationInView() const;
  Vec2 getPreviousLocationInView() const;
  Vec2 getStartLocationInView() const;

  // Ready for another dispatch: the stopped flag, the current target and the wheel offsets are
  // cleared; the kind, the button and the cursor history stay.
  void reset() override;

 private:
  MouseEventType _mouseEventType;
  int _mouseButton = static_cast<int>(MouseButton::UNSET);
  float _x = 0.0f;
  float _y = 0.0f;
  float _scrollX = 0.0f;
  float _scrollY = 0.0f;
  bool _startPointCaptured = false;
  Vec2 _point;
  Vec2 _prevPoint;
  Vec2 _startPoint;
};

}  // namespace gale
