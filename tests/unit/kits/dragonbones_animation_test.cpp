// Animations driven by actions and played from the pose cache, over the hand-written fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kits/dragonbones/DragonBonesData.h"
#include "tests/unit/kits/dragonbones_test_support.h"

namespace {

using namespace dragonBones;
using dragonbones_test::fixture;
using dragonbones_test::KitTest;

constexpr unsigned int kCacheRate = 40;

// The largest difference between two armatures' poses: bone and slot matrices, mesh vertices,
// colours; infinite when their bones, slots, draw order or shown displays differ.
float poseDistance(const Armature* a, const Armature* b) {
  constexpr float kApart = std::numeric_limits<float>::infinity();
  float most = 0.0f;
  auto matrices = [&](const Matrix& m, const Matrix& n) {
    for (float d : {m.a - n.a, m.b - n.b, m.c - n.c, m.d - n.d, m.tx - n.tx, m.ty - n.ty}) {
      most = std::max(most, std::fabs(d));
    }
  };
  if (a->getBones().size() != b->getBones().size() ||
      a->getSlots().size() != b->getSlots().size()) {
    return kApart;
  }
  for (size_t i = 0; i < a->getBones().size(); ++i) {
    const Bone* x = a->getBones()[i];
    const Bone* y = b->getBones()[i];
    if (x->name != y->name) return kApart;
    matrices(x->getGlobalMatrix(), y->getGlobalMatrix());
    most = std::max(most, std::fabs(x->global.skewY - y->global.skewY));
  }
  for (size_t i = 0; i < a->getSlots().size(); ++i) {
    const Slot* x = a->getSlots()[i];
    const Slot* y = b->getSlots()[i];
    if (x->name != y->name || x->getDisplayIndex() != y->getDisplayIndex() ||
        x->getZOrder() != y->getZOrder() ||
        x->getMeshVertices().size() != y->getMeshVertices().size()) {
      return kApart;
    }
    matrices(x->getGlobalMatrix(), y->getGlobalMatrix());
    for (size_t v = 0; v < x->getMeshVertices().size(); ++v) {
      most = std::max(most, std::fabs(x->getMeshVertices()[v] - y->getMeshVertices()[v]));
    }
    const ColorTransform& c = x->getColor();
    const ColorTransform& d = y->getColor();
    most = std::max({most, std::fabs(c.alphaMultiplier - d.alphaMultiplier),
                     std::fabs(c.redMultiplier - d.redMultiplier),
                     static_cast<float>(std::abs(c.redOffset - d.redOffset))});
  }
  return most;
}

class AnimationTest : public KitTest {
 protected:
  // The "actor" of parts_ske.json with `actions` as its default actions, from data of its own.
  // A pair from one data: the first computes every pose, the second caches at kCacheRate.
  std::pair<Armature*, Armature*> pair(const std::string& name) {
    Armature* plain = build(name);
    Armature* cached = build(name);
    EXPECT_NE(cached, nullptr);
    plain->setCacheFrameRate(0);
    cached->setCacheFrameRate(kCacheRate);
    return {plain, cached};
  }

  Armature* actor(const std::string& actions) {
    std::string text = fixture("parts_ske.json");
    const std::string slot = "\"defaultActions\": []";
    const size_t at = text.find(slot);
    EXPECT_NE(at, std::string::npos);
    text.replace(at, slot.size(), "\"defaultActions\": " + actions);
    const std::string name = "parts" + std::to_string(++_parsed);
    if (factory->parseDragonBonesData(text.c_str(), name) == nullptr) return nullptr;
    Armature* armature = factory->buildArmature("actor", name);
    if (armature == nullptr) return nullptr;
    built.push_back(armature);
    // A built armature runs no default actions of its own; hand them over.
    for (ActionData* action : armature->getArmatureData()->defaultActions) {
      armature->_bufferAction(action);
    }
    armature->advanceTime(0.0f);
    return armature;
  }

 private:
  int _parsed = 0;
};

// "move" takes the mover from x 0 to 20 over 20 frames (one second), three plays.
TEST_F(AnimationTest, ActionsRunAsTheirKindsSay) {
  struct Case {
    const char* actions;
    const char* state;  // the last state's animation, or null for none
    float time;
    bool playing;
    unsigned int playTimes;
    float moverX;
    int layer;
    const char* group;
    float fadeProgressAfterQuarter;  // a quarter second later
  };
  const Case cases[] = {
      {R"([{"gotoAndPlay": "move", "frame": 5}])", "move", 0.25f, true, 3, 5, 0, "", 1},
      {R"([{"gotoAndPlay": "move", "time": 0.5, "playTimes": 2}])", "move", 0.5f, true, 2, 10, 0,
       "", 1},
      // Stopped where they go, with the animation's play times as every play from data.
      {R"([{"gotoAndStop": "move", "progress": 0.75}])", "move", 0.75f, false, 3, 15, 0, "", 1},
      {R"([{"type": "GotoAndStop", "name": "move", "time": 0.4}])", "move", 0.4f, false, 3, 8, 0,
       "", 1},
      {R"([{"type": 3, "name": "move", "frame": 10}])", "move", 0.5f, false, 3, 10, 0, "", 1},
      {R"([{"play": "move"}])", "move", 0.0f, true, 3, 0, 0, "", 1},
      {R"([{"type": 1, "name": "move"}, {"play": "move"}, {"stop": "move"}])", "move", 0.0f, false,
       3, 0, 0, "", 1},
      // A fade in on its layer and group; the first state of an armature never fades.
      {R"([{"fadeIn": "move", "fadeInTime": 0.5, "layer": 2, "group": "g", "playTimes": 1}])",
       "move", 0.0f, true, 1, 0, 2, "g", 1.0f},
      // A fade out of the state just started.
      {R"([{"play": "move"}, {"type": "fadeOut", "name": "move", "fadeOutTime": 0.5}])", "move",
       0.0f, true, 3, 0, 0, "", 0.5f},
      {R"([{"type": "dance", "name": "move"}])", nullptr, 0, false, 0, 0, 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actions);
    testing::internal::CaptureStdout();
    Armature* armature = actor(c.actions);
    const std::string logged = testing::internal::GetCapturedStdout();
    ASSERT_NE(armature, nullptr);
    // The actions run at the end of an advance; the pose they give shows from the next.
    armature->getAnimation()->reset();
    for (ActionData* action : armature->getArmatureData()->defaultActions) {
      armature->_bufferAction(action);
    }
    armature->advanceTime(0.0f);
    armature->advanceTime(0.0f);
    AnimationState* state = armature->getAnimation()->getLastAnimationState();
    if (c.state == nullptr) {
      EXPECT_EQ(state, nullptr);
      EXPECT_NE(logged.find("unknown type"), std::string::npos) << logged;
      continue;
    }
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getName(), c.state);
    EXPECT_EQ(armature->getAnimation()->getStates().size(), 1u);
    EXPECT_NEAR(state->getCurrentTime(), c.time, 1e-6);
    EXPECT_EQ(state->isPlaying(), c.playing);
    EXPECT_EQ(state->playTimes, c.playTimes);
    EXPECT_EQ(state->getLayer(), c.layer);
    EXPECT_EQ(state->getGroup(), c.group);
    EXPECT_NEAR(armature->getBone("mover")->global.x, c.moverX, 1e-4);
    armature->advanceTime(0.25f);
    EXPECT_NEAR(state->_getFadeProgress(), c.fadeProgressAfterQuarter, 1e-6);
  }
}

// An action of an animation frame runs at the end of the advance that met the frame, after its
// pose; what it plays shows from the next advance.
TEST_F(AnimationTest, FrameActionsGoWhereTheySay) {
  Armature* armature = actor("[]");
  ASSERT_NE(armature, nullptr);
  Animation* animation = armature->getAnimation();
  ASSERT_NE(animation->play("cue"), nullptr);
  armature->advanceTime(0.3f);  // past frame 5
  EXPECT_EQ(animation->getLastAnimationName(), "move");
  EXPECT_NEAR(armature->getBone("mover")->global.x, 0.0f, 1e-4);
  armature->advanceTime(0.0f);
  armature->advanceTime(0.0f);  // the state the action replaced goes
  ASSERT_EQ(animation->getStates().size(), 1u);
  AnimationState* move = animation->getLastAnimationState();
  EXPECT_EQ(move->getName(), "move");
  EXPECT_FALSE(move->isPlaying());
  EXPECT_NEAR(move->getCurrentTime(), 0.5f, 1e-6);
  EXPECT_NEAR(armature->getBone("mover")->global.x, 10.0f, 1e-4);
  armature->advanceTime(0.5f);  // stopped where it went
  EXPECT_NEAR(armature->getBone("mover")->global.x, 10.0f, 1e-4);
}

// Caching armatures agree with computing ones at the cached frames' times, over bone
// transforms, colours, displays, draw order and a deformed weighted mesh; between frames they
// show the nearest frame; after a play every frame is filled.
TEST_F(AnimationTest, CachedPosesMatchComputedOnesAtCachedFrames) {
  const std::pair<const char*, const char*> cases[] = {
      {"hero", "walk"}, {"hero", "tint"}, {"hero", "curl"}, {"board", "deform"}};
  const float step = 1.0f / kCacheRate;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second);
    auto [plain, cached] = pair(c.first);
    for (Armature* armature : {plain, cached}) {
      armature->getAnimation()->play(c.second);
      armature->advanceTime(0.0f);
    }
    ASSERT_LT(poseDistance(plain, cached), 1e-4f) << "frame 0";
    for (int k = 1; k <= 50; ++k) {  // over a second and a quarter: loops and ends included
      plain->advanceTime(step);
      cached->advanceTime(step);
      ASSERT_LT(poseDistance(plain, cached), 1e-4f) << "frame " << k;
    }
    AnimationCache* cache =
        cached->getArmatureData()->getAnimation(c.second)->_getCache(kCacheRate);
    ASSERT_NE(cache, nullptr);
    // Every frame was filled, but that a looping play may show its first frame for its last.
    const bool loops = plain->getAnimation()->getLastAnimationState()->playTimes == 0;
    EXPECT_GE(cache->filledFrameCount(), cache->frameCount() - (loops ? 1 : 0));
    EXPECT_LE(cache->filledFrameCount(), cache->frameCount());
    // Between frames: the nearest one.
    for (int k : {3, 17, 30}) {
      plain->getAnimation()->gotoAndStopByTime(c.second, k * step);
      cached->getAnimation()->gotoAndStopByTime(c.second, (k + 0.3f) * step);
      plain->advanceTime(0.0f);
      cached->advanceTime(0.0f);
      EXPECT_LT(poseDistance(plain, cached), 1e-4f) << "near frame " << k;
    }
  }
}

// A slot's displayController keeps every state but the one it names (by name or group) off the
// slot, whether poses come from the cache or not. The cache is shared by the armatures of one
// data, so no armature's controllers may travel through it to another: per case, a computing
// armature, a caching one with the case's controller and a caching one with none play side by
// side from an empty cache, each of the two caching ones reaching every frame first in one
// run; then the data's keys change under the filled frames, and a later caching armature with
// the case's controller shows what was recorded, its controller holding as before.
TEST_F(AnimationTest, DisplayControllerHoldsOnCachedPoses) {
  // "blink" (4 frames a second, looping over one second) keys lamp 1, 2, 1 at frames 0, 1, 2
  // (the last for two frames) with alpha 0.5, and dial 1, 0 at frames 0 and 2; it plays in
  // group "lights". A lamp the state does not control keeps its setup display 0 and alpha 1.
  const int lamp[] = {1, 2, 1, 1, 1, 2};  // at 0, 0.25, ... 1.25 s
  const int dial[] = {1, 1, 0, 0, 1, 1};
  struct Case {
    const char* controller;
    bool controls;
  };
  const Case cases[] = {{"", true}, {"blink", true}, {"lights", true}, {"other", false}};
  const std::string text = fixture("slots_ske.json");
  int parsed = 0;
  for (const Case& c : cases) {
    for (const bool standardFirst : {false, true}) {
      SCOPED_TRACE(std::string("controller \"") + c.controller + "\"" +
                   (standardFirst ? ", recorded without controller" : ""));
      const std::string data = "slots" + std::to_string(++parsed);  // an empty cache
      ASSERT_NE(factory->parseDragonBonesData(text.c_str(), data), nullptr);
      // Playing advances the armature at once: the first to play records frame 0.
      auto make = [&](unsigned int cacheRate, const char* controller) {
        Armature* armature = build("panel", data);
        armature->setCacheFrameRate(cacheRate);
        armature->getSlot("lamp")->displayController = controller;
        armature->getAnimation()->fadeIn("blink", 0.0f, -1, 0, "lights");
        return armature;
      };
      auto expectTick = [&](const char* which, const Armature* armature, int tick, bool controls) {
        SCOPED_TRACE(std::string(which) + " at tick " + std::to_string(tick));
        const Slot* slot = armature->getSlot("lamp");
        EXPECT_EQ(slot->getDisplayIndex(), controls ? lamp[tick] : 0);
        EXPECT_FLOAT_EQ(slot->getColor().alphaMultiplier, controls ? 0.5f : 1.0f);
        EXPECT_EQ(armature->getSlot("dial")->getDisplayIndex(), dial[tick]);
      };
      Armature* plain = make(0, c.controller);
      Armature* standard = standardFirst ? make(4, "") : nullptr;
      Armature* cached = make(4, c.controller);
      if (standard == nullptr) standard = make(4, "");
      const std::vector<Armature*> order = standardFirst ? std::vector<Armature*>{standard, cached}
                                                         : std::vector<Armature*>{cached, standard};
      for (int tick = 0; tick < 6; ++tick) {
        if (tick > 0) {
          plain->advanceTime(0.25f);
          for (Armature* armature : order) armature->advanceTime(0.25f);
        }
        expectTick("computing", plain, tick, c.controls);
        expectTick("caching", cached, tick, c.controls);
        expectTick("caching without controller", standard, tick, true);
      }
      AnimationData* blink = standard->getArmatureData()->getAnimation("blink");
      // Frames at 0, 0.25, 0.5 and 0.75 s; the one at 1 s a looping play head never reaches.
      ASSERT_EQ(blink->_getCache(4)->filledFrameCount(), 4u);
      for (const char* slot : {"lamp", "dial"}) {
        for (DisplayFrame& frame : blink->slotTimelines[slot].display) frame.displayIndex = 0;
      }
      Armature* later = make(4, c.controller);
      for (int tick = 0; tick < 6; ++tick) {
        if (tick > 0) later->advanceTime(0.25f);
        expectTick("later caching", later, tick, c.controls);
      }
    }
  }
}

// A state that showed cached frames and then computes again sets the displays of the key its
// play head is at, as a computing armature does: the caching one records frame 0 (lamp 1),
// reads frame 1 (lamp 2) that another armature recorded, then seeks back to 0 with a bone
// offset that keeps it off the cache; arriving at key 0 again shows lamp 1.
TEST_F(AnimationTest, ComputingAfterCachedFramesSetsTheKeyArrivedAt) {
  ASSERT_NE(factory->parseDragonBonesData(fixture("slots_ske.json").c_str(), "slots"), nullptr);
  Armature* plain = build("panel", "slots");
  Armature* cached = build("panel", "slots");
  Armature* other = build("panel", "slots");
  plain->setCacheFrameRate(0);
  for (Armature* armature : {cached, other}) armature->setCacheFrameRate(4);
  for (Armature* armature : {plain, cached, other}) armature->getAnimation()->play("blink");
  for (Armature* armature : {plain, other, cached}) armature->advanceTime(0.25f);
  ASSERT_EQ(cached->getSlot("lamp")->getDisplayIndex(), 2);
  for (Armature* armature : {plain, cached}) {
    armature->getAnimation()->getLastAnimationState()->setCurrentTime(0.0f);
    armature->getBone("root")->offset.x = 1.0f;
    armature->advanceTime(0.0f);
  }
  EXPECT_EQ(plain->getSlot("lamp")->getDisplayIndex(), 1);
  EXPECT_EQ(cached->getSlot("lamp")->getDisplayIndex(), 1);
}

// A mesh whose slot names another controller keeps its own (undeformed) vertices while the rest
// of its armature comes from frames that an armature following "deform" everywhere recorded.
TEST_F(AnimationTest, CachedFramesLeaveSlotsOfOtherControllersTheirOwnMeshes) {
  auto [plain, cached] = pair("board");
  Armature* recorder = build("board");
  recorder->setCacheFrameRate(kCacheRate);
  for (Armature* armature : {plain, cached}) armature->getSlot("mesh")->displayController = "x";
  for (Armature* armature : {recorder, plain, cached}) armature->getAnimation()->play("deform");
  for (int k = 1; k <= 40; ++k) {  // "deform" lasts one second
    for (Armature* armature : {recorder, plain, cached}) armature->advanceTime(1.0f / kCacheRate);
    ASSERT_LT(poseDistance(plain, cached), 1e-4f) << "frame " << k;
  }
  // At the end the deform moves both weight entries of vertex 1 (half on arm, half on hand) by
  // 16 in x: the recorder's vertex 1 stands 16 from the others'.
  EXPECT_NEAR(poseDistance(recorder, cached), 16.0f, 1e-3f);
}

// A later play reads the cache: data changed under a filled cache shows only in armatures that
// compute their poses.
TEST_F(AnimationTest, LaterPlaysReadTheCache) {
  auto [plain, cached] = pair("hero");
  AnimationData* walk = cached->getArmatureData()->getAnimation("walk");
  cached->getAnimation()->gotoAndStopByTime("walk", 0.5f);
  cached->advanceTime(0.0f);
  EXPECT_NEAR(cached->getBone("arm")->global.x, 45.0f, 1e-4);
  EXPECT_EQ(walk->_getCache(kCacheRate)->filledFrameCount(), 1u);
  walk->boneTimelines["arm"].translate[1].x = 1000.0f;
  Armature* later = build("hero");
  EXPECT_EQ(later->getCacheFrameRate(), kCacheRate);  // the data's rate, since set
  const size_t filled = walk->_getCache(kCacheRate)->filledFrameCount();
  for (Armature* armature : {plain, cached, later}) {
    armature->getAnimation()->gotoAndStopByTime("walk", 0.5f);
    armature->advanceTime(0.0f);
  }
  EXPECT_NEAR(plain->getBone("arm")->global.x, 540.0f, 1e-3);
  EXPECT_NEAR(cached->getBone("arm")->global.x, 45.0f, 1e-4);
  EXPECT_NEAR(later->getBone("arm")->global.x, 45.0f, 1e-4);
  EXPECT_EQ(walk->_getCache(kCacheRate)->filledFrameCount(), filled);
  walk->boneTimelines["arm"].translate[1].x = 10.0f;
}

// What a cache cannot hold is computed at the play head's own time, as without a cache; with
// nothing in the way the caching armature shows its nearest frame instead.
TEST_F(AnimationTest, PosesAreComputedWhereTheCacheCannotHold) {
  struct Case {
    const char* what;
    std::function<void(Armature*)> change;
    bool computed;
  };
  const Case cases[] = {
      {"nothing", [](Armature*) {}, false},
      {"a bone offset", [](Armature* a) { a->getBone("arm")->offset.x = 3.0f; }, true},
      {"a bone's own setup pose", [](Armature* a) { a->getBone("hand")->origin.y = 2.0f; }, true},
      {"a second state fading in", [](Armature* a) { a->getAnimation()->fadeIn("curl", 1.0f); },
       true},
      {"a weight below 1",
       [](Armature* a) { a->getAnimation()->getLastAnimationState()->weight = 0.5f; }, true},
      {"a bone mask",
       [](Armature* a) { a->getAnimation()->getLastAnimationState()->addBoneMask("arm", false); },
       true},
      {"a bone taken out", [](Armature* a) { a->removeBone(a->getBone("spare")); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [plain, cached] = pair("hero");
    for (Armature* armature : {plain, cached}) {
      armature->getAnimation()->play("walk");
      c.change(armature);
      armature->advanceTime(0.33f);  // between the frames at 0.325 and 0.35
    }
    if (c.computed) {
      EXPECT_LT(poseDistance(plain, cached), 1e-5f);
    } else {
      EXPECT_GT(poseDistance(plain, cached), 1e-2f);
    }
  }
}

}  // namespace
