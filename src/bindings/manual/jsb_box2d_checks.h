#pragma once

// The checks that the generated Box2D bindings make between converting their arguments and
// calling Box2D (the "check" option of their class-table rows). Box2D treats these cases as
// programming errors (asserts, or silent corruption without them); the bindings refuse them
// instead, report why from the generated unit's site and change nothing:
//   - a world that is inside Step (its callbacks run while it is locked) is not changed:
//     "<name> : world is locked";
//   - null or foreign objects (a body or joint of another world, a fixture of another body),
//     null callbacks, a ray of length zero and a body type outside 0 to 2 are refused like a
//     failed conversion: "<name> : Error processing arguments";
//   - so are joint values Box2D asserts on: a negative or non-finite maximum force or torque,
//     a correction factor outside 0 to 1, a non-finite gear ratio, a lower limit above the
//     upper one or a NaN limit;
//   - a world is not stepped while a body's place or speed, or its gravity, is not finite;
//   - so are indices outside the array Box2D would read (a polygon's vertices, a chain's edges,
//     a fixture's broad-phase proxies), a density Box2D cannot take, a null contact handed to
//     a listener, and emptying a chain that a fixture holds (its proxies would outlive its edges).
// Every check has the form bool CHECK(se::CallState&, const jsb::ReportSite&, Native* self,
// const ARG&...); false means refused (and reported).

#include <box2d/box2d.h>

#include <cmath>

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_box2d_object_life.h"
#include "bindings/manual/jsb_template.h"

namespace jsb {
namespace box2d {

// The report of a locked world; false.
bool refuseLocked(const ReportSite& site);
// The report of refused arguments; false.
bool refuseArguments(const ReportSite& site);

// Members that change the world: refused while it steps.
template <typename... Args>
bool worldUnlocked(se::CallState&, const ReportSite& site, b2World* world, const Args&...) {
  return !world->IsLocked() || refuseLocked(site);
}

// Members that change a body's place in its world: refused while the world steps.
template <typename... Args>
bool bodyWorldUnlocked(se::CallState&, const ReportSite& site, b2Body* body, const Args&...) {
  return !body->GetWorld()->IsLocked() || refuseLocked(site);
}

// Step: the world is not locked, and every body's place and speed and the gravity are finite
// (a value grown past the float range in an earlier step); otherwise nothing moves and the
// report is "<name> : the world holds a non-finite value".
bool stepArguments(se::CallState& s, const ReportSite& site, b2World* world, float timeStep,
                   int velocityIterations, int positionIterations);
bool destroyableBody(se::CallState& s, const ReportSite& site, b2World* world, b2Body* body);
bool destroyableJoint(se::CallState& s, const ReportSite& site, b2World* world, b2Joint* joint);
bool queryArguments(se::CallState& s, const ReportSite& site, b2World* world,
                    b2QueryCallback* callback, const b2AABB& box);
bool rayCastArguments(se::CallState& s, const ReportSite& site, b2World* world,
                      b2RayCastCallback* callback, const b2Vec2& point1, const b2Vec2& point2);

// The type arrives as its number: an enumeration must not hold a value outside its own.
bool bodyTypeChange(se::CallState& s, const ReportSite& site, b2Body* body, uint32_t type);
bool ownFixture(se::CallState& s, const ReportSite& site, b2Body* body, b2Fixture* fixture);

// The world's setters of listener, filter, destruction listener and debug draw: the world's
// script object keeps the new one alive while it is set.
bool holdContactListener(se::CallState& s, const ReportSite& site, b2World* world,
                         b2ContactListener* listener);
bool holdContactFilter(se::CallState& s, const ReportSite& site, b2World* world,
                       b2ContactFilter* filter);
bool holdDestructionListener(se::CallState& s, const ReportSite& site, b2World* world,
                             b2DestructionListener* listener);
bool holdDebugDraw(se::CallState& s, const ReportSite& site, b2World* world, b2Draw* draw);

// Vertex `index` of the polygon: 0 to its count minus 1.
bool polygonVertex(se::CallState& s, const ReportSite& site, b2PolygonShape* polygon,
                   int32_t index);
// Edge `index` of the chain into an edge shape: 0 to its child count minus 1.
bool chainChildEdge(se::CallState& s, const ReportSite& site, b2ChainShape* chain,
                    b2EdgeShape* edge, int32_t index);
// Only a chain that script made (and owns) may be emptied; a fixture's chain keeps its edges.
bool ownedByScript(se::CallState& s, const ReportSite& site, b2ChainShape* chain);

// A density Box2D accepts: finite and not negative.
bool fixtureDensity(se::CallState& s, const ReportSite& site, b2Fixture* fixture, float density);
// The box of child `index` exists while the fixture has a broad-phase proxy for it (none while
// its body is inactive).
bool fixtureProxy(se::CallState& s, const ReportSite& site, b2Fixture* fixture, int32_t index);

// A listener's BeginContact and EndContact need a contact.
bool someContact(se::CallState& s, const ReportSite& site, b2ContactListener* listener,
                 b2Contact* contact);

// Joint setters of values Box2D requires within a range (refused like a failed conversion).
// A maximum force or torque: finite and not negative.
template <typename Joint>
bool nonNegativeFinite(se::CallState&, const ReportSite& site, Joint*, float value) {
  return (std::isfinite(value) && value >= 0.0f) || refuseArguments(site);
}
// A correction factor: from 0 to 1.
template <typename Joint>
bool unitInterval(se::CallState&, const ReportSite& site, Joint*, float value) {
  return (value >= 0.0f && value <= 1.0f) || refuseArguments(site);
}
// A gear ratio: finite.
template <typename Joint>
bool finiteValue(se::CallState&, const ReportSite& site, Joint*, float value) {
  return std::isfinite(value) || refuseArguments(site);
}
// A pair of limits: the lower not above the upper, neither NaN (infinite bounds are open ends).
template <typename Joint>
bool orderedLimits(se::CallState&, const ReportSite& site, Joint*, float lower, float upper) {
  return lower <= upper || refuseArguments(site);
}

// Shapes Box2D can make and use without tripping over its own preconditions.
// A polygon of these points (b2PolygonShape::Set): 3 to 8 finite points, at least 3 of them
// apart once Box2D welds close ones, whose hull has edges and an area.
bool isPolygonOutline(const b2Vec2* points, int32 count);
// A chain of these points: at least `least` of them, each farther than b2_linearSlop from the
// one before.
bool isChainOutline(const b2Vec2* points, int32 count, int32 least);
// A shape a fixture can be made of: a polygon with its vertices, a chain with its points.
bool isFixtureShape(const b2Shape* shape);

}  // namespace box2d
}  // namespace jsb
