/*
 * Passes Box2D's contact events on to callbacks when at least one of the contact's two fixtures is
 * registered with the listener. Begin, end and pre-solve share one path, call(), while post-solve
 * makes the same checks itself because it must also refill the impulse object. The constructor and
 * destructor keep a process-wide list of live listeners, through which a destroyed fixture can be
 * withdrawn from each of them.
 */
#include "engine/studio/PhysicsContactListener.h"

#include <algorithm>

namespace studio {

namespace {

// The list is built on first use, so a listener created during static initialisation already finds
// it.
std::vector<PhysicsContactListener*>& instances() {
  static std::vector<PhysicsContactListener*> list;
  return list;
}

float entry(const float* values, int count, int index) {
  return index >= 0 && index < count ? values[index] : 0.0f;
}

}  // namespace

float PhysicsContactImpulse::getNormalImpulse(int index) const {
  // The count is capped at the array length, so a larger one cannot carry the read past the end.
  return entry(_impulse.normalImpulses, std::min(_impulse.count, b2_maxManifoldPoints), index);
}

float PhysicsContactImpulse::getTangentImpulse(int index) const {
  return entry(_impulse.tangentImpulses, std::min(_impulse.count, b2_maxManifoldPoints), index);
}

PhysicsContactListener::PhysicsContactListener() { instances().push_back(this); }

PhysicsContactListener::~PhysicsContactListener() {
  auto& list = instances();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

const std::vector<PhysicsContactListener*>& PhysicsContactListener::getAllInstances() {
  return instances();
}

void PhysicsContactListener::registerContactFixture(b2Fixture* fixture) {
  if (fixture) _fixtures.insert(fixture);
}

void PhysicsContactListener::unregisterContactFixture(b2Fixture* fixture) {
  // Only the pointer value is compared, so an unknown or null fixture changes nothing.
  _fixtures.erase(fixture);
}

bool PhysicsContactListener::isRegistered(const b2Fixture* fixture) const {
  return _fixtures.count(fixture) != 0;
}

bool PhysicsContactListener::concerns(const b2Contact* contact) const {
  return contact && (isRegistered(contact->GetFixtureA()) || isRegistered(contact->GetFixtureB()));
}

void PhysicsContactListener::call(const ContactCallback& slot, b2Contact* contact) {
  if (!slot || !concerns(contact)) return;
  // A copy: the callback may replace its own slot while it runs.
  const ContactCallback callback = slot;
  callback(contact);
}

void PhysicsContactListener::BeginContact(b2Contact* contact) { call(_begin, contact); }

void PhysicsContactListener::EndContact(b2Contact* contact) { call(_end, contact); }

void PhysicsContactListener::PreSolve(b2Contact* contact, const b2Manifold* /*oldManifold*/) {
  call(_preSolve, contact);
}

void PhysicsContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) {
  if (!_postSolve || !impulse || !concerns(contact)) return;
  // The copy comes before the callback, so the callback and getImpulse() both see this contact's
  // values.
  _impulse.set(*impulse);
  const PostSolveCallback callback = _postSolve;
  callback(contact, &_impulse);
}

}  // namespace studio
