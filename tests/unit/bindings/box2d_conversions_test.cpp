// Box2D's vectors, boxes and contact manifolds to and from plain script objects.
#include <box2d/b2_collision.h>
#include <box2d/b2_math.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bindings/manual/jsb_conversions.h"
#include "script_fixture.h"

namespace {

using Box2DConversions = ScriptTest;

// Reads each expression into a vector preset to a value no row expects, then checks the result,
// both floats and that no exception is pending. Numbers are not coerced: the string '1', true and
// null are refused, while an inherited x and y are accepted.
TEST_F(Box2DConversions, VectorReaderNeedsNumbersXAndY) {
  const struct {
    const char* expression;
    b2Vec2 expected;
    bool ok;
  } cases[] = {
      {"({x: 1, y: 2.5})", {1, 2.5f}, true},
      {"({x: -3, y: 0, z: 9})", {-3, 0}, true},
      {"Object.create({x: 3, y: 4})", {3, 4}, true},
      // Rounded to the nearest 32-bit float; Box2D asserts on what is not finite there.
      {"({x: 0.1, y: 3e38})", {0.1f, 3e38f}, true},
      {"({x: 0.1, y: 1e39})", {0, 0}, false},
      {"({x: NaN, y: 1})", {0, 0}, false},
      {"({x: 1, y: -Infinity})", {0, 0}, false},
      {"({x: '1', y: 2})", {0, 0}, false},
      {"({x: 1})", {0, 0}, false},
      {"({x: 1, y: null})", {0, 0}, false},
      {"({x: true, y: 2})", {0, 0}, false},
      {"[1, 2]", {0, 0}, false},
      {"5", {0, 0}, false},
      {"'{x: 1, y: 2}'", {0, 0}, false},
      {"null", {0, 0}, false},
      {"undefined", {0, 0}, false},
      {"({get x() { throw new Error('x'); }, y: 1})", {0, 0}, false},
      {"new Proxy({x: 1, y: 2}, {get: function() { throw 1; }})", {0, 0}, false},
  };
  for (const auto& c : cases) {
    // With {x: 0.1, y: 1e39} the x is good and the y is beyond a float's range. Neither the 7s nor
    // the 0.1 may remain afterwards: one bad member clears the whole vector.
    b2Vec2 out(7, 7);
    // Opened before the reader runs, so an exception from a getter or a Proxy trap that the reader
    // let through would show in HasCaught below.
    v8::TryCatch tryCatch(isolate());
    EXPECT_EQ(seval_to_b2Vec2(eval(c.expression), &out), c.ok) << c.expression;
    EXPECT_EQ(out.x, c.expected.x) << c.expression;
    EXPECT_EQ(out.y, c.expected.y) << c.expression;
    EXPECT_FALSE(tryCatch.HasCaught()) << c.expression;
  }
}

// The two corners succeed or fail together: with a lower corner of (1, 2) and an upper x of '3',
// the readable lower corner must still come back as (0, 0), not as (1, 2) or the preset 9s.
TEST_F(Box2DConversions, BoxReaderNeedsBothBoundsAsVectors) {
  const struct {
    const char* expression;
    b2Vec2 lower, upper;
    bool ok;
  } cases[] = {
      {"({lowerBound: {x: 1, y: 2}, upperBound: {x: 3, y: 4}})", {1, 2}, {3, 4}, true},
      {"({upperBound: {x: 3, y: 4}, lowerBound: {x: -1, y: -2}, extra: 1})",
       {-1, -2},
       {3, 4},
       true},
      {"({lowerBound: {x: 1, y: 2}})", {0, 0}, {0, 0}, false},
      {"({lowerBound: {x: 1, y: 2}, upperBound: {x: '3', y: 4}})", {0, 0}, {0, 0}, false},
      {"({lowerBound: 5, upperBound: {x: 3, y: 4}})", {0, 0}, {0, 0}, false},
      {"({lowerBound: null, upperBound: {x: 3, y: 4}})", {0, 0}, {0, 0}, false},
      {"({x: 1, y: 2, width: 3, height: 4})", {0, 0}, {0, 0}, false},
      {"({lowerBound: {x: 1, y: 2}, get upperBound() { throw 1; }})", {0, 0}, {0, 0}, false},
      {"7", {0, 0}, {0, 0}, false},
      {"undefined", {0, 0}, {0, 0}, false},
  };
  for (const auto& c : cases) {
    b2AABB out;
    out.lowerBound.Set(9, 9);
    out.upperBound.Set(9, 9);
    v8::TryCatch tryCatch(isolate());
    EXPECT_EQ(seval_to_b2AABB(eval(c.expression), &out), c.ok) << c.expression;
    EXPECT_EQ(out.lowerBound.x, c.lower.x) << c.expression;
    EXPECT_EQ(out.lowerBound.y, c.lower.y) << c.expression;
    EXPECT_EQ(out.upperBound.x, c.upper.x) << c.expression;
    EXPECT_EQ(out.upperBound.y, c.upper.y) << c.expression;
    EXPECT_FALSE(tryCatch.HasCaught()) << c.expression;
  }
}

// Writes one vector twice to show that the calls share no object, then takes a box through writer
// and reader. Floats are widened to script's doubles, not shortened, so 0.1f reads
// 0.10000000149011612.
TEST_F(Box2DConversions, WritersMakeFreshPlainObjectsOfWidenedFloats) {
  se::Value first;
  se::Value second;
  const b2Vec2 v(1, 0.1f);
  ASSERT_TRUE(b2Vec2_to_seval(v, &first));
  ASSERT_TRUE(b2Vec2_to_seval(v, &second));
  EXPECT_EQ(json(first), R"({"x":1,"y":0.10000000149011612})");
  // scriptTrue takes one value, which the expression calls out, so the other object is reached
  // through a global.
  global()->setProperty("first", first);
  EXPECT_TRUE(
      scriptTrue(second, "out !== first && Object.getPrototypeOf(out) === Object.prototype"));

  b2AABB box;
  box.lowerBound.Set(-1, -2);
  box.upperBound.Set(3, 4.5f);
  se::Value out;
  ASSERT_TRUE(b2AABB_to_seval(box, &out));
  EXPECT_EQ(json(out), R"({"lowerBound":{"x":-1,"y":-2},"upperBound":{"x":3,"y":4.5}})");
  // What the reader takes back is what the writer gave.
  b2AABB back;
  ASSERT_TRUE(seval_to_b2AABB(out, &back));
  EXPECT_EQ(back.upperBound.y, 4.5f);
}

// The two points differ in every member, so swapped points or fields would show. Comparing JSON
// text also fixes the order of the properties. The type comes out as the enum's number, 2 for
// e_faceB.
TEST_F(Box2DConversions, ManifoldGivesItsPointsInOrder) {
  b2Manifold manifold;
  manifold.type = b2Manifold::e_faceB;
  manifold.localPoint.Set(1, 2);
  manifold.localNormal.Set(0, -1);
  manifold.pointCount = 2;
  manifold.points[0].localPoint.Set(0.5f, 0);
  manifold.points[0].normalImpulse = 3;
  manifold.points[0].tangentImpulse = 0.25f;
  manifold.points[1].localPoint.Set(-0.5f, 0);
  manifold.points[1].normalImpulse = 0.1f;
  manifold.points[1].tangentImpulse = -1;
  se::Value out;
  ASSERT_TRUE(b2Manifold_to_seval(manifold, &out));
  EXPECT_EQ(json(out),
            R"({"localPoint":{"x":1,"y":2},"localNormal":{"x":0,"y":-1},"pointCount":2,"type":2,)"
            R"("points":[{"normalImpulse":3,"tangentImpulse":0.25,"localPoint":{"x":0.5,"y":0}},)"
            R"({"normalImpulse":0.10000000149011612,"tangentImpulse":-1,)"
            R"("localPoint":{"x":-0.5,"y":0}}]})");

  // The same manifold is used again with both points still filled, so the empty array shows that
  // pointCount alone decides how many are given.
  manifold.pointCount = 0;
  manifold.type = b2Manifold::e_circles;
  ASSERT_TRUE(b2Manifold_to_seval(manifold, &out));
  EXPECT_TRUE(scriptTrue(out,
                         "Array.isArray(out.points) && out.points.length === 0 && "
                         "out.pointCount === 0 && out.type === 0"));

  // A corrupt count never reads past the two points a manifold holds.
  manifold.pointCount = 7;
  // The count is passed on as it stands, 7, while the array stops at two entries, so script has to
  // loop by points.length.
  ASSERT_TRUE(b2Manifold_to_seval(manifold, &out));
  EXPECT_TRUE(scriptTrue(out, "out.pointCount === 7 && out.points.length === 2"));
  manifold.pointCount = -3;
  ASSERT_TRUE(b2Manifold_to_seval(manifold, &out));
  EXPECT_TRUE(scriptTrue(out, "out.points.length === 0"));
}

}  // namespace
