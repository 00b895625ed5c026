// When events reach listeners, over delivery_ske.json (four frames a second, every frame a
// quarter second, exact in floats; each animation lasts one second): "run" moves bone "body"
// from x 0 to 100 and sends "step" at frame 1; "three" sends "zero", "mid" and "end" at frames
// 0, 2 and 4 (its very end); "one" sends "fire" at frame 0 only; "zero" plays once and its
// event list starts with entries of duration 0: "a" and "b" at frame 0, "c" and "d" at frame 1.
// "holder" shows two runners in turn in slot "hand".
// The armatures of one clock share its event queue, emptied at the end of each tick.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kits/dragonbones/EventQueue.h"
#include "kits/dragonbones/WorldClock.h"
#include "tests/support/allocation_count.h"
#include "tests/unit/kits/dragonbones_test_support.h"

namespace {

using namespace dragonBones;
using dragonbones_test::KitTest;
using Lines = std::vector<std::string>;

// "who type:state" per delivered event ("who name" for frame events), fade events left out
// unless asked for; `then` runs after each line is recorded.
struct Recorder {
  Lines lines;
  bool fades = false;
  std::function<void(EventObject*)> then;
  void listen(Armature* armature, const std::string& who) {
    static_cast<GEArmatureDisplay*>(armature->getDisplay())
        ->setEventCallback([this, who](EventObject* event) {
          if (fades || event->type.compare(0, 4, "fade") != 0) {
            std::string line = who + " ";
            if (event->type == EventObject::FRAME_EVENT) {
              line += event->name;
            } else {
              line += event->type + ":";
              line += event->animationState != nullptr ? event->animationState->getName() : "-";
            }
            lines.push_back(line);
          }
          if (then) then(event);
        });
  }
  Lines take() { return std::exchange(lines, {}); }
};

class DeliveryTest : public KitTest {
 protected:
  void TearDown() override {
    clock.clear();
    KitTest::TearDown();
  }
  Armature* runner() { return buildFrom("delivery", "runner"); }
  static float bodyX(Armature* armature) { return armature->getBone("body")->global.x; }

  WorldClock clock;
};

// Two armatures on one clock: each one's listener, at "step" (0.25 s), sees the other's pose of
// that same tick (body at 25), whichever advanced first.
TEST_F(DeliveryTest, ListenersSeeEveryArmaturesPoseOfTheTick) {
  Armature* first = runner();
  Armature* second = runner();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  clock.add(first);
  clock.add(second);
  std::vector<float> seen;  // the other armature's body x at each step
  auto watch = [&](Armature* self, Armature* other) {
    displayOf(self)->setEventCallback([&seen, other](EventObject* event) {
      if (event->name == "step") seen.push_back(other->getBone("body")->global.x);
    });
  };
  watch(first, second);
  watch(second, first);
  first->getAnimation()->play("run");
  second->getAnimation()->play("run");
  clock.advanceTime(0.25f);
  EXPECT_EQ(seen, (std::vector<float>{25.0f, 25.0f}));
  EXPECT_FLOAT_EQ(bodyX(first), 25.0f);
}

// "swap" shows the holder's first runner at 0.25 s and switches to the second at 0.5 s, in the
// holder's advance: each runner shown starts "run" at once, and that start is delivered at the
// end of the tick that showed it; its play head first moves on the next tick ("step" at 0.25).
// The first runner, hidden before its turn in the second tick, is not advanced by it.
TEST_F(DeliveryTest, ChildShownMidTickStartsInThatTick) {
  Armature* holder = buildFrom("delivery", "holder");
  ASSERT_NE(holder, nullptr);
  clock.add(holder);
  const DisplayList& list = holder->getSlot("hand")->getDisplayList();
  ASSERT_EQ(list.size(), 2u);
  Armature* runners[] = {static_cast<Armature*>(list[0].first),
                         static_cast<Armature*>(list[1].first)};
  Recorder log;
  log.listen(runners[0], "0");
  log.listen(runners[1], "1");
  holder->getAnimation()->play("swap");
  struct Tick {
    Lines events;
    int shown;       // the runner shown after the tick
    float playHead;  // its "run"
  };
  const Tick ticks[] = {
      {{"0 start:run"}, 0, 0.0f},
      {{"1 start:run"}, 1, 0.0f},
      {{"1 step"}, 1, 0.25f},
  };
  for (size_t i = 0; i < std::size(ticks); ++i) {
    SCOPED_TRACE(i + 1);
    clock.advanceTime(0.25f);
    EXPECT_EQ(log.take(), ticks[i].events);
    Armature* shown = holder->getSlot("hand")->getChildArmature();
    ASSERT_EQ(shown, runners[ticks[i].shown]);
    AnimationState* run = shown->getAnimation()->getState("run");
    ASSERT_NE(run, nullptr);
    EXPECT_FLOAT_EQ(run->getCurrentTime(), ticks[i].playHead);
  }
}

// A listener that replaces the shown child: at the first runner's start (end of the first tick)
// the slot shows the second, which starts in that same pass; the first is hidden and stops.
TEST_F(DeliveryTest, ListenerReplacingTheShownChild) {
  Armature* holder = buildFrom("delivery", "holder");
  ASSERT_NE(holder, nullptr);
  clock.add(holder);
  Slot* hand = holder->getSlot("hand");
  Armature* runners[] = {static_cast<Armature*>(hand->getDisplayList()[0].first),
                         static_cast<Armature*>(hand->getDisplayList()[1].first)};
  Recorder log;
  log.then = [&](EventObject* event) {
    if (event->armature == runners[0] && event->type == EventObject::START) {
      hand->setDisplayIndex(1);
    }
  };
  log.listen(runners[0], "0");
  log.listen(runners[1], "1");
  holder->getAnimation()->play("swap");
  clock.advanceTime(0.25f);
  EXPECT_EQ(log.take(), (Lines{"0 start:run", "1 start:run"}));
  EXPECT_EQ(hand->getChildArmature(), runners[1]);
  EXPECT_FALSE(clock.contains(runners[0]));
  EXPECT_TRUE(runners[0]->getAnimation()->getStates().empty());
  clock.advanceTime(0.25f);  // swap asks for the second runner, shown already
  EXPECT_EQ(log.take(), Lines{"1 step"});
  EXPECT_FLOAT_EQ(runners[1]->getAnimation()->getState("run")->getCurrentTime(), 0.25f);
}

// An instant play made inside a loopComplete listener: "three" wraps at 1 s (end, zero,
// loopComplete) and the listener plays "one" at once; its fade events, start and frame-0
// "fire" come in that same pass, after three's. One's play head moves from the next tick on.
TEST_F(DeliveryTest, InstantPlayInALoopCompleteListenerIsDeliveredInTheSamePass) {
  Armature* armature = runner();
  ASSERT_NE(armature, nullptr);
  clock.add(armature);
  Animation* animation = armature->getAnimation();
  Recorder log;
  log.fades = true;
  log.then = [animation](EventObject* event) {
    if (event->type == EventObject::LOOP_COMPLETE && event->animationState != nullptr &&
        event->animationState->getName() == "three") {
      animation->play("one");
    }
  };
  log.listen(armature, "a");
  animation->play("three");
  for (int tick = 1; tick <= 3; ++tick) clock.advanceTime(0.25f);
  log.take();
  clock.advanceTime(0.25f);  // 1.0: the wrap
  EXPECT_EQ(log.take(), (Lines{"a end", "a zero", "a loopComplete:three", "a fadeOut:three",
                               "a fadeOutComplete:three", "a fadeIn:one", "a fadeInComplete:one",
                               "a start:one", "a fire"}));
  AnimationState* one = animation->getState("one");
  ASSERT_NE(one, nullptr);
  EXPECT_FLOAT_EQ(one->getCurrentTime(), 0.0f);
  clock.advanceTime(0.25f);
  EXPECT_EQ(log.take(), Lines{});
  EXPECT_FLOAT_EQ(one->getCurrentTime(), 0.25f);
}

// At a loop's end: with events on frames 0, 2 and 4, the end frame's, frame 0's, then
// loopComplete; with events on frame 0 alone, loopComplete first, then frame 0's.
TEST_F(DeliveryTest, WrapOrderDependsOnTheKeyframesOfTheEventTrack) {
  struct Case {
    const char* animation;
    Lines atOnce;  // the play's own step
    Lines wrap;    // the tick reaching 1 s
  };
  const Case cases[] = {
      {"three", {"a start:three", "a zero"}, {"a end", "a zero", "a loopComplete:three"}},
      {"one", {"a start:one", "a fire"}, {"a loopComplete:one", "a fire"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.animation);
    Armature* armature = runner();
    ASSERT_NE(armature, nullptr);
    Recorder log;
    log.listen(armature, "a");
    armature->getAnimation()->play(c.animation);
    armature->advanceTime(0.0f);
    EXPECT_EQ(log.take(), c.atOnce);
    armature->advanceTime(0.75f);
    log.take();
    for (int lap = 0; lap < 2; ++lap) {
      armature->advanceTime(0.25f);
      EXPECT_EQ(log.take(), c.wrap) << "lap " << lap;
      armature->advanceTime(0.75f);
      log.take();
    }
    armature->dispose();
  }
}

// Entries of duration 0 in the animation's event list take no time: "a" and "b" at frame 0,
// "c" and "d" at frame 1 (0.25 s).
TEST_F(DeliveryTest, ZeroDurationEventListEntriesTakeNoTime) {
  Armature* armature = runner();
  ASSERT_NE(armature, nullptr);
  Recorder log;
  log.listen(armature, "a");
  armature->getAnimation()->play("zero");
  armature->advanceTime(0.0f);
  EXPECT_EQ(log.take(), (Lines{"a start:zero", "a a", "a b"}));
  const Lines ticks[] = {{"a c", "a d"}, {}, {}, {"a loopComplete:zero", "a complete:zero"}};
  for (const Lines& tick : ticks) {
    armature->advanceTime(0.25f);
    EXPECT_EQ(log.take(), tick);
  }
}

// One step of ten loop lengths (or more) gives one loopComplete and meets each frame at most
// once, from the old play head to the new one: through the loop's end when the new place in
// its play is not past the old one, else only the frames between them after loopComplete; on
// a state of three plays, up to its end, then complete.
TEST_F(DeliveryTest, OneLongStepGivesOneLoopComplete) {
  struct Case {
    const char* what;
    const char* animation;
    int playTimes;
    float from;  // the play head before the step
    float step;
    Lines events;
    float after;  // the play head after it
  };
  const Case cases[] = {
      {"ten loops from 0.25",
       "three",
       0,
       0.25f,
       10.0f,
       {"a mid", "a end", "a zero", "a loopComplete:three"},
       0.25f},
      {"ten loops from 0.75",
       "three",
       0,
       0.75f,
       10.0f,
       {"a end", "a zero", "a loopComplete:three", "a mid"},
       0.75f},
      {"ten and a half loops from 0.25",
       "three",
       0,
       0.25f,
       10.5f,
       {"a loopComplete:three", "a mid"},
       0.75f},
      {"ten loops of a frame-0 track",
       "one",
       0,
       0.25f,
       10.0f,
       {"a loopComplete:one", "a fire"},
       0.25f},
      {"ten loops over three plays",
       "three",
       3,
       0.25f,
       10.0f,
       {"a mid", "a end", "a loopComplete:three", "a complete:three"},
       1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Armature* armature = runner();
    ASSERT_NE(armature, nullptr);
    Recorder log;
    log.listen(armature, "a");
    AnimationState* state = armature->getAnimation()->fadeIn(c.animation, 0.0f, c.playTimes);
    ASSERT_NE(state, nullptr);
    armature->advanceTime(c.from);
    log.take();
    armature->advanceTime(c.step);
    EXPECT_EQ(log.take(), c.events);
    EXPECT_FLOAT_EQ(state->getCurrentTime(), c.after);
    armature->dispose();
  }
}

// What listeners do to armatures while the queue is emptied: the pass goes on with what is
// left, and an armature disposed meanwhile goes when the pass ends, its events delivered. "a"
// and "b" play "three" on one clock (a first); at a's first frame event ("zero", of the at-once
// step) a's listener acts. The second tick reaches 0.5 s ("mid").
TEST_F(DeliveryTest, ListenersMayChangeArmaturesDuringThePass) {
  using Act = std::function<void(Armature * a, Armature * b, WorldClock & clock)>;
  struct Case {
    const char* what;
    Act act;
    Lines first;
    Lines second;
  };
  const Case cases[] = {
      {"a plays again at once",
       [](Armature* a, Armature*, WorldClock&) { a->getAnimation()->play("one"); },
       {"a start:three", "a zero", "b start:three", "b zero", "a start:one", "a fire"},
       {"b mid"}},
      {"a stops",
       [](Armature* a, Armature*, WorldClock&) { a->getAnimation()->stop(""); },
       {"a start:three", "a zero", "b start:three", "b zero"},
       {"b mid"}},
      {"a disposes itself",
       [](Armature* a, Armature*, WorldClock&) { a->dispose(); },
       {"a start:three", "a zero", "b start:three", "b zero"},
       {"b mid"}},
      {"a disposes b",
       [](Armature*, Armature* b, WorldClock&) { b->dispose(); },
       {"a start:three", "a zero", "b start:three", "b zero"},
       {"a mid"}},
      {"a takes b off the clock",
       [](Armature*, Armature* b, WorldClock& c) { c.remove(b); },
       {"a start:three", "a zero", "b start:three", "b zero"},
       {"a mid"}},
      {"a advances b by hand",
       [](Armature*, Armature* b, WorldClock&) { b->advanceTime(0.25f); },
       {"a start:three", "a zero", "b start:three", "b zero", "b mid"},
       {"a mid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Armature* a = runner();
    Armature* b = runner();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    clock.add(a);
    clock.add(b);
    Recorder log;
    bool acted = false;
    log.then = [&](EventObject* event) {
      if (acted || event->armature != a || event->type != EventObject::FRAME_EVENT) return;
      acted = true;
      c.act(a, b, clock);
    };
    log.listen(a, "a");
    log.listen(b, "b");
    a->getAnimation()->play("three");
    b->getAnimation()->play("three");
    clock.advanceTime(0.25f);
    EXPECT_EQ(log.take(), c.first);
    for (Armature* armature : {a, b}) {
      if (armature->isInPool()) {
        EXPECT_FALSE(clock.contains(armature));
      }
    }
    clock.advanceTime(0.25f);
    EXPECT_EQ(log.take(), c.second);
    for (Armature* armature : {a, b}) {
      if (BaseObject::isLive(armature) && !armature->isInPool()) armature->dispose();
    }
    clock.clear();
  }
}

// A listener that plays "three" again at every start of it keeps queuing events: the pass ends
// after kMaxEventsPerPass of them with a logged line, and the next tick runs as usual.
TEST_F(DeliveryTest, AnEndlessChainOfListenersIsCutOff) {
  Armature* armature = runner();
  ASSERT_NE(armature, nullptr);
  clock.add(armature);
  Animation* animation = armature->getAnimation();
  size_t delivered = 0;
  bool chain = true;
  displayOf(armature)->setEventCallback([&](EventObject* event) {
    ++delivered;
    if (chain && event->type == EventObject::START) animation->play("three");
  });
  animation->play("three");
  testing::internal::CaptureStdout();
  clock.advanceTime(0.25f);
  const std::string logged = testing::internal::GetCapturedStdout();
  EXPECT_EQ(delivered, EventQueue::kMaxEventsPerPass);
  EXPECT_NE(logged.find("10000 events were delivered in one pass"), std::string::npos) << logged;
  EXPECT_EQ(armature->_undeliveredEventCount(), 0u);
  // The last play's state goes on from 0: 0.25 on the next tick, "mid" on the one after.
  chain = false;
  clock.advanceTime(0.25f);
  EXPECT_EQ(animation->getStates().size(), 1u);
  AnimationState* last = animation->getLastAnimationState();
  ASSERT_NE(last, nullptr);
  EXPECT_FLOAT_EQ(last->getCurrentTime(), 0.25f);
  delivered = 0;
  clock.advanceTime(0.25f);
  EXPECT_EQ(delivered, 1u);
  EXPECT_FLOAT_EQ(last->getCurrentTime(), 0.5f);
}

// Delivering the queue costs no allocation once the pools are warm: armatures with children,
// plays replacing each other every tick, listeners on every event.
TEST_F(DeliveryTest, DeliveryAllocatesNothingPerTick) {
  Armature* a = runner();
  Armature* bar = buildFrom("timing", "bar");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(bar, nullptr);
  clock.add(a);
  clock.add(bar);
  size_t delivered = 0;
  for (Armature* armature : {a, bar, bar->getSlot("gunner")->getChildArmature()}) {
    displayOf(armature)->setEventCallback([&delivered](EventObject*) { ++delivered; });
  }
  a->getAnimation()->play("run");
  auto cycle = [&](int count) {
    const char* bars[] = {"fall", "land"};
    for (int i = 0; i < count; ++i) {
      bar->getAnimation()->play(bars[i % 2]);
      clock.advanceTime(0.25f);
    }
  };
  cycle(8);
  const long before = test_support::allocationCount();
  delivered = 0;
  cycle(8);
  EXPECT_EQ(test_support::allocationCount() - before, 0);
  EXPECT_GE(delivered, 8u * 5u);  // bar's fades and start every tick, a's steps
}

}  // namespace
