// The joints of the patched Box2D as 2.3-era content uses them: the rope joint, springs given by
// frequency and damping ratio, the gear joint that never outlives its joints.
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "box2d_test_support.h"

namespace {

using namespace box2d_test;

float anchorDistance(const b2Joint* joint) {
  return (const_cast<b2Joint*>(joint)->GetAnchorB() - joint->GetAnchorA()).Length();
}

// A ball hanging from a fixed point by a rope of length 3, let go 2 to the side and 1 below.
struct Pendulum {
  b2World world{b2Vec2(0, -10)};
  b2Body* hook = addBody(&world, b2_staticBody, b2Vec2(0, 10));
  b2Body* ball = addBody(&world, b2_dynamicBody, b2Vec2(2, 9));
  b2RopeJoint* rope;

  Pendulum() {
    addCircle(ball, 0.25f);
    b2RopeJointDef def;
    def.bodyA = hook;
    def.bodyB = ball;
    def.localAnchorA.SetZero();
    def.localAnchorB.SetZero();
    def.maxLength = 3;
    rope = static_cast<b2RopeJoint*>(world.CreateJoint(&def));
  }
};

TEST(Box2DRopeJoint, KeepsTheAnchorsWithinItsLengthAndReportsWhenTaut) {
  Pendulum p;
  ASSERT_NE(p.rope, nullptr);
  EXPECT_EQ(p.rope->GetType(), e_ropeJoint);
  EXPECT_EQ(box2d_test::dynamicTypeName(static_cast<b2Joint*>(p.rope)), "b2RopeJoint");
  EXPECT_EQ(p.rope->GetLimitState(), e_inactiveLimit);

  float longest = 0;
  bool wasTaut = false;
  for (int i = 0; i < 120; ++i) {
    step(&p.world);
    longest = std::max(longest, anchorDistance(p.rope));
    wasTaut = wasTaut || p.rope->GetLimitState() == e_atUpperLimit;
  }
  // The ball fell until the rope caught it and swung on it, never past the rope's length.
  EXPECT_TRUE(wasTaut);
  EXPECT_GT(longest, 2.9f);
  EXPECT_LE(longest, 3 + b2_linearSlop);
  EXPECT_GT(p.ball->GetLinearVelocity().Length(), 0.1f);
  EXPECT_LT(p.ball->GetPosition().y, 9);

  // A rope pulls along its line only.
  EXPECT_EQ(p.rope->GetReactionTorque(60), 0.0f);
  EXPECT_GT(p.rope->GetReactionForce(60).Length(), 0.0f);
  EXPECT_EQ(p.rope->GetAnchorA(), b2Vec2(0, 10));
  EXPECT_EQ(p.rope->GetLocalAnchorB(), b2Vec2(0, 0));
}

TEST(Box2DRopeJoint, ShrinksFreelyAndIsSlackBelowItsLength) {
  Pendulum p;
  p.world.SetGravity(b2Vec2(0, 0));
  // Thrown towards the hook: nothing holds the ball back.
  p.ball->SetLinearVelocity(b2Vec2(-3, 1.5f));
  const float before = anchorDistance(p.rope);
  step(&p.world, 20);
  EXPECT_LT(anchorDistance(p.rope), before - 0.5f);
  EXPECT_EQ(p.rope->GetLimitState(), e_inactiveLimit);
  EXPECT_EQ(p.rope->GetReactionForce(60), b2Vec2(0, 0));
}

TEST(Box2DRopeJoint, MaxLengthIsStoredAsGivenAndWakesNothing) {
  Pendulum p;
  p.world.SetGravity(b2Vec2(0, 0));
  p.ball->SetAwake(false);
  const struct {
    float length;
    float expected;
  } cases[] = {{0.1f, 0.1f}, {-1, -1}, {1e30f, 1e30f}, {0, 0}};
  for (const auto& c : cases) {
    p.rope->SetMaxLength(c.length);
    EXPECT_EQ(p.rope->GetMaxLength(), c.expected);
    EXPECT_FALSE(p.ball->IsAwake());
  }
  // A rope shorter than the anchors' distance is taut at the next step that solves it.
  p.rope->SetMaxLength(1);
  p.ball->SetAwake(true);
  step(&p.world);
  EXPECT_EQ(p.rope->GetLimitState(), e_atUpperLimit);
}

// Spring settings are stored exactly as given, as 32-bit floats, from the definition and from
// the setters, on each joint that has them.
TEST(Box2DSprings, FrequencyAndDampingRatioReadBackAsStored) {
  b2World world(b2Vec2(0, 0));
  b2Body* a = addBody(&world, b2_staticBody, b2Vec2(0, 0));
  b2Body* b = addBody(&world, b2_dynamicBody, b2Vec2(1, 0));
  addCircle(b, 0.5f);
  struct Case {
    const char* joint;
    b2Joint* made;
    std::function<float()> frequency, ratio;
    std::function<void(float)> setFrequency, setRatio;
  };
  b2DistanceJointDef distance;
  distance.Initialize(a, b, a->GetPosition(), b->GetPosition());
  distance.frequencyHz = 4;
  distance.dampingRatio = 0.7f;
  b2MouseJointDef mouse;
  mouse.bodyA = a;
  mouse.bodyB = b;
  mouse.frequencyHz = 4;
  mouse.dampingRatio = 0.7f;
  b2WeldJointDef weld;
  weld.Initialize(a, b, b2Vec2(0.5f, 0));
  weld.frequencyHz = 4;
  weld.dampingRatio = 0.7f;
  b2WheelJointDef wheel;
  wheel.Initialize(a, b, b->GetPosition(), b2Vec2(0, 1));
  wheel.frequencyHz = 4;
  wheel.dampingRatio = 0.7f;
  auto* dj = static_cast<b2DistanceJoint*>(world.CreateJoint(&distance));
  auto* mj = static_cast<b2MouseJoint*>(world.CreateJoint(&mouse));
  auto* wj = static_cast<b2WeldJoint*>(world.CreateJoint(&weld));
  auto* hj = static_cast<b2WheelJoint*>(world.CreateJoint(&wheel));
  const Case cases[] = {
      {"distance", dj, [&] { return dj->GetFrequency(); }, [&] { return dj->GetDampingRatio(); },
       [&](float v) { dj->SetFrequency(v); }, [&](float v) { dj->SetDampingRatio(v); }},
      {"mouse", mj, [&] { return mj->GetFrequency(); }, [&] { return mj->GetDampingRatio(); },
       [&](float v) { mj->SetFrequency(v); }, [&](float v) { mj->SetDampingRatio(v); }},
      {"weld", wj, [&] { return wj->GetFrequency(); }, [&] { return wj->GetDampingRatio(); },
       [&](float v) { wj->SetFrequency(v); }, [&](float v) { wj->SetDampingRatio(v); }},
      {"wheel", hj, [&] { return hj->GetSpringFrequencyHz(); },
       [&] { return hj->GetSpringDampingRatio(); }, [&](float v) { hj->SetSpringFrequencyHz(v); },
       [&](float v) { hj->SetSpringDampingRatio(v); }},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.made, nullptr) << c.joint;
    EXPECT_EQ(c.frequency(), 4.0f) << c.joint;
    EXPECT_EQ(c.ratio(), 0.7f) << c.joint;
    // Steps derive stiffness and damping; they never change the stored settings.
    step(&world, 3);
    EXPECT_EQ(c.frequency(), 4.0f) << c.joint;
    c.setFrequency(0.3f);
    c.setRatio(-2.5f);
    EXPECT_EQ(static_cast<double>(c.frequency()), 0.30000001192092896) << c.joint;
    EXPECT_EQ(c.ratio(), -2.5f) << c.joint;
  }
}

// A body hanging from a static one by a distance joint of length 2, or glued to it at an offset
// by a weld joint, under gravity for two seconds.
struct Hanging {
  b2World world{b2Vec2(0, -10)};
  b2Body* fixed = addBody(&world, b2_staticBody, b2Vec2(0, 10));
  b2Body* body = addBody(&world, b2_dynamicBody, b2Vec2(2, 10));
  b2Joint* joint = nullptr;

  Hanging(b2JointType type, float frequencyHz) {
    addBox(body, 0.5f, 0.25f);
    if (type == e_distanceJoint) {
      b2DistanceJointDef def;
      def.Initialize(fixed, body, fixed->GetPosition(), body->GetPosition());
      def.frequencyHz = frequencyHz;
      def.dampingRatio = 0.1f;
      joint = world.CreateJoint(&def);
    } else {
      b2WeldJointDef def;
      def.Initialize(fixed, body, b2Vec2(0, 10));
      def.frequencyHz = frequencyHz;
      def.dampingRatio = 0.1f;
      joint = world.CreateJoint(&def);
    }
  }

  // The largest deviation from the start, over `steps` steps: of the anchor distance from 2
  // (distance joint) or of the body's angle from 0 (weld joint).
  float largestDeviation(int steps) {
    float largest = 0;
    for (int i = 0; i < steps; ++i) {
      step(&world);
      const float deviation = joint->GetType() == e_distanceJoint
                                  ? std::fabs(anchorDistance(joint) - 2)
                                  : std::fabs(body->GetAngle());
      largest = std::max(largest, deviation);
    }
    return largest;
  }
};

TEST(Box2DSprings, FrequencyZeroHoldsRigidAndAPositiveOneSprings) {
  const struct {
    const char* what;
    b2JointType type;
    float frequencyHz;
    float atMost, atLeast;
  } cases[] = {
      {"rigid distance", e_distanceJoint, 0, 0.01f, 0},
      {"springy distance", e_distanceJoint, 1, 100, 0.2f},
      {"rigid weld", e_weldJoint, 0, 0.01f, 0},
      {"springy weld", e_weldJoint, 1, 100, 0.1f},
  };
  for (const auto& c : cases) {
    Hanging h(c.type, c.frequencyHz);
    const float deviation = h.largestDeviation(120);
    EXPECT_LE(deviation, c.atMost) << c.what;
    EXPECT_GE(deviation, c.atLeast) << c.what;
  }
}

TEST(Box2DSprings, SettingTheLengthMovesWhatARigidDistanceJointHolds) {
  Hanging h(e_distanceJoint, 0);
  auto* joint = static_cast<b2DistanceJoint*>(h.joint);
  step(&h.world, 30);
  EXPECT_NEAR(anchorDistance(joint), 2, 0.01f);
  joint->SetLength(3);
  EXPECT_EQ(joint->GetLength(), 3.0f);
  step(&h.world, 90);
  EXPECT_NEAR(anchorDistance(joint), 3, 0.01f);
  // Springy from now on, stiffer again at frequency 0.
  joint->SetFrequency(0.5f);
  step(&h.world, 30);
  EXPECT_GT(anchorDistance(joint), 3.2f);
  joint->SetFrequency(0);
  joint->SetLength(2.5f);
  step(&h.world, 120);
  EXPECT_NEAR(anchorDistance(joint), 2.5f, 0.01f);
}

TEST(Box2DSprings, TheWheelJointSpeedIsTheAngularOne) {
  b2World world(b2Vec2(0, 0));
  b2Body* car = addBody(&world, b2_dynamicBody, b2Vec2(0, 0));
  addBox(car, 1, 0.25f);
  b2Body* wheel = addBody(&world, b2_dynamicBody, b2Vec2(0, -1));
  addCircle(wheel, 0.4f);
  b2WheelJointDef def;
  def.Initialize(car, wheel, wheel->GetPosition(), b2Vec2(0, 1));
  auto* joint = static_cast<b2WheelJoint*>(world.CreateJoint(&def));
  car->SetAngularVelocity(0.5f);
  wheel->SetAngularVelocity(3);
  wheel->SetLinearVelocity(b2Vec2(0, 4));
  EXPECT_EQ(joint->GetJointSpeed(), 2.5f);
  EXPECT_EQ(joint->GetJointSpeed(), joint->GetJointAngularSpeed());
  EXPECT_NE(joint->GetJointLinearSpeed(), joint->GetJointSpeed());
}

// Two wheels turning on revolute joints, coupled by a gear joint; destroying a coupled joint,
// directly or with its body, destroys and reports the gear joint first.
TEST(Box2DGearJoint, NeverOutlivesTheJointsItCouples) {
  struct Gears {
    b2World world{b2Vec2(0, 0)};
    b2Body* ground = addBody(&world, b2_staticBody, b2Vec2(0, 0));
    b2Body* left = addBody(&world, b2_dynamicBody, b2Vec2(-1, 0));
    b2Body* right = addBody(&world, b2_dynamicBody, b2Vec2(1, 0));
    b2Joint* leftJoint;
    b2Joint* rightJoint;
    b2Joint* gear;

    explicit Gears(bool prismatic) {
      addCircle(left, 0.5f);
      addCircle(right, 0.5f);
      leftJoint = pivot(left, prismatic);
      rightJoint = pivot(right, false);
      b2GearJointDef def;
      def.bodyA = left;
      def.bodyB = right;
      def.joint1 = leftJoint;
      def.joint2 = rightJoint;
      def.ratio = 2;
      gear = world.CreateJoint(&def);
    }
    b2Joint* pivot(b2Body* body, bool prismatic) {
      if (prismatic) {
        b2PrismaticJointDef def;
        def.Initialize(ground, body, body->GetPosition(), b2Vec2(1, 0));
        return world.CreateJoint(&def);
      }
      b2RevoluteJointDef def;
      def.Initialize(ground, body, body->GetPosition());
      return world.CreateJoint(&def);
    }
  };
  struct Listener : b2DestructionListener {
    std::vector<b2Joint*> joints;
    void SayGoodbye(b2Joint* joint) override { joints.push_back(joint); }
    void SayGoodbye(b2Fixture*) override {}
  };

  const struct {
    const char* what;
    bool prismatic;
    bool destroyBody;
  } cases[] = {
      {"DestroyJoint of a revolute joint", false, false},
      {"DestroyJoint of a prismatic joint", true, false},
      {"DestroyBody of a body with a revolute joint", false, true},
  };
  for (const auto& c : cases) {
    Gears g(c.prismatic);
    ASSERT_EQ(g.world.GetJointCount(), 3) << c.what;
    step(&g.world, 5);
    Listener listener;
    g.world.SetDestructionListener(&listener);
    const char* jointName = c.prismatic ? "b2PrismaticJoint" : "b2RevoluteJoint";
    std::vector<Report> reports;
    {
      ReportRecorder recorder;
      if (c.destroyBody) {
        g.world.DestroyBody(g.left);
      } else {
        g.world.DestroyJoint(g.leftJoint);
      }
      reports = ReportRecorder::reports();
    }
    ASSERT_GE(reports.size(), 2u) << c.what;
    EXPECT_EQ(reports[0], (Report{g.gear, e_destroyedJoint, "b2GearJoint", true})) << c.what;
    EXPECT_EQ(reports[1], (Report{g.leftJoint, e_destroyedJoint, jointName, true})) << c.what;
    // The gear joint went implicitly, so the destruction listener heard of it.
    EXPECT_EQ(listener.joints.front(), g.gear) << c.what;
    EXPECT_EQ(g.world.GetJointCount(), 1) << c.what;
    EXPECT_EQ(g.world.GetJointList(), g.rightJoint) << c.what;
    EXPECT_EQ(g.right->GetJointList()->joint, g.rightJoint) << c.what;
    EXPECT_EQ(g.right->GetJointList()->next, nullptr) << c.what;
    step(&g.world, 5);
  }
}

// Chain edges collide on both sides: a ball inside a counter-clockwise loop stays inside, and a
// ball lands on a chain whichever way its vertices run.
TEST(Box2DChainShape, EdgesCollideOnBothSides) {
  const b2Vec2 box[] = {{-5, 0}, {5, 0}, {5, 10}, {-5, 10}};
  const b2Vec2 rightToLeft[] = {{5, 0}, {0, 0}, {-5, 0}};
  const b2Vec2 leftToRight[] = {{-5, 0}, {0, 0}, {5, 0}};
  const struct {
    const char* what;
    std::function<void(b2ChainShape*)> make;
  } cases[] = {
      {"inside a loop", [&](b2ChainShape* s) { s->CreateLoop(box, 4); }},
      {"on a chain running right to left",
       [&](b2ChainShape* s) { s->CreateChain(rightToLeft, 3); }},
      {"on a chain running left to right",
       [&](b2ChainShape* s) { s->CreateChain(leftToRight, 3); }},
  };
  for (const auto& c : cases) {
    b2World world(b2Vec2(0, -10));
    b2Body* ground = addBody(&world, b2_staticBody, b2Vec2(0, 0));
    b2ChainShape chain;
    c.make(&chain);
    ground->CreateFixture(&chain, 0);
    b2Body* ball = addBody(&world, b2_dynamicBody, b2Vec2(0.3f, 5));
    addCircle(ball, 0.5f);
    step(&world, 180);
    EXPECT_NEAR(ball->GetPosition().y, 0.5f, 0.05f) << c.what;
  }
}

}  // namespace
