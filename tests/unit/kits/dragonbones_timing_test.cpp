// When states go and when child armatures move, over timing_ske.json (four frames a second,
// every frame a quarter second, exact in floats; "bar" shows the child "gun" from the start and
// the child "spinner" only while "load" is past 0.5 s) and timing_v50_ske.json (5.0 bone
// frames with events). The armatures tick on a clock of their own in steps of 0.25 s.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kits/dragonbones/DragonBonesData.h"
#include "kits/dragonbones/WorldClock.h"
#include "tests/support/allocation_count.h"
#include "tests/unit/kits/dragonbones_test_support.h"

namespace {

using namespace dragonBones;
using dragonbones_test::KitTest;
using Ticks = std::vector<std::vector<std::string>>;

// "type:state" per delivered event ("type:-" without a state), "type:state:name" for frame
// events, in delivery order, after the receiver's prefix.
struct Recorder {
  std::vector<std::string> lines;
  void listen(Armature* armature, const std::string& prefix = "") {
    auto* display = static_cast<GEArmatureDisplay*>(armature->getDisplay());
    ASSERT_NE(display, nullptr);
    display->setEventCallback([this, prefix](EventObject* event) {
      std::string line = prefix + event->type + ":";
      line += event->animationState != nullptr ? event->animationState->getName() : "-";
      if (event->type == EventObject::FRAME_EVENT) line += ":" + event->name;
      lines.push_back(line);
    });
  }
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

// The states the kit pools while a test looks.
std::vector<BaseObject*> g_pooled;
void recordPooled(BaseObject* object, int code) {
  if (code == BaseObject::kReleasedToPool) g_pooled.push_back(object);
}
bool pooled(const BaseObject* object) {
  return std::find(g_pooled.begin(), g_pooled.end(), object) != g_pooled.end();
}

class TimingTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    g_pooled.clear();
    BaseObject::setObjectReleaseHook(recordPooled);
  }
  void TearDown() override {
    BaseObject::setObjectReleaseHook(nullptr);
    clock.clear();
    KitTest::TearDown();
  }
  // "bar" on the test's clock, with its children.
  Armature* bar() {
    Armature* armature = buildFrom("timing", "bar");
    if (armature != nullptr) clock.add(armature);
    return armature;
  }
  static Armature* child(Armature* armature, const char* slot, size_t index = 0) {
    const DisplayList& list = armature->getSlot(slot)->getDisplayList();
    return index < list.size() ? static_cast<Armature*>(list[index].first) : nullptr;
  }

  WorldClock clock;
};

// A replaced state fades out; its fade events reach listeners carrying it with its name. It
// leaves the list on the advance after its fade completes and is pooled on the tick after that
// one: instantly replaced, it reports all four fade events inside the play, leaves on the next
// tick (which delivers them) and goes on the one after; over 0.5 s it reports on the first and
// second ticks, leaves on the third and goes on the fourth.
TEST_F(TimingTest, ReplacedStatesKeepTheirNamesThroughTheirFadeEvents) {
  struct Case {
    const char* what;
    std::function<AnimationState*(Animation*)> replace;
    Ticks ticks;       // bar's events per tick of 0.25 s
    size_t leftAfter;  // ticks after which fall is off the list
  };
  const Case cases[] = {
      {"instant",
       [](Animation* a) { return a->play("land"); },
       {{"fadeOut:fall", "fadeOutComplete:fall", "fadeIn:land", "fadeInComplete:land",
         "start:land"},
        {}},
       1},
      {"over 0.5 s",
       [](Animation* a) { return a->fadeIn("land", 0.5f); },
       {{"fadeOut:fall", "fadeIn:land"},
        {"fadeOutComplete:fall", "fadeInComplete:land", "start:land"},
        {},
        {}},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Armature* armature = bar();
    ASSERT_NE(armature, nullptr);
    Animation* animation = armature->getAnimation();
    Recorder log;
    log.listen(armature);
    AnimationState* fall = animation->play("fall");
    clock.advanceTime(0.25f);
    log.take();
    g_pooled.clear();
    AnimationState* land = c.replace(animation);
    ASSERT_NE(land, nullptr);
    EXPECT_EQ(fall->getName(), "fall");  // right after the play
    for (size_t tick = 1; tick <= c.ticks.size(); ++tick) {
      clock.advanceTime(0.25f);
      EXPECT_EQ(log.take(), c.ticks[tick - 1]) << "tick " << tick;
      const bool listed = animation->getState("fall") == fall;
      EXPECT_EQ(listed, tick < c.leftAfter) << "tick " << tick;
      EXPECT_EQ(pooled(fall), tick > c.leftAfter) << "tick " << tick;
      if (!pooled(fall)) {
        EXPECT_EQ(fall->getName(), "fall") << "tick " << tick;
      }
    }
    EXPECT_EQ(animation->getStates(), (std::vector<AnimationState*>{land}));
    armature->dispose();
  }
}

// "load" shows the spinner at 0.5 s, during a tick of bar's clock: the spinner joins the clock
// and plays its default animation at once (its play head at 0), but the tick visits only what
// the clock held when it began. The events of that start (and "go", at its frame 0) are
// delivered at the end of the tick that showed it; its first advance is on the next tick,
// which moves its play head by the tick's time times bar's animation time scale ("tick" at
// 0.25). At double speed the ticks are half as long.
TEST_F(TimingTest, ChildShownMidTickStartsInThatTickAndMovesOnTheNext) {
  for (const float speed : {1.0f, 2.0f}) {
    SCOPED_TRACE(speed);
    const float step = 0.25f / speed;
    Armature* armature = bar();
    ASSERT_NE(armature, nullptr);
    Armature* spinner = child(armature, "loader");
    ASSERT_NE(spinner, nullptr);
    Recorder log;
    log.listen(spinner);
    armature->getAnimation()->timeScale = speed;
    AnimationState* load = armature->getAnimation()->play("load");
    clock.advanceTime(step);  // load at 0.25: hidden
    EXPECT_EQ(armature->getSlot("loader")->getChildArmature(), nullptr);
    EXPECT_FALSE(clock.contains(spinner));
    clock.advanceTime(step);  // 0.5: shown
    EXPECT_FLOAT_EQ(load->getCurrentTime(), 0.5f);
    ASSERT_EQ(armature->getSlot("loader")->getChildArmature(), spinner);
    EXPECT_TRUE(clock.contains(spinner));
    AnimationState* spin = spinner->getAnimation()->getState("spin");
    ASSERT_NE(spin, nullptr);
    EXPECT_FLOAT_EQ(spin->getCurrentTime(), 0.0f);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"fadeIn:spin", "fadeInComplete:spin",
                                                    "start:spin", "frameEvent:spin:go"}));
    clock.advanceTime(step);  // its first advance: 0.25
    EXPECT_FLOAT_EQ(spin->getCurrentTime(), 0.25f);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"frameEvent:spin:tick"}));
    clock.advanceTime(step);
    EXPECT_FLOAT_EQ(spin->getCurrentTime(), 0.5f);
    EXPECT_FLOAT_EQ(load->getCurrentTime(), 1.0f);
    EXPECT_EQ(log.take(), std::vector<std::string>{});
    armature->dispose();
  }
}

// "shoot" asks the gun to gotoAndPlay "fire" from its display frame at 0. Played at once, bar
// alone advances inside the play: the gun still rests. Its next advance (on the next tick) runs
// the action at its end: fire is its last state, at 0, rest fading out; fire starts (and "bang"
// at its frame 0 comes) on the tick after, which moves its play head by all of its time.
TEST_F(TimingTest, InstantPlaysSlotFrameActionReachesTheChildOnItsNextAdvance) {
  Armature* armature = bar();
  ASSERT_NE(armature, nullptr);
  Armature* gun = armature->getSlot("gunner")->getChildArmature();
  ASSERT_NE(gun, nullptr);
  Animation* guns = gun->getAnimation();
  EXPECT_TRUE(clock.contains(gun));  // shown at build: on the clock with bar
  clock.advanceTime(0.25f);
  AnimationState* rest = guns->getState("rest");
  ASSERT_NE(rest, nullptr);
  EXPECT_FLOAT_EQ(rest->getCurrentTime(), 0.25f);
  Recorder log;
  log.listen(gun);
  armature->getAnimation()->play("shoot");
  EXPECT_EQ(guns->getLastAnimationName(), "rest");
  EXPECT_EQ(guns->getState("fire"), nullptr);
  EXPECT_FLOAT_EQ(rest->getCurrentTime(), 0.25f);
  clock.advanceTime(0.25f);
  EXPECT_FLOAT_EQ(rest->getCurrentTime(), 0.5f);
  AnimationState* fire = guns->getLastAnimationState();
  ASSERT_NE(fire, nullptr);
  EXPECT_EQ(fire->getName(), "fire");
  EXPECT_FLOAT_EQ(fire->getCurrentTime(), 0.0f);
  EXPECT_TRUE(rest->isFadeOut());
  EXPECT_EQ(log.take(), std::vector<std::string>{});
  clock.advanceTime(0.25f);
  EXPECT_FLOAT_EQ(fire->getCurrentTime(), 0.25f);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"fadeOut:rest", "fadeOutComplete:rest",
                                                  "fadeIn:fire", "fadeInComplete:fire",
                                                  "start:fire", "frameEvent:fire:bang"}));
}

// Shown children are entries of their parent's clock, after what was on it when they joined:
// with two bars, the first one's spinner shown later, a tick advances bar 1, its gun, bar 2,
// its gun, then the spinner (the spinner's start was delivered with the tick that showed it).
// Joining another clock takes an armature off the one it was on, its children with it; on no clock,
// its children are on its own, which its advance ticks.
TEST_F(TimingTest, ChildrenAreEntriesOfTheirParentsClockInJoiningOrder) {
  Armature* first = bar();
  Armature* second = bar();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  Armature* gun = first->getSlot("gunner")->getChildArmature();
  Armature* spinner = child(first, "loader");
  first->getAnimation()->play("load");
  clock.advanceTime(0.25f);
  clock.advanceTime(0.25f);  // the spinner is shown
  ASSERT_TRUE(clock.contains(spinner));
  Recorder log;
  log.listen(second, "second ");
  log.listen(spinner, "spinner ");
  second->getAnimation()->play("fall");
  clock.advanceTime(0.25f);
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{"second fadeIn:fall", "second fadeInComplete:fall",
                                      "second start:fall", "spinner frameEvent:spin:tick"}));
  AnimationState* spin = spinner->getAnimation()->getState("spin");
  AnimationState* rest = gun->getAnimation()->getState("rest");
  ASSERT_NE(spin, nullptr);
  ASSERT_NE(rest, nullptr);
  ASSERT_FLOAT_EQ(rest->getCurrentTime(), 0.75f);

  WorldClock other;
  other.add(first);
  for (Armature* armature : {first, gun, spinner}) {
    EXPECT_FALSE(clock.contains(armature));
    EXPECT_TRUE(other.contains(armature));
  }
  clock.advanceTime(0.25f);
  EXPECT_FLOAT_EQ(spin->getCurrentTime(), 0.25f);
  other.advanceTime(0.25f);
  EXPECT_FLOAT_EQ(spin->getCurrentTime(), 0.5f);
  other.remove(first);
  EXPECT_FALSE(other.contains(gun));
  EXPECT_FALSE(other.contains(spinner));
  first->advanceTime(0.25f);
  EXPECT_FLOAT_EQ(spin->getCurrentTime(), 0.75f);
  EXPECT_FLOAT_EQ(rest->getCurrentTime(), 1.25f);
  log.take();
}

// 5.0 bone frames: "weapon" has a slot of its name, "arm" has none (its slot is "hand").
TEST_F(TimingTest, Version50BoneFrameEventsNameTheBoneAndItsSlot) {
  Armature* mech = buildFrom("timing_v50", "mech");
  ASSERT_NE(mech, nullptr);
  std::vector<std::string> seen;
  displayOf(mech)->setEventCallback([&](EventObject* event) {
    if (event->type != EventObject::FRAME_EVENT) return;
    seen.push_back(event->name + " bone " + (event->bone ? event->bone->name : "-") + " slot " +
                   (event->slot ? event->slot->name : "-"));
  });
  mech->getAnimation()->play("attack");
  mech->advanceTime(0.25f);
  mech->advanceTime(0.25f);
  EXPECT_EQ(seen, (std::vector<std::string>{"onAttack bone weapon slot weapon",
                                            "onSkill bone arm slot -"}));
}

// When the last state leaves the list, the last state still listed takes its place (list order:
// a state goes right after the first one of a higher layer, else last); null when none is left.
// "face" plays once and fades out at once when complete: it leaves on the fourth tick.
TEST_F(TimingTest, LastStateIsTheLastOneStillListed) {
  struct Play {
    const char* name;
    int layer;
  };
  struct Case {
    const char* what;
    std::vector<Play> before;  // played (mode none) before face, which is played last
    int faceLayer;
    const char* last;  // after face leaves, or null
  };
  const Case cases[] = {
      {"idle, face on a layer above", {{"idle", 0}}, 1, "idle"},
      {"list order, not age: fall land face idle",
       {{"fall", 5}, {"land", 4}, {"idle", 1}},
       0,
       "land"},
      {"face alone", {}, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Armature* armature = bar();
    ASSERT_NE(armature, nullptr);
    Animation* animation = armature->getAnimation();
    for (const Play& play : c.before) {
      ASSERT_NE(animation->fadeIn(play.name, 0.0f, -1, play.layer, "", AnimationFadeOutMode::None),
                nullptr);
    }
    AnimationState* face =
        animation->fadeIn("face", 0.0f, -1, c.faceLayer, "", AnimationFadeOutMode::None);
    ASSERT_NE(face, nullptr);
    face->autoFadeOutTime = 0.0f;
    for (int tick = 1; tick <= 3; ++tick) {
      clock.advanceTime(0.25f);
      EXPECT_EQ(animation->getLastAnimationState(), face) << "tick " << tick;
    }
    clock.advanceTime(0.25f);
    EXPECT_EQ(animation->getState("face"), nullptr);
    const AnimationState* last = animation->getLastAnimationState();
    if (c.last == nullptr) {
      EXPECT_EQ(last, nullptr);
      EXPECT_EQ(animation->getLastAnimationName(), "");
    } else {
      ASSERT_NE(last, nullptr);
      EXPECT_EQ(last->getName(), c.last);
      EXPECT_EQ(animation->getLastAnimationName(), c.last);
    }
    armature->dispose();
  }
}

// Keeping replaced states whole costs no allocation once the pools are warm: plays replacing
// each other every tick, the states leaving and going, allocate nothing.
TEST_F(TimingTest, HeldStatesAllocateNothingPerTick) {
  BaseObject::setObjectReleaseHook(nullptr);  // the test's own record would grow
  Armature* armature = bar();
  ASSERT_NE(armature, nullptr);
  Animation* animation = armature->getAnimation();
  const std::string names[] = {"fall", "land"};
  auto cycle = [&](int count) {
    for (int i = 0; i < count; ++i) {
      animation->play(names[i % 2]);
      clock.advanceTime(0.25f);
    }
  };
  cycle(8);
  const long before = test_support::allocationCount();
  cycle(8);
  EXPECT_EQ(test_support::allocationCount() - before, 0);
  EXPECT_EQ(animation->getStates().size(), 1u);
  EXPECT_EQ(animation->_retiredStateCount(), 1u);
}

// An armature that nothing advances keeps only the newest of the states its plays replace.
TEST_F(TimingTest, StatesKeptForAnArmatureNobodyAdvancesAreCapped) {
  Armature* armature = buildFrom("timing", "bar");
  ASSERT_NE(armature, nullptr);
  Animation* animation = armature->getAnimation();
  testing::internal::CaptureStdout();
  std::vector<AnimationState*> states;
  for (size_t i = 0; i < Animation::kMaxRetiredStates + 10; ++i) {
    states.push_back(animation->gotoAndStopByProgress(i % 2 ? "fall" : "land", 0.5f));
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(animation->_retiredStateCount(), Animation::kMaxRetiredStates);
  // Listed: the last one and the one it replaced, fading out.
  EXPECT_EQ(animation->getStates().size(), 2u);
  EXPECT_EQ(animation->getLastAnimationState(), states.back());
  armature->advanceTime(0.0f);  // delivers what is kept
  armature->advanceTime(0.0f);
  EXPECT_EQ(animation->_retiredStateCount(), 0u);
}

}  // namespace
