#pragma once

#include <functional>

#include "engine/base/Ref.h"
#include "engine/math/Vec2.h"

namespace gale {

// One finger (or the mouse) on the window. Points are kept in view coordinates (origin at the
// top left, y down); the getLocation family gives them in the engine's coordinates (y up).
class Touch : public Ref {
 public:
  Touch() = default;

  // Moves the touch: the previous point takes the current one. The first call also sets the
  // start point, so start, previous and current are then equal.
  void setTouchInfo(int id, float x, float y);
  void setTouchInfo(int id, float x, float y, float force, float maxForce);

  int getID() const { return _id; }
  Vec2 getLocationInView() const { return _point; }
  Vec2 getPreviousLocationInView() const { return _prevPoint; }
  Vec2 getStartLocationInView() const { return _startPoint; }
  Vec2 getLocation() const;
  Vec2 getPreviousLocation() const;
  Vec2 getStartLocation() const;
  // Current location minus previous location, in engine coordinates.
  Vec2 getDelta() const { return getLocation() - getPreviousLocation(); }
  float getCurrentForce() const { return _curForce; }
  float getMaxForce() const { return _maxForce; }

  // How view points become engine points. The default flips y against the design height; the
  // director installs the conversion of its GL view. An empty function restores the default.
  static void setViewToWorldConverter(std::function<Vec2(const Vec2&)> converter);
  static Vec2 convertViewToWorld(const Vec2& viewPoint);

 private:
  int _id = 0;
  bool _startPointCaptured = false;
  Vec2 _startPoint;
  Vec2 _point;
  Vec2 _prevPoint;
  float _curForce = 0.0f;
  float _maxForce = 0.0f;
};

}  // namespace gale
