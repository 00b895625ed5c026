// se::ScriptEngine: start and its registration list, evaluation and its names, the engine
// thread, the installed globals, and cleanup followed by a new life in the same process.
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "se_fixture.h"

namespace {

using se::Object;
using se::ScriptClass;
using se::Value;
using se_test::EngineTest;
using se_test::finalized;

using ScriptEngineTest = EngineTest;

// ---- start ----------------------------------------------------------------------------------

std::vector<std::string> g_registrations;

// Each value of kResult gives a separate plain function, so a list can mix succeeding and failing
// registrations. Each call leaves a record such as "ok@global", which tells both the result and
// whether the engine's global object was passed in.
template <bool kResult>
bool registration(Object* global) {
  g_registrations.push_back(
      std::string(kResult ? "ok" : "fail") +
      (global == se::ScriptEngine::getInstance()->getGlobalObject() ? "@global" : "@other"));
  return kResult;
}

TEST_F(ScriptEngineTest, StartWithoutRegistrationFails) {
  // The record is a global shared by the tests, so what an earlier test left in it must go first.
  g_registrations.clear();
  // start fails because there is nothing to register, but by then it has already run init, which
  // is why the engine is valid afterwards.
  EXPECT_FALSE(engine()->start());
  EXPECT_TRUE(engine()->isValid());  // the engine itself started
  EXPECT_TRUE(g_registrations.empty());
}

TEST_F(ScriptEngineTest, StartStopsAtTheFirstFailingRegistrationAndEmptiesTheList) {
  struct Case {
    std::vector<se::ModuleRegisterFunction> list;
    bool result;
    std::vector<std::string> called;
  };
  // `called` is shorter than `list` when a registration fails before the end: in the second case
  // three functions are added, the second one fails, and the third is never run.
  const Case cases[] = {
      {{registration<true>, registration<true>}, true, {"ok@global", "ok@global"}},
      {{registration<true>, registration<false>, registration<true>},
       false,
       {"ok@global", "fail@global"}},
      {{registration<false>, registration<true>}, false, {"fail@global"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.called.size());
    g_registrations.clear();
    // start begins with init, whose cleanup of a running engine empties the list: add the
    // registrations to a stopped engine, as the start-up does.
    engine()->cleanup();
    for (se::ModuleRegisterFunction f : c.list) engine()->addModuleRegisterFunction(f);
    EXPECT_EQ(engine()->start(), c.result);
    EXPECT_EQ(g_registrations, c.called);
    // The list was emptied: a new start has nothing to run.
    g_registrations.clear();
    // This start fails for want of registrations, as in the test above, even when the first start
    // succeeded. Whoever restarts the engine has to add the registrations again.
    EXPECT_FALSE(engine()->start());
    EXPECT_TRUE(g_registrations.empty());
  }
}

// ---- evaluation -----------------------------------------------------------------------------

TEST_F(ScriptEngineTest, EvalStringCompilesUnderTheGivenNameOrItsPreviewPart) {
  // compiledAs is the name V8 sees, so it appears in stack traces and in the error report.
  // reportedAs is the name as the caller gave it, which only the failure line uses.
  struct Case {
    const char* fileName;
    const char* compiledAs;
    const char* reportedAs;
  };
  // The compiled name is what follows the first "temp/preview-scripts/" in the path. In the last
  // case the second occurrence is therefore kept, giving "b/temp/preview-scripts/c.js".
  const Case cases[] = {
      {nullptr, "(no filename)", "(no filename)"},
      {"game/main.js", "game/main.js", "game/main.js"},
      {"/home/dev/proj/temp/preview-scripts/scene/intro.js", "scene/intro.js",
       "/home/dev/proj/temp/preview-scripts/scene/intro.js"},
      {"/a/temp/preview-scripts/b/temp/preview-scripts/c.js", "b/temp/preview-scripts/c.js",
       "/a/temp/preview-scripts/b/temp/preview-scripts/c.js"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compiledAs);
    // The name in a stack trace.
    Value frame;
    // Element 0 of the split stack is the message line "Error: s", so element 1 is the first
    // frame, the one that carries the script's name.
    EXPECT_TRUE(
        engine()->evalString("new Error('s').stack.split('\\n')[1]", -1, &frame, c.fileName));
    EXPECT_EQ(frame.toDisplayString(), std::string("    at ") + c.compiledAs + ":1:1");

    // The name in the uncaught-error report, and the whole name in the failure line.
    std::vector<std::string> reported;
    engine()->setExceptionCallback(
        [&](const char* location, const char* message, const char* stack) {
          // The three texts are copied into strings, so the checks below do not depend on the
          // callback's pointers after it has returned.
          reported = {location, message, stack};
        });
    testing::internal::CaptureStderr();
    const bool ok =
        engine()->evalString("var x = 1;\n  throw new Error('boom');", -1, nullptr, c.fileName);
    const std::string err = testing::internal::GetCapturedStderr();
    // The callback refers to `reported`, which lives only for this iteration, so it is removed
    // before that variable goes away.
    engine()->setExceptionCallback(nullptr);
    EXPECT_FALSE(ok);
    const std::string compiled = c.compiledAs;
    EXPECT_EQ(err, "E/jsbridge (275): ERROR: Uncaught Error: boom, location: " + compiled +
                       ":2:3\nSTACK:\n[0]anonymous@" + compiled +
                       ":2:9\nE/jsbridge (687): ScriptEngine::evalString script " + c.reportedAs +
                       ", failed!\n");
    EXPECT_EQ(reported, (std::vector<std::string>{compiled + ":2:3", "Uncaught Error: boom",
                                                  "[0]anonymous@" + compiled + ":2:9"}));
  }
}

TEST_F(ScriptEngineTest, EvalStringTakesTheGivenLengthUpToTheFirstZeroByte) {
  // The text is a std::string because one case holds a zero byte in the middle, which a plain C
  // string could not carry along with its length.
  struct Case {
    std::string text;
    ssize_t length;
    const char* result;
  };
  // sizeof also counts the terminating zero, hence the `- 1` where this is used: 17 bytes in the
  // array, 16 passed as the length. Only the 9 before the inner zero are evaluated, giving "ab".
  const char withZero[] = "'a' + 'b'\0 + 'c'";
  // A length of -1 means up to the terminating zero. A length of 6 covers exactly "40 + 2", so the
  // rest, which would be a syntax error, is not compiled.
  const Case cases[] = {
      {"1 + 2", -1, "3"},
      {"40 + 2; garbage(", 6, "42"},
      {std::string(withZero, sizeof withZero - 1), sizeof withZero - 1, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    Value result;
    EXPECT_TRUE(engine()->evalString(c.text.data(), c.length, &result, "len.js"));
    EXPECT_EQ(result.toDisplayString(), c.result);
  }
  // An undefined completion leaves the result untouched.
  Value result(5.0);
  EXPECT_TRUE(engine()->evalString("void 0", -1, &result));
  // The 5 set beforehand shows that the value was left alone. A caller that reuses a Value must
  // therefore reset it, or it may take an old result for a new one.
  EXPECT_EQ(result.toNumber(), 5.0);
}

TEST_F(ScriptEngineTest, EvalStringFromAnotherThreadIsRefusedSilently) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // This starts as true so that only the refused call can make it false. The script would set a
  // global and throw, so had it run, either the typeof check or the captured output would show it.
  bool ok = true;
  std::thread other([&] {
    ok = engine()->evalString("globalThis.touched = true; throw new Error('x');", -1, nullptr,
                              "thread.js");
  });
  // The join must come before `ok` and the captured output are read, since the other thread writes
  // them.
  other.join();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ok);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  EXPECT_EQ(show("typeof touched"), "undefined");
}

TEST_F(ScriptEngineTest, RunScriptReadsThroughTheFileDelegate) {
  std::map<std::string, std::string> files = {{"a.js", "globalThis.fromFile = 6 * 7; fromFile"},
                                              {"empty.js", ""}};
  se::ScriptFileDelegate delegate;
  delegate.readString = [&](const std::string& path) { return files[path]; };
  engine()->setFileOperationDelegate(delegate);

  Value result;
  EXPECT_TRUE(engine()->runScript("a.js", &result));
  EXPECT_EQ(result.toDisplayString(), "42");

  testing::internal::CaptureStderr();
  // An empty text counts as a failed read and is reported, although an empty script would be valid
  // JavaScript.
  EXPECT_FALSE(engine()->runScript("empty.js"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "E/jsbridge (724): ScriptEngine::runScript script empty.js, buffer is empty!\n");
  // The delegate refers to the local `files` map, so it is replaced before the map is destroyed.
  engine()->setFileOperationDelegate(se::ScriptFileDelegate());
}

TEST_F(ScriptEngineTest, InitInstallsTheGlobals) {
  struct Case {
    const char* script;
    const char* result;
  };
  const Case cases[] = {
      {"window === globalThis", "true"},    {"scriptEngineType", "V8"},
      {"typeof __PrivateData", "function"}, {"typeof log + typeof forceGC", "functionfunction"},
      {"typeof gc", "undefined"},           {"typeof console.log", "function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(show(c.script), c.result);
  }

  struct LogCase {
    const char* script;
    const char* out;
  };
  // log prints nothing unless it is given a string. console.log appends arguments left over after
  // the format, here the 2, and `%f` prints 17 significant digits, which is why 0.1 does not come
  // out short.
  const LogCase logs[] = {
      {"log('hello')", "D/jsbridge (60): JS: hello\n"},
      {"log(5)", ""},
      {"log()", ""},
      {"console.log('a %d b %s', 1, 'c', 2)", "D/jsbridge (152): JS: a 1 b c 2\n"},
      {"console.error('%f', 0.1)", "D/jsbridge (152): JS: [ERROR]: 0.10000000000000001\n"},
      {"console.assert(true, 'no')", ""},
      {"console.assert(false, 'n=%d', 3)", "D/jsbridge (152): JS: [ASSERT]: n=3\n"},
  };
  for (const LogCase& c : logs) {
    SCOPED_TRACE(c.script);
    testing::internal::CaptureStdout();
    eval(c.script);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
}

TEST_F(ScriptEngineTest, GarbageCollectReportsTheMapSizes) {
  const int mapped = static_cast<int>(se::NativePtrToObjectMap::size());
  Object* bound = Object::createPlainObject();
  // The root keeps the object alive through the collection, so the same sizes are expected in the
  // begin line and the end line.
  bound->root();
  bound->setPrivateData(se_test::token(10));
  // This count is taken after `bound` was made and already includes it. `mapped` was read before
  // the binding, which is why the expected text adds 1 to that figure only.
  const int all = static_cast<int>(Object::liveObjectCount());
  testing::internal::CaptureStdout();
  engine()->garbageCollect();
  const std::string expected = "(js->native map) size: " + std::to_string(mapped + 1) +
                               ", all objects: " + std::to_string(all) + "\n";
  EXPECT_EQ(
      testing::internal::GetCapturedStdout(),
      "D/jsbridge (599): GC begin ..., " + expected + "D/jsbridge (607): GC end ..., " + expected);
}

// ---- cleanup and a new life -----------------------------------------------------------------

ScriptClass* g_thing = nullptr;
// The constructor raises this and the finalizer lowers it, so it must be back at 0 after cleanup,
// whether a Thing was collected earlier or was still alive then.
int g_liveThings = 0;

void thingConstructor(const v8::FunctionCallbackInfo<v8::Value>& info) {
  ++g_liveThings;
  Object::wrapNewScriptObject(g_thing, info.This())->setPrivateData(new int(g_liveThings));
}
void thingFinalize(void* native) {
  se_test::recordFinalize(native);
  --g_liveThings;
  delete static_cast<int*>(native);
}

// One engine life: what a fresh engine shows, what it collects, what cleanup releases.
std::vector<std::string> runOneLife(se::ScriptEngine* engine) {
  std::vector<std::string> report;
  // Entries are compared by position with the expected list in the test below, so a note added,
  // removed or moved here needs the same change there.
  auto note = [&](const std::string& what, size_t n) {
    report.push_back(what + "=" + std::to_string(n));
  };
  note("classes", ScriptClass::classCount());
  note("mapped", se::NativePtrToObjectMap::size());
  note("objects", Object::liveObjectCount());

  Object* global = engine->getGlobalObject();
  g_thing = ScriptClass::create("Thing", global, nullptr, thingConstructor);
  g_thing->defineFinalizeFunction(thingFinalize);
  g_thing->install();

  Value seen;
  engine->evalString(
      "[typeof leftover, window === globalThis, scriptEngineType, typeof __PrivateData,"
      " new Thing() instanceof Thing].join()",
      -1, &seen);
  report.push_back(seen.toDisplayString());
  seen.setUndefined();

  engine->garbageCollect();  // the temporary Thing
  note("finalizedByGC", finalized().size());

  // Left alive for cleanup: a class instance and a plain object bound with its own finalizer.
  engine->evalString("var leftover = new Thing(); var plain = {};");
  Value plain;
  global->getProperty("plain", &plain);
  // A plain object has no class of its own with a finalizer, so one is set on the object itself,
  // before the native is bound.
  plain.toObject()->setFinalizer(se_test::recordFinalize);
  plain.toObject()->setPrivateData(se_test::token(20));
  plain.toObject()->incRef();  // the binding's own reference
  plain.setUndefined();
  // A native value that outlives the engine: cleanup disposes its object's V8 side only.
  Value survivor = Value(Object::createPlainObject(), true);
  // The creation reference is given back and the Value keeps its own, so the C++ object can still
  // be asked about its state after cleanup.
  survivor.toObject()->decRef();

  size_t classesDuringHook = 0;
  // The hook runs inside cleanup and shows that both classes, __PrivateData and Thing, still exist
  // at that point. The zero noted as classesAfter shows that they are gone once cleanup has
  // returned.
  engine->addAfterCleanupHook([&] { classesDuringHook = ScriptClass::classCount(); });
  engine->cleanup();
  // The list is cumulative: the Thing collected earlier plus `leftover` and `plain` finalized by
  // cleanup make the expected 3.
  note("finalizedByCleanup", finalized().size());
  note("token20", se_test::finalizeCount(se_test::token(20)));
  note("liveThings", static_cast<size_t>(g_liveThings));
  note("classesDuringHook", classesDuringHook);
  note("valid", engine->isValid());
  note("classesAfter", ScriptClass::classCount());
  note("mapAfter", se::NativePtrToObjectMap::instance() == nullptr ? 0 : 1);
  // This is 0 although `survivor` still refers to its object, so an object released by cleanup no
  // longer counts as live.
  note("objectsAfter", Object::liveObjectCount());
  note("survivorReleased", survivor.toObject()->isReleased());
  note("survivorRoots", survivor.toObject()->rootCount());
  survivor.setUndefined();

  // On a stopped engine, evaluation must fail and a collection must do nothing, both without a
  // word. The lengths of the captured output are noted to prove it.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  note("evalAfter", engine->evalString("1"));
  engine->garbageCollect();
  note("errAfter", testing::internal::GetCapturedStderr().size());
  note("outAfter", testing::internal::GetCapturedStdout().size());
  // The list outlives the engine. Left uncleared, it would make the next life start at 3, and its
  // first collection would report 4 instead of 1.
  finalized().clear();
  return report;
}

TEST_F(ScriptEngineTest, CleanupThenASecondInitBehavesLikeTheFirst) {
  const std::vector<std::string> expected = {
      "classes=1",  // __PrivateData
      "mapped=0",
      "objects=",  // filled from the first life
      "undefined,true,V8,function,true",
      "finalizedByGC=1",
      "finalizedByCleanup=3",
      "token20=1",
      "liveThings=0",
      "classesDuringHook=2",  // classes are deleted by the last after-cleanup hook
      "valid=0",
      "classesAfter=0",
      "mapAfter=0",
      "objectsAfter=0",
      "survivorReleased=1",
      "survivorRoots=0",
      "evalAfter=0",
      "errAfter=0",
      "outAfter=0",
  };
  std::vector<std::vector<std::string>> lives;
  for (int life = 0; life < 2; ++life) {
    SCOPED_TRACE(life);
    if (life > 0) {
      // The first life uses the engine that the fixture started. It ends in cleanup, so the second
      // one needs an init of its own.
      ASSERT_TRUE(engine()->init());
    }
    lives.push_back(runOneLife(engine()));
    ASSERT_EQ(lives.back().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      // The number of objects in a fresh engine is not fixed here, so this entry is skipped. The
      // comparison of the two whole reports below still requires it to be the same in both lives.
      if (i == 2) continue;
      EXPECT_EQ(lives.back()[i], expected[i]);
    }
  }
  EXPECT_EQ(lives[0], lives[1]);
}

TEST_F(ScriptEngineTest, HooksRunOnceInInsertionOrder) {
  std::vector<std::string> order;
  // The fixture's init has already run, so these two hooks wait for the next one.
  engine()->addBeforeInitHook([&] { order.push_back("init1"); });
  engine()->addBeforeInitHook([&] { order.push_back("init2"); });
  engine()->addBeforeCleanupHook([&] {
    order.push_back(engine()->isValid() ? "beforeCleanup(valid)" : "beforeCleanup(invalid)");
  });
  engine()->addAfterCleanupHook([&] {
    order.push_back(engine()->isValid() ? "afterCleanup(valid)" : "afterCleanup(invalid)");
  });
  ASSERT_TRUE(engine()->init());  // cleans up the running engine first, then runs init hooks
  // This init again cleans up a running engine, so any hook still on a list would run now and
  // lengthen `order`.
  ASSERT_TRUE(engine()->init());  // nothing left to run
  EXPECT_EQ(order, (std::vector<std::string>{"beforeCleanup(valid)", "afterCleanup(invalid)",
                                             "init1", "init2"}));
}

}  // namespace
