#pragma once

// What the binding tests share: the class helper a game's prepare script provides, running
// script while capturing what it prints, and the template's report texts for one unit.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "bindings/jsbridge/v8/se.h"

namespace binding_test {

// A minimal ge.Class.extend, as the game's prepare script provides it (registration entry).
inline bool defineClassHelper(se::Object*) {
  return se::ScriptEngine::getInstance()->evalString(
      "var ge = { Class: { extend: function (props) {"
      "  var Parent = this; function Sub() { if (this.ctor) this.ctor.apply(this, arguments); }"
      "  Sub.prototype = Object.create(Parent.prototype);"
      "  for (var k in props) Sub.prototype[k] = props[k];"
      "  Sub.extend = Parent.extend; return Sub; } } };");
}

// Report lines carry the generated unit's own line numbers; compare them as "#".
inline std::string withoutLineNumbers(const std::string& text) {
  static const std::regex number(R"((Line: |E/jsbridge \(|\.cpp, |\.cpp:)\d+)");
  return std::regex_replace(text, number, "$1#");
}

// Runs script and returns what it printed: stdout, "|", stderr.
inline std::string runCapturing(const std::string& script, se::Value* result = nullptr) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const bool ok =
      se::ScriptEngine::getInstance()->evalString(script.c_str(), -1, result, "test.js");
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ok) << script << "\n" << err;
  return out + "|" + err;
}

// The template's reports of the unit at `path`, line numbers as "#".
struct Reports {
  std::string path;

  std::string invalidNative(const std::string& body) const {
    return site(body) + body + " : Invalid Native Object\n";
  }
  std::string badArguments(const std::string& body) const {
    return site(body) + body + " : Error processing arguments\n";
  }
  std::string failedInvoke(const std::string& body) const {
    return "E/jsbridge (#): [ERROR] Failed to invoke " + body + ", location: " + path + ":#\n";
  }
  std::string wrongCount(int got, int expected) const {
    return "E/jsbridge (#): [ERROR] (" + path +
           ", #): wrong number of arguments: " + std::to_string(got) + ", was expecting " +
           std::to_string(expected) + "\n";
  }
  std::string wrongCountOverload(int got) const {
    return "E/jsbridge (#): [ERROR] (" + path +
           ", #): wrong number of arguments: " + std::to_string(got) + "\n";
  }

 private:
  std::string site(const std::string& body) const {
    return "jsb: ERROR: File " + path + ": Line: #, Function: " + body + "\n";
  }
};

}  // namespace binding_test
