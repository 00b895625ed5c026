#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings/jsbridge/v8/se.h"

// A fresh script engine per test: values come from real script text and go back to script to be
// looked at there.
class ScriptTest : public ::testing::Test {
 protected:
  // Registrations of the test's own classes; the default registers nothing.
  virtual se::ModuleRegisterFunction registration() {
    return [](se::Object*) { return true; };
  }

  void SetUp() override { startEngine(); }
  void TearDown() override { se::ScriptEngine::getInstance()->cleanup(); }

  void startEngine() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(registration());
    ASSERT_TRUE(engine->start());
  }

  // The value of a script expression.
  se::Value eval(const std::string& expression) {
    se::Value value;
    const std::string source = "(" + expression + ")";
    EXPECT_TRUE(se::ScriptEngine::getInstance()->evalString(source.c_str(), -1, &value))
        << expression;
    return value;
  }

  // Hands `value` to script as the global `out`, then evaluates `expression` there.
  se::Value inScript(const se::Value& value, const std::string& expression) {
    global()->setProperty("out", value);
    return eval(expression);
  }

  // JSON text of `value` as script sees it (property order included).
  std::string json(const se::Value& value) {
    return inScript(value, "JSON.stringify(out)").toDisplayString();
  }

  bool scriptTrue(const se::Value& value, const std::string& expression) {
    se::Value result = inScript(value, expression);
    return result.isBoolean() && result.toBoolean();
  }

  se::Object* global() { return se::ScriptEngine::getInstance()->getGlobalObject(); }
  v8::Isolate* isolate() { return se::ScriptEngine::getInstance()->getIsolate(); }
};
