// Armatures built from the rig: poses, animation, events, fading, meshes, IK, the clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/2d/Sprite.h"
#include "kits/dragonbones/GESlot.h"
#include "kits/dragonbones/WorldClock.h"
#include "tests/unit/kits/dragonbones_test_support.h"

namespace {

using namespace dragonBones;
using dragonbones_test::EventLog;
using dragonbones_test::KitTest;

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg = kPi / 180.0f;

std::vector<BaseObject*> g_pooled;
void recordPooled(BaseObject* object, int code) {
  if (code == BaseObject::kReleasedToPool) g_pooled.push_back(object);
}

using ArmatureTest = KitTest;

// A bone's global matrix against one worked out by hand, and its decomposed pose against the
// same matrix.
void expectGlobal(const Bone* bone, const Matrix& e, const std::string& at) {
  ASSERT_NE(bone, nullptr) << at;
  const Matrix& m = bone->getGlobalMatrix();
  EXPECT_NEAR(m.a, e.a, 1e-5) << at;
  EXPECT_NEAR(m.b, e.b, 1e-5) << at;
  EXPECT_NEAR(m.c, e.c, 1e-5) << at;
  EXPECT_NEAR(m.d, e.d, 1e-5) << at;
  EXPECT_NEAR(m.tx, e.tx, 1e-4) << at;
  EXPECT_NEAR(m.ty, e.ty, 1e-4) << at;
  Matrix again;
  bone->global.toMatrix(again);
  EXPECT_NEAR(again.a, m.a, 1e-5) << at;
  EXPECT_NEAR(again.b, m.b, 1e-5) << at;
  EXPECT_NEAR(again.c, m.c, 1e-5) << at;
  EXPECT_NEAR(again.d, m.d, 1e-5) << at;
}

TEST_F(ArmatureTest, BuiltArmatureIsPosedAndPlaysNothing) {
  Armature* hero = build("hero");
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->getName(), "hero");
  // Its default actions wait for a program: no state until one plays.
  EXPECT_EQ(hero->getAnimation()->getLastAnimationName(), "");
  EXPECT_TRUE(hero->getAnimation()->getStates().empty());
  EXPECT_FALSE(hero->getAnimation()->isPlaying());
  Bone* hand = hero->getBone("hand");
  EXPECT_FLOAT_EQ(hand->global.x, 60.0f);
  EXPECT_EQ(hand->getParent(), hero->getBone("arm"));
  EXPECT_EQ(hero->getSlots().size(), 3u);
  EXPECT_EQ(hero->getSlot("swap")->getParent(), hand);
  EXPECT_NE(displayOf(hero), nullptr);
  EXPECT_EQ(displayOf(hero)->getArmature(), hero);
  // Bones belong to the armature; the armature to nothing.
  EXPECT_EQ(hand->getOwner(), hero);
  EXPECT_FALSE(hero->isOwned());
  EXPECT_EQ(factory->buildArmature("nobody"), nullptr);
  EXPECT_EQ(build("hero")->getName(), "hero");  // a second one from the same data
}

TEST_F(ArmatureTest, BonePosesFollowTweensEasingAndOffsets) {
  Armature* hero = build("hero");
  hero->getAnimation()->play("walk");
  Bone* arm = hero->getBone("arm");
  Bone* hand = hero->getBone("hand");
  // Half way through "walk": the arm's linear move is half done, the hand's eased turn (ease
  // out at full strength: 1 - (1 - p)^2) three quarters.
  hero->advanceTime(0.5f);
  EXPECT_NEAR(arm->global.x, 45.0f, 1e-4);
  EXPECT_NEAR(hand->global.x, 65.0f, 1e-4);
  EXPECT_NEAR(hand->global.skewY, 67.5f * kDeg, 1e-5);
  EXPECT_NEAR(hand->getGlobalMatrix().b, std::sin(67.5f * kDeg), 1e-5);
  hero->advanceTime(0.25f);
  EXPECT_NEAR(arm->global.x, 47.5f, 1e-4);
  EXPECT_NEAR(hand->global.skewY, (0.75f + (1 - 0.0625f - 0.75f)) * 90 * kDeg, 1e-5);
  // The offset adds on top and moves the children with it.
  arm->offset.x = 3.0f;
  arm->offset.skewX = arm->offset.skewY = 90 * kDeg;
  hero->getAnimation()->stop("");
  hero->advanceTime(0.1f);  // stopped: the pose stays, the offset applies
  EXPECT_NEAR(arm->global.x, 50.5f, 1e-4);
  EXPECT_NEAR(hand->global.x, 50.5f, 1e-3);
  EXPECT_NEAR(hand->global.y, 20.0f, 1e-3);

  // A bezier curve (symmetric ease in and out) through "curl": the hand's scale 1 -> 3.
  hero->getAnimation()->play("curl");
  hero->advanceTime(0.25f);
  EXPECT_NEAR(hand->global.scaleX, 2.0f, 1e-3);
  hero->getAnimation()->gotoAndStopByProgress("curl", 0.25f);
  hero->advanceTime(0.0f);
  EXPECT_LT(hand->global.scaleX, 1.5f);  // slower than linear at the start
  EXPECT_GT(hand->global.scaleX, 1.0f);
}

TEST_F(ArmatureTest, OneShotAnimationDeliversItsEventsInOrder) {
  Armature* hero = build("hero");
  EventLog log;
  log.listen(displayOf(hero), "hero");
  log.listen(factory->getSoundEventManater(), "sound");
  std::vector<std::string> names;
  displayOf(hero)->addEvent(EventObject::FRAME_EVENT, [&](EventObject* event) {
    names.push_back(event->name + (event->bone ? "@" + event->bone->name : "") +
                    (event->slot ? "#" + event->slot->name : ""));
    EXPECT_EQ(event->armature, hero);
    EXPECT_EQ(event->animationState, hero->getAnimation()->getState("jump"));
  });
  AnimationState* jump = hero->getAnimation()->play("jump");
  ASSERT_NE(jump, nullptr);
  // The instant play's fade events and start were queued inside play, ahead of the first
  // advance's own; state events carry no name.
  const std::vector<std::vector<std::string>> expected = {
      {"hero:fadeIn:", "hero:fadeInComplete:", "hero:start:", "hero:frameEvent:hit"},
      {"sound:soundEvent:whoosh"},
      {"hero:frameEvent:land"},
      {"hero:loopComplete:", "hero:complete:"},
      {},
  };
  for (const auto& step : expected) {
    hero->advanceTime(0.3f);
    EXPECT_EQ(log.take(), step);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"hit@hand", "land#body"}));
  EXPECT_TRUE(jump->isCompleted());
  EXPECT_FLOAT_EQ(jump->getCurrentTime(), 1.0f);
  EXPECT_EQ(jump->getCurrentPlayTimes(), 1u);
  EXPECT_FALSE(hero->getAnimation()->isPlaying());
  EXPECT_TRUE(hero->getAnimation()->isCompleted());

  // A looping animation reports each play, but a step past several ends of a play reports one
  // loopComplete; a huge step does not walk through every play.
  hero->getAnimation()->play("walk");
  hero->advanceTime(2.5f);
  EXPECT_EQ(log.take(), (std::vector<std::string>{
                            "hero:fadeOut:", "hero:fadeOutComplete:", "hero:fadeIn:",
                            "hero:fadeInComplete:", "hero:start:", "hero:loopComplete:"}));
  hero->advanceTime(1e30f);
  EXPECT_LE(log.take().size(), 65u);
  for (float bad :
       {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    hero->advanceTime(bad);
    EXPECT_TRUE(log.take().empty());
  }
}

TEST_F(ArmatureTest, FadingBlendsWeightsAndPoolsFinishedStates) {
  Armature* hero = build("hero");
  Animation* animation = hero->getAnimation();
  EventLog log;
  log.listen(displayOf(hero), "hero");
  AnimationState* walk = animation->play("walk");
  hero->advanceTime(0.5f);  // walk: arm x + 5
  log.take();
  AnimationState* jump =
      animation->fadeIn("jump", 0.4f, -1, 0, "", AnimationFadeOutMode::SameLayerAndGroup);
  ASSERT_NE(jump, nullptr);
  EXPECT_FLOAT_EQ(jump->fadeTotalTime, 0.4f);
  hero->advanceTime(0.1f);
  EXPECT_NEAR(jump->_getBlendWeight(), 0.25f, 1e-6);
  EXPECT_NEAR(walk->_getBlendWeight(), 0.75f, 1e-6);
  // Both play heads wait (pause on fade in and out): walk's x 5 weighs 0.75 (jump keys no x).
  EXPECT_NEAR(hero->getBone("arm")->global.x, 40.0f + 3.75f, 1e-4);
  EXPECT_FLOAT_EQ(jump->getCurrentTime(), 0.0f);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"hero:fadeOut:", "hero:fadeIn:"}));
  // The fades complete; jump's play head starts and moves by the whole 0.3 s, past "hit".
  hero->advanceTime(0.3f);
  EXPECT_FLOAT_EQ(jump->_getBlendWeight(), 1.0f);
  EXPECT_FLOAT_EQ(walk->_getBlendWeight(), 0.0f);
  EXPECT_FLOAT_EQ(jump->getCurrentTime(), 0.3f);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"hero:fadeOutComplete:", "hero:fadeInComplete:",
                                                  "hero:start:", "hero:frameEvent:hit"}));
  g_pooled.clear();
  BaseObject::setObjectReleaseHook(recordPooled);
  // The faded-out state leaves the list, whole, and is pooled at the start of the advance after.
  hero->advanceTime(0.1f);
  EXPECT_EQ(animation->getStates(), (std::vector<AnimationState*>{jump}));
  EXPECT_EQ(std::count(g_pooled.begin(), g_pooled.end(), walk), 0);
  EXPECT_EQ(walk->getName(), "walk");
  hero->advanceTime(0.1f);
  EXPECT_EQ(std::count(g_pooled.begin(), g_pooled.end(), walk), 1);

  // An instant play fades the others out over no time: they report it inside the play, leave
  // the list at the start of the next advance, which delivers those events, and are pooled at
  // the start of the one after.
  g_pooled.clear();
  AnimationState* walkAgain =
      animation->fadeIn("walk", 0.0f, -1, 1, "g", AnimationFadeOutMode::All);
  EXPECT_TRUE(g_pooled.empty());
  EXPECT_EQ(animation->getStates(), (std::vector<AnimationState*>{jump, walkAgain}));
  EXPECT_FLOAT_EQ(jump->_getBlendWeight(), 0.0f);
  hero->advanceTime(0.1f);
  EXPECT_EQ(std::count(g_pooled.begin(), g_pooled.end(), jump), 0);
  EXPECT_EQ(animation->getStates(), (std::vector<AnimationState*>{walkAgain}));
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{"hero:fadeOut:", "hero:fadeOutComplete:", "hero:fadeIn:",
                                      "hero:fadeInComplete:", "hero:start:"}));
  hero->advanceTime(0.1f);
  EXPECT_EQ(std::count(g_pooled.begin(), g_pooled.end(), jump), 1);
  BaseObject::setObjectReleaseHook(nullptr);
}

TEST_F(ArmatureTest, ControllerMembersKeepTheirPromises) {
  Armature* hero = build("hero");
  Animation* animation = hero->getAnimation();
  EXPECT_EQ(animation->getAnimationNames(),
            (std::vector<std::string>{"jump", "walk", "tint", "curl"}));
  EXPECT_EQ(animation->fadeIn("nothing"), nullptr);
  EXPECT_EQ(animation->getLastAnimationName(), "");
  ASSERT_NE(animation->play(), nullptr);  // the default animation
  EXPECT_EQ(animation->getLastAnimationName(), "walk");
  // play() on a paused controller resumes and gives null.
  animation->stop("");
  EXPECT_FALSE(animation->isPlaying());
  EXPECT_EQ(animation->play(), nullptr);
  EXPECT_TRUE(animation->isPlaying());
  animation->reset();
  EXPECT_EQ(animation->getLastAnimationState(), nullptr);
  EXPECT_EQ(animation->getLastAnimationName(), "");
  AnimationState* state = animation->play();  // the default animation
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->getName(), "walk");
  EXPECT_EQ(state->playTimes, 0u);

  state = animation->gotoAndPlayByFrame("jump", 10);
  EXPECT_FLOAT_EQ(state->getCurrentTime(), 0.5f);
  state = animation->gotoAndStopByProgress("jump", -3.0f);
  EXPECT_FLOAT_EQ(state->getCurrentTime(), 0.0f);
  EXPECT_FALSE(state->isPlaying());
  state->setCurrentTime(-1.0f);
  EXPECT_FLOAT_EQ(state->getCurrentTime(), 0.0f);
  state->setCurrentTime(0.7f);
  EXPECT_FLOAT_EQ(state->getCurrentTime(), 0.7f);
  state->play();
  EXPECT_TRUE(state->isPlaying());
  hero->advanceTime(0.0f);  // the states the plays replaced go
  EXPECT_EQ(animation->getState("jump"), state);
  EXPECT_EQ(animation->getState("walk"), nullptr);
  EXPECT_TRUE(animation->hasAnimation("curl"));

  EXPECT_TRUE(state->containsBoneMask("anything"));
  state->addBoneMask("root");  // recursive: only the bones "jump" moves (the arm)
  EXPECT_TRUE(state->containsBoneMask("arm"));
  EXPECT_FALSE(state->containsBoneMask("root"));
  EXPECT_FALSE(state->containsBoneMask("hand"));
  state->addBoneMask("ghost");
  state->removeBoneMask("arm");
  EXPECT_TRUE(state->containsBoneMask("hand"));  // empty again
}

TEST_F(ArmatureTest, SlotTimelinesSetDisplayColourAndDrawOrder) {
  Armature* hero = build("hero");
  Slot* swap = hero->getSlot("swap");
  EXPECT_EQ(swap->getDisplayIndex(), 0);
  EXPECT_FLOAT_EQ(swap->getColor().redMultiplier, 0.5f);
  EXPECT_EQ(swap->getRawDisplay(), swap->getMeshDisplay());
  EXPECT_EQ(swap->getDisplay(), swap->getRawDisplay());
  auto names = [&] {
    std::vector<std::string> out;
    for (Slot* slot : hero->getSlots()) out.push_back(slot->name);
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"body", "swap", "late"}));

  hero->getAnimation()->play("tint");
  hero->advanceTime(0.25f);
  EXPECT_EQ(swap->getDisplayIndex(), 0);
  EXPECT_FLOAT_EQ(swap->getColor().alphaMultiplier, 0.75f);
  EXPECT_FLOAT_EQ(swap->getColor().redMultiplier, 1.0f);
  EXPECT_EQ(swap->getColor().redOffset, 10);
  EXPECT_EQ(names(), (std::vector<std::string>{"body", "swap", "late"}));
  hero->advanceTime(0.25f);
  EXPECT_EQ(swap->getDisplayIndex(), 1);
  EXPECT_FLOAT_EQ(swap->getColor().alphaMultiplier, 0.5f);
  EXPECT_EQ(swap->getColor().redOffset, 20);
  EXPECT_EQ(names(), (std::vector<std::string>{"swap", "late", "body"}));
  // Another animation without a z order timeline gives the setup order back.
  hero->getAnimation()->play("walk");
  hero->advanceTime(0.1f);
  EXPECT_EQ(names(), (std::vector<std::string>{"body", "swap", "late"}));
}

TEST_F(ArmatureTest, SlotDisplaysFollowTheirRules) {
  Armature* board = build("board");
  Slot* hidden = board->getSlot("hidden");
  EXPECT_EQ(hidden->getDisplayIndex(), -1);
  EXPECT_EQ(hidden->getDisplay(), nullptr);
  EXPECT_FALSE(hidden->isShowing());
  gale::Sprite* sprite = gale::Sprite::create();
  // A negative index with a non-empty list: nothing.
  hidden->setDisplay(sprite, DisplayType::Image);
  EXPECT_EQ(hidden->getDisplayIndex(), -1);
  EXPECT_EQ(hidden->getDisplayList().size(), 1u);
  hidden->setDisplayIndex(0);
  EXPECT_TRUE(hidden->isShowing());

  Slot* body = board->getSlot("body");
  void* raw = body->getRawDisplay();
  body->setDisplay(raw, DisplayType::Mesh);  // the shown display: nothing changes
  EXPECT_EQ(body->getDisplayList()[0].second, DisplayType::Image);
  const int before = sprite->getReferenceCount();
  body->setDisplay(sprite, DisplayType::Image);
  EXPECT_EQ(body->getDisplay(), sprite);
  EXPECT_EQ(sprite->getReferenceCount(), before + 1);  // kept while in the list
  body->setDisplay(nullptr, DisplayType::Image);
  EXPECT_EQ(body->getDisplay(), nullptr);
  EXPECT_EQ(sprite->getReferenceCount(), before);
  body->setDisplay(nullptr, DisplayType::Image);
  EXPECT_EQ(body->getDisplayList().size(), 1u);

  // The child armature is advanced by its slot; a slot refuses an armature that holds it.
  Slot* child = board->getSlot("child");
  Armature* gem = child->getChildArmature();
  ASSERT_NE(gem, nullptr);
  EXPECT_EQ(gem->getName(), "gem");
  EXPECT_EQ(gem->getParent(), child);
  EXPECT_EQ(child->getDisplayType(), DisplayType::Armature);
  testing::internal::CaptureStdout();
  gem->getSlot("gem")->setChildArmature(board);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot show that armature"),
            std::string::npos);
  EXPECT_EQ(gem->getSlot("gem")->getChildArmature(), nullptr);
  // Replacing the child armature disposes it.
  child->setChildArmature(nullptr);
  EXPECT_TRUE(!BaseObject::isLive(gem) || gem->isInPool());
  EXPECT_EQ(child->getChildArmature(), nullptr);

  // Bones: ancestry and visibility.
  Bone* root = board->getBone("root");
  Bone* hand = board->getBone("hand");
  EXPECT_TRUE(root->contains(hand));
  EXPECT_FALSE(hand->contains(root));
  EXPECT_FALSE(root->contains(root));
  EXPECT_FALSE(root->contains(nullptr));
  root->setVisible(false);
  EXPECT_FALSE(body->isShowing());
  root->invalidUpdate();
  EXPECT_EQ(root->getTransformDirty(), 2);
  board->advanceTime(0.0f);
  EXPECT_EQ(root->getTransformDirty(), 0);
}

TEST_F(ArmatureTest, MeshVerticesFollowBonesAndDeformFrames) {
  Armature* board = build("board");
  Slot* mesh = board->getSlot("mesh");
  ASSERT_EQ(mesh->getDisplayType(), DisplayType::Mesh);
  board->advanceTime(0.0f);
  auto vertices = [&] {
    std::vector<float> out;
    for (float v : mesh->getMeshVertices()) out.push_back(std::round(v * 1000.0f) / 1000.0f);
    return out;
  };
  EXPECT_EQ(vertices(), (std::vector<float>{72, -8, 88, -8, 88, 8, 72, 8}));
  // The hand turns a quarter clockwise: its vertex swings round it; the shared one halfway.
  Bone* hand = board->getBone("hand");
  hand->offset.skewX = hand->offset.skewY = 90 * kDeg;
  board->advanceTime(0.0f);
  EXPECT_EQ(vertices(), (std::vector<float>{72, -8, 78, 10, 52, 28, 72, 8}));
  hand->offset.skewX = hand->offset.skewY = 0.0f;
  // Half way through the deform key: the right vertices move 8 of their 16.
  board->getAnimation()->gotoAndStopByTime("deform", 0.5f);
  board->advanceTime(0.0f);
  EXPECT_EQ(vertices(), (std::vector<float>{72, -8, 96, -8, 96, 8, 72, 8}));
  board->getAnimation()->gotoAndStopByTime("deform", 1.0f);
  board->advanceTime(0.0f);
  EXPECT_EQ(vertices(), (std::vector<float>{72, -8, 104, -8, 104, 8, 72, 8}));
}

// Bones that inherit part of their parent's pose, worked out by hand. "turned" stands at
// (10, 20), turned a quarter with scales (2, 3): its x axis is (0, 2), its y axis (-3, 0).
// "flipped" stands at (100, 0), turned 30 degrees with scales (-1, 2): mirrored, its axes are
// x (-c, -s) and y (-2s, 2c) with c = cos 30, s = sin 30; unmirrored, x is (c, s).
TEST_F(ArmatureTest, PartialInheritanceComposesExactly) {
  Armature* limbs = buildFrom("parts", "limbs");
  ASSERT_NE(limbs, nullptr);
  const float c = std::sqrt(3.0f) / 2.0f, s = 0.5f;
  struct Case {
    const char* bone;
    Matrix expected;  // a, b, c, d, tx, ty
  };
  const Case cases[] = {
      // Children at (5, 1) of "turned": placed at 10 - 3 * 1, 20 + 2 * 5 unless translation
      // is not inherited.
      {"all", {0, 2, -3, 0, 7, 30}},
      {"noTranslation", {0, 2, -3, 0, 5, 1}},
      {"noRotation", {2, 0, 0, 3, 7, 30}},
      {"noScale", {0, 1, -1, 0, 7, 30}},
      {"noRotationScale", {1, 0, 0, 1, 7, 30}},
      // Its own quarter turn with scale (1, 2), scaled along the armature's axes.
      {"noRotationOwnTurn", {0, 3, -4, 0, 7, 30}},
      // A full child of "noRotation", at (4, 0).
      {"tip", {2, 0, 0, 3, 15, 30}},
      // Children at (10, 0) of "flipped": placed at (100 - 10c, -10s).
      {"mAll", {-c, -s, -1, 2 * c, 100 - 10 * c, -10 * s}},
      {"mNoReflection", {c, s, -1, 2 * c, 100 - 10 * c, -10 * s}},
      {"mNoRotation", {-1, 0, 0, 2, 100 - 10 * c, -10 * s}},
      {"mNoRotationReflection", {1, 0, 0, 2, 100 - 10 * c, -10 * s}},
      {"mNoScale", {-c, -s, -s, c, 100 - 10 * c, -10 * s}},
  };
  auto check = [&](const char* when) {
    for (const Case& k : cases) {
      expectGlobal(limbs->getBone(k.bone), k.expected, std::string(when) + " " + k.bone);
    }
  };
  check("built");
  EXPECT_FALSE(limbs->getBone("mNoReflection")->inheritReflection);
  EXPECT_TRUE(limbs->getBone("mNoRotation")->inheritReflection);
  // The parents moved by offsets instead of their setup: the children follow at every update.
  Bone* turned = limbs->getBone("turned");
  turned->origin = Transform();
  turned->offset = Transform{10, 20, 90 * kDeg, 90 * kDeg, 2, 3};
  limbs->advanceTime(0.0f);
  check("offset");
}

TEST_F(ArmatureTest, IKChainPutsTheTipOnItsTarget) {
  Armature* reach = build("reach");
  Bone* upper = reach->getBone("upper");
  Bone* lower = reach->getBone("lower");
  Bone* goal = reach->getBone("goal");
  EXPECT_EQ(lower->getIK(), goal);
  EXPECT_EQ(lower->getIKChain(), 1u);
  EXPECT_EQ(upper->getIKChainIndex(), 1u);
  EXPECT_EQ(reach->getBone("root")->getIK(), nullptr);
  for (const auto& target : std::vector<std::pair<float, float>>{{30, 30}, {10, -35}, {-20, 5}}) {
    goal->offset.x = target.first - 30.0f;
    goal->offset.y = target.second - 30.0f;
    reach->advanceTime(0.0f);
    const Matrix& m = lower->getGlobalMatrix();
    const Point tip = m.transformPoint(lower->length, 0.0f);
    EXPECT_NEAR(tip.x, target.first, 1e-3) << target.first << "," << target.second;
    EXPECT_NEAR(tip.y, target.second, 1e-3) << target.first << "," << target.second;
    EXPECT_NEAR(std::hypot(lower->global.x - upper->global.x, lower->global.y - upper->global.y),
                30.0f, 1e-3);
  }
}

// Four two-bone chains of "poses"/"legs", each a thigh of length 15 scaled (2, 1) at the origin
// and a calf at (15, 0) on it, reaching for a foot that "step" moves from (50, 0) through
// (30, 40) to (0, 50) at 0, 0.25 and 0.5 seconds: always 50 away, so with a thigh of 30 and a
// calf of 40 the chain is a 3-4-5 triangle and the thigh turns acos(0.6) = 53.13 degrees off the
// line to the foot (towards -y bending positively). Thigh direction u, calf direction v:
//   foot (50, 0), at 0 degrees:   positive u (0.6, -0.8) v (0.8, 0.6);
//                                 negative u (0.6, 0.8) v (0.8, -0.6)
//   foot (30, 40), at 53.13:      positive u (1, 0) v (0, 1);
//                                 negative u at 106.26 = (0.6^2 - 0.8^2, 2 * 0.6 * 0.8)
//                                 = (-0.28, 0.96), v = ((30, 40) - 30u) / 40 = (0.96, 0.28)
//   foot (0, 50), at 90:          positive u (0.8, 0.6) v (-0.6, 0.8);
//                                 negative u (-0.8, 0.6) v (0.6, 0.8)
// The calf is 20 long and inherits the thigh's scale (40 in armature space), or 40 long and
// inherits no scale; the bend is written as a boolean or as a string.
TEST_F(ArmatureTest, TwoBoneChainsBendAsWrittenAndMeasureTheCalfAsItInherits) {
  Armature* legs = buildFrom("poses", "legs");
  ASSERT_NE(legs, nullptr);
  legs->getAnimation()->play();  // its default animation
  struct Chain {
    const char* tag;
    bool positive;
    float calfScale;  // the calf's x axis length in armature space
  };
  const Chain chains[] = {{"InheritBool", true, 2.0f},
                          {"InheritString", false, 2.0f},
                          {"OwnBool", false, 1.0f},
                          {"OwnString", true, 1.0f}};
  struct Moment {
    float advance;  // seconds since the previous moment
    Point foot, positiveU, positiveV, negativeU, negativeV;
  };
  const Moment moments[] = {
      {0.0f, {50, 0}, {0.6f, -0.8f}, {0.8f, 0.6f}, {0.6f, 0.8f}, {0.8f, -0.6f}},
      {0.25f, {30, 40}, {1, 0}, {0, 1}, {-0.28f, 0.96f}, {0.96f, 0.28f}},
      {0.25f, {0, 50}, {0.8f, 0.6f}, {-0.6f, 0.8f}, {-0.8f, 0.6f}, {0.6f, 0.8f}},
  };
  for (const Chain& chain : chains) {
    const Bone* calf = legs->getBone(std::string("calf") + chain.tag);
    ASSERT_NE(calf, nullptr) << chain.tag;
    EXPECT_EQ(calf->inheritScale, chain.calfScale != 1.0f) << chain.tag;
  }
  for (const Moment& moment : moments) {
    legs->advanceTime(moment.advance);
    for (const Chain& chain : chains) {
      const Point u = chain.positive ? moment.positiveU : moment.negativeU;
      const Point v = chain.positive ? moment.positiveV : moment.negativeV;
      const std::string at = std::string(chain.tag) + " reaching " + std::to_string(moment.foot.x) +
                             "," + std::to_string(moment.foot.y);
      const Bone* foot = legs->getBone(std::string("foot") + chain.tag);
      ASSERT_NE(foot, nullptr) << at;
      EXPECT_NEAR(foot->global.x, moment.foot.x, 1e-4) << at;
      EXPECT_NEAR(foot->global.y, moment.foot.y, 1e-4) << at;
      // The thigh keeps its scales (2, 1) and turns to u.
      expectGlobal(legs->getBone(std::string("thigh") + chain.tag),
                   {2 * u.x, 2 * u.y, -u.y, u.x, 0, 0}, "thigh " + at);
      // The calf stands at the knee, 30u, and points along v.
      const Bone* calf = legs->getBone(std::string("calf") + chain.tag);
      const float s = chain.calfScale;
      expectGlobal(calf, {s * v.x, s * v.y, -v.y, v.x, 30 * u.x, 30 * u.y}, "calf " + at);
      const Point tip = calf->getGlobalMatrix().transformPoint(calf->length, 0.0f);
      EXPECT_NEAR(tip.x, moment.foot.x, 1e-3) << at;
      EXPECT_NEAR(tip.y, moment.foot.y, 1e-3) << at;
    }
  }
}

// "poses"/"hip": a thigh of length 30 at the origin turned 90 degrees (along +y), and a calf of
// length 40 that does not inherit translation: it stands at its own (30, 0) in armature space
// however the thigh turns. The thigh's turn cannot move the knee, so the chain has nothing to
// bend: the thigh keeps its pose (0, 1, -1, 0) and the calf aims from (30, 0) at the foot. Feet
// at 3-4-5 directions from the knee: (54, 32) = (30, 0) + 40 (0.6, 0.8), (6, 32) along
// (-0.6, 0.8), (62, 24) along (0.8, 0.6); and (78, 64), 80 along (0.6, 0.8): out of reach, the
// tip stops at (54, 32). Solved as if the calf followed the thigh, the knee would be (0, 30) and
// the thigh would turn.
TEST_F(ArmatureTest, TwoBoneChainWithoutInheritedTranslationTurnsOnlyTheLowerBone) {
  Armature* hip = buildFrom("poses", "hip");
  ASSERT_NE(hip, nullptr);
  hip->getAnimation()->play();  // its default animation
  Bone* thigh = hip->getBone("thigh");
  Bone* calf = hip->getBone("calf");
  Bone* foot = hip->getBone("foot");
  ASSERT_NE(calf, nullptr);
  EXPECT_FALSE(calf->inheritTranslation);
  EXPECT_EQ(thigh->getIKChainIndex(), 1u);
  struct Case {
    Point foot, direction, tip;
  };
  const Case cases[] = {{{54, 32}, {0.6f, 0.8f}, {54, 32}},
                        {{6, 32}, {-0.6f, 0.8f}, {6, 32}},
                        {{62, 24}, {0.8f, 0.6f}, {62, 24}},
                        {{78, 64}, {0.6f, 0.8f}, {54, 32}}};
  for (const Case& c : cases) {
    foot->offset.x = c.foot.x - 54.0f;
    foot->offset.y = c.foot.y - 32.0f;
    hip->advanceTime(0.0f);
    const std::string at = "reaching " + std::to_string(c.foot.x) + "," + std::to_string(c.foot.y);
    expectGlobal(thigh, {0, 1, -1, 0, 0, 0}, "thigh " + at);
    const Point v = c.direction;
    expectGlobal(calf, {v.x, v.y, -v.y, v.x, 30, 0}, "calf " + at);
    const Point tip = calf->getGlobalMatrix().transformPoint(calf->length, 0.0f);
    EXPECT_NEAR(tip.x, c.tip.x, 1e-3) << at;
    EXPECT_NEAR(tip.y, c.tip.y, 1e-3) << at;
  }
}

// "poses"/"arm": a bone that inherits rotation but not scale keeps only its parent's turn.
// "forearm" stands at (10, 20) with skews (x 45, y 0) and scales (2, 3); "twist" turns it by
// 0, 45 and 90 degrees at 0, 0.125 and 0.25 seconds (a linear tween of 0 -> 90 over 0.25 s).
// Turned by t its axes are x = 2 (cos t, sin t) and y = 3 (-sin(45 + t), cos(45 + t)). "hand",
// at (4, 2) on it with its own scaleX 2, stands at (10, 20) + 4x + 2y and has the axes
// x = 2 (cos t, sin t), y = (-sin t, cos t): none of the forearm's shear and scales. With
// r = sqrt(2) / 2:
//   t = 0:  forearm (2, 0, -3r, 3r); hand at (10 + 8 - 6r, 20 + 6r), axes (2, 0, 0, 1)
//   t = 45: forearm (2r, 2r, -3, 0); hand at (10 + 8r - 6, 20 + 8r), axes (2r, 2r, -r, r)
//   t = 90: forearm (0, 2, -3r, -3r); hand at (10 - 6r, 20 + 8 - 6r), axes (0, 2, -1, 0)
// "flipped" stands still at (0, 40) with skews (x 45, y 0) and scales (-1, 2): axes x (-1, 0),
// y (-2r, 2r), mirrored. Unmirrored its x axis is (1, 0), unturned, so "flippedHand" (at (4, 2),
// scaleX 2) gets the unit axes, mirrored again: (-2, 0, 0, 1) at (-4 - 4r, 40 + 4r).
TEST_F(ArmatureTest, BoneWithoutInheritedScaleTakesNeitherScaleNorShear) {
  Armature* arm = buildFrom("poses", "arm");
  ASSERT_NE(arm, nullptr);
  arm->getAnimation()->play();  // its default animation
  const float r = std::sqrt(2.0f) / 2.0f;
  struct Moment {
    float advance;
    Matrix forearm, hand;
  };
  const Moment moments[] = {
      {0.0f, {2, 0, -3 * r, 3 * r, 10, 20}, {2, 0, 0, 1, 18 - 6 * r, 20 + 6 * r}},
      {0.125f, {2 * r, 2 * r, -3, 0, 10, 20}, {2 * r, 2 * r, -r, r, 4 + 8 * r, 20 + 8 * r}},
      {0.125f, {0, 2, -3 * r, -3 * r, 10, 20}, {0, 2, -1, 0, 10 - 6 * r, 28 - 6 * r}},
  };
  const Matrix flipped{-1, 0, -2 * r, 2 * r, 0, 40};
  const Matrix flippedHand{-2, 0, 0, 1, -4 - 4 * r, 40 + 4 * r};
  float time = 0.0f;
  for (const Moment& moment : moments) {
    arm->advanceTime(moment.advance);
    time += moment.advance;
    const std::string at = "at " + std::to_string(time);
    expectGlobal(arm->getBone("forearm"), moment.forearm, "forearm " + at);
    expectGlobal(arm->getBone("hand"), moment.hand, "hand " + at);
    expectGlobal(arm->getBone("flipped"), flipped, "flipped " + at);
    expectGlobal(arm->getBone("flippedHand"), flippedHand, "flippedHand " + at);
  }
}

TEST_F(ArmatureTest, WorldClockDropsHolesAndNeverReachesGoneArmatures) {
  WorldClock clock;
  Armature* first = build("hero");
  Armature* second = build("hero");
  first->getAnimation()->play("walk");
  second->getAnimation()->play("walk");
  clock.add(first);
  clock.add(first);
  clock.add(second);
  EXPECT_EQ(clock.size(), 2u);
  EXPECT_FALSE(clock.contains(nullptr));
  clock.remove(first);
  EXPECT_FALSE(clock.contains(first));
  EXPECT_TRUE(clock.contains(nullptr));  // the hole, until the next advance
  clock.advanceTime(0.25f);
  EXPECT_FALSE(clock.contains(nullptr));
  EXPECT_EQ(clock.size(), 1u);
  EXPECT_FLOAT_EQ(second->getAnimation()->getState("walk")->getCurrentTime(), 0.25f);
  EXPECT_FLOAT_EQ(first->getAnimation()->getState("walk")->getCurrentTime(), 0.0f);
  for (float bad : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    clock.advanceTime(bad);
    EXPECT_FLOAT_EQ(second->getAnimation()->getState("walk")->getCurrentTime(), 0.25f);
  }
  EXPECT_FLOAT_EQ(clock.time, 0.25f);
  clock.timeScale = 2.0f;
  clock.advanceTime(0.125f);
  EXPECT_FLOAT_EQ(second->getAnimation()->getState("walk")->getCurrentTime(), 0.5f);
  // A pooled armature leaves every clock.
  second->dispose();
  EXPECT_FALSE(clock.contains(second));
  clock.advanceTime(0.1f);
  EXPECT_EQ(clock.size(), 0u);
  clock.add(first);
  clock.clear();
  EXPECT_FALSE(clock.contains(first));
  EXPECT_TRUE(clock.contains(nullptr));
}

TEST_F(ArmatureTest, DisposeInsideAnEventWaitsForTheAdvanceToEnd) {
  for (bool throughDisplay : {false, true}) {
    Armature* hero = build("hero");
    GEArmatureDisplay* display = displayOf(hero);
    display->retain();
    std::vector<std::string> seen;
    display->setEventCallback([&, hero, display](EventObject* event) {
      seen.push_back(event->type);
      if (event->type == EventObject::START) {
        if (throughDisplay) {
          display->dispose();
        } else {
          hero->dispose();
          hero->returnToPool();  // also waits
        }
        EXPECT_FALSE(hero->isInPool());
      }
    });
    hero->getAnimation()->play("jump");
    WorldClock::clock.add(hero);
    WorldClock::clock.advanceTime(0.3f);
    EXPECT_EQ(seen, (std::vector<std::string>{"fadeIn", "fadeInComplete", "start", "frameEvent"}))
        << throughDisplay;
    EXPECT_TRUE(!BaseObject::isLive(hero) || hero->isInPool());
    EXPECT_FALSE(WorldClock::clock.contains(hero));
    EXPECT_EQ(display->getArmature(), nullptr);
    EXPECT_FALSE(display->hasEventCallback());
    display->release();
    WorldClock::clock.advanceTime(0.3f);
  }
}

TEST_F(ArmatureTest, DataRemovedWhileInUseIsPooledAfterItsLastArmature) {
  Armature* board = build("board");
  DragonBonesData* data = factory->getDragonBonesData("rig");
  factory->removeDragonBonesData("rig");
  EXPECT_EQ(factory->getDragonBonesData("rig"), nullptr);
  EXPECT_FALSE(data->isInPool());
  EXPECT_TRUE(data->isDisposePending());
  board->advanceTime(0.1f);  // still reads its data
  board->dispose();
  EXPECT_TRUE(!BaseObject::isLive(data) || data->isInPool());
}

// A program may pool an object that something in the kit owns or holds: the owner lets go first.
TEST_F(ArmatureTest, PoolingOwnedObjectsFromOutsideDetachesThem) {
  Armature* hero = build("hero");
  hero->getAnimation()->play("walk");
  Bone* arm = hero->getBone("arm");
  arm->returnToPool();
  EXPECT_EQ(hero->getBone("arm"), nullptr);
  EXPECT_EQ(hero->getBone("hand")->getParent(), nullptr);
  EXPECT_FALSE(arm->isOwned());
  AnimationState* walk = hero->getAnimation()->getState("walk");
  walk->returnToPool();
  EXPECT_TRUE(hero->getAnimation()->getStates().empty());
  EXPECT_EQ(hero->getAnimation()->getLastAnimationState(), nullptr);
  hero->getSlot("swap")->returnToPool();
  EXPECT_EQ(hero->getSlots().size(), 2u);
  hero->getAnimation()->returnToPool();
  EXPECT_EQ(hero->getAnimation(), nullptr);
  hero->advanceTime(0.5f);  // what is left still works
  EXPECT_FLOAT_EQ(hero->getBone("hand")->global.x, 20.0f);

  DragonBonesData* data = factory->getDragonBonesData("rig");
  EXPECT_TRUE(data->isOwned());  // held by the factory
  data->returnToPool();          // ...which forgets it
  EXPECT_EQ(factory->getDragonBonesData("rig"), nullptr);
  EXPECT_EQ(factory->buildArmature("hero"), nullptr);

  // Kit objects are no image, and no bone is an armature.
  Slot* body = hero->getSlot("body");
  testing::internal::CaptureStdout();
  body->setDisplay(hero->getBone("root"), DisplayType::Image);
  body->setDisplay(hero->getBone("root"), DisplayType::Armature);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("cannot show a kit object"), std::string::npos) << out;
  EXPECT_NE(out.find("cannot show that armature"), std::string::npos) << out;
  EXPECT_EQ(body->getDisplay(), nullptr);
  hero->advanceTime(0.1f);
}

// The engine's cleanup deletes the armatures, then every other live object that is not pooled,
// in whatever order the live list has (pooled memory is reused, so owners may come after what
// they own): an owned object deleted directly leaves its owner without a dangling pointer.
TEST_F(ArmatureTest, DeletingLiveObjectsInAnyOrderLeavesNoDanglingOwner) {
  build("board");
  build("hero");
  build("reach")->getAnimation()->play("nothing");
  delete factory;
  factory = nullptr;
  std::vector<BaseObject*> live = BaseObject::getLiveObjects();
  for (BaseObject* object : live) {
    if (BaseObject::isLive(object) && !object->isInPool() && dynamic_cast<Armature*>(object)) {
      delete object;
    }
  }
  live = BaseObject::getLiveObjects();
  // A fixed shuffle: children before owners and owners before children.
  for (size_t i = 0; i < live.size(); ++i) std::swap(live[i], live[(i * 7919 + 13) % live.size()]);
  for (BaseObject* object : live) {
    if (BaseObject::isLive(object) && !object->isInPool()) delete object;
  }
  BaseObject::clearPool(0);
  EXPECT_EQ(BaseObject::getLiveObjectCount(), 0u);
}

TEST(TransformTest, RadiansNormaliseAndRotationsKeepShear) {
  struct Case {
    double in;
    double out;
  };
  for (const Case& c : {Case{0, 0}, Case{3.141592653589793, 3.1415927410125732},
                        Case{-3.141592653589793, 3.1415927410125732},
                        Case{3 * 3.141592653589793 / 2, -1.570796251296997},
                        Case{7, 0.7168147563934326}, Case{1, 1.000000238418579}}) {
    EXPECT_EQ(static_cast<double>(Transform::normalizeRadian(static_cast<float>(c.in))), c.out)
        << c.in;
  }
  Transform t;
  t.skewX = 0.25f;
  t.skewY = 0.5f;
  t.setRotation(1.0f);
  EXPECT_FLOAT_EQ(t.skewX, 0.75f);
  EXPECT_FLOAT_EQ(t.skewY, 1.0f);
  EXPECT_FLOAT_EQ(t.getRotation(), 1.0f);
  // Matrix round trip, mirrored included.
  for (const Transform& in :
       {Transform{3, 4, 0.3f, 0.3f, 2, 1}, Transform{-1, 2, 1.2f, 0.2f, 1, -3}}) {
    Matrix m;
    in.toMatrix(m);
    Transform back;
    back.fromMatrix(m);
    Matrix again;
    back.toMatrix(again);
    EXPECT_NEAR(again.a, m.a, 1e-5);
    EXPECT_NEAR(again.b, m.b, 1e-5);
    EXPECT_NEAR(again.c, m.c, 1e-5);
    EXPECT_NEAR(again.d, m.d, 1e-5);
    EXPECT_EQ(again.tx, m.tx);
  }
}

}  // namespace
