#pragma once

// What the Box2D binding tests share: an engine with the b2 module (registration entries 14 and
// 15) and the keep-alive helper of the game's boot script, and a few script snippets.

#include <gtest/gtest.h>

#include <string>

#include "binding_test_support.h"
#include "bindings/auto/jsb_box2d_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_box2d_manual.h"
#include "engine/base/AutoreleasePool.h"

namespace box2d_test {

// A dynamic body definition at (x, y), as script writes one.
inline std::string bodyDef(const std::string& x, const std::string& y, int type = 2) {
  return "{angle: 0, angularVelocity: 0, linearDamping: 0, angularDamping: 0, bullet: false,"
         " type: " +
         std::to_string(type) + ", position: {x: " + x + ", y: " + y +
         "}, linearVelocity: {x: 0, y: 0}}";
}

class Box2DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(binding_test::defineKeepAliveHelper);
    engine->addModuleRegisterFunction(js_box2dclasses_register_all);
    engine->addModuleRegisterFunction(js_box2d_manual_register_all);
    ASSERT_TRUE(engine->start());
    // A world, a static ground box and helpers most tests use.
    run("var w = new b2.World({x: 0, y: -10});"
        "function body(x, y, type) { return w.CreateBody({angle: 0, angularVelocity: 0,"
        "  linearDamping: 0, angularDamping: 0, bullet: false, type: type === undefined ? 2 :"
        "  type, position: {x: x, y: y}, linearVelocity: {x: 0, y: 0}}); }"
        "function box(hx, hy) { var s = new b2.PolygonShape(); s.SetAsBox(hx, hy); return s; }"
        "var ground = body(0, 0, 0); ground.CreateFixture(box(10, 0.5), 0);");
  }
  void TearDown() override {
    engine->cleanup();
    clearPool();
  }

  // Runs script (in a handle scope of its own, so the test's own handles never keep objects
  // alive) and returns what it printed: stdout, "|", stderr; report lines as "#".
  std::string run(const std::string& script, se::Value* result = nullptr) {
    v8::HandleScope scope(engine->getIsolate());
    return binding_test::withoutLineNumbers(binding_test::runCapturing(script, result));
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
  // The native of the script object that `expression` gives.
  void* native(const std::string& expression) {
    v8::HandleScope scope(engine->getIsolate());
    se::Value r;
    binding_test::runCapturing("(" + expression + ")", &r);
    return r.isObject() ? r.toObject()->getPrivateData() : nullptr;
  }
  static bool isBound(void* native) {
    return se::NativePtrToObjectMap::find(native) != se::NativePtrToObjectMap::end();
  }
  void collect() { engine->garbageCollect(); }
  static void clearPool() { gale::PoolManager::getInstance()->getCurrentPool()->clear(); }

  se::ScriptEngine* engine = nullptr;
};

}  // namespace box2d_test
