// Mixing between animations in the animation state, on the hand-written skeleton
// tests/fixtures/spine/mix_poses.json: how each timeline of each entry mixes, interrupted mixes,
// rotations that keep their direction, setup attachments and draw order given back by an entry
// mixing out, keys that start after 0, and no allocation while mixing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kits/spine/AnimationState.h"
#include "kits/spine/Skeleton.h"
#include "kits/spine/SkeletonJson.h"
#include "tests/support/allocation_count.h"
#include "tests/support/fixture_text.h"

namespace {

std::string fixture(const std::string& name) { return test_support::fixtureText("spine/" + name); }

spSkeletonData* readMixPoses() {
  spSkeletonJson* json = spSkeletonJson_create(nullptr);
  const std::string text = fixture("mix_poses.json");
  spSkeletonData* data = spSkeletonJson_readSkeletonData(json, text.data(), text.size());
  EXPECT_NE(data, nullptr) << json->error;
  spSkeletonJson_dispose(json);
  return data;
}

std::vector<std::string>* lines = nullptr;

void listen(spAnimationState*, spEventType type, spTrackEntry* entry, spEvent*) {
  static const char* const names[] = {"start", "interrupt", "end", "complete", "dispose", "event"};
  if (type != SP_ANIMATION_COMPLETE)
    lines->push_back(std::string(names[type]) + " " + entry->animation->name);
}

struct Mixing : ::testing::Test {
  spSkeletonData* data = readMixPoses();
  spSkeleton* skeleton = spSkeleton_create(data);
  spAnimationStateData* stateData = spAnimationStateData_create(data);
  spAnimationState* state = spAnimationState_create(stateData);
  std::vector<std::string> events;

  Mixing() {
    lines = &events;
    state->listener = listen;
    spSkeleton_updateWorldTransform(skeleton);
  }
  ~Mixing() override {
    spAnimationState_dispose(state);
    spAnimationStateData_dispose(stateData);
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(data);
    lines = nullptr;
  }
  void step(float dt) {
    spAnimationState_update(state, dt);
    spAnimationState_apply(state, skeleton);
    spSkeleton_updateWorldTransform(skeleton);
  }
  spTrackEntry* play(int track, const char* name, int loop) {
    spTrackEntry* entry = spAnimationState_setAnimationByName(state, track, name, loop);
    EXPECT_NE(entry, nullptr) << name;
    return entry;
  }
  void mix(const char* from, const char* to, float duration) {
    ASSERT_TRUE(spAnimationStateData_setMixByName(stateData, from, to, duration));
  }
  spBone* bone(const char* name) { return spSkeleton_findBone(skeleton, name); }
  // The index of the entry's timeline that keys the bone.
  int timelineOf(const spTrackEntry* entry, const char* boneName) {
    const int index = spSkeleton_findBoneIndex(skeleton, boneName);
    for (int i = 0; i < entry->animation->timelinesCount; ++i)
      if (entry->animation->timelines[i]->index == index) return i;
    ADD_FAILURE() << entry->animation->name << " keys nothing of " << boneName;
    return 0;
  }
  int classOf(const spTrackEntry* entry, const char* boneName) {
    return entry->timelinesFirst[timelineOf(entry, boneName)];
  }
  std::vector<std::string> drawOrder() {
    std::vector<std::string> out;
    for (int i = 0; i < skeleton->slotsCount; ++i)
      out.push_back(skeleton->drawOrder[i]->data->name);
    return out;
  }
};

TEST_F(Mixing, RotationMixedAcrossHalfATurnKeepsItsDirection) {
  // The arm's setup rotation is 0. "still" keys 0; "turn" keys 100 at 0 s and 250 at 1 s
  // (between them 100 + 150 t), mixed in over 1 s. "still" is the older entry and "turn" keys
  // the same property, so "still" holds the arm at 0 (dip) and "turn" turns it from there by the
  // mix x = t: rotation = wrap(0 + total * x), total the difference taken the way it started.
  mix("still", "turn", 1);
  play(0, "still", 1);
  step(0);
  spTrackEntry* turn = play(0, "turn", 0);
  const struct {
    float expected;
    const char* why;
  } frames[] = {
      {34.375f, "t .25: key 137.5, total 137.5, 137.5 * .25"},
      {87.5f, "t .5: key 175, total 175, 175 * .5"},
      // Key 212.5 = -147.5 after wrapping. The shortest way would give -147.5 * .75 = -110.625;
      // the last difference (175) did not cross 0, so the turn goes on: total = -147.5 + 175 -
      // (175 mod 360) + 360 = 212.5, and 212.5 * .75 = 159.375.
      {159.375f, "t .75: the turn keeps its direction"},
      {-110.0f, "t 1: mixed in, the key 250 plainly"},
  };
  for (const auto& frame : frames) {
    step(0.25f);
    EXPECT_NEAR(bone("arm")->rotation, frame.expected, 1e-3) << frame.why;
  }
  EXPECT_EQ(classOf(turn->mixingFrom, "arm"), SP_MIX_DIP);
  EXPECT_EQ(classOf(turn, "arm"), SP_MIX_SUBSEQUENT);
}

TEST_F(Mixing, AnEntryMixingOutGivesBackTheSetupAttachmentAndDrawOrderAtOnce) {
  // "wear" keys the badge's attachment and moves the badge last in the draw order; "still" keys
  // neither, so both timelines of "wear" are first and are applied out in setup mode: the setup
  // attachment and draw order come back on the first mixed frame, with or without a duration.
  const std::vector<std::string> setupOrder{"badge", "back", "front"};
  for (float duration : {1.0f, 0.0f}) {
    SCOPED_TRACE(duration);
    mix("wear", "still", duration);
    play(0, "wear", 1);
    step(0);
    spSlot* badge = spSkeleton_findSlot(skeleton, "badge");
    ASSERT_NE(badge->attachment, nullptr);
    EXPECT_STREQ(badge->attachment->name, "shiny");
    EXPECT_EQ(drawOrder(), (std::vector<std::string>{"back", "front", "badge"}));
    spTrackEntry* still = play(0, "still", 1);
    events.clear();
    step(0.25f);
    ASSERT_NE(badge->attachment, nullptr);
    EXPECT_STREQ(badge->attachment->name, "plain");
    EXPECT_EQ(drawOrder(), setupOrder);
    // The mix has run once its time reached its duration and it was applied; a mix without
    // duration has run after that one frame.
    if (duration > 0) step(1.0f);
    step(0);
    EXPECT_EQ(still->mixingFrom, nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"end wear", "dispose wear"}));
    EXPECT_STREQ(badge->attachment->name, "plain");
    spAnimationState_clearTracks(state);
    spSkeleton_setToSetupPose(skeleton);
  }
}

TEST_F(Mixing, MixedScalesKeepTheirSigns) {
  // "flip" keys the scale (-1, 2) over the setup (1, 1); "still" keys no scale, so flip's scale
  // timeline is first both ways and blends in setup mode. Mixing in, the setup value takes the
  // key's sign: x from -1 to -1, y 1 + (2 - 1) * .25. Mixing out (alpha 1 - .25), the key takes
  // the setup value's sign: x from 1 to 1, y 1 + (2 - 1) * .75. Neither passes through 0.
  const struct {
    const char *from, *to;
    float x, y;
  } cases[] = {{"still", "flip", -1, 1.25f}, {"flip", "still", 1, 1.75f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    mix(c.from, c.to, 1);
    play(0, c.from, 1);
    step(0);
    play(0, c.to, 1);
    step(0.25f);
    EXPECT_NEAR(bone("size")->scaleX, c.x, 1e-5);
    EXPECT_NEAR(bone("size")->scaleY, c.y, 1e-5);
    spAnimationState_clearTracks(state);
    spSkeleton_setToSetupPose(skeleton);
  }
}

TEST_F(Mixing, IkMixAndBendDirectionWhileMixed) {
  // The leg's setup: mix 1, bend +1. "kneel" keys mix .5 with bend -1 at 0 s and mix .5 with bend
  // +1 at 1 s; "still" keys no IK, so kneel's IK timeline is first and blends in setup mode.
  // Mixing in, the bend is the key's: the one at or before the time, never a blend of two keys.
  // Mixing out in setup mode it goes back to the setup bend.
  const struct {
    const char *from, *to;
    float step, mix;
    int bend;
  } cases[] = {
      {"still", "kneel", 0.25f, 0.875f, -1},  // 1 + (.5 - 1) * .25
      {"still", "kneel", 0.75f, 0.625f, -1},  // 1 + (.5 - 1) * .75; keys -1 and +1 around .75
      {"kneel", "still", 0.25f, 0.625f, 1},   // 1 + (.5 - 1) * (1 - .25)
  };
  spIkConstraint* leg = spSkeleton_findIkConstraint(skeleton, "leg");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.to) + " " + std::to_string(c.step));
    mix(c.from, c.to, 1);
    play(0, c.from, 1);
    step(0);
    play(0, c.to, 1);
    step(c.step);
    EXPECT_NEAR(leg->mix, c.mix, 1e-5);
    EXPECT_EQ(leg->bendDirection, c.bend);
    spAnimationState_clearTracks(state);
    spSkeleton_setToSetupPose(skeleton);
  }
}

TEST_F(Mixing, AMixInterruptedByAThirdAnimation) {
  // Bones a..e, setup x 0; each animation keys constant x values:
  //   run: a 10, b 20, c 30;  jump: a 100, c 300, d 400, e 500;  hit: c 3000, d 4000.
  // run -> jump over .5 s, interrupted half way by hit (mixed over .5 s).
  mix("run", "jump", 0.5f);
  mix("jump", "hit", 0.5f);
  play(0, "run", 1);
  step(0);
  spTrackEntry* jump = play(0, "jump", 1);
  step(0.125f);
  step(0.125f);
  // jump.mixTime .25: x .5 gives a 10 + 90 * .5 = 55, b 20 * .5 = 10, c 30 + 270 * .5 = 165.
  EXPECT_NEAR(bone("a")->x, 55, 1e-3);
  EXPECT_NEAR(bone("b")->x, 10, 1e-3);
  EXPECT_NEAR(bone("c")->x, 165, 1e-3);
  spTrackEntry* run = jump->mixingFrom;
  spTrackEntry* hit = play(0, "hit", 1);
  // jump was itself mixing in: what it mixes out weighs jump.mixTime / jump.mixDuration = .5.
  EXPECT_NEAR(hit->interruptAlpha, 0.5f, 1e-6);
  EXPECT_EQ(hit->mixingFrom, jump);
  events.clear();

  // Each frame adds .125 to both mix times (the first after the interrupt: jump .375, hit .125).
  // run (under jump, x_j = jump.mixTime / .5) applies with dip alpha 1, mix alpha 1 - x_j;
  // jump (under hit, x_h = hit.mixTime / .5) with dip alpha .5 (the interrupt alpha), mix alpha
  // .5 (1 - x_h); hit itself at x_h.
  //   a: run dip-mix (jump keys it, hit does not and mixes in): alpha 1 - x_h, setup mode;
  //      jump subsequent: a += (100 - a) * jump's mix alpha.
  //   b: run first: 20 * (1 - x_j).
  //   c: run dip 30; jump subsequent: c += (300 - c) * mix alpha; hit: c += (3000 - c) * x_h.
  //   d: jump dip: 400 * .5 = 200; hit: d += (4000 - d) * x_h.
  //   e: jump first: 500 * mix alpha.
  const struct {
    float a, b, c, d, e;
    const char* why;
  } frames[] = {
      // x_j .75, x_h .25: a = 10 * .75 = 7.5, then 7.5 + 92.5 * .375 = 42.1875; b = 20 * .25;
      // c = 30 + 270 * .375 = 131.25, then + 2868.75 * .25; d = 200 + 3800 * .25; e = 500 * .375.
      {42.1875f, 5, 848.4375f, 1150, 187.5f, "interrupt alpha and dip-mix"},
      // x_j 1, x_h .5: a = 10 * .5 = 5, then 5 + 95 * .25; b 0; c = 30 + 270 * .25 = 97.5, then
      // + 2902.5 * .5; d = 200 + 3800 * .5; e = 500 * .25.
      {28.75f, 0, 1548.75f, 2100, 125, "run's mix has ended"},
      // run's mix has run but it applied alpha 1.5 last: it stays, frozen. x_h .75: a = 10 * .25
      // = 2.5, then 2.5 + 97.5 * .125; c = 30 + 270 * .125 = 63.75, then + 2936.25 * .75;
      // d = 200 + 3800 * .75; e = 500 * .125.
      {14.6875f, 0, 2265.9375f, 3050, 62.5f, "run kept after its own mix"},
      // x_h 1: hit at alpha 1 in setup mode, the others' mix alphas 0.
      {0, 0, 3000, 4000, 0, "hit mixed in"},
  };
  for (const auto& frame : frames) {
    step(0.125f);
    SCOPED_TRACE(frame.why);
    EXPECT_NEAR(bone("a")->x, frame.a, 1e-3);
    EXPECT_NEAR(bone("b")->x, frame.b, 1e-3);
    EXPECT_NEAR(bone("c")->x, frame.c, 1e-3);
    EXPECT_NEAR(bone("d")->x, frame.d, 1e-3);
    EXPECT_NEAR(bone("e")->x, frame.e, 1e-3);
    EXPECT_EQ(jump->mixingFrom, run);
  }
  EXPECT_EQ(classOf(run, "a"), SP_MIX_DIP_MIX);
  EXPECT_EQ(run->timelinesDipMix[timelineOf(run, "a")], hit);
  EXPECT_EQ(classOf(run, "b"), SP_MIX_FIRST);
  EXPECT_EQ(classOf(run, "c"), SP_MIX_DIP);
  EXPECT_EQ(classOf(jump, "a"), SP_MIX_SUBSEQUENT);
  EXPECT_EQ(classOf(jump, "d"), SP_MIX_DIP);
  EXPECT_EQ(classOf(jump, "e"), SP_MIX_FIRST);
  EXPECT_EQ(classOf(hit, "c"), SP_MIX_SUBSEQUENT);
  EXPECT_EQ(events, std::vector<std::string>{});
  // Every mix of the chain has run: both entries mixing out go at once.
  step(0.125f);
  EXPECT_EQ(hit->mixingFrom, nullptr);
  EXPECT_EQ(events,
            (std::vector<std::string>{"end jump", "dispose jump", "end run", "dispose run"}));
  EXPECT_NEAR(bone("c")->x, 3000, 1e-3);
  EXPECT_NEAR(bone("d")->x, 4000, 1e-3);
}

TEST_F(Mixing, AKeyAfterZeroDuringAMix) {
  // "hold" keys late.x 50; "late" keys it 80 from .5 s on; mixed over 1 s. "hold" holds 50
  // (dip). Before .5 s, track 0 moves the value toward the setup x 0 by the mix, track 1 leaves
  // it; after, both go toward 80 by the mix.
  const struct {
    int track;
    float quarter, threeQuarters;
  } cases[] = {
      {0, 37.5f, 72.5f},  // 50 + (0 - 50) * .25; 50 + (80 - 50) * .75
      {1, 50, 72.5f},
  };
  mix("hold", "late", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.track);
    play(c.track, "hold", 1);
    step(0);
    play(c.track, "late", 0);
    step(0.25f);
    EXPECT_NEAR(bone("late")->x, c.quarter, 1e-3);
    step(0.25f);
    step(0.25f);
    EXPECT_NEAR(bone("late")->x, c.threeQuarters, 1e-3);
    spAnimationState_clearTracks(state);
    spSkeleton_setToSetupPose(skeleton);
  }
}

TEST_F(Mixing, MixingFramesAllocateNothing) {
  state->listener = nullptr;
  mix("run", "jump", 0.5f);
  mix("jump", "hit", 0.5f);
  mix("still", "turn", 1);
  play(0, "run", 1);
  play(1, "still", 1);
  step(0);
  play(0, "jump", 1);
  step(0.125f);
  play(0, "hit", 1);
  play(1, "turn", 1);
  step(0.125f);
  const long before = test_support::allocationCount();
  for (int i = 0; i < 3; ++i) step(0.0625f);
  EXPECT_EQ(test_support::allocationCount() - before, 0);
  EXPECT_NE(spAnimationState_getCurrent(state, 0)->mixingFrom, nullptr);
}

}  // namespace
