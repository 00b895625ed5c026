// The life of the Box2D script objects: one object per Box2D object until Box2D reports it
// destroyed, script-made worlds deleted outside the collection, objects kept alive for a world
// or a body while they are set, and a world locked inside its step.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <string>
#include <vector>

#include "bindings/manual/jsb_box2d_object_life.h"
#include "bindings/manual/jsb_conversions.h"
#include "box2d_test_support.h"

namespace {

using box2d_test::Box2DTest;

// Records every destroyed-object report before the bindings' handler sees it.
std::vector<std::string> g_reports;
void recordingHook(void* object, int32 kind, const char* typeName) {
  g_reports.push_back(std::to_string(kind) +
                      (kind == 0 || kind == 6 ? std::string(":") + typeName : std::string()));
  jsb_box2d_onObjectDestroyed(object, kind, typeName);
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
  return out;
}

class ObjectLifeTest : public Box2DTest {
 protected:
  void SetUp() override {
    Box2DTest::SetUp();
    g_reports.clear();
    b2SetObjectDestroyedHook(recordingHook);
  }
  void TearDown() override {
    Box2DTest::TearDown();
    b2SetObjectDestroyedHook(jsb_box2d_onObjectDestroyed);
  }

  b2World* world(const char* name = "w") { return static_cast<b2World*>(native(name)); }

  // Hands a native to script as the global `name`: a Box2D object rooted, as the bindings wrap
  // it; a listener or callback unrooted, as the studio classes' objects are (of T's class).
  enum class Wrap { kRooted, kUnrooted };
  template <typename T>
  void expose(const char* name, T* object, Wrap wrap = Wrap::kRooted) {
    v8::HandleScope scope(engine->getIsolate());
    se::Value value;
    ASSERT_TRUE(wrap == Wrap::kRooted ? native_ptr_to_rooted_seval(object, &value)
                                      : native_ptr_to_seval(object, &value));
    engine->getGlobalObject()->setProperty(name, value);
  }
  // A fixture made natively, which script never receives.
  static b2Fixture* unseenFixture(b2Body* body, float halfSize) {
    b2PolygonShape square;
    square.SetAsBox(halfSize, halfSize);
    return body->CreateFixture(&square, 1);
  }
  size_t bound() const { return se::NativePtrToObjectMap::size(); }
  std::string invalid(const std::string& body) {
    return "jsb: ERROR: File src/bindings/auto/jsb_box2d_auto.cpp: Line: #, Function: " + body +
           "\n" + body + " : Invalid Native Object\n|E/jsbridge (#): [ERROR] Failed to invoke " +
           body + ", location: src/bindings/auto/jsb_box2d_auto.cpp:#\n";
  }
};

// A dynamic box resting in contact with the ground, jointed to a second body away from it.
const char* const kScene =
    "var ball = body(0, 0.9), ballFixture = ball.CreateFixture(box(0.5, 0.5), 1);"
    "var other = body(5, 5); other.CreateFixture(box(0.5, 0.5), 1);"
    "var joint = w.CreateJoint({type: 3, bodyA: ball, bodyB: other, collideConnected: false,"
    "  length: 5, frequencyHz: 0, dampingRatio: 0});"
    "w.Step(1 / 60, 8, 3);";

TEST_F(ObjectLifeTest, DestroyBodyUnbindsItsJointsContactsFixturesShapesAndItself) {
  run(kScene);
  b2Body* ball = static_cast<b2Body*>(native("ball"));
  ASSERT_NE(ball->GetContactList(), nullptr);
  b2Contact* contact = ball->GetContactList()->contact;
  ASSERT_TRUE(contact->IsTouching());
  expose("contact", contact);
  expose("shape", ball->GetFixtureList()->GetShape());
  EXPECT_EQ(text("shape instanceof b2.PolygonShape"), "true");
  EXPECT_EQ(text("contact instanceof b2.Contact"), "true");
  const size_t before = bound();
  g_reports.clear();

  EXPECT_EQ(run("w.DestroyBody(ball)"), "|");
  // Box2D's order: the joint, the contact, the fixture's shape, the fixture, the body.
  EXPECT_EQ(joined(g_reports), "6:b2DistanceJoint 0:b2PolygonContact 3 5 7");
  EXPECT_EQ(bound(), before - 5);
  for (const char* name : {"ball", "ballFixture", "joint", "contact", "shape"})
    EXPECT_EQ(native(name), nullptr) << name;
  EXPECT_EQ(run("ball.GetPosition()"), invalid("js_box2dclasses_b2Body_GetPosition"));
  // The body's script object is refused as an argument from now on.
  EXPECT_EQ(run("w.DestroyBody(ball)"),
            "jsb: ERROR: File src/bindings/auto/jsb_box2d_auto.cpp: Line: #, Function: "
            "js_box2dclasses_b2World_DestroyBody\njs_box2dclasses_b2World_DestroyBody : Error "
            "processing arguments\n|E/jsbridge (#): [ERROR] Failed to invoke "
            "js_box2dclasses_b2World_DestroyBody, location: src/bindings/auto/"
            "jsb_box2d_auto.cpp:#\n");
  EXPECT_EQ(number("w.GetBodyCount()"), 2);
}

TEST_F(ObjectLifeTest, ObjectsScriptNeverReceivedAreReportedAndLeftAlone) {
  run(kScene);
  b2Body* other = static_cast<b2Body*>(native("other"));
  b2Fixture* unseen = unseenFixture(other, 1);
  const size_t before = bound();
  g_reports.clear();
  other->DestroyFixture(unseen);
  EXPECT_EQ(joined(g_reports), "3 5");
  EXPECT_EQ(bound(), before);
  EXPECT_EQ(number("other.GetMass()"), 1);
}

TEST_F(ObjectLifeTest, DestroyFixtureUnbindsItsContactsItsShapeAndItself) {
  run(kScene);
  b2Body* ball = static_cast<b2Body*>(native("ball"));
  expose("contact", ball->GetContactList()->contact);
  expose("shape", ball->GetFixtureList()->GetShape());
  g_reports.clear();
  EXPECT_EQ(run("ball.DestroyFixture(ballFixture)"), "|");
  EXPECT_EQ(joined(g_reports), "0:b2PolygonContact 3 5");
  for (const char* name : {"ballFixture", "contact", "shape"}) EXPECT_EQ(native(name), nullptr);
  EXPECT_EQ(text("ball.GetFixtureList()"), "null");
}

TEST_F(ObjectLifeTest, AFixturesShapeIsItsOwnRootedCopyThatScriptNeverDeletes) {
  run("var template = box(0.5, 0.5), holder = body(0, 5);"
      "var fixture = holder.CreateFixture(template, 1), shape = fixture.GetShape();");
  void* copy = native("shape");
  void* made = native("template");
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, made);
  EXPECT_EQ(copy, static_cast<void*>(static_cast<b2Fixture*>(native("fixture"))->GetShape()));
  // Dropped by script, the copy's object stays (rooted) and the template is deleted by its
  // finalizer; the fixture keeps working on its copy.
  run("template = null; shape = null;");
  collect();
  clearPool();
  EXPECT_TRUE(isBound(copy));
  EXPECT_FALSE(isBound(made));
  EXPECT_EQ(text("[fixture.GetShape().GetVertexCount(), fixture.GetShape() === fixture.GetShape()]"
                 ".join()"),
            "4,true");
  // Box2D deletes the copy with its fixture; the released object's finalizer deletes nothing.
  run("shape = fixture.GetShape(); holder.DestroyFixture(fixture); fixture = null;");
  EXPECT_FALSE(isBound(copy));
  EXPECT_EQ(native("shape"), nullptr);
  run("shape = null;");
  collect();
  clearPool();
  EXPECT_EQ(run("w.Step(1 / 60, 8, 3); holder.GetMass()"), "|");
}

TEST_F(ObjectLifeTest, AContactThatEndsInAStepIsUnboundBeforeStepReturns) {
  run(kScene);
  b2Body* ball = static_cast<b2Body*>(native("ball"));
  expose("contact", ball->GetContactList()->contact);
  g_reports.clear();
  run("ball.SetTransform({x: 0, y: 20}, 0); w.Step(1 / 60, 8, 3);");
  EXPECT_EQ(joined(g_reports), "0:b2PolygonContact");
  EXPECT_EQ(native("contact"), nullptr);
}

TEST_F(ObjectLifeTest, ReportsDuringACollectionAreReleasedWhenThePoolIsCleared) {
  run(kScene);
  void* fixture = native("ballFixture");
  {
    // A report that arrives while a finalizer runs: the entry goes at once, the rest waits.
    v8::HandleScope scope(engine->getIsolate());
    se::Value object;
    binding_test::runCapturing("ballFixture", &object);
    se::Object* fixtureObject = object.toObject();
    const uint32_t roots = fixtureObject->rootCount();
    EXPECT_GE(roots, 1u);
    engine->setInGarbageCollection(true);
    jsb_box2d_unbindDestroyedObject(fixture, e_destroyedFixture, "b2Fixture");
    engine->setInGarbageCollection(false);
    EXPECT_FALSE(isBound(fixture));
    EXPECT_EQ(fixtureObject->getPrivateData(), fixture);
    EXPECT_EQ(fixtureObject->rootCount(), roots);
    clearPool();
    EXPECT_EQ(fixtureObject->getPrivateData(), nullptr);
    EXPECT_EQ(fixtureObject->rootCount(), roots - 1);
  }
  // The object lives on for script, without its native.
  EXPECT_EQ(native("ballFixture"), nullptr);
}

TEST_F(ObjectLifeTest, ADroppedWorldIsDeletedOutsideTheCollectionAndUnbindsEverything) {
  run("var w2 = new b2.World({x: 0, y: -10});"
      "function body2(y) { return w2.CreateBody(" +
      box2d_test::bodyDef("0", "y") +
      "); }"
      "var b1 = body2(0), b2_ = body2(3);"
      "var f1 = b1.CreateFixture(box(1, 1), 1), f2 = b2_.CreateFixture(box(1, 1), 1);"
      "var j = w2.CreateJoint({type: 3, bodyA: b1, bodyB: b2_, collideConnected: false,"
      "  length: 3, frequencyHz: 0, dampingRatio: 0});"
      "var kept = [b1, b2_, f1, f2, j];"
      "(function () { var b = body2(6); b.CreateFixture(box(1, 1), 1); })();"
      "b1 = b2_ = f1 = f2 = j = body2 = null;");
  collect();  // the shapes script made and dropped
  run("w2 = null;");
  const size_t before = bound();
  collect();
  // The world's object is gone, the world itself waits for the pool: everything still works.
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(bound(), before - 1);
  EXPECT_EQ(number("kept[0].GetPosition().y"), 0);
  clearPool();
  // Deleting the world reports its fixtures and their shapes, body by body (newest first); the
  // bodies, the joint and the unreported third body's objects are unbound all the same.
  EXPECT_EQ(joined(g_reports), "3 5 3 5 3 5");
  EXPECT_EQ(bound(), before - 1 - 7);  // three bodies, three fixtures, the joint
  EXPECT_EQ(run("kept[0].GetPosition()"), invalid("js_box2dclasses_b2Body_GetPosition"));
  EXPECT_EQ(text("kept.map(function (o) { return o instanceof b2.Joint ||"
                 " o instanceof b2.Body || o instanceof b2.Fixture; }).join()"),
            "true,true,true,true,true");
}

TEST_F(ObjectLifeTest, AWorldFoundThroughABodyIsTheWorldsObjectAndIsNotKeptAlive) {
  EXPECT_EQ(text("ground.GetWorld() === w"), "true");
  // Once the script's own object is collected, a body hands out a new, unrooted one; it is
  // unbound when the world is deleted.
  run("var b = ground; w = null;");
  collect();
  run("var again = b.GetWorld(); again.Step(1 / 60, 1, 1);");
  EXPECT_EQ(text("again instanceof b2.World"), "true");
  clearPool();
  EXPECT_EQ(run("again.GetBodyCount()"), invalid("js_box2dclasses_b2World_GetBodyCount"));
  EXPECT_EQ(native("b"), nullptr);
}

TEST_F(ObjectLifeTest, WorldsAliveAtCleanupAndARestartLeaveNothingBehind) {
  run(kScene);
  run("var w3 = new b2.World({x: 0, y: 0}); w3.CreateBody(" + box2d_test::bodyDef("0", "0") +
      ").CreateFixture(box(1, 1), 1); ball.SetUserData(box(2, 2));");
  engine->cleanup();
  clearPool();
  // Both worlds were deleted after the engine went: their fixtures were reported into an empty
  // map, and nothing was released twice (the sanitizer build checks).
  EXPECT_EQ(joined(g_reports), "3 5 3 5 3 5 3 5");
  ASSERT_TRUE(engine->isValid() == false);
  engine->addModuleRegisterFunction(binding_test::defineKeepAliveHelper);
  engine->addModuleRegisterFunction(js_box2dclasses_register_all);
  engine->addModuleRegisterFunction(js_box2d_manual_register_all);
  ASSERT_TRUE(engine->start());
  b2SetObjectDestroyedHook(recordingHook);
  g_reports.clear();
  run("var w = new b2.World({x: 0, y: -10}); var b = w.CreateBody(" +
      box2d_test::bodyDef("0", "0") +
      "); var f = b.CreateFixture({restitution: 0, density: 1,"
      " isSensor: false, shape: (function () { var s = new b2.CircleShape(); s.SetRadius(1);"
      " return s; })(), filter: {}}); w.DestroyBody(b);");
  EXPECT_EQ(joined(g_reports), "1 5 7");
  EXPECT_EQ(native("f"), nullptr);
}

// A listener whose BeginContact runs script inside the step, while the world is locked.
class ScriptInContact : public b2ContactListener {
 public:
  explicit ScriptInContact(std::string script) : _script(std::move(script)) {}
  void BeginContact(b2Contact*) override {
    if (_ran) return;
    _ran = true;
    se::ScriptEngine::getInstance()->evalString(_script.c_str());
  }

 private:
  std::string _script;
  bool _ran = false;
};

TEST_F(ObjectLifeTest, ALockedWorldRefusesEveryChange) {
  run("var ball = body(0, 3), ballFixture = ball.CreateFixture(box(0.5, 0.5), 1);"
      "var other = body(5, 5); other.CreateFixture(box(0.5, 0.5), 1);"
      "var joint = w.CreateJoint({type: 3, bodyA: ball, bodyB: other, collideConnected: false,"
      "  length: 5, frequencyHz: 0, dampingRatio: 0});");
  struct Change {
    const char* call;
    const char* body;
  } changes[] = {
      {"w.Step(1 / 60, 1, 1)", "b2World_Step"},
      {"body(0, 9)", "b2World_CreateBody"},
      {"w.DestroyBody(other)", "b2World_DestroyBody"},
      {"w.CreateJoint({type: 3, bodyA: ball, bodyB: other, collideConnected: false, length: 1,"
       " frequencyHz: 0, dampingRatio: 0})",
       "b2World_CreateJoint"},
      {"w.DestroyJoint(joint)", "b2World_DestroyJoint"},
      {"w.ShiftOrigin({x: 1, y: 0})", "b2World_ShiftOrigin"},
      {"ball.CreateFixture(box(1, 1), 1)", "b2Body_CreateFixture"},
      {"ball.DestroyFixture(ballFixture)", "b2Body_DestroyFixture"},
      {"ball.SetActive(false)", "b2Body_SetActive"},
      {"ball.SetType(0)", "b2Body_SetType"},
      {"ball.SetTransform({x: 0, y: 0}, 0)", "b2Body_SetTransform"},
  };
  std::string script, expectedOut, expectedErr;
  for (const Change& change : changes) {
    script += std::string(change.call) + ";";
    const std::string name = std::string("js_box2dclasses_") + change.body;
    const bool manual = name.find("Create") != std::string::npos;
    const std::string path = manual ? "src/bindings/manual/jsb_box2d_manual.cpp"
                                    : "src/bindings/auto/jsb_box2d_auto.cpp";
    expectedOut += "jsb: ERROR: File " + path + ": Line: #, Function: " + name + "\n" + name +
                   " : world is locked\n";
    expectedErr +=
        "E/jsbridge (#): [ERROR] Failed to invoke " + name + ", location: " + path + ":#\n";
  }
  ScriptInContact listener(script + "var locked = w.IsLocked();");
  world()->SetContactListener(&listener);
  // The reports come from inside the step that begins the contact.
  EXPECT_EQ(run("for (var i = 0; i < 120 && ball.GetPosition().y > 1; ++i) w.Step(1 / 60, 8, 3);"),
            expectedOut + "|" + expectedErr);
  world()->SetContactListener(nullptr);
  EXPECT_EQ(text("[locked, w.IsLocked(), w.GetBodyCount(), w.GetJointCount(), ball.IsActive(),"
                 " ball.GetType(), ball.GetFixtureList() === ballFixture].join()"),
            "true,false,3,1,true,2,true");
}

// A native contact listener or callback as script would hold it (the studio classes' natives).
class QuietListener : public b2ContactListener {};
class CountingQuery : public b2QueryCallback {
 public:
  bool ReportFixture(b2Fixture*) override {
    ++reports;
    return true;
  }
  int reports = 0;
};
class CountingRayCast : public b2RayCastCallback {
 public:
  float ReportFixture(b2Fixture*, const b2Vec2&, const b2Vec2&, float fraction) override {
    ++reports;
    return fraction;
  }
  int reports = 0;
};

TEST_F(ObjectLifeTest, AListenerSetOnAWorldIsKeptAliveWhileSet) {
  QuietListener first, second;
  expose("L1", static_cast<b2ContactListener*>(&first), Wrap::kUnrooted);
  expose("L2", static_cast<b2ContactListener*>(&second), Wrap::kUnrooted);
  EXPECT_EQ(text("L1 instanceof b2.b2ContactListener"), "true");
  run("w.SetContactListener(L1); L1 = null;");
  collect();
  EXPECT_TRUE(isBound(&first));
  // Replacing it lets the first one go.
  run("w.SetContactListener(L2); L2 = null;");
  collect();
  EXPECT_FALSE(isBound(&first));
  EXPECT_TRUE(isBound(&second));
  // The world's end lets go of what it kept.
  run("w = null;");
  collect();
  clearPool();
  collect();
  EXPECT_FALSE(isBound(&second));
}

TEST_F(ObjectLifeTest, SettingNullClearsAndObjectsOfOtherClassesAreRefused) {
  QuietListener listener;
  expose("L", static_cast<b2ContactListener*>(&listener), Wrap::kUnrooted);
  run("w.SetContactListener(L); L = null; w.SetContactListener(null);");
  collect();
  EXPECT_FALSE(isBound(&listener));
  const std::string bad = "Error processing arguments";
  for (const char* call : {"w.SetContactListener(ground)", "w.SetContactFilter({})",
                           "w.SetDestructionListener(w)", "w.SetDebugDraw(box(1, 1))"})
    EXPECT_NE(run(call).find(bad), std::string::npos) << call;
  for (const char* call : {"w.SetContactFilter(null)", "w.SetDestructionListener(undefined)",
                           "w.SetDebugDraw(null)", "w.DrawDebugData()"})
    EXPECT_EQ(run(call), "|") << call;
}

TEST_F(ObjectLifeTest, AUserObjectLivesWhileSetAndNeverNamesAnotherObject) {
  run("var ball = body(0, 3), user = box(1, 1); ball.SetUserData(user);");
  void* shape = native("user");
  run("user = null;");
  collect();
  EXPECT_TRUE(isBound(shape));
  EXPECT_EQ(text("ball.GetUserData() instanceof b2.PolygonShape"), "true");
  // Replaced by null: let go.
  run("ball.SetUserData(null);");
  collect();
  EXPECT_FALSE(isBound(shape));
  EXPECT_EQ(text("ball.GetUserData()"), "null");
  // Values without a native clear it.
  for (const char* value : {"{}", "5", "'user'", "undefined"})
    EXPECT_EQ(text(std::string("(ball.SetUserData(") + value + "), ball.GetUserData())"), "null");
  // The body's destruction lets go once the call is over.
  run("user = box(2, 2); ball.SetUserData(user);");
  shape = native("user");
  run("user = null; w.DestroyBody(ball);");
  collect();
  EXPECT_TRUE(isBound(shape));
  clearPool();
  collect();
  EXPECT_FALSE(isBound(shape));
  // A user object whose native went (a destroyed body) is not handed out again, not even when
  // a new body takes its address.
  run("var holder = body(0, 8), gone = body(0, 9); holder.SetUserData(gone); w.DestroyBody(gone);"
      "var newcomers = [body(1, 1), body(2, 2)];");
  EXPECT_EQ(text("holder.GetUserData()"), "null");
}

TEST_F(ObjectLifeTest, NullAndForeignObjectsAreRefusedBeforeBox2DSeesThem) {
  QuietListener listener;
  CountingQuery query;
  CountingRayCast ray;
  expose("query", static_cast<b2QueryCallback*>(&query), Wrap::kUnrooted);
  expose("ray", static_cast<b2RayCastCallback*>(&ray), Wrap::kUnrooted);
  run("var other = new b2.World({x: 0, y: 0}), stranger = other.CreateBody(" +
      box2d_test::bodyDef("0", "0") + "); var s2 = other.CreateBody(" +
      box2d_test::bodyDef("1", "0") +
      "); var strangerFixture = stranger.CreateFixture(box(1, 1), 1);"
      "var foreignJoint = other.CreateJoint({type: 3, bodyA: stranger, bodyB: s2,"
      " collideConnected: false, length: 1, frequencyHz: 0, dampingRatio: 0});"
      "var aabb = {lowerBound: {x: -1, y: -1}, upperBound: {x: 1, y: 1}};");
  for (const char* call :
       {"w.DestroyBody(null)", "w.DestroyBody()", "w.DestroyBody(stranger)", "w.DestroyJoint(null)",
        "w.DestroyJoint(foreignJoint)", "ground.DestroyFixture(strangerFixture)",
        "ground.DestroyFixture(null)", "ground.SetType(3)", "ground.SetType(-1)",
        "w.QueryAABB(null, aabb)", "w.RayCast(null, {x: 0, y: 5}, {x: 0, y: -5})",
        "w.RayCast(ray, {x: 0, y: 5}, {x: 0, y: 5})",
        "w.RayCast(ray, {x: 0, y: 5}, {x: Infinity, y: -5})",
        "w.CreateJoint({type: 3, bodyA: ground, bodyB: stranger, collideConnected: false,"
        " length: 1, frequencyHz: 0, dampingRatio: 0})"})
    EXPECT_NE(run(call).find("Failed to invoke"), std::string::npos) << call;
  EXPECT_EQ(number("w.GetBodyCount() * 10 + other.GetBodyCount()"), 12);
  EXPECT_EQ(number("other.GetJointCount()"), 1);
  EXPECT_EQ(run("w.QueryAABB(query, aabb); w.RayCast(ray, {x: 0, y: 5}, {x: 0, y: -5});"), "|");
  EXPECT_EQ(query.reports, 1);
  EXPECT_EQ(ray.reports, 1);
  EXPECT_EQ(text("query.ReportFixture(null) + ' ' + ray.ReportFixture(null, {x: 0, y: 0},"
                 " {x: 1, y: 0}, 0.5)"),
            "true 0.5");
}

TEST_F(ObjectLifeTest, ArraysOfFixturesAndPointsForTheStudioClasses) {
  run(kScene);
  b2Body* ball = static_cast<b2Body*>(native("ball"));
  b2Fixture* unseen = unseenFixture(ball, 0.1f);
  {
    v8::HandleScope scope(engine->getIsolate());
    se::Value fixtures, points, empty;
    ASSERT_TRUE(array_of_b2Fixture_to_seval({ball->GetFixtureList()->GetNext(), unseen, nullptr},
                                            &fixtures));
    ASSERT_TRUE(array_of_b2Vec2_to_seval({b2Vec2(1, 2), b2Vec2(-0.5f, 0)}, &points));
    ASSERT_TRUE(array_of_b2Fixture_to_seval({}, &empty));
    engine->getGlobalObject()->setProperty("fixtures", fixtures);
    engine->getGlobalObject()->setProperty("points", points);
    engine->getGlobalObject()->setProperty("empty", empty);
  }
  // The known fixture's own object, a new one (its world's object keeps it) for the other, null
  // for none.
  EXPECT_EQ(text("[fixtures.length, fixtures[0] === ballFixture, fixtures[1] instanceof"
                 " b2.Fixture, fixtures[1] === ball.GetFixtureList(), String(fixtures[2]),"
                 " JSON.stringify(points), empty.length].join(' ')"),
            "3 true true true null [{\"x\":1,\"y\":2},{\"x\":-0.5,\"y\":0}] 0");
  run("fixtures = null;");
  collect();
  EXPECT_TRUE(isBound(unseen));
}

}  // namespace
