// What script does while native code works never escapes the native: calls from native code
// into script report and clear what they throw, operations on hostile objects (Proxies with
// throwing traps, throwing getters) fail quietly, and a heap that runs out stops script cleanly.
#include <algorithm>
#include <string>
#include <vector>

#include "se_fixture.h"

namespace {

using se::Object;
using se::Value;
using se_test::EngineTest;

using ContainmentTest = EngineTest;

size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A native that calls its first argument back, as engine callbacks do: callBack(fn, ...args).
void callBack(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::HandleScope scope(info.GetIsolate());
  se::ValueList args;
  se::internal::toValueList(info, &args);
  if (args.empty() || !args[0].isObject()) return;
  Object* function = args[0].toObject();
  const se::ValueList rest(args.begin() + 1, args.end());
  Value result;
  info.GetReturnValue().Set(function->call(rest, nullptr, &result));
}

// A native that evaluates script text, as require does.
void evalNested(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::HandleScope scope(info.GetIsolate());
  se::ValueList args;
  se::internal::toValueList(info, &args);
  if (args.empty()) return;
  info.GetReturnValue().Set(se::ScriptEngine::getInstance()->evalString(args[0].toString().c_str(),
                                                                        -1, nullptr, "nested.js"));
}

class ContainedCallTest : public ContainmentTest {
 protected:
  void SetUp() override {
    ContainmentTest::SetUp();
    engine()->getGlobalObject()->defineFunction("callBack", callBack);
    engine()->getGlobalObject()->defineFunction("evalNested", evalNested);
    eval("var journal = []; function note(x) { journal.push(x); }");
  }
  // Runs `script`, returning "stderr" and leaving the journal in journal().
  std::string run(const std::string& script) {
    testing::internal::CaptureStderr();
    const bool ok = engine()->evalString(script.c_str(), -1, nullptr, "contain.js");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << script << "\n" << err;
    return err;
  }
  std::string journal() { return show("journal.join(' ')"); }
};

TEST_F(ContainedCallTest, AThrowInACallbackIsReportedOnceThenClearedAndTheCallerGoesOn) {
  struct Case {
    const char* what;
    const char* script;
    const char* journal;
    const char* report;  // the error line's text
  };
  const Case cases[] = {
      {"an Error", "note(callBack(function cb() { throw new Error('boom'); })); note('after');",
       "false after", "ERROR: Uncaught Error: boom, location: contain.js:1:31"},
      {"a number", "note(callBack(function () { throw 7; })); note('after');", "false after",
       "ERROR: Uncaught 7, location: contain.js:1:29"},
      // The script's own try/catch never sees it: the native contained it.
      {"inside try",
       "try { callBack(function () { throw 1; }); note('not caught'); }"
       " catch (e) { note('caught'); }",
       "not caught", "ERROR: Uncaught 1"},
      {"a throwing script evaluated inside a native",
       "note(evalNested('note(1); throw new TypeError(\"t\")')); note('after');", "1 false after",
       "ERROR: Uncaught TypeError: t, location: nested.js:1:10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eval("journal = []");
    const std::string err = run(c.script);
    EXPECT_EQ(journal(), c.journal);
    EXPECT_EQ(countOf(err, "E/jsbridge (275): "), 1u) << err;
    EXPECT_NE(err.find(c.report), std::string::npos) << err;
  }
}

TEST_F(ContainedCallTest, TheReportCarriesTheStackAndReachesTheErrorHandlerBeforeTheFailureLine) {
  eval(
      "globalThis.__errorHandler = function (file, line, message, stack) {"
      "  note(file + ':' + line + ' ' + message + ' | ' + stack.split('\\n').length); }");
  const std::string err =
      run("function outer() { return callBack(function inner() { throw new Error('x'); }); }\n"
          "note(outer());");
  EXPECT_EQ(journal(), "contain.js:1 Uncaught Error: x | 3 false");
  const size_t report = err.find("E/jsbridge (275): ERROR: Uncaught Error: x");
  const size_t failure = err.find("Invoking function (");
  ASSERT_NE(report, std::string::npos) << err;
  ASSERT_NE(failure, std::string::npos) << err;
  EXPECT_LT(report, failure);
  // The stack shows the callback and the script around the native.
  EXPECT_NE(err.find("[0]inner@contain.js:1:"), std::string::npos) << err;
  EXPECT_NE(err.find("[1]outer@contain.js:1:"), std::string::npos) << err;
  EXPECT_NE(err.find("[2]anonymous@contain.js:2:"), std::string::npos) << err;
}

TEST_F(ContainedCallTest, RecursionThroughANativeEndsInTheInnermostCallWithOneReport) {
  // With an error handler too: it runs at the stack's limit without overflowing again.
  for (const char* handler :
       {"delete globalThis.__errorHandler;",
        "globalThis.__errorHandler = function (f, l, message) { note('handler: ' + message); };"}) {
    SCOPED_TRACE(handler);
    eval(std::string("journal = [];") + handler);
    const std::string err =
        run("var depth = 0;"
            "function dive() { depth++; callBack(dive); }"
            "callBack(dive); note(depth > 100 ? 'deep' : 'shallow'); note('after');");
    const bool handled = std::string(handler).find("delete") == std::string::npos;
    EXPECT_EQ(journal(), std::string(handled ? "handler: Uncaught RangeError: Maximum call stack "
                                               "size exceeded "
                                             : "") +
                             "deep after");
    EXPECT_EQ(countOf(err, "E/jsbridge (275): ERROR: Uncaught RangeError: Maximum call stack"), 1u)
        << err.substr(0, 2000);
    EXPECT_EQ(countOf(err, "E/jsbridge (275)"), 1u) << err.substr(0, 2000);
    EXPECT_EQ(countOf(err, "Invoking function ("), 1u) << err.substr(0, 2000);
    // The report says where: the recursion's own line, not an unknown place.
    EXPECT_NE(err.find("[0]dive@contain.js:1:"), std::string::npos) << err.substr(0, 2000);
  }
}

// ---- operations on hostile objects ----------------------------------------------------------

// Every trap throws; `traps` counts the calls.
const char* const kThrowingProxy =
    "var traps = 0;"
    "var handler = new Proxy({}, { get: function (t, name) {"
    "  return function () { traps++; throw new Error('trap ' + name); }; } });"
    "var hostile = new Proxy(function () {}, handler);"
    "var getters = { get x() { throw new Error('getter'); }, set x(v) { throw new Error('setter'); "
    "},"
    "  get length() { throw 1; }, toString: function () { throw 2; } };"
    "var badArray = [1, 2]; Object.defineProperty(badArray, 0, { get: function () { throw 3; } });"
    "badArray.toString = function () { throw 4; };";

TEST_F(ContainmentTest, OperationsOnHostileObjectsFailWithoutLeavingAnException) {
  eval(kThrowingProxy);
  Value hostile = eval("hostile");
  Value getters = eval("getters");
  Value badArray = eval("badArray");
  ASSERT_TRUE(hostile.isObject() && getters.isObject() && badArray.isObject());
  // At the top level an exception left behind would reach the message listener: stderr shows it.
  testing::internal::CaptureStderr();
  for (Object* o : {hostile.toObject(), getters.toObject()}) {
    Value out;
    uint32_t length = 7;
    std::vector<std::string> keys{"stale"};
    EXPECT_EQ(o->readProperty("x", &out), Object::PropertyRead::kThrew);
    EXPECT_FALSE(o->getProperty("x", &out));
    EXPECT_FALSE(o->setProperty("x", Value(1.0)));
    EXPECT_FALSE(o->getArrayLength(&length));
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(o->toString(), "[object Object]");
    EXPECT_TRUE(out.isUndefined());
    if (o == hostile.toObject()) {
      EXPECT_FALSE(o->deleteProperty("x"));
      EXPECT_FALSE(o->getArrayElement(0, &out));
      EXPECT_FALSE(o->setArrayElement(0, Value(1.0)));
      EXPECT_FALSE(o->getAllKeys(&keys));
      EXPECT_TRUE(keys.empty());
      EXPECT_FALSE(o->defineFunction("f", callBack));
      // Binding a native to a Proxy is refused without asking its traps.
      o->setPrivateData(se_test::token(1));
      EXPECT_EQ(o->getPrivateData(), nullptr);
    }
  }
  Value element;
  EXPECT_FALSE(badArray.toObject()->getArrayElement(0, &element));
  EXPECT_EQ(badArray.toObject()->toString(), "[object Object]");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The script goes on as if nothing happened.
  EXPECT_EQ(show("1 + 1"), "2");
}

TEST_F(ContainmentTest, AProxyArgumentIsTakenWithoutRunningItsTraps) {
  eval(kThrowingProxy);
  eval(
      "var calls = 0; var counted = new Proxy({}, new Proxy({}, { get: function () {"
      "  return function () { calls++; throw new Error('counted'); }; } }));");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  eval("console.log(counted); console.log('%s and %s', counted, hostile);");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(out,
            "D/jsbridge (133): JS: [object Object]\n"
            "D/jsbridge (152): JS: [object Object] and [object Object]\n");
  EXPECT_EQ(show("calls + traps"), "0");
}

// ---- out of memory ---------------------------------------------------------------------------

class OutOfMemoryTest : public ContainedCallTest {
 protected:
  void SetUp() override {
    engine()->setHeapLimit(kHeapLimit);
    engine()->setOutOfMemoryHook([this] { ++hookCalls; });
    ContainedCallTest::SetUp();
  }
  void TearDown() override {
    ContainedCallTest::TearDown();
    engine()->setHeapLimit(0);
    engine()->setOutOfMemoryHook(nullptr);
  }
  static constexpr size_t kHeapLimit = 32u << 20;
  int hookCalls = 0;
};

constexpr const char* kAllocateForever =
    "function fill() { var kept = []; for (;;) kept.push(new Array(1000).fill(kept.length)); }";

TEST_F(OutOfMemoryTest, TheReportComesOnceAndScriptStopsUntilTheNextInit) {
  struct Case {
    const char* what;
    const char* script;
  };
  const Case cases[] = {
      {"at the top level", "note('before'); fill(); note('never');"},
      // Termination unwinds through the native to the outermost script, without reports.
      {"inside a callback", "note('before'); callBack(fill); note('never');"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hookCalls = 0;
    eval(kAllocateForever);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    const bool ok = engine()->evalString(c.script, -1, nullptr, "oom.js");
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_EQ(err,
              "E/jsbridge (241): [OOM ERROR] location: Reached heap limit, is heap out of "
              "memory: true\n"
              "E/jsbridge (687): ScriptEngine::evalString script oom.js, failed!\n");
    EXPECT_EQ(hookCalls, 1);
    EXPECT_TRUE(engine()->isOutOfMemory());
    EXPECT_FALSE(engine()->canRunScript());

    // Script stays stopped: evaluation and calls are refused without a word.
    Value journal;
    ASSERT_TRUE(engine()->getGlobalObject()->getProperty("journal", &journal));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine()->evalString("note('refused')"));
    Value function;
    ASSERT_TRUE(engine()->getGlobalObject()->getProperty("note", &function));
    EXPECT_FALSE(function.toObject()->call({Value("refused")}, nullptr, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    uint32_t entries = 0;
    ASSERT_TRUE(journal.toObject()->getArrayLength(&entries));
    EXPECT_EQ(entries, 1u);  // "before" only
    journal.setUndefined();
    function.setUndefined();

    // Cleanup works, and the next life starts afresh with the same limit.
    engine()->cleanup();
    ASSERT_TRUE(engine()->init());
    EXPECT_FALSE(engine()->isOutOfMemory());
    engine()->getGlobalObject()->defineFunction("callBack", callBack);
    eval("var journal = []; function note(x) { journal.push(x); }");
    EXPECT_EQ(show("[1, 2, 3].length"), "3");
  }
}

TEST(OutOfMemoryDeathTest, AnAllocationPastTheGrantedRoomEndsTheProcessWithTheStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        engine->setHeapLimit(32u << 20);
        engine->init();
        // One array larger than the heap and the room together: V8 cannot go on.
        engine->evalString("var big = new Array(2e7).fill(1.5);");
      },
      testing::ExitedWithCode(se::ScriptEngine::kOutOfMemoryExitStatus),
      "\\[OOM ERROR\\] location: Reached heap limit, is heap out of memory: true");
}

}  // namespace
