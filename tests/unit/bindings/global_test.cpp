// The global environment (registration entry 1) driven from script: namespace objects and their
// lifetime, the global functions with their exact reports, performance.now, the __jsc__
// diagnostics, the point functions on ge, ge.assert and makeClassExtendable.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bindings/manual/jsb_global.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/Log.h"
#include "global_fixture.h"

namespace velquist_test {
namespace {

// Evaluates `expression` and logs "<typeof>:<value>", so a table row names result and type.
std::string typed(const std::string& expression) {
  // The call is stored first so that it runs once and both typeof and String() look at the same
  // result. `var` lets the same global r be declared again by the next row. For "__getPlatform()"
  // the log line ends in "number:0".
  return "var r = " + expression + "; log(typeof r + ':' + String(r));";
}

// ---- Namespace objects -------------------------------------------------------------------------

TEST_F(GlobalTest, NamespaceObjectsAreTheGlobalsAndHoldOneReference) {
  // Each row pairs a script global name with the native accessor that returns the object behind
  // it.
  const std::pair<const char*, se::Object* (*)()> slots[] = {{"ge", geNamespaceObject},
                                                             {"jsb", jsbNamespaceObject},
                                                             {"__jsc__", jscNamespaceObject},
                                                             {"gl", glNamespaceObject}};
  for (const auto& [name, slot] : slots) {
    se::Object* object = slot();
    ASSERT_NE(object, nullptr) << name;
    EXPECT_EQ(object->getRefCount(), 1) << name;
    // Writing through the native pointer and reading through the script name shows that both lead
    // to the same object, not to a copy.
    object->setProperty("fromNative", se::Value(name));
    EXPECT_EQ(eval(std::string(name) + ".fromNative").toString(), name);
  }
}

// Object.keys lists string keys in the order they were added, so the joined text pins both the set
// of functions and their registration order. A function added to ge changes this string and also
// the count of 18 in the restart test below.
TEST_F(GlobalTest, RegistersInOrder) {
  EXPECT_EQ(eval("Object.keys(ge).join()").toString(),
            "pAdd,pDistanceSQ,pDistance,pSub,pNeg,pMult,pMidpoint,pDot,pCross,pPerp,pRPerp,"
            "pProject,pRotate,pNormalize,pClamp,pLengthSQ,pLength,assert");
  EXPECT_EQ(eval("Object.keys(__jsc__).join()").toString(),
            "garbageCollect,dumpNativePtrToSeObjectMap,getJSBindingObjectCount,"
            "getJSBindingObjectCountNonRefCreatedInJS");
  // The second argument of map() makes `this` inside the callback the global object, so this[n]
  // looks up a global by its name.
  EXPECT_EQ(eval("['require', '__getPlatform', '__getOS', '__getVersion', '__restartVM',"
                 " '__cleanScript', '__isObjectValid', 'close']"
                 ".map(function (n) { return typeof this[n]; }, this).join()")
                .toString(),
            "function,function,function,function,function,function,function,function");
  EXPECT_EQ(eval("Object.keys(performance).join() + ' ' + typeof performance.now").toString(),
            "now function");
  // The sum can be 0 only when both objects are empty, so one check covers jsb and gl.
  EXPECT_EQ(eval("Object.keys(jsb).length + Object.keys(gl).length").toInt32(), 0);
}

// Passed to restart() as `before`, so it is registered ahead of entry 1 and its globals already
// exist when the namespaces are set up. It mixes two plain objects, which can be reused, with a
// string and a number, which cannot.
bool presetGlobals(se::Object*) {
  return se::ScriptEngine::getInstance()->evalString(
      "var ge = {kept: 1}; var jsb = {kept: 2}; var __jsc__ = 'text'; var gl = 5;"
      "var performance = {old: true, now: 7};");
}

// An existing object keeps its properties and gains the native functions, while a primitive under
// the same name gives way to a new object. Reading `kept` back tells reuse from replacement.
TEST_F(GlobalTest, ReusesExistingNamespaceObjectsAndReplacesOtherValues) {
  restart(presetGlobals);
  EXPECT_EQ(eval("ge.kept + ' ' + typeof ge.pAdd + ' ' + jsb.kept").toString(), "1 function 2");
  EXPECT_EQ(
      eval("typeof __jsc__ + ' ' + typeof __jsc__.garbageCollect + ' ' + typeof gl").toString(),
      "object function object");
  // "performance" is always a new object.
  EXPECT_EQ(eval("typeof performance.old + ' ' + typeof performance.now").toString(),
            "undefined function");
  // Adopting an object that script created must leave the same single reference as creating one
  // does.
  EXPECT_EQ(geNamespaceObject()->getRefCount(), 1);
}

// Filled by the hook during cleanup and read after it. The reference count is copied out as a
// number because the object must not be dereferenced once the namespaces are released.
se::Object* g_seenAtCleanup[4];
int g_refCountsAtCleanup[4];

// Goes through three engine lifetimes: the fixture's own, a second one watched by the hook, and a
// third that must show nothing left over from the first two.
TEST_F(GlobalTest, NamespaceReferencesLastUntilAfterCleanupAndRestartGivesFreshOnes) {
  // A property that registration never sets; finding it after the restart would mean that an old
  // ge object had survived.
  run("ge.marker = 1;");
  // An after-cleanup hook added before the registration runs before the namespace release.
  engine()->cleanup();
  // The engine is stopped here, so this hook is queued ahead of those that start() brings in. When
  // it runs, the four accessors must still return their objects, each with one reference.
  engine()->addAfterCleanupHook([] {
    se::Object* (*slots[])() = {geNamespaceObject, jsbNamespaceObject, jscNamespaceObject,
                                glNamespaceObject};
    for (int i = 0; i < 4; ++i) {
      g_seenAtCleanup[i] = slots[i]();
      g_refCountsAtCleanup[i] = g_seenAtCleanup[i] ? g_seenAtCleanup[i]->getRefCount() : 0;
    }
  });
  start();
  // Kept as text from the second lifetime, then compared with the third lifetime and finally with
  // the literal 18.
  const std::string keys = eval("Object.keys(ge).length").toDisplayString();
  ::testing::internal::CaptureStdout();
  engine()->cleanup();
  ::testing::internal::GetCapturedStdout();
  // The saved pointers are compared with null and nothing more, since their objects may be gone by
  // now.
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(g_seenAtCleanup[i], nullptr) << i;
    EXPECT_EQ(g_refCountsAtCleanup[i], 1) << i;
  }
  // After cleanup the accessors must return null, not a stale pointer into the stopped engine.
  EXPECT_EQ(geNamespaceObject(), nullptr);
  EXPECT_EQ(jsbNamespaceObject(), nullptr);
  EXPECT_EQ(jscNamespaceObject(), nullptr);
  EXPECT_EQ(glNamespaceObject(), nullptr);

  start();
  EXPECT_EQ(eval("typeof ge.marker").toString(), "undefined");
  EXPECT_EQ(eval("Object.keys(ge).length").toDisplayString(), keys);
  EXPECT_EQ(keys, "18");
}

// ---- Global functions --------------------------------------------------------------------------

struct CallCase {
  // Script expression that typed() wraps, so it has to be valid on the right-hand side of an
  // assignment.
  const char* call;
  const char* printed;  // "<typeof>:<value>"
  // Exact stderr text, empty when the call must succeed quietly. It is a std::string because the
  // expected reports are put together at run time.
  std::string err;
};

TEST_F(GlobalTest, GlobalFunctionsResultsAndReports) {
  // Held in a named variable because the table stores version.c_str(), which must stay valid until
  // the loop has finished.
  const std::string version = std::string("string:") + gale::galeVersion();
  // Some rows pin leniency: __cleanScript accepts extra arguments, and ge.assert(false, ...)
  // reports nothing. Others pin strictness: require() does not convert an object through its
  // toString.
  const CallCase cases[] = {
      {"__getOS()", "string:Windows", ""},
      {"__getOS(1)", "undefined:undefined",
       errorAt(757, "Invalid number of arguments in __getOS\n") + failedInvoke("JSBCore_os", 789)},
      {"__getPlatform()", "number:0", ""},
      {"__getPlatform(undefined)", "undefined:undefined",
       errorAt(726, "Invalid number of arguments in __getPlatform\n") +
           failedInvoke("JSBCore_platform", 735)},
      {"__getVersion()", version.c_str(), ""},
      {"__getVersion(null, 2)", "undefined:undefined",
       errorAt(741, "Invalid number of arguments in __getVersion\n") +
           failedInvoke("JSBCore_version", 751)},
      {"__isObjectValid()", "undefined:undefined",
       errorAt(834, "Invalid number of arguments: 0. Expecting: 1\n") +
           failedInvoke("JSB_isObjectValid", 837)},
      {"__isObjectValid({}, {})", "undefined:undefined",
       errorAt(834, "Invalid number of arguments: 2. Expecting: 1\n") +
           failedInvoke("JSB_isObjectValid", 837)},
      {"__isObjectValid({})", "boolean:false", ""},
      {"__isObjectValid(undefined)", "boolean:false", ""},
      {"__isObjectValid(null)", "boolean:false", ""},
      {"__isObjectValid(3)", "boolean:false", ""},
      {"__isObjectValid('text')", "boolean:false", ""},
      {"__isObjectValid(true)", "boolean:false", ""},
      {"__cleanScript(1, 2)", "undefined:undefined", ""},
      {"__restartVM()", "undefined:undefined", ""},
      {"ge.assert(false, 'not evaluated')", "undefined:undefined", ""},
      {"ge.assert(true)", "undefined:undefined", ""},
      {"ge.assert()", "undefined:undefined",
       errorAt(631, "wrong number of arguments: 0, was expecting 1\n") +
           failedInvoke("geassert", 634)},
      {"require()", "undefined:undefined", failedInvoke("require", 258)},
      {"require(5)", "undefined:undefined", failedInvoke("require", 258)},
      {"require({toString: function () { return 'x.js'; }})", "undefined:undefined",
       failedInvoke("require", 258)},
  };
  for (const CallCase& c : cases) {
    const Output output = run(typed(c.call));
    // The whole stream is compared, so any additional line printed by the call fails the row too.
    EXPECT_EQ(output.out, jsLog(c.printed)) << c.call;
    EXPECT_EQ(output.err, c.err) << c.call;
  }
}

// Validity depends on the private data, not on the script object: the same object, still reachable
// as `bound`, turns from valid to invalid when its native pointer is cleared.
TEST_F(GlobalTest, ObjectValidityFollowsTheBoundNative) {
  // Only the address matters; the value is never read.
  static int native = 0;
  se::Object* object = se::Object::createPlainObject();
  object->root();
  object->setPrivateData(&native);
  global()->setProperty("bound", se::Value(object));
  EXPECT_TRUE(eval("__isObjectValid(bound)").toBoolean());
  object->clearPrivateData();
  EXPECT_FALSE(eval("__isObjectValid(bound)").toBoolean());
  // Undoes root() and then gives up the creation reference, in that order.
  object->unroot();
  object->decRef();
}

// Without hooks the table above expects platform 0 and a quiet __restartVM(); here the same calls
// must reach the installed callbacks. TearDown puts the default hooks back, so the next test is
// not affected.
TEST_F(GlobalTest, PlatformAndRestartGoThroughTheHooks) {
  // Static so that the lambda can count without a capture, and reset below because a static keeps
  // its value if the test is repeated in one process.
  static int restarts = 0;
  restarts = 0;
  GlobalEnvironmentHooks hooks;
  hooks.targetPlatform = [] { return 3; };
  hooks.restartDirector = [] { ++restarts; };
  setGlobalEnvironmentHooks(hooks);
  EXPECT_EQ(eval("__getPlatform()").toInt32(), 3);
  EXPECT_TRUE(eval("__restartVM()").isUndefined());
  EXPECT_EQ(restarts, 1);
  // The restart belongs to the director's main loop: the engine keeps running meanwhile.
  EXPECT_TRUE(engine()->isValid());
}

// ---- close() -----------------------------------------------------------------------------------

const char* const kAfterDraw = "director_after_draw";

// Adds a real event dispatcher and a counting director end, so a test can play the part of the
// main loop. close() asks the director to end and leaves a listener behind; afterDraw() then sends
// the event on which the engine is cleaned up.
class CloseTest : public GlobalTest {
 protected:
  void SetUp() override {
    GlobalTest::SetUp();
    dispatcher = new gale::EventDispatcher();
    // Static state outlives the fixture object, so the count left by an earlier test has to be
    // cleared.
    ends = 0;
    GlobalEnvironmentHooks hooks;
    hooks.endDirector = [] { ++ends; };
    hooks.eventDispatcher = [] { return dispatcher; };
    hooks.afterDrawEventName = kAfterDraw;
    setGlobalEnvironmentHooks(hooks);
  }
  // The base goes first because its cleanup may still have to remove a pending close listener from
  // the dispatcher, and because it resets the hooks that hand the dispatcher out. Releasing
  // earlier would leave both with a dangling pointer.
  void TearDown() override {
    GlobalTest::TearDown();
    dispatcher->release();
  }

  // Sends the event that ends a frame. Stdout is captured and dropped because the dispatch can run
  // a full engine cleanup.
  void afterDraw() {
    ::testing::internal::CaptureStdout();
    dispatcher->dispatchCustomEvent(kAfterDraw);
    ::testing::internal::GetCapturedStdout();
  }

  // Static so that the hook lambdas can reach it without a capture; owned by the fixture from
  // SetUp to TearDown.
  static inline gale::EventDispatcher* dispatcher = nullptr;
  static inline int ends = 0;
};

// The director ends at once, but the engine has to outlive the script that called close(), since
// cleaning up in the middle of an evaluation would pull the engine from under running code.
TEST_F(CloseTest, EndsTheDirectorAndCleansUpFromTheNextAfterDraw) {
  // The log after the call proves that the rest of the script still runs.
  const Output output = run("var r = close(); log('after close ' + typeof r);");
  EXPECT_EQ(output.out, jsLog("after close undefined"));
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(engine()->isValid());
  EXPECT_TRUE(dispatcher->hasEventListener(kAfterDraw));

  // An event with another name must not trigger the pending cleanup.
  dispatcher->dispatchCustomEvent("another_event");
  EXPECT_TRUE(engine()->isValid());

  afterDraw();
  EXPECT_FALSE(engine()->isValid());
  // The listener has to go together with the engine; if it stayed, a later frame would clean up
  // whatever engine was running then.
  EXPECT_FALSE(dispatcher->hasEventListener(kAfterDraw));
  EXPECT_EQ(geNamespaceObject(), nullptr);
}

// Both calls reach the director, so ends is 2, but a single after-draw event must leave no
// listener behind.
TEST_F(CloseTest, SecondCloseAddsNoSecondListener) {
  run("close(); close();");
  EXPECT_EQ(ends, 2);
  afterDraw();
  EXPECT_FALSE(engine()->isValid());
  EXPECT_FALSE(dispatcher->hasEventListener(kAfterDraw));
  // A later lifetime closes again in the same way.
  start();
  // Shows that whatever marks a close as pending was reset by the cleanup; otherwise this call
  // would add no listener.
  run("close();");
  EXPECT_TRUE(dispatcher->hasEventListener(kAfterDraw));
  afterDraw();
  EXPECT_FALSE(engine()->isValid());
}

// The cleanup inside restart() has to drop the waiting listener. Without that, the after-draw
// event sent here would shut down the new engine, which never asked to close.
TEST_F(CloseTest, RestartBeforeTheAfterDrawCancelsThePendingClose) {
  run("close();");
  restart();
  EXPECT_FALSE(dispatcher->hasEventListener(kAfterDraw));
  afterDraw();
  EXPECT_TRUE(engine()->isValid());
}

// Runs with the default hooks, so there is no dispatcher to wait on; close() must then return
// quietly and leave the engine running.
TEST_F(GlobalTest, CloseWithoutDirectorKeepsTheEngine) {
  EXPECT_TRUE(eval("close()").isUndefined());
  EXPECT_TRUE(engine()->isValid());
}

// ---- performance.now ---------------------------------------------------------------------------

// Milliseconds on the clock the engine itself reads, from `since` to now.
double millisecondsSince(std::chrono::steady_clock::time_point since) {
  // A double-based duration keeps the fraction of a millisecond, which whole milliseconds would
  // cut off and so make the upper bounds too tight.
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

TEST_F(GlobalTest, PerformanceNowIsMonotonicMillisecondsSinceStart) {
  // Each bound is the time measured around the calls, so none races a busy machine: a clock
  // that did not start with the engine would read more than the time since the restart began.
  auto beforeStart = std::chrono::steady_clock::now();
  restart();
  se::Value result;
  // Equal readings are allowed, a step back is not. Multiplying by 1000 must give a whole number,
  // which means microsecond resolution: 12.345 gives 12345 and passes, 12.3456 gives 12345.6 and
  // fails. The 1e-6 tolerance absorbs floating-point rounding. The closing array is the value of
  // the script and ends up in `result`.
  run("var first = performance.now(), last = first, ok = true;"
      "for (var i = 0; i < 2000; ++i) { var t = performance.now(); if (t < last) ok = false;"
      "  if (Math.abs(t * 1000 - Math.round(t * 1000)) > 1e-6) ok = false; last = t; }"
      "[first, last, ok]",
      &result);
  se::Object* array = result.toObject();
  ASSERT_NE(array, nullptr);
  se::Value first, last, ok;
  array->getArrayElement(0, &first);
  array->getArrayElement(1, &last);
  array->getArrayElement(2, &ok);
  EXPECT_GE(first.toNumber(), 0.0);
  // The bound is taken after the script has run and starts before the restart, so it covers the
  // measured span from both sides.
  EXPECT_LE(first.toNumber(), millisecondsSince(beforeStart));
  EXPECT_GE(last.toNumber(), first.toNumber());
  EXPECT_TRUE(ok.toBoolean());

  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // sleep_for waits at least the time given and the engine started before it, so 150 is a firm
  // lower bound.
  EXPECT_GE(eval("performance.now()").toNumber(), 150.0);
  // Taken again so that the bound covers the second restart alone. A clock carried over from the
  // previous lifetime would already read 150 ms or more.
  beforeStart = std::chrono::steady_clock::now();
  restart();
  // Read into a variable first, so the engine's reading is certain to be older than the one it is
  // compared with.
  const double afterRestart = eval("performance.now()").toNumber();
  EXPECT_LE(afterRestart, millisecondsSince(beforeStart));
}

// ---- __jsc__ -----------------------------------------------------------------------------------

TEST_F(GlobalTest, BindingObjectCountsFollowTheMaps) {
  static int natives[2];
  EXPECT_EQ(eval("__jsc__.getJSBindingObjectCount()").toInt32(),
            static_cast<int>(se::NativePtrToObjectMap::size()));
  // The baseline makes the next check independent of how many objects the engine has already
  // bound.
  const int before = eval("__jsc__.getJSBindingObjectCount()").toInt32();
  se::Object* object = se::Object::createPlainObject();
  // Attaching a native pointer is what enters the object in the map; creating it is not enough.
  object->setPrivateData(&natives[0]);
  EXPECT_EQ(eval("__jsc__.getJSBindingObjectCount()").toInt32(), before + 1);

  EXPECT_EQ(eval("__jsc__.getJSBindingObjectCountNonRefCreatedInJS()").toInt32(), 0);
  // This entry is put in directly, with no script object behind it, so the test also takes it out
  // again.
  se::NonRefNativePtrMap::emplace(&natives[1]);
  EXPECT_EQ(eval("__jsc__.getJSBindingObjectCountNonRefCreatedInJS()").toInt32(), 1);
  se::NonRefNativePtrMap::erase(&natives[1]);
}

// The two arguments show that extra ones are ignored without a report. The begin line must open
// the output and the end line must follow, but the text between them is left unchecked.
TEST_F(GlobalTest, GarbageCollectRunsTheEngineCollection) {
  se::Value result;
  const Output output = run("__jsc__.garbageCollect(1, 2)", &result);
  EXPECT_TRUE(result.isUndefined());
  // Searching backwards from position 0 can match only at the very start, so this is a "starts
  // with" test.
  EXPECT_EQ(output.out.rfind("D/jsbridge (599): GC begin ...", 0), 0u) << output.out;
  EXPECT_NE(output.out.find("D/jsbridge (607): GC end ..."), std::string::npos) << output.out;
  EXPECT_EQ(output.err, "");
}

// Stands in as the constructor callback that the test classes need; the instances below get their
// native pointer from the test itself.
void noConstructor(const v8::FunctionCallbackInfo<v8::Value>&) {}

TEST_F(GlobalTest, DumpListsTheMapSortedByClassNameIgnoringCase) {
  // Two "abc" entries keep their map order; a classless entry gets the name "(no class)".
  static int natives[5];
  // Chosen so that the two sort orders differ: by character code it would be ABD, Ab, abc, but
  // ignoring case it is Ab, abc, ABD.
  const char* const names[] = {"ABD", "abc", "Ab", "abc"};
  for (int i = 0; i < 4; ++i) {
    se::ScriptClass* cls = se::ScriptClass::create(names[i], global(), nullptr, noConstructor);
    ASSERT_NE(cls, nullptr);
    ASSERT_TRUE(cls->install());
    se::Object* object = se::Object::createInstanceOf(cls);
    ASSERT_NE(object, nullptr);
    object->setPrivateData(&natives[i]);
  }
  se::Object* plain = se::Object::createPlainObject();
  plain->setPrivateData(&natives[4]);
  // This pointer is now in both maps, so the dump must count it in the total of 5 and again as
  // nonRefMap: 1.
  se::NonRefNativePtrMap::emplace(&natives[4]);

  // The order of the two "abc" entries inside the map is not known beforehand, so it is read from
  // the map itself. The expected text then holds only if the sort keeps entries with equal names
  // in that order.
  std::vector<void*> sameNameOrder;
  for (const auto& entry : *se::NativePtrToObjectMap::instance())
    if (entry.first == &natives[1] || entry.first == &natives[3])
      sameNameOrder.push_back(entry.first);
  ASSERT_EQ(sameNameOrder.size(), 2u);
  // Formats with %p because the text of a pointer differs between platforms and cannot be written
  // as a literal.
  auto line = [](const char* name, void* native) {
    char text[128];
    std::snprintf(text, sizeof text, "%s: %p\n", name, native);
    return std::string(text);
  };
  // "(no class)" comes first because "(" sorts before letters. The total of 5 also requires that
  // nothing else is bound in this freshly started engine.
  const std::string expected =
      ">>> total: 5, Dump (native -> jsobj) map begin\n" + line("(no class)", &natives[4]) +
      line("Ab", &natives[2]) + line("abc", sameNameOrder[0]) + line("abc", sameNameOrder[1]) +
      line("ABD", &natives[0]) + ">>> total: 5, nonRefMap: 1, Dump (native -> jsobj) map end\n";
  se::Value result;
  const Output output = run("__jsc__.dumpNativePtrToSeObjectMap()", &result);
  EXPECT_EQ(output.out, expected);
  EXPECT_EQ(output.err, "");
  EXPECT_TRUE(result.isUndefined());
  se::NonRefNativePtrMap::erase(&natives[4]);
}

// ---- Point functions ---------------------------------------------------------------------------

struct PointCase {
  const char* call;
  const char* json;
};

// Results pass through float: 0.1 + 0.2 must print 0.30000001192092896, where double arithmetic
// would give 0.30000000000000004. Zero vectors are covered as well: normalizing one, or projecting
// onto one, gives {0, 0} and not NaN.
TEST_F(GlobalTest, PointFunctionsComputeInSinglePrecision) {
  // The factor of pMult is converted without a report: true counts as 1, while false and the
  // string '3' count as 0. pRotate multiplies like complex numbers, so (1, 2) by (0, 1) gives (1*0
  // - 2*1, 1*1 + 2*0) = (-2, 1).
  const PointCase cases[] = {
      {"ge.pAdd({x: 1, y: 2}, {x: 3, y: 4})", R"({"x":4,"y":6})"},
      {"ge.pAdd({x: 0.1, y: 0}, {x: 0.2, y: -0.1})",
       R"({"x":0.30000001192092896,"y":-0.10000000149011612})"},
      {"ge.pDistanceSQ({x: 1, y: 1}, {x: 4, y: 5})", "25"},
      {"ge.pDistance({x: 1, y: 1}, {x: 4, y: 5})", "5"},
      {"ge.pSub({x: 1, y: 2}, {x: 3, y: 5})", R"({"x":-2,"y":-3})"},
      {"ge.pNeg({x: 1, y: -2})", R"({"x":-1,"y":2})"},
      {"ge.pMult({x: 1.5, y: -2}, 2)", R"({"x":3,"y":-4})"},
      {"ge.pMult({x: 0.1, y: 1}, 3)", R"({"x":0.30000001192092896,"y":3})"},
      {"ge.pMult({x: 1, y: 2}, true)", R"({"x":1,"y":2})"},
      {"ge.pMult({x: 1, y: 2}, false)", R"({"x":0,"y":0})"},
      {"ge.pMult({x: 1, y: 2}, '3')", R"({"x":0,"y":0})"},
      {"ge.pMidpoint({x: 0, y: 0}, {x: 3, y: 5})", R"({"x":1.5,"y":2.5})"},
      {"ge.pDot({x: 1, y: 0}, {x: 0, y: 1})", "0"},
      {"ge.pDot({x: 2, y: 3}, {x: 4, y: 5})", "23"},
      {"ge.pCross({x: 1, y: 0}, {x: 0, y: 1})", "1"},
      {"ge.pCross({x: 2, y: 3}, {x: 4, y: 5})", "-2"},
      {"ge.pPerp({x: 1, y: 2})", R"({"x":-2,"y":1})"},
      {"ge.pRPerp({x: 1, y: 2})", R"({"x":2,"y":-1})"},
      {"ge.pProject({x: 2, y: 3}, {x: 2, y: 0})", R"({"x":2,"y":0})"},
      {"ge.pProject({x: 1, y: 1}, {x: 0, y: 0})", R"({"x":0,"y":0})"},
      {"ge.pRotate({x: 1, y: 2}, {x: 0, y: 1})", R"({"x":-2,"y":1})"},
      {"ge.pNormalize({x: 3, y: 4})", R"({"x":0.6000000238418579,"y":0.800000011920929})"},
      {"ge.pNormalize({x: 0, y: 0})", R"({"x":0,"y":0})"},
      {"ge.pClamp({x: 5, y: -5}, {x: 0, y: 0}, {x: 2, y: 2})", R"({"x":2,"y":0})"},
      {"ge.pClamp({x: 1, y: 1}, {x: 0, y: 0}, {x: 2, y: 2})", R"({"x":1,"y":1})"},
      {"ge.pLengthSQ({x: 3, y: 4})", "25"},
      {"ge.pLength({x: 1, y: 1})", "1.4142135381698608"},
  };
  for (const PointCase& c : cases) {
    se::Value value;
    // JSON text compares numbers and points in one form, including the x, y key order. It writes
    // negative zero as 0, so the sign of a zero is not checked.
    const Output output = run("JSON.stringify(" + std::string(c.call) + ")", &value);
    EXPECT_EQ(value.toDisplayString(), c.json) << c.call;
    EXPECT_EQ(output.out + output.err, "") << c.call;
  }
  // A point argument is only read: the caller's object is not changed.
  EXPECT_EQ(
      eval("(function () { var p = {x: 3, y: 4}; ge.pNormalize(p); return p.x; })()").toInt32(), 3);
}

// The fixed message lines of each point function.
struct PointLines {
  const char* name;
  // Name of the native function as it appears in the reports, unlike `name`, which is the property
  // on ge.
  const char* body;
  int argCount;
  // Indexed by argument position; entries left out of a row's braces are zero, so {353} means
  // {353, 0, 0}.
  int argumentLines[3];  // 0: not a point argument (pMult's factor)
  // Source line of the wrong-count report. Like the other line numbers here it refers to
  // jsb_global.cpp and has to follow edits there.
  int countLine;
  // Source line of the failed-invoke report, which closes both kinds of failure.
  int invokeLine;
};

// clang-format off
const PointLines kPointLines[] = {
    {"pAdd",        "gepAdd",        2, {268, 270},      277, 280},
    {"pDistanceSQ", "gepDistanceSQ", 2, {290, 292},      297, 300},
    {"pDistance",   "gepDistance",   2, {310, 312},      318, 321},
    {"pSub",        "gepSub",        2, {331, 333},      340, 343},
    {"pNeg",        "gepNeg",        1, {353},           360, 363},
    {"pMult",       "gepMult",       2, {373, 0},        381, 384},
    {"pMidpoint",   "gepMidpoint",   2, {394, 396},      403, 406},
    {"pDot",        "gepDot",        2, {416, 418},      424, 427},
    {"pCross",      "gepCross",      2, {437, 439},      444, 447},
    {"pPerp",       "gepPerp",       1, {457},           464, 467},
    {"pRPerp",      "gepRPerp",      1, {477},           484, 487},
    {"pProject",    "gepProject",    2, {497, 499},      506, 509},
    {"pRotate",     "gepRotate",     2, {519, 521},      528, 531},
    {"pNormalize",  "gepNormalize",  1, {541},           548, 551},
    {"pClamp",      "gepClamp",      3, {561, 563, 565}, 572, 575},
    {"pLengthSQ",   "gepLengthSQ",   1, {585},           591, 594},
    {"pLength",     "gepLength",     1, {604},           609, 612},
};
// clang-format on

std::string callWith(const char* name, const std::vector<std::string>& args) {
  // For pNeg with no arguments this builds "var r = ge.pNeg(); log(typeof r);". Logging the type
  // shows that a failed call leaves undefined behind.
  std::string call = "var r = ge." + std::string(name) + "(";
  for (size_t i = 0; i < args.size(); ++i) call += (i ? ", " : "") + args[i];
  return call + "); log(typeof r);";
}

TEST_F(GlobalTest, PointFunctionsReportWrongCounts) {
  for (const PointLines& row : kPointLines) {
    // One too few and one too many; for a function with a single argument the lower case is an
    // empty call.
    for (int count : {row.argCount - 1, row.argCount + 1}) {
      const Output output =
          run(callWith(row.name, std::vector<std::string>(count, "{x: 1, y: 1}")));
      EXPECT_EQ(output.out, jsLog("undefined")) << row.name;
      EXPECT_EQ(output.err, errorAt(row.countLine,
                                    "wrong number of arguments: " + std::to_string(count) +
                                        ", was expecting " + std::to_string(row.argCount) + "\n") +
                                failedInvoke(row.body, row.invokeLine))
          << row.name << " with " << count;
    }
  }
}

// Puts one bad value at each point position in turn. The conversion report goes to stdout and the
// failed invoke to stderr, so the two streams are checked separately.
TEST_F(GlobalTest, PointFunctionsReportTheFirstArgumentThatIsNotAPoint) {
  const char* const notPoints[] = {"null", "{x: 1}", "{x: 1, y: '2'}", "7"};
  for (const PointLines& row : kPointLines) {
    for (int bad = 0; bad < row.argCount; ++bad) {
      // Skips the factor of pMult, which is no point and has no conversion report to expect.
      if (row.argumentLines[bad] == 0) continue;
      std::vector<std::string> args(row.argCount, "{x: 1, y: 1}");
      // The kind of bad value changes with the position: null first, then an object without y,
      // then one whose y is a string.
      args[bad] = notPoints[bad % 4];
      // A later bad argument is not reached.
      if (bad + 1 < row.argCount && row.argumentLines[bad + 1] != 0) args[bad + 1] = "null";
      const Output output = run(callWith(row.name, args));
      EXPECT_EQ(output.out, badArguments(row.body, row.argumentLines[bad]) + jsLog("undefined"))
          << row.name << " argument " << bad;
      EXPECT_EQ(output.err, failedInvoke(row.body, row.invokeLine)) << row.name;
    }
  }
}

// ---- makeClassExtendable -----------------------------------------------------------------------

TEST_F(GlobalTest, MakeClassExtendableCopiesTheGameExtend) {
  run("ge.Widget = {}; var ns = {Gadget: {}};");
  // Before the game defines ge.Class.extend nothing is copied.
  EXPECT_FALSE(makeClassExtendable("ge", "Widget"));
  // The property now exists but is not a function, so it must be refused like a missing one.
  run("ge.Class = {extend: 5};");
  EXPECT_FALSE(makeClassExtendable("ge", "Widget"));
  // A refused call must leave the target class untouched.
  EXPECT_EQ(eval("typeof ge.Widget.extend").toString(), "undefined");

  run("ge.Class = {extend: function () { return 'extended'; }};");
  // A missing class or namespace makes the call return false, and the check on ge.Missing shows
  // that nothing is created in its place.
  EXPECT_FALSE(makeClassExtendable("ge", "Missing"));
  EXPECT_FALSE(makeClassExtendable("nowhere", "Widget"));
  EXPECT_EQ(eval("typeof ge.Missing").toString(), "undefined");
  EXPECT_TRUE(makeClassExtendable("ge", "Widget"));
  // The target may live in another namespace, but the function still comes from ge.Class.
  EXPECT_TRUE(makeClassExtendable("ns", "Gadget"));
  // Strict equality shows that both classes share the very same function object, not a wrapper
  // around it.
  EXPECT_TRUE(eval("ge.Widget.extend === ge.Class.extend && ns.Gadget.extend === ge.Class.extend")
                  .toBoolean());
}

}  // namespace
}  // namespace velquist_test
