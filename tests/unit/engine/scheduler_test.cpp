/*
 * Tests a frame scheduler and the main loop's wake-up wait. Each scheduler test builds its own
 * Scheduler, registers callables under integer-made target pointers, steps time with update() and
 * checks which callables ran, with what dt and in what order. Callables made by probe() also
 * report their own destruction through a shared ProbeState, so a test can tell whether a function
 * was freed, how often, and whether that happened during its own call. The waker, its wake counter
 * and the script engine manager are process-wide, so the tests that install something there take
 * it out again before they end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/MainLoopWaker.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptSupport.h"

namespace {

using gale::Scheduler;

// The tests never dereference these pointers, so a small integer is enough to give each target a
// distinct identity.
void* target(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

// Shared record of what a probe saw. `alive` drops to false when the last copy of the probe's
// callable is destroyed; `destroyedWhileRunning` catches destruction during a call.
struct ProbeState {
  int calls = 0;
  bool running = false;
  bool alive = true;
  bool destroyedWhileRunning = false;
  int destructions = 0;
  std::vector<float> dts;
  std::function<void()> inside;  // extra work done during a call
};

// Owns a share of the state it reports to, so the destructor can still write there and the test
// can read the result after the token is gone.
struct Token {
  explicit Token(std::shared_ptr<ProbeState> s) : state(std::move(s)) {}
  ~Token() {
    state->alive = false;
    ++state->destructions;
    // The probe's callable keeps `running` true while `inside` executes, so a token that dies in
    // that window is recorded as destroyed in mid-call.
    if (state->running) state->destroyedWhileRunning = true;
  }
  std::shared_ptr<ProbeState> state;
};

// A callable whose copies share one Token: the token dies with the last copy.
gale::SchedulerFunc probe(const std::shared_ptr<ProbeState>& state) {
  // One token is made per probe() call, not per copy of the callable, so copies dropped inside the
  // scheduler don't count as destructions. A second probe() on the same state makes a second token
  // but doesn't set `alive` back to true.
  auto token = std::make_shared<Token>(state);
  return [token](float dt) {
    // The test holds the state too, so this reference stays valid even if `inside` makes the
    // scheduler drop the last copy of the callable, and the write after it needs no captured
    // token.
    ProbeState& s = *token->state;
    s.running = true;
    ++s.calls;
    s.dts.push_back(dt);
    if (s.inside) s.inside();
    s.running = false;
  };
}

TEST(Scheduler, RepeatTwoRunsThreeTimesAndDestroysItsFunctionOnceAfterTheLastCall) {
  Scheduler scheduler;
  auto state = std::make_shared<ProbeState>();
  // The repeat count excludes the first call: 2 repeats give 3 calls. Each 1.0 step equals the
  // interval, so each update makes exactly one call.
  scheduler.schedule(probe(state), target(1), 1.0f, 2, 0.0f, false, "tick");
  for (int frame = 1; frame <= 2; ++frame) {
    scheduler.update(1.0f);
    EXPECT_EQ(state->calls, frame);
    EXPECT_TRUE(state->alive);
    EXPECT_TRUE(scheduler.isScheduled("tick", target(1)));
  }
  scheduler.update(1.0f);
  EXPECT_EQ(state->calls, 3);
  EXPECT_FALSE(state->alive);
  EXPECT_EQ(state->destructions, 1);
  EXPECT_FALSE(state->destroyedWhileRunning);
  EXPECT_FALSE(scheduler.isScheduled("tick", target(1)));
  // Five more intervals' worth of time must add nothing, since the timer is gone after its last
  // repeat.
  scheduler.update(5.0f);
  EXPECT_EQ(state->calls, 3);
}

// One row of the timer table. `frames` and `callsAfterFrame` are read by the same index, so they
// need equal lengths, and the call counts are running totals, not calls per frame.
struct TimerCase {
  const char* name;
  float interval;
  unsigned repeat;
  float delay;
  std::vector<float> frames;
  std::vector<int> callsAfterFrame;
  // May be shorter than the number of calls, or empty to check no dt at all.
  std::vector<float> firstDts;  // dt given to the first calls
};

TEST(Scheduler, TimerIntervalsRepeatsDelaysAndCatchUp) {
  // Worked through for the 0.5 interval: a 1.25 step makes 2 calls and keeps 0.25, the next 0.25
  // completes a third interval, and 0.4 is too short for a fourth. With the 1.0 delay, one 2.0
  // step fires at 1.0, 1.5 and 2.0, the first call getting the whole delay as its dt. A 10.0 step
  // over an interval of 0.1 has time for about 100 calls, but 4 repeats end it at 5. A 1.0 step
  // over 0.0001 would owe about 10000 calls and stops at kMaxCatchUpCalls.
  const TimerCase cases[] = {
      {"every frame, once", 0.0f, 0, 0.0f, {0.25f, 0.25f}, {1, 1}, {0.25f}},
      {"once after a delay", 0.0f, 0, 2.0f, {1.0f, 1.0f, 1.0f}, {0, 1, 1}, {2.0f}},
      {"interval carries the remainder",
       0.5f,
       Scheduler::kRepeatForever,
       0.0f,
       {1.25f, 0.25f, 0.4f},
       {2, 3, 3},
       {0.5f, 0.5f, 0.5f}},
      {"catch-up stops at the last repeat", 0.1f, 4, 0.0f, {10.0f, 10.0f}, {5, 5}, {}},
      {"delay, then interval", 0.5f, 2, 1.0f, {2.0f}, {3}, {1.0f, 0.5f, 0.5f}},
      {"every frame after a delay runs once per update",
       0.0f,
       Scheduler::kRepeatForever,
       1.0f,
       {1.5f, 0.1f},
       {1, 2},
       {1.0f, 0.1f}},
      {"catch-up is bounded",
       0.0001f,
       Scheduler::kRepeatForever,
       0.0f,
       {1.0f},
       {Scheduler::kMaxCatchUpCalls},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh scheduler per row keeps the endless timers of earlier rows, and their leftover time,
    // out of this one.
    Scheduler scheduler;
    auto state = std::make_shared<ProbeState>();
    scheduler.schedule(probe(state), target(7), c.interval, c.repeat, c.delay, false, "t");
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      scheduler.update(c.frames[i]);
      EXPECT_EQ(state->calls, c.callsAfterFrame[i]) << "after frame " << i;
    }
    for (std::size_t i = 0; i < c.firstDts.size(); ++i) {
      // Stops the test before the next line can index past the recorded calls.
      ASSERT_LT(i, state->dts.size());
      EXPECT_FLOAT_EQ(state->dts[i], c.firstDts[i]) << "call " << i;
    }
  }
}

TEST(Scheduler, UpdateUnscheduledFromInsideItselfIsDestroyedAfterItReturns) {
  Scheduler scheduler;
  auto state = std::make_shared<ProbeState>();
  // Captures by reference: a copy of `state` held in its own `inside` would form a cycle and never
  // be freed.
  state->inside = [&] {
    scheduler.unscheduleUpdate(target(3));
    EXPECT_TRUE(state->alive);  // still running: not destroyed yet
    EXPECT_FALSE(scheduler.hasUpdate(target(3)));
    EXPECT_TRUE(scheduler.isCurrentTargetSalvaged());
  };
  scheduler.schedulePerFrame(probe(state), target(3), 0, false);
  scheduler.update(0.016f);
  EXPECT_EQ(state->calls, 1);
  EXPECT_FALSE(state->alive);
  EXPECT_FALSE(state->destroyedWhileRunning);
  EXPECT_EQ(state->destructions, 1);
  // A second step shows that the entry is really gone, not merely kept from running in the frame
  // that removed it.
  scheduler.update(0.016f);
  EXPECT_EQ(state->calls, 1);
}

TEST(Scheduler, TimerUnschedulingAnotherTargetDuringUpdate) {
  Scheduler scheduler;
  auto victimTimer = std::make_shared<ProbeState>();
  auto victimUpdate = std::make_shared<ProbeState>();
  auto killer = std::make_shared<ProbeState>();
  killer->inside = [&] {
    scheduler.unscheduleAllForTarget(target(2));
    // The victims are not running, so they go at once.
    EXPECT_FALSE(victimTimer->alive);
    EXPECT_FALSE(victimUpdate->alive);
  };
  scheduler.schedule(probe(killer), target(1), 0.0f, false, "killer");
  scheduler.schedule(probe(victimTimer), target(2), 0.0f, false, "victim");  // runs after killer
  scheduler.schedulePerFrame(probe(victimUpdate), target(2), 10, true);      // paused target 2
  // Undoes the paused flag given just above. Without it the victim's update would miss the one
  // call expected below.
  scheduler.resumeTarget(target(2));
  scheduler.update(0.1f);
  EXPECT_EQ(killer->calls, 1);
  EXPECT_EQ(victimTimer->calls, 0);
  EXPECT_EQ(victimUpdate->calls, 1);  // per-frame updates run before timers
  EXPECT_FALSE(scheduler.isScheduled("victim", target(2)));
  EXPECT_FALSE(scheduler.hasUpdate(target(2)));
  // Both are already known to be dead, so a sum of 2 means each was destroyed exactly once.
  EXPECT_EQ(victimTimer->destructions + victimUpdate->destructions, 2);
}

TEST(Scheduler, PausedTargetsDoNotRunUntilResumed) {
  Scheduler scheduler;
  auto a = std::make_shared<ProbeState>();
  auto b = std::make_shared<ProbeState>();
  auto system = std::make_shared<ProbeState>();
  scheduler.schedule(probe(a), target(1), 0.0f, true, "a");  // created paused
  scheduler.schedulePerFrame(probe(b), target(2), 0, false);
  scheduler.schedulePerFrame(probe(system), target(3), Scheduler::kPrioritySystem, false);
  scheduler.update(0.1f);
  EXPECT_EQ(a->calls, 0);
  EXPECT_TRUE(scheduler.isTargetPaused(target(1)));
  scheduler.resumeTarget(target(1));
  scheduler.update(0.1f);
  EXPECT_EQ(a->calls, 1);

  // The returned set is what resumeTargets() takes later, so it names the targets this call
  // paused.
  std::set<void*> paused = scheduler.pauseAllTargets();
  EXPECT_EQ(paused, (std::set<void*>{target(1), target(2)}));  // system update spared
  scheduler.update(0.1f);
  EXPECT_EQ(a->calls, 1);
  // Target 2 ran in the first two updates and missed the third, while the system update ran in all
  // three.
  EXPECT_EQ(b->calls, 2);
  EXPECT_EQ(system->calls, 3);

  scheduler.resumeTargets(paused);
  scheduler.update(0.1f);
  EXPECT_EQ(a->calls, 2);
  EXPECT_EQ(b->calls, 3);

  scheduler.pauseTarget(target(2));
  // Target 1 has only a timer, which carries no priority, and is still included. Target 2 is left
  // out: its update has priority 0, below the minimum of 1, and it was paused already.
  EXPECT_EQ(scheduler.pauseAllTargetsWithMinPriority(1), (std::set<void*>{target(1)}));
  // A target with no entries reads as not paused.
  EXPECT_FALSE(scheduler.isTargetPaused(target(99)));
}

// What is added to a paused target, before or during an update, waits with the target, and
// pausing or resuming a target reaches its update and every timer.
TEST(Scheduler, EntriesAddedToAPausedTargetWaitWithIt) {
  Scheduler scheduler;
  auto update = std::make_shared<ProbeState>();
  auto early = std::make_shared<ProbeState>();
  auto late = std::make_shared<ProbeState>();
  auto adder = std::make_shared<ProbeState>();
  scheduler.schedulePerFrame(probe(update), target(1), 0, false);
  scheduler.pauseTarget(target(1));
  scheduler.schedule(probe(early), target(1), 0.0f, false, "early");
  adder->inside = [&] {
    // The probe raises `calls` before it runs `inside`, so 1 means the first call. Later calls
    // must not register again, as that would replace the entry under test.
    if (adder->calls == 1) scheduler.schedule(probe(late), target(1), 0.0f, false, "late");
  };
  // Priority -1 puts the adder ahead of target 1's update at 0, so "late" is registered while the
  // update is still under way.
  scheduler.schedulePerFrame(probe(adder), target(2), -1, false);
  scheduler.update(0.1f);
  // One update wouldn't be enough: an entry added during an update starts at the next one anyway,
  // so only the second shows that the pause holds "late" back.
  scheduler.update(0.1f);
  EXPECT_EQ(update->calls + early->calls + late->calls, 0);

  scheduler.resumeTarget(target(1));
  scheduler.update(0.1f);
  EXPECT_EQ(update->calls, 1);
  EXPECT_EQ(early->calls, 1);
  EXPECT_EQ(late->calls, 1);

  EXPECT_EQ(scheduler.pauseAllTargets(), (std::set<void*>{target(1), target(2)}));
  scheduler.update(0.1f);
  // Target 1's three entries ran once each, and the adder ran in the three updates before the
  // pause. The last update adds nothing to either.
  EXPECT_EQ(update->calls + early->calls + late->calls + adder->calls, 3 + 3);
}

// A frame's updates and timers run inside one pass of the installed script protocol, which a
// protocol uses to set up once what every call into script needs.
TEST(Scheduler, OneCallbackPassHoldsAFramesUpdatesAndTimers) {
  int passes = 0;
  bool inPass = false;
  // Marks the time between entering and leaving a pass, so a callback can record whether it ran
  // inside one.
  struct PassCounter : gale::ScriptEngineProtocol {
    PassCounter(int* passes, bool* inPass) : passes(passes), inPass(inPass) {}
    void runCallbackPass(void (*pass)(void*), void* data) override {
      ++*passes;
      *inPass = true;
      // The frame's callbacks run within this call, so the flag has to be set before it and
      // cleared after it.
      pass(data);
      *inPass = false;
    }
    int* passes;
    bool* inPass;
  };
  gale::ScriptEngineManager::getInstance()->setScriptEngine(new PassCounter(&passes, &inPass));
  Scheduler scheduler;
  std::vector<bool> seen;
  scheduler.schedulePerFrame([&](float) { seen.push_back(inPass); }, target(1), 0, false);
  scheduler.schedule([&](float) { seen.push_back(inPass); }, target(2), 0.0f, false, "timer");
  scheduler.scheduleScriptFunc([&](float) { seen.push_back(inPass); }, 0.0f, false);
  scheduler.update(0.1f);
  scheduler.update(0.1f);
  EXPECT_EQ(passes, 2);
  // Two updates with three entries each give six records, all made inside a pass.
  EXPECT_EQ(seen, std::vector<bool>(6, true));
  // Takes the protocol out while the scheduler keeps its three entries, so the next update runs
  // the same callbacks without it.
  gale::ScriptEngineManager::destroyInstance();

  // Without a protocol the pass runs alone.
  scheduler.update(0.1f);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(seen, (std::vector<bool>{true, true, true, true, true, true, false, false, false}));
}

TEST(Scheduler, PerFrameUpdatesRunByPriorityThenTimers) {
  Scheduler scheduler;
  std::vector<std::string> order;
  // The inner lambda copies `name`, since the parameter is gone once record() returns, but refers
  // to `order`, which outlives the scheduler's use of it.
  auto record = [&order](std::string name) {
    return [&order, name](float) { order.push_back(name); };
  };
  // Registered first yet expected last, so the order can't come from registration alone.
  scheduler.schedule(record("timer"), target(9), 0.0f, false, "t");
  scheduler.schedulePerFrame(record("p5"), target(1), 5, false);
  scheduler.schedulePerFrame(record("n3"), target(2), -3, false);
  scheduler.schedulePerFrame(record("z-first"), target(3), 0, false);
  scheduler.schedulePerFrame(record("n10"), target(4), -10, false);
  scheduler.schedulePerFrame(record("z-second"), target(5), 0, false);
  scheduler.schedulePerFrame(record("system"), target(6), Scheduler::kPrioritySystem, false);
  // A step of zero still runs per-frame updates and timers with a zero interval.
  scheduler.update(0.0f);
  // Lower priorities run first, and the two updates at 0 keep their registration order.
  EXPECT_EQ(order, (std::vector<std::string>{"system", "n10", "n3", "z-first", "z-second", "p5",
                                             "timer"}));

  // Replacing an update moves it to its new priority.
  order.clear();
  scheduler.schedulePerFrame(record("p5-now-n20"), target(1), -20, false);
  scheduler.update(0.0f);
  // Index 0 is still the system update; -20 now comes ahead of -10.
  EXPECT_EQ(order.at(1), "p5-now-n20");
}

TEST(Scheduler, UnscheduleAllSparesSystemEntriesAndMinPriorityKeepsLowerUpdates) {
  Scheduler scheduler;
  std::vector<std::shared_ptr<ProbeState>> s(4);
  for (auto& p : s) p = std::make_shared<ProbeState>();
  scheduler.schedulePerFrame(probe(s[0]), target(1), Scheduler::kPrioritySystem, false);
  scheduler.schedulePerFrame(probe(s[1]), target(2), -5, false);
  scheduler.schedulePerFrame(probe(s[2]), target(3), 5, false);
  scheduler.schedule(probe(s[3]), target(1), 0.0f, false, "timer");

  // Removes the update at 5 and also the timer, although the timer's target owns a system update
  // that stays. The update at -5 is below the minimum and survives.
  scheduler.unscheduleAllWithMinPriority(0);
  EXPECT_TRUE(s[0]->alive);
  EXPECT_TRUE(s[1]->alive);
  EXPECT_FALSE(s[2]->alive);
  EXPECT_FALSE(s[3]->alive);

  scheduler.unscheduleAll();
  EXPECT_TRUE(s[0]->alive);
  EXPECT_FALSE(s[1]->alive);
  scheduler.update(0.1f);
  EXPECT_EQ(s[0]->calls, 1);

  // Only a minimum as low as the system priority itself removes the system update.
  scheduler.unscheduleAllWithMinPriority(Scheduler::kPrioritySystem);
  EXPECT_FALSE(s[0]->alive);
}

TEST(Scheduler, SameKeyReplacesTheRegistration) {
  Scheduler scheduler;
  auto first = std::make_shared<ProbeState>();
  auto second = std::make_shared<ProbeState>();
  scheduler.schedule(probe(first), target(1), 1.0f, false, "k");
  // The replacement counts from zero with its own interval: nothing at 1.0, one call at 2.0.
  scheduler.schedule(probe(second), target(1), 2.0f, false, "k");
  EXPECT_FALSE(first->alive);
  scheduler.update(1.0f);
  EXPECT_EQ(second->calls, 0);
  scheduler.update(1.0f);
  EXPECT_EQ(second->calls, 1);
  EXPECT_EQ(first->calls, 0);
  // The same key on another target is another registration.
  scheduler.schedule(probe(first), target(2), 1.0f, false, "k");
  EXPECT_TRUE(scheduler.isScheduled("k", target(1)));
  EXPECT_TRUE(scheduler.isScheduled("k", target(2)));
}

TEST(Scheduler, RegistrationsMadeDuringAnUpdateStartNextUpdate) {
  Scheduler scheduler;
  auto late = std::make_shared<ProbeState>();
  bool added = false;
  scheduler.schedulePerFrame(
      [&](float) {
        // Registers on the first call only; otherwise each frame would replace target 2's update.
        if (added) return;
        added = true;
        // Priority -100 would sort ahead of the entry now running, yet it must still wait for the
        // next update.
        scheduler.schedulePerFrame(probe(late), target(2), -100, false);
        // The registration can be seen at once, even though its first call is still to come.
        EXPECT_TRUE(scheduler.hasUpdate(target(2)));
      },
      target(1), 0, false);
  scheduler.update(0.1f);
  EXPECT_EQ(late->calls, 0);
  scheduler.update(0.1f);
  EXPECT_EQ(late->calls, 1);
}

TEST(Scheduler, NestedUpdateIsRefused) {
  Scheduler scheduler;
  int calls = 0;
  scheduler.schedulePerFrame(
      [&](float) {
        ++calls;
        // Were this call to run the entries, it would re-enter this same function without end; the
        // count of 1 shows it returns without running them.
        scheduler.update(1.0f);
      },
      target(1), 0, false);
  scheduler.update(0.1f);
  EXPECT_EQ(calls, 1);
}

TEST(Scheduler, TimeScaleScalesEveryStep) {
  Scheduler scheduler;
  EXPECT_FLOAT_EQ(scheduler.getTimeScale(), 1.0f);
  auto update = std::make_shared<ProbeState>();
  auto timer = std::make_shared<ProbeState>();
  scheduler.schedulePerFrame(probe(update), target(1), 0, false);
  scheduler.schedule(probe(timer), target(2), 1.0f, false, "t");
  scheduler.setTimeScale(0.5f);
  // Each 1.0 step becomes 0.5 after scaling, so the timer with interval 1.0 needs two of them.
  scheduler.update(1.0f);
  EXPECT_FLOAT_EQ(update->dts.at(0), 0.5f);
  EXPECT_EQ(timer->calls, 0);
  scheduler.update(1.0f);
  EXPECT_EQ(timer->calls, 1);

  // A negative, NaN or infinite scale is ignored, leaving the last accepted value of 0.5 in force.
  for (float bad :
       {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    scheduler.setTimeScale(bad);
    EXPECT_FLOAT_EQ(scheduler.getTimeScale(), 0.5f);
  }
  scheduler.update(std::numeric_limits<float>::quiet_NaN());  // counts as 0
  EXPECT_FLOAT_EQ(update->dts.back(), 0.0f);
}

TEST(Scheduler, FunctionsPostedFromEightThreadsRunOnTheNextUpdateInPerThreadOrder) {
  Scheduler scheduler;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<std::pair<int, int>> ran;  // touched only on this thread, inside update()
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&scheduler, &ran, t] {
      for (int i = 0; i < kPerThread; ++i) {
        scheduler.performFunctionInGaleThread([&ran, t, i] { ran.emplace_back(t, i); });
      }
    });
  }
  // Joining first means all 4000 functions are queued before update() runs, so the size check
  // below is exact.
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(ran.empty());

  bool postedInside = false;
  // The outer function is queued before the update and posts the inner one while the queue is
  // being run.
  scheduler.performFunctionInGaleThread(
      [&] { scheduler.performFunctionInGaleThread([&] { postedInside = true; }); });
  scheduler.update(0.0f);
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(kThreads * kPerThread));
  std::vector<int> next(kThreads, 0);
  // `next[t]` holds the index expected next from thread t. Functions of different threads may
  // interleave freely, but each thread's own must come out as 0, 1, 2 and so on.
  for (auto [t, i] : ran) EXPECT_EQ(i, next[t]++);
  EXPECT_FALSE(postedInside);  // posted while the queue ran: waits for the next update
  scheduler.update(0.0f);
  EXPECT_TRUE(postedInside);
}

// A plain int is enough because the tests join the thread that wakes the loop before they read it.
int g_wakes = 0;
void countWake() { ++g_wakes; }

// Prompt functions wake the loop on every post, run at the first of runPromptFunctions and the
// next update (after the ordinary posted ones), once each, and are dropped with the rest.
TEST(Scheduler, PromptFunctionsWakeTheLoopAndRunAtTheFirstChance) {
  gale::setMainLoopWaker(countWake);
  g_wakes = 0;
  Scheduler scheduler;
  std::vector<std::string> ran;
  std::thread([&] {
    scheduler.performFunctionInGaleThreadPromptly([&] { ran.push_back("prompt 1"); });
  }).join();
  EXPECT_EQ(g_wakes, 1);
  scheduler.runPromptFunctions();
  EXPECT_EQ(ran, (std::vector<std::string>{"prompt 1"}));
  // Neither this call nor the update after it may run the function again, whichever comes first.
  scheduler.runPromptFunctions();
  scheduler.update(0.0f);
  EXPECT_EQ(ran.size(), 1u);  // ran once

  scheduler.performFunctionInGaleThreadPromptly([&] { ran.push_back("prompt 2"); });
  // Posted after the prompt function but run before it, as an update takes the ordinary queue
  // first.
  scheduler.performFunctionInGaleThread([&] { ran.push_back("ordinary"); });
  scheduler.update(0.0f);
  EXPECT_EQ(ran, (std::vector<std::string>{"prompt 1", "ordinary", "prompt 2"}));

  scheduler.performFunctionInGaleThreadPromptly([&] { ran.push_back("dropped"); });
  // Clears the prompt functions along with the ordinary ones.
  scheduler.removeAllFunctionsToBePerformedInGaleThread();
  scheduler.runPromptFunctions();
  scheduler.update(0.0f);
  EXPECT_EQ(ran.size(), 3u);
  // One wake for each of the three prompt posts, including the dropped one; the ordinary post adds
  // none.
  EXPECT_EQ(g_wakes, 3);
  gale::setMainLoopWaker(nullptr);
  scheduler.performFunctionInGaleThreadPromptly([] {});
  EXPECT_EQ(g_wakes, 3);  // no waker: nothing to wake
}

TEST(Scheduler, DroppedQueueAndDestroyedSchedulerFreeTheirFunctions) {
  auto state = std::make_shared<ProbeState>();
  auto posted = std::make_shared<ProbeState>();
  {
    Scheduler scheduler;
    // Posted functions take no dt, so probe() doesn't fit here and the token is captured directly.
    auto token = std::make_shared<Token>(posted);
    scheduler.performFunctionInGaleThread([token] { ++token->state->calls; });
    // Gives up the test's own share, leaving the queued function as the token's last owner.
    token.reset();
    scheduler.removeAllFunctionsToBePerformedInGaleThread();
    EXPECT_FALSE(posted->alive);
    // Never run or unscheduled, so only the scheduler's destructor at the end of this scope can
    // free it.
    scheduler.schedule(probe(state), target(1), 1.0f, false, "t");
  }
  EXPECT_EQ(posted->calls, 0);
  EXPECT_FALSE(state->alive);
  EXPECT_EQ(state->destructions, 1);
}

TEST(Scheduler, ScriptEntriesRunUntilUnscheduled) {
  Scheduler scheduler;
  auto state = std::make_shared<ProbeState>();
  unsigned id = scheduler.scheduleScriptFunc(probe(state), 0.5f, false);
  EXPECT_NE(id, 0u);
  scheduler.update(1.0f);
  // One 1.0 step holds two 0.5 intervals, and no repeat limit applies to script entries.
  EXPECT_EQ(state->calls, 2);
  scheduler.unscheduleScriptEntry(id);
  EXPECT_FALSE(state->alive);
  scheduler.update(1.0f);
  EXPECT_EQ(state->calls, 2);
}

TEST(Scheduler, ManyRegistrationsChurnWithoutLosingLiveOnes) {
  Scheduler scheduler;
  int live = 0;
  // Starts at 1 so that no target is a null pointer.
  for (std::uintptr_t t = 1; t <= 2000; ++t) {
    scheduler.schedulePerFrame([&live](float) { ++live; }, target(t), 0, false);
  }
  // Removes the odd-numbered targets, leaving gaps between the 1000 even ones that must still run.
  for (std::uintptr_t t = 1; t <= 2000; t += 2) scheduler.unscheduleUpdate(target(t));
  scheduler.update(0.0f);
  // `live` counts calls, so 1000 after a single update means each remaining entry ran once and no
  // removed one did.
  EXPECT_EQ(live, 1000);
}

}  // namespace

// The main loop's wait ends at a wake-up from another thread, at one that came before it, and at
// input on the descriptor it watches; it takes the wake-ups, so the next wait sleeps again. An
// installed waker is called as well.
TEST(MainLoopWaker, WakeUpsAndInputEndTheWaitWhichTakesTheWakeUps) {
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
  };
  gale::setMainLoopWaker(countWake);
  g_wakes = 0;
  Clock::time_point start = Clock::now();
  // The delay lets the wait below begin first. If it hasn't, the wake-up is kept and the result is
  // the same.
  std::thread waker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gale::wakeMainLoop();
  });
  // Each wait for a wake-up below would last a minute if nothing ended it: it returns true when
  // woken, and the bound sits far from both.
  EXPECT_TRUE(gale::waitForMainLoopWake(60.0));
  // Must come before the counter is read, because the waker thread is the one that raises it.
  waker.join();
  EXPECT_LT(seconds(start), 20.0);
  EXPECT_EQ(g_wakes, 1);
  gale::setMainLoopWaker(nullptr);

  // Two wake-ups with no wait between them are both used up by a single wait.
  gale::wakeMainLoop();
  gale::wakeMainLoop();
  start = Clock::now();
  EXPECT_TRUE(gale::waitForMainLoopWake(60.0));  // woken before the wait
  EXPECT_LT(seconds(start), 20.0);
  start = Clock::now();
  EXPECT_FALSE(gale::waitForMainLoopWake(0.03));  // both taken: this one times out
  // Slightly under the 0.03 timeout, to leave room for clock rounding.
  EXPECT_GE(seconds(start), 0.025);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  start = Clock::now();
  // The byte is never read, so it is input waiting on the descriptor, not a wake-up, that ends
  // this wait.
  EXPECT_TRUE(gale::waitForMainLoopWake(60.0, fds[0]));
  EXPECT_LT(seconds(start), 20.0);
  close(fds[0]);
  close(fds[1]);
  // No descriptor is passed this time, so a true result could only come from a leftover wake-up,
  // and the input above must not have left one.
  EXPECT_FALSE(gale::waitForMainLoopWake(0.0));  // only looks
}
