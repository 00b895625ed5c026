#pragma once

// A script engine started with the global environment (registration entry 1), and the exact
// report lines of the global functions.

#include <gtest/gtest.h>

#include <string>

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_global.h"

namespace velquist_test {

inline const std::string kGlobalSource = "src/bindings/manual/jsb_global.cpp";

// "E/jsbridge (L): [ERROR] (src/..., L): message"
inline std::string errorAt(int line, const std::string& message,
                           const std::string& source = kGlobalSource) {
  const std::string n = std::to_string(line);
  return "E/jsbridge (" + n + "): [ERROR] (" + source + ", " + n + "): " + message;
}

// The binding template's report of a failed body.
inline std::string failedInvoke(const std::string& name, int line) {
  const std::string n = std::to_string(line);
  return "E/jsbridge (" + n + "): [ERROR] Failed to invoke " + name +
         ", location: " + kGlobalSource + ":" + n + "\n";
}

// The two engine-log lines of an argument that did not convert.
inline std::string badArguments(const std::string& body, int line) {
  return "jsb: ERROR: File " + kGlobalSource + ": Line: " + std::to_string(line) +
         ", Function: " + body + "\n" + body + " : Error processing arguments\n";
}

// What the script function log() prints for `text`.
inline std::string jsLog(const std::string& text) { return "D/jsbridge (60): JS: " + text + "\n"; }

class GlobalTest : public ::testing::Test {
 protected:
  struct Output {
    std::string out;
    std::string err;
  };

  void SetUp() override {
    installScriptFileDelegate();
    start();
  }
  void TearDown() override {
    engine()->cleanup();
    setGlobalEnvironmentHooks(GlobalEnvironmentHooks());
  }

  // Starts the engine with entry 1, after `before` when one is given.
  static void start(se::ModuleRegisterFunction before = nullptr) {
    se::ScriptEngine* e = engine();
    if (before) e->addModuleRegisterFunction(before);
    e->addModuleRegisterFunction(js_global_register_all);
    ::testing::internal::CaptureStdout();
    const bool started = e->start();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started);
  }
  static void restart(se::ModuleRegisterFunction before = nullptr) {
    ::testing::internal::CaptureStdout();
    engine()->cleanup();
    ::testing::internal::GetCapturedStdout();
    start(before);
  }

  // Runs script text; returns what it printed on each stream.
  static Output run(const std::string& script, se::Value* result = nullptr) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const bool ok = engine()->evalString(script.c_str(), -1, result, "test.js");
    Output output{::testing::internal::GetCapturedStdout(),
                  ::testing::internal::GetCapturedStderr()};
    EXPECT_TRUE(ok) << script << "\n" << output.err;
    return output;
  }

  // The value of an expression, with nothing printed.
  static se::Value eval(const std::string& expression) {
    se::Value value;
    const Output output = run("(" + expression + ")", &value);
    EXPECT_EQ(output.out + output.err, "") << expression;
    return value;
  }

  static se::ScriptEngine* engine() { return se::ScriptEngine::getInstance(); }
  static se::Object* global() { return engine()->getGlobalObject(); }
};

}  // namespace velquist_test
