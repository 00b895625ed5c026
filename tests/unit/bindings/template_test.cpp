// The binding template end to end: the test-only module "test" (fixture classes bound
// through the generator) driven from script, with its exact reports.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "binding_test_support.h"
#include "bindings/auto/jsb_test_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/MainThread.h"
#include "engine/base/Scheduler.h"
#include "tests/unit/bindings/fixture/dial.h"
#include "tests/unit/bindings/fixture/plotter.h"
#include "tests/unit/bindings/fixture/vault.h"
#include "tests/unit/bindings/fixture/widget.h"

namespace {

using gale::testing::Counter;
using gale::testing::Vault;
using gale::testing::Widget;

using binding_test::defineClassHelper;

// Every test gets a freshly started engine, so script globals such as `w` carry over between run()
// calls inside one test but not into the next test. Native statics like Widget::lastCall or
// liveCount are not reset here, which is why tests compare counts with a value read beforehand.
class TemplateTest : public ::testing::Test {
 protected:
  // The register functions are added before start() because they define the classes the scripts
  // use. A failed start ends the test here instead of letting each later script fail.
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(defineClassHelper);
    engine->addModuleRegisterFunction(js_test_register_all);
    ASSERT_TRUE(engine->start());
  }
  // The order matters: finalizers may put natives into the autorelease pool, as
  // FinalizerAutoreleasesAtCountOneAndReleasesOtherwise shows, so the pool is cleared after the
  // engine has gone.
  void TearDown() override {
    engine->cleanup();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  // Runs script and returns what it printed: stdout, then "|", then stderr.
  std::string run(const std::string& script, se::Value* result = nullptr) {
    // A bare "|" means the script printed nothing on either stream, which is how the tests state
    // that a call succeeded without a report. The two streams are captured apart, so the text does
    // not show how stdout and stderr lines were interleaved.
    return binding_test::runCapturing(script, result);
  }
  // Generated line numbers move whenever the bindings are regenerated, so they are reduced to "#"
  // before a comparison. Tests that check fixed lines compare the raw output instead.
  static std::string stripLines(const std::string& text) {
    return binding_test::withoutLineNumbers(text);
  }

  se::ScriptEngine* engine = nullptr;
};

// The path must read exactly as the generated file names itself in its reports, because kReports
// builds the expected texts from it.
const char* const kPath = "src/bindings/auto/jsb_test_auto.cpp";
const binding_test::Reports kReports{kPath};

TEST_F(TemplateTest, PlainMethodsConvertCallAndReturn) {
  se::Value r;
  EXPECT_EQ(run("var w = new ge_test.Widget(); w.setValue(41); w.getValue() + 1", &r), "|");
  EXPECT_EQ(r.toInt32(), 42);
  EXPECT_EQ(run("w.add(1.5, 2.25)", &r), "|");
  EXPECT_DOUBLE_EQ(r.toNumber(), 3.75);
  EXPECT_EQ(run("JSON.stringify(w.getPosition())", &r), "|");
  EXPECT_EQ(r.toString(), "{\"x\":0,\"y\":0}");
}

TEST_F(TemplateTest, NumberArraysConvertBothWays) {
  se::Value r;
  EXPECT_EQ(run("var w = new ge_test.Widget(); w.setSamples([1.5, 2, -0.25]);"
                "JSON.stringify(w.getSamples())",
                &r),
            "|");
  EXPECT_EQ(r.toString(), "[1.5,2,-0.25]");
  // Not an array: refused, the samples stay.
  EXPECT_NE(run("w.setSamples('x')"), "|");
  // The length is still 3 after the refused call, so the failed conversion did not touch the
  // stored samples. The `!==` shows that each getter call builds a new array, so script cannot
  // change the native samples by editing a result.
  EXPECT_EQ(run("w.getSamples().length + ':' + (w.getSamples() !== w.getSamples())", &r), "|");
  EXPECT_EQ(r.toString(), "3:true");
}

// The prototype is not bound to a native, and setValue takes one argument but gets three. Both
// checks would fail; the single "invalid native" report proves that the native is tested first.
TEST_F(TemplateTest, NativeThisIsTestedBeforeTheCount) {
  se::Value r;
  std::string out = run("String(ge_test.Widget.prototype.setValue(1, 2, 3))", &r);
  EXPECT_EQ(stripLines(out), kReports.invalidNative("js_test_Widget_setValue") + "|" +
                                 kReports.failedInvoke("js_test_Widget_setValue"));
  // A refused call does not throw: it returns undefined and the script goes on. Many later tests
  // rely on this by running another expression after a failing call.
  EXPECT_EQ(r.toString(), "undefined");
}

// The Counter is a live bound object, but of the wrong class. It has to be turned down before its
// native pointer is used as a Widget, and script sees the same report as for an object without a
// native.
TEST_F(TemplateTest, MethodOfAnotherClassIsRefusedLikeAMissingNative) {
  std::string out =
      run("var c = new ge_test.Counter(); ge_test.Widget.prototype.getValue.call(c);");
  EXPECT_EQ(stripLines(out), kReports.invalidNative("js_test_Widget_getValue") + "|" +
                                 kReports.failedInvoke("js_test_Widget_getValue"));
}

TEST_F(TemplateTest, WrongCountNamesTheExpectedCount) {
  std::string out = run("var w = new ge_test.Widget(); w.setValue(1, 2);");
  // wrongCount takes the number given first and the number expected second, here 2 given and 1
  // expected. This report goes to stderr, unlike the conversion report, so nothing stands before
  // the "|".
  EXPECT_EQ(stripLines(out),
            "|" + kReports.wrongCount(2, 1) + kReports.failedInvoke("js_test_Widget_setValue"));
}

TEST_F(TemplateTest, EveryConversionRunsAndOneFailureIsReported) {
  // Both matrices are read (each reports its own length error) before the one failure line.
  std::string out = run("var w = new ge_test.Widget(); w.setMatrices([1], [1, 2]);");
  // The arrays have 1 and 2 elements where 16 are needed. Seeing both length errors proves that
  // the second argument is still converted after the first has failed; the summary on stdout and
  // the invoke failure each appear once.
  EXPECT_EQ(stripLines(out),
            kReports.badArguments("js_test_Widget_setMatrices") + "|" +
                "E/jsbridge (#): [ERROR] (src/bindings/manual/jsb_conversions.cpp, #): Array "
                "length error: 1, was expecting 16\n"
                "E/jsbridge (#): [ERROR] (src/bindings/manual/jsb_conversions.cpp, #): Array "
                "length error: 2, was expecting 16\n" +
                kReports.failedInvoke("js_test_Widget_setMatrices"));
}

// The default values are visible in the results: a missing second argument reads as 3 and a
// missing third as bold. Outside the accepted range of 1 to 3 arguments, the report names the full
// count 3, both for too few (0) and for too many (4).
TEST_F(TemplateTest, TrailingDefaultsAcceptEachCountUpToTheFullOne) {
  se::Value r;
  EXPECT_EQ(run("var w = new ge_test.Widget(); w.configure('a')", &r), "|");
  EXPECT_EQ(r.toString(), "a/3/bold");
  EXPECT_EQ(run("w.configure('b', 5)", &r), "|");
  EXPECT_EQ(r.toString(), "b/5/bold");
  EXPECT_EQ(run("w.configure('c', 6, false)", &r), "|");
  EXPECT_EQ(r.toString(), "c/6/plain");
  EXPECT_EQ(stripLines(run("w.configure()")),
            "|" + kReports.wrongCount(0, 3) + kReports.failedInvoke("js_test_Widget_configure"));
  EXPECT_EQ(stripLines(run("w.configure('d', 1, true, 0)")),
            "|" + kReports.wrongCount(4, 3) + kReports.failedInvoke("js_test_Widget_configure"));
}

TEST_F(TemplateTest, OverloadsAreTriedInOrderAndFailuresReadAsWrongCount) {
  se::Value r;
  EXPECT_EQ(run("var w = new ge_test.Widget(); w.move({x: 1, y: 2});"), "|");
  EXPECT_EQ(Widget::lastCall, "move(Vec2)");
  EXPECT_EQ(run("w.move(3, 4); JSON.stringify(w.getPosition())", &r), "|");
  EXPECT_EQ(Widget::lastCall, "move(float, float)");
  EXPECT_EQ(r.toString(), "{\"x\":3,\"y\":4}");
  // Two arguments is an accepted count here, yet the report speaks of a wrong count. The overload
  // that failed to convert 'x' is passed over silently, and running out of candidates is reported
  // by the argument count alone.
  EXPECT_EQ(stripLines(run("w.move('x', 4)")),
            "|" + kReports.wrongCountOverload(2) + kReports.failedInvoke("js_test_Widget_move"));
  EXPECT_EQ(stripLines(run("w.move()")),
            "|" + kReports.wrongCountOverload(0) + kReports.failedInvoke("js_test_Widget_move"));
}

TEST_F(TemplateTest, ConstructorCallsCtorWithAllArguments) {
  se::Value r;
  // _ctor is looked up on the prototype when the object is made and gets the script arguments
  // unchanged, including ones the native constructor has no use for: getValue() is still 0 after
  // new Widget(1, 'two', 3).
  EXPECT_EQ(run("ge_test.Widget.prototype._ctor = function () {"
                "  this.seen = Array.prototype.slice.call(arguments).join(','); };"
                "var w = new ge_test.Widget(1, 'two', 3); w.seen + ':' + w.getValue()",
                &r),
            "|");
  EXPECT_EQ(r.toString(), "1,two,3:0");
  // A _ctor that is not a function is not called and the object is still made.
  EXPECT_EQ(run("ge_test.Widget.prototype._ctor = 5; new ge_test.Widget().getValue()", &r), "|");
  EXPECT_EQ(r.toInt32(), 0);
}

TEST_F(TemplateTest, NamedConstructorBindsOrReportsAndStillRunsCtor) {
  se::Value r;
  EXPECT_EQ(run("var g = new ge_test.Gadget(7, 'seven'); g.getId() + g.getLabel()", &r), "|");
  EXPECT_EQ(r.toString(), "7seven");
  // A failed named constructor still leaves a script object behind. Its _ctor runs, the script
  // continues, and the lack of a native shows at the first method call, here getId().
  std::string out =
      stripLines(run("ge_test.Gadget.prototype._ctor = function () { log('ctor ran'); };"
                     "var bad = new ge_test.Gadget(); bad.getId();"));
  // The named constructor is hand-written: its first report line names its own file.
  const std::string first = "jsb: ERROR: File ";
  // The first line is checked in pieces because it names the hand-written file, whose leading
  // directories are not fixed here. The rest is compared exactly from the first line break on.
  ASSERT_EQ(out.compare(0, first.size(), first), 0) << out;
  EXPECT_NE(out.find("gadget_constructor.cpp: Line: #, Function: js_test_Gadget_constructor\n"),
            std::string::npos);
  // The stdout part fixes the order: constructor report, then _ctor, then the getId() report. The
  // (60) of the log line is left in place by stripLines, so it has to match as it stands.
  EXPECT_EQ(out.substr(out.find('\n') + 1),
            "js_test_Gadget_constructor : Error processing arguments\n"
            "D/jsbridge (60): JS: ctor ran\n" +
                kReports.invalidNative("js_test_Gadget_getId") + "|" +
                "E/jsbridge (#): [ERROR] Failed to invoke js_test_Gadget_constructor, location: " +
                kPath + ":#\n" + kReports.failedInvoke("js_test_Gadget_getId"));
}

TEST_F(TemplateTest, GeneratedNamedConstructorReadsByPosition) {
  se::Value r;
  // Extra arguments are ignored (and reach _ctor); a string id does not convert.
  EXPECT_EQ(run("var g = new ge_test.Gizmo(7, 8, 9); g.getId() + ':' + g.getLabel()", &r), "|");
  EXPECT_EQ(r.toString(), "7:8");
  // The three lists stand for no arguments, a missing second argument and an id that does not
  // convert. All give the same conversion report rather than a wrong count, because the arguments
  // are read by position without a count check.
  for (const char* args : {"", "7", "'x', 'y'"}) {
    std::string out = stripLines(run(std::string("new ge_test.Gizmo(") + args + ").getId();"));
    EXPECT_EQ(out, kReports.badArguments("js_test_Gizmo_constructor") +
                       kReports.invalidNative("js_test_Gizmo_getId") + "|" +
                       kReports.failedInvoke("js_test_Gizmo_constructor") +
                       kReports.failedInvoke("js_test_Gizmo_getId"))
        << args;
  }
}

TEST_F(TemplateTest, ExtendedSubclassRunsTheNativeCtor) {
  se::Value r;
  // The subclass has to call the parent's ctor itself. That call binds the native to `this`, so
  // setValue(v) on the next step finds a Widget to work on.
  EXPECT_EQ(run("var Sub = ge_test.Widget.extend({ ctor: function (v) {"
                "  ge_test.Widget.prototype.ctor.call(this); this.setValue(v); } });"
                "var s = new Sub(9); s.getValue() + ':' + (s instanceof ge_test.Widget)",
                &r),
            "|");
  EXPECT_EQ(r.toString(), "9:true");
}

TEST_F(TemplateTest, OneFormCreatorMakesANewObjectEveryCall) {
  se::Value r;
  EXPECT_EQ(run("var a = ge_test.Widget.createShared(), b = ge_test.Widget.createShared();"
                "(a !== b) + ':' + (a.getValue() === b.getValue())",
                &r),
            "|");
  EXPECT_EQ(r.toString(), "true:true");
  // Each wrapper owns its own reference: the singleton has its own plus two.
  EXPECT_EQ(Widget::getInstance()->getReferenceCount(), 3u);
}

TEST_F(TemplateTest, CollectingOneOfTwoWrappersLeavesTheOtherBound) {
  Widget* shared = Widget::getInstance();
  const unsigned before = shared->getReferenceCount();
  {
    // The scope ends before garbageCollect(), so handles made while the script ran no longer keep
    // the second wrapper alive.
    v8::HandleScope scope(engine->getIsolate());
    // The second wrapper is created inside a function and stored nowhere, so it is unreachable
    // once the function returns. It writes 11 first, which is later read through `kept` to prove
    // that both reached the same native.
    run("var kept = ge_test.Widget.createShared();"
        "(function () { ge_test.Widget.createShared().setValue(11); })();");
  }
  EXPECT_EQ(shared->getReferenceCount(), before + 2);
  engine->garbageCollect();
  // A collected wrapper's reference may be given back through the autorelease pool, so the count
  // is read after clearing it: before + 2 has gone down to before + 1.
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  // The collected wrapper gave back its own reference; the kept one still reaches the native.
  EXPECT_EQ(shared->getReferenceCount(), before + 1);
  se::Value r;
  EXPECT_EQ(run("kept.getValue()", &r), "|");
  EXPECT_EQ(r.toInt32(), 11);
}

TEST_F(TemplateTest, OverloadedCreatorAndSingleton) {
  se::Value r;
  // The argument type picks the creator: 5 sets the value and 'n' the name. Adding number 5 and
  // text "n" in script gives the text "5n".
  EXPECT_EQ(
      run("ge_test.Widget.createWith(5).getValue() + ge_test.Widget.createWith('n').getName()", &r),
      "|");
  EXPECT_EQ(r.toString(), "5n");
  // Unlike createShared, getInstance returns the existing script object for a native that already
  // has one, so the identity comparison holds.
  EXPECT_EQ(run("ge_test.Widget.getInstance() === ge_test.Widget.getInstance()", &r), "|");
  EXPECT_TRUE(r.toBoolean());
  EXPECT_EQ(stripLines(run("ge_test.Widget.getInstance(1)")),
            "|" + kReports.wrongCount(1, 0) + kReports.failedInvoke("js_test_Widget_getInstance"));
}

TEST_F(TemplateTest, PropertyReadsAndWritesTheField) {
  se::Value r;
  EXPECT_EQ(run("var w = new ge_test.Widget(); w.x = 2.5; w.x * 2", &r), "|");
  EXPECT_DOUBLE_EQ(r.toNumber(), 5.0);
  // A refused property write does not throw, so the script goes on to read w.x. It still gets 2.5,
  // which shows that the field is written after a successful conversion and not before.
  std::string out = run("w.x = 'no'; w.x", &r);
  EXPECT_EQ(stripLines(out), "jsb: ERROR: File " + std::string(kPath) +
                                 ": Line: #, Function: js_test_Widget_set_x\n"
                                 "js_test_Widget_set_x : Error processing new value\n|" +
                                 kReports.failedInvoke("js_test_Widget_set_x"));
  EXPECT_DOUBLE_EQ(r.toNumber(), 2.5);
}

TEST_F(TemplateTest, CallbacksCallBackWithTheReceiverAndClearOnNonFunctions) {
  se::Value r;
  // The script supplies its own jsb.registerNativeRef, which lists what was registered on the
  // receiver. The length 1 shows that setListener registered the function once, tying its lifetime
  // to `w`. The listener must see the widget both as `this` and as its argument.
  EXPECT_EQ(run("var jsb = { registerNativeRef: function (o, t) { (o.__refs = o.__refs || "
                "[]).push(t); } };"
                "var w = new ge_test.Widget(); var seen = null;"
                "w.setListener(function (who) { seen = (this === w) + ':' + (who === w); });"
                "w.fire() + ':' + seen + ':' + w.__refs.length",
                &r),
            "|");
  EXPECT_EQ(r.toString(), "true:true:true:1");
  // Passing null replaces the listener with nothing, and fire() then returns false. This is the
  // supported way to clear a callback, so it gives no report.
  EXPECT_EQ(run("w.setListener(null); w.fire()", &r), "|");
  EXPECT_FALSE(r.toBoolean());
  EXPECT_EQ(
      run("w.setFilter(function (who, n) { return n > 2; }); w.test(3) + ':' + w.test(1)", &r),
      "|");
  EXPECT_EQ(r.toString(), "true:false");
  // A filter that returns nothing gives false without a report.
  EXPECT_EQ(run("w.setFilter(function () {}); w.test(3)", &r), "|");
  EXPECT_FALSE(r.toBoolean());
}

// Whether a kept function is still held natively: script drops its own references, and a
// collection frees the function unless native code roots it.
class OnceCallbackTest : public TemplateTest {
 protected:
  // Evaluates `script`, which ends in a function; keeps a weak handle on that function.
  void watch(const std::string& script) {
    // run() leaves the function in `watched`, so the script has to end with the function itself as
    // its last expression.
    run(script, &watched);
    ASSERT_TRUE(watched.isObject() && watched.toObject()->isFunction());
    // Storing the same object again with false gives up the root that the first store may hold.
    // Without this step the test's own handle would keep the function alive and stillHeld() would
    // prove nothing.
    watched.setObject(watched.toObject(), false);
  }
  // Asking changes the state: the script variable `f` is cleared and a collection is forced. The
  // watched script must therefore name its function `f` and hold no other reference to it, or the
  // answer would reflect script's reference and not the native one.
  bool stillHeld() {
    run("f = null;");
    engine->garbageCollect();
    return !watched.toObject()->isReleased();
  }
  se::Value watched;
};

TEST_F(OnceCallbackTest, IsCalledOnceWithItsReceiverThenLetGo) {
  se::Value r;
  watch(
      "var w = new ge_test.Widget(), got = [];"
      "var f = function (t) { got.push(t + ':' + (this === w)); }; w.setDone(f); f");
  EXPECT_TRUE(stillHeld());
  // The first finish() uses the callback up and returns true; the second finds none and returns
  // false. `got` holds the single entry "a:true", so the function ran once and with the widget as
  // `this`.
  EXPECT_EQ(run("w.finish('a') + ':' + w.finish('b') + ':' + got.join(',')", &r), "|");
  EXPECT_EQ(r.toString(), "true:false:a:true");
  EXPECT_FALSE(stillHeld());
}

TEST_F(OnceCallbackTest, DroppedUncalledWhenReplaced) {
  se::Value r;
  watch("var w = new ge_test.Widget(), got = 0; var f = function () { got++; }; w.setDone(f); f");
  EXPECT_TRUE(stillHeld());
  // Replacing a pending callback drops it without calling it. The function becomes collectable at
  // once, and the later finish() returns false with `got` still 0.
  run("w.setDone(null)");
  EXPECT_FALSE(stillHeld());
  EXPECT_EQ(run("w.finish('c') + ':' + got", &r), "|");
  EXPECT_EQ(r.toString(), "false:0");
}

TEST_F(OnceCallbackTest, FromAnotherThreadItRunsOnTheEngineThreadAtTheNextFrame) {
  se::Value r;
  // The function is set before the worker finishes the widget, and it has not run when the script
  // returns: `got` is still empty. Script may be entered on the engine thread alone, so the
  // worker's call has to wait.
  watch(
      "var w = new ge_test.Widget(), got = []; var f = function (t) { got.push(t); };"
      "w.setDone(f); w.finishOnThread('x'); f");
  EXPECT_EQ(run("got.length", &r), "|");
  EXPECT_EQ(r.toInt32(), 0);  // not entered from the worker
  // The waiting call must keep the function rooted by itself, since script has dropped it and a
  // collection could otherwise free it before the next frame.
  EXPECT_TRUE(stillHeld());
  // These two steps stand in for one frame of the director, so the test needs no running main
  // loop. Until they run, the waiting call stays queued.
  gale::Director::getInstance()->getScheduler()->update(0);
  gale::MainThread::runPosted();  // as the director's update does
  EXPECT_EQ(run("got.join(',')", &r), "|");
  EXPECT_EQ(r.toString(), "x");  // once: the worker's second call did nothing
  // Let go once called, although the widget still keeps its copy.
  EXPECT_FALSE(stillHeld());
}

TEST_F(TemplateTest, OverloadedConstructorsPickTheFirstFormThatConverts) {
  se::Value r;
  struct Case {
    const char* make;
    const char* expected;
  } cases[] = {
      {"new ge_test.Dial()", "0:"},
      {"new ge_test.Dial(5, 'five')", "5:five"},
      // The first two-argument form does not convert (a text is no int): the next one is made.
      {"new ge_test.Dial('cmp', function (a, b) { return a.length - b.length; })", "0:cmp"},
  };
  // Each round assigns the global `d`, so after the loop it is the Dial of the last case, the one
  // built with a comparison function. The compare() call below depends on that: 'abc' and 'a'
  // differ in length by 2.
  for (const Case& c : cases) {
    EXPECT_EQ(run(std::string("var d = ") + c.make + "; d.getValue() + ':' + d.getLabel()", &r),
              "|")
        << c.make;
    EXPECT_EQ(r.toString(), c.expected) << c.make;
  }
  EXPECT_EQ(run("d.compare('abc', 'a')", &r), "|");
  EXPECT_EQ(r.toInt32(), 2);
  // The constructor forms take zero or two arguments, so 1 and 3 match none. The object is still
  // made, but without a native, and getValue() then reports that.
  for (int count : {1, 3}) {
    const std::string args = count == 1 ? "1" : "1, 2, 3";
    std::string out = run("var bad = new ge_test.Dial(" + args + "); String(bad.getValue())", &r);
    // The missing native is reported after the constructor's failure, yet it comes first in the
    // text because stdout is placed before stderr.
    EXPECT_EQ(stripLines(out), kReports.invalidNative("js_test_Dial_getValue") + "|" +
                                   kReports.wrongCountOverload(count) +
                                   kReports.failedInvoke("js_test_Dial_constructor") +
                                   kReports.failedInvoke("js_test_Dial_getValue"));
  }
}

TEST_F(TemplateTest, NumberCallbacksReportResultsThatDoNotConvert) {
  se::Value r;
  EXPECT_EQ(run("var d = new ge_test.Dial(); d.setCompare(function (a, b) { return 7; }); "
                "d.compare('a', 'b')",
                &r),
            "|");
  EXPECT_EQ(r.toInt32(), 7);
  // An object does not convert to int, so compare() gets 0 in place of a result and the failure is
  // reported from inside the callback. The report is searched for rather than compared whole.
  std::string out = run("d.setCompare(function () { return {}; }); d.compare('a', 'b')", &r);
  EXPECT_EQ(r.toInt32(), 0);
  EXPECT_NE(out.find("js_test_Dial_setCompare_callback"), std::string::npos) << out;
  EXPECT_NE(out.find("lambda function : Error processing return value with type int\n"),
            std::string::npos)
      << out;
  // With the function cleared, compare() returns -99. It is distinct from the 0 of a failed
  // conversion, so the two cases cannot be mistaken for each other.
  EXPECT_EQ(run("d.setCompare(null); d.compare('a', 'b')", &r), "|");
  EXPECT_EQ(r.toInt32(), -99);
}

TEST_F(OnceCallbackTest, HeldCallbackLivesExactlyAsLongAsTheEnginesCopy) {
  se::Value r;
  // Unlike a setDone callback, this one is not let go after a call: it has to survive notify() and
  // be freed when dropWatcher() removes the engine's copy.
  watch(
      "var got = []; var f = function (n) { got.push(n); }; var d = "
      "ge_test.Dial.createWatching(f); f");
  EXPECT_TRUE(stillHeld());
  EXPECT_EQ(run("d.notify(4); got.join(',')", &r), "|");
  EXPECT_EQ(r.toString(), "4");
  run("d.dropWatcher()");
  EXPECT_FALSE(stillHeld());
}

TEST_F(OnceCallbackTest, PendingAtARestartIsDroppedNeverCalledIntoTheNewEngine) {
  // The singleton is used because it outlives the script engine, so its pending callback is still
  // stored after the restart.
  run("var got = 0; ge_test.Widget.getInstance().setDone(function () { got++; log('called'); });");
  // The registration is repeated before the second start(), as in SetUp. TearDown later cleans up
  // this second engine.
  engine->cleanup();
  engine->addModuleRegisterFunction(js_test_register_all);
  ASSERT_TRUE(engine->start());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // finish() is called natively, so the output is captured by hand in the same "stdout|stderr"
  // form as run(). It returns true because a callback was still stored, but the empty output shows
  // that the script function, which would log "called", was not entered.
  EXPECT_TRUE(Widget::getInstance()->finish("late"));
  EXPECT_EQ(
      ::testing::internal::GetCapturedStdout() + "|" + ::testing::internal::GetCapturedStderr(),
      "|");
  se::Value r;
  // The restarted engine has new globals, so `got` from the first engine does not exist. A call
  // that reached the new engine could not have found its variable.
  run("typeof got", &r);
  EXPECT_EQ(r.toString(), "undefined");
}

TEST_F(TemplateTest, GlobalClassWithShortCallsAndItsOwnExpectedCount) {
  se::Value r;
  // The class sits on the global object and not in ge_test. With fewer than two arguments join()
  // answers "short" without reading them: the object whose toString throws causes neither an
  // exception nor a report.
  EXPECT_EQ(run("[typeof Toolbox, typeof ge_test.Toolbox, Toolbox.join('a', 'b'), Toolbox.join(),"
                " Toolbox.join({ toString: function () { throw new Error('read'); } })].join()",
                &r),
            "|");
  EXPECT_EQ(r.toString(), "function,undefined,a+b,short,short");
  se::Value failed;
  // The report expects 1 although the two-argument call above succeeded. The binding states its
  // own expected count in the report, so the number is not derived from what it accepts.
  EXPECT_EQ(stripLines(run("Toolbox.join(1, 2, 3)", &failed)),
            "|" + kReports.wrongCount(3, 1) + kReports.failedInvoke("js_test_Toolbox_join"));
  EXPECT_TRUE(failed.isUndefined());
  EXPECT_EQ(js_testToolbox_class->getName(), "Toolbox");
}

TEST_F(TemplateTest, PointerArgumentsAndResultsKeepOneScriptObjectPerNative) {
  se::Value r;
  // `b` comes back as the same script object and not as a second wrapper, which matters to scripts
  // that compare objects or store properties on them. A null native pointer arrives as null.
  EXPECT_EQ(run("var a = new ge_test.Widget(), b = new ge_test.Widget(); a.setPeer(b);"
                "(a.getPeer() === b) + ':' + (b.getPeer() === null)",
                &r),
            "|");
  EXPECT_EQ(r.toString(), "true:true");
  // An object of another class is refused as a failed conversion.
  std::string out = run("a.setPeer(new ge_test.Counter());");
  EXPECT_EQ(stripLines(out), kReports.badArguments("js_test_Widget_setPeer") + "|" +
                                 kReports.failedInvoke("js_test_Widget_setPeer"));
}

TEST_F(TemplateTest, FinalizerAutoreleasesAtCountOneAndReleasesOtherwise) {
  int before = Widget::liveCount;
  {
    // The loop runs inside a function and a handle scope, so none of the three widgets is
    // reachable when garbageCollect() runs.
    v8::HandleScope scope(engine->getIsolate());
    run("(function () { for (var i = 0; i < 3; i++) new ge_test.Widget(); })();");
  }
  EXPECT_EQ(Widget::liveCount, before + 3);
  engine->garbageCollect();
  // Autoreleased by the finalizers: alive until the pool is cleared.
  EXPECT_EQ(Widget::liveCount, before + 3);
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  EXPECT_EQ(Widget::liveCount, before);

  // A native that someone else also holds is released, not autoreleased.
  Widget* kept = nullptr;
  {
    v8::HandleScope scope(engine->getIsolate());
    se::Value r;
    // The widget ends with three references: the script object's and the two retains. Both `r` and
    // the scope end at the brace, so the script object can then be collected.
    run("(function () { return new ge_test.Widget(); })()", &r);
    kept = static_cast<Widget*>(r.toObject()->getPrivateData());
    kept->retain();
    kept->retain();
  }
  EXPECT_EQ(kept->getReferenceCount(), 3u);
  engine->garbageCollect();
  // The count falls from 3 to 2 without clearing the pool, so the finalizer released at once. The
  // pool is needed when the finalizer holds the last reference, as with the three widgets above.
  EXPECT_EQ(kept->getReferenceCount(), 2u);
  kept->release();
  kept->release();
}

// A Counter has no reference count, so its finalizer deletes it directly. The live count is back
// at its old value right after the collection, with no pool to clear.
TEST_F(TemplateTest, NonRefCountedNativesAreDeletedWhenScriptMadeThem) {
  int before = Counter::liveCount;
  se::Value r;
  EXPECT_EQ(run("var c = new ge_test.Counter(); c.next(); c.next()", &r), "|");
  EXPECT_EQ(r.toInt32(), 2);
  EXPECT_EQ(Counter::liveCount, before + 1);
  {
    v8::HandleScope scope(engine->getIsolate());
    run("c = null;");
  }
  engine->garbageCollect();
  EXPECT_EQ(Counter::liveCount, before);
}

TEST_F(TemplateTest, LengthArgumentsAreClampedToTheirString) {
  struct Case {
    const char* call;
    const char* result;
  };
  const Case cases[] = {
      {"w.prefix('abcdef', 3)", "abc"}, {"w.prefix('abc', 99)", "abc"},
      {"w.prefix('abc', -5)", ""},      {"w.prefix('a\\u0000b', 3)", "a\\u0000b"},
      {"w.prefix(12345, 2)", "12"},     {"w.prefix('\\u263a', 2)", "\xef\xbf\xbd"},
      {"w.prefix('abc', true)", "a"},   {"w.prefix('abc', NaN)", ""}};
  for (const Case& c : cases) {
    se::Value r;
    EXPECT_EQ(run(std::string("var w = new ge_test.Widget(); JSON.stringify(") + c.call + ")", &r),
              "|")
        << c.call;
    EXPECT_EQ(r.toString(), std::string("\"") + c.result + "\"") << c.call;
  }
  // The conversion is not symmetrical: the number 12345 is accepted as a text, but the text '2' is
  // not accepted as a length.
  EXPECT_EQ(stripLines(run("w.prefix('abc', '2')")),
            kReports.badArguments("js_test_Widget_prefix") + "|" +
                kReports.failedInvoke("js_test_Widget_prefix"));
}

TEST_F(TemplateTest, CountedArraysRecordsAndReleasedCallbacks) {
  struct Case {
    const char* call;
    const char* result;  // null: refused with the report of `form`
    const char* form;    // "plain": Error processing arguments, "overload": the count alone
  };
  // The count limits how many records are read: of 1+2 and 3+4, count 2 gives 10 and count 1 gives
  // 3. A count beyond the array is refused before the call, since the native side would read past
  // the end. In sumAt the record adds 1+2+3 = 6 to the first argument's share: 10 gives 16, and
  // 'ab' gives 2006.
  const Case cases[] = {
      {"p.sum(2, [{x: 1, y: 2}, {x: 3, y: 4}])", "10", nullptr},
      {"p.sum(1, [{x: 1, y: 2}, {x: 3, y: 4}])", "3", nullptr},
      {"p.sum(0, [])", "0", nullptr},
      {"p.sum(3, [{x: 1, y: 2}])", nullptr, "plain"},
      {"p.sum(-1, [{x: 1, y: 2}])", nullptr, "plain"},
      {"p.sum(1, null)", nullptr, "plain"},
      // The count after its array: a uint32, so -1 is far past any array.
      {"p.total([{x: 1, y: 2}, {x: 3, y: 4}], 1)", "3", nullptr},
      {"p.total([{x: 1, y: 2}, {x: 3, y: 4}], 2)", "10", nullptr},
      {"p.total([{x: 1, y: 2}], 2)", nullptr, "plain"},
      {"p.total([{x: 1, y: 2}], -1)", nullptr, "plain"},
      {"p.total('ab', 0)", nullptr, "plain"},
      {"p.sumAt(10, 1, [{x: 1, y: 2, z: 3}])", "16", nullptr},
      {"p.sumAt('ab', 1, [{x: 1, y: 2, z: 3}])", "2006", nullptr},
      {"p.sumAt(10, 2, [{x: 1, y: 2, z: 3}])", nullptr, "overload"},
      {"JSON.stringify(p.find('u'))", "{\"location\":3,\"size\":2,\"type\":5126,\"name\":\"u\"}",
       nullptr},
      {"p.find('v')", "null", nullptr},
  };
  for (const Case& c : cases) {
    se::Value r;
    const std::string out =
        stripLines(run(std::string("var p = new ge_test.Plotter(); String(") + c.call + ")", &r));
    if (c.result != nullptr) {
      EXPECT_EQ(out, "|") << c.call;
      EXPECT_EQ(r.toString(), c.result) << c.call;
    } else if (std::string(c.form) == "plain") {
      const std::string call(c.call);
      // Cuts the method name out of the call text: in "p.sum(3, ..." it takes what lies between
      // "p." and the bracket, giving "js_test_Plotter_sum". The table entries must therefore start
      // with a two-character receiver.
      const std::string body = "js_test_Plotter_" + call.substr(2, call.find('(') - 2);
      EXPECT_EQ(out, kReports.badArguments(body) + "|" + kReports.failedInvoke(body)) << c.call;
    } else {
      // Three arguments is a valid count for sumAt, but its array is too short for count 2. As
      // with other overloads, the failed candidates end in a report of the count.
      EXPECT_NE(out.find("wrong number of arguments: 3\n"), std::string::npos) << c.call << out;
    }
  }
  // The receiver keeps only the callback the native side holds: replacing or clearing gives the
  // keep on the old function back.
  se::Value r;
  // `a` is 1 after the first watcher. Replacing it leaves one entry, now `second`, so the old
  // registration was removed. Clearing leaves 0 and notify() returns false. `seen` shows that a
  // known name passes a record and the unknown 'x' passes null. `p` is the Plotter left by the
  // last table case.
  EXPECT_EQ(
      run("var jsb = { registerNativeRef: function (o, t) { (o.__refs = o.__refs || "
          "[]).push(t); }, unregisterNativeRef: function (o, t) { o.__refs.splice("
          "o.__refs.indexOf(t), 1); } };"
          "var seen = []; var first = function (u) { seen.push(u && u.name); };"
          "var second = function (u) { seen.push('second:' + u); };"
          "p.setWatcher(first); p.notify('u'); var a = p.__refs.length;"
          "p.setWatcher(second); p.notify('x');"
          "var b = p.__refs.length + ':' + (p.__refs[0] === second);"
          "p.setWatcher(null); [a, b, p.__refs.length, p.notify('u'), seen.join(',')].join(' ')",
          &r),
      "|");
  EXPECT_EQ(r.toString(), "1 1:true 0 false u,second:null");
  // The singleton's "first" step runs when its script object is made, not when it is found.
  const int before = gale::testing::Plotter::boundCount;
  EXPECT_EQ(run("ge_test.Plotter.getInstance() === ge_test.Plotter.getInstance()", &r), "|");
  EXPECT_TRUE(r.toBoolean());
  // Two getInstance() calls raise the counter by one: the first makes the script object and runs
  // the step, the second finds that object.
  EXPECT_EQ(gale::testing::Plotter::boundCount, before + 1);
}

// An out<> argument is only checked: the member writes into a location of the body's own,
// which starts empty whatever script passed, and script sees the result alone.
TEST_F(TemplateTest, OutArgumentsGiveTheMemberALocationOfItsOwn) {
  struct Case {
    const char* call;
    const char* result;
    int slotBefore;  // what the member found in its location; -1: none given
  };
  // The second and third cases pass 9 and true, yet the member finds 0 in its location. The passed
  // value is checked for its type and then discarded; a script must not expect it to be read or
  // changed.
  const Case cases[] = {
      {"w.readInto(5)", "5", -1}, {"w.readInto(6, 9)", "6", 0}, {"w.readInto(7, true)", "7", 0}};
  for (const Case& c : cases) {
    // -2 occurs in none of the expected values, so a case cannot pass on a value left by the one
    // before. After the refused call below, the unchanged -2 proves that the member did not run.
    Widget::lastSlot = -2;
    se::Value r;
    EXPECT_EQ(run(std::string("var w = new ge_test.Widget(); String(") + c.call + ")", &r), "|")
        << c.call;
    EXPECT_EQ(r.toString(), c.result) << c.call;
    EXPECT_EQ(Widget::lastSlot, c.slotBefore) << c.call;
  }
  Widget::lastSlot = -2;
  EXPECT_EQ(stripLines(run("w.readInto(5, 'x')")),
            kReports.badArguments("js_test_Widget_readInto") + "|" +
                kReports.failedInvoke("js_test_Widget_readInto"));
  EXPECT_EQ(Widget::lastSlot, -2);
  EXPECT_EQ(stripLines(run("w.readInto(5, 1, 2)")),
            "|" + kReports.wrongCount(3, 2) + kReports.failedInvoke("js_test_Widget_readInto"));
}

// A pointer to a type no script class wraps takes undefined and null (a null pointer) only.
TEST_F(TemplateTest, UnwrappedPointersTakeOnlyNullAndUndefined) {
  se::Value r;
  EXPECT_EQ(
      run("var w = new ge_test.Widget(); [w.hasTable(null), w.hasTable(undefined)].join()", &r),
      "|");
  EXPECT_EQ(r.toString(), "false,false");
  // Even `w`, a properly bound object, is refused: with no script class for the pointer's type
  // there is no way to tell that an object holds a matching native.
  for (const char* value : {"{}", "w", "'a'", "1", "[]"}) {
    EXPECT_EQ(stripLines(run(std::string("w.hasTable(") + value + ")")),
              kReports.badArguments("js_test_Widget_hasTable") + "|" +
                  kReports.failedInvoke("js_test_Widget_hasTable"))
        << value;
  }
}

TEST_F(TemplateTest, RetiringStaticsCutTheOldInstancesScriptObjectLoose) {
  using gale::testing::Depot;
  using gale::testing::Registry;
  se::Value r;
  // A singleton without a reference count: replaced by null, then ended.
  EXPECT_EQ(run("var a = ge_test.Registry.getInstance(); var id = a.getId();"
                "ge_test.Registry.setDelegate(a);"  // the same instance: nothing happens
                "var same = a.getId() === id && a === ge_test.Registry.getInstance();"
                "ge_test.Registry.setDelegate(null); var b = ge_test.Registry.getInstance();"
                "same + ' ' + (b !== a) + ' ' + (b.getId() === id + 1)",
                &r),
            "|");
  EXPECT_EQ(r.toString(), "true true true");
  EXPECT_EQ(Registry::liveCount, 1);
  // `a` is still a valid script object, but its link to the deleted native has been cut. Calling
  // it gives the usual missing-native report instead of reaching freed memory.
  EXPECT_EQ(stripLines(run("a.getId()")), kReports.invalidNative("js_test_Registry_getId") + "|" +
                                              kReports.failedInvoke("js_test_Registry_getId"));
  // The cut-loose object names no instance any more.
  EXPECT_EQ(stripLines(run("ge_test.Registry.setDelegate(a)")),
            kReports.badArguments("js_test_Registry_setDelegate") + "|" +
                kReports.failedInvoke("js_test_Registry_setDelegate"));
  EXPECT_EQ(stripLines(run("ge_test.Registry.destroyInstance(); b.getId()")),
            kReports.invalidNative("js_test_Registry_getId") + "|" +
                kReports.failedInvoke("js_test_Registry_getId"));
  EXPECT_EQ(Registry::liveCount, 0);
  // existingInstance() looks without creating, so it can confirm that there is none; getInstance()
  // would make a new one.
  EXPECT_EQ(Registry::existingInstance(), nullptr);

  // An engine object: its rooted script object gives its reference back, so the instance goes.
  EXPECT_EQ(run("var v = ge_test.Depot.getInstance(); ge_test.Depot.getInstance(); v.getId()", &r),
            "|");
  Depot* depot = Depot::existingInstance();
  ASSERT_NE(depot, nullptr);
  // One reference belongs to the singleton and one to its script object. The second getInstance()
  // call in the script adds none, because it finds the object already there.
  EXPECT_EQ(depot->getReferenceCount(), 2u);
  EXPECT_EQ(Depot::liveCount, 1);
  run("ge_test.Depot.destroyInstance()");
  // The instance goes during destroyInstance() itself, without a collection or a cleared pool,
  // although `v` still refers to the script object. That object's reference must therefore be
  // given back by the call.
  EXPECT_EQ(Depot::liveCount, 0);
  EXPECT_EQ(stripLines(run("v.getId()")), kReports.invalidNative("js_test_Depot_getId") + "|" +
                                              kReports.failedInvoke("js_test_Depot_getId"));
  // The cut-loose object is no longer rooted: it can be collected like any other.
  EXPECT_EQ(run("v = null; ge_test.Depot.getInstance().getId()", &r), "|");
  EXPECT_EQ(Depot::liveCount, 1);
  run("ge_test.Depot.destroyInstance()");
}

TEST_F(TemplateTest, KitRecordsReachScriptAsFreshSnapshots) {
  se::Value r;
  // Each findSecret() copies the record into a new object, so `a` and `b` differ although both
  // describe entry 0. For the unknown entry 5 the result is null or undefined, which join() writes
  // as an empty text, hence the trailing comma.
  EXPECT_EQ(run("var v = new ge_test.Vault(); var a = v.findSecret(0), b = v.findSecret(0);"
                "[a.code, a === b, v.findSecret(5)].join()",
                &r),
            "|");
  EXPECT_EQ(r.toString(), "0,false,");
}

TEST_F(TemplateTest, OpaqueTypesFailAsArgumentsAndAreDroppedAsResults) {
  se::Value r;
  // A result without a conversion: the call succeeds with undefined.
  EXPECT_EQ(run("var v = new ge_test.Vault(); String(v.getSecret())", &r), "|");
  EXPECT_EQ(r.toString(), "undefined");
  // An argument without one fails every call that passes it, after the count check and after
  // the other arguments converted (one report, also when they fail too).
  for (const char* args : {"1, {}, 2", "1, null, 2", "'x', {}, 'y'"}) {
    EXPECT_EQ(stripLines(run(std::string("String(v.store(") + args + "))", &r)),
              kReports.badArguments("js_test_Vault_store") + "|" +
                  kReports.failedInvoke("js_test_Vault_store"))
        << args;
    EXPECT_EQ(r.toString(), "undefined") << args;
  }
  // With one argument the count report appears alone, so the count is tested before the opaque
  // argument can fail.
  EXPECT_EQ(stripLines(run("v.store(1)")),
            "|" + kReports.wrongCount(1, 3) + kReports.failedInvoke("js_test_Vault_store"));
  // In an overload, a candidate with one is passed over like a failed conversion.
  EXPECT_EQ(run("v.peek(4)", &r), "|");
  EXPECT_EQ(r.toInt32(), 5);
  EXPECT_EQ(stripLines(run("v.peek({})")),
            "|" + kReports.wrongCountOverload(1) + kReports.failedInvoke("js_test_Vault_peek"));
}

TEST_F(TemplateTest, ACheckRunsBetweenTheConversionsAndTheCall) {
  se::Value r;
  EXPECT_EQ(run("var v = new ge_test.Vault(); v.setLimit(5); v.getLimit()", &r), "|");
  EXPECT_EQ(r.toInt32(), 5);
  // Refused by the check: its own report from the generated site, nothing called.
  EXPECT_EQ(stripLines(run("v.setLimit(-1); v.getLimit()", &r)),
            "jsb: ERROR: File src/bindings/auto/jsb_test_auto.cpp: Line: #, Function: "
            "js_test_Vault_setLimit\njs_test_Vault_setLimit : limit below zero\n|" +
                kReports.failedInvoke("js_test_Vault_setLimit"));
  EXPECT_EQ(r.toInt32(), 5);
  // A failed conversion never reaches the check; nor does a wrong count.
  EXPECT_EQ(stripLines(run("v.setLimit('x')")),
            kReports.badArguments("js_test_Vault_setLimit") + "|" +
                kReports.failedInvoke("js_test_Vault_setLimit"));
  EXPECT_EQ(stripLines(run("v.setLimit()")),
            "|" + kReports.wrongCount(0, 1) + kReports.failedInvoke("js_test_Vault_setLimit"));
}

TEST_F(TemplateTest, APropertyMayReadAndStoreThroughHandWrittenSteps) {
  se::Value r;
  // The number 7 goes in and the text "ceiling 7" comes out: the read step builds its own result,
  // so a property need not return the type it accepts.
  EXPECT_EQ(run("var v = new ge_test.Vault(); v.ceiling = 7; v.ceiling", &r), "|");
  EXPECT_EQ(r.toString(), "ceiling 7");
  // Refused by the store step, from the setter's own site; the value stays.
  EXPECT_EQ(stripLines(run("v.ceiling = -2; v.ceiling", &r)),
            "jsb: ERROR: File src/bindings/auto/jsb_test_auto.cpp: Line: #, Function: "
            "js_test_Vault_set_ceiling\njs_test_Vault_set_ceiling : ceiling below zero\n|" +
                kReports.failedInvoke("js_test_Vault_set_ceiling"));
  EXPECT_EQ(r.toString(), "ceiling 7");
  // A value that does not convert never reaches the step.
  EXPECT_EQ(stripLines(run("v.ceiling = 'x'; v.ceiling", &r)),
            "jsb: ERROR: File src/bindings/auto/jsb_test_auto.cpp: Line: #, Function: "
            "js_test_Vault_set_ceiling\njs_test_Vault_set_ceiling : Error processing new value\n|" +
                kReports.failedInvoke("js_test_Vault_set_ceiling"));
  EXPECT_EQ(r.toString(), "ceiling 7");
  // The prototype has no vault: the missing native is reported before either step runs.
  EXPECT_EQ(stripLines(run("ge_test.Vault.prototype.ceiling")),
            kReports.invalidNative("js_test_Vault_get_ceiling") + "|" +
                kReports.failedInvoke("js_test_Vault_get_ceiling"));
}

TEST_F(TemplateTest, AnEnumerationCrossesAsItsNamedIntegerType) {
  se::Value r;
  // uint32: numbers wrap modulo 2^32, Booleans are 1 and 0, results are unsigned.
  struct Case {
    const char* given;
    // -1 becomes 2^32 - 1 = 4294967295. 3000000000 lies above the largest int32, so the results
    // are compared as doubles; toInt32() could not hold them.
    double back;
  } cases[] = {{"1", 1}, {"3000000000", 3000000000.0}, {"-1", 4294967295.0}, {"true", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(
        run(std::string("var v = new ge_test.Vault(); v.setMode(") + c.given + "); v.getMode()",
            &r),
        "|")
        << c.given;
    EXPECT_EQ(r.toNumber(), c.back) << c.given;
  }
  EXPECT_EQ(stripLines(run("v.setMode('1')")), kReports.badArguments("js_test_Vault_setMode") +
                                                   "|" +
                                                   kReports.failedInvoke("js_test_Vault_setMode"));
}

TEST_F(TemplateTest, RootedResultsLiveUntilTheirNativeIsReportedGone) {
  const int finalizedBefore = Vault::finalized;
  se::Value r;
  void* counter = nullptr;
  {
    v8::HandleScope scope(engine->getIsolate());
    EXPECT_EQ(run("var v = new ge_test.Vault(); var c = v.getCounter(); c.next();"
                  "(c === v.getCounter()) + ' ' + c.next()",
                  &r),
              "|");
    EXPECT_EQ(r.toString(), "true 2");
    // The native address is saved as a plain pointer, because it is the key for looking up the map
    // after script has dropped the object.
    run("c", &r);
    counter = r.toObject()->getPrivateData();
    // Script lets go of its counter object: rooted, it is not collected.
    run("var kept = new WeakRef(c); c = null;");
  }
  engine->garbageCollect();
  ASSERT_NE(se::NativePtrToObjectMap::find(counter), se::NativePtrToObjectMap::end());
  // The counter goes on from 2 to 3, so the vault returned the same native with its state and not
  // a new one.
  EXPECT_EQ(run("v.getCounter().next()", &r), "|");
  EXPECT_EQ(r.toInt32(), 3);
  // The vault goes (its named finalizer runs); its destructor reports the counter gone. That
  // happens inside the collection: the entry goes at once, the release waits for the pool.
  {
    v8::HandleScope scope(engine->getIsolate());
    // This time script keeps `c` and drops the vault, the reverse of the first half. The counter's
    // script object stays reachable while its native goes away with the vault.
    run("c = v.getCounter(); v = null;");
  }
  engine->garbageCollect();
  EXPECT_EQ(Vault::finalized, finalizedBefore + 1);
  // The map entry has to go at once: a new native could be given the same address, and a stale
  // entry would then hand it the old script object.
  EXPECT_EQ(se::NativePtrToObjectMap::find(counter), se::NativePtrToObjectMap::end());
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  // `c` is still usable as a script object but has no native, so the call reports that instead of
  // touching the deleted counter.
  EXPECT_EQ(stripLines(run("c.next()")), kReports.invalidNative("js_test_Counter_next") + "|" +
                                             kReports.failedInvoke("js_test_Counter_next"));
}

// Every function of the manifest: on a bare prototype it reports a missing native; with one
// argument too many it reports its count; random arguments never crash.
TEST_F(TemplateTest, ManifestDrivenChecks) {
  std::ifstream in(VELQUIST_TEST_MANIFEST);
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  se::Value manifest(text.str());
  // The manifest is passed as a property and parsed in script, so its text needs no quoting inside
  // a script literal.
  engine->getGlobalObject()->setProperty("__manifestText", manifest);

  se::Value r;
  // Functions without a class are left out, as there is no class to call them on. The first loop
  // calls each method on its bare prototype. The second passes one argument more than the highest
  // accepted count: for counts up to 3 it passes four zeros. The arguments (1, 'a') serve as a
  // number and a text for constructors that need them.
  std::string out = run(
      "var m = JSON.parse(__manifestText); var methods = 0, counted = 0;"
      "m.functions = m.functions.filter(function (f) { return f.class !== null; });"
      "m.functions.forEach(function (f) {"
      "  var C = ge_test[f.class] || globalThis[f.class];"
      "  if (f.kind === 'method') { methods++; C.prototype[f.name].apply(C.prototype, [1, 2]); }"
      "});"
      "m.functions.forEach(function (f) {"
      "  if (!f.counts || f.kind === 'property') return;"
      "  var C = ge_test[f.class] || globalThis[f.class];"
      "  var target = f.kind === 'static' ? C : C.getInstance ? C.getInstance() : new C(1, 'a');"
      "  var args = []; for (var i = 0; i <= Math.max.apply(null, f.counts); i++) args.push(0);"
      "  counted++; target[f.name].apply(target, args);"
      "});"
      "methods + ':' + counted",
      &r);
  int methods = 0, counted = 0;
  ASSERT_EQ(std::sscanf(r.toString().c_str(), "%d:%d", &methods, &counted), 2);
  // Counts how often a report text occurs in the whole output, moving on by one character after
  // each match.
  auto count = [&](const std::string& needle) {
    int n = 0;
    for (size_t pos = out.find(needle); pos != std::string::npos; pos = out.find(needle, pos + 1))
      ++n;
    return n;
  };
  // Guards the equalities below: with an empty or badly read manifest they would compare 0 with 0
  // and pass.
  EXPECT_GT(methods, 10);
  // The equality works both ways: a method that does not report makes the count too low, and one
  // that reports twice makes it too high.
  EXPECT_EQ(count(" : Invalid Native Object"), methods);
  EXPECT_EQ(count("wrong number of arguments"), counted);

  // Random argument lists of every kind: reports, never a crash or an escaping exception.
  run(binding_test::hostileValuesScript());
  // The fixed seed gives the same sequence on every run, so a failure can be repeated. Each
  // function gets 20 calls with 0 to 4 arguments, and about one call in eight has a hostile
  // receiver. After setListener or setFilter, fire() is called so that a stored callback is also
  // entered. `m` is still defined from the script above, and hostileValues by the run just before.
  const std::string randomOut = run(
      "var samples = [0, -1, 1.5, NaN, Infinity, '', 'text', true, null, undefined, {}, [], [1,2],"
      "  {x: 1, y: 'a'}, new ge_test.Counter(), function () {}, new Uint8Array(4)]"
      "  .concat(hostileValues);"
      "var seed = 7; function rnd(n) { seed = (seed * 1103515245 + 12345) & 0x7fffffff;"
      "  return (seed >>> 16) % n; }"
      "m.functions.forEach(function (f) {"
      "  if (f.kind === 'property' || f.kind === 'ctor') return;"
      "  var C = ge_test[f.class] || globalThis[f.class];"
      "  for (var t = 0; t < 20; t++) {"
      "    var args = []; var n = rnd(5);"
      "    for (var i = 0; i < n; i++) args.push(samples[rnd(samples.length)]);"
      "    var target = f.kind === 'static' ? C : new C(1, 'a');"
      "    if (rnd(8) === 0) target = hostileValues[rnd(hostileValues.length)];"
      "    var fn = f.kind === 'static' ? C[f.name] : C.prototype[f.name];"
      "    try { fn.apply(target, args);"
      "      if (f.name === 'setListener' || f.name === 'setFilter')"
      "        ge_test.Widget.prototype.fire.call(target); }"
      "    catch (e) { log('threw ' + String(e)); }"
      "  }"
      "});");
  // A binding reports errors and does not throw, so a logged "threw" marks an exception that got
  // out of a call. The message is cut to 2000 characters because the full output holds a great
  // many reports.
  EXPECT_EQ(randomOut.find("threw"), std::string::npos) << randomOut.substr(0, 2000);
}

}  // namespace

// Function rows: functions of a namespace object, in table order, with fixed or own report
// lines, a further argument check, a call of the table's own and a guard before every call.
class FunctionRowTest : public TemplateTest {
 protected:
  // The base SetUp must come first, as it starts the engine. `fns` is created in script and
  // fetched back so that the functions can be defined on it. The last two values are native
  // globals that outlive the engine, so they are reset for each test.
  void SetUp() override {
    TemplateTest::SetUp();
    run("var fns = {};");
    se::Value fns;
    ASSERT_TRUE(engine->getGlobalObject()->getProperty("fns", &fns));
    js_test_define_functions(fns.toObject());
    gale::testing::functionsEnabled = true;
    gale::testing::lastFunctionCall.clear();
  }
};

TEST_F(FunctionRowTest, DefinedInTableOrderAndCalled) {
  se::Value r;
  EXPECT_EQ(run("Object.keys(fns).join()", &r), "|");
  // Object.keys lists names in the order they were added, so this compares the order of the table
  // as well as its contents.
  EXPECT_EQ(r.toString(), "scaled,along,alongTwice,count");
  const struct {
    const char* script;
    double result;
    const char* called;
  } cases[] = {
      {"fns.scaled(3, 1.5)", 4, "scaled"},
      {"fns.along({x: 1.5, y: 9}, 3)", 4.5, "along"},
      {"fns.alongTwice({x: 1.5, y: 0}, 3)", 9, "along"},
      {"fns.count(1, 2, 3)", 3, ""},
  };
  for (const auto& c : cases) {
    gale::testing::lastFunctionCall.clear();
    EXPECT_EQ(run(c.script, &r), "|") << c.script;
    EXPECT_DOUBLE_EQ(r.toNumber(), c.result) << c.script;
    EXPECT_EQ(gale::testing::lastFunctionCall, c.called) << c.script;
  }
}

TEST_F(FunctionRowTest, ReportsAtFixedOrOwnLinesAndNeverCall) {
  const std::string fixedCount =
      "E/jsbridge (900): [ERROR] (src/bindings/auto/jsb_test_auto.cpp, 900): wrong number of "
      "arguments: 1, was expecting 2\n";
  const std::string fixedInvoke =
      "E/jsbridge (902): [ERROR] Failed to invoke js_test_scaled, location: "
      "src/bindings/auto/jsb_test_auto.cpp:902\n";
  // The raw output is compared here, because the line numbers are what is tested: 900 for a wrong
  // count, 901 for a failed conversion and 902 for the failed call.
  EXPECT_EQ(run("fns.scaled(1)"), "|" + fixedCount + fixedInvoke);
  EXPECT_EQ(run("fns.scaled('a', 2)"),
            "jsb: ERROR: File src/bindings/auto/jsb_test_auto.cpp: Line: 901, Function: "
            "js_test_scaled\njs_test_scaled : Error processing arguments\n|" +
                fixedInvoke);
  // Without fixed lines the unit's own: a failed check reads as a failed conversion.
  EXPECT_EQ(stripLines(run("fns.along({x: 1, y: 1}, -1)")),
            kReports.badArguments("js_test_along") + "|" + kReports.failedInvoke("js_test_along"));
  EXPECT_EQ(stripLines(run("fns.along(5, 1, 2)")),
            "|" + kReports.wrongCount(3, 2) + kReports.failedInvoke("js_test_along"));
  // Covers all refused calls above at once: the native functions record their name when called, so
  // an empty text means that none was reached.
  EXPECT_EQ(gale::testing::lastFunctionCall, "");
  // The guard runs after the conversions, right before the call.
  gale::testing::functionsEnabled = false;
  // A refusing guard leaves the failed-invoke line alone, with no reason given. The recorded text
  // shows what the guard is told: the binding's name and the native function it protects.
  EXPECT_EQ(stripLines(run("fns.alongTwice({x: 1, y: 1}, 1)")),
            "|" + kReports.failedInvoke("js_test_alongTwice"));
  EXPECT_EQ(gale::testing::lastFunctionCall, "refused js_test_alongTwice gale::testing::along");
}

// The report texts of kReports with their "#" marks filled in order by `lines`.
std::string atLines(std::string text, std::initializer_list<int> lines) {
  // Each round replaces the first "#" that is left, so the numbers go in from left to right. For
  // "(#): #" and {713, 716} the result is "(713): 716". Spare numbers are ignored, and marks
  // without a number stay as "#", which makes the comparison fail.
  for (int line : lines) {
    const size_t mark = text.find('#');
    if (mark == std::string::npos) break;
    text.replace(mark, 1, std::to_string(line));
  }
  return text;
}

TEST_F(TemplateTest, MembersAndAccessorsReportAtTheLinesTheirRowsFix) {
  run("var m = new ge_test.Meter();");
  const struct {
    std::string script;
    std::string output;
  } cases[] = {
      {"ge_test.Meter.prototype.setLevel(1)",
       atLines(kReports.invalidNative("js_test_Meter_setLevel") + "|" +
                   kReports.failedInvoke("js_test_Meter_setLevel"),
               {710, 716, 716})},
      // One conversion line per accepted count.
      {"m.setLevel('a')", atLines(kReports.badArguments("js_test_Meter_setLevel") + "|" +
                                      kReports.failedInvoke("js_test_Meter_setLevel"),
                                  {711, 716, 716})},
      {"m.setLevel(1, 'a')", atLines(kReports.badArguments("js_test_Meter_setLevel") + "|" +
                                         kReports.failedInvoke("js_test_Meter_setLevel"),
                                     {712, 716, 716})},
      {"m.setLevel()",
       atLines("|" + kReports.wrongCount(0, 2) + kReports.failedInvoke("js_test_Meter_setLevel"),
               {713, 713, 716, 716})},
      {"m.pick(1, 2)",
       atLines("|" + kReports.wrongCountOverload(2) + kReports.failedInvoke("js_test_Meter_pick"),
               {721, 721, 724, 724})},
      {"m.level = 'x'", atLines(kReports.site("js_test_Meter_set_level") +
                                    "js_test_Meter_set_level : Error processing new value\n|" +
                                    kReports.failedInvoke("js_test_Meter_set_level"),
                                {703, 704, 704})},
      {"ge_test.Meter.prototype.level",
       atLines(kReports.invalidNative("js_test_Meter_get_level") + "|" +
                   kReports.failedInvoke("js_test_Meter_get_level"),
               {700, 701, 701})},
      {"ge_test.Meter.prototype.level = 1",
       atLines(kReports.invalidNative("js_test_Meter_set_level") + "|" +
                   kReports.failedInvoke("js_test_Meter_set_level"),
               {702, 704, 704})},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.script), c.output) << c.script;
  // The candidate that converted its arguments names its own result line.
  const struct {
    const char* script;
    int line;
  } results[] = {{"m.adopt(1)", 742}, {"m.adopt('a')", 744}, {"m.adopt(1, 2)", 745}};
  for (const auto& c : results) {
    const std::string out = run(c.script);
    EXPECT_NE(out.find("Line: " + std::to_string(c.line) +
                       ", Function: js_test_Meter_adopt\n"
                       "js_test_Meter_adopt : Error processing arguments"),
              std::string::npos)
        << c.script << out;
    EXPECT_NE(out.find("Failed to invoke js_test_Meter_adopt, location: " + kReports.path + ":749"),
              std::string::npos)
        << out;
  }
  se::Value r;
  // The rows with fixed lines still have to work: the level is 6 after setLevel(2, 3), and writing
  // back level + 1 through the property gives 7. pick('abc') gives 3.
  EXPECT_EQ(run("m.setLevel(2, 3); m.level = m.level + 1; m.level + ':' + m.pick('abc')", &r), "|");
  EXPECT_EQ(r.toString(), "7:3");
}

TEST_F(OnceCallbackTest, AHeldCallableIsRootedWhileAnyCopyOfItIsKept) {
  se::Value r;
  watch(
      "var m = new ge_test.Meter(), got = [];"
      "var f = function (n) { got.push(n + ':' + (this === m)); }; m.setHeld(3, f); f");
  // The native side keeps more than one copy of the callable. Dropping one must not unroot the
  // function: it stays callable until clearHeld() removes the last.
  EXPECT_TRUE(stillHeld());
  run("m.dropHeld()");  // one copy left
  EXPECT_TRUE(stillHeld());
  EXPECT_EQ(run("m.fireHeld() + ':' + got.join(',')", &r), "|");
  EXPECT_EQ(r.toString(), "true:1:true");
  run("m.clearHeld()");
  EXPECT_FALSE(stillHeld());
  // A failed conversion drops the callable it made before the call.
  watch("f = function () {}; m.setHeld('x', f); f");
  EXPECT_FALSE(stillHeld());
}

TEST_F(OnceCallbackTest, ATrailingCallbackMayBeLeftOut) {
  se::Value r;
  // Leaving the callback out and passing null are the same, and report() returns false for both.
  // With a function it returns true and calls it with the meter as `this`. The call with three
  // arguments is refused and gives undefined, which join() writes as nothing, hence the comma
  // before the slash.
  EXPECT_EQ(binding_test::withoutLineNumbers(
                run("var m = new ge_test.Meter(), got = [];"
                    "[m.report(1), m.report(2, null),"
                    " m.report(3, function (n) { got.push(n + ':' + (this === m)); }),"
                    " m.report(4, 5, 6)].join(',') + '/' + got.join(',')",
                    &r)),
            "|" + kReports.wrongCount(3, 2) + kReports.failedInvoke("js_test_Meter_report"));
  EXPECT_EQ(r.toString(), "false,false,true,/3:true");
}
