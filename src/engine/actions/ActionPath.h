#pragma once

#include <cstddef>
#include <vector>

#include "engine/actions/ActionInterval.h"
#include "engine/base/Ref.h"
#include "engine/math/Vec2.h"

namespace gale {

// Moves along curves: cubic Bezier curves and cardinal (and Catmull-Rom) splines. Like MoveBy
// they are additive: what moves the target meanwhile (another action, a script) is kept, the
// path's progress is added to it.

// The control points of a spline, in order.
// The cardinal spline segment from p1 to p2 (p0 and p3 its neighbours) at t in 0..1; a tension
// of 0.5 is the Catmull-Rom spline.
Vec2 cardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3,
                      double tension, double t);

class PointArray : public Ref, public Clonable {
 public:
  static PointArray* create(size_t capacity);
  PointArray() = default;

  void addControlPoint(const Vec2& point) { _points.push_back(point); }
  size_t count() const { return _points.size(); }
  // The point at `index`, the index held inside the array (so the end points repeat past the
  // ends); zero for an empty array.
  Vec2 getControlPointAtIndex(std::ptrdiff_t index) const;
  const std::vector<Vec2>& getControlPoints() const { return _points; }
  // A new array of the same points in reverse order.
  PointArray* reverse() const;
  PointArray* clone() const override;

 private:
  std::vector<Vec2> _points;
};

// A cubic Bezier curve from the start: two control points and the end.
struct BezierConfig {
  Vec2 controlPoint1;
  Vec2 controlPoint2;
  Vec2 endPosition;
};

// Moves the target along a cubic Bezier curve whose points are relative to where it starts.
class BezierBy : public ActionInterval {
 public:
  static BezierBy* create(float duration, const BezierConfig& config);
  BezierBy() = default;
  bool initWithDuration(float duration, const BezierConfig& config);
  BezierBy* clone() const override;
  // The same curve backwards, from the end to the start.
  BezierBy* reverse() const override;
  void startWithTarget(Node* target) override;
  void update(float time) override;

 protected:
  BezierConfig _config;  // relative to the start
  Vec2 _startPosition;
  Vec2 _previousPosition;
};

// Moves the target along a cubic Bezier curve of absolute points (taken relative when it starts).
class BezierTo : public BezierBy {
 public:
  static BezierTo* create(float duration, const BezierConfig& config);
  BezierTo() = default;
  bool initWithDuration(float duration, const BezierConfig& config);
  BezierTo* clone() const override;
  BezierTo* reverse() const override { return nullptr; }
  void startWithTarget(Node* target) override;

 private:
  BezierConfig _toConfig;
};

// Moves the target through a cardinal spline of absolute points: each segment between two
// neighbouring points takes an equal share of the duration, and the end points repeat at the
// ends. The tension shapes the curve: at a point the tangent is (1 - tension) / 2 times the
// distance between its neighbours (tension 1: straight segments). The segment ends are the points
// themselves.
class CardinalSplineTo : public ActionInterval {
 public:
  static CardinalSplineTo* create(float duration, PointArray* points, float tension);
  CardinalSplineTo() = default;
  ~CardinalSplineTo() override;

  // Refuses (and logs) a null or empty point array; the points are retained.
  bool initWithDuration(float duration, PointArray* points, float tension);
  PointArray* getPoints() const { return _points; }
  float getTension() const { return _tension; }

  // A clone or reverse is of this object's own class. The reverse runs the points backwards.
  CardinalSplineTo* clone() const override;
  CardinalSplineTo* reverse() const override;
  void startWithTarget(Node* target) override;
  void update(float time) override;
  // Puts the target at a point of the path (plus, for the By form, where it started).
  virtual void updatePosition(const Vec2& newPosition);

 protected:
  // A new, uninitialised action of this object's class.
  virtual CardinalSplineTo* newOfThisClass() const;
  // The points of this object's reverse.
  virtual PointArray* reversedPoints() const;

  PointArray* _points = nullptr;
  float _tension = 0.0f;
  Vec2 _previousPosition;
  Vec2 _accumulatedDiff;
};

// A cardinal spline whose points are relative to where the target starts.
class CardinalSplineBy : public CardinalSplineTo {
 public:
  static CardinalSplineBy* create(float duration, PointArray* points, float tension);
  CardinalSplineBy() = default;
  void startWithTarget(Node* target) override;
  void updatePosition(const Vec2& newPosition) override;

 protected:
  CardinalSplineTo* newOfThisClass() const override;
  // Relative to the end, so that the reverse retraces the path from where this one ended.
  PointArray* reversedPoints() const override;

  Vec2 _startPosition;
};

// The cardinal splines of tension 0.5.
class CatmullRomTo : public CardinalSplineTo {
 public:
  static constexpr float kTension = 0.5f;
  static CatmullRomTo* create(float duration, PointArray* points);
  CatmullRomTo() = default;
  bool initWithDuration(float duration, PointArray* points);

 protected:
  CardinalSplineTo* newOfThisClass() const override;
};

class CatmullRomBy : public CardinalSplineBy {
 public:
  static CatmullRomBy* create(float duration, PointArray* points);
  CatmullRomBy() = default;
  bool initWithDuration(float duration, PointArray* points);

 protected:
  CardinalSplineTo* newOfThisClass() const override;
};

}  // namespace gale
