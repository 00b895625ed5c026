/*
 * Stores what Box2D reports during an area query or a ray cast, and steers the search through the
 * value each report returns. Results pile up until init is called, so it belongs before every new
 * query. Live callbacks of each kind are kept in a process-wide list, which forgetFixture walks to
 * remove a destroyed fixture from stored results.
 */
#include "engine/studio/PhysicsQueryCallbacks.h"

#include <algorithm>

namespace studio {

namespace {

// Each callback type gets its own list, because a static inside a template exists once per type.
template <typename T>
std::vector<T*>& instancesOf() {
  static std::vector<T*> list;
  return list;
}

template <typename T>
void removeInstance(T* instance) {
  auto& list = instancesOf<T>();
  list.erase(std::remove(list.begin(), list.end(), instance), list.end());
}

}  // namespace

// ---- PhysicsAABBQueryCallback -------------------------------------------------------------

PhysicsAABBQueryCallback::PhysicsAABBQueryCallback() {
  instancesOf<PhysicsAABBQueryCallback>().push_back(this);
}

PhysicsAABBQueryCallback::~PhysicsAABBQueryCallback() { removeInstance(this); }

void PhysicsAABBQueryCallback::init() {
  _fixtures.clear();
  // Switches off the point test that an earlier init(point) may have left on.
  _atPoint = false;
}

void PhysicsAABBQueryCallback::init(const b2Vec2& point) {
  _fixtures.clear();
  _point = point;
  _atPoint = true;
}

bool PhysicsAABBQueryCallback::ReportFixture(b2Fixture* fixture) {
  // Box2D reports by bounding box, so the point is tested against the real shape too. A circle of
  // radius 1 at the origin has (0.9, 0.9) inside its box, but the point is about 1.27 away and the
  // fixture is dropped.
  if (fixture && (!_atPoint || fixture->TestPoint(_point))) _fixtures.push_back(fixture);
  // True asks Box2D to carry on, so one query can gather several fixtures.
  return true;
}

void PhysicsAABBQueryCallback::forgetFixture(const b2Fixture* fixture) {
  for (PhysicsAABBQueryCallback* callback : instancesOf<PhysicsAABBQueryCallback>()) {
    auto& list = callback->_fixtures;
    list.erase(std::remove(list.begin(), list.end(), fixture), list.end());
  }
}

// ---- PhysicsRayCastCallback ---------------------------------------------------------------

PhysicsRayCastCallback::PhysicsRayCastCallback() {
  instancesOf<PhysicsRayCastCallback>().push_back(this);
}

PhysicsRayCastCallback::~PhysicsRayCastCallback() { removeInstance(this); }

void PhysicsRayCastCallback::init(int type) {
  _type = type;
  clear();
}

void PhysicsRayCastCallback::clear() {
  _fixtures.clear();
  _points.clear();
  _normals.clear();
  _fractions.clear();
}

float PhysicsRayCastCallback::ReportFixture(b2Fixture* fixture, const b2Vec2& point,
                                            const b2Vec2& normal, float fraction) {
  // A return of -1 makes Box2D skip this fixture and continue the ray unchanged.
  if (!fixture) return -1.0f;
  // The closest hit replaces the one before: Box2D clips the ray to each hit it is told of, so
  // every later report lies nearer. The first hit ends the cast, so it is alone too.
  if (_type != kFirst && _type != kAll && !_fractions.empty() && !(fraction < _fractions.front()))
    return _fractions.front();
  // Outside kAll the arrays hold at most one hit. In closest mode, hits at 0.8 and then 0.3 leave
  // only 0.3; a report at 0.5 after that would be turned away above.
  if (_type != kAll) clear();
  _fixtures.push_back(fixture);
  _points.push_back(point);
  _normals.push_back(normal);
  _fractions.push_back(fraction);
  // Box2D reads the result as the new ray length: 0 ends the cast, 1 keeps the full ray, and the
  // hit's fraction cuts off everything behind it.
  switch (_type) {
    case kFirst:
      return 0.0f;
    case kAll:
      return 1.0f;
    default:
      return fraction;
  }
}

void PhysicsRayCastCallback::erase(const b2Fixture* fixture) {
  // Going backwards means an erase shifts only entries already looked at. The same index is
  // removed from all four arrays, which keeps them parallel, and the search goes on because a
  // fixture can have several hits.
  for (size_t i = _fixtures.size(); i-- > 0;) {
    if (_fixtures[i] != fixture) continue;
    _fixtures.erase(_fixtures.begin() + static_cast<std::ptrdiff_t>(i));
    _points.erase(_points.begin() + static_cast<std::ptrdiff_t>(i));
    _normals.erase(_normals.begin() + static_cast<std::ptrdiff_t>(i));
    _fractions.erase(_fractions.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void PhysicsRayCastCallback::forgetFixture(const b2Fixture* fixture) {
  for (PhysicsRayCastCallback* callback : instancesOf<PhysicsRayCastCallback>())
    callback->erase(fixture);
}

}  // namespace studio
