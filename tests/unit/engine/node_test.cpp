#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/Node.h"
#include "engine/2d/ParallaxNode.h"
#include "engine/2d/ProtectedNode.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/DesignSize.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerCustom.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptSupport.h"
#include "engine/base/Touch.h"

namespace {

using gale::Color3B;
using gale::Mat4;
using gale::Node;
using gale::Rect;
using gale::Size;
using gale::Vec2;

// A node that writes its life-cycle steps into a shared journal.
class JournalNode : public Node {
 public:
  // The journal is borrowed, so it has to exist for as long as life-cycle steps can reach this
  // node.
  JournalNode(std::string name, std::vector<std::string>* journal) : _journal(journal) {
    setName(name);
  }
  // The step is written before the base call because that call goes on into the children; written
  // afterwards, children would appear before their parent.
  void onEnter() override {
    _journal->push_back("enter " + getName());
    Node::onEnter();
  }
  void onEnterTransitionDidFinish() override {
    _journal->push_back("finish " + getName());
    Node::onEnterTransitionDidFinish();
  }
  void onExitTransitionDidStart() override {
    _journal->push_back("start exit " + getName());
    Node::onExitTransitionDidStart();
  }
  void onExit() override {
    _journal->push_back("exit " + getName());
    Node::onExit();
    // The hook runs after this node has finished exiting but while its parent may still be walking
    // its list of children, which is the moment the removal test needs.
    if (onExitHook) onExitHook();
  }
  void cleanup() override {
    _journal->push_back("cleanup " + getName());
    Node::cleanup();
  }
  std::function<void()> onExitHook;

 private:
  std::vector<std::string>* _journal;
};

// Nodes made with `new` in the tests; released at the end of each test.
class NodeTest : public ::testing::Test {
 protected:
  // The tests' own references go first, then the pool drops the nodes made with `create`.
  void TearDown() override {
    for (Node* node : _owned) node->release();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  Node* make() { return own(new Node()); }
  // Takes over the creation reference and returns the pointer with its own type. A node passed
  // here must not be released by the test as well.
  template <class T>
  T* own(T* node) {
    _owned.push_back(node);
    return node;
  }

 private:
  std::vector<Node*> _owned;
};

// The tolerance is wider than float spacing at the coordinates used: around 300, neighbouring
// floats are about 3e-5 apart.
void expectPoint(const Vec2& actual, float x, float y) {
  EXPECT_NEAR(actual.x, x, 1e-4f);
  EXPECT_NEAR(actual.y, y, 1e-4f);
}

TEST_F(NodeTest, TreeLinksTagsAndNames) {
  Node* parent = make();
  Node* a = make();
  Node* b = make();
  Node* c = make();
  c->setTag(9);
  c->setName("kept");
  parent->addChild(a, 0, 7);
  parent->addChild(b, 1, "bee");
  parent->addChild(c, 2);
  EXPECT_EQ(parent->getChildrenCount(), 3);
  EXPECT_EQ(a->getParent(), parent);
  // One reference is the fixture's and the other the parent's; after removal only the fixture's is
  // left.
  EXPECT_EQ(a->getReferenceCount(), 2u);
  EXPECT_EQ(parent->getChildByTag(7), a);
  EXPECT_EQ(parent->getChildByName("bee"), b);
  EXPECT_EQ(parent->getChildByTag(9), c);  // addChild(child, z) keeps tag and name
  EXPECT_EQ(parent->getChildByName("kept"), c);
  EXPECT_EQ(parent->getChildByTag(8), nullptr);
  EXPECT_EQ(parent->getChildByName("none"), nullptr);
  // INVALID_TAG stands for having no tag, so looking it up gives null and not some untagged child.
  EXPECT_EQ(parent->getChildByTag(Node::INVALID_TAG), nullptr);

  parent->removeChildByTag(7);
  EXPECT_EQ(a->getParent(), nullptr);
  EXPECT_EQ(a->getReferenceCount(), 1u);
  // The second argument turns cleanup off. The link to the parent goes either way.
  parent->removeChildByName("bee", false);
  c->removeFromParent();
  EXPECT_EQ(parent->getChildrenCount(), 0);
  parent->removeChild(a);  // not a child any more: ignored

  // A removed node can be added again, to the same parent as well.
  parent->addChild(a);
  parent->addChild(b);
  parent->removeAllChildren();
  EXPECT_EQ(parent->getChildrenCount(), 0);
  EXPECT_EQ(b->getParent(), nullptr);
}

// A refused call must change nothing on either side, so the counts and parents at the end are
// those of the chain root, middle, leaf.
TEST_F(NodeTest, RefusesChildrenThatWouldBreakTheTree) {
  Node* root = make();
  Node* middle = make();
  Node* leaf = make();
  Node* other = make();
  root->addChild(middle);
  middle->addChild(leaf);

  root->addChild(nullptr);
  middle->addChild(middle);  // itself
  leaf->addChild(root);      // an ancestor: would make a cycle
  // The overload with a tag has to make the same ancestor check as the plain one.
  leaf->addChild(middle, 0, 3);
  other->addChild(leaf);  // already has a parent
  EXPECT_EQ(root->getChildrenCount(), 1);
  EXPECT_EQ(middle->getChildrenCount(), 1);
  EXPECT_EQ(leaf->getChildrenCount(), 0);
  EXPECT_EQ(other->getChildrenCount(), 0);
  EXPECT_EQ(root->getParent(), nullptr);
  EXPECT_EQ(leaf->getParent(), middle);
}

// Sorting must be stable: for z values 1, -1, 1, -1, 0 the result is children 1 and 3, then 4,
// then 0 and 2.
TEST_F(NodeTest, ChildrenSortByLocalZWithTiesInArrivalOrder) {
  struct Case {
    std::vector<int> zOrders;   // local z of children 0, 1, 2, ... in order of arrival
    std::vector<int> expected;  // child indices after sorting
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 1, 2}},
      {{2, 1, 0}, {2, 1, 0}},
      {{1, -1, 1, -1, 0}, {1, 3, 4, 0, 2}},
      {{5, 5, -5, 5}, {2, 0, 1, 3}},
  };
  for (const Case& c : cases) {
    Node* parent = make();
    std::vector<Node*> children;
    for (int z : c.zOrders) {
      children.push_back(make());
      parent->addChild(children.back(), z);
    }
    // Arrival order until sorted.
    for (size_t i = 0; i < children.size(); ++i)
      EXPECT_EQ(parent->getChildren().at(i), children[i]);
    // Adding a child only appends it. The order by z appears once the children are sorted.
    parent->sortAllChildren();
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(parent->getChildren().at(i), children[static_cast<size_t>(c.expected[i])])
          << "position " << i;
    }
  }
}

// After the changes c and a both have z 0 and b has 1. Since a joined the zeros last it sorts
// behind c, although it was added to the parent first.
TEST_F(NodeTest, ReorderingMovesBehindTiesAndInsertBeforeKeepsItsPlace) {
  Node* parent = make();
  Node* a = make();
  Node* b = make();
  Node* c = make();
  parent->addChild(a, 1);
  parent->addChild(b, 1);
  parent->addChild(c, 0);
  a->setLocalZOrder(0);  // arrives anew among the zeros
  b->setLocalZOrder(1);  // unchanged: keeps its place
  parent->sortAllChildren();
  EXPECT_EQ(parent->getChildren().at(0), c);
  EXPECT_EQ(parent->getChildren().at(1), a);
  EXPECT_EQ(parent->getChildren().at(2), b);
  EXPECT_EQ(a->getLocalZOrder(), 0);

  Node* d = make();
  // The new child takes over a's z of 0 and the place just in front of it, giving c, d, a, b. It
  // has to keep that place through the sort although it arrived last.
  parent->insertChildBefore(d, a);
  parent->sortAllChildren();
  EXPECT_EQ(d->getLocalZOrder(), 0);
  EXPECT_EQ(parent->getChildren().at(1), d);
  EXPECT_EQ(parent->getChildren().at(2), a);

  Node* stranger = make();
  Node* e = make();
  // Without a sibling to stand before there is no position to take, so the node stays without a
  // parent.
  parent->insertChildBefore(e, stranger);  // not a child: refused
  EXPECT_EQ(e->getParent(), nullptr);
}

// The journal shows the walk is depth first with the parent ahead of its children, and that each
// life-cycle step covers the whole subtree before the next step begins.
TEST_F(NodeTest, EnterAndExitRunInTreeOrder) {
  std::vector<std::string> journal;
  auto* root = own(new JournalNode("root", &journal));
  auto* a = own(new JournalNode("a", &journal));
  auto* a1 = own(new JournalNode("a1", &journal));
  auto* b = own(new JournalNode("b", &journal));
  root->addChild(a);
  a->addChild(a1);
  root->addChild(b);
  EXPECT_TRUE(journal.empty());

  root->onEnter();
  // This second step is not part of onEnter when a tree is entered by hand, so the test calls it
  // separately.
  root->onEnterTransitionDidFinish();
  EXPECT_EQ(journal,
            (std::vector<std::string>{"enter root", "enter a", "enter a1", "enter b", "finish root",
                                      "finish a", "finish a1", "finish b"}));
  EXPECT_TRUE(root->isRunning());
  EXPECT_TRUE(a1->isRunning());

  // Joining a running tree enters at once; leaving it exits and cleans up.
  journal.clear();
  auto* late = own(new JournalNode("late", &journal));
  b->addChild(late);
  EXPECT_EQ(journal, (std::vector<std::string>{"enter late", "finish late"}));
  journal.clear();
  a->removeFromParentAndCleanup(true);
  // Removal makes three passes over the subtree: start of exit, exit, cleanup. A node's cleanup
  // therefore comes after its descendants have all exited.
  EXPECT_EQ(journal, (std::vector<std::string>{"start exit a", "start exit a1", "exit a", "exit a1",
                                               "cleanup a", "cleanup a1"}));
  EXPECT_FALSE(a->isRunning());
  EXPECT_FALSE(a1->isRunning());
  journal.clear();
  // Without cleanup the node still leaves the running state, but its cleanup step is skipped.
  b->removeChild(late, false);
  EXPECT_EQ(journal, (std::vector<std::string>{"start exit late", "exit late"}));

  journal.clear();
  // Calling onExit directly runs neither the start-of-exit step nor cleanup. Only b is still a
  // child, so a and late do not appear.
  root->onExit();
  EXPECT_EQ(journal, (std::vector<std::string>{"exit root", "exit b"}));
  EXPECT_FALSE(b->isRunning());
}

TEST_F(NodeTest, RemovingSiblingsDuringExitIsSafe) {
  std::vector<std::string> journal;
  auto* root = own(new JournalNode("root", &journal));
  auto* a = own(new JournalNode("a", &journal));
  // Released after it is added, so the tree holds the last reference and removing it destroys it
  // on the spot.
  auto* b = new JournalNode("b", &journal);  // owned by the tree only
  auto* c = own(new JournalNode("c", &journal));
  root->addChild(a);
  root->addChild(b);
  root->addChild(c);
  b->release();
  root->onEnter();
  // The hook runs during a's exit, before root's walk has reached b and c. A walk over the live
  // list would then step onto a freed node or past the end.
  a->onExitHook = [root, b, c] {
    root->removeChild(b);  // frees b while the parent walks its children
    c->removeFromParent();
  };
  journal.clear();
  root->onExit();
  EXPECT_EQ(root->getChildrenCount(), 1);
  // Only the first entry is checked, which leaves open what is journalled for the siblings removed
  // in mid-walk.
  EXPECT_EQ(journal.front(), "exit root");
  EXPECT_EQ(c->getParent(), nullptr);

  // The same during removeAllChildren.
  root->addChild(c);
  root->onEnter();
  // The hook must be replaced before the next exit, as the old one still holds a pointer to the
  // destroyed b.
  a->onExitHook = [c] { c->removeFromParent(); };
  root->removeAllChildrenWithCleanup(true);
  EXPECT_EQ(root->getChildrenCount(), 0);
  EXPECT_EQ(a->getParent(), nullptr);
  EXPECT_EQ(c->getParent(), nullptr);
}

// Stands in for the script host: records what the engine sends, and plays script overrides of
// onEnter and onExit for the nodes listed in `overridden`, which call back the native member.
class RecordingProtocol : public gale::ScriptEngineProtocol {
 public:
  void retainScriptObject(gale::Ref* owner, gale::Ref* target) override {
    calls.push_back({"retain", owner, target});
  }
  void releaseScriptObject(gale::Ref* owner, gale::Ref* target) override {
    calls.push_back({"release", owner, target});
  }
  // A result of 1 means the script has handled the step and 0 leaves it to the native code. For a
  // listed node the override calls the native member, which arrives back in the same method of the
  // node. The flag set just before tells that inner call to do the native work without offering
  // the event again; otherwise the two would call each other without end.
  int sendEvent(gale::ScriptEvent* event) override {
    if (event->type != gale::kScriptNodeEvent) return 0;
    auto* data = static_cast<gale::NodeEventData*>(event->data);
    events.emplace_back(data->node, *data->action);
    // Only enter and exit are played as overrides. The other steps of a listed node are recorded
    // and then left to the native code.
    bool overrides = *data->action == gale::kNodeOnEnter || *data->action == gale::kNodeOnExit;
    if (overridden.count(data->node) == 0 || !overrides) return 0;
    ++scriptRuns[data->node];
    setCalledFromScript(true);  // what the binding does before calling the native member
    if (*data->action == gale::kNodeOnEnter) data->node->onEnter();
    if (*data->action == gale::kNodeOnExit) data->node->onExit();
    return 1;
  }
  void setCalledFromScript(bool value) override { calledFromScript = value; }
  bool isCalledFromScript() override { return calledFromScript; }

  struct Call {
    std::string what;
    gale::Ref* owner;
    gale::Ref* target;
  };
  std::vector<Call> calls;
  std::vector<std::pair<Node*, int>> events;
  // Used as a set: only the presence of a node counts, not the number stored with it.
  std::map<Node*, int> overridden;
  std::map<Node*, int> scriptRuns;
  bool calledFromScript = false;
};

class NodeScriptTest : public NodeTest {
 protected:
  void SetUp() override {
    protocol = new RecordingProtocol();
    gale::ScriptEngineManager::getInstance()->setScriptEngine(protocol);
  }
  // The base part runs first so that nodes are destroyed while the engine is still installed.
  // Destroying the manager afterwards leaves later tests without a protocol.
  void TearDown() override {
    NodeTest::TearDown();
    gale::ScriptEngineManager::destroyInstance();
  }
  RecordingProtocol* protocol = nullptr;
};

// Each link to a child is reported with the parent as owner. removeAllChildren has to report its
// releases just as removeChild does, or the script side would keep the child alive.
TEST_F(NodeScriptTest, ChildLinksAreReportedToTheScriptEngine) {
  Node* parent = make();
  Node* child = make();
  parent->addChild(child);
  parent->removeChild(child);
  parent->addChild(child);
  parent->removeAllChildren();
  ASSERT_EQ(protocol->calls.size(), 4u);
  const char* expected[] = {"retain", "release", "retain", "release"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(protocol->calls[i].what, expected[i]);
    EXPECT_EQ(protocol->calls[i].owner, parent);
    EXPECT_EQ(protocol->calls[i].target, child);
  }
}

TEST_F(NodeScriptTest, LifeCycleGoesThroughScriptOverridesWithoutRecursion) {
  Node* root = make();
  Node* child = make();
  Node* grandchild = make();
  root->addChild(child);
  child->addChild(grandchild);
  protocol->overridden[child] = 1;

  // Root and grandchild take the native path. Child goes through its override, whose native call
  // must still carry the walk on to grandchild.
  root->onEnter();
  // Every node's event is offered once; the override ran once and did the native work once.
  std::vector<std::pair<Node*, int>> expected = {
      {root, gale::kNodeOnEnter}, {child, gale::kNodeOnEnter}, {grandchild, gale::kNodeOnEnter}};
  EXPECT_EQ(protocol->events, expected);
  EXPECT_EQ(protocol->scriptRuns[child], 1);
  // The node has to reset the flag when it uses it. If it stayed set, the next node's event would
  // be taken for a call from script and not be offered.
  EXPECT_FALSE(protocol->calledFromScript);
  EXPECT_TRUE(child->isRunning());
  EXPECT_TRUE(grandchild->isRunning());

  protocol->events.clear();
  // Child's exit is overridden too, yet its event appears once, in the same three-pass order as
  // without a script engine.
  root->removeChild(child, true);
  expected = {{child, gale::kNodeOnExitTransitionDidStart},
              {grandchild, gale::kNodeOnExitTransitionDidStart},
              {child, gale::kNodeOnExit},
              {grandchild, gale::kNodeOnExit},
              {child, gale::kNodeOnCleanup},
              {grandchild, gale::kNodeOnCleanup}};
  EXPECT_EQ(protocol->events, expected);
  EXPECT_FALSE(grandchild->isRunning());
}

TEST_F(NodeTest, WithoutAProtocolNodesDoTheNativeWork) {
  EXPECT_EQ(gale::ScriptEngineManager::getInstance()->getScriptEngine(), nullptr);
  Node* root = make();
  Node* child = make();
  root->addChild(child);
  root->onEnter();
  EXPECT_TRUE(child->isRunning());
}

// One row of the transform table: a factory for the node, a point in its space and the matching
// world point.
struct TransformCase {
  const char* name;
  std::function<Node*()> build;  // returns the node whose space is tested
  Vec2 nodePoint;
  Vec2 worldPoint;
  // False where the transform flattens the plane onto a line. Many node points then share a world
  // point, so there is no way back to test.
  bool invertible = true;
};

class TransformTest : public NodeTest {};

TEST_F(TransformTest, NodeToWorldWithExactNumbers) {
  const TransformCase cases[] = {
      {"position",
       [] {
         Node* n = Node::create();
         n->setPosition(10, 20);
         return n;
       },
       {0, 0},
       {10, 20}},
      {"anchor places the node",
       [] {
         // The anchor, not the lower left corner, sits at the position: 10 - 0.5 * 100 = -40 and
         // 20 - 0.5 * 50 = -5.
         Node* n = Node::create();
         n->setContentSize(Size(100, 50));
         n->setAnchorPoint(Vec2(0.5f, 0.5f));
         n->setPosition(10, 20);
         return n;
       },
       {0, 0},
       {-40, -5}},
      {"ignored anchor",
       [] {
         // With the anchor ignored, the lower left corner itself sits at the position.
         Node* n = Node::create();
         n->setContentSize(Size(100, 50));
         n->setAnchorPoint(Vec2(0.5f, 0.5f));
         n->setIgnoreAnchorPointForPosition(true);
         n->setPosition(10, 20);
         return n;
       },
       {0, 0},
       {10, 20}},
      {"rotation is clockwise",
       [] {
         // Angles are in degrees and positive ones turn clockwise, the opposite of
         // Mat4::createRotationZ.
         Node* n = Node::create();
         n->setRotation(90);
         return n;
       },
       {1, 0},
       {0, -1}},
      {"rotation of the y axis",
       [] {
         Node* n = Node::create();
         n->setRotation(90);
         return n;
       },
       {0, 1},
       {1, 0}},
      {"rotation skew x turns the y axis only",
       [] {
         // The x axis stays at (1, 0) and the y axis turns onto it, so (1, 1) becomes (1, 0) + (1,
         // 0) = (2, 0).
         Node* n = Node::create();
         n->setRotationSkewX(90);
         return n;
       },
       {1, 1},
       {2, 0},
       false},
      {"opposite rotation skews",
       [] {
         // Half a turn takes the y axis to (0, -1) and leaves the x axis alone. This mirrors the
         // plane but does not flatten it, so the way back exists.
         Node* n = Node::create();
         n->setRotationSkewX(180);
         return n;
       },
       {1, 1},
       {1, -1}},
      {"negative rotation is counter-clockwise",
       [] {
         Node* n = Node::create();
         n->setRotation(-90);
         return n;
       },
       {1, 0},
       {0, 1}},
      {"rotation skew y turns the x axis only",
       [] {
         // The x axis turns to (0, -1) and cancels the y axis (0, 1), so (1, 1) lands on the
         // origin.
         Node* n = Node::create();
         n->setRotationSkewY(90);
         return n;
       },
       {1, 1},
       {0, 0},
       false},
      {"scale",
       [] {
         Node* n = Node::create();
         n->setScale(2, 3);
         return n;
       },
       {1, 1},
       {2, 3}},
      {"skew x",
       [] {
         // Skew x adds tan(45) * y to x, which moves (0, 1) to (1, 1).
         Node* n = Node::create();
         n->setSkewX(45);
         return n;
       },
       {0, 1},
       {1, 1}},
      {"skew y",
       [] {
         Node* n = Node::create();
         n->setSkewY(45);
         return n;
       },
       {1, 0},
       {1, 1}},
      {"rotation around the anchor",
       [] {
         // From the anchor (50, 25) the corner is at (50, 25). A clockwise quarter turn makes that
         // (25, -50), and adding the position gives (225, 250).
         Node* n = Node::create();
         n->setContentSize(Size(100, 50));
         n->setAnchorPoint(Vec2(0.5f, 0.5f));
         n->setPosition(200, 300);
         n->setRotation(90);
         return n;
       },
       {100, 50},
       {225, 250}},
      {"scale around the anchor",
       [] {
         // The origin lies (-10, -10) from the anchor. Scaled by 3 that is -30, and 50 - 30 = 20.
         Node* n = Node::create();
         n->setContentSize(Size(10, 10));
         n->setAnchorPoint(Vec2(1, 1));
         n->setPosition(50, 50);
         n->setScale(3);
         return n;
       },
       {0, 0},
       {20, 20}},
      {"parent chain",
       [] {
         // The child turns (1, 0) to (0, -1) and moves it to (10, -1). The parent then doubles
         // that to (20, -2) and adds 100 to each coordinate. The pool keeps the parent alive
         // although only the child is returned.
         Node* parent = Node::create();
         parent->setPosition(100, 100);
         parent->setScale(2);
         Node* child = Node::create();
         child->setPosition(10, 0);
         child->setRotation(90);
         parent->addChild(child);
         return child;
       },
       {1, 0},
       {120, 98}},
      {"layer in a scene",
       [] {
         gale::Scene* scene = gale::Scene::create();
         gale::Layer* layer = gale::Layer::create();
         layer->setPosition(5, 6);
         scene->addChild(layer);
         return static_cast<Node*>(layer);
       },
       {1, 1},
       {6, 7}},
  };
  // Each row is checked in both directions where an inverse exists, so a mistake in only one of
  // the two conversions shows up.
  for (const TransformCase& c : cases) {
    SCOPED_TRACE(c.name);
    Node* n = c.build();
    expectPoint(n->convertToWorldSpace(c.nodePoint), c.worldPoint.x, c.worldPoint.y);
    if (c.invertible) {
      expectPoint(n->convertToNodeSpace(c.worldPoint), c.nodePoint.x, c.nodePoint.y);
    }
  }
}

TEST_F(TransformTest, MatricesAffineFormsAndAncestors) {
  Node* grand = make();
  Node* parent = make();
  Node* child = make();
  grand->setPosition(1000, 0);
  parent->setPosition(100, 100);
  parent->setScale(2);
  child->setPosition(10, 20);
  grand->addChild(parent);
  parent->addChild(child);

  const Mat4& local = child->getNodeToParentTransform();
  EXPECT_FLOAT_EQ(local.m[12], 10);
  EXPECT_FLOAT_EQ(local.m[13], 20);
  gale::AffineTransform affine = parent->getNodeToParentAffineTransform();
  EXPECT_FLOAT_EQ(affine.a, 2);
  EXPECT_FLOAT_EQ(affine.b, 0);
  EXPECT_FLOAT_EQ(affine.c, 0);
  EXPECT_FLOAT_EQ(affine.d, 2);
  EXPECT_FLOAT_EQ(affine.tx, 100);
  EXPECT_FLOAT_EQ(affine.ty, 100);

  // The matrix stops at the given ancestor's own space: 2 * 10 + 100 = 120 and 2 * 20 + 100 = 140.
  // The ancestor's offset of 1000 is left out and comes in only with the world transform, 1120.
  Mat4 toGrand = child->getNodeToParentTransform(grand);
  EXPECT_FLOAT_EQ(toGrand.m[12], 120);
  EXPECT_FLOAT_EQ(toGrand.m[13], 140);
  gale::AffineTransform world = child->getNodeToWorldAffineTransform();
  EXPECT_FLOAT_EQ(world.tx, 1120);
  EXPECT_FLOAT_EQ(world.a, 2);
  // The inverse scales by 1 / 2 and so moves by -1120 / 2 = -560.
  gale::AffineTransform back = child->getWorldToNodeAffineTransform();
  EXPECT_FLOAT_EQ(back.a, 0.5f);
  EXPECT_FLOAT_EQ(back.tx, -560);
  // This goes up one level only, from the parent's own parent: -100 / 2 = -50.
  gale::AffineTransform parentToNode = parent->getParentToNodeAffineTransform();
  EXPECT_FLOAT_EQ(parentToNode.tx, -50);

  // A transform set directly holds until a geometry property changes.
  child->setNodeToParentTransform(Mat4::createTranslation(7, 8, 0));
  EXPECT_FLOAT_EQ(child->getNodeToParentTransform().m[12], 7);
  // The change rebuilds the matrix from the stored properties. Y returns to the 20 set earlier and
  // not to the 8 of the direct matrix, because setting a matrix does not alter the position.
  child->setPositionX(3);
  EXPECT_FLOAT_EQ(child->getNodeToParentTransform().m[12], 3);
  EXPECT_FLOAT_EQ(child->getNodeToParentTransform().m[13], 20);
}

TEST_F(TransformTest, AnchorRelativeConversionsBoxesAndTouches) {
  Node* n = make();
  n->setContentSize(Size(100, 50));
  n->setAnchorPoint(Vec2(0.5f, 0.5f));
  n->setPosition(200, 300);
  EXPECT_EQ(n->getAnchorPointInPoints(), Vec2(50, 25));
  // In the AR forms the origin is the anchor, so (0, 0) is the node's position whatever its size.
  expectPoint(n->convertToWorldSpaceAR(Vec2(0, 0)), 200, 300);
  expectPoint(n->convertToNodeSpaceAR(Vec2(210, 300)), 10, 0);
  EXPECT_EQ(n->getBoundingBox(), Rect(150, 275, 100, 50));
  n->setRotation(90);
  // The turn is about the anchor at (200, 300), so the box becomes 50 wide and 100 high around
  // that point: 200 - 25 = 175 and 300 - 50 = 250.
  Rect box = n->getBoundingBox();
  EXPECT_NEAR(box.origin.x, 175, 1e-4f);
  EXPECT_NEAR(box.origin.y, 250, 1e-4f);
  EXPECT_NEAR(box.size.width, 50, 1e-4f);
  EXPECT_NEAR(box.size.height, 100, 1e-4f);

  Node* plain = make();
  plain->setPosition(5, 600);
  auto* touch = new gale::Touch();
  touch->setTouchInfo(0, 15, 30);  // view point: y down from the top of the 720-high window
  // View y 30 is world y 720 - 30 = 690. Taking off the position leaves (15 - 5, 690 - 600) = (10,
  // 90).
  expectPoint(plain->convertTouchToNodeSpace(touch), 10, 90);
  plain->setContentSize(Size(20, 20));
  plain->setAnchorPoint(Vec2(0.5f, 0.5f));
  // The lower left corner has moved by half the size, but the anchor is still at the position, so
  // the result relative to it is unchanged.
  expectPoint(plain->convertTouchToNodeSpaceAR(touch), 10, 90);
  // A null touch gives the zero point.
  expectPoint(plain->convertTouchToNodeSpace(nullptr), 0, 0);
  touch->release();
}

TEST_F(TransformTest, NormalizedPositionFollowsTheParentSize) {
  Node* parent = make();
  parent->setContentSize(Size(400, 200));
  Node* child = make();
  parent->addChild(child);
  // The fractions are of the parent's content size: 0.5 * 400 = 200 and 0.25 * 200 = 50.
  child->setNormalizedPosition(Vec2(0.5f, 0.25f));
  EXPECT_EQ(child->getPosition(), Vec2(200, 50));
  parent->setContentSize(Size(100, 100));
  // Read through a conversion, which has to take the parent's new size into account: half and a
  // quarter of 100.
  expectPoint(child->convertToWorldSpace(Vec2::ZERO), 50, 25);
  // A plain position replaces the normalized one.
  child->setPosition(1, 2);
  EXPECT_EQ(child->getPosition(), Vec2(1, 2));
}

// A node keeps its own value and a displayed one. The displayed value is its own times the
// parent's displayed value over 255, and the parent's share counts only while that parent
// cascades.
TEST_F(NodeTest, OpacityAndColourCascadeAsProductsOver255) {
  Node* parent = make();
  Node* child = make();
  Node* grandchild = make();
  parent->addChild(child);
  child->addChild(grandchild);

  parent->setOpacity(128);
  child->setOpacity(128);
  EXPECT_EQ(child->getDisplayedOpacity(), 128);  // no cascade yet
  // Turning the cascade on has to update children that are already there: 128 * 128 / 255 = 64.25,
  // which is stored as 64.
  parent->setCascadeOpacityEnabled(true);
  EXPECT_EQ(child->getDisplayedOpacity(), 64);  // 128 * 128 / 255
  EXPECT_EQ(child->getOpacity(), 128);
  EXPECT_EQ(grandchild->getDisplayedOpacity(), 255);  // the child does not cascade
  // Grandchild's own opacity is 255, so it now shows exactly what child displays. Changes to the
  // parent then reach it through child.
  child->setCascadeOpacityEnabled(true);
  EXPECT_EQ(grandchild->getDisplayedOpacity(), 64);
  parent->setOpacity(255);
  EXPECT_EQ(grandchild->getDisplayedOpacity(), 128);
  parent->setCascadeOpacityEnabled(false);
  EXPECT_EQ(child->getDisplayedOpacity(), 128);

  parent->setColor(Color3B(255, 128, 0));
  parent->setCascadeColorEnabled(true);
  child->setColor(Color3B(128, 255, 255));
  // Each channel is multiplied separately: 128 * 255 / 255, 255 * 128 / 255 and 255 * 0 / 255.
  EXPECT_EQ(child->getDisplayedColor(), Color3B(128, 128, 0));
  EXPECT_EQ(child->getColor(), Color3B(128, 255, 255));

  // A child added to a cascading parent takes its values; removed, it shows its own again.
  Node* late = make();
  late->setColor(Color3B(100, 100, 100));
  parent->addChild(late);
  // The green channel is 100 * 128 / 255 = 50.2, cut to 50.
  EXPECT_EQ(late->getDisplayedColor(), Color3B(100, 50, 0));
  late->removeFromParent();
  EXPECT_EQ(late->getDisplayedColor(), Color3B(100, 100, 100));
}

TEST_F(NodeTest, ScenesAndLayersFillTheDesignSize) {
  gale::Scene* scene = gale::Scene::create();
  gale::Layer* layer = gale::Layer::create();
  EXPECT_EQ(scene->getContentSize(), Size(405, 720));
  EXPECT_EQ(layer->getContentSize(), Size(405, 720));
  EXPECT_TRUE(scene->isIgnoreAnchorPointForPosition());
  EXPECT_TRUE(layer->isIgnoreAnchorPointForPosition());
  // The anchor is in the middle although it is ignored for the position, so rotation and scale can
  // work around the centre while the position still places the lower left corner.
  EXPECT_EQ(layer->getAnchorPoint(), Vec2(0.5f, 0.5f));
  EXPECT_EQ(make()->getAnchorPoint(), Vec2(0, 0));
  EXPECT_EQ(scene->getReferenceCount(), 1u);  // autoreleased

  // The provider applies to the whole program, so it is taken out again as soon as the layer is
  // made.
  gale::setDesignSizeProvider([] { return Size(800, 600); });
  EXPECT_EQ(gale::Layer::create()->getContentSize(), Size(800, 600));
  gale::setDesignSizeProvider(nullptr);
  EXPECT_EQ(gale::Scene::createWithSize(Size(3, 4))->getContentSize(), Size(3, 4));

  Node* deep = make();
  layer->addChild(deep);
  // A node finds its scene by way of its ancestors, so there is none until the layer is attached.
  // Neither of them needs to be running for this.
  EXPECT_EQ(deep->getScene(), nullptr);
  scene->addChild(layer);
  EXPECT_EQ(deep->getScene(), scene);
}

// Entering and leaving only resume and pause a node's schedules; cleanup is what removes them.
TEST_F(NodeTest, SchedulesPauseWhileNotRunningAndStopOnCleanup) {
  auto* scheduler = new gale::Scheduler();
  Node* root = make();
  root->setScheduler(scheduler);
  int calls = 0;
  // An interval and a delay of 0 make the callback due on each scheduler update, so the count of
  // calls shows directly whether the schedule is paused.
  root->schedule([&calls](float) { ++calls; }, 0, gale::Scheduler::kRepeatForever, 0, "tick");
  scheduler->update(0.1f);
  EXPECT_EQ(calls, 0);  // not running: paused
  root->onEnter();
  scheduler->update(0.1f);
  EXPECT_EQ(calls, 1);
  root->onExit();
  scheduler->update(0.1f);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(root->isScheduled("tick"));
  root->cleanup();
  EXPECT_FALSE(root->isScheduled("tick"));
  // The node lives on until TearDown, so it lets go of this scheduler before the test gives up its
  // own reference.
  root->setScheduler(nullptr);
  scheduler->release();
}

TEST_F(NodeTest, EnumerateChildrenByPattern) {
  Node* root = make();
  Node* enemy1 = make();
  Node* enemy2 = make();
  Node* hero = make();
  Node* sword = make();
  enemy1->setName("enemy1");
  enemy2->setName("enemy2");
  hero->setName("hero");
  sword->setName("sword");
  root->addChild(enemy1);
  root->addChild(hero);
  hero->addChild(sword);
  hero->addChild(enemy2);

  // The callback returns true to end the search. The default limit is far above the number of
  // nodes here, so by default the search is exhaustive.
  auto collect = [root](const std::string& name, int stopAfter = 100) {
    std::vector<Node*> found;
    root->enumerateChildren(name, [&found, stopAfter](Node* n) {
      found.push_back(n);
      return static_cast<int>(found.size()) >= stopAfter;
    });
    return found;
  };
  // A plain pattern looks at direct children only, which leaves out enemy2 under hero. The prefix
  // // searches all depths and a slash steps down one level, so "sword" alone finds nothing.
  EXPECT_EQ(collect("enemy[0-9]"), std::vector<Node*>{enemy1});
  EXPECT_EQ(collect("//enemy[0-9]"), (std::vector<Node*>{enemy1, enemy2}));
  EXPECT_EQ(collect("//enemy[0-9]", 1), std::vector<Node*>{enemy1});
  EXPECT_EQ(collect("hero/sword"), std::vector<Node*>{sword});
  EXPECT_EQ(collect("sword"), std::vector<Node*>{});
  EXPECT_EQ(collect("enemy("), std::vector<Node*>{});  // bad pattern: logged
}

// Patterns come as text and may be badly shaped, so matching has to stay proportional to the
// input, and patterns that cannot be handled that way are refused with a log line.
TEST_F(NodeTest, NameSearchTakesLinearTimeAndRefusesWhatItCannotMatch) {
  Node* root = make();
  Node* longName = make();
  Node* shortName = make();
  longName->setName(std::string(100000, 'a'));
  // The closing "!" makes the name fail for patterns made of `a` alone, since the whole name has
  // to match. That is why "a+" finds one node and ".*" finds two.
  shortName->setName(std::string(48, 'a') + "!");
  root->addChild(longName);
  root->addChild(shortName);

  struct Case {
    std::string pattern;
    int found;
    std::string logged;  // the one line a refused pattern logs
  };
  // The refused rows use a back-reference, a look-ahead, a repeat count of 1001 and a pattern of a
  // million characters. In the last case the log quotes only the first 200 characters followed by
  // dots.
  const Case cases[] = {
      {".*", 2, ""},
      {"a+", 1, ""},
      {std::string(100000, 'a'), 1, ""},
      {std::string(100000, 'x'), 0, ""},
      // Exponential for a backtracking matcher; nothing to match here.
      {"(a|aa)*b", 0, ""},
      {"(a*)*b", 0, ""},
      {std::string(100000, '(') + "a*" + std::string(100000, ')'), 1, ""},
      {"(a)\\1", 0, "Node::enumerateChildren: \"(a)\\1\" is not a valid pattern"},
      {"(?=a)a", 0, "Node::enumerateChildren: \"(?=a)a\" is not a valid pattern"},
      {"a{1001}", 0, "Node::enumerateChildren: \"a{1001}\" is not a valid pattern"},
      {std::string(1000000, 'x'), 0,
       "Node::enumerateChildren: \"" + std::string(200, 'x') + "...\" is not a valid pattern"},
  };
  const auto started = std::chrono::steady_clock::now();
  // Output is captured around each search alone, so a log line is tied to the pattern that caused
  // it.
  for (const Case& c : cases) {
    int found = 0;
    ::testing::internal::CaptureStdout();
    root->enumerateChildren(c.pattern, [&found](Node*) {
      ++found;
      return false;
    });
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(found, c.found) << c.pattern.substr(0, 40);
    if (c.logged.empty()) {
      EXPECT_EQ(out, "") << c.pattern.substr(0, 40);
    } else {
      // A search that starts at position 0 and can go no further back makes this a test for the
      // prefix. The newline count then makes sure that only one line was logged.
      EXPECT_EQ(out.rfind(c.logged, 0), 0u) << out.substr(0, 300);
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out.substr(0, 300);
    }
  }
  // A backtracking matcher needs many minutes for the cases above (and overflows its stack);
  // the bound leaves room for a loaded machine and a sanitizer build.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(NodeTest, UserObjectIsRetained) {
  Node* node = make();
  Node* first = make();
  Node* second = make();
  node->setUserObject(first);
  EXPECT_EQ(first->getReferenceCount(), 2u);
  // Setting a new object has to release the old one, so first drops back to the fixture's single
  // reference. Setting null does the same for second.
  node->setUserObject(second);
  EXPECT_EQ(first->getReferenceCount(), 1u);
  EXPECT_EQ(node->getUserObject(), second);
  node->setUserObject(nullptr);
  EXPECT_EQ(second->getReferenceCount(), 1u);
}

// The children are added out of order and not sorted by the test, so the visit has to sort them
// itself.
TEST_F(NodeTest, VisitDrawsNegativeZFirstThenSelfThenTheRest) {
  struct DrawNode : Node {
    explicit DrawNode(std::vector<Node*>* order) : order(order) {}
    void draw(gale::Renderer*, const Mat4& transform, uint32_t) override {
      order->push_back(this);
      lastTransform = transform;
    }
    std::vector<Node*>* order;
    Mat4 lastTransform;
  };
  std::vector<Node*> order;
  auto* parent = own(new DrawNode(&order));
  auto* front = own(new DrawNode(&order));
  auto* back = own(new DrawNode(&order));
  auto* hidden = own(new DrawNode(&order));
  parent->setPosition(10, 0);
  front->setPosition(0, 5);
  parent->addChild(front, 1);
  parent->addChild(back, -1);
  parent->addChild(hidden, 2);
  hidden->setVisible(false);
  int before = 0;
  parent->setBeforeVisitCallback([&before](gale::Renderer*) { ++before; });
  // The renderer can be null here because the overridden draw and the callback do not use it.
  parent->visit(nullptr, Mat4::IDENTITY, 0);
  EXPECT_EQ(order, (std::vector<Node*>{back, parent, front}));
  EXPECT_EQ(before, 1);
  // The matrix passed to draw already includes the parent: (10, 0) + (0, 5).
  EXPECT_FLOAT_EQ(front->lastTransform.m[12], 10);
  EXPECT_FLOAT_EQ(front->lastTransform.m[13], 5);
}

TEST_F(NodeTest, ProtectedChildrenFollowTheTreeRulesInTheirOwnList) {
  std::vector<std::string> journal;
  auto* holder = own(new gale::ProtectedNode());
  auto* part = own(new JournalNode("part", &journal));
  auto* normal = own(new JournalNode("normal", &journal));
  holder->addChild(normal);
  holder->addProtectedChild(part, 1, 5);
  holder->addProtectedChild(holder);  // refused: itself
  // The two lists are counted and searched separately, so tag 5 is found only through the
  // protected lookup, while both kinds of child have the holder as their parent.
  EXPECT_EQ(holder->getChildrenCount(), 1);
  EXPECT_EQ(holder->getProtectedChildren().size(), 1u);
  EXPECT_EQ(holder->getProtectedChildByTag(5), part);
  EXPECT_EQ(holder->getChildByTag(5), nullptr);
  EXPECT_EQ(part->getParent(), holder);

  // Entering walks the ordinary children first and the protected ones after them, whatever order
  // they were added in.
  holder->onEnter();
  EXPECT_EQ(journal, (std::vector<std::string>{"enter normal", "enter part"}));
  EXPECT_TRUE(part->isRunning());

  holder->setOpacity(128);
  holder->setCascadeOpacityEnabled(true);
  part->setOpacity(128);
  EXPECT_EQ(part->getDisplayedOpacity(), 64);
  // Turning the cascade off must also restore the protected child's displayed value, from 64 to
  // its own 128.
  holder->disableCascadeOpacity();
  EXPECT_EQ(part->getDisplayedOpacity(), 128);

  journal.clear();
  holder->removeProtectedChildByTag(5, false);
  EXPECT_EQ(journal, (std::vector<std::string>{"start exit part", "exit part"}));
  EXPECT_EQ(part->getParent(), nullptr);
  EXPECT_EQ(holder->getProtectedChildByTag(5), nullptr);
}

TEST_F(NodeTest, ProtectedNodeVisitsBothListsAroundItself) {
  struct DrawNode : Node {
    explicit DrawNode(std::vector<Node*>* order) : order(order) {}
    void draw(gale::Renderer*, const Mat4&, uint32_t) override { order->push_back(this); }
    std::vector<Node*>* order;
  };
  struct DrawProtected : gale::ProtectedNode {
    explicit DrawProtected(std::vector<Node*>* order) : order(order) {}
    void draw(gale::Renderer*, const Mat4&, uint32_t) override { order->push_back(this); }
    std::vector<Node*>* order;
  };
  std::vector<Node*> order;
  auto* holder = own(new DrawProtected(&order));
  auto* partBack = own(new DrawNode(&order));
  auto* partFront = own(new DrawNode(&order));
  auto* childBack = own(new DrawNode(&order));
  auto* childFront = own(new DrawNode(&order));
  holder->addProtectedChild(partFront, 3);
  holder->addProtectedChild(partBack, 0);
  // Moves the part from in front of the holder to behind it, as a negative z is drawn before the
  // node itself.
  holder->reorderProtectedChild(partBack, -2);
  holder->addChild(childFront, 1);
  holder->addChild(childBack, -1);
  holder->visit(nullptr, Mat4::IDENTITY, 0);
  // The lists are not merged by z. On each side of the holder the protected nodes are drawn first,
  // so partFront with z 3 is still covered by childFront with z 1.
  EXPECT_EQ(order, (std::vector<Node*>{partBack, childBack, holder, partFront, childFront}));
  EXPECT_EQ(holder->getProtectedChildren().at(0), partBack);
}

// A parallax child's world position follows from the node's absolute position, so its local
// position has to make up for the part of the movement the ratio leaves out.
TEST_F(NodeTest, ParallaxChildrenMoveAtTheirRatio) {
  auto* world = make();
  auto* parallax = own(new gale::ParallaxNode());
  auto* far = make();
  auto* near = make();
  world->addChild(parallax);
  // The last two arguments are the ratio and the offset.
  parallax->addChild(far, -1, Vec2(0.5f, 1.0f), Vec2(10, 20));
  parallax->addChild(near, 1, Vec2(1, 1), Vec2(0, 0));
  auto* plain = make();
  parallax->addChild(plain, 0, 7);  // an ordinary child: keeps its own position
  plain->setPosition(3, 4);
  EXPECT_EQ(parallax->getChildrenCount(), 3);
  EXPECT_FALSE(parallax->getParallaxOf(plain, nullptr, nullptr));

  parallax->setPosition(100, 0);
  world->setPosition(0, 40);
  // The positions were changed after the children were added, so the visit is what brings the
  // children up to date with the absolute position (100, 40).
  parallax->visit(nullptr, Mat4::IDENTITY, 0);
  // World position = absolute position of the parallax node * ratio + offset.
  expectPoint(far->convertToWorldSpace(Vec2::ZERO), 100 * 0.5f + 10, 40 * 1.0f + 20);
  expectPoint(near->convertToWorldSpace(Vec2::ZERO), 100, 40);
  expectPoint(plain->convertToWorldSpace(Vec2::ZERO), 100 + 3, 40 + 4);

  parallax->removeChild(far);
  // Removing a child also drops its ratio entry. A null output pointer is accepted for a value the
  // caller does not need.
  EXPECT_FALSE(parallax->getParallaxOf(far, nullptr, nullptr));
  Vec2 ratio;
  EXPECT_TRUE(parallax->getParallaxOf(near, &ratio, nullptr));
  EXPECT_EQ(ratio, Vec2(1, 1));
}

}  // namespace

namespace {

// setParent changes only the link upwards, so it accepts a parent only if that parent already
// holds the node in its ordinary or protected list.
TEST_F(NodeTest, SetParentTakesOnlyAParentThatHoldsTheNode) {
  Node* root = make();
  Node* child = make();
  Node* stranger = make();
  root->addChild(child);
  child->setParent(stranger);  // would leave a pointer nothing keeps alive
  EXPECT_EQ(child->getParent(), root);
  child->setParent(root);
  EXPECT_EQ(child->getParent(), root);

  auto* guarded = own(new gale::ProtectedNode());
  Node* part = make();
  guarded->addProtectedChild(part);
  part->setParent(guarded);  // held in the protected list
  EXPECT_EQ(part->getParent(), guarded);
  // Null is accepted as well, and clears the link although the call does not go through the
  // parent.
  part->setParent(nullptr);
  EXPECT_EQ(part->getParent(), nullptr);
}

TEST_F(NodeTest, EventDispatcherIsRetainedAndDropsTheNodesListeners) {
  auto* dispatcher = new gale::EventDispatcher();
  Node* moved = make();
  moved->setEventDispatcher(dispatcher);
  EXPECT_EQ(moved->getEventDispatcher(), dispatcher);
  // One reference is the test's and the other the node's.
  EXPECT_EQ(dispatcher->getReferenceCount(), 2u);
  auto listen = [&](const char* name, Node* node) {
    dispatcher->addEventListenerWithSceneGraphPriority(
        gale::EventListenerCustom::create(name, [](gale::EventCustom*) {}), node);
  };
  listen("moved", moved);
  // Giving up the dispatcher removes the node's listeners from it. Otherwise they would stay
  // registered for a node that no longer uses it.
  moved->setEventDispatcher(nullptr);
  EXPECT_FALSE(dispatcher->hasEventListener("moved"));
  EXPECT_EQ(dispatcher->getReferenceCount(), 1u);

  // New nodes take the default dispatcher; a destroyed node leaves no listener behind.
  gale::Node::setDefaultEventDispatcher(dispatcher);
  auto* doomed = new Node();
  // The default matters only at construction. It is cleared at once so that later nodes are
  // unaffected, while doomed keeps the dispatcher it took.
  gale::Node::setDefaultEventDispatcher(nullptr);
  EXPECT_EQ(doomed->getEventDispatcher(), dispatcher);
  listen("doomed", doomed);
  EXPECT_TRUE(dispatcher->hasEventListener("doomed"));
  doomed->release();
  EXPECT_FALSE(dispatcher->hasEventListener("doomed"));
  // The destroyed node has returned its reference and the cleared default holds none, so the
  // release below is the last.
  EXPECT_EQ(dispatcher->getReferenceCount(), 1u);
  dispatcher->release();
}

}  // namespace
