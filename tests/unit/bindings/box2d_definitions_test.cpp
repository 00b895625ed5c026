// The Box2D definitions read from script objects: body, fixture and the eleven joint types, and
// point arrays. Each case is a script value and the definition it must give (or the failure and
// the definition left behind).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bindings/manual/jsb_box2d_definitions.h"
#include "box2d_test_support.h"

namespace {

using box2d_test::Box2DTest;

// Puts the definition on one line, so a single string comparison covers it and a failure prints it
// whole. The tables below spell out this format, so a change here must be made in them too. The
// enabled member appears as active, the name script uses for it.
std::string describe(const b2BodyDef& d) {
  char text[256];
  std::snprintf(text, sizeof text,
                "type %d angle %g av %g ld %g ad %g gs %g sleep %d awake %d fixed %d bullet %d "
                "active %d p (%g,%g) v (%g,%g) ud %lu",
                static_cast<int>(d.type), d.angle, d.angularVelocity, d.linearDamping,
                d.angularDamping, d.gravityScale, d.allowSleep, d.awake, d.fixedRotation, d.bullet,
                d.enabled, d.position.x, d.position.y, d.linearVelocity.x, d.linearVelocity.y,
                static_cast<unsigned long>(d.userData.pointer));
  return text;
}

// The shape is given by kind, not by address, since an address can differ from run to run. The
// filter's members are 16 bits wide, which is why a maskBits of -1 shows as 65535.
std::string describe(const b2FixtureDef& d) {
  char text[256];
  std::snprintf(text, sizeof text,
                "friction %g restitution %g density %g sensor %d shape %s filter %u %d %u",
                d.friction, d.restitution, d.density, d.isSensor,
                d.shape ? (d.shape->GetType() == b2Shape::e_polygon ? "polygon" : "other") : "none",
                d.filter.categoryBits, d.filter.groupIndex, d.filter.maskBits);
  return text;
}

// Adds the step these tests share: evaluate a text, then hand the value to a reader. The reader is
// a template parameter, so a plain function fits as well as a lambda that carries a joint type or
// a count.
class DefinitionTest : public Box2DTest {
 protected:
  // Converts the script value of `expression` with `convert` into `def`.
  template <typename Def, typename Convert>
  bool convert(const std::string& expression, Def* def, Convert convert) {
    v8::HandleScope scope(engine->getIsolate());
    se::Value value;
    // The parentheses make a text that starts with a brace an object literal instead of a block.
    // What the script prints is dropped, but runCapturing still fails the test if the text does
    // not evaluate.
    binding_test::runCapturing("(" + expression + ")", &value);
    return convert(value, def);
  }
};

// Holds the eight required properties and has no closing brace, so a case can append more before
// closing it. In an object literal the last of two equal names wins: appending ", type: 1.9"
// replaces type: 2.
const char* const kBody =
    "{angle: 0.5, angularVelocity: 1, linearDamping: 0.25, angularDamping: 0.5, bullet: false,"
    " type: 2, position: {x: 1, y: 2}, linearVelocity: {x: 3, y: 4}";

// Defaults for absent properties are not all Box2D's: the first row expects fixed 1, though
// b2BodyDef starts with fixedRotation false. A failed read leaves Box2D's own default, so there
// fixed is 0. The type is truncated, 1.9 giving 1, but 4294967298 (2^32 + 2) must be refused and
// not wrap to 2.
TEST_F(DefinitionTest, BodyDefinitions) {
  const std::string defaults = describe(b2BodyDef());
  struct Case {
    std::string extra;     // appended to kBody's properties
    const char* expected;  // null: the conversion fails and leaves Box2D's default
  } cases[] = {
      {"",
       "type 2 angle 0.5 av 1 ld 0.25 ad 0.5 gs 1 sleep 1 awake 1 fixed 1 bullet 0 active 1 "
       "p (1,2) v (3,4) ud 0"},
      // Defaulted properties of the wrong kind take their defaults.
      {", gravityScale: '2', allowSleep: 0, awake: 'no', fixedRotation: null, active: 1",
       "type 2 angle 0.5 av 1 ld 0.25 ad 0.5 gs 1 sleep 1 awake 1 fixed 1 bullet 0 active 1 "
       "p (1,2) v (3,4) ud 0"},
      {", gravityScale: -2, allowSleep: false, awake: false, fixedRotation: false, active: false,"
       " bullet: true, type: 1.9",
       "type 1 angle 0.5 av 1 ld 0.25 ad 0.5 gs -2 sleep 0 awake 0 fixed 0 bullet 1 active 0 "
       "p (1,2) v (3,4) ud 0"},
      // Required properties of the wrong kind, and values Box2D cannot take.
      {", bullet: 0", nullptr},
      {", type: '2'", nullptr},
      {", type: 3", nullptr},
      {", type: -1", nullptr},
      {", type: NaN", nullptr},
      {", type: 4294967298", nullptr},
      {", position: {x: 1}", nullptr},
      {", position: {x: 1, y: '2'}", nullptr},
      {", linearVelocity: {x: Infinity, y: 0}", nullptr},
      {", angle: NaN", nullptr},
      {", angularVelocity: 1e39", nullptr},
      {", linearDamping: -0.5", nullptr},
      {", angularDamping: -1", nullptr},
      {", gravityScale: Infinity", nullptr},
  };
  for (const Case& c : cases) {
    b2BodyDef def;
    const bool ok = convert(std::string(kBody) + c.extra + "}", &def, seval_to_b2BodyDef);
    EXPECT_EQ(ok, c.expected != nullptr) << c.extra;
    EXPECT_EQ(describe(def), c.expected ? c.expected : defaults) << c.extra;
  }
  // Each required property missing fails, after what was written before it is undone.
  for (const char* name : {"angle", "angularVelocity", "linearDamping", "angularDamping", "bullet",
                           "type", "position", "linearVelocity"}) {
    b2BodyDef def;
    // A mark the script never sets. The text must end in ud 0 again, which shows that a failed
    // read resets the whole definition and not just the fields it reads.
    def.userData.pointer = 7;
    EXPECT_FALSE(convert(
        std::string("(function () { var d = ") + kBody + "}; delete d." + name + "; return d; })()",
        &def, seval_to_b2BodyDef))
        << name;
    EXPECT_EQ(describe(def), defaults) << name;
  }
  b2BodyDef def;
  for (const char* value : {"5", "null", "'body'", "undefined"})
    EXPECT_FALSE(convert(value, &def, seval_to_b2BodyDef)) << value;
  // A getter that throws counts as a missing property; nothing escapes to script.
  EXPECT_FALSE(convert(std::string("(function () { var d = ") + kBody +
                           "}; Object.defineProperty(d, 'bullet', {get: function () {"
                           " throw new Error('no'); }}); return d; })()",
                       &def, seval_to_b2BodyDef));
  EXPECT_EQ(run("1"), "|");
}

TEST_F(DefinitionTest, FixtureDefinitions) {
  // fixtureDef copies base and then extra, property by property, so an extra filter replaces the
  // empty one as a whole. As a global, poly stays reachable while a definition points at its
  // shape.
  run("var poly = box(1, 1), base = {restitution: 0.5, density: 2, isSensor: true, shape: poly,"
      " filter: {}};"
      "function fixtureDef(extra) { var d = {}; for (var k in base) d[k] = base[k];"
      "  for (var k in extra) d[k] = extra[k]; return d; }");
  const std::string defaults = describe(b2FixtureDef());
  // Filter numbers are truncated and cut to 16 bits: 65537 gives 1, and 65535.9 gives 65535, which
  // is -1 in the signed groupIndex. NaN gives 0, and so does 4294967298, not the 2 its low bits
  // hold. Filter members and a friction that are not numbers take their defaults, but an infinite
  // friction refuses the definition.
  struct Case {
    const char* extra;
    const char* expected;
  } cases[] = {
      {"{}", "friction 0.2 restitution 0.5 density 2 sensor 1 shape polygon filter 1 0 65535"},
      {"{friction: 0.75, filter: {categoryBits: 65537, groupIndex: -2, maskBits: -1}}",
       "friction 0.75 restitution 0.5 density 2 sensor 1 shape polygon filter 1 -2 65535"},
      {"{filter: {categoryBits: 4294967298, groupIndex: 65535.9, maskBits: NaN}}",
       "friction 0.2 restitution 0.5 density 2 sensor 1 shape polygon filter 0 -1 0"},
      {"{friction: '1', filter: {categoryBits: '2', groupIndex: true, maskBits: null}}",
       "friction 0.2 restitution 0.5 density 2 sensor 1 shape polygon filter 1 0 65535"},
      // A shape given as null or undefined: no shape (the caller refuses that).
      {"{shape: null}",
       "friction 0.2 restitution 0.5 density 2 sensor 1 shape none filter 1 0 "
       "65535"},
      {"{shape: undefined}",
       "friction 0.2 restitution 0.5 density 2 sensor 1 shape none filter "
       "1 0 65535"},
      {"{shape: 5}", nullptr},
      {"{shape: {}}", nullptr},
      {"{shape: w}", nullptr},  // an object of another b2 class
      {"{filter: 5}", nullptr},
      {"{isSensor: 1}", nullptr},
      {"{density: -1}", nullptr},
      {"{restitution: NaN}", nullptr},
      {"{friction: Infinity}", nullptr},
  };
  for (const Case& c : cases) {
    b2FixtureDef def;
    const bool ok =
        convert(std::string("fixtureDef(") + c.extra + ")", &def, seval_to_b2FixtureDef);
    EXPECT_EQ(ok, c.expected != nullptr) << c.extra;
    EXPECT_EQ(describe(def), c.expected ? c.expected : defaults) << c.extra;
  }
  // An absent shape is refused although the table accepts one present as undefined, so the reader
  // must tell the two apart. friction is not listed because base leaves it out, and the first row
  // shows it falling back to 0.2.
  for (const char* name : {"restitution", "density", "isSensor", "shape", "filter"}) {
    b2FixtureDef def;
    EXPECT_FALSE(convert(
        std::string("(function () { var d = fixtureDef({}); delete d.") + name + "; return d; })()",
        &def, seval_to_b2FixtureDef))
        << name;
    EXPECT_EQ(describe(def), defaults) << name;
  }
}

// Every joint type from a complete definition, then with each of its properties missing.
TEST_F(DefinitionTest, JointDefinitionsOfEveryType) {
  // props is keyed by b2JointType's numbers and holds what a type needs beyond the bodies and
  // collideConnected. The gear joint, 6, refers to two existing joints, so r1 and r2 are made
  // first. jointDef builds a new object on each call, so deleting a property leaves props whole.
  run("var a = body(0, 4), b = body(1, 4), v = {x: 1, y: 0};"
      "function rev(bodyB) { return w.CreateJoint({type: 1, bodyA: ground, bodyB: bodyB,"
      "  collideConnected: false, localAnchorA: v, localAnchorB: v, lowerAngle: 0,"
      "  referenceAngle: 0, upperAngle: 1, maxMotorTorque: 0, motorSpeed: 0, enableLimit: false,"
      "  enableMotor: false}); }"
      "var r1 = rev(a), r2 = rev(b);"
      "var props = {"
      " 1: {localAnchorA: v, localAnchorB: v, lowerAngle: -1, referenceAngle: 0.5, upperAngle: 1,"
      "     maxMotorTorque: 2, motorSpeed: 3, enableLimit: true, enableMotor: true},"
      " 2: {localAnchorA: v, localAnchorB: v, localAxisA: {x: 0, y: 1}, lowerTranslation: -1,"
      "     referenceAngle: 0, upperTranslation: 1, maxMotorForce: 2, motorSpeed: 3,"
      "     enableLimit: true, enableMotor: false},"
      " 3: {length: 2, frequencyHz: 4, dampingRatio: 0.5},"
      " 4: {localAnchorA: v, localAnchorB: v, groundAnchorA: {x: 0, y: 9},"
      "     groundAnchorB: {x: 1, y: 9}, lengthB: 5, lengthA: 4, ratio: 2},"
      " 5: {target: v, frequencyHz: 5, maxForce: 100, dampingRatio: 0.7},"
      " 6: {valjoint1: r1, valjoint2: r2, ratio: 3},"
      " 7: {localAnchorA: v, localAnchorB: v, localAxisA: {x: 0, y: 1}, frequencyHz: 2,"
      "     maxMotorTorque: 1, dampingRatio: 0.7, motorSpeed: 1, enableMotor: true},"
      " 8: {localAnchorA: v, localAnchorB: v, referenceAngle: 0.25, frequencyHz: 3,"
      "     dampingRatio: 0.1},"
      " 9: {localAnchorA: v, localAnchorB: v, maxForce: 1, maxTorque: 2},"
      " 10: {localAnchorA: v, localAnchorB: v, maxLength: 3},"
      " 11: {linearOffset: v, angularOffset: 0.5, maxForce: 1, maxTorque: 2,"
      "      correctionFactor: 0.3}};"
      "function jointDef(type, omit) { var d = {bodyA: a, bodyB: b, collideConnected: true};"
      "  for (var k in props[type]) d[k] = props[type][k];"
      "  if (omit) delete d[omit]; return d; }");
  for (int type = 1; type <= 11; ++type) {
    const std::string t = std::to_string(type);
    JointDefinition definition(type);
    b2JointDef* def = definition.get();
    // get() gives null for types 0 and 12, as the end of this test checks, so the pointer is
    // asserted before it is used.
    ASSERT_TRUE(def) << type;
    EXPECT_EQ(def->type, type);
    ASSERT_TRUE(convert("jointDef(" + t + ")", def, [&](const se::Value& v, b2JointDef* d) {
      return seval_to_b2JointDef(v, type, d);
    })) << type;
    EXPECT_EQ(def->type, type);
    EXPECT_EQ(def->bodyA, native("a"));
    EXPECT_EQ(def->bodyB, native("b"));
    EXPECT_TRUE(def->collideConnected);
    // Every property is required.
    const std::vector<std::string> names = [&] {
      se::Value r;
      // The names come from props itself, so a property added there is also tested for absence.
      // For type 3 the text is bodyA,bodyB,collideConnected,length,frequencyHz,dampingRatio.
      run("['bodyA', 'bodyB', 'collideConnected'].concat(Object.keys(props[" + t + "])).join()",
          &r);
      std::vector<std::string> out;
      std::string all = r.toString();
      // Splits at commas. When none is left, comma becomes the text's length, so the last name is
      // still added and start then passes the end: "a,b" has size 3 and gives the starts 0 and 2,
      // and 4 stops the loop.
      for (size_t start = 0, comma; start <= all.size(); start = comma + 1) {
        comma = all.find(',', start);
        if (comma == std::string::npos) comma = all.size();
        out.push_back(all.substr(start, comma - start));
      }
      return out;
    }();
    for (const std::string& omit : names) {
      // A new definition for each omission, so nothing read in an earlier round can stand in for
      // the missing property.
      JointDefinition partialDefinition(type);
      b2JointDef* partial = partialDefinition.get();
      EXPECT_FALSE(convert(
          "jointDef(" + t + ", '" + omit + "')", partial,
          [&](const se::Value& v, b2JointDef* d) { return seval_to_b2JointDef(v, type, d); }))
          << type << " without " << omit;
      // The common part is reset; the type's own members keep what was read.
      EXPECT_EQ(partial->type, e_unknownJoint);
      EXPECT_EQ(partial->bodyA, nullptr);
      EXPECT_EQ(partial->bodyB, nullptr);
      EXPECT_FALSE(partial->collideConnected);
    }
  }
  EXPECT_EQ(JointDefinition(0).get(), nullptr);
  EXPECT_EQ(JointDefinition(12).get(), nullptr);
}

TEST_F(DefinitionTest, JointDefinitionValuesBox2DCannotTake) {
  // The ground is bodyA of rev but bodyB of revOnGround. The gear joint in the test above is
  // accepted with two joints that have the ground as bodyA; a row below expects a refusal when the
  // second has it as bodyB.
  run("var a = body(0, 4), b = body(1, 4), v = {x: 0, y: 0};"
      "var dist = w.CreateJoint({type: 3, bodyA: a, bodyB: b, collideConnected: false,"
      "  length: 1, frequencyHz: 0, dampingRatio: 0});"
      "var rev = w.CreateJoint({type: 1, bodyA: ground, bodyB: a, collideConnected: false,"
      "  localAnchorA: v, localAnchorB: v, lowerAngle: 0, referenceAngle: 0, upperAngle: 1,"
      "  maxMotorTorque: 0, motorSpeed: 0, enableLimit: false, enableMotor: false});"
      "var revOnGround = w.CreateJoint({type: 1, bodyA: a, bodyB: ground, collideConnected: false,"
      "  localAnchorA: v, localAnchorB: v, lowerAngle: 0, referenceAngle: 0, upperAngle: 1,"
      "  maxMotorTorque: 0, motorSpeed: 0, enableLimit: false, enableMotor: false});"
      "function def(type, fields) { var d = {bodyA: a, bodyB: b, collideConnected: false};"
      "  for (var k in fields) d[k] = fields[k]; return d; }");
  struct Case {
    // Each row breaks one rule and is otherwise complete, so a wrong result points at that rule: a
    // body joined to itself, a negative damping ratio or force, a lower limit of 2 above an upper
    // one of 1, a pulley ratio of 0, a gear on a distance joint.
    int type;
    const char* definition;
  } cases[] = {
      {3, "def(3, {bodyB: a, length: 1, frequencyHz: 0, dampingRatio: 0})"},
      {3, "def(3, {bodyA: null, length: 1, frequencyHz: 0, dampingRatio: 0})"},
      {3, "def(3, {bodyA: {}, length: 1, frequencyHz: 0, dampingRatio: 0})"},
      {3, "def(3, {bodyA: box(1, 1), length: 1, frequencyHz: 0, dampingRatio: 0})"},
      {3, "def(3, {collideConnected: 1, length: 1, frequencyHz: 0, dampingRatio: 0})"},
      {3, "def(3, {length: NaN, frequencyHz: 0, dampingRatio: 0})"},
      {3, "def(3, {length: 1, frequencyHz: 0, dampingRatio: -1})"},
      {2,
       "def(2, {localAnchorA: v, localAnchorB: v, localAxisA: {x: 1, y: 0},"
       " lowerTranslation: 2, referenceAngle: 0, upperTranslation: 1, maxMotorForce: 0,"
       " motorSpeed: 0, enableLimit: false, enableMotor: false})"},
      {4,
       "def(4, {localAnchorA: v, localAnchorB: v, groundAnchorA: v, groundAnchorB: v,"
       " lengthB: 1, lengthA: 1, ratio: 0})"},
      {5, "def(5, {target: v, frequencyHz: 5, maxForce: -1, dampingRatio: 0.7})"},
      {6, "def(6, {valjoint1: dist, valjoint2: rev, ratio: 1})"},
      {6, "def(6, {valjoint1: rev, valjoint2: revOnGround, ratio: 1})"},
      {6, "def(6, {valjoint1: rev, valjoint2: a, ratio: 1})"},
      {9, "def(9, {localAnchorA: v, localAnchorB: v, maxForce: 1, maxTorque: -2})"},
      {10, "def(10, {localAnchorA: v, localAnchorB: v, maxLength: -3})"},
  };
  for (const Case& c : cases) {
    JointDefinition definition(c.type);
    b2JointDef* def = definition.get();
    EXPECT_FALSE(convert(c.definition, def, [&](const se::Value& v, b2JointDef* d) {
      return seval_to_b2JointDef(v, c.type, d);
    })) << c.definition;
    EXPECT_EQ(def->bodyA, nullptr) << c.definition;
  }
  // A distance joint's anchors are not read: they stay at the bodies' origins.
  b2DistanceJointDef distance;
  ASSERT_TRUE(
      convert("def(3, {localAnchorA: {x: 5, y: 5}, length: 2, frequencyHz: 0,"
              " dampingRatio: 0})",
              &distance, [](const se::Value& v, b2DistanceJointDef* d) {
                // The type has to match the structure passed, since length is written through a
                // base pointer into the b2DistanceJointDef behind it.
                return seval_to_b2JointDef(v, e_distanceJoint, d);
              }));
  EXPECT_EQ(distance.localAnchorA.x, 0.0f);
  EXPECT_EQ(distance.localAnchorA.y, 0.0f);
  EXPECT_EQ(distance.length, 2.0f);
}

// count is the exact number of points wanted: an array of two fails when three are asked for,
// after both were written, while surplus elements are ignored. A count of 0 is refused even for a
// filled array. An object with the keys 0 and 1 passes, so a real Array is not needed.
TEST_F(DefinitionTest, PointArrays) {
  struct Case {
    const char* array;
    uint32_t count;
    bool ok;
    int written;  // points written before the end or the failure
  } cases[] = {
      {"[{x: 1, y: 2}, {x: 3, y: 4}]", 0, false, 0},
      {"[{x: 1, y: 2}, {x: 3, y: 4}]", 3, false, 2},
      {"[{x: 1, y: 2}, {x: 3, y: 4}, {x: 5, y: 6}, {x: 7, y: 8}, {x: 9, y: 10}]", 2, true, 2},
      {"[{x: 1, y: 2}, {x: NaN, y: 4}]", 2, false, 1},
      {"[{x: 1, y: 2}, 7]", 2, false, 1},
      {"{0: {x: 1, y: 2}, 1: {x: 3, y: 4}}", 2, true, 2},
      {"'points'", 1, false, 0},
  };
  for (const Case& c : cases) {
    // Five slots hold the longest array in the table, so a reader that ignored count would write
    // where the check below sees it and not past the end.
    b2Vec2 points[5];
    for (b2Vec2& p : points) p.Set(-1, -1);
    EXPECT_EQ(convert(c.array, points,
                      [&](const se::Value& v, b2Vec2* out) {
                        return seval_to_array_of_b2Vec2(v, out, c.count);
                      }),
              c.ok)
        << c.array << " " << c.count;
    // Written points have x = 2i + 1, so 1 and then 3, and later slots must keep their -1. The
    // slot at i == written is not checked, because a failed read may have changed it: in the NaN
    // row that is points[1].
    for (int i = 0; i < 5; ++i) {
      if (i < c.written) {
        EXPECT_EQ(points[i].x, static_cast<float>(2 * i + 1)) << c.array << " " << i;
      } else if (i > c.written) {
        EXPECT_EQ(points[i].x, -1.0f) << c.array << " " << i;
      }
    }
  }
}

}  // namespace
