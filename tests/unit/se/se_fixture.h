#pragma once

// Shared fixture of the script-runtime tests: a fresh engine (isolate, context, global object)
// per test on the one V8 platform of the process, plus small helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings/jsbridge/v8/se.h"

namespace se_test {

// Native pointers handed to finalizers, in call order; cleared before every test.
inline std::vector<void*>& finalized() {
  static std::vector<void*> calls;
  return calls;
}
inline void recordFinalize(void* native) { finalized().push_back(native); }
inline size_t finalizeCount(void* native) {
  size_t n = 0;
  for (void* p : finalized())
    if (p == native) ++n;
  return n;
}

// Distinct native pointers that nothing frees.
inline void* token(int n) {
  static char tokens[64];
  return &tokens[n];
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    finalized().clear();
    ASSERT_TRUE(engine()->init());
  }
  void TearDown() override { engine()->cleanup(); }

  static se::ScriptEngine* engine() { return se::ScriptEngine::getInstance(); }

  // Evaluates `text` and returns its completion value (Undefined when it has none).
  static se::Value eval(const std::string& text, const char* file = "test.js") {
    se::Value result;
    EXPECT_TRUE(engine()->evalString(text.c_str(), -1, &result, file)) << text;
    return result;
  }
  // The display string of the completion value.
  static std::string show(const std::string& text) { return eval(text).toDisplayString(); }

  static void setGlobal(const char* name, const se::Value& value) {
    ASSERT_TRUE(engine()->getGlobalObject()->setProperty(name, value));
  }

  // A full collection; finalizers of collected objects have run when it returns.
  static void collect() { engine()->garbageCollect(); }
};

}  // namespace se_test
