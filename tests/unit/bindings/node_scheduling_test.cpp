// Scheduling from script (registration entry 4): what the id, key and record tables hold while
// a scheduler runs script callbacks, what the engine still holds after unscheduling, rooting of
// plain targets, and the cleanup that takes every script schedule down.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_node.h"
#include "bindings/manual/jsb_node_keep.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Scheduler.h"

namespace {

// Runs script that schedules timers and updates, and checks the results against the bindings' own
// table counts and against the engine's scheduler. At engine start a small keep-alive stub is
// defined and the bindings are registered. The fixture then exposes a private scheduler as `sch`,
// where time passes only when a test calls update. Tests drive it through run, value, number and
// truth, and read scriptScheduleCounts before and after. The last tests compare the exact text of
// the reports for refused calls. The engine must be cleaned up before the scheduler is released.
bool registerScriptSide(se::Object* global) {
  // The keep-alive links of the game's boot script, then entries 3 and 4.
  se::ScriptEngine::getInstance()->evalString(
      "var jsb = { registerNativeRef: function (o, t) {"
      "  var r = o.__refs || (o.__refs = []); if (r.indexOf(t) < 0) r.push(t); },"
      "  unregisterNativeRef: function (o, t) {"
      "  var r = o.__refs, i = r ? r.indexOf(t) : -1; if (i >= 0) r.splice(i, 1); } };");
  // The node bindings are registered only if the first registration succeeded.
  return js_gale_register_all(global) && js_node_register_all(global);
}

// Only compared as text inside the expected reports; the file is not opened.
const char* const kPath = "src/bindings/manual/jsb_node.cpp";

class NodeSchedulingTest : public ::testing::Test {
 protected:
  // The registration function has to be added before start, which runs it. The script object for
  // the scheduler can only be made once the engine runs.
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(registerScriptSide);
    ASSERT_TRUE(engine->start());
    // A scheduler that only the test advances, as script sees it: `sch`.
    scheduler = new gale::Scheduler();
    // Roots the new script object until the global `sch` holds it.
    se::Value wrapper;
    ASSERT_TRUE(native_ptr_to_seval<gale::Scheduler>(scheduler, &wrapper));
    engine->getGlobalObject()->setProperty("sch", wrapper);
  }
  // Cleanup takes the script schedules off the scheduler and gives back the wrapper's reference,
  // so the test's own reference must last until after it. The pool is emptied last.
  void TearDown() override {
    engine->cleanup();
    scheduler->release();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  // Fails only when the evaluation fails. A binding call refused for its arguments just logs and
  // gives undefined, so tests look at the counts or at script state afterwards.
  void run(const std::string& script) {
    EXPECT_TRUE(engine->evalString(script.c_str(), -1, nullptr, "test.js")) << script;
  }
  se::Value value(const std::string& expression) {
    se::Value result;
    // The parentheses make the text an expression, so one that starts with a brace is not read as
    // a block.
    EXPECT_TRUE(engine->evalString(("(" + expression + ")").c_str(), -1, &result, "test.js"))
        << expression;
    return result;
  }
  double number(const std::string& expression) { return value(expression).toNumber(); }
  bool truth(const std::string& expression) {
    se::Value v = value(expression);
    // A result that is not a boolean counts as false, so a number or an object never passes for
    // true.
    return v.isBoolean() && v.toBoolean();
  }
  // The engine knows a script target by an id number stored on the object, passed where a pointer
  // is expected. It is an identity and must never be dereferenced. The object must have been
  // scheduled at least once, or it has no id to read.
  void* engineTarget(const std::string& object) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(number(object + ".__seScheTargetId")));
  }
  // The key under which `object`'s timed callback runs on the engine, or "" (keys are made in
  // one count for the whole process, so the tests look them up).
  std::string scheduledKey(const std::string& object) {
    void* target = engineTarget(object);
    // Tries key numbers upwards from 0, so with several timers on one target it returns the one
    // with the lowest number. The bound only ends the search when the target has no timer.
    for (int i = 0; i < 100000; ++i) {
      const std::string key = "__node_schedule_key:" + std::to_string(i);
      if (scheduler->isScheduled(key, target)) return key;
    }
    return "";
  }

  // One engine shared by the whole process, which is why TearDown has to clean it up after each
  // test.
  se::ScriptEngine* engine = nullptr;
  // Holds the test's own reference from new, given back in TearDown.
  gale::Scheduler* scheduler = nullptr;
};

TEST_F(NodeSchedulingTest, ATimerRunsItsRepeatsThenLeavesTheTables) {
  run("var tgt = {}, calls = 0, self = null;"
      "function tick(dt) { calls++; self = this; }"
      "sch.schedule(tick, tgt, 0, 2, 0, false);");
  EXPECT_GE(number("tgt.__seScheTargetId"), 1);
  EXPECT_GE(number("tick.__seScheFuncId"), 1);
  // A copy taken at this moment, so it has to be fetched again after the updates.
  ScriptScheduleCounts counts = scriptScheduleCounts();
  EXPECT_EQ(counts.scheduleRecords, 1u);
  EXPECT_EQ(counts.liveRegistrations, 1u);
  // A plain object has no native to keep it, so the schedule itself must root it.
  EXPECT_EQ(counts.rootedTargets, 1u);
  EXPECT_TRUE(truth("sch.isScheduled(tick, tgt)"));
  // Five updates are more than the three calls need, so one call too many would show in the count.
  for (int i = 0; i < 5; ++i) scheduler->update(0.1f);
  // Repeat 2: three calls, with the target as this.
  EXPECT_EQ(number("calls"), 3);
  EXPECT_TRUE(truth("self === tgt"));
  counts = scriptScheduleCounts();
  // Nobody called unschedule: the timer ran out by itself, and its record, target, registration
  // and root must all go with it.
  EXPECT_EQ(counts.scheduleRecords, 0u);
  EXPECT_EQ(counts.scheduleTargets, 0u);
  EXPECT_EQ(counts.liveRegistrations, 0u);
  EXPECT_EQ(counts.rootedTargets, 0u);
  EXPECT_FALSE(truth("sch.isScheduled(tick, tgt)"));
}

TEST_F(NodeSchedulingTest, SchedulingTheSameFunctionAgainReplacesItsRegistration) {
  run("var tgt = {}, other = {}, calls = 0; function tick() { calls++; }"
      "sch.schedule(tick, tgt, 1, false);");
  // Remembered so that the engine can be asked about the old key after the replacement.
  const std::string first = scheduledKey("tgt");
  ASSERT_FALSE(first.empty());
  run("sch.schedule(tick, tgt, 1, false);");
  const std::string second = scheduledKey("tgt");
  EXPECT_NE(second, first);
  // The old registration has left the engine as well, not just the bindings' tables. Otherwise the
  // callback would run twice per interval.
  EXPECT_FALSE(scheduler->isScheduled(first, engineTarget("tgt")));
  EXPECT_EQ(scriptScheduleCounts().scheduleRecords, 1u);
  EXPECT_EQ(scriptScheduleCounts().liveRegistrations, 1u);
  // Still linked to its target after the replacement.
  EXPECT_TRUE(truth("tgt.__refs.length === 1 && tgt.__refs[0] === tick"));
  // The same function on a second target: one callback id, two records.
  const double funcId = number("tick.__seScheFuncId");
  // Uses the form with the target first. The callback keeps its id, while the second target gets a
  // record of its own.
  run("sch.schedule(other, tick, 1, false);");
  EXPECT_EQ(number("tick.__seScheFuncId"), funcId);
  EXPECT_EQ(scriptScheduleCounts().scheduleRecords, 2u);
  EXPECT_EQ(scriptScheduleCounts().scheduleTargets, 2u);
  scheduler->update(1.0f);
  // One call for each of the two targets, after one full interval of 1 second.
  EXPECT_EQ(number("calls"), 2);
}

TEST_F(NodeSchedulingTest, UnscheduleFindsByFunctionOrByKeyText) {
  run("var tgt = {}; function a() {} function b() {}"
      "sch.schedule(a, tgt, 1, false); sch.schedule(b, tgt, 1, false);");
  EXPECT_TRUE(truth("tgt.__refs.indexOf(a) >= 0 && tgt.__refs.indexOf(b) >= 0"));
  // Finds the timer by function and target, so b on the same target must stay.
  run("sch.unschedule(a, tgt);");
  EXPECT_FALSE(truth("sch.isScheduled(a, tgt)"));
  // An unschedule from script also drops the callback's link to its target.
  EXPECT_TRUE(truth("tgt.__refs.indexOf(a) < 0 && tgt.__refs.indexOf(b) >= 0"));
  EXPECT_TRUE(truth("sch.isScheduled(b, tgt)"));
  // Only b is left on the target, so the key found here must be b's.
  const std::string key = scheduledKey("tgt");
  EXPECT_TRUE(truth("sch.isScheduled('" + key + "', tgt)"));
  run("sch.unscheduleCallbackForTarget(tgt, '" + key + "');");
  EXPECT_TRUE(scheduledKey("tgt").empty());
  EXPECT_EQ(scriptScheduleCounts().scheduleRecords, 0u);
  // Nothing left to find: one debug line, and the call still succeeds.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // b is already gone and 7 matches no timer. Both calls are harmless misses, and each writes one
  // line.
  run("sch.unschedule(b, tgt); sch.unschedule(tgt, 7);");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "D/jsbridge (886): WARNING: Scheduler_unscheduleCommon not found\n"
            "D/jsbridge (886): WARNING: Scheduler_unscheduleCommon not found\n");
  // A miss is not an error, so the error log stays empty.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(NodeSchedulingTest, ATargetIsRootedOnlyWhileItHasSchedules) {
  run("var tgt = {}; function a() {} function b() {}"
      "sch.schedule(a, tgt, 1, false); sch.schedule(b, tgt, 1, false);"
      "sch.scheduleUpdate(tgt, 0, false);");
  // Three schedules on one object still make one rooted target.
  EXPECT_EQ(scriptScheduleCounts().rootedTargets, 1u);
  run("sch.unschedule(a, tgt); sch.unschedule(b, tgt);");
  // The update entry still holds it.
  EXPECT_EQ(scriptScheduleCounts().rootedTargets, 1u);
  // The last schedule goes and the root with it. Dropping the root earlier would let the object be
  // collected while its update is still registered.
  run("sch.unscheduleUpdate(tgt);");
  EXPECT_EQ(scriptScheduleCounts().rootedTargets, 0u);
  // A node's script object is kept through the node instead (rooted while the node is shown,
  // and until the next refresh): the functions script put on it must outlive a collection.
  run("var node = new ge.Node(); sch.schedule(a, node, 1, false);");
  EXPECT_EQ(scriptScheduleCounts().scheduleRecords, 1u);
  // No root as a plain target: the node record counted below keeps the object instead.
  EXPECT_EQ(scriptScheduleCounts().rootedTargets, 0u);
  EXPECT_EQ(jsb::nodeKeepCounts().rooted, 1u);
  run("sch.unschedule(a, node);");
  // Releasing a node's link takes effect at the refresh, so the record count can only be checked
  // after it.
  jsb::refreshNodeKeeps();
  EXPECT_EQ(jsb::nodeKeepCounts().nodes, 0u);
}

TEST_F(NodeSchedulingTest, APlainTargetCanBeCollectedOnceItsSchedulesAreGone) {
  run("var ref = (function () {"
      "  var tgt = {}; sch.schedule(function () {}, tgt, 1, false);"
      "  sch.scheduleUpdate(tgt, 0, false); return new WeakRef(tgt); })();");
  // The function that made the target has returned and the WeakRef does not hold it, so only its
  // schedules can keep it through this collection.
  engine->garbageCollect();
  EXPECT_TRUE(truth("ref.deref() !== undefined"));
  // One call has to remove both the timer and the update, because either of them alone would keep
  // the target rooted.
  run("sch.unscheduleAllForTarget(ref.deref());");
  engine->garbageCollect();
  EXPECT_TRUE(truth("ref.deref() === undefined"));
}

TEST_F(NodeSchedulingTest, AnUpdateThatReschedulesItselfKeepsItsNewRegistration) {
  run("var obj = { n: 0, update: function () {"
      "  this.n++; if (this.n === 1) sch.scheduleUpdate(this, 3, false); } };"
      "sch.scheduleUpdateForTarget(obj, 0, false);");
  // The first update replaces the entry while its function is running, with priority 3 in place of
  // 0. Exactly one call per update, 3 in all, shows that the new entry was neither lost nor run
  // twice in one pass.
  for (int i = 0; i < 3; ++i) scheduler->update(0.1f);
  EXPECT_EQ(number("obj.n"), 3);
  // The replaced function was destroyed after its call; its notifier left the new entry.
  EXPECT_EQ(scriptScheduleCounts().updateEntries, 1u);
  EXPECT_EQ(scriptScheduleCounts().liveRegistrations, 1u);
  run("sch.unscheduleUpdate(obj);");
  // The id stays on the object after unscheduling, so the engine can still be asked about it.
  EXPECT_FALSE(scheduler->hasUpdate(engineTarget("obj")));
  EXPECT_EQ(scriptScheduleCounts().updateEntries, 0u);
}

TEST_F(NodeSchedulingTest, NodesCollectedWithTheirUpdatesScheduledAreSkippedSafely) {
  // A node's own registrations do not keep its script object: nodes that script forgets are
  // collected, possibly in the middle of their registration's work, which must not crash.
  run("var moved = 0; function move() { moved++; this.setPositionX(this.getPositionX() + 1); }"
      "(function () { for (var i = 0; i < 4000; i++) {"
      "  var n = new ge.Node(); n.setScheduler(sch); n.update = move; n.scheduleUpdate();"
      "  sch.resumeTarget(n); } })();");
  // All entries are in place although the script function that made the nodes has returned and
  // left no variable for them.
  EXPECT_EQ(scriptScheduleCounts().updateEntries, 4000u);
  // Updates and collections take turns, so later passes meet entries whose script objects may be
  // gone.
  for (int i = 0; i < 6; ++i) {
    scheduler->update(0.1f);
    engine->garbageCollect();
  }
  // How many nodes move depends on when they are collected, so only a lower bound can be checked.
  EXPECT_GT(number("moved"), 0);
}

TEST_F(NodeSchedulingTest, AnUpdateTargetWithoutUpdateFunctionIsSkipped) {
  run("var obj = { n: 0, update: function () { this.n++; } };"
      "sch.scheduleUpdate(obj, 0, false);");
  scheduler->update(0.1f);
  // The entry stays registered. The update function is looked up on the object for the call, so
  // deleting it takes effect at the next update.
  run("delete obj.update;");
  scheduler->update(0.1f);
  // Still 1 from the update before the deletion: the second pass skipped the object without an
  // error.
  EXPECT_EQ(number("obj.n"), 1);
  EXPECT_EQ(scriptScheduleCounts().updateEntries, 1u);
}

TEST_F(NodeSchedulingTest, MinPriorityUnscheduleKeepsLowerUpdatesAndDropsEveryTimer) {
  // The limit is 5, so the update with priority 5 goes and the one with 4 stays. Timers have no
  // priority and are all dropped.
  run("var low = { n: 0, update: function () { this.n++; } };"
      "var high = { n: 0, update: function () { this.n++; } };"
      "var tgt = {}, ticks = 0; function tick() { ticks++; }"
      "sch.scheduleUpdate(low, 4, false); sch.scheduleUpdate(high, 5, false);"
      "sch.schedule(tick, tgt, 0, false);"
      "sch.unscheduleAllCallbacksWithMinPriority(5);");
  scheduler->update(0.1f);
  EXPECT_EQ(number("low.n"), 1);
  EXPECT_EQ(number("high.n"), 0);
  EXPECT_EQ(number("ticks"), 0);
  const ScriptScheduleCounts counts = scriptScheduleCounts();
  EXPECT_EQ(counts.updateEntries, 1u);
  EXPECT_EQ(counts.scheduleRecords, 0u);
  EXPECT_EQ(counts.rootedTargets, 1u);  // low, which keeps its update
}

TEST_F(NodeSchedulingTest, PauseAllTargetsListsScriptTargetsFirst) {
  run("var t1 = {}, t2 = { update: function () {} }; function f() {}"
      "sch.schedule(f, t1, 1, false); sch.scheduleUpdate(t2, 0, false);");
  // Only its address matters, as the identity of a target that script knows nothing about.
  int nativeTarget = 0;
  scheduler->schedulePerFrame([](float) {}, &nativeTarget, 0, false);
  run("var paused = sch.pauseAllTargets();");
  // The array has room for all three paused targets, but the native one has no script object. Its
  // place, index 2, stays a hole, which the `in` test below checks.
  EXPECT_EQ(number("paused.length"), 3);
  EXPECT_TRUE(truth("paused.indexOf(t1) >= 0 && paused.indexOf(t2) >= 0 && !(2 in paused)"));
  EXPECT_TRUE(truth("sch.isTargetPaused(t1) && sch.isTargetPaused(t2)"));
  // The native target is paused too, even though the array cannot name it.
  EXPECT_TRUE(scheduler->isTargetPaused(&nativeTarget));
  run("sch.resumeTarget(t1);");
  EXPECT_TRUE(truth("!sch.isTargetPaused(t1) && sch.isTargetPaused(t2)"));
  // Targets that were never scheduled, and values that are not objects, do nothing.
  EXPECT_TRUE(truth("sch.isTargetPaused({}) === false && sch.isTargetPaused(5) === false"));
  // Nothing to compare here: run fails if one of these calls breaks the evaluation.
  run("sch.pauseTarget({}); sch.resumeTarget('x'); sch.unscheduleAllForTarget(3);");
}

TEST_F(NodeSchedulingTest, ScheduleArgumentForms) {
  // (target, callback, interval, paused): forever, no delay, paused.
  run("var a = {}, an = 0; sch.schedule(a, function () { an++; }, 1, true);");
  EXPECT_TRUE(truth("sch.isTargetPaused(a)"));
  // Five intervals pass while the target is paused, and none of them counts.
  scheduler->update(5.0f);
  EXPECT_EQ(number("an"), 0);
  run("sch.resumeTarget(a);");
  // Ten intervals give exactly ten calls, so the time spent paused is not made up for after the
  // resume.
  for (int i = 0; i < 10; ++i) scheduler->update(1.0f);
  EXPECT_EQ(number("an"), 10);
  // (callback, target, interval, repeat, delay): the first call after the delay, then
  // repeat + 1 calls in all.
  run("var b = {}, bn = 0; sch.schedule(function () { bn++; }, b, 1, 3, 0.5);");
  // This form was called without a paused argument, and the target then starts running.
  EXPECT_FALSE(truth("sch.isTargetPaused(b)"));
  scheduler->update(0.25f);
  EXPECT_EQ(number("bn"), 0);
  // 0.25 and 0.25 reach the delay of 0.5 exactly, as both are exact in binary floating point, so
  // the first call falls in this update.
  scheduler->update(0.25f);
  EXPECT_EQ(number("bn"), 1);
  for (int i = 0; i < 10; ++i) scheduler->update(1.0f);
  // One call after the delay and 3 repeats make 4. The other updates in the loop add nothing.
  EXPECT_EQ(number("bn"), 4);
}

TEST_F(NodeSchedulingTest, CleanupTakesEveryScriptScheduleDown) {
  run("var tgt = {}, obj = { update: function () {} }; function tick() {}"
      "sch.schedule(tick, tgt, 0, false); sch.scheduleUpdate(obj, 0, false);"
      "var node = new ge.Node(); sch.schedule(tick, node, 1, false);");
  // Ids and key are read now because reading them needs the running engine, and they are used
  // after it is gone.
  void* timerTarget = engineTarget("tgt");
  void* updateTarget = engineTarget("obj");
  const std::string key = scheduledKey("tgt");
  ASSERT_FALSE(key.empty());
  // The timer on tgt, the update on obj and the timer on the node.
  EXPECT_EQ(scriptScheduleCounts().liveRegistrations, 3u);
  scheduler->retain();  // the script wrapper gives its reference back at cleanup
  engine->cleanup();
  const ScriptScheduleCounts counts = scriptScheduleCounts();
  EXPECT_EQ(counts.scheduleTargets, 0u);
  EXPECT_EQ(counts.scheduleRecords, 0u);
  EXPECT_EQ(counts.updateEntries, 0u);
  EXPECT_EQ(counts.rootedTargets, 0u);
  EXPECT_EQ(counts.liveRegistrations, 0u);
  // The tables are empty, but the engine keeps entries of its own, so it is asked directly with
  // the saved ids.
  EXPECT_FALSE(scheduler->isScheduled(key, timerTarget));
  EXPECT_FALSE(scheduler->hasUpdate(updateTarget));
  scheduler->update(0.1f);  // nothing of the dead virtual machine runs
  scheduler->release();
  // Starts the engine again and puts `sch` back, so TearDown finds what SetUp leaves. The
  // registration function has to be added anew before this start.
  engine->addModuleRegisterFunction(registerScriptSide);
  ASSERT_TRUE(engine->start());
  se::Value wrapper;
  ASSERT_TRUE(native_ptr_to_seval<gale::Scheduler>(scheduler, &wrapper));
  engine->getGlobalObject()->setProperty("sch", wrapper);
}

// The reports of bad calls: exact texts, with the fixed line numbers.
struct BadCall {
  const char* script;
  std::string out;  // the engine log (stdout)
  std::string err;  // the error log (stderr)
};

std::string site(int line, const char* function, const char* text) {
  return "jsb: ERROR: File " + std::string(kPath) + ": Line: " + std::to_string(line) +
         ", Function: " + function + "\n" + text + "\n";
}
// Expected closing line for a refused call. The number appears twice, in the tag and after the
// path, so 1277 gives "(1277)" and ":1277".
std::string invoke(int line, const char* function) {
  return "E/jsbridge (" + std::to_string(line) + "): [ERROR] Failed to invoke " + function +
         ", location: " + kPath + ":" + std::to_string(line) + "\n";
}
// Expected line for a wrong argument count. The text is what follows the colon, such as "2,
// expected: >=3" for two arguments where three are needed.
std::string count(int line, const std::string& text) {
  return "E/jsbridge (" + std::to_string(line) + "): [ERROR] (" + kPath + ", " +
         std::to_string(line) + "): wrong number of arguments: " + text + "\n";
}

TEST_F(NodeSchedulingTest, BadCallsReportWithTheirFixedLines) {
  run("var tgt = {}, node = new ge.Node(); function f() {}");
  // A failed conversion writes its detail to the engine log and the closing line to the error log.
  // A wrong argument count writes both lines to the error log, count first, and leaves the engine
  // log empty. The line numbers are part of the expected text, so a report that gives another
  // number fails here.
  const BadCall calls[] = {
      {"sch.schedule(f, tgt)", "",
       count(1274, "2, expected: >=3") + invoke(1277, "js_gale_Scheduler_schedule")},
      {"sch.schedule(f, tgt, '1')",
       site(1235, "js_gale_Scheduler_schedule", "Converting 'interval' argument failed"),
       invoke(1277, "js_gale_Scheduler_schedule")},
      {"sch.schedule(f, tgt, 1, 'x')",
       site(1248, "js_gale_Scheduler_schedule", "Converting 'interval' argument failed"),
       invoke(1277, "js_gale_Scheduler_schedule")},
      {"sch.schedule(f, tgt, 1, 2, 'x')",
       site(1255, "js_gale_Scheduler_schedule", "Converting 'delay' argument failed"),
       invoke(1277, "js_gale_Scheduler_schedule")},
      {"sch.unschedule(f)", "",
       count(1311, "1, expected: >=2") + invoke(1314, "js_gale_Scheduler_unschedule")},
      {"sch.scheduleUpdate()", "",
       count(1172, "0, expected: >=1") + invoke(1175, "js_gale_Scheduler_scheduleUpdateForTarget")},
      {"sch.scheduleUpdate(tgt, 'high')",
       site(1158, "js_gale_Scheduler_scheduleUpdateForTarget", "Error processing arguments"),
       invoke(1175, "js_gale_Scheduler_scheduleUpdateForTarget")},
      {"sch.unscheduleUpdate()", "",
       count(1189, "0, expected: 1") + invoke(1192, "js_gale_Scheduler_unscheduleUpdate")},
      {"sch.unscheduleAllCallbacks(1)", "",
       count(1348, "1, was expecting 0") +
           invoke(1351, "js_gale_Scheduler_unscheduleAllCallbacks")},
      {"sch.unscheduleAllCallbacksWithMinPriority('x')",
       site(1363, "js_gale_Scheduler_unscheduleAllCallbacksWithMinPriority",
            "Converting minPriority failed!"),
       invoke(1376, "js_gale_Scheduler_unscheduleAllCallbacksWithMinPriority")},
      {"sch.pauseAllTargetsWithMinPriority({})",
       site(1532, "js_gale_Scheduler_pauseAllTargetsWithMinPriority",
            "Converting 'minPriority' argument failed"),
       invoke(1544, "js_gale_Scheduler_pauseAllTargetsWithMinPriority")},
      {"sch.isTargetPaused()", "",
       count(1473, "0, was expecting 1") + invoke(1476, "js_gale_Scheduler_isTargetPaused")},
      {"node.schedule()", "", count(650, "0, expected: >=1") + invoke(653, "Node_schedule")},
      {"node.schedule(f, 'x')", site(632, "Node_schedule", "Converting 'interval' argument failed"),
       invoke(653, "Node_schedule")},
      {"node.schedule(f, 1, -1, 'x')",
       site(644, "Node_schedule", "Converting 'delay' argument failed"),
       invoke(653, "Node_schedule")},
      {"node.scheduleOnce(f, 'x')",
       site(678, "Node_scheduleOnce", "Converting 'delay' argument failed"),
       invoke(683, "Node_scheduleOnce")},
      {"node.scheduleUpdateWithPriority('x')",
       site(810, "Node_scheduleUpdateWithPriority", "Converting priority failed!"),
       invoke(817, "Node_scheduleUpdateWithPriority")},
      {"node.unschedule()", "", count(903, "0, was expecting 1") + invoke(907, "Node_unschedule")},
      {"node.setPosition({x: 1})", site(1121, "Node_setPosition", "Error processing arguments"),
       invoke(1138, "Node_setPosition")},
      {"node.setContentSize(1, 2, 3)", "",
       count(1077, "3, was expecting 1") + invoke(1080, "Node_setContentSize")},
  };
  for (const BadCall& call : calls) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    se::Value result;
    // A refused call does not throw: the evaluation succeeds, and the refusal shows only in the
    // logs and in the undefined result.
    EXPECT_TRUE(engine->evalString(call.script, -1, &result, "test.js"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), call.out) << call.script;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), call.err) << call.script;
    EXPECT_TRUE(result.isUndefined()) << call.script;
  }
  // None of the refused calls left a schedule behind, not even those whose function and target
  // were fine and only a later argument was bad.
  EXPECT_EQ(scriptScheduleCounts().scheduleRecords, 0u);
  EXPECT_EQ(scriptScheduleCounts().updateEntries, 0u);
}

// The number of a report site that the message does not fix, as "#".
std::string withoutSiteLine(const std::string& text) {
  // Turns "Line: 412," into "Line: #,". The comma belongs to the pattern, so only the number in
  // that position is replaced.
  return std::regex_replace(text, std::regex("Line: \\d+,"), "Line: #,");
}

TEST_F(NodeSchedulingTest, CallsWithoutANativeReportInvalidNativeObject) {
  struct Case {
    const char* call;
    const char* body;
    int invokeLine;
  };
  // Most rows call a method on the prototype itself, which has no native behind it. The last row
  // borrows a Node method for `sch`, which has a native, but of the wrong type.
  const Case cases[] = {
      {"ge.Scheduler.prototype.scheduleUpdate({})", "js_gale_Scheduler_scheduleUpdateForTarget",
       1175},
      {"ge.Scheduler.prototype.unscheduleUpdate({})", "js_gale_Scheduler_unscheduleUpdate", 1192},
      {"ge.Scheduler.prototype.schedule(function () {}, {}, 1)", "js_gale_Scheduler_schedule",
       1277},
      {"ge.Scheduler.prototype.unschedule('k', {})", "js_gale_Scheduler_unschedule", 1314},
      {"ge.Scheduler.prototype.unscheduleAllForTarget({})",
       "js_gale_Scheduler_unscheduleAllForTarget", 1331},
      {"ge.Scheduler.prototype.unscheduleAllCallbacks()",
       "js_gale_Scheduler_unscheduleAllCallbacks", 1351},
      {"ge.Scheduler.prototype.unscheduleAllCallbacksWithMinPriority(1)",
       "js_gale_Scheduler_unscheduleAllCallbacksWithMinPriority", 1376},
      {"ge.Scheduler.prototype.isScheduled('k', {})", "js_gale_Scheduler_isScheduled", 1395},
      {"ge.Scheduler.prototype.pauseTarget({})", "js_gale_Scheduler_pauseTarget", 1421},
      {"ge.Scheduler.prototype.resumeTarget({})", "js_gale_Scheduler_resumeTarget", 1447},
      {"ge.Scheduler.prototype.isTargetPaused({})", "js_gale_Scheduler_isTargetPaused", 1476},
      {"ge.Scheduler.prototype.pauseAllTargets()", "js_gale_Scheduler_pauseAllTargets", 1521},
      {"ge.Scheduler.prototype.pauseAllTargetsWithMinPriority(1)",
       "js_gale_Scheduler_pauseAllTargetsWithMinPriority", 1544},
      {"ge.Node.prototype.setPosition(1, 2)", "Node_setPosition", 1138},
      {"ge.Node.prototype.scheduleUpdate()", "Node_scheduleUpdate", 787},
      // A scheduler is not a node: refused as having no node.
      {"ge.Node.prototype.unscheduleAllCallbacks.call(sch)", "Node_unscheduleAllCallbacks", 998},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    se::Value result;
    EXPECT_TRUE(engine->evalString(c.call, -1, &result, "test.js"));
    // The function name is expected twice, in the header line and at the start of the message.
    // Only the line number in the header is left open.
    EXPECT_EQ(withoutSiteLine(::testing::internal::GetCapturedStdout()),
              "jsb: ERROR: File " + std::string(kPath) + ": Line: #, Function: " + c.body + "\n" +
                  c.body + " : Invalid Native Object\n")
        << c.call;
    // The number in the closing line is compared exactly, unlike the one in the report above.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), invoke(c.invokeLine, c.body)) << c.call;
    EXPECT_TRUE(result.isUndefined()) << c.call;
  }
}

}  // namespace
