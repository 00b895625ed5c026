#pragma once

#include <box2d/box2d.h>

#include <vector>

namespace studio {

// Collects the fixtures of b2World::QueryAABB: every fixture the world reports, or (after
// init(point)) only those whose shape contains the point. init clears the earlier results.
class PhysicsAABBQueryCallback : public b2QueryCallback {
 public:
  PhysicsAABBQueryCallback();
  ~PhysicsAABBQueryCallback() override;
  PhysicsAABBQueryCallback(const PhysicsAABBQueryCallback&) = delete;
  PhysicsAABBQueryCallback& operator=(const PhysicsAABBQueryCallback&) = delete;

  void init();
  void init(const b2Vec2& point);

  // The first fixture collected, or null.
  b2Fixture* getFixture() const { return _fixtures.empty() ? nullptr : _fixtures.front(); }
  const std::vector<b2Fixture*>& getFixtures() const { return _fixtures; }

  bool ReportFixture(b2Fixture* fixture) override;

  // Drops a fixture Box2D destroys from the results of every live query callback.
  static void forgetFixture(const b2Fixture* fixture);

 private:
  std::vector<b2Fixture*> _fixtures;
  b2Vec2 _point{0.0f, 0.0f};
  bool _atPoint = false;
};

// Collects the hits of b2World::RayCast. The type chooses which:
//   kClosest (0)  the hit nearest to the ray's start (any other number acts as 0),
//   kFirst (1)    the first hit Box2D reports; the cast ends there,
//   kAll (2)      every hit, in the order Box2D reports them.
// Fixtures, points, normals and fractions are parallel arrays. init clears the earlier results.
class PhysicsRayCastCallback : public b2RayCastCallback {
 public:
  enum Type { kClosest = 0, kFirst = 1, kAll = 2 };

  PhysicsRayCastCallback();
  ~PhysicsRayCastCallback() override;
  PhysicsRayCastCallback(const PhysicsRayCastCallback&) = delete;
  PhysicsRayCastCallback& operator=(const PhysicsRayCastCallback&) = delete;

  void init(int type);
  int getType() const { return _type; }

  const std::vector<b2Fixture*>& getFixtures() const { return _fixtures; }
  const std::vector<b2Vec2>& getPoints() const { return _points; }
  const std::vector<b2Vec2>& getNormals() const { return _normals; }
  const std::vector<float>& getFractions() const { return _fractions; }

  float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                      float fraction) override;

  // Drops a fixture Box2D destroys (with its point, normal and fraction) from the results of
  // every live ray-cast callback.
  static void forgetFixture(const b2Fixture* fixture);

 private:
  void clear();
  void erase(const b2Fixture* fixture);

  int _type = kClosest;
  std::vector<b2Fixture*> _fixtures;
  std::vector<b2Vec2> _points;
  std::vector<b2Vec2> _normals;
  std::vector<float> _fractions;
};

}  // namespace studio
