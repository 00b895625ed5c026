/*
 * Moves nodes along Bezier curves and cardinal splines as a function of a time share handed to
 * update(). Starting an action records the target's position; each update then compares the
 * target's current position with the one last written, keeps the difference as an offset, and
 * writes the curve point plus that offset. startWithTarget must therefore run before update, and
 * whatever writes the position must also record it in _previousPosition. The To and By forms share
 * this machinery: BezierTo turns absolute points into relative ones at the start, while
 * CardinalSplineBy adds its start position as it writes.
 */
#include "engine/actions/ActionPath.h"

#include <algorithm>
#include <cmath>

#include "engine/actions/ActionFactory.h"
#include "engine/base/Log.h"

namespace gale {

namespace {

// The cubic Bezier curve from 0 through the control points a and b to the end c, at t.
float bezierAt(float a, float b, float c, float t) {
  const double u = t;
  const double v = 1.0 - u;
  // The curve starts at 0, so the v * v * v term drops out. At t = 0.5 the weights are 0.375 for
  // a, 0.375 for b and 0.125 for c; at t = 1 only c is left.
  return static_cast<float>(3.0 * v * v * u * a + 3.0 * v * u * u * b + u * u * u * c);
}

Vec2 bezierAt(const BezierConfig& config, float t) {
  return Vec2(bezierAt(config.controlPoint1.x, config.controlPoint2.x, config.endPosition.x, t),
              bezierAt(config.controlPoint1.y, config.controlPoint2.y, config.endPosition.y, t));
}

}  // namespace

Vec2 cardinalSplineAt(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3,
                      double tension, double t) {
  const double t2 = t * t;
  const double t3 = t2 * t;
  // s scales the tangents only. The four weights below sum to 1 for any s, so shifting all points
  // shifts the curve by the same amount. With tension 0.5, s is 0.25, and at t = 0.5 the weights
  // are -0.03125, 0.53125, 0.53125 and -0.03125.
  const double s = (1.0 - tension) / 2.0;
  const double b1 = s * (-t3 + 2.0 * t2 - t);
  const double b2 = s * (-t3 + t2) + (2.0 * t3 - 3.0 * t2 + 1.0);
  const double b3 = s * (t3 - 2.0 * t2 + t) + (-2.0 * t3 + 3.0 * t2);
  const double b4 = s * (t3 - t2);
  return Vec2(static_cast<float>(p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4),
              static_cast<float>(p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4));
}

// --- PointArray ---------------------------------------------------------------------------------

PointArray* PointArray::create(size_t capacity) {
  auto* points = new PointArray();
  points->_points.reserve(capacity);
  points->autorelease();
  return points;
}

Vec2 PointArray::getControlPointAtIndex(std::ptrdiff_t index) const {
  // Without this return, last would be -1 and the cast below would turn it into a huge index.
  if (_points.empty()) return Vec2::ZERO;
  const auto last = static_cast<std::ptrdiff_t>(_points.size()) - 1;
  return _points[static_cast<size_t>(std::min(std::max<std::ptrdiff_t>(index, 0), last))];
}

PointArray* PointArray::reverse() const {
  PointArray* reversed = create(_points.size());
  reversed->_points.assign(_points.rbegin(), _points.rend());
  return reversed;
}

PointArray* PointArray::clone() const {
  PointArray* copy = create(_points.size());
  copy->_points = _points;
  return copy;
}

// --- BezierBy, BezierTo -------------------------------------------------------------------------

BezierBy* BezierBy::create(float duration, const BezierConfig& config) {
  return createWithDuration<BezierBy>(duration, config);
}

bool BezierBy::initWithDuration(float duration, const BezierConfig& config) {
  ActionInterval::initWithDuration(duration);
  _config = config;
  return true;
}

BezierBy* BezierBy::clone() const {
  // An action that was never initialised gives an equally uninitialised copy.
  return isInitialised() ? create(_duration, _config) : autoreleasedNew<BezierBy>();
}

BezierBy* BezierBy::reverse() const {
  if (!isInitialised()) return autoreleasedNew<BezierBy>();
  // The old end becomes the origin and the control points swap roles. Points (1,2), (3,2) and end
  // (4,0) give (-1,2), (-3,2) and end (-4,0).
  const BezierConfig backwards{_config.controlPoint2 - _config.endPosition,
                               _config.controlPoint1 - _config.endPosition, -_config.endPosition};
  return create(_duration, backwards);
}

void BezierBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (target != nullptr) _previousPosition = _startPosition = target->getPosition();
}

void BezierBy::update(float time) {
  Node* target = getTarget();
  if (target == nullptr || !isInitialised()) return;
  // Movement by others since the last update goes into the start, which shifts the rest of the
  // curve. If (10,0) was written last and the target is now at (10,5), a start of (0,0) becomes
  // (0,5).
  _startPosition += target->getPosition() - _previousPosition;
  const Vec2 position = _startPosition + bezierAt(_config, time);
  target->setPosition(position);
  _previousPosition = position;
}

BezierTo* BezierTo::create(float duration, const BezierConfig& config) {
  return createWithDuration<BezierTo>(duration, config);
}

bool BezierTo::initWithDuration(float duration, const BezierConfig& config) {
  ActionInterval::initWithDuration(duration);
  // Kept apart from _config, which depends on where the target stands and is filled in by
  // startWithTarget.
  _toConfig = config;
  return true;
}

BezierTo* BezierTo::clone() const {
  return isInitialised() ? create(_duration, _toConfig) : autoreleasedNew<BezierTo>();
}

void BezierTo::startWithTarget(Node* target) {
  BezierBy::startWithTarget(target);
  if (target == nullptr || !isInitialised()) return;
  const Vec2 start = target->getPosition();
  // Recomputed from the absolute points at every start, so the action can run again from another
  // place. From (30,10), an end of (100,50) becomes (70,40).
  _config = {_toConfig.controlPoint1 - start, _toConfig.controlPoint2 - start,
             _toConfig.endPosition - start};
}

// --- CardinalSplineTo, CardinalSplineBy ---------------------------------------------------------

CardinalSplineTo* CardinalSplineTo::create(float duration, PointArray* points, float tension) {
  return createWithDuration<CardinalSplineTo>(duration, points, tension);
}

CardinalSplineTo::~CardinalSplineTo() {
  if (_points != nullptr) _points->release();
}

bool CardinalSplineTo::initWithDuration(float duration, PointArray* points, float tension) {
  // Checked before anything is changed, so a refused call leaves the earlier points and duration
  // in place.
  if (points == nullptr || points->count() == 0) {
    log("CardinalSplineTo::initWithDuration: the spline has no points");
    return false;
  }
  ActionInterval::initWithDuration(duration);
  // Retained before the old array is released, so passing the array already held cannot free it.
  points->retain();
  if (_points != nullptr) _points->release();
  _points = points;
  _tension = tension;
  return true;
}

CardinalSplineTo* CardinalSplineTo::newOfThisClass() const { return new CardinalSplineTo(); }

PointArray* CardinalSplineTo::reversedPoints() const { return _points->reverse(); }

CardinalSplineTo* CardinalSplineTo::clone() const {
  CardinalSplineTo* copy = newOfThisClass();
  if (_points == nullptr) return autoreleasedOrNull(copy, true);
  // The copy gets its own point array, so points added to one action later don't show up in the
  // other.
  return autoreleasedOrNull(copy, copy->initWithDuration(_duration, _points->clone(), _tension));
}

CardinalSplineTo* CardinalSplineTo::reverse() const {
  if (_points == nullptr) return nullptr;
  CardinalSplineTo* reversed = newOfThisClass();
  return autoreleasedOrNull(reversed,
                            reversed->initWithDuration(_duration, reversedPoints(), _tension));
}

void CardinalSplineTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // Offsets gathered in an earlier run must not carry over into this one.
  _accumulatedDiff = Vec2::ZERO;
  if (target != nullptr) _previousPosition = target->getPosition();
}

void CardinalSplineTo::update(float time) {
  Node* target = getTarget();
  if (target == nullptr || _points == nullptr) return;
  // A single point makes no segment; the target is then held at that point plus the offset.
  const auto segments = static_cast<std::ptrdiff_t>(_points->count()) - 1;
  Vec2 point = _points->getControlPointAtIndex(0);
  if (segments > 0) {
    // The segment that `time` falls in, and the time within it.
    const double scaled = static_cast<double>(time) * static_cast<double>(segments);
    // With 5 points there are 4 segments: time 0.625 scales to 2.5, segment 2 at 0.5. Time 1
    // scales to 4, which is held at segment 3 with within = 1, the last point. Times outside 0..1
    // stay at the end points, unlike in BezierBy.
    const auto segment =
        std::min(std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(scaled), 0), segments - 1);
    const double within = std::min(1.0, std::max(0.0, scaled - static_cast<double>(segment)));
    // The index is -1 in the first segment and segment + 2 is past the end in the last; the array
    // repeats its end points for both.
    point = cardinalSplineAt(_points->getControlPointAtIndex(segment - 1),
                             _points->getControlPointAtIndex(segment),
                             _points->getControlPointAtIndex(segment + 1),
                             _points->getControlPointAtIndex(segment + 2), _tension, within);
  }
  _accumulatedDiff += target->getPosition() - _previousPosition;
  updatePosition(point + _accumulatedDiff);
}

void CardinalSplineTo::updatePosition(const Vec2& newPosition) {
  Node* target = getTarget();
  if (target == nullptr) return;
  target->setPosition(newPosition);
  _previousPosition = newPosition;
}

CardinalSplineBy* CardinalSplineBy::create(float duration, PointArray* points, float tension) {
  return createWithDuration<CardinalSplineBy>(duration, points, tension);
}

CardinalSplineTo* CardinalSplineBy::newOfThisClass() const { return new CardinalSplineBy(); }

PointArray* CardinalSplineBy::reversedPoints() const {
  PointArray* reversed = _points->reverse();
  // Safe on back() because initWithDuration refuses an empty array. Points (0,0), (10,0), (10,5)
  // become (0,0), (0,-5), (-10,-5).
  const Vec2 end = _points->getControlPoints().back();
  PointArray* relative = PointArray::create(reversed->count());
  for (const Vec2& point : reversed->getControlPoints()) relative->addControlPoint(point - end);
  return relative;
}

void CardinalSplineBy::startWithTarget(Node* target) {
  CardinalSplineTo::startWithTarget(target);
  if (target != nullptr) _startPosition = target->getPosition();
}

void CardinalSplineBy::updatePosition(const Vec2& newPosition) {
  // The base method records the sum, so the next update compares two absolute positions. Recording
  // the relative point would count the start position as outside movement.
  CardinalSplineTo::updatePosition(newPosition + _startPosition);
}

// --- CatmullRomTo, CatmullRomBy -----------------------------------------------------------------

CatmullRomTo* CatmullRomTo::create(float duration, PointArray* points) {
  return createWithDuration<CatmullRomTo>(duration, points);
}

bool CatmullRomTo::initWithDuration(float duration, PointArray* points) {
  // The tension is stored like any other, so the inherited clone and reverse pass it on through
  // the three-argument init.
  return CardinalSplineTo::initWithDuration(duration, points, kTension);
}

CardinalSplineTo* CatmullRomTo::newOfThisClass() const { return new CatmullRomTo(); }

CatmullRomBy* CatmullRomBy::create(float duration, PointArray* points) {
  return createWithDuration<CatmullRomBy>(duration, points);
}

bool CatmullRomBy::initWithDuration(float duration, PointArray* points) {
  return CardinalSplineTo::initWithDuration(duration, points, CatmullRomTo::kTension);
}

// Without this override, clone and reverse would build a plain CardinalSplineBy.
CardinalSplineTo* CatmullRomBy::newOfThisClass() const { return new CatmullRomBy(); }

}  // namespace gale
