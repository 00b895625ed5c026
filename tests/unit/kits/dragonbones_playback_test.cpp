// Playback of the hand-written "body" of play_ske.json (10 frames a second; bones chest, leg and
// tail under root, all at x 0; slot "face" on the chest with setup alpha 0.5): fading and the
// play head, layered blending, one-frame animations, the order of state events, what drives
// slots, and bad values from programs. Every expected value is worked out from the rules in the
// comments.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kits/dragonbones/DragonBonesData.h"
#include "tests/unit/kits/dragonbones_test_support.h"

namespace {

using namespace dragonBones;
using dragonbones_test::KitTest;

using Ticks = std::vector<std::vector<std::string>>;

class PlaybackTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    body = buildFrom("play", "body");
    ASSERT_NE(body, nullptr);
    animation = body->getAnimation();
    // "type:state" per delivered event ("(gone)" for a state pooled before delivery); state
    // events carry no name.
    displayOf(body)->setEventCallback([this](EventObject* event) {
      EXPECT_EQ(event->name, "") << event->type;
      const AnimationState* state = event->animationState;
      events.push_back(event->type + ":" + (state != nullptr ? state->getName() : "(gone)"));
    });
  }
  std::vector<std::string> advance(float seconds) {
    events.clear();
    body->advanceTime(seconds);
    return events;
  }
  float x(const char* bone) const { return body->getBone(bone)->global.x; }

  Armature* body = nullptr;
  Animation* animation = nullptr;
  std::vector<std::string> events;
};

// A state fading in holds its play head; the fade time takes the passed time after the
// controller's time scale (not the state's). On the advance the fade completes, the play head
// starts and moves by that advance's whole passed time times both scales, and `start` comes.
// "move" takes the chest from x 0 to 100 over its second; "idle" keys nothing and fades out
// over the same time, so after the fade the chest is at 100 x the play head.
TEST_F(PlaybackTest, FadeInHoldsThePlayHeadThenMovesItByTheWholeCompletingAdvance) {
  struct Case {
    float controllerScale, stateScale;
    int completingStep;  // the first n with n x 0.0171 x controllerScale >= 0.25
    float headAtCompletion;
  };
  const Case cases[] = {
      {1.0f, 1.0f, 15, 0.0171f},  // 14 steps: 0.2394; 15: 0.2565
      {1.0f, 3.0f, 15, 0.0513f},  // the state's scale moves the head only
      {0.5f, 2.0f, 30, 0.0171f},  // 29 steps: 0.24795; 30: 0.2565; 0.00855 x 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stateScale);
    animation->reset();
    animation->timeScale = c.controllerScale;
    ASSERT_NE(animation->play("idle"), nullptr);
    AnimationState* move = animation->fadeIn("move", 0.25f);
    ASSERT_NE(move, nullptr);
    move->timeScale = c.stateScale;
    for (int step = 1; step < c.completingStep; ++step) {
      const std::vector<std::string> seen = advance(0.0171f);
      if (step == 1) {
        // The instant play's events were queued inside it; then both fades start, in list order.
        EXPECT_EQ(seen, (std::vector<std::string>{"fadeIn:idle", "fadeInComplete:idle",
                                                  "start:idle", "fadeOut:idle", "fadeIn:move"}));
      } else {
        EXPECT_TRUE(seen.empty()) << step;
      }
    }
    EXPECT_FLOAT_EQ(move->getCurrentTime(), 0.0f);  // before: waiting
    EXPECT_FLOAT_EQ(x("chest"), 0.0f);
    EXPECT_EQ(advance(0.0171f), (std::vector<std::string>{"fadeOutComplete:idle",
                                                          "fadeInComplete:move", "start:move"}));
    EXPECT_NEAR(move->getCurrentTime(), c.headAtCompletion, 1e-6);  // at: the whole advance
    EXPECT_NEAR(x("chest"), 100.0f * c.headAtCompletion, 1e-3);
    EXPECT_TRUE(advance(0.0171f).empty());
    EXPECT_NEAR(move->getCurrentTime(), 2.0f * c.headAtCompletion, 1e-6);     // after
    EXPECT_EQ(animation->getStates(), (std::vector<AnimationState*>{move}));  // idle went
  }
}

// Bones get the sum of weight x offset of the states reaching them, in state order, with a
// budget per bone (w = |weight| x fade; the first state sets layer L, layer weight W = w and
// budget B = 1; later ones count w x B and add it to W; after that, if B > 0 and the state's
// layer differs from L: W >= B ends the budget, else B -= W, W = 0 and L becomes the state's
// layer; the last bone a state reaches skips that step). Offsets (x): walk chest 10, leg 20;
// aim chest 100, leg 200, tail 400; wave chest 1000, tail 1000. Bone order: root, chest, leg,
// tail; a state without a mask reaches all four (tail last), un-keyed ones with offset 0.
TEST_F(PlaybackTest, LayersSumWeightsWithinTheirBudget) {
  struct Play {
    const char* name;
    int layer;
    float weight;
    const char* mask;  // one bone, or null for none
  };
  struct Case {
    const char* what;
    std::vector<Play> plays;
    std::vector<const char*> order;
    float chest, leg, tail;
  };
  const Case cases[] = {
      // chest: walk 1 x 10; aim 0.7 x 100 (chest is aim's last bone) = 80. leg: aim does not
      // reach it. tail: walk reaches it un-keyed.
      {"aim masked over walk",
       {{"walk", 0, 1.0f, nullptr}, {"aim", 1, 0.7f, "chest"}},
       {"walk", "aim"},
       80.0f,
       20.0f,
       0.0f},
      // aim goes first (walk goes right after the first state of a higher layer): chest 70 + 10
      // (then walk, on another layer with W 1.7 >= B 1, ends the budget).
      {"aim masked, played first",
       {{"aim", 1, 0.7f, "chest"}, {"walk", 0, 1.0f, nullptr}},
       {"aim", "walk"},
       80.0f,
       20.0f,
       0.0f},
      // chest: walk 0.3 x 10 = 3 (W .3); aim .5 x 100 = 50 (W .8 < B 1: B .2, W 0, L 1); wave
      // .2 x 1000 = 200 (W .2 >= B .2: B 0) = 253. leg: 6 + 100 + wave's un-keyed .2 x 0 = 106.
      // tail (last bone: no budget steps): 0 + .5 x 400 + 1 x 1000 = 1200.
      {"three layers",
       {{"walk", 0, 0.3f, nullptr}, {"aim", 1, 0.5f, nullptr}, {"wave", 2, 1.0f, nullptr}},
       {"walk", "aim", "wave"},
       253.0f,
       106.0f,
       1200.0f},
      // Played walk, wave, aim: aim (layer 1) goes right after wave (layer 2). chest: 3 +
      // .5 x 1000 (B .2, L 2) + .2 x 100 = 523; leg: 6 + 0 + .2 x 200 = 46; tail: 0 + 500 +
      // 1 x 400 = 900.
      {"insertion after the higher layer",
       {{"walk", 0, 0.3f, nullptr}, {"wave", 2, 0.5f, nullptr}, {"aim", 1, 1.0f, nullptr}},
       {"walk", "wave", "aim"},
       523.0f,
       46.0f,
       900.0f},
      // A state of weight 0 reaches nothing: wave counts in full after walk. (Taking part with
      // w 0 it would end the chest's budget: 10.)
      {"weight 0 does nothing",
       {{"walk", 0, 1.0f, nullptr}, {"aim", 1, 0.0f, nullptr}, {"wave", 2, 1.0f, nullptr}},
       {"walk", "aim", "wave"},
       1010.0f,
       20.0f,
       1000.0f},
      // |weight|.
      {"negative weight", {{"walk", 0, -1.0f, nullptr}}, {"walk"}, 10.0f, 20.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    animation->reset();
    for (const Play& play : c.plays) {
      AnimationState* state =
          animation->fadeIn(play.name, 0.0f, -1, play.layer, "", AnimationFadeOutMode::None);
      ASSERT_NE(state, nullptr);
      state->weight = play.weight;
      if (play.mask != nullptr) state->addBoneMask(play.mask, false);
    }
    std::vector<const char*> order;
    for (const AnimationState* state : animation->getStates()) {
      order.push_back(state->getName().c_str());
    }
    ASSERT_EQ(order.size(), c.order.size());
    for (size_t i = 0; i < order.size(); ++i) EXPECT_STREQ(order[i], c.order[i]);
    body->advanceTime(0.0f);
    EXPECT_NEAR(x("root"), 0.0f, 1e-4);
    EXPECT_NEAR(x("chest"), c.chest, 1e-3);
    EXPECT_NEAR(x("leg"), c.leg, 1e-3);
    EXPECT_NEAR(x("tail"), c.tail, 1e-3);
  }
}

// An animation of no frame ("still", duration 0) or one ("blink", looping in its data) lasts
// one frame (0.1 s at 10 fps) and plays once from its start.
TEST_F(PlaybackTest, ZeroAndOneFrameAnimationsPlayOnceForOneFrame) {
  const std::pair<const char*, float> cases[] = {{"still", 7.0f}, {"blink", 3.0f}};
  for (const auto& [name, chestX] : cases) {
    SCOPED_TRACE(name);
    animation->reset();
    EXPECT_EQ(body->getArmatureData()->getAnimation(name)->frameCount, 1u);
    AnimationState* state = animation->play(name);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->playTimes, 1u);
    EXPECT_FLOAT_EQ(state->getTotalTime(), 0.1f);
    EXPECT_FLOAT_EQ(x("chest"), chestX);
    const std::string s = name;
    EXPECT_EQ(advance(0.06f),
              (std::vector<std::string>{"fadeIn:" + s, "fadeInComplete:" + s, "start:" + s}));
    EXPECT_FALSE(state->isCompleted());
    EXPECT_FLOAT_EQ(state->getCurrentTime(), 0.06f);
    EXPECT_EQ(advance(0.06f), (std::vector<std::string>{"loopComplete:" + s, "complete:" + s}));
    EXPECT_TRUE(state->isCompleted());
    EXPECT_FLOAT_EQ(state->getCurrentTime(), 0.1f);
    EXPECT_TRUE(advance(0.06f).empty());  // never again
    EXPECT_EQ(state->getCurrentPlayTimes(), 1u);
    EXPECT_FLOAT_EQ(x("chest"), chestX);
  }
}

// Each advance visits the states in order, each sending fade start, fade complete, then start.
// An instant play fades the old state out over no time: all four fade events, queued inside
// the play and delivered by the next advance, with the old state still whole; a timed one
// spreads them over its first and last advances.
TEST_F(PlaybackTest, FadeEventsComeInStateOrder) {
  struct Case {
    const char* what;
    std::function<void(Animation*)> play;
    Ticks ticks;  // per advance of 0.1 s
  };
  const Case cases[] = {
      {"instant",
       [](Animation* a) { a->play("aim"); },
       {{"fadeOut:walk", "fadeOutComplete:walk", "fadeIn:aim", "fadeInComplete:aim", "start:aim"},
        {}}},
      {"over 0.2 s",
       [](Animation* a) { a->fadeIn("aim", 0.2f); },
       {{"fadeOut:walk", "fadeIn:aim"},
        {"fadeOutComplete:walk", "fadeInComplete:aim", "start:aim"},
        {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    animation->reset();
    animation->play("walk");
    advance(0.1f);
    c.play(animation);
    Ticks seen;
    for (size_t i = 0; i < c.ticks.size(); ++i) seen.push_back(advance(0.1f));
    EXPECT_EQ(seen, c.ticks);
    ASSERT_EQ(animation->getStates().size(), 1u);
    EXPECT_EQ(animation->getStates().front()->getName(), "aim");
  }
}

// Displays: only a state whose play head runs sets them, when it arrives at a keyframe, and a
// state fading out sets none. Colour and deform: every state with display control sets them,
// while fading in by fade progress^4 (deform ^2) of the way to its value (an un-keyed slot's
// value is its setup colour).
TEST_F(PlaybackTest, SlotsFollowOnlyStatesWithDisplayControl) {
  Slot* face = body->getSlot("face");
  ASSERT_NE(face, nullptr);
  // "flip" shows display 0, then 1 from 0.5 s; "show2" shows 2.
  animation->play("flip");
  advance(0.2f);
  EXPECT_EQ(face->getDisplayIndex(), 0);
  animation->fadeIn("show2", 0.6f, -1, 0, "", AnimationFadeOutMode::SameLayerAndGroup, false, true,
                    false /* flip's play head keeps running */);
  advance(0.1f);
  advance(0.3f);  // flip reaches 0.6 s, but fades out; show2 still fades in
  EXPECT_EQ(face->getDisplayIndex(), 0);
  advance(0.2f);  // show2's fade completes (0.6 s)
  EXPECT_EQ(face->getDisplayIndex(), 2);

  // walk keys no colour: the setup alpha 0.5. "tint" keys alpha 0, fading in over 0.4 s:
  // p 0.25: 0.5 - 0.5 / 256 = 0.498046875; p 0.5: that x (1 - 1/16) = 0.466918945; p 1: 0.
  // Back to walk over 0.2 s: p 0.5: 0 + 0.5 / 16 = 0.03125; p 1: 0.5.
  animation->play("walk");
  advance(0.1f);
  EXPECT_FLOAT_EQ(face->getColor().alphaMultiplier, 0.5f);
  animation->fadeIn("tint", 0.4f);
  const std::pair<float, float> steps[] = {
      {0.1f, 0.498046875f}, {0.1f, 0.466918945f}, {0.2f, 0.0f}};
  for (const auto& [seconds, alpha] : steps) {
    advance(seconds);
    EXPECT_NEAR(face->getColor().alphaMultiplier, alpha, 1e-6);
  }
  animation->fadeIn("walk", 0.2f);
  advance(0.1f);
  EXPECT_NEAR(face->getColor().alphaMultiplier, 0.03125f, 1e-6);
  advance(0.1f);
  EXPECT_NEAR(face->getColor().alphaMultiplier, 0.5f, 1e-6);

  // Deform moves by fade progress^2 of the way. The rig's "board" mesh has its right vertices
  // at x 88; "deform" tweens their offset 0 -> 16 over its second. Fully deformed (x 104), the
  // animation fades in again over 0.4 s from its start (offset 0): p 0.25: 16 x (1 - 1/16) = 15;
  // p 0.5: 15 x (1 - 1/4) = 11.25; p 1 (0.4 s): the play head starts and moves by the whole
  // 0.2 s: 16 x 0.2 = 3.2.
  Armature* board = build("board");
  Slot* mesh = board->getSlot("mesh");
  board->getAnimation()->gotoAndStopByTime("deform", 1.0f);
  ASSERT_EQ(mesh->getMeshVertices().size(), 8u);
  EXPECT_NEAR(mesh->getMeshVertices()[2], 104.0f, 1e-4);
  board->getAnimation()->fadeIn("deform", 0.4f);
  const std::pair<float, float> deformSteps[] = {{0.1f, 103.0f}, {0.1f, 99.25f}, {0.2f, 91.2f}};
  for (const auto& [seconds, vertexX] : deformSteps) {
    board->advanceTime(seconds);
    EXPECT_NEAR(mesh->getMeshVertices()[2], vertexX, 1e-4);
    EXPECT_NEAR(mesh->getMeshVertices()[4], vertexX, 1e-4);
  }
}

// Bad values from programs: one clear line, a sane result, never a hang.
TEST_F(PlaybackTest, BadValuesFromProgramsAreLoggedAndSurvived) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::function<AnimationState*(Animation*)> act;  // the state to look at
    const char* logged;                              // a part of the line, or null for none
    float chestX;                                    // after two advances of 0.25 s
    float time;                                      // the state's play head then
  };
  const Case cases[] = {
      {"NaN weight",
       [](Animation* a) {
         AnimationState* s = a->play("move");
         s->weight = kNaN;
         return s;
       },
       "weight nan is not usable", 0.0f, 0.0f},
      {"a weight too large to sum",
       [](Animation* a) {
         AnimationState* s = a->play("walk");
         s->weight = 3e38f;
         return s;
       },
       "blends to no finite pose", 0.0f, 0.5f},
      {"negative state time scale",
       [](Animation* a) {
         AnimationState* s = a->play("move");
         s->timeScale = -2.0f;
         return s;
       },
       "time scale -2 is not usable", 0.0f, 0.0f},
      {"NaN controller time scale",
       [](Animation* a) {
         a->timeScale = kNaN;
         return a->play("move");
       },
       "animation time scale nan is not usable", 0.0f, 0.0f},
      {"NaN fade-in time: the animation's own (0)",
       [](Animation* a) {
         a->play("walk");
         return a->fadeIn("move", kNaN);
       },
       "fade time nan is not usable", 50.0f, 0.5f},
      {"NaN fade time set during the fade: it ends at once",
       [](Animation* a) {
         a->play("idle");
         AnimationState* s = a->fadeIn("move", 10.0f);
         s->fadeTotalTime = kNaN;
         return s;
       },
       "fade time nan is not usable; the fade ends at once", 50.0f, 0.5f},
      {"huge fade-in time: waits, weight ~0",
       [](Animation* a) {
         a->play("idle");
         return a->fadeIn("move", 1e30f);
       },
       nullptr, 0.0f, 0.0f},
      {"negative fade-out time: at once",
       [](Animation* a) {
         AnimationState* s = a->play("walk");
         s->fadeOut(-1.0f);
         return s;
       },
       "fade-out time -1 is not usable", 0.0f, 0.0f},
      {"NaN play time",
       [](Animation* a) {
         AnimationState* s = a->play("move");
         s->setCurrentTime(kNaN);
         return s;
       },
       "play time nan is not usable", 50.0f, 0.5f},
      {"negative play times: the animation's own (forever)",
       [](Animation* a) { return a->fadeIn("move", 0.0f, -7); }, nullptr, 50.0f, 0.5f},
      {"a mask naming no bone leaves the mask as it was",
       [](Animation* a) {
         AnimationState* s = a->play("move");
         s->addBoneMask("ghost");
         return s;
       },
       "has no bone \"ghost\"", 50.0f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    animation->reset();
    animation->timeScale = 1.0f;
    testing::internal::CaptureStdout();
    AnimationState* state = c.act(animation);
    ASSERT_NE(state, nullptr);
    advance(0.25f);
    advance(0.25f);
    const std::string logged = testing::internal::GetCapturedStdout();
    if (c.logged != nullptr) {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    } else {
      EXPECT_EQ(logged, "");
    }
    if (BaseObject::isLive(state) && !state->isInPool()) {
      EXPECT_NEAR(state->getCurrentTime(), c.time, 1e-6);
    }
    EXPECT_NEAR(x("chest"), c.chestX, 1e-3);
    for (const Bone* bone : body->getBones()) EXPECT_TRUE(std::isfinite(bone->global.x));
  }
  // Seeking poses without ever advancing keeps only the newest events of those plays.
  testing::internal::CaptureStdout();
  for (int i = 0; i < 200; ++i) animation->gotoAndStopByProgress("move", 0.5f);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("is not advanced"), std::string::npos);
  EXPECT_FLOAT_EQ(x("chest"), 50.0f);
  EXPECT_EQ(advance(0.0f).size(), Armature::kMaxHeldEvents);
  // Huge steps and play counts walk no long way.
  animation->reset();
  AnimationState* move = animation->play("move");
  move->playTimes = UINT_MAX;
  move->timeScale = 1e30f;
  advance(1e30f);
  advance(kInf);
  EXPECT_TRUE(std::isfinite(move->getCurrentTime()));
}

}  // namespace
