/*
 * Each check is a predicate over converted arguments that yields true or ends in refuseArguments
 * or refuseLocked, which report and give false, so a condition can be joined to its refusal with
 * ||. Where a check covers both ownership and the lock, ownership comes first, so the lock
 * examined is that of the world the object belongs to. The four hold functions refuse nothing:
 * they record the script value and let the setter go on. The outline and shape predicates at the
 * end report nothing, so a false from them leaves the report to their caller.
 */
#include "bindings/manual/jsb_box2d_checks.h"

#include <cmath>

namespace jsb {
namespace box2d {

namespace {

b2World* worldOf(b2Joint* joint) { return joint->GetBodyA()->GetWorld(); }

// Takes the script value and not the converted pointer, since it is the script object that must
// stay alive. A null native pointer is not refused here.
bool holdSetArgument(se::CallState& s, b2World* world, WorldSlot slot) {
  holdForWorld(s, world, slot, s.args()[0]);
  return true;
}

}  // namespace

bool refuseLocked(const ReportSite& site) {
  report(site, " : world is locked");
  return false;
}

bool refuseArguments(const ReportSite& site) {
  report(site, " : Error processing arguments");
  return false;
}

namespace {

bool finite(const b2Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

bool finiteWorld(b2World* world) {
  if (!finite(world->GetGravity())) return false;
  for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext()) {
    const b2Transform& place = body->GetTransform();
    // The angle needs no test of its own: the sine and cosine of a non-finite angle are NaN.
    if (!finite(place.p) || !std::isfinite(place.q.s) || !std::isfinite(place.q.c) ||
        !finite(body->GetWorldCenter()) || !finite(body->GetLinearVelocity()) ||
        !std::isfinite(body->GetAngularVelocity()))
      return false;
  }
  return true;
}

}  // namespace

bool stepArguments(se::CallState& s, const ReportSite& site, b2World* world, float, int, int) {
  // Comes first so that a step from inside a callback is reported as locked, without a walk over
  // the bodies.
  if (!worldUnlocked(s, site, world)) return false;
  if (finiteWorld(world)) return true;
  report(site, " : the world holds a non-finite value");
  return false;
}

bool destroyableBody(se::CallState& s, const ReportSite& site, b2World* world, b2Body* body) {
  if (!body || body->GetWorld() != world) return refuseArguments(site);
  return worldUnlocked(s, site, world);
}

bool destroyableJoint(se::CallState& s, const ReportSite& site, b2World* world, b2Joint* joint) {
  if (!joint || worldOf(joint) != world) return refuseArguments(site);
  return worldUnlocked(s, site, world);
}

bool queryArguments(se::CallState&, const ReportSite& site, b2World*, b2QueryCallback* callback,
                    const b2AABB&) {
  return callback || refuseArguments(site);
}

bool rayCastArguments(se::CallState&, const ReportSite& site, b2World*, b2RayCastCallback* callback,
                      const b2Vec2& point1, const b2Vec2& point2) {
  // Box2D needs a ray it can normalise: of finite, non-zero length.
  const float lengthSquared = (point2 - point1).LengthSquared();
  // The negated comparison also catches NaN. The square can overflow or vanish for finite points:
  // 1e20 apart gives infinity and 1e-30 apart gives 0, and both are refused.
  if (!callback || !(lengthSquared > 0.0f) || !std::isfinite(lengthSquared))
    return refuseArguments(site);
  return true;
}

bool bodyTypeChange(se::CallState& s, const ReportSite& site, b2Body* body, uint32_t type) {
  // The type is unsigned, so the upper bound alone is enough.
  if (type > b2_dynamicBody) return refuseArguments(site);
  return bodyWorldUnlocked(s, site, body);
}

bool ownFixture(se::CallState& s, const ReportSite& site, b2Body* body, b2Fixture* fixture) {
  if (!fixture || fixture->GetBody() != body) return refuseArguments(site);
  return bodyWorldUnlocked(s, site, body);
}

bool polygonVertex(se::CallState&, const ReportSite& site, b2PolygonShape* polygon, int32_t index) {
  return (index >= 0 && index < polygon->GetVertexCount()) || refuseArguments(site);
}

bool chainChildEdge(se::CallState&, const ReportSite& site, b2ChainShape* chain, b2EdgeShape* edge,
                    int32_t index) {
  // A chain without points counts -1 children: no index passes.
  return (edge && index >= 0 && index < chain->GetChildCount()) || refuseArguments(site);
}

bool ownedByScript(se::CallState&, const ReportSite& site, b2ChainShape* chain) {
  // Box2D clones a shape into its fixture, so a fixture's chain has another address than the chain
  // script made.
  return se::NonRefNativePtrMap::find(chain) != se::NonRefNativePtrMap::end() ||
         refuseArguments(site);
}

bool fixtureDensity(se::CallState&, const ReportSite& site, b2Fixture*, float density) {
  return (std::isfinite(density) && density >= 0.0f) || refuseArguments(site);
}

bool fixtureProxy(se::CallState&, const ReportSite& site, b2Fixture* fixture, int32_t index) {
  return (index >= 0 && index < fixture->GetProxyCount()) || refuseArguments(site);
}

bool someContact(se::CallState&, const ReportSite& site, b2ContactListener*, b2Contact* contact) {
  return contact || refuseArguments(site);
}

bool holdContactListener(se::CallState& s, const ReportSite&, b2World* world, b2ContactListener*) {
  return holdSetArgument(s, world, WorldSlot::kContactListener);
}

bool holdContactFilter(se::CallState& s, const ReportSite&, b2World* world, b2ContactFilter*) {
  return holdSetArgument(s, world, WorldSlot::kContactFilter);
}

bool holdDestructionListener(se::CallState& s, const ReportSite&, b2World* world,
                             b2DestructionListener*) {
  return holdSetArgument(s, world, WorldSlot::kDestructionListener);
}

bool holdDebugDraw(se::CallState& s, const ReportSite&, b2World* world, b2Draw*) {
  return holdSetArgument(s, world, WorldSlot::kDebugDraw);
}

bool isPolygonOutline(const b2Vec2* points, int32 count) {
  // The upper bound also keeps ps and hull within their arrays.
  if (count < 3 || count > b2_maxPolygonVertices) return false;
  // The same welding and gift wrapping as b2PolygonShape::Set, so the answer is Box2D's own.
  b2Vec2 ps[b2_maxPolygonVertices];
  int32 n = 0;
  // Squared, to compare with squared distances: a slop of 0.005 welds points closer than 0.0025.
  const float weld = (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
  for (int32 i = 0; i < count; ++i) {
    // Must precede the welding: a NaN distance fails >= weld, so a bad point would be dropped as a
    // duplicate instead of refused.
    if (!points[i].IsValid()) return false;
    bool unique = true;
    // Compares with kept points only. With x at 0, 0.002 and 0.004, the second is dropped and the
    // third stays, being 0.004 from the first.
    for (int32 j = 0; j < n && unique; ++j) unique = b2DistanceSquared(points[i], ps[j]) >= weld;
    if (unique) ps[n++] = points[i];
  }
  if (n < 3) return false;
  // Start at the rightmost point, the lowest of equals, which is certain to be a hull corner.
  int32 i0 = 0;
  for (int32 i = 1; i < n; ++i) {
    if (ps[i].x > ps[i0].x || (ps[i].x == ps[i0].x && ps[i].y < ps[i0].y)) i0 = i;
  }
  int32 hull[b2_maxPolygonVertices];
  int32 m = 0;
  for (int32 ih = i0;;) {
    // Rounding could keep the walk from coming back to i0; this stops it before hull overflows.
    if (m == b2_maxPolygonVertices) return false;
    hull[m] = ih;
    int32 ie = 0;
    for (int32 j = 1; j < n; ++j) {
      // The current corner cannot be its own successor: a zero-length r would make every cross
      // product 0.
      if (ie == ih) {
        ie = j;
        continue;
      }
      const b2Vec2 r = ps[ie] - ps[hull[m]];
      const b2Vec2 v = ps[j] - ps[hull[m]];
      const float c = b2Cross(r, v);
      // A negative cross product puts j clockwise of the candidate, so the hull runs
      // counterclockwise. On a tie the farther point wins: from (1,0), (1,1) replaces (1,0.5),
      // which leaves the hull.
      if (c < 0.0f || (c == 0.0f && v.LengthSquared() > r.LengthSquared())) ie = j;
    }
    ++m;
    ih = ie;
    if (ie == i0) break;
  }
  // Points on one line give m == 2: out to the far end and back.
  if (m < 3) return false;
  float area = 0.0f;
  for (int32 i = 0; i < m; ++i) {
    const b2Vec2 a = ps[hull[i]];
    const b2Vec2 b = ps[hull[i + 1 < m ? i + 1 : 0]];
    if ((b - a).LengthSquared() <= b2_epsilon * b2_epsilon) return false;
    // A fan of triangles from the first corner, positive for a counterclockwise hull. A unit
    // square adds 0, 0.5, 0.5 and 0.
    area += 0.5f * b2Cross(a - ps[hull[0]], b - ps[hull[0]]);
  }
  return area > b2_epsilon;
}

bool isChainOutline(const b2Vec2* points, int32 count, int32 least) {
  if (count < least) return false;
  for (int32 i = 0; i < count; ++i) {
    if (!points[i].IsValid()) return false;
    // Only neighbours are compared, so a chain may cross or revisit an earlier point. A distance
    // of exactly the slop is refused.
    if (i > 0 && !(b2DistanceSquared(points[i - 1], points[i]) > b2_linearSlop * b2_linearSlop))
      return false;
  }
  return true;
}

bool isFixtureShape(const b2Shape* shape) {
  if (!shape) return false;
  switch (shape->GetType()) {
    case b2Shape::e_polygon:
      // A polygon that was never set has a count of 0.
      return static_cast<const b2PolygonShape*>(shape)->m_count >= 3;
    case b2Shape::e_chain: {
      const auto* chain = static_cast<const b2ChainShape*>(shape);
      return chain->m_vertices && chain->m_count >= 2;
    }
    // Circles and edges have no vertex array that could be empty.
    default:
      return true;
  }
}

}  // namespace box2d
}  // namespace jsb
