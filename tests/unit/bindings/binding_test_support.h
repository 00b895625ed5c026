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

// Script defining `hostileValues`: values no native may choke on. Proxies over an object and a
// function whose every trap throws, getters and conversions that throw, a 10,000-level nested
// array, 100 KB strings, callbacks that throw (or recurse through the natives they are given
// to), Symbols and BigInts. Random-argument tests add them to their samples.
inline const char* hostileValuesScript() {
  return "var hostileValues = (function () {"
         "  var everyTrapThrows = new Proxy({}, { get: function (t, name) {"
         "    return function () { throw new Error('trap ' + String(name)); }; } });"
         "  var deep = []; for (var i = 0; i < 10000; i++) deep = [deep];"
         "  var throwing = { get x() { throw 1; }, get y() { throw 2; }, get width() { throw 3; },"
         "    get length() { throw 4; }, toString: function () { throw 5; },"
         "    valueOf: function () { throw 6; } };"
         "  var badElements = [1, 2, 3]; Object.defineProperty(badElements, 1, { get: function () {"
         "    throw 7; } });"
         "  var recursing = function () { return recursing.apply(this, arguments); };"
         "  return [new Proxy({}, everyTrapThrows), new Proxy(function () {}, everyTrapThrows),"
         "    throwing, badElements, deep, 'x'.repeat(100000), '('.repeat(100000),"
         "    function () { throw new Error('callback'); }, function () { throw 8; }, recursing,"
         "    Symbol('s'), Object(Symbol('o')), 10n, Object(2n ** 70n), Object.freeze({}),"
         "    Object.create(null), new Uint8Array(4), new ArrayBuffer(8), -0, 2 ** 53,"
         "    -Infinity]; })();";
}

// jsb.registerNativeRef and jsb.unregisterNativeRef (the keep-alive links), as the game's boot
// script defines them (registration entry).
inline bool defineKeepAliveHelper(se::Object*) {
  return se::ScriptEngine::getInstance()->evalString(
      "var jsb = { registerNativeRef: function (o, t) {"
      "  var r = o.__refs || (o.__refs = []); if (r.indexOf(t) < 0) r.push(t); },"
      "  unregisterNativeRef: function (o, t) {"
      "  var r = o.__refs, i = r ? r.indexOf(t) : -1; if (i >= 0) r.splice(i, 1); } };");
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

// What module tests ask of script: run a text (in a handle scope of its own, so the test's own
// handles never keep objects alive) for what it printed, stdout "|" stderr with report lines as
// "#"; or an expression's value as a string or a number.
struct ScriptProbe {
  std::string run(const std::string& script, se::Value* result = nullptr) {
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    return withoutLineNumbers(runCapturing(script, result));
  }
  std::string text(const std::string& expression) {
    se::Value r;
    run("String(" + expression + ")", &r);
    return r.toString();
  }
  double number(const std::string& expression) {
    se::Value r;
    run("Number(" + expression + ")", &r);
    return r.toNumber();
  }
  int count(const std::string& expression) { return static_cast<int>(number(expression)); }
};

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
  // The first line of a report made through reportFunction.
  std::string site(const std::string& body) const {
    return "jsb: ERROR: File " + path + ": Line: #, Function: " + body + "\n";
  }
};

// The same reports with the unit's own line numbers, for tests that check the fixed lines a
// table gives: `line` where the report is made, `entry` where the entry logs the failed call.
// An `expected` count below 0 is an overloaded member's report, which names no expected count.
inline std::string invalidNativeAt(const std::string& path, const std::string& body, int line,
                                   int entry) {
  return "jsb: ERROR: File " + path + ": Line: " + std::to_string(line) + ", Function: " + body +
         "\n" + body + " : Invalid Native Object\n|E/jsbridge (" + std::to_string(entry) +
         "): [ERROR] Failed to invoke " + body + ", location: " + path + ":" +
         std::to_string(entry) + "\n";
}

inline std::string wrongCountAt(const std::string& path, const std::string& body, int line,
                                int entry, int got, int expected) {
  std::string count = "E/jsbridge (" + std::to_string(line) + "): [ERROR] (" + path + ", " +
                      std::to_string(line) + "): wrong number of arguments: " + std::to_string(got);
  if (expected >= 0) count += ", was expecting " + std::to_string(expected);
  return "|" + count + "\nE/jsbridge (" + std::to_string(entry) + "): [ERROR] Failed to invoke " +
         body + ", location: " + path + ":" + std::to_string(entry) + "\n";
}

}  // namespace binding_test
