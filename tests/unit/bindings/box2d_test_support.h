#pragma once

// What the Box2D binding tests share: an engine with the b2 module (registration entries 14 and
// 15) and the keep-alive helper of the game's boot script, and a few script snippets.

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <string>

#include "binding_test_support.h"
#include "bindings/auto/jsb_box2d_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_box2d_manual.h"
#include "bindings/manual/jsb_conversions.h"
#include "engine/base/AutoreleasePool.h"

namespace box2d_test {

// A dynamic body definition at (x, y), as script writes one.
inline std::string bodyDef(const std::string& x, const std::string& y, int type = 2) {
  return "{angle: 0, angularVelocity: 0, linearDamping: 0, angularDamping: 0, bullet: false,"
         " type: " +
         std::to_string(type) + ", position: {x: " + x + ", y: " + y +
         "}, linearVelocity: {x: 0, y: 0}}";
}

class Box2DTest : public ::testing::Test, protected binding_test::ScriptProbe {
 protected:
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(binding_test::defineKeepAliveHelper);
    engine->addModuleRegisterFunction(js_box2dclasses_register_all);
    engine->addModuleRegisterFunction(js_box2d_manual_register_all);
    addModules();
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
  // Registration entries a test needs after the b2 module's.
  virtual void addModules() {}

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

// Hands a native to script as the global `name`, as its class's object. A Box2D-owned object
// (contact, fixture, joint) is wrapped rooted as the bindings wrap it; a listener or drawer
// unrooted, as the studio classes' objects are.
template <typename T>
void exposeToScript(const char* name, T* object, bool rooted) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  v8::HandleScope scope(engine->getIsolate());
  se::Value value;
  if (rooted) {
    native_ptr_to_rooted_seval(object, &value);
  } else {
    native_ptr_to_seval(object, &value);
  }
  engine->getGlobalObject()->setProperty(name, value);
}

// A native contact listener, as the studio's is: each callback counts itself and hands its
// contact (as the bindings wrap contacts) to the script function `onContact(phase, contact)`
// when script has defined one.
class ScriptContactListener : public b2ContactListener {
 public:
  void BeginContact(b2Contact* contact) override { hand("begin", contact); }
  void EndContact(b2Contact* contact) override { hand("end", contact); }
  void PreSolve(b2Contact* contact, const b2Manifold*) override { hand("pre", contact); }
  void PostSolve(b2Contact* contact, const b2ContactImpulse*) override { hand("post", contact); }

  // The phases in the order they arrived, one letter each (b, e, p, s).
  std::string calls;

 private:
  void hand(const char* phase, b2Contact* contact) {
    calls += phase == std::string("post") ? 's' : phase[0];
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    v8::HandleScope scope(engine->getIsolate());
    se::Value function;
    if (!engine->getGlobalObject()->getProperty("onContact", &function) || !function.isObject() ||
        !function.toObject()->isFunction())
      return;
    se::ValueList args(2);
    args[0].setString(phase);
    native_ptr_to_rooted_seval(contact, &args[1]);
    function.toObject()->call(args, nullptr);
  }
};

// A native debug drawer, as the studio's is: counts what Box2D asks it to draw and clear.
class CountingDraw : public b2Draw {
 public:
  void DrawPolygon(const b2Vec2*, int32, const b2Color&) override { ++shapes; }
  void DrawSolidPolygon(const b2Vec2*, int32, const b2Color&) override { ++shapes; }
  void DrawCircle(const b2Vec2&, float, const b2Color&) override { ++shapes; }
  void DrawSolidCircle(const b2Vec2&, float, const b2Vec2&, const b2Color&) override { ++shapes; }
  void DrawSegment(const b2Vec2&, const b2Vec2&, const b2Color&) override { ++shapes; }
  void DrawTransform(const b2Transform&) override { ++shapes; }
  void DrawPoint(const b2Vec2&, float, const b2Color&) override { ++shapes; }
  void ClearDraw() override {
    ++clears;
    shapes = 0;
  }

  int clears = 0;
  int shapes = 0;
};

}  // namespace box2d_test
