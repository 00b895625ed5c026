// The script-defined action from the native side: what each engine operation calls in script,
// what it gives back, and how long the action keeps its script object alive.
#include <gtest/gtest.h>

#include <string>

#include "binding_test_support.h"
#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_base_js_action.h"
#include "engine/2d/Node.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/AutoreleasePool.h"

namespace {

class BaseJSActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(binding_test::defineClassHelper);
    engine->addModuleRegisterFunction(js_gale_register_all);
    ASSERT_TRUE(engine->start());
    // Each method writes what it was given into `calls`.
    run("var calls = [];"
        "var Probe = ge.BaseJSAction.extend({"
        "  step: function (dt) { calls.push('step ' + dt + ' ' + (this === probe)); },"
        "  update: function (t) { calls.push('update ' + t + ' ' + (this === probe)); return 5; },"
        "  isDone: function () { calls.push('isDone'); return this.answer; },"
        "  clone: function () { calls.push('clone'); return this.copy; },"
        "  reverse: function () { calls.push('reverse'); throw new Error('no way back'); } });"
        "var probe = new Probe();");
    se::Value value;
    run("probe", &value);
    ASSERT_TRUE(value.isObject());
    object = value.toObject();
    action = static_cast<gale::BaseJSAction*>(static_cast<gale::Ref*>(object->getPrivateData()));
    ASSERT_NE(action, nullptr);
  }
  void TearDown() override {
    engine->cleanup();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  std::string run(const std::string& script, se::Value* result = nullptr) {
    return binding_test::withoutLineNumbers(binding_test::runCapturing(script, result));
  }
  std::string calls() {
    se::Value value;
    run("var text = calls.join(', '); calls = []; text", &value);
    return value.toString();
  }

  se::ScriptEngine* engine = nullptr;
  se::Object* object = nullptr;
  gale::BaseJSAction* action = nullptr;
};

TEST_F(BaseJSActionTest, EachOperationCallsItsScriptMethod) {
  action->step(0.016f);
  action->update(0.25f);
  // The step arrives as the Number made from the float.
  EXPECT_EQ(calls(), "step 0.01600000075995922 true, update 0.25 true");
  struct Row {
    const char* answer;
    bool done;
  };
  // Only the Boolean true is done.
  for (const Row& row : {Row{"true", true}, Row{"1", false}, Row{"'yes'", false},
                         Row{"undefined", false}, Row{"false", false}, Row{"{}", false}}) {
    run(std::string("probe.answer = ") + row.answer);
    EXPECT_EQ(action->isDone(), row.done) << row.answer;
  }
  calls();
  EXPECT_EQ(action->description(), "<BaseJSAction | Tag = -1");
  action->setTag(7);
  EXPECT_EQ(action->description(), "<BaseJSAction | Tag = 7");
}

TEST_F(BaseJSActionTest, CloneAndReverseGiveTheActionTheScriptReturnedOrNull) {
  struct Row {
    const char* copy;
    bool isProbe;
  };
  for (const Row& row : {Row{"probe", true}, Row{"null", false}, Row{"3", false}, Row{"{}", false},
                         Row{"ge.DelayTime.create(1)", false}}) {
    run(std::string("probe.copy = ") + row.copy);
    const unsigned references = action->getReferenceCount();
    gale::BaseJSAction* copy = action->clone();
    EXPECT_EQ(copy, row.isProbe ? action : nullptr) << row.copy;
    EXPECT_EQ(action->getReferenceCount(), references) << row.copy;  // nothing retained
  }
  // A method that throws counts as one that gave undefined; the error is reported.
  EXPECT_EQ(action->reverse(), nullptr);
  EXPECT_EQ(calls(), "clone, clone, clone, clone, clone, reverse");
}

TEST_F(BaseJSActionTest, TheScriptObjectIsRootedWhileTheActionRuns) {
  auto* manager = new gale::ActionManager();
  gale::Node* node = gale::Node::create();
  EXPECT_EQ(object->rootCount(), 0u);
  run("probe.answer = false");
  ASSERT_TRUE(manager->addAction(action, node, false));
  EXPECT_EQ(object->rootCount(), 1u);
  manager->update(0);
  EXPECT_EQ(object->rootCount(), 1u);
  run("probe.answer = true");
  manager->update(0);  // done: stopped and removed
  EXPECT_EQ(object->rootCount(), 0u);
  EXPECT_EQ(calls(), "step 0 true, isDone, step 0 true, isDone");
  // Removed before its end, it is stopped too.
  run("probe.answer = false");
  manager->addAction(action, node, false);
  EXPECT_EQ(object->rootCount(), 1u);
  manager->removeAllActions();
  EXPECT_EQ(object->rootCount(), 0u);
  manager->release();
}

TEST_F(BaseJSActionTest, AnActionWithoutScriptObjectGetsAPlainOne) {
  // An engine-made action (none is, but the class allows it) is given a ge.BaseJSAction object
  // at its first call; that object has no methods of its own.
  auto* bare = new gale::BaseJSAction();
  bare->step(1);
  EXPECT_FALSE(bare->isDone());
  EXPECT_EQ(bare->clone(), nullptr);
  se::Value value;
  run("calls.length", &value);
  EXPECT_EQ(value.toNumber(), 0);
  bare->release();  // its script object holds the other reference
}

}  // namespace
