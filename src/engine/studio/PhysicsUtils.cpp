/*
 * Copies body positions and angles onto scene nodes, offers read-only views of contact manifolds,
 * and spreads the word when a fixture or body is destroyed. Each PhysicsUtils keeps its own
 * bodies, while the node resolver, the list of live objects and the two manifold views are shared
 * by the whole process. A resolver must be set before syncNode has any effect. The forget
 * functions have to run when Box2D destroys something, since the stored pointers are not owned.
 */
#include "engine/studio/PhysicsUtils.h"

#include <algorithm>

#include "engine/2d/Node.h"
#include "engine/studio/PhysicsContactListener.h"
#include "engine/studio/PhysicsQueryCallbacks.h"

namespace studio {

namespace {

std::vector<PhysicsUtils*>& utilities() {
  static std::vector<PhysicsUtils*> list;
  return list;
}

PhysicsUtils::NodeResolver g_resolver = nullptr;

constexpr float kDegreesPerRadian = 57.29577951308232f;

}  // namespace

// ---- Manifold views -----------------------------------------------------------------------

int PhysicsManifoldWrapper::getCount() const {
  // The getters' index checks rest on this count, so it is held within the length of the points
  // array.
  return std::clamp(_manifold.pointCount, 0, b2_maxManifoldPoints);
}

const b2ManifoldPoint* PhysicsManifoldWrapper::point(int index) const {
  return index >= 0 && index < getCount() ? &_manifold.points[index] : nullptr;
}

float PhysicsManifoldWrapper::getX(int index) const {
  const b2ManifoldPoint* p = point(index);
  return p ? p->localPoint.x : 0.0f;
}

float PhysicsManifoldWrapper::getY(int index) const {
  const b2ManifoldPoint* p = point(index);
  return p ? p->localPoint.y : 0.0f;
}

float PhysicsManifoldWrapper::getNormalImpulse(int index) const {
  const b2ManifoldPoint* p = point(index);
  return p ? p->normalImpulse : 0.0f;
}

float PhysicsManifoldWrapper::getTangentImpulse(int index) const {
  const b2ManifoldPoint* p = point(index);
  return p ? p->tangentImpulse : 0.0f;
}

// The count is passed in separately because Box2D's world manifold does not record how many of its
// points are in use.
void PhysicsWorldManifoldWrapper::set(const b2WorldManifold& manifold, int count) {
  _manifold = manifold;
  _count = std::clamp(count, 0, b2_maxManifoldPoints);
}

// ---- PhysicsUtils -------------------------------------------------------------------------

PhysicsUtils::PhysicsUtils() { utilities().push_back(this); }

PhysicsUtils::~PhysicsUtils() {
  auto& list = utilities();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void PhysicsUtils::addB2Body(b2Body* body) {
  // The search keeps a body from being listed, and so moved, twice; bodies are synced in the order
  // they were added.
  if (body && std::find(_bodies.begin(), _bodies.end(), body) == _bodies.end())
    _bodies.push_back(body);
}

void PhysicsUtils::removeB2Body(b2Body* body) {
  _bodies.erase(std::remove(_bodies.begin(), _bodies.end(), body), _bodies.end());
}

void PhysicsUtils::syncNode() {
  if (!g_resolver) return;
  // A copy: moving a node may run script (node events) that adds or removes bodies.
  const std::vector<b2Body*> bodies = _bodies;
  for (b2Body* body : bodies) {
    // A body in the copy may have been removed, or even destroyed, by an earlier node's event, so
    // it is looked up in the current list before it is touched. Bodies added meanwhile wait for
    // the next call.
    if (std::find(_bodies.begin(), _bodies.end(), body) == _bodies.end()) continue;
    gale::Node* node = g_resolver(body);
    if (!node) continue;
    // Events raised by setPosition could drop the node's last reference; this one keeps it alive
    // until the rotation is set.
    node->retain();
    const b2Vec2& position = body->GetPosition();
    node->setPosition(position.x * kPhysicsPixelsPerMetre, position.y * kPhysicsPixelsPerMetre);
    // Box2D turns counter-clockwise in radians, hence the minus sign. A body at (2, 3) with angle
    // pi/2 puts its node at (64, 96) with rotation -90.
    node->setRotation(-body->GetAngle() * kDegreesPerRadian);
    node->release();
  }
}

PhysicsManifoldWrapper* PhysicsUtils::getContactManifoldWrapper(b2Contact* contact) {
  // The next call overwrites this view, so values from two contacts cannot be compared through the
  // returned pointers; read the first before asking for the second.
  static PhysicsManifoldWrapper view;
  if (!contact) return nullptr;
  view.set(*contact->GetManifold());
  return &view;
}

PhysicsWorldManifoldWrapper* PhysicsUtils::getContactWorldManifoldWrapper(b2Contact* contact) {
  static PhysicsWorldManifoldWrapper view;
  if (!contact) return nullptr;
  b2WorldManifold world;
  contact->GetWorldManifold(&world);
  view.set(world, contact->GetManifold()->pointCount);
  return &view;
}

// Replaces the resolver for every PhysicsUtils; null turns syncing off.
void PhysicsUtils::setNodeResolver(NodeResolver resolver) { g_resolver = resolver; }

void PhysicsUtils::forgetBody(const b2Body* body) {
  for (PhysicsUtils* utils : utilities())
    utils->_bodies.erase(std::remove(utils->_bodies.begin(), utils->_bodies.end(), body),
                         utils->_bodies.end());
}

// Pointers are only compared here. A missed holder would keep a dangling pointer, and a new
// fixture at the same address could pass for the old one.
void forgetDestroyedFixture(b2Fixture* fixture) {
  for (PhysicsContactListener* listener : PhysicsContactListener::getAllInstances())
    listener->unregisterContactFixture(fixture);
  PhysicsAABBQueryCallback::forgetFixture(fixture);
  PhysicsRayCastCallback::forgetFixture(fixture);
}

void forgetDestroyedBody(b2Body* body) { PhysicsUtils::forgetBody(body); }

}  // namespace studio
