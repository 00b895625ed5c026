// What a node keeps for script (jsb_node_keep): its script object links what it keeps, counted,
// and is rooted only while the node is shown; the refresh lets go of nodes that are not, and of
// released links, and decides again only the records that a scene-graph change touched.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_node.h"
#include "bindings/manual/jsb_node_keep.h"
#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"

namespace {

bool registerScriptSide(se::Object* global) {
  return js_gale_register_all(global) && js_node_register_all(global);
}

class NodeKeepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(registerScriptSide);
    ASSERT_TRUE(engine->start());
  }
  void TearDown() override {
    for (se::Object* object : held) object->decRef();
    gale::Director::destroyInstance();
    engine->cleanup();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  void run(const std::string& script) {
    EXPECT_TRUE(engine->evalString(script.c_str(), -1, nullptr, "test.js")) << script;
  }
  // The se::Object of a global, with a reference of the test's (so its collection shows).
  se::Object* object(const char* name) {
    se::Value value;
    EXPECT_TRUE(engine->getGlobalObject()->getProperty(name, &value) && value.isObject()) << name;
    se::Object* found = value.toObject();
    found->incRef();
    held.push_back(found);
    return found;
  }
  gale::Node* node(se::Object* object) {
    return static_cast<gale::Node*>(object->getPrivateData());
  }
  gale::Scene* scene(se::Object* object) { return static_cast<gale::Scene*>(node(object)); }
  std::size_t waiting() { return jsb::nodeKeepCounts().waiting; }
  void collect() {
    engine->garbageCollect();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
    engine->garbageCollect();
  }

  se::ScriptEngine* engine = nullptr;
  std::vector<se::Object*> held;
};

TEST_F(NodeKeepTest, ANodeNotShownIsRootedOnlyUntilTheRefresh) {
  run("var n = new ge.Node(); var f = function () { return n; };");
  se::Object* n = object("n");
  se::Object* f = object("f");
  jsb::keepForNode(node(n), n, f);
  EXPECT_TRUE(n->isRooted());
  EXPECT_EQ(jsb::nodeKeepCounts().rooted, 1u);
  jsb::refreshNodeKeeps();
  EXPECT_FALSE(n->isRooted());
  EXPECT_EQ(jsb::nodeKeepCounts().nodes, 1u);
  // The node's object alone keeps the function.
  run("f = null;");
  collect();
  EXPECT_FALSE(f->isReleased());
  // Nothing holds the node: node, link and function go, and the refresh forgets the record.
  run("n = null;");
  collect();
  EXPECT_TRUE(n->isReleased());
  EXPECT_TRUE(f->isReleased());
  jsb::refreshNodeKeeps();
  EXPECT_EQ(jsb::nodeKeepCounts().nodes, 0u);
}

TEST_F(NodeKeepTest, ANodeInARunningTreeStaysRootedUntilItLeaves) {
  run("var scene = new ge.Scene(); var child = new ge.Node(); scene.addChild(child);"
      "var f = function () { return child; };");
  se::Object* scene = object("scene");
  se::Object* child = object("child");
  se::Object* f = object("f");
  node(scene)->onEnter();
  jsb::keepForNode(node(child), child, f);
  run("child = null; f = null;");
  jsb::refreshNodeKeeps();
  EXPECT_TRUE(jsb::isNodeShown(node(child)));
  collect();
  EXPECT_TRUE(child->isRooted());
  EXPECT_FALSE(f->isReleased());
  // The scene leaves for good: at the refresh the child's object is let go.
  node(scene)->onExit();
  node(scene)->cleanup();
  EXPECT_FALSE(jsb::isNodeShown(node(child)));
  jsb::refreshNodeKeeps();
  EXPECT_FALSE(child->isRooted());
  run("scene = null;");
  collect();
  EXPECT_TRUE(child->isReleased());
  EXPECT_TRUE(f->isReleased());
}

TEST_F(NodeKeepTest, LinksAreCountedAndReleasedAtTheRefresh) {
  run("var n = new ge.Node(); var f = function () {};");
  se::Object* n = object("n");
  se::Object* f = object("f");
  jsb::keepForNode(node(n), n, f);
  jsb::keepForNode(node(n), n, f);
  jsb::releaseForNode(n, f);
  EXPECT_EQ(jsb::nodeKeepCounts().pending, 1u);
  jsb::refreshNodeKeeps();
  EXPECT_EQ(jsb::nodeKeepCounts().pending, 0u);
  run("f = null;");
  collect();
  EXPECT_FALSE(f->isReleased());  // one keep left
  jsb::releaseForNode(n, f);
  jsb::refreshNodeKeeps();
  EXPECT_EQ(jsb::nodeKeepCounts().nodes, 0u);
  collect();
  EXPECT_TRUE(f->isReleased());
  EXPECT_FALSE(n->isReleased());  // the script variable still holds the node
}

TEST_F(NodeKeepTest, ReleasesAfterTheCleanupAndKeepsBeforeTheStartAreIgnored) {
  run("var n = new ge.Node(); var f = function () {};");
  se::Object* n = object("n");
  se::Object* f = object("f");
  jsb::keepForNode(node(n), n, f);
  jsb::releaseForNode(n, f);
  engine->cleanup();
  EXPECT_EQ(jsb::nodeKeepCounts().nodes, 0u);
  EXPECT_EQ(jsb::nodeKeepCounts().pending, 0u);
  jsb::releaseForNode(n, f);
  jsb::keepForNode(nullptr, n, f);
  EXPECT_EQ(jsb::nodeKeepCounts().pending, 0u);
  EXPECT_EQ(jsb::nodeKeepCounts().nodes, 0u);
  engine->addModuleRegisterFunction(registerScriptSide);
  ASSERT_TRUE(engine->start());
}

TEST_F(NodeKeepTest, ANodeThatEntersIsRootedAtOnce) {
  run("var s = new ge.Scene(); var n = new ge.Node(); var f = function () { return n; };");
  se::Object* s = object("s");
  se::Object* n = object("n");
  jsb::keepForNode(node(n), n, object("f"));
  jsb::refreshNodeKeeps();
  EXPECT_FALSE(n->isRooted());
  node(s)->onEnter();
  node(s)->addChild(node(n));
  EXPECT_TRUE(n->isRooted());
  jsb::refreshNodeKeeps();
  EXPECT_TRUE(n->isRooted());
  EXPECT_EQ(waiting(), 0u);
  // Taken out of the running tree: let go at the refresh.
  node(s)->removeChild(node(n), false);
  EXPECT_EQ(waiting(), 1u);
  jsb::refreshNodeKeeps();
  EXPECT_FALSE(n->isRooted());
  node(s)->onExit();
}

// Only what a change touched is decided again; the director's scene stack counts as shown
// without any frame.
TEST_F(NodeKeepTest, TheRefreshDecidesWhatTheSceneGraphChangesTouched) {
  run("var s = new ge.Scene(); var layer = new ge.Node(); s.addChild(layer);"
      "var c = new ge.Node(); layer.addChild(c); var f = function () { return c; };"
      "var next = new ge.Scene();");
  se::Object* s = object("s");
  se::Object* c = object("c");
  se::Object* f = object("f");
  se::Object* next = object("next");
  gale::Node* layer = node(object("layer"));
  jsb::keepForNode(node(c), c, f);
  EXPECT_EQ(waiting(), 1u);
  jsb::refreshNodeKeeps();
  EXPECT_FALSE(c->isRooted());
  EXPECT_EQ(waiting(), 0u);
  // Changes in a tree nobody shows touch nothing held.
  run("var other = new ge.Node(); s.addChild(other); layer.addChild(new ge.Node());"
      "s.removeChild(other);");
  EXPECT_EQ(waiting(), 0u);
  // Out of sight, a held node's count changing (native code taking it or letting it go) is a
  // change; moved within its tree it stays let go.
  run("layer.removeChild(c, false); layer.addChild(c);");
  EXPECT_GT(waiting(), 0u);
  jsb::refreshNodeKeeps();
  EXPECT_FALSE(c->isRooted());

  struct Step {
    const char* what;
    std::function<void()> change;
    bool rooted;
  };
  gale::Director* director = gale::Director::getInstance();
  const std::vector<Step> steps = {
      {"the director holds the scene", [&] { director->pushScene(scene(s)); }, true},
      {"taken out of the held scene", [&] { layer->removeChild(node(c), false); }, false},
      {"put back", [&] { layer->addChild(node(c)); }, true},
      {"the layer taken out", [&] { node(s)->removeChild(layer, false); }, false},
      {"the layer put back", [&] { node(s)->addChild(layer); }, true},
      {"the scene replaced before it ran", [&] { director->replaceScene(scene(next)); }, false},
  };
  for (const Step& step : steps) {
    step.change();
    EXPECT_EQ(waiting(), 1u) << step.what;
    jsb::refreshNodeKeeps();
    EXPECT_EQ(c->isRooted(), step.rooted) << step.what;
    EXPECT_EQ(waiting(), 0u) << step.what;
  }
  // Nothing holds the scene any more: it goes, and the node with what it kept.
  run("c = null; f = null; s = null; layer = null;");
  collect();
  EXPECT_TRUE(c->isReleased());
  EXPECT_TRUE(f->isReleased());
  jsb::refreshNodeKeeps();
  EXPECT_EQ(jsb::nodeKeepCounts().nodes, 0u);
}

// Out of sight, a node that native code holds beyond its parent keeps its object until it is let
// go; the release is a change the refresh decides again.
TEST_F(NodeKeepTest, ANodeHeldNativelyKeepsItsObjectUntilLetGo) {
  run("var s = new ge.Scene(); var n = new ge.Node(); s.addChild(n);"
      "var f = function () { return n; };");
  se::Object* s = object("s");
  se::Object* n = object("n");
  se::Object* f = object("f");
  gale::Node* native = node(n);
  node(s)->onEnter();
  jsb::keepForNode(native, n, f);
  native->retain();
  node(s)->removeChild(native, false);
  jsb::refreshNodeKeeps();
  EXPECT_TRUE(n->isRooted());
  run("n = null; f = null;");
  collect();
  EXPECT_FALSE(f->isReleased());
  EXPECT_EQ(waiting(), 0u);
  native->release();
  EXPECT_EQ(waiting(), 1u);
  jsb::refreshNodeKeeps();
  EXPECT_FALSE(n->isRooted());
  collect();
  EXPECT_TRUE(n->isReleased());
  EXPECT_TRUE(f->isReleased());
  node(s)->onExit();
}

// A panel removed without cleanup, held by a variable: its children's objects and what they keep
// live as long as the panel's object (the top of their tree), wherever the panel goes out of
// sight, and go with it; shown again, the children are rooted as before.
TEST_F(NodeKeepTest, AChildOutOfSightLivesWithItsTreesTopObject) {
  run("var s = new ge.Scene(); var panel = new ge.Node(); var c = new ge.Node();"
      "panel.addChild(c); s.addChild(panel); var f = function () { return c; };");
  se::Object* s = object("s");
  se::Object* panel = object("panel");
  se::Object* c = object("c");
  se::Object* f = object("f");
  node(s)->onEnter();
  jsb::keepForNode(node(c), c, f);
  run("c = null; f = null;");
  jsb::refreshNodeKeeps();
  EXPECT_TRUE(c->isRooted());
  // Out of sight, held by the panel's variable alone.
  run("panel.removeFromParent(false);");
  jsb::refreshNodeKeeps();
  EXPECT_FALSE(c->isRooted());
  collect();
  EXPECT_FALSE(c->isReleased());
  EXPECT_FALSE(f->isReleased());
  // Under another node out of sight, only that node's variable holds the tree.
  run("var box = new ge.Node(); box.addChild(panel); panel = null;");
  se::Object* box = object("box");
  jsb::refreshNodeKeeps();
  collect();
  EXPECT_TRUE(panel->isReleased());  // the object; its node lives on in the box
  EXPECT_FALSE(c->isReleased());
  EXPECT_FALSE(f->isReleased());
  // Shown again: rooted while shown, whatever holds the tree.
  run("s.addChild(box); box = null;");
  jsb::refreshNodeKeeps();
  EXPECT_TRUE(c->isRooted());
  collect();
  EXPECT_FALSE(f->isReleased());
  // Out of sight with nothing holding the tree: everything goes.
  run("s.removeAllChildren();");
  jsb::refreshNodeKeeps();
  EXPECT_FALSE(c->isRooted());
  collect();
  EXPECT_TRUE(box->isReleased());
  EXPECT_TRUE(c->isReleased());
  EXPECT_TRUE(f->isReleased());
  jsb::refreshNodeKeeps();
  EXPECT_EQ(jsb::nodeKeepCounts().nodes, 0u);
  node(s)->onExit();
}

}  // namespace
