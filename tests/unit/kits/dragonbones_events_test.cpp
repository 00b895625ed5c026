// Frame events and actions, displays when a play head starts, and child armatures, over
// events_ske.json (four frames a second: every frame is a quarter second, exact in floats) and
// child_cycle_ske.json (armatures that show each other).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kits/dragonbones/DragonBonesData.h"
#include "tests/unit/kits/dragonbones_test_support.h"

namespace {

using namespace dragonBones;
using dragonbones_test::KitTest;

// "receiver state:type" for state events and "receiver state:type:name" for frame events, in
// delivery order. Fade events are left out (the fading rules have tests of their own).
struct TickLog {
  std::vector<std::string> lines;
  void listen(Armature* armature, const std::string& receiver) {
    auto* display = static_cast<GEArmatureDisplay*>(armature->getDisplay());
    ASSERT_NE(display, nullptr);
    display->setEventCallback([this, receiver](EventObject* event) {
      if (event->type.compare(0, 4, "fade") == 0) return;
      std::string line = receiver + " ";
      line += event->animationState != nullptr ? event->animationState->getName() : "?";
      line += ":" + event->type;
      if (event->type == EventObject::FRAME_EVENT) line += ":" + event->name;
      lines.push_back(line);
    });
  }
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

using Ticks = std::vector<std::vector<std::string>>;

class EventsTest : public KitTest {
 protected:
  Armature* stage() { return buildFrom("events", "stage"); }
  // Advances by `step` once per expected tick and compares each tick's events.
  static void expectTicks(Armature* armature, TickLog& log, float step, const Ticks& ticks) {
    for (size_t i = 0; i < ticks.size(); ++i) {
      armature->advanceTime(step);
      EXPECT_EQ(log.take(), ticks[i]) << "tick " << i + 1;
    }
  }
  static std::vector<std::string> drawOrder(const Armature* armature) {
    std::vector<std::string> out;
    for (const Slot* slot : armature->getSlots()) out.push_back(slot->name);
    return out;
  }
};

// Slots the new animation does not key take their setup display when its play head starts,
// once; a display a program set stays until an animation asks for an index other than the
// shown one and the one it last set.
TEST_F(EventsTest, DisplaysGoBackToSetupWhenThePlayHeadStarts) {
  Armature* armature = stage();
  ASSERT_NE(armature, nullptr);
  Animation* animation = armature->getAnimation();
  Slot* face = armature->getSlot("face");
  Slot* hat = armature->getSlot("hat");
  const std::vector<std::string> setupOrder = {"face", "hat", "holder"};
  EXPECT_EQ(drawOrder(armature), setupOrder);

  animation->play("hit");
  armature->advanceTime(0.25f);  // hit at 0.25: face 1, hat 1, face in front
  EXPECT_EQ(face->getDisplayIndex(), 1);
  EXPECT_EQ(hat->getDisplayIndex(), 1);
  EXPECT_EQ(drawOrder(armature), (std::vector<std::string>{"hat", "holder", "face"}));
  face->setDisplayIndex(0);       // by script
  armature->advanceTime(0.125f);  // 0.375: hit still asks 1, the index it set: face stays 0
  EXPECT_EQ(face->getDisplayIndex(), 0);
  armature->advanceTime(0.25f);  // 0.625: hit asks 2
  EXPECT_EQ(face->getDisplayIndex(), 2);

  animation->play("death");      // keys hat only
  armature->advanceTime(0.25f);  // death starts: face back to 0, setup draw order
  EXPECT_EQ(face->getDisplayIndex(), 0);
  EXPECT_EQ(hat->getDisplayIndex(), 1);
  EXPECT_EQ(drawOrder(armature), setupOrder);

  animation->play("idle");        // keys no display, loops every half second
  armature->advanceTime(0.125f);  // starts: hat back to 0
  EXPECT_EQ(hat->getDisplayIndex(), 0);
  face->setDisplayIndex(1);
  hat->setDisplayIndex(1);
  armature->advanceTime(0.5f);  // 0.625: past the loop start at 0.5, no second reset
  EXPECT_EQ(animation->getState("idle")->getCurrentPlayTimes(), 1u);
  EXPECT_EQ(face->getDisplayIndex(), 1);
  EXPECT_EQ(hat->getDisplayIndex(), 1);
}

// A state with a bone mask resets only the slots on its bones.
TEST_F(EventsTest, DisplayResetStaysInsideTheMask) {
  Armature* armature = stage();
  Animation* animation = armature->getAnimation();
  AnimationState* hit = animation->play("hit");
  armature->advanceTime(0.25f);
  ASSERT_EQ(armature->getSlot("face")->getDisplayIndex(), 1);
  ASSERT_EQ(armature->getSlot("hat")->getDisplayIndex(), 1);
  hit->displayControl = false;  // hit shows nothing from now on
  AnimationState* idle = animation->fadeIn("idle", 0.25f, -1, 1, "", AnimationFadeOutMode::None);
  ASSERT_NE(idle, nullptr);
  idle->addBoneMask("b");        // hat's bone; face hangs on a
  armature->advanceTime(0.25f);  // the fade in ends, the play head starts
  EXPECT_EQ(armature->getSlot("face")->getDisplayIndex(), 1);
  EXPECT_EQ(armature->getSlot("hat")->getDisplayIndex(), 0);
}

// A slot whose controller names another state keeps its display when a state starts.
TEST_F(EventsTest, DisplayResetLeavesSlotsOthersControl) {
  Armature* armature = stage();
  armature->getAnimation()->play("hit");
  armature->advanceTime(0.25f);
  Slot* face = armature->getSlot("face");
  ASSERT_EQ(face->getDisplayIndex(), 1);
  face->displayController = "hit";
  armature->getAnimation()->play("idle");
  armature->advanceTime(0.25f);
  EXPECT_EQ(face->getDisplayIndex(), 1);
  EXPECT_EQ(armature->getSlot("hat")->getDisplayIndex(), 0);
}

// Frames at the very end fire when the play head gets there; a loop's end gives the end
// frame's events, then frame 0's, then loopComplete; the last end gives complete after them.
TEST_F(EventsTest, EndAndStartFramesFireAtEveryEndOfAPlay) {
  Armature* armature = stage();
  TickLog log;
  log.listen(armature, "stage");
  // "twice": 0.5 s, two plays; "zero" at 0, "mid" at 0.25, "end" at 0.5.
  armature->getAnimation()->play("twice");
  expectTicks(armature, log, 0.0f, {{"stage twice:start", "stage twice:frameEvent:zero"}});
  expectTicks(armature, log, 0.25f,
              {
                  {"stage twice:frameEvent:mid"},  // 0.25
                  {"stage twice:frameEvent:end", "stage twice:frameEvent:zero",
                   "stage twice:loopComplete"},    // 0.5
                  {"stage twice:frameEvent:mid"},  // 0.75
                  {"stage twice:frameEvent:end", "stage twice:loopComplete",
                   "stage twice:complete"},  // 1.0: done
                  {},
              });
  // All of it in one step, past both ends: one loopComplete, each frame met once on the way
  // from the start to the end of the last play.
  armature->getAnimation()->play("twice");
  expectTicks(armature, log, 5.0f,
              {{"stage twice:start", "stage twice:frameEvent:zero", "stage twice:frameEvent:mid",
                "stage twice:frameEvent:end", "stage twice:loopComplete", "stage twice:complete"}});
}

// "skill" ends with an event and an action that plays "skill2": the action runs at the end of
// the advance that met it, fading skill2 in over the states of its layer; skill2 starts on the
// next advance, which moves its play head by all of its time.
TEST_F(EventsTest, EndFrameActionChainsTheNextAnimation) {
  Armature* armature = stage();
  Animation* animation = armature->getAnimation();
  TickLog log;
  log.listen(armature, "stage");
  AnimationState* skill = animation->play("skill");
  expectTicks(
      armature, log, 0.25f,
      {
          {"stage skill:start", "stage skill:frameEvent:begin"},
          {},
          {},
          {"stage skill:frameEvent:done", "stage skill:loopComplete", "stage skill:complete"},
      });
  AnimationState* skill2 = animation->getState("skill2");
  ASSERT_NE(skill2, nullptr);
  EXPECT_EQ(animation->getLastAnimationState(), skill2);
  EXPECT_FLOAT_EQ(skill2->getCurrentTime(), 0.0f);
  // Faded out, not cut.
  ASSERT_EQ(animation->getState("skill"), skill);
  EXPECT_TRUE(skill->isFadeOut());
  expectTicks(armature, log, 0.25f,
              {
                  {"stage skill2:start"},
                  {"stage skill2:loopComplete", "stage skill2:complete"},
              });
}

// Actions that play fade in with the animation's own fade-in time (none on an armature
// without states) and play times, fading out the states of the same layer and group; an
// action naming an animation the armature lacks is logged once and skipped.
TEST_F(EventsTest, DataPlaysFadeInAsTheAnimationSays) {
  auto action = [](ActionType type, const std::string& name, int playTimes = -1) {
    auto* made = BaseObject::borrowObject<ActionData>();
    made->type = type;
    made->name = name;
    made->playTimes = playTimes;
    return made;
  };
  ActionData* slow = action(ActionType::Play, "slow");
  ActionData* slowTwice = action(ActionType::GotoAndPlay, "slow", 2);
  slowTwice->time = 0.25f;
  struct Case {
    const char* before;  // a state playing first, or null
    ActionData* action;
    float fadeTime;
    unsigned int playTimes;
    float time;
  };
  const Case cases[] = {
      {nullptr, slow, 0.0f, 0, 0.0f},
      {"idle", slow, 0.5f, 0, 0.0f},
      {"idle", slowTwice, 0.5f, 2, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before != nullptr ? c.before : "no state");
    Armature* armature = stage();
    Animation* animation = armature->getAnimation();
    AnimationState* before = c.before != nullptr ? animation->play(c.before) : nullptr;
    armature->_bufferAction(c.action);
    armature->advanceTime(0.0f);
    AnimationState* state = animation->getLastAnimationState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getName(), "slow");
    EXPECT_FLOAT_EQ(state->fadeTotalTime, c.fadeTime);
    EXPECT_EQ(state->playTimes, c.playTimes);
    EXPECT_FLOAT_EQ(state->getCurrentTime(), c.time);
    if (before != nullptr) {
      ASSERT_EQ(animation->getState(c.before), before);
      EXPECT_TRUE(before->isFadeOut());
    }
  }
  slow->returnToPool();
  slowTwice->returnToPool();

  // "lost" asks for "nothing" at its frame 1, then loops.
  Armature* armature = stage();
  Animation* animation = armature->getAnimation();
  AnimationState* lost = animation->play("lost", 0);
  testing::internal::CaptureStdout();
  for (int i = 0; i < 8; ++i) armature->advanceTime(0.25f);  // four plays
  const std::string logged = testing::internal::GetCapturedStdout();
  const std::string line = "an action plays animation \"nothing\", which armature \"stage\" lacks";
  const size_t at = logged.find(line);
  EXPECT_NE(at, std::string::npos) << logged;
  EXPECT_EQ(logged.find(line, at + 1), std::string::npos) << logged;
  EXPECT_EQ(animation->getStates().size(), 1u);
  EXPECT_EQ(animation->getLastAnimationState(), lost);
  // No name at all.
  ActionData* unnamed = action(ActionType::Play, "");
  testing::internal::CaptureStdout();
  armature->_bufferAction(unnamed);
  armature->advanceTime(0.0f);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("plays animation \"\""), std::string::npos);
  EXPECT_EQ(animation->getLastAnimationState(), lost);
  unnamed->returnToPool();
}

// The holder's display frame at 0.5 s tells its gun to fire: the gun runs the action at the
// end of its next advance (in the same tick, after the stage) and fires on the one after.
TEST_F(EventsTest, SlotFrameActionReachesTheChildArmature) {
  Armature* armature = stage();
  Armature* gun = armature->getSlot("holder")->getChildArmature();
  ASSERT_NE(gun, nullptr);
  // Shown, the gun plays its default animation: the one its default actions play.
  ASSERT_NE(gun->getAnimation()->getLastAnimationState(), nullptr);
  EXPECT_EQ(gun->getAnimation()->getLastAnimationName(), "aim");
  armature->getAnimation()->play("attack");
  armature->advanceTime(0.25f);
  TickLog log;
  log.listen(armature, "stage");
  log.listen(gun, "gun");
  armature->advanceTime(0.25f);  // 0.5: the frame is met
  EXPECT_EQ(log.take(), std::vector<std::string>{});
  EXPECT_NE(gun->getAnimation()->getState("fire"), nullptr);
  expectTicks(armature, log, 0.25f,
              {
                  {"gun fire:start", "gun fire:frameEvent:bang"},
                  // 1.0: the stage's events come before its children advance.
                  {"stage attack:loopComplete", "stage attack:complete", "gun fire:loopComplete",
                   "gun fire:complete"},
              });
}

// Frame actions go to the armature, or, naming a slot, to that slot's shown child armature,
// which runs them as its own (whatever slot they name).
TEST_F(EventsTest, FrameActionsGoWhereTheyName) {
  Armature* armature = stage();
  Armature* gun = armature->getSlot("holder")->getChildArmature();
  ASSERT_NE(gun, nullptr);
  auto* fire = BaseObject::borrowObject<ActionData>();
  fire->type = ActionType::GotoAndPlay;
  fire->name = "fire";
  struct Case {
    const char* slot;
    bool reachesGun;
  };
  const Case cases[] = {
      {"holder", true},
      {"face", false},
      {"nowhere", false},
      {"", false},  // the stage itself, which lacks "fire"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    gun->getAnimation()->reset();
    fire->slot = c.slot;
    ActionFrame frame;
    frame.actions.push_back(fire);
    armature->_bufferFrameActions(frame);
    armature->advanceTime(0.0f);
    EXPECT_EQ(gun->getAnimation()->getState("fire") != nullptr, c.reachesGun);
  }
  fire->returnToPool();
}

// A slot that stops showing its child drops the child's states and takes it off the clock;
// showing it again starts its default animation over at once and puts it back on the clock. It
// was shown during the stage's advance: its start is delivered at the end of that tick, which
// does not visit it; the next one moves its play head.
TEST_F(EventsTest, HiddenChildStartsAgainWhenShown) {
  Armature* armature = stage();
  Slot* holder = armature->getSlot("holder");
  Armature* gun = holder->getChildArmature();
  ASSERT_NE(gun, nullptr);
  armature->advanceTime(0.25f);
  armature->advanceTime(0.25f);
  ASSERT_FLOAT_EQ(gun->getAnimation()->getState("aim")->getCurrentTime(), 0.5f);
  TickLog log;
  log.listen(gun, "gun");
  armature->getAnimation()->play("hide");
  armature->advanceTime(0.25f);  // hide at 0.25: the holder shows nothing
  EXPECT_EQ(holder->getChildArmature(), nullptr);
  EXPECT_EQ(gun->getParent(), holder);
  EXPECT_TRUE(gun->getAnimation()->getStates().empty());
  armature->advanceTime(0.25f);  // 0.5: shown again, not advanced by this tick
  EXPECT_EQ(holder->getChildArmature(), gun);
  AnimationState* aim = gun->getAnimation()->getState("aim");
  ASSERT_NE(aim, nullptr);
  EXPECT_FLOAT_EQ(aim->getCurrentTime(), 0.0f);
  EXPECT_EQ(log.take(), std::vector<std::string>{"gun aim:start"});
  armature->advanceTime(0.25f);  // its first advance
  EXPECT_FLOAT_EQ(aim->getCurrentTime(), 0.25f);
  EXPECT_EQ(log.take(), std::vector<std::string>{});
}

// The holder's inheritAnimation decides whether the gun follows the stage. Inheriting, the gun
// fades in the stage's new states, drops its states when hidden and starts its default
// animation over when shown again; not inheriting, it plays its own aim through all of that.
// Either way it runs on the stage's clock while shown, and not while hidden.
TEST_F(EventsTest, SlotInheritAnimationDecidesWhetherTheChildFollows) {
  for (const bool inherit : {true, false}) {
    SCOPED_TRACE(inherit ? "inherits" : "does not inherit");
    Armature* armature = stage();
    Slot* holder = armature->getSlot("holder");
    Armature* gun = holder->getChildArmature();
    ASSERT_NE(gun, nullptr);
    holder->inheritAnimation = inherit;
    armature->advanceTime(0.25f);
    armature->advanceTime(0.25f);
    AnimationState* aim = gun->getAnimation()->getState("aim");
    ASSERT_NE(aim, nullptr);
    EXPECT_FLOAT_EQ(aim->getCurrentTime(), 0.5f);
    armature->getAnimation()->play("idle");
    EXPECT_EQ(gun->getAnimation()->getLastAnimationName(), inherit ? "idle" : "aim");
    // Replaced at once, the inheriting gun's aim has faded out and may be gone already.
    const AnimationState* aimNow = gun->getAnimation()->getState("aim");
    EXPECT_EQ(aimNow == nullptr || aimNow->isFadeOut(), inherit);
    armature->getAnimation()->play("hide");  // hides the gun at once, shows it again at 0.5 s
    EXPECT_EQ(holder->getChildArmature(), nullptr);
    EXPECT_EQ(gun->getAnimation()->getStates().size(), inherit ? 0u : 1u);
    armature->advanceTime(0.25f);
    if (!inherit) {
      EXPECT_FLOAT_EQ(aim->getCurrentTime(), 0.5f);  // hidden: not advanced
    }
    armature->advanceTime(0.25f);  // shown during this tick: advanced from the next one
    EXPECT_EQ(holder->getChildArmature(), gun);
    ASSERT_EQ(gun->getAnimation()->getStates().size(), 1u);
    AnimationState* shown = gun->getAnimation()->getState("aim");
    ASSERT_NE(shown, nullptr);
    // Inheriting: started over at the show; else still where it was hidden.
    EXPECT_FLOAT_EQ(shown->getCurrentTime(), inherit ? 0.0f : 0.5f);
    armature->advanceTime(0.25f);
    EXPECT_FLOAT_EQ(shown->getCurrentTime(), inherit ? 0.25f : 0.75f);
  }
}

// A slot starts the child it shows with the display's actions (here gotoAndPlay "fire", in a
// copy of the data whose holder display has them), else: inheriting, the child's default
// animation ("aim") at once; not inheriting, the child's own default actions (gotoAndPlay
// "aim"). Actions run at the end of the child's next advance, after its pose. An inheriting
// slot does so at every showing; a non-inheriting one only when no slot has started the child.
TEST_F(EventsTest, ShownChildrenStartAsTheirSlotSays) {
  std::string text = dragonbones_test::fixture("events_ske.json");
  const std::string armatureType = "\"type\": \"armature\"";  // first: the holder's gun
  const size_t at = text.find(armatureType);
  ASSERT_NE(at, std::string::npos);
  text.insert(at + armatureType.size(), ", \"actions\": [{\"gotoAndPlay\": \"fire\"}]");
  ASSERT_NE(factory->parseDragonBonesData(text.c_str(), "acts"), nullptr);
  struct Case {
    bool inherit;
    const char* data;
    const char* atOnce;      // the child's last animation right after it is shown
    const char* started;     // after the stage's next tick
    float time;              // the started state's play head then
    const char* shownAgain;  // after hiding, dropping its states by hand and showing it again
  };
  const Case cases[] = {
      {true, "events", "aim", "aim", 0.25f, "aim"},
      {false, "events", "", "aim", 0.0f, ""},
      {true, "acts", "", "fire", 0.0f, "fire"},
      {false, "acts", "", "fire", 0.0f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data) + (c.inherit ? ", inherits" : ", does not inherit"));
    Armature* armature = buildFrom(c.data, "stage");
    ASSERT_NE(armature, nullptr);
    Slot* holder = armature->getSlot("holder");
    holder->inheritAnimation = c.inherit;
    Armature* spare = buildFrom(c.data, "gun");
    ASSERT_NE(spare, nullptr);
    ASSERT_TRUE(spare->getAnimation()->getStates().empty());  // built, it plays nothing
    holder->setChildArmature(spare);
    ASSERT_EQ(holder->getChildArmature(), spare);
    EXPECT_EQ(spare->getAnimation()->getLastAnimationName(), c.atOnce);
    armature->advanceTime(0.25f);
    const AnimationState* started = spare->getAnimation()->getLastAnimationState();
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->getName(), c.started);
    EXPECT_FLOAT_EQ(started->getCurrentTime(), c.time);
    spare->getAnimation()->reset();
    holder->setDisplayIndex(-1);
    holder->setDisplayIndex(0);
    armature->advanceTime(0.25f);
    EXPECT_EQ(spare->getAnimation()->getLastAnimationName(), c.shownAgain);
  }
}

// A new state of the stage fades the same animation in on shown children that have it and no
// state of it, with that animation's own fade-in time and play times.
TEST_F(EventsTest, ParentPlaysReachChildrenWithThatAnimation) {
  Armature* armature = stage();
  Armature* gun = armature->getSlot("holder")->getChildArmature();
  Armature* scope = gun->getSlot("sight")->getChildArmature();
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->getAnimation()->getLastAnimationName(), "glint");  // its first
  AnimationState* aim = gun->getAnimation()->getState("aim");
  ASSERT_NE(aim, nullptr);
  armature->getAnimation()->play("salute");
  AnimationState* salute = gun->getAnimation()->getLastAnimationState();
  ASSERT_NE(salute, nullptr);
  EXPECT_EQ(salute->getName(), "salute");
  EXPECT_FLOAT_EQ(salute->fadeTotalTime, 0.5f);
  EXPECT_EQ(salute->playTimes, 3u);
  EXPECT_TRUE(aim->isFadeOut());
  EXPECT_EQ(scope->getAnimation()->getLastAnimationName(), "glint");  // no salute there
  // Played again: the gun has a salute state already.
  armature->getAnimation()->play("salute");
  EXPECT_EQ(gun->getAnimation()->getLastAnimationState(), salute);
  armature->getAnimation()->play("idle");
  EXPECT_EQ(gun->getAnimation()->getLastAnimationName(), "idle");
  // "death" the gun lacks.
  armature->getAnimation()->play("death");
  EXPECT_EQ(gun->getAnimation()->getLastAnimationName(), "idle");
}

// Children go by the parent's clock times the parent's animation time scale (inherited down),
// times their own; the parent's state time scales do not reach them.
TEST_F(EventsTest, ChildrenFollowTheParentsAnimationTimeScale) {
  Armature* armature = stage();
  Armature* gun = armature->getSlot("holder")->getChildArmature();
  Armature* scope = gun->getSlot("sight")->getChildArmature();
  ASSERT_NE(scope, nullptr);
  armature->getAnimation()->timeScale = 2.0f;
  gun->getAnimation()->timeScale = 0.5f;
  scope->getAnimation()->timeScale = 4.0f;
  AnimationState* death = armature->getAnimation()->play("death");
  death->timeScale = 3.0f;
  AnimationState* aim = gun->getAnimation()->getState("aim");
  AnimationState* glint = scope->getAnimation()->getState("glint");
  ASSERT_NE(aim, nullptr);
  ASSERT_NE(glint, nullptr);
  const float aimBefore = aim->getCurrentTime();
  const float glintBefore = glint->getCurrentTime();
  armature->advanceTime(0.125f);
  EXPECT_FLOAT_EQ(death->getCurrentTime(), 0.75f);               // 0.125 x 2 x 3
  EXPECT_FLOAT_EQ(aim->getCurrentTime() - aimBefore, 0.125f);    // 0.125 x 2 x 0.5
  EXPECT_FLOAT_EQ(glint->getCurrentTime() - glintBefore, 0.5f);  // 0.125 x 2 x 0.5 x 4
}

// Armatures that show themselves or each other, directly or through others, are built with that
// display empty and a line saying so; script cannot close such a loop either.
TEST_F(EventsTest, ChildArmatureLoopsAreRefused) {
  struct Case {
    const char* name;
    std::vector<const char*> chain;  // the armatures shown one inside the other
  };
  const Case cases[] = {
      {"self", {"self"}},
      {"ping", {"ping", "pong"}},
      {"one", {"one", "two", "three"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    Armature* top = buildFrom("child_cycle", c.name);
    const std::string logged = testing::internal::GetCapturedStdout();
    ASSERT_NE(top, nullptr);
    EXPECT_NE(logged.find("armature \"" + std::string(c.name) + "\" shows itself"),
              std::string::npos)
        << logged;
    Armature* last = top;
    for (size_t i = 1; i < c.chain.size(); ++i) {
      last = last->getSlot("inner")->getChildArmature();
      ASSERT_NE(last, nullptr);
      EXPECT_EQ(last->getName(), c.chain[i]);
    }
    EXPECT_EQ(last->getSlot("inner")->getChildArmature(), nullptr);
    testing::internal::CaptureStdout();
    last->getSlot("inner")->setChildArmature(top);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot show that armature"),
              std::string::npos);
    EXPECT_EQ(last->getSlot("inner")->getChildArmature(), nullptr);
    top->getAnimation()->play("spin");
    for (int i = 0; i < 5; ++i) top->advanceTime(0.3f);
    EXPECT_EQ(top->getAnimation()->getLastAnimationName(), "spin");
  }
}

}  // namespace
