/*
 * Stores raw view points and converts them only when a location is asked for, through one
 * converter shared by all touches. Replacing the converter therefore also changes the locations of
 * existing touches.
 */
#include "engine/base/Touch.h"

#include <utility>

#include "engine/base/DesignSize.h"

namespace gale {

namespace {
std::function<Vec2(const Vec2&)>& converter() {
  static std::function<Vec2(const Vec2&)> instance;
  return instance;
}
}  // namespace

void Touch::setTouchInfo(int id, float x, float y) { setTouchInfo(id, x, y, 0.0f, 0.0f); }

void Touch::setTouchInfo(int id, float x, float y, float force, float maxForce) {
  _id = id;
  _prevPoint = _point;
  _point.set(x, y);
  _curForce = force;
  _maxForce = maxForce;
  // Calls with (10, 20) and then (15, 20) leave start and previous at (10, 20) and current at (15,
  // 20).
  if (!_startPointCaptured) {
    _startPoint = _point;
    _prevPoint = _point;
    _startPointCaptured = true;
  }
}

Vec2 Touch::getLocation() const { return convertViewToWorld(_point); }
Vec2 Touch::getPreviousLocation() const { return convertViewToWorld(_prevPoint); }
Vec2 Touch::getStartLocation() const { return convertViewToWorld(_startPoint); }

void Touch::setViewToWorldConverter(std::function<Vec2(const Vec2&)> newConverter) {
  converter() = std::move(newConverter);
}

Vec2 Touch::convertViewToWorld(const Vec2& viewPoint) {
  if (converter()) return converter()(viewPoint);
  // With a design height of 640, a view y of 100 becomes 540.
  return Vec2(viewPoint.x, getDesignSize().height - viewPoint.y);
}

}  // namespace gale
