#pragma once

// Small worlds for the tests of the patched Box2D library, and a hook that records what Box2D
// reports destroyed.
#include <box2d/box2d.h>
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace box2d_test {

constexpr float kStep = 1.0f / 60.0f;

inline void step(b2World* world, int steps = 1) {
  for (int i = 0; i < steps; ++i) world->Step(kStep, 8, 3);
}

inline b2Body* addBody(b2World* world, b2BodyType type, b2Vec2 position) {
  b2BodyDef def;
  def.type = type;
  def.position = position;
  return world->CreateBody(&def);
}

inline b2Fixture* addBox(b2Body* body, float halfWidth, float halfHeight, float density = 1.0f) {
  b2PolygonShape box;
  box.SetAsBox(halfWidth, halfHeight);
  return body->CreateFixture(&box, density);
}

inline b2Fixture* addCircle(b2Body* body, float radius, float density = 1.0f) {
  b2CircleShape circle;
  circle.m_radius = radius;
  return body->CreateFixture(&circle, density);
}

// A ball of radius 0.5 over (or, at height 1, on) a static ground whose top is at y = 0.5.
struct GroundAndBall {
  b2World world;
  b2Body* ground;
  b2Body* ball;

  explicit GroundAndBall(float ballHeight = 1) : world(b2Vec2(0, -10)) {
    ground = addBody(&world, b2_staticBody, b2Vec2(0, 0));
    addBox(ground, 5, 0.5f);
    ball = addBody(&world, b2_dynamicBody, b2Vec2(0, ballHeight));
    addCircle(ball, 0.5f);
  }
};

// The first contact of `body` whose fixtures touch, or null.
inline b2Contact* touchingContact(b2Body* body) {
  for (b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next) {
    if (edge->contact->IsTouching()) return edge->contact;
  }
  return nullptr;
}

// The class name of a polymorphic object's dynamic type, as the source spells it.
template <typename T>
std::string dynamicTypeName(const T* object) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? name.get() : "?";
}

struct Report {
  void* object;
  int kind;
  std::string name;
  // Whether the object still looked whole inside the hook: a polymorphic object still had its
  // own dynamic type (its destructor had not run and its memory was not reused), a fixture had
  // lost its shape but kept its body, a body was already empty.
  bool whole;

  bool operator==(const Report& other) const {
    return object == other.object && kind == other.kind && name == other.name;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "{" << r.object << ", " << r.kind << ", " << r.name << (r.whole ? "" : ", broken")
            << "}";
}

// Installs a hook that records every report; removes it again at the end of the scope.
class ReportRecorder {
 public:
  ReportRecorder() {
    reports().clear();
    b2SetObjectDestroyedHook(&record);
  }
  ~ReportRecorder() { b2SetObjectDestroyedHook(nullptr); }
  ReportRecorder(const ReportRecorder&) = delete;
  ReportRecorder& operator=(const ReportRecorder&) = delete;

  static std::vector<Report>& reports() {
    static std::vector<Report> list;
    return list;
  }
  static std::vector<int> kinds() {
    std::vector<int> list;
    for (const Report& r : reports()) list.push_back(r.kind);
    return list;
  }

 private:
  static void record(void* object, int32 kind, const char* typeName) {
    bool whole = false;
    switch (kind) {
      case e_destroyedContact:
        whole = dynamicTypeName(static_cast<b2Contact*>(object)) == typeName;
        break;
      case e_destroyedCircleShape:
      case e_destroyedEdgeShape:
      case e_destroyedPolygonShape:
      case e_destroyedChainShape: {
        auto* shape = static_cast<b2Shape*>(object);
        whole = dynamicTypeName(shape) == typeName && shape->GetType() + 1 == kind;
        break;
      }
      case e_destroyedFixture: {
        auto* fixture = static_cast<b2Fixture*>(object);
        whole = fixture->GetShape() == nullptr && fixture->GetDensity() == kDensityMark;
        break;
      }
      case e_destroyedJoint:
        whole = dynamicTypeName(static_cast<b2Joint*>(object)) == typeName;
        break;
      case e_destroyedBody: {
        auto* body = static_cast<b2Body*>(object);
        whole = body->GetFixtureList() == nullptr && body->GetJointList() == nullptr;
        break;
      }
    }
    reports().push_back({object, kind, typeName ? typeName : "", whole});
  }

 public:
  // Fixtures of the recorded tests carry this density, so the hook can tell one is intact.
  static constexpr float kDensityMark = 1.0f;
};

}  // namespace box2d_test
