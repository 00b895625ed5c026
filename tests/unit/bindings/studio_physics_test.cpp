// The studio physics classes: their module driven through its manifest (classes, parents,
// reports on bare prototypes and with one argument too many, hostile arguments), destroyed
// fixtures and bodies leaving every listener, result and follower, the debug drawer's primitives,
// and the contact listener's own rules.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/auto/jsb_studio_graphics_auto.h"
#include "bindings/auto/jsb_studio_physics_auto.h"
#include "bindings/manual/jsb_studio_physics_manual.h"
#include "box2d_test_support.h"
#include "engine/base/Director.h"
#include "engine/studio/GraphicsNode.h"
#include "engine/studio/PhysicsContactListener.h"
#include "engine/studio/PhysicsDebugDraw.h"
#include "engine/studio/PhysicsQueryCallbacks.h"
#include "engine/studio/PhysicsUtils.h"

namespace {

using box2d_test::Box2DTest;

// Only the generated source gets a shared builder; the two tests that reach hand-written members
// make their own from kManualPath.
const binding_test::Reports kReports{"src/bindings/auto/jsb_studio_physics_auto.cpp"};
const char* const kManualPath = "src/bindings/manual/jsb_studio_physics_manual.cpp";

// The hand-written members (registration entry 17), by class, with their bodies.
const char* const kManual =
    "[['PhysicsContactListener', 'setPreSolve'], ['PhysicsContactListener', 'setPostSolve'],"
    " ['PhysicsContactListener', 'setBeginContact'], ['PhysicsContactListener', 'setEndContact'],"
    " ['PhysicsAABBQueryCallback', 'getFixtures'], ['PhysicsRayCastCallback', 'getFixtures'],"
    " ['PhysicsRayCastCallback', 'getPoints'], ['PhysicsRayCastCallback', 'getNormals']]";

// Adds the studio physics modules to the Box2D fixture, whose script globals such as w, ground,
// body() and box() the tests use freely. As in the manifest tests of other modules, M holds the
// generated functions, while H holds the hand-written members that the manifest does not list.
class StudioPhysicsTest : public Box2DTest {
 protected:
  // The base module comes first, and the hand-written physics module follows the generated one
  // because its members sit on the classes that one defines.
  void addModules() override {
    engine->addModuleRegisterFunction(binding_test::defineClassHelper);
    engine->addModuleRegisterFunction(js_gale_register_all);
    engine->addModuleRegisterFunction(js_studio_physics_register_all);
    engine->addModuleRegisterFunction(js_studio_physics_manual_register_all);
    engine->addModuleRegisterFunction(js_studio_graphics_register_all);
  }
  // The base SetUp has to run first: the script below already needs a started engine and the
  // body() and box() helpers.
  void SetUp() override {
    Box2DTest::SetUp();
    std::ifstream in(VELQUIST_STUDIO_PHYSICS_MANIFEST);
    ASSERT_TRUE(in.good()) << VELQUIST_STUDIO_PHYSICS_MANIFEST;
    std::stringstream manifest;
    manifest << in.rdbuf();
    engine->getGlobalObject()->setProperty("__manifestText", se::Value(manifest.str()));
    // fixture is a global that several tests pass as an object with a native of a Box2D class.
    // instanceOf constructs a new object on each call, so no state passes from one function under
    // test to the next.
    run(std::string("var MF = JSON.parse(__manifestText), M = MF.functions, H = ") + kManual +
        ";"
        "var fixture = body(0, 5).CreateFixture(box(1, 1), 1);"
        "function instanceOf(name) { return new ge[name](); }");
  }
  // The pool is cleared last, after the base fixture and the director have gone, so that objects
  // they leave in it are released here too.
  void TearDown() override {
    Box2DTest::TearDown();
    gale::Director::destroyInstance();
    clearPool();
  }
  int count(const std::string& expression) { return static_cast<int>(number(expression)); }
  // What the script printed, without the note that the drawer's node has no GL program (no GL
  // context here).
  std::string run(const std::string& script, se::Value* result = nullptr) {
    // The qualified call is required: a plain run() would call this function again without end.
    std::string out = Box2DTest::run(script, result);
    const std::string note =
        "GLProgramState::getOrCreateWithGLProgramName: no program \"gale.color\"\n";
    // Erases every copy of the note, since one script may create several drawers. Left in, it
    // would break the comparisons that expect exactly "|".
    for (size_t at; (at = out.find(note)) != std::string::npos;) out.erase(at, note.size());
    return out;
  }
};

TEST_F(StudioPhysicsTest, TheClassesInOrderWithTheirParentsConstructorsAndFinalizers) {
  EXPECT_EQ(text("Object.keys(ge).filter(function (k) { return /^Physics/.test(k); }).join(' ')"),
            "PhysicsManifoldWrapper PhysicsRayCastCallback PhysicsDebugDraw "
            "PhysicsContactListener PhysicsContactImpulse PhysicsUtils "
            "PhysicsWorldManifoldWrapper PhysicsAABBQueryCallback");
  // The parent's name is not read from the manifest but found by searching b2 for the class whose
  // prototype is the studio prototype's own parent. A class with no such parent keeps the "-".
  EXPECT_EQ(text("MF.classes.map(function (c) {"
                 "  var parent = Object.getPrototypeOf(ge[c.name].prototype), name = '-';"
                 "  for (var k in b2) if (b2[k].prototype === parent) name = k;"
                 "  return c.name + ':' + name + ':' + c.constructor + ':' + c.finalizer; })"
                 ".join(' ')"),
            "PhysicsManifoldWrapper:-:default:nonref "
            "PhysicsRayCastCallback:b2RayCastCallback:default:nonref "
            "PhysicsDebugDraw:Draw:default:nonref "
            "PhysicsContactListener:b2ContactListener:default:named "
            "PhysicsContactImpulse:-:default:nonref PhysicsUtils:-:default:nonref "
            "PhysicsWorldManifoldWrapper:-:default:nonref "
            "PhysicsAABBQueryCallback:b2QueryCallback:default:nonref");
  // The inherited b2 members reach the studio objects' own natives.
  EXPECT_EQ(text("(function () { var d = new ge.PhysicsDebugDraw(); d.SetFlags(5);"
                 "  d.AppendFlags(2); return d.GetFlags(); })()"),
            "7");
  // The world takes them where it takes the b2 interfaces; other objects are refused.
  EXPECT_EQ(run("w.SetContactListener(new ge.PhysicsContactListener());"
                "w.SetDebugDraw(new ge.PhysicsDebugDraw());"
                "w.QueryAABB(new ge.PhysicsAABBQueryCallback(),"
                "  {lowerBound: {x: -1, y: -1}, upperBound: {x: 1, y: 1}});"
                "w.SetContactListener(null); w.SetDebugDraw(null);"),
            "|");
  // A clean run gives exactly "|", so anything else means that the object was refused; the wording
  // is left open here.
  EXPECT_NE(run("w.SetContactListener(new ge.PhysicsUtils())"), "|");
}

TEST_F(StudioPhysicsTest, EveryMemberOnABarePrototypeReportsAMissingNative) {
  int methods = 0;
  const int generated = count("M.length");
  for (int i = 0; i < generated; ++i) {
    const std::string f = "M[" + std::to_string(i) + "]";
    if (text(f + ".kind") != "method") continue;
    ++methods;
    const std::string body = text(f + ".body");
    // The two arguments are too many for some methods, yet only the missing native may be
    // reported, which fixes the order of the checks.
    EXPECT_EQ(run("var P = ge[" + f + ".class].prototype; P[" + f + ".name].call(P, 1, 2)"),
              kReports.invalidNative(body) + "|" + kReports.failedInvoke(body))
        << body;
  }
  // Guards against a shortened manifest. The remaining functions are static and have no receiver
  // to check.
  EXPECT_EQ(methods, 32);
  // The hand-written members report the bare form, from their own lines; also on an object of
  // another class.
  const binding_test::Reports manual{kManualPath};
  // Eight is the number of rows in kManual, so a new hand-written member needs this bound raised
  // as well.
  for (int i = 0; i < 8; ++i) {
    const std::string h = "H[" + std::to_string(i) + "]";
    // For the first row this gives "js_studio_PhysicsContactListener_setPreSolve".
    const std::string body = "js_studio_" + text(h + "[0]") + "_" + text(h + "[1]");
    // The last two receivers do have natives, one of a sibling studio class and one of a Box2D
    // class, so the binding has to check which class it was given.
    for (const char* receiver : {"P", "{}", "new ge.PhysicsUtils()", "fixture"}) {
      // A function is passed so that the setters have an acceptable argument and the receiver is
      // the only thing wrong.
      EXPECT_EQ(run("var P = ge[" + h + "[0]].prototype; P[" + h + "[1]].call(" + receiver +
                    ", function () {})"),
                manual.site(body) + "Invalid Native Object\n|" + manual.failedInvoke(body))
          << body << " on " << receiver;
    }
  }
}

TEST_F(StudioPhysicsTest, OneArgumentTooManyReportsTheCount) {
  int checked = 0;
  const int generated = count("M.length");
  for (int i = 0; i < generated; ++i) {
    const std::string f = "M[" + std::to_string(i) + "]";
    const std::string body = text(f + ".body");
    // A function that accepts 1 or 2 arguments gives 2 here, and the loop below then passes three
    // zeros.
    const int most = count("Math.max.apply(null, " + f + ".counts)");
    const bool isStatic = text(f + ".kind") == "static";
    const std::string out =
        run("var f = " + f +
            ", args = [];"
            "for (var a = 0; a <= " +
            std::to_string(most) + "; a++) args.push(0);" +
            (isStatic ? "ge[f.class][f.name].apply(null, args)"
                      : "ge[f.class].prototype[f.name].apply(instanceOf(f.class), args)"));
    // The overloaded form states only how many arguments came, the other also how many were
    // wanted.
    const std::string countReport = text(f + ".overloaded") == "true"
                                        ? kReports.wrongCountOverload(most + 1)
                                        : kReports.wrongCount(most + 1, most);
    EXPECT_EQ(out, "|" + countReport + kReports.failedInvoke(body)) << body;
    ++checked;
  }
  // There is no skip in this loop, so 34 is the full number of generated functions: the 32 methods
  // above and two more.
  EXPECT_EQ(checked, 34);
  const binding_test::Reports manual{kManualPath};
  // These setters are tried with too few arguments instead: none given where one is wanted. The
  // listener is live, so the native check passes and the count is reached.
  for (const char* setter : {"setPreSolve", "setPostSolve", "setBeginContact", "setEndContact"}) {
    const std::string body = std::string("js_studio_PhysicsContactListener_") + setter;
    EXPECT_EQ(run(std::string("new ge.PhysicsContactListener().") + setter + "()"),
              "|" + manual.wrongCount(0, 1) + manual.failedInvoke(body));
  }
}

TEST_F(StudioPhysicsTest, HostileArgumentsNeverThrowOrCrash) {
  // The seed is fixed, so a failure repeats with the same calls. Each entry of M and H gets 40
  // calls with zero to three arguments. rnd(4) is zero about one time in four, and the target is
  // then a bare object without a native. Rows of H have no kind, so they take the prototype branch
  // like methods. The samples include live Box2D objects, a b2.Body made directly by script, and a
  // callback that throws.
  run("var huge = new Array(1 << 16).join('x');"
      "var proxy = new Proxy({}, {get: function () { throw new Error('trap'); },"
      "  has: function () { return true; }});"
      "var samples = [0, -1, 2, 1.5, NaN, Infinity, -1e40, 4294967296, '', huge, true, null,"
      "  undefined, {}, [], {x: 1, y: 'a'}, {x: NaN, y: 0}, new Proxy({x: 1, y: 2}, {}), proxy,"
      "  ground, w, fixture, box(1, 1), new b2.Body(), ge.PhysicsUtils.prototype,"
      "  new ge.PhysicsContactListener(), new ge.PhysicsDebugDraw(), new ge.Node(),"
      "  function () { throw 1; }, Symbol('s')];"
      "var seed = 7; function rnd(n) { seed = (seed * 1103515245 + 12345) & 0x7fffffff;"
      "  return seed % n; }"
      "var threw = 0, calls = 0;"
      "var all = M.map(function (f) { return [f.class, f.name, f.kind]; }).concat(H);"
      "all.forEach(function (entry) {"
      "  for (var t = 0; t < 40; t++) {"
      "    var target = rnd(4) ? instanceOf(entry[0]) : Object.create(ge[entry[0]].prototype);"
      "    var args = [], n = rnd(4);"
      "    for (var i = 0; i < n; i++) args.push(samples[rnd(samples.length)]);"
      "    try {"
      "      calls++;"
      "      if (entry[2] === 'static') ge[entry[0]][entry[1]].apply(target, args);"
      "      else ge[entry[0]].prototype[entry[1]].apply(target, args);"
      "    } catch (e) { threw++; }"
      "  }"
      "});");
  // 34 generated and 8 hand-written members at 40 calls each make 1680. A loop cut short would
  // show up as a smaller total.
  EXPECT_EQ(text("threw + '/' + calls"), "0/" + std::to_string(40 * (34 + 8)));
  // The loop left many unreferenced objects that had been handed fixtures, bodies or the world.
  // Collecting them and then stepping checks that none took something with it that the world still
  // uses.
  collect();
  clearPool();
  EXPECT_EQ(run("w.Step(1 / 60, 8, 3)"), "|");
}

TEST_F(StudioPhysicsTest, ADestroyedFixtureOrBodyLeavesEveryListenerResultAndFollower) {
  // A fixture script never saw: nothing maps it, and it is still withdrawn everywhere.
  run("var victim = body(4, 5);");
  auto* victim = static_cast<b2Body*>(native("victim"));
  ASSERT_NE(victim, nullptr);
  b2PolygonShape shape;
  shape.SetAsBox(1, 1);
  // Created from C++ on a body that script made, which is what leaves it without a script object.
  // The assertion below stops the test if that ever changes, since the case would then no longer
  // be covered.
  b2Fixture* fixture = victim->CreateFixture(&shape, 1);
  ASSERT_FALSE(isBound(fixture));

  // Two listeners hold the same fixture, so withdrawing it from just the first one found would
  // fail.
  studio::PhysicsContactListener listener, other;
  listener.registerContactFixture(fixture);
  other.registerContactFixture(fixture);
  studio::PhysicsAABBQueryCallback query;
  query.init();
  // Called directly in place of a world query, which fills the result list with exactly this one
  // fixture.
  query.ReportFixture(fixture);
  studio::PhysicsRayCastCallback ray;
  ray.init(studio::PhysicsRayCastCallback::kAll);
  // Fixture, point, normal and fraction go into four parallel lists, so all four have to be
  // emptied together to keep their indices in step.
  ray.ReportFixture(fixture, b2Vec2(1, 2), b2Vec2(0, 1), 0.5f);
  studio::PhysicsUtils utils;
  utils.addB2Body(victim);

  // Destroying the body takes its fixtures along, so a single call has to reach the listeners,
  // both query results and the follower.
  run("w.DestroyBody(victim);");
  EXPECT_FALSE(listener.isRegistered(fixture));
  EXPECT_FALSE(other.isRegistered(fixture));
  EXPECT_TRUE(query.getFixtures().empty());
  // The single result is held apart from the list in the interface, so it is checked for a
  // leftover pointer too.
  EXPECT_EQ(query.getFixture(), nullptr);
  EXPECT_TRUE(ray.getFixtures().empty() && ray.getPoints().empty() && ray.getNormals().empty() &&
              ray.getFractions().empty());
  EXPECT_TRUE(utils.getBodies().empty());

  // Box2D hands the memory out again: the new fixture there inherits nothing.
  run("var next = body(4, 5);");
  b2Fixture* again = static_cast<b2Body*>(native("next"))->CreateFixture(&shape, 1);
  // Compares addresses only; the old fixture is not read. If the memory were not reused, the next
  // check would prove nothing about stale registrations.
  EXPECT_EQ(again, fixture);
  EXPECT_FALSE(listener.isRegistered(again));

  // A collected world's bodies leave the followers too.
  run("var w2 = new b2.World({x: 0, y: 0}); var lost = w2.CreateBody({angle: 0,"
      " angularVelocity: 0, linearDamping: 0, angularDamping: 0, bullet: false, type: 2,"
      " position: {x: 0, y: 0}, linearVelocity: {x: 0, y: 0}});");
  utils.addB2Body(static_cast<b2Body*>(native("lost")));
  ASSERT_EQ(utils.getBodies().size(), 1u);
  // Both variables are cleared, since a body still held by script might keep its world from being
  // collected.
  run("w2 = null; lost = null;");
  collect();
  clearPool();
  EXPECT_TRUE(utils.getBodies().empty());
  // With the list empty this must do nothing; a body left in it would be read after its world was
  // freed.
  utils.syncNode();
}

TEST_F(StudioPhysicsTest, SyncNodeMovesOnlyLiveNodesOfTheBodiesAdded) {
  // Three kinds of user object are involved: a node, which follows its body, a fixture, which has
  // to be passed over, and later none at all.
  run("var n = new ge.Node(), moved = body(2, 3); moved.SetTransform({x: 2, y: 3}, -Math.PI / 4);"
      "moved.SetUserData(n);"
      "var notNode = body(5, 5); notNode.SetUserData(fixture);"
      "var u = new ge.PhysicsUtils(); u.addB2Body(moved); u.addB2Body(notNode); u.syncNode();");
  // The position is scaled by 32, so (2, 3) becomes (64, 96). Box2D counts angles
  // counter-clockwise in radians and the node clockwise in degrees, so -pi/4 turns into 45.
  EXPECT_EQ(text("[n.getPositionX(), n.getPositionY(), n.getRotation()].join()"), "64,96,45");
  // A user object whose native is gone (a destroyed fixture) is no node: nothing moves, no
  // crash; nor does a body whose user object was cleared.
  run("w.DestroyBody(fixture.GetBody()); moved.SetUserData(null);"
      "moved.SetTransform({x: 0, y: 0}, 0); u.syncNode();");
  // The body now stands at x = 0, so a node still following it would read 0 here.
  EXPECT_EQ(text("n.getPositionX()"), "64");
}

// Records the drawer's calls in order (one letter each) while drawing as it does.
class RecordingDraw : public studio::PhysicsDebugDraw {
 public:
  // Forwards to the real drawer after noting the call, so triangle counts stay meaningful. The
  // other two overrides do the same.
  void ClearDraw() override {
    calls += 'C';
    PhysicsDebugDraw::ClearDraw();
  }
  void DrawSolidPolygon(const b2Vec2* v, int32 n, const b2Color& c) override {
    calls += 'P';
    PhysicsDebugDraw::DrawSolidPolygon(v, n, c);
  }
  void DrawSolidCircle(const b2Vec2& p, float r, const b2Vec2& a, const b2Color& c) override {
    calls += 'O';
    PhysicsDebugDraw::DrawSolidCircle(p, r, a, c);
  }
  // Grows over successive draws and is not reset, so it is compared only after the first one.
  std::string calls;
};

// Box2D clones the shape into the fixture, so callers can reuse one shape for many bodies or let
// it go out of scope. The world owns the returned body.
b2Body* addBody(b2World& world, b2BodyType type, float x, float y, const b2Shape& shape) {
  b2BodyDef def;
  def.type = type;
  def.position.Set(x, y);
  b2Body* body = world.CreateBody(&def);
  body->CreateFixture(&shape, 1);
  return body;
}

TEST(StudioPhysicsDrawTest, DrawDebugDataClearsFirstThenDrawsEachShapeOnce) {
  b2PolygonShape square;
  // The arguments are half extents, so this is a square of side 1.
  square.SetAsBox(0.5f, 0.5f);
  b2CircleShape circle;
  circle.m_radius = 1;

  // The triangles of one square alone.
  b2World alone(b2Vec2(0, -10));
  RecordingDraw single;
  single.SetFlags(b2Draw::e_shapeBit);
  alone.SetDebugDraw(&single);
  addBody(alone, b2_staticBody, 1, 1, square);
  alone.DrawDebugData();
  const size_t squareTriangles = single.getDrawer()->triangleCount();
  // Two triangles would cover a square, so more than two means that the drawer adds something
  // beyond the bare fill.
  EXPECT_GT(squareTriangles, 2u);

  b2World world(b2Vec2(0, -10));
  RecordingDraw draw;
  draw.SetFlags(b2Draw::e_shapeBit);
  world.SetDebugDraw(&draw);
  addBody(world, b2_staticBody, 1, 1, square);
  addBody(world, b2_dynamicBody, 4, 4, circle);
  world.DrawDebugData();
  // The first letter stays in place, because clearing has to come first, while the rest is sorted:
  // "CPO" and "COP" both pass, as the order in which Box2D visits the bodies does not matter.
  std::string sorted = draw.calls.substr(1);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(draw.calls.substr(0, 1) + sorted, "COP");
  const size_t both = draw.getDrawer()->triangleCount();
  EXPECT_GT(both, squareTriangles);
  // Drawn again: cleared first, so nothing piles up.
  world.DrawDebugData();
  // Without the clear at the start the second draw would double the count.
  EXPECT_EQ(draw.getDrawer()->triangleCount(), both);
  // One more square: exactly its triangles more.
  addBody(world, b2_staticBody, -3, 1, square);
  world.DrawDebugData();
  EXPECT_EQ(draw.getDrawer()->triangleCount(), both + squareTriangles);
  // Joints, boxes and centres of mass draw segments and transforms into the same node.
  draw.SetFlags(b2Draw::e_shapeBit | b2Draw::e_aabbBit | b2Draw::e_centerOfMassBit);
  // SetFlags replaces the old set, so the shape bit had to be named again. With it kept, any
  // triangles beyond the previous total come from the added boxes and transforms.
  world.DrawDebugData();
  EXPECT_GT(draw.getDrawer()->triangleCount(), both + squareTriangles);
  draw.ClearDraw();
  EXPECT_EQ(draw.getDrawer()->triangleCount(), 0u);
  // The drawers were declared after their worlds and so are destroyed first; detaching them keeps
  // the worlds from holding pointers to them.
  world.SetDebugDraw(nullptr);
  alone.SetDebugDraw(nullptr);
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
}

TEST(StudioPhysicsDrawTest, TheDrawerMovesBetweenParentsAndNeverUnderItself) {
  studio::PhysicsDebugDraw draw;
  // The drawer's node exists as soon as the drawer does, without a world or a parent.
  studio::GraphicsNode* node = draw.getDrawer();
  ASSERT_NE(node, nullptr);
  // Nodes from create() are autoreleased, so nothing is released by hand and the pool is cleared
  // at the end.
  auto* a = gale::Node::create();
  auto* b = gale::Node::create();
  EXPECT_TRUE(draw.AddDrawerToNode(a));
  EXPECT_EQ(node->getParent(), a);
  EXPECT_TRUE(draw.AddDrawerToNode(b));
  EXPECT_EQ(node->getParent(), b);
  // The node was moved, not added a second time.
  EXPECT_EQ(a->getChildrenCount(), 0);
  auto* inner = gale::Node::create();
  node->addChild(inner);
  // inner is a child of the drawer's node, so accepting it would make the node its own ancestor.
  // The refusal has to leave the current parent, b, untouched.
  EXPECT_FALSE(draw.AddDrawerToNode(inner));
  EXPECT_FALSE(draw.AddDrawerToNode(node));
  EXPECT_EQ(node->getParent(), b);
  // Null is a valid request: it detaches the node and counts as success.
  EXPECT_TRUE(draw.AddDrawerToNode(nullptr));
  EXPECT_EQ(node->getParent(), nullptr);
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
}

TEST(StudioPhysicsListenerTest, OnlyRegisteredFixturesAndSlotsReplacedFromInsideACallback) {
  b2World world(b2Vec2(0, -10));
  b2PolygonShape ground;
  // The ground is centred at -0.5 with a half height of 0.5, so its top lies at y = 0, which is
  // where the crate's lower edge starts. They touch from the first step.
  ground.SetAsBox(10, 0.5f);
  addBody(world, b2_staticBody, 0, -0.5f, ground);
  b2PolygonShape square;
  square.SetAsBox(0.5f, 0.5f);
  b2Body* crate = addBody(world, b2_dynamicBody, 0, 0.5f, square);
  addBody(world, b2_dynamicBody, 5, 0.5f, square);  // touches too, never registered

  // Held by pointer so that it can be destroyed before the test ends and its removal from the
  // instance list observed.
  auto listener = std::make_unique<studio::PhysicsContactListener>();
  // A reference to the live list, not a copy, so the count at the end sees the removal.
  const auto& all = studio::PhysicsContactListener::getAllInstances();
  EXPECT_EQ(std::count(all.begin(), all.end(), listener.get()), 1);
  listener->registerContactFixture(crate->GetFixtureList());
  // Null is accepted and ignored.
  listener->registerContactFixture(nullptr);
  world.SetContactListener(listener.get());

  int first = 0, second = 0, foreign = 0;
  const studio::PhysicsContactImpulse* impulse = nullptr;
  bool oneImpulse = true;
  // The begin callback replaces itself while it runs.
  listener->setBeginContact([&](b2Contact* contact) {
    ++first;
    // The statement after this one still reads captured variables, so the listener has to keep the
    // running callback alive while its slot is overwritten.
    listener->setBeginContact([&](b2Contact*) { ++second; });
    // Adds 1 when neither side of the contact is the crate's fixture, as would happen for the
    // unregistered crate.
    foreign += contact->GetFixtureA() != crate->GetFixtureList() &&
               contact->GetFixtureB() != crate->GetFixtureList();
  });
  listener->setPostSolve([&](b2Contact*, const studio::PhysicsContactImpulse* i) {
    // Every call must hand over the same impulse object; a different address clears the flag for
    // good.
    oneImpulse = oneImpulse && (impulse == nullptr || impulse == i);
    impulse = i;
  });
  // The crate rests on the ground through all five steps, so its contact begins once and the
  // replacement has no begin to answer yet.
  for (int i = 0; i < 5; ++i) world.Step(1 / 60.0f, 8, 3);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(foreign, 0);
  EXPECT_TRUE(oneImpulse);
  // The impulse belongs to the listener, so the pointer is good only as long as the listener
  // lives.
  EXPECT_EQ(impulse, listener->getImpulse());
  // A resting box can have two contact points and share the load unevenly, so the sum is checked
  // and not either one alone.
  EXPECT_GT(impulse->getNormalImpulse(0) + impulse->getNormalImpulse(1), 0.0f);
  // Out of range: 0, never a read past the arrays.
  EXPECT_EQ(impulse->getNormalImpulse(b2_maxManifoldPoints), 0.0f);
  EXPECT_EQ(impulse->getTangentImpulse(-1), 0.0f);

  // Lift the crate and put it back: the replacement answers the next begin.
  crate->SetTransform(b2Vec2(0, 10), 0);
  // This step, with the crate in the air, ends the contact. Without it, putting the crate back
  // would not count as a new begin.
  world.Step(1 / 60.0f, 8, 3);
  crate->SetTransform(b2Vec2(0, 0.5f), 0);
  // The step in the air added a downward speed of about 10 / 60 = 0.17, which is removed so that
  // the crate is put back at rest.
  crate->SetLinearVelocity(b2Vec2(0, 0));
  world.Step(1 / 60.0f, 8, 3);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);

  // Unregistered: nothing more.
  listener->unregisterContactFixture(crate->GetFixtureList());
  crate->SetTransform(b2Vec2(0, 10), 0);
  world.Step(1 / 60.0f, 8, 3);
  crate->SetTransform(b2Vec2(0, 0.5f), 0);
  world.Step(1 / 60.0f, 8, 3);
  // The crate touched down again, but with its fixture unregistered the callback stays silent.
  EXPECT_EQ(second, 1);

  // The world outlives the listener, so it has to let go of it before the reset below.
  world.SetContactListener(nullptr);
  // Kept only to compare addresses in the list; it is not dereferenced after the reset.
  studio::PhysicsContactListener* gone = listener.get();
  listener.reset();
  EXPECT_EQ(std::count(all.begin(), all.end(), gone), 0);
}

// The ray-cast types over three boxes in a row, cast from the left: which hits each collects.
TEST(StudioPhysicsRayCastTest, EachTypeCollectsItsHitsInStep) {
  b2World world(b2Vec2(0, 0));
  b2PolygonShape square;
  square.SetAsBox(0.5f, 0.5f);
  // The left faces lie at x = 1.5, 4.5 and 7.5, so a ray of length 10 from the origin meets them
  // at the fractions 0.15, 0.45 and 0.75.
  for (float x : {2.0f, 5.0f, 8.0f}) addBody(world, b2_staticBody, x, 0, square);
  // Type 0 keeps the closest hit and type 2 all three. Type 1 keeps one hit, but which one is left
  // open, so -1 skips the nearest check. The unknown types -4 and 99 must act like type 0.
  const struct {
    int type;
    size_t hits;
    float nearest;  // the smallest fraction collected
  } cases[] = {{0, 1, 0.15f}, {1, 1, -1}, {2, 3, 0.15f}, {-4, 1, 0.15f}, {99, 1, 0.15f}};
  for (const auto& c : cases) {
    studio::PhysicsRayCastCallback ray;
    ray.init(c.type);
    world.RayCast(&ray, b2Vec2(0, 0), b2Vec2(10, 0));
    // The type is reported back as given, even when it is an unknown one.
    EXPECT_EQ(ray.getType(), c.type);
    // Fatal on a mismatch, because the loop below indexes the lists up to the expected number of
    // hits.
    ASSERT_EQ(ray.getFixtures().size(), c.hits) << c.type;
    EXPECT_EQ(ray.getPoints().size(), c.hits);
    EXPECT_EQ(ray.getNormals().size(), c.hits);
    ASSERT_EQ(ray.getFractions().size(), c.hits);
    for (size_t i = 0; i < c.hits; ++i) {
      const float fraction = ray.getFractions()[i];
      EXPECT_NEAR(ray.getPoints()[i].x, 10 * fraction, 1e-4) << c.type;
      // Checks that entry i of each list describes the same hit: for the box at x = 2 the point
      // must lie on its left face, 2 - 0.5 = 1.5.
      EXPECT_EQ(ray.getFixtures()[i]->GetBody()->GetPosition().x - 0.5f, ray.getPoints()[i].x)
          << c.type;
    }
    if (c.nearest >= 0) {
      EXPECT_NEAR(*std::min_element(ray.getFractions().begin(), ray.getFractions().end()),
                  c.nearest, 1e-5)
          << c.type;
    }
    // A miss after a hit: init cleared the results, and nothing is collected.
    ray.init(c.type);
    // The boxes reach only up to y = 0.5, so a ray at y = 3 passes over them. Results kept from
    // the first cast would show here.
    world.RayCast(&ray, b2Vec2(0, 3), b2Vec2(10, 3));
    EXPECT_TRUE(ray.getFixtures().empty() && ray.getFractions().empty());
  }
}

}  // namespace
