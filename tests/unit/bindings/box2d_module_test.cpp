// The b2 module driven through the manifest the generator writes: the 25 classes with their
// parents, constructors and finalizers, every function's reports on a bare prototype and with
// one argument too many, and hostile arguments on live objects.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>

#include "bindings/manual/jsb_classtype.h"
#include "box2d_test_support.h"

namespace {

using box2d_test::Box2DTest;

// Report texts expected from functions in the generated source. Each test picks this or
// kManualReports by where the function under test is written, so a function that moves between the
// two sources needs the other one.
const binding_test::Reports kReports{"src/bindings/auto/jsb_box2d_auto.cpp"};
const binding_test::Reports kManualReports{"src/bindings/manual/jsb_box2d_manual.cpp"};

// The hand-written functions registration entry 15 adds, by class.
const char* const kManual =
    "{Shape: ['SetRadius', 'GetRadius'], CircleShape: ['SetPosition', 'GetPosition'],"
    " World: ['CreateBody', 'CreateJoint'],"
    " Body: ['CreateFixture', 'SetUserData', 'GetUserData', 'GetJointList'],"
    " PolygonShape: ['Set', 'SetAsBox'], ChainShape: ['CreateLoop', 'CreateChain']}";

// Each test starts from the same live scene: a world with a touching box, one joint of each kind,
// and a native listener and drawer. The tests then loop over the manifest and ask instanceOf for a
// receiver of each function's class.
class Box2DModuleTest : public Box2DTest {
 protected:
  // The order matters. The base class comes first because the engine, w, ground and the body and
  // box helpers are used here. The script then builds the scene, and only after its Step can the
  // contact be fetched. A failed ASSERT leaves SetUp early, and gtest then skips the test body.
  void SetUp() override {
    Box2DTest::SetUp();
    std::ifstream in(VELQUIST_BOX2D_MANIFEST);
    ASSERT_TRUE(in.good()) << VELQUIST_BOX2D_MANIFEST;
    std::stringstream manifest;
    manifest << in.rdbuf();
    // The manifest goes in as a string property and is parsed by script, so its quotes and line
    // breaks never have to be escaped into source text. In the script that follows, the gear joint
    // is made last because its definition takes the finished revolute and prismatic joints.
    engine->getGlobalObject()->setProperty("__manifestText", se::Value(manifest.str()));
    // M: the generated functions; H: the hand-written ones; instanceOf: a live object of the
    // class, or null when script cannot have one yet.
    run(std::string("var MF = JSON.parse(__manifestText), M = MF.functions, H = ") + kManual +
        ";"
        "var resting = body(0, 0.9); resting.CreateFixture(box(0.5, 0.5), 1); w.Step(1 / 60, 8, 3);"
        "var fixture = body(0, 5).CreateFixture(box(1, 1), 1);"
        "var joint = w.CreateJoint({type: 3, bodyA: ground, bodyB: fixture.GetBody(),"
        "  collideConnected: false, length: 5, frequencyHz: 0, dampingRatio: 0});"
        // One joint of every other kind, on two dynamic bodies (a gear couples the first two).
        "function mk(type, a, b, f) {"
        "  var d = {type: type, bodyA: a, bodyB: b, collideConnected: false};"
        "  for (var k in f) d[k] = f[k];"
        "  return w.CreateJoint(d); }"
        "var v0 = {x: 0, y: 0}, up = {x: 0, y: 1}, jb = body(3, 5), jc = body(6, 5);"
        "var joints = {"
        "  b2RevoluteJoint: mk(1, ground, jb, {localAnchorA: {x: 3, y: 5}, localAnchorB: v0,"
        "    lowerAngle: -1, referenceAngle: 0, upperAngle: 1, maxMotorTorque: 10, motorSpeed: 1,"
        "    enableLimit: true, enableMotor: false}),"
        "  b2PrismaticJoint: mk(2, ground, jc, {localAnchorA: {x: 6, y: 5}, localAnchorB: v0,"
        "    localAxisA: up, lowerTranslation: -1, referenceAngle: 0, upperTranslation: 1,"
        "    maxMotorForce: 10, motorSpeed: 0, enableLimit: true, enableMotor: false}),"
        "  b2PulleyJoint: mk(4, jb, jc, {localAnchorA: v0, localAnchorB: v0,"
        "    groundAnchorA: {x: 3, y: 8}, groundAnchorB: {x: 6, y: 8}, lengthB: 3, lengthA: 3,"
        "    ratio: 1}),"
        "  b2MouseJoint: mk(5, ground, jb, {target: {x: 3, y: 5}, frequencyHz: 5, maxForce: 100,"
        "    dampingRatio: 0.7}),"
        "  b2WheelJoint: mk(7, jb, jc, {localAnchorA: v0, localAnchorB: v0, localAxisA: up,"
        "    frequencyHz: 4, maxMotorTorque: 1, dampingRatio: 0.7, motorSpeed: 0,"
        "    enableMotor: false}),"
        "  b2WeldJoint: mk(8, jb, jc, {localAnchorA: v0, localAnchorB: v0, referenceAngle: 0,"
        "    frequencyHz: 0, dampingRatio: 0}),"
        "  b2FrictionJoint: mk(9, jb, jc, {localAnchorA: v0, localAnchorB: v0, maxForce: 1,"
        "    maxTorque: 1}),"
        "  b2RopeJoint: mk(10, jb, jc, {localAnchorA: v0, localAnchorB: v0, maxLength: 3}),"
        "  b2MotorJoint: mk(11, jb, jc, {linearOffset: {x: 2, y: 0}, angularOffset: 0,"
        "    maxForce: 10, maxTorque: 10, correctionFactor: 0.3})};"
        "joints.b2GearJoint = mk(6, jb, jc, {valjoint1: joints.b2RevoluteJoint,"
        "  valjoint2: joints.b2PrismaticJoint, ratio: 2});"
        "function instanceOf(name) {"
        "  switch (name) {"
        "    case 'World': return new b2.World({x: 0, y: -10});"
        "    case 'Body': return body(0, 5);"
        "    case 'Shape': case 'PolygonShape': return box(1, 1);"
        "    case 'CircleShape': case 'ChainShape': case 'EdgeShape': return new b2[name]();"
        "    case 'Fixture': return fixture;"
        "    case 'Joint': case 'b2DistanceJoint': return joint;"
        "    case 'Contact': return contact;"
        "    case 'b2ContactListener': return listener;"
        "    case 'Draw': return drawer;"
        "    default: return joints[name] || null; } }");
    // The resting box's contact, and a native listener and drawer as the studio's would be.
    b2World* world = static_cast<b2World*>(native("w"));
    // Box2D pairs fixtures inside a step, so the one Step in the script is what gives the resting
    // box its contact. The second fixture is made after that step and has no contact yet, which
    // leaves the box's contact at the head of the list.
    ASSERT_NE(world->GetContactList(), nullptr);
    box2d_test::exposeToScript("contact", world->GetContactList(), true);
    // The cast passes the address of the b2ContactListener part of the object, the type that the
    // class's functions work on, and not that of the derived test class. The drawer is cast to
    // b2Draw for the same reason.
    box2d_test::exposeToScript("listener", static_cast<b2ContactListener*>(&listener), false);
    box2d_test::exposeToScript("drawer", static_cast<b2Draw*>(&drawer), false);
  }
  // Held as members so that both outlive the test body and TearDown, while script objects still
  // point at them.
  box2d_test::ScriptContactListener listener;
  box2d_test::CountingDraw drawer;
  int count(const std::string& expression) { return static_cast<int>(number(expression)); }
};

// Checks the shape of the module before any method is tried. In the parent column '-' stands for a
// plain Object.prototype and '?' for a parent that is none of the expected ones, so a wrongly
// linked prototype shows up in the compared text.
TEST_F(Box2DModuleTest, TheClassesTheirParentsConstructorsAndFinalizers) {
  // Object.keys gives string keys in the order they were added, so this pins the order of
  // registration as well as the names.
  EXPECT_EQ(text("Object.keys(b2).join(' ')"),
            "Joint b2DistanceJoint Fixture b2MouseJoint b2MotorJoint b2PulleyJoint World "
            "b2PrismaticJoint Shape CircleShape b2WheelJoint Draw b2GearJoint b2RayCastCallback "
            "b2WeldJoint b2RevoluteJoint b2ContactListener ChainShape b2QueryCallback b2RopeJoint "
            "PolygonShape EdgeShape Contact Body b2FrictionJoint");
  // A class has one spelling only: World and Body go without the b2 prefix, b2RevoluteJoint keeps
  // it, and the other form must not exist as an alias.
  EXPECT_EQ(text("[typeof b2.b2World, typeof b2.RevoluteJoint, typeof b2.b2Body].join()"),
            "undefined,undefined,undefined");
  // Script parents: a joint class's prototype is Joint's, a shape's is Shape's, others none.
  EXPECT_EQ(text("MF.classes.map(function (c) {"
                 "  var parent = Object.getPrototypeOf(b2[c.name].prototype);"
                 "  var name = parent === b2.Joint.prototype ? 'Joint' :"
                 "    parent === b2.Shape.prototype ? 'Shape' :"
                 "    parent === Object.prototype ? '-' : '?';"
                 "  return c.name + ':' + name + ':' + c.constructor + ':' + c.finalizer; })"
                 ".join(' ')"),
            "Joint:-:none:none b2DistanceJoint:Joint:none:none Fixture:-:none:none "
            "b2MouseJoint:Joint:none:none b2MotorJoint:Joint:none:none "
            "b2PulleyJoint:Joint:none:none World:-:named:named "
            "b2PrismaticJoint:Joint:none:none Shape:-:none:none "
            "CircleShape:Shape:default:nonref b2WheelJoint:Joint:none:none Draw:-:none:none "
            "b2GearJoint:Joint:none:none b2RayCastCallback:-:none:none "
            "b2WeldJoint:Joint:none:none b2RevoluteJoint:Joint:none:none "
            "b2ContactListener:-:none:none ChainShape:Shape:default:nonref "
            "b2QueryCallback:-:none:none b2RopeJoint:Joint:none:none "
            "PolygonShape:Shape:default:nonref EdgeShape:Shape:default:nonref "
            "Contact:-:none:none Body:-:none:none b2FrictionJoint:Joint:none:none");
  // Each class is the one ClassTypeMap gives for its Box2D type, and its globals are set.
  EXPECT_EQ(ClassTypeMap::findByTypeName(typeid(b2World).name()), js_box2dclasses_b2World_class);
  // The map is keyed by the C++ type name, so typeid on the type is enough and no joint has to be
  // made for the lookup.
  EXPECT_EQ(ClassTypeMap::findByTypeName(typeid(b2RopeJoint).name()),
            js_box2dclasses_b2RopeJoint_class);
  EXPECT_EQ(ClassTypeMap::findByTypeName(typeid(b2Draw).name()), js_box2dclasses_b2Draw_class);
  EXPECT_EQ(js_box2dclasses_b2FrictionJoint_class->getName(), "b2FrictionJoint");
  // The radii read after this show that the native constructors ran: a circle starts at 0, the
  // other shapes at Box2D's polygon radius, 2 * 0.005 = 0.01.
  EXPECT_NE(js_box2dclasses_b2Contact_prototype, nullptr);
  // The shapes are made by new and owned by their objects; the rest have no native then.
  EXPECT_EQ(text("['CircleShape', 'ChainShape', 'PolygonShape', 'EdgeShape'].map(function (n) {"
                 "  var s = new b2[n](); return s.GetRadius().toFixed(2); }).join()"),
            "0.00,0.01,0.01,0.01");
  // Constructing a Body from script is allowed but gives an object without a native, so the error
  // comes with the first call. run returns two output streams joined by '|': the missing native is
  // reported on the first, the failed call on the second.
  EXPECT_EQ(run("new b2.Body().GetMass()"),
            kReports.invalidNative("js_box2dclasses_b2Body_GetMass") + "|" +
                kReports.failedInvoke("js_box2dclasses_b2Body_GetMass"));
}

// Compares both ways. A function on a prototype that neither list names is missing, as is any
// static function on a constructor; a manifest entry that its own prototype lacks is extra. Only
// own properties count, so a member inherited from Joint or Shape cannot stand in for one the
// class should define itself.
TEST_F(Box2DModuleTest, ManifestListsExactlyTheRegisteredFunctions) {
  // Both lists empty leaves just the separator.
  EXPECT_EQ(
      text("(function () {"
           "  var listed = {}; M.forEach(function (f) { listed[f.class + '.' + f.name] = 1; });"
           "  for (var c in H) H[c].forEach(function (n) { listed[c + '.' + n] = 1; });"
           "  var missing = [], extra = [];"
           "  MF.classes.forEach(function (c) {"
           "    var P = b2[c.name].prototype;"
           "    Object.getOwnPropertyNames(P).forEach(function (k) {"
           "      if (k !== 'constructor' && !listed[c.name + '.' + k])"
           "        missing.push(c.name + '.' + k); });"
           "    Object.getOwnPropertyNames(b2[c.name]).forEach(function (k) {"
           "      if (typeof b2[c.name][k] === 'function') missing.push(c.name + '.' + k); });"
           "  });"
           "  M.forEach(function (f) {"
           "    if (!b2[f.class].prototype.hasOwnProperty(f.name)) extra.push(f.name); });"
           "  return missing.join() + '/' + extra.join(); })()"),
      "/");
  // The three count checks cover all 25 classes, 4 + 11 + 10, and their sums 88 + 122 + 150 give
  // the 360 functions the later tests expect. A change to the manifest therefore has to be made in
  // both places. In the joint list, 14:6 and 13:6 are the mouse and pulley joints, which also
  // define ShiftOrigin.
  EXPECT_EQ(text("['World', 'Body', 'b2QueryCallback', 'b2RayCastCallback'].map(function (c) {"
                 "  return M.filter(function (f) { return f.class === c; }).length; }).join()"),
            "36,50,1,1");
  // The members of the shapes, fixtures, contacts, the joint base, the distance joint, the
  // listener and the drawer.
  EXPECT_EQ(text("['Shape', 'EdgeShape', 'PolygonShape', 'ChainShape', 'CircleShape', 'Fixture',"
                 " 'Contact', 'b2ContactListener', 'Joint', 'b2DistanceJoint', 'Draw'].map("
                 "function (c) {"
                 "  return M.filter(function (f) { return f.class === c; }).length; }).join()"),
            "7,7,9,10,10,20,19,4,12,13,11");
  // The other joint classes: each defines its own members and the five every joint repeats.
  EXPECT_EQ(text("['b2RevoluteJoint', 'b2PrismaticJoint', 'b2WheelJoint', 'b2WeldJoint',"
                 " 'b2FrictionJoint', 'b2GearJoint', 'b2MotorJoint', 'b2MouseJoint',"
                 " 'b2PulleyJoint', 'b2RopeJoint'].map(function (c) {"
                 "  var own = M.filter(function (f) { return f.class === c; });"
                 "  var repeated = own.filter(function (f) {"
                 "    return /^(GetAnchorA|GetAnchorB|GetReactionForce|GetReactionTorque|Dump|"
                 "ShiftOrigin)$/.test(f.name); });"
                 "  return own.length + ':' + repeated.length; }).join()"),
            "22:5,23:5,21:5,12:5,11:5,9:5,15:5,14:6,13:6,10:5");
  // The getter pairs report a bad count in the overloaded form.
  EXPECT_EQ(text("M.filter(function (f) { return f.overloaded && /^(Fixture|Contact|Joint)$/"
                 ".test(f.class); }).map(function (f) { return f.class + '.' + f.name; }).join()"),
            "Joint.GetNext,Fixture.GetShape,Fixture.GetBody,Fixture.GetNext,Contact.GetNext,"
            "Contact.GetFixtureB,Contact.GetFixtureA,Contact.GetManifold");
}

// A prototype has the methods but no native. The two arguments are the wrong count for many
// functions, yet only the missing native is reported, which shows that it is checked before the
// arguments.
TEST_F(Box2DModuleTest, EveryMethodOnABarePrototypeReportsAMissingNative) {
  const int generated = count("M.length");
  for (int i = 0; i < generated; ++i) {
    const std::string f = "M[" + std::to_string(i) + "]";
    const std::string body = text(f + ".body");
    se::Value r;
    EXPECT_EQ(run("var P = b2[" + f + ".class].prototype; P[" + f + ".name].call(P, 1, 2)", &r),
              kReports.invalidNative(body) + "|" + kReports.failedInvoke(body))
        << body;
  }
  // Also guards the loop: an empty manifest would otherwise pass without a single call.
  EXPECT_EQ(generated, 360);
  // The hand-written ones too, also on an object of another class.
  int manual = 0;
  for (const char* cls : {"Shape", "CircleShape", "World", "Body", "PolygonShape", "ChainShape"}) {
    const int n = count(std::string("H.") + cls + ".length");
    for (int i = 0; i < n; ++i, ++manual) {
      const std::string name = text(std::string("H.") + cls + "[" + std::to_string(i) + "]");
      // The manifest has no entry for the hand-written functions, so the reported name is put
      // together here, as in js_box2dclasses_b2World_CreateBody.
      const std::string body = std::string("js_box2dclasses_b2") + cls + "_" + name;
      // The receivers go from no native at all to a live native of another class. The last one, a
      // real world, shows that the type of the native is checked and not just its presence.
      for (const char* receiver : {"P", "{}", "new b2.Contact()", "ground.GetWorld()"}) {
        // For World's own functions this is a valid receiver, so no missing native would be
        // reported.
        if (std::string(cls) == "World" && std::string(receiver) == "ground.GetWorld()") continue;
        const std::string out = run(std::string("var P = b2.") + cls + ".prototype; P." + name +
                                    ".call(" + receiver + ", 1)");
        EXPECT_EQ(out, kManualReports.invalidNative(body) + "|" + kManualReports.failedInvoke(body))
            << body << " on " << receiver;
      }
    }
  }
  // 2 + 2 + 2 + 4 + 2 + 2 over the six classes. The class names above repeat the keys of H, and
  // this total fails if one is left out.
  EXPECT_EQ(manual, 14);
}

// The receiver is live here, so the call gets past the native check and reaches the count check.
// The arguments are all zeros, whatever the function takes, because the count is refused before
// any of them is converted.
TEST_F(Box2DModuleTest, OneArgumentTooManyReportsTheCount) {
  int checked = 0;
  const int generated = count("M.length");
  for (int i = 0; i < generated; ++i) {
    const std::string f = "M[" + std::to_string(i) + "]";
    // Only b2QueryCallback and b2RayCastCallback have no instance to offer. Each has one function,
    // hence 360 - 2 = 358 checked at the end.
    if (text("instanceOf(" + f + ".class) === null") == "true") continue;
    ++checked;
    const std::string body = text(f + ".body");
    // An entry may accept several counts, so the largest is the one to exceed. With a largest
    // count of 1 the loop pushes for a = 0 and a = 1, which makes two arguments.
    const int most = count("Math.max.apply(null, " + f + ".counts)");
    const std::string out = run(
        "var f = " + f +
        ", o = instanceOf(f.class), args = [];"
        "for (var a = 0; a <= " +
        std::to_string(most) + "; a++) args.push(0); b2[f.class].prototype[f.name].apply(o, args)");
    // An overloaded function has no single right count, so its report gives only the number
    // received.
    const std::string countReport = text(f + ".overloaded") == "true"
                                        ? kReports.wrongCountOverload(most + 1)
                                        : kReports.wrongCount(most + 1, most);
    // Nothing stands before the '|': unlike a missing native, a bad count is reported on the
    // second stream, together with the failed call.
    EXPECT_EQ(out, "|" + countReport + kReports.failedInvoke(body)) << body;
  }
  EXPECT_EQ(checked, 358);
}

// Calls every function 30 times with 0 to 4 arguments drawn from the samples, which include a
// proxy whose get trap throws, a symbol, non-finite numbers and objects of the wrong class. Each
// World function gets a new world, so w is not a receiver and can still be stepped at the end. The
// two callback classes get an object without a native.
TEST_F(Box2DModuleTest, HostileArgumentsNeverThrowOrCrash) {
  // The generator has a fixed seed, so each run makes the same calls in the same order and a
  // failure can be repeated. From 29 the first value is 1937183378, and modulo 5 that gives the
  // first call three arguments. Adding, removing or reordering samples changes the calls that
  // follow.
  run("var huge = new Array(1 << 16).join('x');"
      "var proxy = new Proxy({}, {get: function () { throw new Error('trap'); },"
      "  has: function () { return true; }});"
      "var vecProxy = new Proxy({x: 1, y: 2}, {});"
      "var samples = [0, -1, 2, 1.5, NaN, Infinity, -Infinity, 1e40, 4294967296, '', huge, true,"
      "  null, undefined, {}, [], {x: 1, y: 'a'}, {x: NaN, y: 0}, {x: 1e40, y: 0}, vecProxy, proxy,"
      "  {lowerBound: {x: -1, y: -1}, upperBound: {x: 1, y: 1}}, ground, ground.GetWorld(),"
      "  box(1, 1), new b2.Body(), b2.World.prototype, function () { throw 1; }, Symbol('s'),"
      "  {type: 3, bodyA: ground, bodyB: ground, collideConnected: false, length: 1,"
      "   frequencyHz: 0, dampingRatio: 0}, new b2.ChainShape(), contact, fixture, joint,"
      "  new b2.EdgeShape(), drawer, listener, joints.b2RevoluteJoint, joints.b2GearJoint];"
      "var seed = 29; function rnd(n) { seed = (seed * 1103515245 + 12345) & 0x7fffffff;"
      "  return seed % n; }"
      "var threw = 0, calls = 0;"
      "var all = M.map(function (f) { return [f.class, f.name]; });"
      "for (var c in H) H[c].forEach(function (n) { all.push([c, n]); });"
      "all.forEach(function (entry) {"
      "  var target = instanceOf(entry[0]) || Object.create(b2[entry[0]].prototype);"
      "  for (var t = 0; t < 30; t++) {"
      "    var args = [], n = rnd(5);"
      "    for (var i = 0; i < n; i++) args.push(samples[rnd(samples.length)]);"
      "    try { calls++; b2[entry[0]].prototype[entry[1]].apply(target, args); }"
      "    catch (e) { threw++; }"
      "  }"
      "});");
  // calls is raised before each call, so 0/11220, from 30 * 374, shows both that nothing was
  // thrown into script and that the loop reached its end.
  EXPECT_EQ(text("threw + '/' + calls"), "0/" + std::to_string(30 * (360 + 14)));
  // The world and its bodies are still sound.
  EXPECT_EQ(run("ground.GetWorld().Step(1 / 60, 8, 3)"), "|");
}

}  // namespace
