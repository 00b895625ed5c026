// Poses against values worked out by hand, each from the JSON fixture and its binary twin
// (tests/fixtures/spine, written by tests/tools/spine_binary.py): two-bone IK (ik_chains),
// the sampled Bezier curves of keyed values (curve_keys) and clipping attachments whose end
// slot is drawn before them (clip_endfirst); and what bad input of each gives.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kits/spine/Animation.h"
#include "kits/spine/Skeleton.h"
#include "kits/spine/SkeletonBinary.h"
#include "kits/spine/SkeletonJson.h"
#include "tests/support/fixture_text.h"

namespace {

std::string fixture(const std::string& name) { return test_support::fixtureText("spine/" + name); }

spSkeletonData* readText(const std::string& text, bool binary, std::string* error) {
  if (binary) {
    spSkeletonBinary* reader = spSkeletonBinary_create(nullptr);
    spSkeletonData* data = spSkeletonBinary_readSkeletonData(
        reader, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    *error = reader->error;
    spSkeletonBinary_dispose(reader);
    return data;
  }
  spSkeletonJson* reader = spSkeletonJson_create(nullptr);
  spSkeletonData* data = spSkeletonJson_readSkeletonData(reader, text.data(), text.size());
  *error = reader->error;
  spSkeletonJson_dispose(reader);
  return data;
}

// A skeleton of a fixture (NAME.json or NAME.skel) or of JSON text.
struct Rig {
  spSkeletonData* data = nullptr;
  spSkeleton* skeleton = nullptr;
  Rig(const std::string& text, bool binary) {
    std::string error;
    data = readText(text, binary, &error);
    EXPECT_NE(data, nullptr) << error;
    if (data != nullptr) skeleton = spSkeleton_create(data);
  }
  static Rig of(const char* name, bool binary) {
    return Rig(fixture(std::string(name) + (binary ? ".skel" : ".json")), binary);
  }
  Rig(Rig&& other) noexcept : data(other.data), skeleton(other.skeleton) {
    other.data = nullptr;
    other.skeleton = nullptr;
  }
  ~Rig() {
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(data);
  }
  spBone* bone(const char* name) const { return spSkeleton_findBone(skeleton, name); }
  void pose(const char* animation, float time) {
    spSkeleton_setToSetupPose(skeleton);
    spAnimation_apply(spSkeletonData_findAnimation(data, animation), skeleton, -1, time, 0, nullptr,
                      1, SP_MIX_SETUP);
  }
};

float worldRotation(const spBone* bone) { return spBone_getWorldRotationX(bone); }

void expectAngle(float actual, float expected, const std::string& what) {
  EXPECT_NEAR(std::remainder(actual - expected, 360.0f), 0, 0.01) << what;
}

// ---- Two-bone IK ------------------------------------------------------------------------
//
// ik_chains: four chains, each parent P, child C and target T.
// leg: P thigh under hip (at (10, 20), turned 90: local (x, y) is world (10 - y, 20 + x)),
//   thigh setup rotation 30 and shearY 10, length 60; shin at (60, 0), length 80; foot at
//   (-70, 80), which is (60, 80) in hip's frame: a 3-4-5 triangle (60, 80, 100).
//   cos q = (100^2 - 60^2 - 80^2) / (2 * 60 * 80) = 0, so q2 = 90 b;
//   q1 = atan2(80, 60) - atan2(80 b, 60) = 53.1301 - 53.1301 b.
//   b = +1: thigh local 0 (world 90), shin local 90 (world 180); knee (10, 80).
//   b = -1: thigh local 106.2602 (world 196.2602), shin local -90 (world 106.2602);
//     knee = hip applied to 60 (cos, sin) 106.2602 = (-16.8, 57.6): (10 - 57.6, 20 - 16.8).
//   Mix 0.5, b = +1: thigh 30 + 0.5 (0 - 30) = 15 (world 105), shin 0.5 * 90 = 45 (world
//     150); knee (10 + 60 cos 105, 20 + 60 sin 105) = (-5.5291, 77.9555), tip that plus
//     80 (cos 150, sin 150) = (-74.8112, 117.9555): the child is not aimed again.
//   Mix 0: the setup pose (world 120, sheared: its y axis at 90 + 120 + 10 = 220 degrees).
//   Solved, the thigh's shear is 0: its y axis is its x axis turned 90 degrees.
// oval: P arm at (200, 0), scaleY 2 (non-uniform), length 50; forearm at (50, 7), length 40.
//   Non-uniform: the joint is (50, 0) (the 7 is dropped), l1 = 50, A = 1 * 40, B = 2 * 40.
//   hand at (250, 80): t = (50, 80), dd = 8900. (B^2 - A^2) r^2 - 2 B^2 l1 r + B^2 l1^2 +
//   A^2 dd - A^2 B^2 = 4800 r^2 - 640000 r + 20000000 = 0: r = 50 or 83.33, take 50;
//   y = sqrt(8900 - 2500) b = 80 b; q1 = atan2(80, 50) - atan2(80 b, 50), q2 = atan2(40 b, 0).
//   b = +1: arm local 0, forearm local 90: forearm at (250, 0), its x axis (0, 2): world 90.
//   b = -1 (the data's): arm local 2 atan(1.6) = 115.9892 (cos -0.438202, sin 0.898876),
//     forearm at (200, 0) + 50 (cos, sin) = (178.0899, 44.9438), local -90.
//   hand at (400, 0): t = (200, 0), out of reach (discriminant 4.096e11 - 1.339e12 < 0).
//     Candidates: q = pi at (10, 0) (dist^2 100), q = 0 at (90, 0) (8100), and
//     cos q* = -A l1 / (A^2 - B^2) = 5/12: (40 * 5/12 + 50, 80 sqrt(119)/12) = (66.6667,
//     72.7247), dist^2 9733.33, the farthest. dd = 40000 > (100 + 9733.33) / 2: farthest.
//     b = +1: q1 = -atan2(72.7247, 66.6667) = -47.4886, q2 = acos(5/12) = 65.3757; the
//     joint 50 (cos, sin) -47.4886 from the arm: (233.7869, -36.8571), the tip 98.6577
//     (= sqrt(9733.33)) along x: (298.6577, 0).
// mirror: P wing at (-200, 0), scaleX -1, length 60; tip at (60, 0), scaleX -1, length 80;
//   claw at (-260, 80): t = (-60, 80), the joint at (-60, 0), l1 = 60, l2 = 80, dd = 10000.
//   P.asx < 0: o1 = 180, s = -1; C.asx < 0: o2 = 180. cos q = 0, q2 = 90 b,
//   q1 = atan2(80, -60) - atan2(80 b, 60) = 126.8699 - 53.1301 b.
//   b = +1: wing 73.7398 + 180 -> -106.2602; tip (90 * -1 + 180) = 90. The wing's x axis
//     R(-106.2602)(-1, 0) = (0.28, 0.96): world 73.7398, joint (-200 + 16.8, 57.6), the tip
//     bone's axis (-0.96, 0.28) (world 163.7398) ends at the claw.
//   b = +1 with the wing's scaleY -1 too: s = +1, wing -106.2602, tip wrap(90 + 180) = -90:
//     the same world pose.
//   b = -1: q1 = 180, wing wrap(180 + 180) = 0 (joint (-260, 0)), tip wrap(-90 * -1 + 180)
//     = -90: its axis diag(-1, 1) R(-90) diag(-1, 1) = R(90), up to the claw.
// offset: P boom at (0, -200), length 50; jib at (48, 14) (|j| = 50, 16.2602 off the axis),
//   length 120; hook at (130, -200): 50, 120, 130 (5-12-13): cos q = 0, q2 = 90,
//   q1 = -atan2(120, 50) = -67.3801; boom q1 - o = -83.6403, jib 90 + 16.2602 = 106.2602.
//   Mix 1: joint 50 (cos, sin) -67.3801 = (19.2308, -46.1538) from the boom, tip the hook.
//   Mix 0.5 (the data's): boom -41.8202, jib 53.1301 (world 11.3099); joint
//     50 (cos, sin)(-41.8202 + 16.2602) = (45.1067, -21.5728) from the boom, tip that plus
//     120 (cos, sin) 11.3099 = (162.7764, -198.0388).
struct IkCase {
  const char* name;
  const char* constraint;
  int bend;
  float mix;
  std::function<void(Rig&)> change;  // before posing
  float parentRotation;              // world
  float jointX, jointY;              // the child's world position
  float tipX, tipY;                  // the child's tip: its position plus length along x
};

TEST(SpineIkTest, TwoBoneChainsFromBothReaders) {
  auto none = [](Rig&) {};
  auto moveHand = [](Rig& rig) { rig.bone("hand")->x = 400, rig.bone("hand")->y = 0; };
  auto flipWing = [](Rig& rig) { rig.bone("wing")->scaleY = -1; };
  const IkCase cases[] = {
      {"3-4-5 bent +1", "leg", 1, 1, none, 90, 10, 80, -70, 80},
      {"3-4-5 bent -1", "leg", -1, 1, none, 196.2602f, -47.6f, 3.2f, -70, 80},
      {"mix 0.5", "leg", 1, 0.5f, none, 105, -5.5291f, 77.9555f, -74.8112f, 117.9555f},
      {"mix 0", "leg", 1, 0, none, 120, -20, 71.9615f, -60, 141.2436f},
      {"non-uniform in reach +1", "oval", 1, 1, none, 0, 250, 0, 250, 80},
      {"non-uniform in reach -1", "oval", -1, 1, none, 115.9892f, 178.0899f, 44.9438f, 250, 80},
      {"non-uniform out of reach", "oval", 1, 1, moveHand, -47.4886f, 233.7869f, -36.8571f,
       298.6577f, 0},
      {"reflected parent and child", "mirror", 1, 1, none, 73.7398f, -183.2f, 57.6f, -260, 80},
      {"both parent axes reflected", "mirror", 1, 1, flipWing, 73.7398f, -183.2f, 57.6f, -260, 80},
      {"reflected, bent -1", "mirror", -1, 1, none, 180, -260, 0, -260, 80},
      {"child off the axis", "offset", 1, 1, none, -83.6403f, 19.2308f, -246.1538f, 130, -200},
      {"child off the axis, mix 0.5", "offset", 1, 0.5f, none, -41.8202f, 45.1067f, -221.5728f,
       162.7764f, -198.0388f},
  };
  for (bool binary : {false, true}) {
    for (const IkCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (binary ? " (binary)" : " (JSON)"));
      Rig rig = Rig::of("ik_chains", binary);
      ASSERT_NE(rig.skeleton, nullptr);
      spIkConstraint* ik = spSkeleton_findIkConstraint(rig.skeleton, c.constraint);
      ASSERT_NE(ik, nullptr);
      ik->bendDirection = c.bend;
      ik->mix = c.mix;
      c.change(rig);
      spSkeleton_updateWorldTransform(rig.skeleton);
      const spBone* parent = ik->bones[0];
      const spBone* child = ik->bones[1];
      expectAngle(worldRotation(parent), c.parentRotation, "parent rotation");
      EXPECT_NEAR(child->worldX, c.jointX, 0.01);
      EXPECT_NEAR(child->worldY, c.jointY, 0.01);
      const float length = child->data->length;
      EXPECT_NEAR(child->worldX + child->a * length, c.tipX, 0.01);
      EXPECT_NEAR(child->worldY + child->c * length, c.tipY, 0.01);
      if (c.mix > 0) {
        // The parent's shear is reset: its axes are square to each other, its area its scales'.
        const float det = parent->a * parent->d - parent->b * parent->c;
        EXPECT_NEAR(parent->a * parent->b + parent->c * parent->d, 0, 1e-3) << "sheared";
        EXPECT_NEAR(std::fabs(det), std::fabs(parent->data->scaleX * parent->data->scaleY), 1e-3);
      }
    }
  }
}

TEST(SpineIkTest, DataValuesAndTheDroppedJointOffset) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "JSON");
    Rig rig = Rig::of("ik_chains", binary);
    ASSERT_NE(rig.skeleton, nullptr);
    spSkeleton_updateWorldTransform(rig.skeleton);
    // As read: oval bends -1, offset mixes 0.5 (values above).
    EXPECT_EQ(spSkeleton_findIkConstraint(rig.skeleton, "oval")->bendDirection, -1);
    EXPECT_FLOAT_EQ(spSkeleton_findIkConstraint(rig.skeleton, "offset")->mix, 0.5f);
    expectAngle(worldRotation(rig.bone("arm")), 115.9892f, "arm");
    EXPECT_NEAR(rig.bone("forearm")->ay, 0, 1e-6) << "a non-uniform parent drops the child's y";
    EXPECT_NEAR(rig.bone("jib")->worldX, 45.1067f, 0.01);
    expectAngle(worldRotation(rig.bone("jib")), 11.3099f, "jib");
    // The mix 0 setup pose keeps the thigh's shear: its y axis at 220 degrees.
    spSkeleton_findIkConstraint(rig.skeleton, "leg")->mix = 0;
    spSkeleton_updateWorldTransform(rig.skeleton);
    const spBone* thigh = rig.bone("thigh");
    EXPECT_NEAR(thigh->b, -0.766044f, 1e-4);
    EXPECT_NEAR(thigh->d, -0.642788f, 1e-4);
  }
}

// Chains no solve can bend as asked: one log line per kind of problem (once, however often the
// skeleton is posed) and finite world transforms.
TEST(SpineIkTest, DegenerateChainsLogOnceAndStayFinite) {
  auto skeleton = [](const std::string& parent, const std::string& child,
                     const std::string& target) {
    return R"({"skeleton": {"spine": "3.6.52"}, "bones": [{"name": "root"},
        {"name": "g", "parent": "root", "x": 5, "y": 5},
        {"name": "p", "parent": "g", )" +
           parent + R"(}, {"name": "c", "parent": "p", )" + child +
           R"(}, {"name": "t", "parent": "root", )" + target +
           R"(}], "ik": [{"name": "chain", "bones": ["p", "c"], "target": "t"}]})";
  };
  struct Case {
    const char* name;
    std::string json;
    const char* line;
    float parentRotation;  // NAN: not checked
  } cases[] = {
      // A zero-length child: the parent points at the target (5 + 30, 5 + 30): 45 degrees.
      {"child of no length", skeleton(R"("length": 10)", R"("x": 10)", R"("x": 35, "y": 35)"),
       "a bone has no length", 45},
      // The child on the parent's origin: l1 = 0, the chain points at the target.
      {"child on the parent", skeleton(R"("length": 10)", R"("length": 10)", R"("x": 5, "y": 40)"),
       "a bone has no length", 90},
      {"parent of no scale",
       skeleton(R"("scaleX": 0, "length": 10)", R"("x": 10, "length": 10)", R"("x": 30)"),
       "scaled to nothing", NAN},
      {"grandparent of no scale",
       R"({"skeleton": {"spine": "3.6.52"}, "bones": [{"name": "root"},
           {"name": "g", "parent": "root", "scaleY": 0},
           {"name": "p", "parent": "g", "length": 10}, {"name": "c", "parent": "p", "x": 10,
           "length": 10}, {"name": "t", "parent": "root", "x": 30}],
           "ik": [{"name": "chain", "bones": ["p", "c"], "target": "t"}]})",
       "scaled to nothing", NAN},
      {"target on the parent's origin",
       skeleton(R"("length": 10)", R"("x": 10, "length": 10)", R"("x": 5, "y": 5)"),
       "on the parent bone's origin", NAN},
      // A scale too large for a float is read as 1, with its own line.
      {"infinite scale",
       skeleton(R"("scaleX": 1e39, "length": 10)", R"("x": 10, "length": 10)", R"("x": 30)"),
       "scaleX is not a finite number", NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    {
      Rig rig(c.json, false);
      ASSERT_NE(rig.skeleton, nullptr);
      for (int i = 0; i < 3; ++i) spSkeleton_updateWorldTransform(rig.skeleton);
      for (int i = 0; i < rig.skeleton->bonesCount; ++i) {
        const spBone* b = rig.skeleton->bones[i];
        for (float v : {b->a, b->b, b->c, b->d, b->worldX, b->worldY})
          EXPECT_TRUE(std::isfinite(v)) << b->data->name;
      }
      if (!std::isnan(c.parentRotation))
        expectAngle(worldRotation(rig.bone("p")), c.parentRotation, "parent");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const size_t at = out.find(c.line);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(c.line, at + 1), std::string::npos) << "logged more than once: " << out;
  }

  // A target at infinity (set on the bone itself): the bones keep their own pose.
  testing::internal::CaptureStdout();
  Rig rig(skeleton(R"("length": 10)", R"("x": 10, "length": 10)", R"("x": 30)"), false);
  rig.bone("t")->x = INFINITY;
  spSkeleton_updateWorldTransform(rig.skeleton);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("infinite or undefined"),
            std::string::npos);
  EXPECT_NEAR(rig.bone("c")->worldX, 15, 1e-4);
  EXPECT_NEAR(worldRotation(rig.bone("p")), 0, 1e-4);
}

// ---- Curves ---------------------------------------------------------------------------------
//
// curve_keys "ease": rotate 0 -> 100, translate x 0 -> 100, colour 0 -> 1, IK mix 0 -> 1 and a
// deform of the first vertex's x by 0 -> 100 over 1 s, all with the curve (0.5, 0, 1, 0.5);
// translate then 100 -> 0 over the next second with (1, 0, 0, 1).
// Points kept, s = 0.1 k, u = 1 - s: x = 3u^2 s 0.5 + 3u s^2 + s^3, y = 3u s^2 0.5 + s^3:
//   s 0.1 (0.1495, 0.0145)  0.2 (0.296, 0.056)  0.3 (0.4365, 0.1215)  0.4 (0.568, 0.208)
//   s 0.8 (0.944, 0.704)    0.9 (0.9855, 0.8505)
//   p 0.25: 0.0145 + 0.0415 * (0.25 - 0.1495) / 0.1465 = 0.042969
//   p 0.5:  0.1215 + 0.0865 * (0.5 - 0.4365) / 0.1315 = 0.163270
//   p 0.95: 0.704 + 0.1465 * (0.95 - 0.944) / 0.0415 = 0.725181 (the exact curve: 0.720460,
//     0.47 away on this 100 range)
// (1, 0, 0, 1): s 0.1 (0.244, 0.028), 0.2 (0.392, 0.104); p 0.25: 0.028 + 0.076 * 0.006 /
//   0.148 = 0.031081, so x = 100 - 100 * 0.031081 = 96.8919.
TEST(SpineCurveTest, EveryCurveTimelineSamplesNinePoints) {
  struct Case {
    float time, eased, x;
  } cases[] = {{0.25f, 0.042969f, 4.2969f},
               {0.5f, 0.163270f, 16.3270f},
               {0.95f, 0.725181f, 72.5181f},
               {1.25f, 1, 96.8919f}};
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "JSON");
    Rig rig = Rig::of("curve_keys", binary);
    ASSERT_NE(rig.skeleton, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.time);
      rig.pose("ease", c.time);
      const spBone* spin = rig.bone("spin");
      EXPECT_NEAR(spin->rotation, 100 * c.eased, 0.01);
      EXPECT_NEAR(spin->x, c.x, 0.01);
      const spSlot* slot = spSkeleton_findSlot(rig.skeleton, "skin");
      EXPECT_NEAR(slot->color.r, c.eased, 1e-4);
      EXPECT_NEAR(spSkeleton_findIkConstraint(rig.skeleton, "look")->mix, c.eased, 1e-4);
      ASSERT_EQ(slot->attachmentVerticesCount, 6);
      EXPECT_NEAR(slot->attachmentVertices[0], 100 * c.eased, 0.01);
    }
  }
}

TEST(SpineCurveTest, ControlPointsOutsideTheUnitRangeOrNotNumbers) {
  // x outside [0, 1] is kept (and logged): (1.5, 0, -0.2, 1) has x = 4.5 u^2 s - 0.6 u s^2 +
  // s^3, y = 3 u s^2 + s^3: s 0.1 (0.3601, 0.028), s 0.2 (0.5648, 0.104); at p 0.5:
  // 0.028 + 0.076 * 0.1399 / 0.2047 = 0.079941 of 100.
  const std::string json = R"({"skeleton": {"spine": "3.6.52"}, "bones": [{"name": "root"}],
      "animations": {"odd": {"bones": {"root": {"rotate": [
        {"time": 0, "angle": 0, "curve": [1.5, 0, -0.2, 1]}, {"time": 1, "angle": 100}]}}},
        "huge": {"bones": {"root": {"rotate": [
        {"time": 0, "angle": 0, "curve": [0.5, 1e39, 1, 1]}, {"time": 1, "angle": 100}]}}}}})";
  testing::internal::CaptureStdout();
  Rig rig(json, false);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(rig.skeleton, nullptr);
  EXPECT_NE(out.find("Spine: animation odd: a curve's control point time 1.5 is outside [0, 1]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("time -0.2 is outside"), std::string::npos) << out;
  rig.pose("odd", 0.5f);
  EXPECT_NEAR(rig.bone("root")->rotation, 7.9941f, 0.01);
  // A value too large for a float makes the span linear.
  EXPECT_NE(out.find("Spine: animation huge: a curve has a control point that is not a finite "
                     "number; the span is linear"),
            std::string::npos)
      << out;
  rig.pose("huge", 0.3f);
  EXPECT_NEAR(rig.bone("root")->rotation, 30, 0.01);

  // The same through the timeline: NaN is refused, the span stays linear.
  spTimeline* t = spTimeline_create(SP_TIMELINE_ROTATE, 2, 1, 0);
  EXPECT_EQ(spTimeline_setBezier(t, 0, NAN, 0, 1, 1), 0);
  EXPECT_FLOAT_EQ(spTimeline_getCurvePercent(t, 0, 0.3f), 0.3f);
  EXPECT_EQ(spTimeline_setBezier(t, 0, 0.5f, 0, 1, 0.5f), 1);
  EXPECT_NEAR(spTimeline_getCurvePercent(t, 0, 0.5f), 0.163270f, 1e-5);
  EXPECT_FLOAT_EQ(spTimeline_getCurvePercent(t, 0, 0), 0);
  EXPECT_FLOAT_EQ(spTimeline_getCurvePercent(t, 0, 1), 1);
  delete t;
}

// ---- Clipping end slots -----------------------------------------------------------------

TEST(SpineClippingDataTest, EndSlotBeforeItsClipOrNamingNoSlotLoads) {
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "JSON");
    Rig rig = Rig::of("clip_endfirst", binary);
    ASSERT_NE(rig.data, nullptr);
    const spSlot* clip = spSkeleton_findSlot(rig.skeleton, "clip");
    ASSERT_NE(clip->attachment, nullptr);
    ASSERT_EQ(clip->attachment->type, SP_ATTACHMENT_CLIPPING);
    EXPECT_STREQ(static_cast<const spClippingAttachment*>(clip->attachment)->endSlot->name, "coin");
  }
  const std::string json = R"({"skeleton": {"spine": "3.6.52"}, "bones": [{"name": "root"}],
      "slots": [{"name": "s", "bone": "root", "attachment": "c"}],
      "skins": {"default": {"s": {"c": {"type": "clipping", "end": "nope", "vertexCount": 3,
          "vertices": [0, 0, 1, 0, 0, 1]}}}}})";
  testing::internal::CaptureStdout();
  Rig rig(json, false);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(rig.skeleton, nullptr);
  EXPECT_NE(out.find("Spine: clipping attachment c: end slot not found: nope"), std::string::npos)
      << out;
  EXPECT_EQ(static_cast<const spClippingAttachment*>(rig.skeleton->slots[0]->attachment)->endSlot,
            nullptr);
}

}  // namespace
