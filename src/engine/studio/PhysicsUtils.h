#pragma once

#include <box2d/box2d.h>

#include <vector>

namespace gale {
class Node;
}

namespace studio {

// Pixels per metre between a Box2D world and the scene (y up in both).
constexpr float kPhysicsPixelsPerMetre = 32.0f;

// A read-only copy of a contact's manifold (in the bodies' local coordinates). Index arguments
// outside 0 to getCount() - 1 give 0.
class PhysicsManifoldWrapper {
 public:
  PhysicsManifoldWrapper() = default;

  void set(const b2Manifold& manifold) { _manifold = manifold; }

  int getCount() const;
  int getType() const { return static_cast<int>(_manifold.type); }
  float getX(int index) const;
  float getY(int index) const;
  float getNormalImpulse(int index) const;
  float getTangentImpulse(int index) const;
  float getLocalNormalX() const { return _manifold.localNormal.x; }
  float getLocalNormalY() const { return _manifold.localNormal.y; }
  float getLocalPointX() const { return _manifold.localPoint.x; }
  float getLocalPointY() const { return _manifold.localPoint.y; }

 private:
  const b2ManifoldPoint* point(int index) const;

  b2Manifold _manifold{};
};

// A read-only copy of a contact's world manifold: the contact points in world coordinates, their
// separations and the normal. Index arguments outside 0 to getCount() - 1 give 0.
class PhysicsWorldManifoldWrapper {
 public:
  PhysicsWorldManifoldWrapper() = default;

  void set(const b2WorldManifold& manifold, int count);

  int getCount() const { return _count; }
  float getX(int index) const { return valid(index) ? _manifold.points[index].x : 0.0f; }
  float getY(int index) const { return valid(index) ? _manifold.points[index].y : 0.0f; }
  float getSeparation(int index) const {
    return valid(index) ? _manifold.separations[index] : 0.0f;
  }
  float getNormalX() const { return _manifold.normal.x; }
  float getNormalY() const { return _manifold.normal.y; }

 private:
  bool valid(int index) const { return index >= 0 && index < _count; }

  b2WorldManifold _manifold{};
  int _count = 0;
};

// Keeps scene nodes in step with Box2D bodies: syncNode() places the node of every body added
// at the body's position (in pixels) and turns it by the body's angle (degrees, clockwise
// positive). A body's node is what the node resolver finds for its user data; without a resolver,
// or for user data that is no live engine node, the body moves nothing.
class PhysicsUtils {
 public:
  // The live node a body's user data stands for, or null.
  using NodeResolver = gale::Node* (*)(b2Body* body);

  PhysicsUtils();
  ~PhysicsUtils();
  PhysicsUtils(const PhysicsUtils&) = delete;
  PhysicsUtils& operator=(const PhysicsUtils&) = delete;

  // Null is ignored; a body is added once.
  void addB2Body(b2Body* body);
  void removeB2Body(b2Body* body);
  const std::vector<b2Body*>& getBodies() const { return _bodies; }
  void syncNode();

  // The contact's manifold and world manifold, copied into one view each that lives for the
  // whole process (so every call gives the same object); null for no contact.
  static PhysicsManifoldWrapper* getContactManifoldWrapper(b2Contact* contact);
  static PhysicsWorldManifoldWrapper* getContactWorldManifoldWrapper(b2Contact* contact);

  static void setNodeResolver(NodeResolver resolver);
  // Drops a body Box2D destroys from every live PhysicsUtils.
  static void forgetBody(const b2Body* body);

 private:
  std::vector<b2Body*> _bodies;
};

// What the bindings call when Box2D destroys a fixture or a body: every studio physics object
// that still names it forgets it.
void forgetDestroyedFixture(b2Fixture* fixture);
void forgetDestroyedBody(b2Body* body);

}  // namespace studio
