#pragma once

#include <box2d/box2d.h>

#include <functional>
#include <unordered_set>
#include <vector>

namespace studio {

// The impulses Box2D applied to a contact's points in one solver pass (post-solve).
class PhysicsContactImpulse {
 public:
  PhysicsContactImpulse() = default;

  void set(const b2ContactImpulse& impulse) { _impulse = impulse; }

  int getCount() const { return _impulse.count; }
  // Index outside 0 to getCount() - 1: 0.
  float getNormalImpulse(int index) const;
  float getTangentImpulse(int index) const;

 private:
  b2ContactImpulse _impulse{};
};

// A Box2D contact listener whose four events go to callbacks, for the contacts of the fixtures
// registered with it (a contact counts when either of its fixtures is). Every live listener is
// in getAllInstances(), so that a fixture Box2D destroys can be withdrawn from all of them.
//
// The callbacks run inside b2World::Step, while the world is locked. A callback may replace or
// clear any slot, register or unregister fixtures: the running callback is a copy. The impulse
// handed to post-solve is owned by the listener and refilled on every call, so its address is
// the same for the listener's whole life.
class PhysicsContactListener : public b2ContactListener {
 public:
  using ContactCallback = std::function<void(b2Contact*)>;
  using PostSolveCallback = std::function<void(b2Contact*, const PhysicsContactImpulse*)>;

  PhysicsContactListener();
  ~PhysicsContactListener() override;
  PhysicsContactListener(const PhysicsContactListener&) = delete;
  PhysicsContactListener& operator=(const PhysicsContactListener&) = delete;

  static const std::vector<PhysicsContactListener*>& getAllInstances();

  // Null is ignored.
  void registerContactFixture(b2Fixture* fixture);
  void unregisterContactFixture(b2Fixture* fixture);
  bool isRegistered(const b2Fixture* fixture) const;

  // An empty function clears the slot.
  void setBeginContact(ContactCallback callback) { _begin = std::move(callback); }
  void setEndContact(ContactCallback callback) { _end = std::move(callback); }
  void setPreSolve(ContactCallback callback) { _preSolve = std::move(callback); }
  void setPostSolve(PostSolveCallback callback) { _postSolve = std::move(callback); }
  const ContactCallback& getBeginContact() const { return _begin; }
  const ContactCallback& getEndContact() const { return _end; }
  const ContactCallback& getPreSolve() const { return _preSolve; }
  const PostSolveCallback& getPostSolve() const { return _postSolve; }

  // The impulse object post-solve hands out.
  const PhysicsContactImpulse* getImpulse() const { return &_impulse; }

  void BeginContact(b2Contact* contact) override;
  void EndContact(b2Contact* contact) override;
  void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
  void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

 private:
  bool concerns(const b2Contact* contact) const;
  void call(const ContactCallback& slot, b2Contact* contact);

  std::unordered_set<const b2Fixture*> _fixtures;
  ContactCallback _begin, _end, _preSolve;
  PostSolveCallback _postSolve;
  PhysicsContactImpulse _impulse;
};

}  // namespace studio
