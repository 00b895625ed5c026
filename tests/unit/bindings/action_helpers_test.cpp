// The action helpers of registration entry 5 from the native side: what rebinding does to the
// engine's reference counts, and the helpers against random and hostile arguments.
#include <gtest/gtest.h>

#include <string>

#include "binding_test_support.h"
#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"

namespace {

class ActionHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(binding_test::defineClassHelper);
    engine->addModuleRegisterFunction(js_gale_register_all);
    engine->addModuleRegisterFunction(js_gale_manual_register_all);
    ASSERT_TRUE(engine->start());
  }
  void TearDown() override {
    gale::Director::destroyInstance();
    engine->cleanup();
    clearPool();
  }
  static void clearPool() { gale::PoolManager::getInstance()->getCurrentPool()->clear(); }
  std::string run(const std::string& script, se::Value* result = nullptr) {
    return binding_test::withoutLineNumbers(binding_test::runCapturing(script, result));
  }
  // The engine object of a script object that script holds in `name`.
  template <typename T>
  T* native(const char* name) {
    se::Value value;
    run(name, &value);
    if (!value.isObject()) return nullptr;
    return dynamic_cast<T*>(static_cast<gale::Ref*>(value.toObject()->getPrivateData()));
  }

  se::ScriptEngine* engine = nullptr;
};

TEST_F(ActionHelpersTest, RebindingHandsTheReferencesOver) {
  run("var m = ge.MoveBy.create(1, {x: 1, y: 0});");
  auto* move = native<gale::MoveBy>("m");
  ASSERT_NE(move, nullptr);
  move->retain();
  clearPool();
  EXPECT_EQ(move->getReferenceCount(), 2u);  // the script object's and this test's

  // Two eases around the move: the kept one holds it, the other was given back with its hold.
  run("m.easing({tag: 0, param: 2}, {tag: 31}, {tag: 7})");
  auto* ease = native<gale::EaseSineOut>("m");
  ASSERT_NE(ease, nullptr);
  EXPECT_EQ(ease->getInnerAction(), move);
  EXPECT_EQ(ease->getReferenceCount(), 1u);  // the script object's
  EXPECT_EQ(move->getReferenceCount(), 2u);  // the ease's and this test's

  // The object moves on to a Repeat around the ease; the ease keeps the move.
  run("m.repeat(3)");
  auto* repeat = native<gale::Repeat>("m");
  ASSERT_NE(repeat, nullptr);
  EXPECT_EQ(repeat->getInnerAction(), ease);
  EXPECT_EQ(repeat->getReferenceCount(), 1u);
  EXPECT_EQ(ease->getReferenceCount(), 1u);

  // A failed helper changes nothing.
  run("m.repeat(0); m._speed(-1); m.easing({tag: 1})");
  EXPECT_EQ(native<gale::Repeat>("m"), repeat);
  EXPECT_EQ(repeat->getReferenceCount(), 1u);

  // When the script object goes, the whole chain goes; only this test's hold is left.
  run("m = null;");
  engine->garbageCollect();
  clearPool();
  EXPECT_EQ(move->getReferenceCount(), 1u);
  move->release();
}

TEST_F(ActionHelpersTest, CollectedEasesGiveTheirInnerActionBack) {
  // Every way script makes an ease; once its object is collected only this test holds the move.
  for (const char* make : {"ge.EaseRateAction.create(m, 2)", "ge.EaseIn.create(m, 2)",
                           "ge.EaseSineIn.create(m)", "ge.EaseElasticOut.create(m)",
                           "ge.EaseElasticOut.create(m, 0.5)", "ge.EaseBezierAction.create(m)",
                           "(function () { var e = new ge.EaseBackOut();"
                           "  e.initWithAction(m); return e; })()",
                           "m.easing({tag: 9}, {tag: 33})"}) {
    SCOPED_TRACE(make);
    run("var m = ge.MoveBy.create(1, {x: 1, y: 0});");
    auto* move = native<gale::MoveBy>("m");
    ASSERT_NE(move, nullptr);
    move->retain();
    run(std::string("var made = ") + make + ";");
    run("m = null; made = null;");
    engine->garbageCollect();
    clearPool();
    EXPECT_EQ(move->getReferenceCount(), 1u);
    move->release();
  }
}

TEST_F(ActionHelpersTest, RandomAndHostileArgumentsNeverThrowOrCrash) {
  run(binding_test::hostileValuesScript());
  run("var samples = [0, -1, 0.5, 2.9, NaN, Infinity, -0, Math.pow(2, 40), '', '3', true, null,"
      "  undefined, {}, [], {tag: 0}, {tag: 0, param: 2}, {tag: 9}, {tag: 18, param2: 1,"
      "  param3: 1, param4: 1}, {tag: 33}, {tag: 'x', param: 'y'}, [{x: 1, y: 2}],"
      "  [{x: 0, y: 0}, {x: 1, y: 1}, {x: 2, y: 2}], [{x: 1}, 2, null], new Array(5),"
      "  function () {}, function () { throw 1; }, new ge.Node(), ge.MoveBy.create(1, {x: 1, y: "
      "1}),"
      "  new Proxy({}, {}), Symbol('s')].concat(hostileValues);"
      "var seed = 5; function rnd(n) { seed = (seed * 1103515245 + 12345) & 0x7fffffff;"
      "  return (seed >>> 16) % n; }"
      "function receiver() { switch (rnd(6)) {"
      "  case 0: return ge.MoveBy.create(1, {x: 1, y: 1});"
      "  case 1: return ge.MoveBy.create(1, {x: 1, y: 1})._speed(2);"
      "  case 2: return new ge.CallFunc();"
      "  case 3: return new ge.CardinalSplineBy();"
      "  case 4: return hostileValues[rnd(hostileValues.length)];"
      "  default: return {}; } }"
      "var members = [[ge.ActionInterval.prototype, 'repeat'],"
      "  [ge.ActionInterval.prototype, 'repeatForever'], [ge.ActionInterval.prototype, '_speed'],"
      "  [ge.ActionInterval.prototype, 'easing'], [ge.CallFunc.prototype, 'initWithFunction']];"
      "['BezierBy', 'BezierTo', 'CardinalSplineBy', 'CardinalSplineTo', 'CatmullRomBy',"
      "  'CatmullRomTo'].forEach(function (n) {"
      "  members.push([ge[n].prototype, 'initWithDuration']); });"
      "var statics = ['CallFunc', 'BezierBy', 'BezierTo', 'CardinalSplineBy', 'CardinalSplineTo',"
      "  'CatmullRomBy', 'CatmullRomTo'];"
      "var threw = 0, calls = 0, am = new ge.ActionManager(), n = new ge.Node();"
      "for (var t = 0; t < 1500; t++) {"
      "  var args = []; var count = rnd(5);"
      "  for (var i = 0; i < count; i++) args.push(samples[rnd(samples.length)]);"
      "  try {"
      "    calls++;"
      "    var made;"
      "    if (rnd(2)) { var C = ge[statics[rnd(statics.length)]]; made = C.create.apply(C, args); "
      "}"
      "    else { var m = members[rnd(members.length)]; made = m[0][m[1]].apply(receiver(), args); "
      "}"
      "    if (made instanceof ge.Action) { am.addAction(made, n, false); am.update(0.25); }"
      "  } catch (e) { threw++; log('threw ' + e); }"
      "}"
      "am.update(10); am.removeAllActions();");
  se::Value result;
  run("threw + '/' + calls", &result);
  EXPECT_EQ(result.toString(), "0/1500");
}

}  // namespace
