// Where keys sit in time, how curves ease, and the 5.0 layout of timelines: hand-written
// skeletons (data_frames_ske.json, 5.5; data_v50_ske.json, 5.0) and values worked out from the
// format's rules in the comments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kits/dragonbones/DataParser.h"
#include "kits/dragonbones/DragonBonesData.h"
#include "tests/unit/kits/dragonbones_test_support.h"

namespace {

using namespace dragonBones;
using dragonbones_test::fixture;
using dragonbones_test::KitTest;

constexpr float kDeg = 3.14159265358979323846f / 180.0f;

template <class Frame>
std::vector<unsigned int> startsOf(const std::vector<Frame>& frames) {
  std::vector<unsigned int> out;
  for (const Frame& frame : frames) out.push_back(frame.frame);
  return out;
}

template <class Frame>
std::vector<unsigned int> spansOf(const std::vector<Frame>& frames) {
  std::vector<unsigned int> out;
  for (const Frame& frame : frames) out.push_back(frame.span);
  return out;
}

using FramesTest = KitTest;

// "long" (48 frames at 25 a second) shows display 3 from its last key, at frame 48: its very
// end. Its keys last 10, 10, 10, 10 and 8 frames; summed as seconds in single precision
// (0.4f + 0.4f + 0.4f + 0.4f + 0.32f) they give 1.92000008 s, past the animation's length
// 48 / 25 = 1.91999996 s, so a play head that stops at the length would never reach that key.
TEST_F(FramesTest, KeysSitAtWholeFramesSoTheLastKeyIsReached) {
  Armature* keys = buildFrom("data_frames", "keys");
  ASSERT_NE(keys, nullptr);
  const AnimationData* data = keys->getArmatureData()->getAnimation("long");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->frameCount, 48u);
  EXPECT_EQ(data->frameRate, 25u);
  EXPECT_FLOAT_EQ(data->duration, 1.92f);
  const auto& display = data->slotTimelines.at("face").display;
  EXPECT_EQ(startsOf(display), (std::vector<unsigned int>{0, 10, 20, 30, 40, 48}));
  EXPECT_EQ(spansOf(display), (std::vector<unsigned int>{10, 10, 10, 10, 8, 1}));
  // floor(time x 25); the length (and past it) is the end, frame 48.
  EXPECT_EQ(data->placeAt(0.0f).frame, 0u);
  EXPECT_EQ(data->placeAt(0.39f).frame, 9u);
  EXPECT_EQ(data->placeAt(1.9f).frame, 47u);
  EXPECT_EQ(data->placeAt(data->duration).frame, 48u);
  EXPECT_EQ(data->placeAt(5.0f).frame, 48u);
  EXPECT_EQ(data->placeAt(std::numeric_limits<float>::quiet_NaN()).frame, 0u);
  EXPECT_FLOAT_EQ(data->frameTime(10), 0.4f);
  EXPECT_EQ(data->frameTime(48), data->duration);

  Slot* face = keys->getSlot("face");
  keys->getAnimation()->play("long");
  const int expected[] = {2, 1, 2, 3};  // at 0.5 s (frame 12), 1 s (25), 1.5 s (37), the end
  for (int index : expected) {
    keys->advanceTime(0.5f);
    EXPECT_EQ(face->getDisplayIndex(), index);
  }
  EXPECT_TRUE(keys->getAnimation()->getState("long")->isCompleted());
}

// "zero": keys of durations 0, 4 and 0 with x 10, 20 and 60 over 5 frames. The first key still
// takes one frame, so the keys start at frames 0, 1 and 5 (the last at the very end).
TEST_F(FramesTest, ZeroDurationKeyStillTakesAFrame) {
  Armature* keys = buildFrom("data_frames", "keys");
  ASSERT_NE(keys, nullptr);
  const auto& translate =
      keys->getArmatureData()->getAnimation("zero")->boneTimelines.at("b").translate;
  EXPECT_EQ(startsOf(translate), (std::vector<unsigned int>{0, 1, 5}));
  EXPECT_EQ(spansOf(translate), (std::vector<unsigned int>{1, 4, 1}));
  struct Case {
    float time;
    float x;
  };
  const Case cases[] = {
      {0.0f, 10.0f},  {0.02f, 15.0f},  // frame 0.5: half way from 10 to 20
      {0.04f, 20.0f},                  // frame 1: the second key
      {0.12f, 40.0f},  // frame 3: half way through the second key's 4 frames, 20 -> 60
      {0.2f, 60.0f},   // the end: the last key
  };
  for (const Case& c : cases) {
    keys->getAnimation()->gotoAndStopByTime("zero", c.time);
    keys->advanceTime(0.0f);
    EXPECT_NEAR(keys->getBone("b")->global.x, c.x, 1e-3) << "at " << c.time;
  }
}

// A curve keeps span + 1 samples at x = k / (span + 2). Independent check (Python, doubles):
//   def y_at(x1, y1, x2, y2, x):
//       lo, hi = 0.0, 1.0
//       while hi - lo > 0.0001:
//           t = (lo + hi) / 2
//           if bez(0, x1, x2, 1, t) < x: lo = t
//           else: hi = t
//       return round(bez(0, y1, y2, 1, t) * 10000) / 10000
// gives, for (1/3, 0, 2/3, 1) (x = t, y = 3t^2 - 2t^3) and span 3: 0.104, 0.3519 (the last
// midpoint is t = 0.39996, not 0.4: the exact value is 0.352), 0.6481, 0.896; for
// (0.5, 0, 0.5, 1) and span 2: 0.1059, 0.4999, 0.8941 (and at x 1/3 and 2/3: 0.2036, 0.7964);
// for the two segments below (each bisected on its own parameter): 0.6416, 0.8, 0.8791.
TEST(DragonBonesCurveTest, CurvesAreSampledAndInterpolatedLinearly) {
  struct Case {
    std::vector<float> points;
    unsigned int span;
    std::vector<float> samples;
  };
  const Case cases[] = {
      {{1.0f / 3.0f, 0.0f, 2.0f / 3.0f, 1.0f}, 3, {0.104f, 0.3519f, 0.6481f, 0.896f}},
      {{0.5f, 0.0f, 0.5f, 1.0f}, 2, {0.1059f, 0.4999f, 0.8941f}},
      // No key spans less than a frame: x at 1/3 and 2/3, as for a span of 1.
      {{0.5f, 0.0f, 0.5f, 1.0f}, 0, {0.2036f, 0.7964f}},
      // Two segments (control points, a point, control points) meeting at (0.5, 0.8): x 0.25
      // and 0.5 on the first, 0.75 on the second.
      {{0.1f, 0.5f, 0.3f, 0.8f, 0.5f, 0.8f, 0.7f, 0.8f, 0.9f, 1.0f}, 2, {0.6416f, 0.8f, 0.8791f}},
  };
  for (const Case& c : cases) {
    const std::vector<float> samples = FrameCurve::sampleCurve(c.points, c.span);
    ASSERT_EQ(samples.size(), c.samples.size());
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(samples[i], c.samples[i], 1e-6) << i;
  }
  EXPECT_TRUE(FrameCurve::sampleCurve({0.5f, 0.0f, 0.5f}, 2).empty());  // not a curve
  // A key of billions of frames keeps the samples of 10000.
  EXPECT_EQ(FrameCurve::sampleCurve(cases[1].points, 4000000000u).size(), 10001u);

  // Progress between the points (0, 0), the samples and (1, 1), equally spaced (1/5 apart for
  // span 3). The exact curve gives 0.028, 0.216, 0.5 and 0.972.
  FrameCurve key;
  key.span = 3;
  key.curve = FrameCurve::sampleCurve(cases[0].points, 3);
  const float progress[][2] = {{0.1f, 0.052f},    // half of 0.104
                               {0.3f, 0.22795f},  // (0.104 + 0.3519) / 2
                               {0.5f, 0.5f},      // (0.3519 + 0.6481) / 2
                               {0.9f, 0.948f},    // (0.896 + 1) / 2
                               {0.0f, 0.0f},     {1.0f, 1.0f}};
  for (const auto& p : progress) EXPECT_NEAR(key.ease(p[0]), p[1], 1e-5) << p[0];
}

// "ease" scales bone b from 1 to 2 over 3 frames on the (1/3, 0, 2/3, 1) curve: at 0.036 s,
// frame 0.9, the progress is 0.3 and the scale 1 + 0.22795 (the exact curve: 1.216).
TEST_F(FramesTest, SampledCurveEasesABone) {
  Armature* keys = buildFrom("data_frames", "keys");
  ASSERT_NE(keys, nullptr);
  keys->getAnimation()->gotoAndStopByTime("ease", 0.036f);
  keys->advanceTime(0.0f);
  EXPECT_NEAR(keys->getBone("b")->global.scaleX, 1.22795f, 1e-4);
}

TEST_F(FramesTest, FrameRatesAndFrameCounts) {
  ASSERT_NE(buildFrom("data_frames", "keys"), nullptr);
  ASSERT_NE(buildFrom("data_v50", "robot"), nullptr);
  struct Case {
    const char* data;
    const char* armature;
    const char* animation;
    unsigned int frameRate;
    unsigned int frameCount;
  };
  const Case cases[] = {
      {"data_frames", "keys", "long", 25, 48},
      {"data_frames", "fileRate", "still", 24, 1},  // the file's rate 0 counts as 24
      {"data_v50", "robot", "swing", 10, 12},
      {"data_v50", "bullet", "fire", 20, 2},  // no rate of its own: the file's
      {"data_v50", "still", "pose", 24, 1},   // a rate of 0 counts as 24, not the file's
  };
  for (const Case& c : cases) {
    const ArmatureData* armature = factory->getDragonBonesData(c.data)->getArmature(c.armature);
    ASSERT_NE(armature, nullptr) << c.armature;
    EXPECT_EQ(armature->frameRate, c.frameRate) << c.armature;
    const AnimationData* animation = armature->getAnimation(c.animation);
    EXPECT_EQ(animation->frameRate, c.frameRate) << c.armature;
    EXPECT_EQ(animation->frameCount, c.frameCount) << c.armature;
    EXPECT_FLOAT_EQ(animation->duration, float(c.frameCount) / float(c.frameRate)) << c.armature;
  }
}

// Bone "arm" of "swing": keys 2 frames apart with (skX, skY, tweenRotate) of (30, 30, 1),
// (40, 10, -1), (200, -170, -), (170, 170, -1), (100, 100, 2), (-170, 120, -) and (0, 0) at
// the end. Each rotation is wrap(skY), turned from the previous key's p by that key's N:
//   10 < p 30, N 1 stays 1: 10 + 360 = 370
//   -170 <= p 370, N -1 steps to 0: -170
//   N 0: -170 + wrap(170 + 170) = -190, the shortest way
//   100 > p -190, N -1 stays -1: 100 - 360 = -260
//   120 >= p -260, N 2 steps to 1: 120 + 360 = 480
//   N 0: 480 + wrap(0 - 480) = 360
// Skews are wrap(skX) - wrap(skY), not wrapped again: 0, 30, -160 + 170 = 10, 0, 0,
// -170 - 120 = -290, 0.
TEST_F(FramesTest, Version50TimelinesAreRead) {
  ASSERT_NE(buildFrom("data_v50", "robot"), nullptr);
  const DragonBonesData* data = factory->getDragonBonesData("data_v50");
  EXPECT_EQ(data->version, "5.0");
  const ArmatureData* robot = data->getArmature("robot");
  const AnimationData* swing = robot->getAnimation("swing");
  const BoneTimelineData& arm = swing->boneTimelines.at("arm");
  ASSERT_EQ(arm.rotate.size(), 7u);
  EXPECT_EQ(startsOf(arm.rotate), (std::vector<unsigned int>{0, 2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(startsOf(arm.translate), startsOf(arm.rotate));
  EXPECT_EQ(startsOf(arm.scale), startsOf(arm.rotate));
  const float rotations[] = {30, 370, -170, -190, -260, 480, 360};
  const float turns[] = {340, -540, -20, -70, 740, -120, 0};
  const float skews[] = {0, 30, 10, 0, 0, -290, 0};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_NEAR(arm.rotate[i].rotate, rotations[i] * kDeg, 1e-4) << i;
    EXPECT_NEAR(arm.rotate[i].turn, turns[i] * kDeg, 1e-4) << i;
    EXPECT_NEAR(arm.rotate[i].skew, skews[i] * kDeg, 1e-4) << i;
  }
  EXPECT_FLOAT_EQ(arm.translate[0].x, 10.0f);
  EXPECT_FLOAT_EQ(arm.translate[1].x, 0.0f);
  EXPECT_FLOAT_EQ(arm.scale[1].x, 2.0f);
  EXPECT_FLOAT_EQ(arm.scale[1].y, 1.0f);
  EXPECT_TRUE(arm.translate[0].tweens());
  EXPECT_FALSE(arm.translate[6].tweens());

  // Slot "body": display keys 1, 2 and 0 (absent) at frames 0, 3 and 6; colour keys alpha 50%
  // with red offset 20, then the identity twice.
  const SlotTimelineData& body = swing->slotTimelines.at("body");
  ASSERT_EQ(body.display.size(), 3u);
  EXPECT_EQ(startsOf(body.display), (std::vector<unsigned int>{0, 3, 6}));
  EXPECT_EQ(body.display[0].displayIndex, 1);
  EXPECT_EQ(body.display[1].displayIndex, 2);
  EXPECT_EQ(body.display[2].displayIndex, 0);
  ASSERT_EQ(body.color.size(), 3u);
  EXPECT_FLOAT_EQ(body.color[0].color.alphaMultiplier, 0.5f);
  EXPECT_EQ(body.color[0].color.redOffset, 20);
  EXPECT_TRUE(body.color[0].tweens());
  EXPECT_EQ(body.color[1].color, ColorTransform());
  EXPECT_EQ(body.color[2].color, ColorTransform());
  // Slot "gun" has actions only: no display or colour keys.
  EXPECT_TRUE(swing->slotTimelines.at("gun").display.empty());
  EXPECT_TRUE(swing->slotTimelines.at("gun").color.empty());

  // Events and actions, in frame order; at one frame the animation's own, the bones', then the
  // slots'. Hand has no slot of its name: its action goes to both of its slots.
  std::vector<std::string> frames;
  for (const ActionFrame& frame : swing->actionFrames) {
    std::string line = std::to_string(frame.frame);
    for (const EventData& event : frame.events) line += " event " + event.name + "@" + event.bone;
    for (const ActionData* action : frame.actions) {
      line +=
          " action " + std::to_string(int(action->type)) + ":" + action->name + ">" + action->slot;
    }
    frames.push_back(line);
  }
  EXPECT_EQ(frames,
            (std::vector<std::string>{"0 event grip@hand action 0:fire>left action "
                                      "0:fire>right",
                                      "4 action 0:fire>gun", "6 event half@ action 0:reload>",
                                      "6 event swing@arm", "6 action 2:idle>gun"}));
}

// The same animation played: 0.1 s is frame 1, half way from key 0 to key 1 of "arm": rotation
// 30 + 340 / 2 = 200 degrees, scale x 1.5, x 5; body shows display 1 with a third of the way
// from (alpha 0.5, red offset 20) to the identity: alpha 0.6667, red offset 13.33 -> 13.
// At 0.3 s (frame 3): rotation 370 - 540 / 2 = 100, scale 2 -> 1 half way: 1.5; display 2.
TEST_F(FramesTest, Version50AnimationPlays) {
  Armature* robot = buildFrom("data_v50", "robot");
  ASSERT_NE(robot, nullptr);
  std::vector<std::string> events;
  displayOf(robot)->addEvent(EventObject::FRAME_EVENT, [&](EventObject* event) {
    events.push_back(event->name + (event->bone ? "@" + event->bone->name : ""));
  });
  Bone* arm = robot->getBone("arm");
  Slot* body = robot->getSlot("body");
  robot->getAnimation()->play("swing");
  struct Step {
    float advance;
    float degrees;
    float scale;
    float x;
    int display;
  };
  for (const Step& step : {Step{0.1f, 200.0f, 1.5f, 5.0f, 1}, Step{0.2f, 100.0f, 1.5f, 0.0f, 2}}) {
    robot->advanceTime(step.advance);
    const Matrix& m = arm->getGlobalMatrix();
    EXPECT_NEAR(m.a, step.scale * std::cos(step.degrees * kDeg), 1e-4) << step.degrees;
    EXPECT_NEAR(m.b, step.scale * std::sin(step.degrees * kDeg), 1e-4) << step.degrees;
    EXPECT_NEAR(m.tx, step.x, 1e-4) << step.degrees;
    EXPECT_EQ(body->getDisplayIndex(), step.display);
    if (step.display == 1) {
      EXPECT_NEAR(body->getColor().alphaMultiplier, 0.5f + 0.5f / 3.0f, 1e-4);
      EXPECT_EQ(body->getColor().redOffset, 13);
    }
  }
  // Frames 3 to 5: the gun bone's action at frame 4 reaches the gun slot's child; the hand's at
  // frame 0 reached both hand slots' children.
  auto lastOf = [&](const char* slot) {
    return robot->getSlot(slot)->getChildArmature()->getAnimation()->getLastAnimationName();
  };
  robot->advanceTime(0.2f);
  robot->advanceTime(0.0f);
  robot->advanceTime(0.0f);
  EXPECT_EQ(lastOf("gun"), "fire");
  EXPECT_EQ(lastOf("left"), "fire");
  EXPECT_EQ(lastOf("right"), "fire");
  EXPECT_EQ(events, (std::vector<std::string>{"grip@hand"}));
  // Frame 6: the main timeline's event and action, the arm's event, the gun slot's action.
  robot->advanceTime(0.2f);
  robot->advanceTime(0.0f);
  robot->advanceTime(0.0f);
  EXPECT_EQ(events, (std::vector<std::string>{"grip@hand", "half", "swing@arm"}));
  EXPECT_EQ(lastOf("gun"), "idle");
  EXPECT_EQ(lastOf("left"), "fire");
  EXPECT_EQ(robot->getAnimation()->getLastAnimationName(), "reload");
}

// Malformed frames of either layout: one log line naming the animation, defaults in place of
// what is wrong, and an armature that plays without harm.
TEST_F(FramesTest, MalformedFramesAreLoggedAndSurvived) {
  const std::string head =
      R"({"version":"5.0","armature":[{"name":"a","bone":[{"name":"b"},{"name":"lone"}],)"
      R"("slot":[{"name":"s","parent":"b"}],)"
      R"("skin":[{"slot":[{"name":"s","display":[{"name":"i"},{"name":"j"}]}]}],)"
      R"("animation":[{"name":"x","duration":4,)";
  const float unchecked = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string animation;  // the rest of animation "x"
    std::string logged;
    float endX;  // bone b's x at the end, or unchecked
  };
  const Case cases[] = {
      {R"("bone":[{"name":"b","frame":[{"duration":2,"transform":5},{"duration":2}]}])",
       R"(animation "x", bone "b": a frame's transform or tweenRotate is malformed)", 0.0f},
      {R"("bone":[{"name":"b","frame":[{"duration":4,"transform":{"skY":"90","x":"NaN"}}]}])",
       "transform or tweenRotate is malformed", 0.0f},
      {R"("bone":[{"name":"b","frame":[{"duration":2,"tweenRotate":[1]},{"duration":2}]}])",
       "transform or tweenRotate is malformed", unchecked},
      {R"("bone":[{"name":"b","frame":{"duration":2}}])", "is malformed", unchecked},
      {R"("bone":[{"name":"b","frame":[{"duration":"3"},{"duration":-2},{"duration":1.5}]}])",
       "a frame is not an object or has a malformed duration; it lasts one frame", unchecked},
      {R"("bone":[{"name":"b","frame":[7,{"duration":2}]}])", "a frame is not an object",
       unchecked},
      // Keys at 0, 3 and 6 of 4 frames: the last is never reached; at the end (frame 4) the
      // second key is a third of the way towards it: 30 + 30 / 3.
      {R"("bone":[{"name":"b","frame":[{"duration":3,"tweenEasing":0,"transform":{"x":0}},)"
       R"({"duration":3,"tweenEasing":0,"transform":{"x":30}},{"transform":{"x":60}}]}])",
       "bone \"b\": the frames last longer than its 4 frames", 40.0f},
      {R"("bone":[{"name":"b","frame":[{"duration":4294967296},{"duration":1e30},{}]}])",
       "the frames last longer", unchecked},
      {R"("frame":[{"duration":10},{"event":"late","action":"x"}])",
       "the main timeline: the frames last longer than its 4 frames", unchecked},
      {R"("slot":[{"name":"s","frame":[{"duration":2,"displayIndex":"x","color":7},)"
       R"({"duration":2,"displayIndex":1,"color":{"aM":"half"}}]}])",
       "slot \"s\": a frame's displayIndex or color is malformed", unchecked},
      {R"("bone":[{"name":"lone","frame":[{"duration":4,"action":"x"}]}])",
       "the action of bone \"lone\" has no slot to go to", unchecked},
      {R"("bone":[{"name":"b","frame":[{"duration":4,"action":5}]}])",
       "a frame's action is the number 5, not an animation name", unchecked},
      {R"("bone":[{"name":"b","frame":[{"duration":2,"curve":[0.5,"a",0.5,1]},{}]}])",
       "a frame has a malformed curve or easing; it tweens linearly", unchecked},
      {R"("bone":[{"name":"b","translateFrame":[{"duration":2,"curve":[0.5,0,0.5]},{}]}])",
       "malformed curve", unchecked},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string text = head + c.animation + "}]}]}";
    const std::string name = "bad" + std::to_string(index++);
    testing::internal::CaptureStdout();
    DragonBonesData* data = factory->parseDragonBonesData(text.c_str(), name);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(data, nullptr) << text;
    EXPECT_NE(out.find(c.logged), std::string::npos) << text << "\n" << out;
    Armature* armature = build("a", name);
    ASSERT_NE(armature, nullptr);
    armature->getAnimation()->play("x");
    for (int i = 0; i < 8; ++i) armature->advanceTime(0.1f);
    const Bone* b = armature->getBone("b");
    EXPECT_TRUE(std::isfinite(b->global.x) && std::isfinite(b->global.skewY)) << text;
    if (!std::isnan(c.endX)) {
      EXPECT_NEAR(b->global.x, c.endX, 1e-3) << text;
    }
    EXPECT_NEAR(b->global.skewY, 0.0f, 1e-5) << text;
  }
  // Frames after the end never fire: they are dropped.
  const AnimationData* late =
      factory->getDragonBonesData("bad8")->getArmature("a")->getAnimation("x");
  EXPECT_TRUE(late->actionFrames.empty());
  // A NaN in the text is no JSON: the file is refused.
  testing::internal::CaptureStdout();
  EXPECT_EQ(factory->parseDragonBonesData(
                (head + R"("bone":[{"name":"b","frame":[{"duration":NaN}]}]}]}]})").c_str(), "nan"),
            nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("not a JSON object"), std::string::npos);
}

}  // namespace
