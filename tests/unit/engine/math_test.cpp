/*
 * Checks the vector, rectangle, affine, matrix and quaternion types of the math headers against
 * numbers worked out by hand. The tests share no state, so they can run in any order. Results that
 * pass through trigonometry are mostly compared with a tolerance, while plain arithmetic is
 * compared exactly or with EXPECT_FLOAT_EQ. Affine and matrix composition are written in opposite
 * orders: AffineTransformConcat takes the transform applied first as its first argument, while a
 * Mat4 product applies its right operand first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/math/AffineTransform.h"
#include "engine/math/Geometry.h"
#include "engine/math/Mat4.h"
#include "engine/math/MathBase.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vec2.h"

namespace {

using gale::AffineTransform;
using gale::Mat4;
using gale::Rect;
using gale::Size;
using gale::Vec2;
using gale::Vec3;
using gale::Vec4;

// The tolerance is absolute because a quarter turn leaves a tiny residue where zero is expected,
// and a comparison relative to zero would reject it.
void expectVec2(const Vec2& actual, float x, float y) {
  EXPECT_NEAR(actual.x, x, 1e-5f);
  EXPECT_NEAR(actual.y, y, 1e-5f);
}

// One row of the table below. `op` is a plain function pointer, so its lambda can capture nothing;
// it runs only inside the loop, where SCOPED_TRACE adds the row's name to a failure.
struct PointCase {
  const char* name;
  Vec2 (*op)();
  Vec2 expected;
};

// Rotation multiplies the vectors as complex numbers: (1 + 2i) * i = -2 + i. A rotation vector of
// length 5 such as (3, 4) therefore also scales by 5.
TEST(Vec2, PointOperations) {
  // Projecting (2, 0) onto (1, 1) scales the target by dot / squared length = 2 / 2 = 1. A zero
  // target or a zero vector to normalize would divide by zero, so both must give (0, 0). Rotating
  // (2, 1) about (1, 1) turns the offset (1, 0) into (0, 1), hence (1, 2).
  const PointCase cases[] = {
      {"add", [] { return Vec2(1, 2) + Vec2(3, 4); }, Vec2(4, 6)},
      {"sub", [] { return Vec2(1, 2) - Vec2(3, 5); }, Vec2(-2, -3)},
      {"neg", [] { return -Vec2(1, -2); }, Vec2(-1, 2)},
      {"mult", [] { return Vec2(1.5f, -2) * 2.0f; }, Vec2(3, -4)},
      {"midpoint", [] { return Vec2(0, 0).getMidpoint(Vec2(4, 2)); }, Vec2(2, 1)},
      {"perp", [] { return Vec2(1, 2).getPerp(); }, Vec2(-2, 1)},
      {"rperp", [] { return Vec2(1, 2).getRPerp(); }, Vec2(2, -1)},
      {"project", [] { return Vec2(2, 3).project(Vec2(4, 0)); }, Vec2(2, 0)},
      {"project diagonal", [] { return Vec2(2, 0).project(Vec2(1, 1)); }, Vec2(1, 1)},
      {"project onto zero", [] { return Vec2(2, 3).project(Vec2::ZERO); }, Vec2(0, 0)},
      {"rotate", [] { return Vec2(1, 2).rotate(Vec2(0, 1)); }, Vec2(-2, 1)},
      {"rotate scales", [] { return Vec2(1, 0).rotate(Vec2(3, 4)); }, Vec2(3, 4)},
      {"unrotate", [] { return Vec2(-2, 1).unrotate(Vec2(0, 1)); }, Vec2(1, 2)},
      {"normalize", [] { return Vec2(3, 4).getNormalized(); }, Vec2(0.6f, 0.8f)},
      {"normalize zero", [] { return Vec2::ZERO.getNormalized(); }, Vec2(0, 0)},
      {"clamp", [] { return Vec2(5, -5).getClampPoint(Vec2(0, 0), Vec2(2, 2)); }, Vec2(2, 0)},
      {"clamp inside", [] { return Vec2(1, 1).getClampPoint(Vec2(0, 0), Vec2(2, 2)); }, Vec2(1, 1)},
      {"rotate by angle", [] { return Vec2(2, 1).rotateByAngle(Vec2(1, 1), gale::kPi / 2); },
       Vec2(1, 2)},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectVec2(c.op(), c.expected.x, c.expected.y);
  }
}

TEST(Vec2, ScalarOperations) {
  EXPECT_FLOAT_EQ(Vec2(1, 0).dot(Vec2(0, 1)), 0.0f);
  EXPECT_FLOAT_EQ(Vec2(2, 3).dot(Vec2(4, 5)), 23.0f);
  // The cross product is x1 * y2 - y1 * x2, so swapping the operands flips its sign.
  EXPECT_FLOAT_EQ(Vec2(1, 0).cross(Vec2(0, 1)), 1.0f);
  EXPECT_FLOAT_EQ(Vec2(0, 1).cross(Vec2(1, 0)), -1.0f);
  EXPECT_FLOAT_EQ(Vec2(3, 4).getLength(), 5.0f);
  EXPECT_FLOAT_EQ(Vec2(3, 4).getLengthSq(), 25.0f);
  EXPECT_FLOAT_EQ(Vec2(1, 1).getDistance(Vec2(4, 5)), 5.0f);
  EXPECT_FLOAT_EQ(Vec2(1, 1).getDistanceSq(Vec2(4, 5)), 25.0f);
  EXPECT_FLOAT_EQ(Vec2(0, 2).getAngle(), gale::kPi / 2);
  EXPECT_TRUE(Vec2::ZERO.isZero());
  EXPECT_EQ(Vec2(1, 2), Vec2(1, 2));
  EXPECT_NE(Vec2(1, 2), Vec2(2, 1));
}

TEST(Rect, EdgesAndCombinations) {
  Rect r(10, 20, 30, 40);
  EXPECT_FLOAT_EQ(r.getMinX(), 10);
  EXPECT_FLOAT_EQ(r.getMidX(), 25);
  EXPECT_FLOAT_EQ(r.getMaxX(), 40);
  EXPECT_FLOAT_EQ(r.getMinY(), 20);
  EXPECT_FLOAT_EQ(r.getMidY(), 40);
  EXPECT_FLOAT_EQ(r.getMaxY(), 60);

  // Both the lower and the upper edges count as inside, so two rectangles that share an edge both
  // contain the points on it.
  struct {
    Vec2 point;
    bool inside;
  } points[] = {{{10, 20}, true},
                {{40, 60}, true},
                {{25, 40}, true},
                {{9.9f, 30}, false},
                {{20, 60.1f}, false}};
  for (const auto& p : points) {
    EXPECT_EQ(r.containsPoint(p.point), p.inside) << p.point.x << "," << p.point.y;
  }

  EXPECT_TRUE(r.intersectsRect(Rect(40, 60, 5, 5)));  // touching corners
  EXPECT_FALSE(r.intersectsRect(Rect(41, 20, 5, 5)));
  EXPECT_TRUE(r.intersectsRect(Rect(0, 0, 100, 100)));  // containing
  // The union spans x from 0 to 40 and y from 20 to max(60, 70) = 70, which gives the height of
  // 50.
  EXPECT_EQ(r.unionWithRect(Rect(0, 50, 5, 20)), Rect(0, 20, 40, 50));
  // The nearest point of the rectangle is (40, 40), exactly one radius away, and touching counts.
  // One unit further out the distance is 6 and the circle misses.
  EXPECT_TRUE(r.intersectsCircle(Vec2(45, 40), 5.0f));
  EXPECT_FALSE(r.intersectsCircle(Vec2(46, 40), 5.0f));
  EXPECT_EQ(Rect::ZERO, Rect(0, 0, 0, 0));
  EXPECT_EQ(Size(2, 3) * 2.0f, Size(4, 6));
}

TEST(AffineTransform, ApplyConcatInvert) {
  // The arguments are a, b, c, d, tx, ty, so (1, 1) goes to (2 * 1 + 10, 3 * 1 + 20).
  AffineTransform t = gale::AffineTransformMake(2, 0, 0, 3, 10, 20);
  expectVec2(gale::PointApplyAffineTransform(Vec2(1, 1), t), 12, 23);

  // Scale, then a quarter turn counter-clockwise, then a translation.
  AffineTransform rot = gale::AffineTransformRotate(AffineTransform::IDENTITY, gale::kPi / 2);
  AffineTransform move = gale::AffineTransformTranslate(AffineTransform::IDENTITY, 5, 0);
  // The point goes (1, 1) to (12, 23) by `t`, to (-23, 12) by the turn, and to (-18, 12) by the
  // move.
  AffineTransform all = gale::AffineTransformConcat(gale::AffineTransformConcat(t, rot), move);
  expectVec2(gale::PointApplyAffineTransform(Vec2(1, 1), all), 5 - 23, 12);

  AffineTransform inv = gale::AffineTransformInvert(all);
  expectVec2(gale::PointApplyAffineTransform(Vec2(-18, 12), inv), 1, 1);

  // The determinant is 1 * 4 - 2 * 2 = 0. Inversion then hands back its input, so the result
  // itself is the only sign that nothing was inverted.
  AffineTransform singular = gale::AffineTransformMake(1, 2, 2, 4, 0, 0);
  EXPECT_TRUE(
      gale::AffineTransformEqualToTransform(gale::AffineTransformInvert(singular), singular));

  // The corners turn to (0, 0), (0, 10), (-20, 0) and (-20, 10). The result is the upright box
  // around them, so width and height change places.
  Rect box = gale::RectApplyAffineTransform(Rect(0, 0, 10, 20), rot);
  EXPECT_NEAR(box.origin.x, -20, 1e-5f);
  EXPECT_NEAR(box.origin.y, 0, 1e-5f);
  EXPECT_NEAR(box.size.width, 20, 1e-5f);
  EXPECT_NEAR(box.size.height, 10, 1e-5f);
}

TEST(Mat4, StorageIsColumnMajor) {
  Mat4 t = Mat4::createTranslation(1, 2, 3);
  EXPECT_FLOAT_EQ(t.m[12], 1);
  EXPECT_FLOAT_EQ(t.m[13], 2);
  EXPECT_FLOAT_EQ(t.m[14], 3);
  // The constructor takes its values row by row although they are stored by column: the element at
  // zero-based row r and column c lands in m[c * 4 + r].
  Mat4 rows(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  EXPECT_FLOAT_EQ(rows.m[1], 5);  // row 2, column 1
  EXPECT_FLOAT_EQ(rows.m[4], 2);  // row 1, column 2
  // `get` counts rows and columns from zero, so this is the last value of the third row, stored in
  // m[14].
  EXPECT_FLOAT_EQ(rows.get(2, 3), 12);
  EXPECT_TRUE(Mat4().isIdentity());
}

TEST(Mat4, MultiplyAppliesRightOperandFirst) {
  Mat4 a(1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  Mat4 b(0, 1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 0, 0, 0, 0, 1);
  // The top right element is 1 * 5 + 2 * 6 + 0 * 0 + 0 * 1 = 17. The product b * a would have 5
  // there, so the check catches swapped operands.
  Mat4 ab = a * b;
  Mat4 expected(2, 1, 0, 17, 4, 3, 0, 39, 0, 0, 1, 0, 0, 0, 0, 1);
  EXPECT_EQ(ab, expected);

  // The point moves to (4, 1) and then doubles to (8, 2). The other order would give (5, 2).
  Mat4 moveThenScale = Mat4::createScale(2, 2, 1) * Mat4::createTranslation(3, 0, 0);
  expectVec2(moveThenScale.transformPoint(Vec2(1, 1)), 8, 2);
}

TEST(Mat4, InverseAndTransforms) {
  Mat4 m =
      Mat4::createTranslation(10, -4, 2) * Mat4::createRotationZ(0.7f) * Mat4::createScale(2, 3, 4);
  Mat4 inv = m.getInversed();
  Mat4 product = m * inv;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], Mat4::IDENTITY.m[i], 1e-5f) << i;
  // Only the scale contributes to the determinant: 2 * 3 * 4 = 24, as rotation and translation
  // each have determinant 1.
  EXPECT_NEAR(m.determinant(), 24.0f, 1e-4f);

  // A zero scale on y flattens the space. `inverse` works in place, so on failure it must return
  // false and leave the matrix as it was.
  Mat4 singular = Mat4::createScale(1, 0, 1);
  EXPECT_FALSE(singular.inverse());
  EXPECT_EQ(singular, Mat4::createScale(1, 0, 1));

  Vec3 p(1, 0, 0);
  Mat4::createRotationZ(gale::kPi / 2).transformPoint(&p);
  EXPECT_NEAR(p.x, 0, 1e-6f);
  EXPECT_NEAR(p.y, 1, 1e-6f);

  Vec3 v(1, 1, 1);
  Mat4::createTranslation(5, 5, 5).transformVector(&v);  // vectors ignore translation
  EXPECT_EQ(v, Vec3(1, 1, 1));
  Vec3 q(1, 1, 1);
  Mat4::createTranslation(5, 5, 5).transformPoint(&q);
  EXPECT_EQ(q, Vec3(6, 6, 6));
}

TEST(Mat4, Projections) {
  Mat4 ortho = Mat4::createOrthographicOffCenter(0, 405, 0, 720, -1024, 1024);
  expectVec2(ortho.transformPoint(Vec2(0, 0)), -1, -1);
  expectVec2(ortho.transformPoint(Vec2(405, 720)), 1, 1);
  expectVec2(ortho.transformPoint(Vec2(202.5f, 360)), 0, 0);

  // This form centres the volume on the origin, so the right edge is at half the width, 202.5, and
  // the bottom edge at -360.
  Mat4 centred = Mat4::createOrthographic(405, 720, -1, 1);
  expectVec2(centred.transformPoint(Vec2(202.5f, -360)), 1, -1);

  // A point on the near plane maps to depth -1, one on the far plane to +1.
  Mat4 persp = Mat4::createPerspective(60, 405.0f / 720.0f, 10, 1000);
  // The camera looks along negative z, so a point 10 in front of it has z = -10. Depth is only
  // meaningful after dividing by w.
  Vec4 nearPoint = persp * Vec4(0, 0, -10, 1);
  Vec4 farPoint = persp * Vec4(0, 0, -1000, 1);
  EXPECT_NEAR(nearPoint.z / nearPoint.w, -1.0f, 1e-5f);
  EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-4f);
  // The vertical scale is the cotangent of half the field of view, which is given in degrees: 60 /
  // 2 = 30.
  EXPECT_FLOAT_EQ(persp.m[5], 1.0f / std::tan(gale::degreesToRadians(30)));

  // With equal near and far planes the depth range is zero and the projection would divide by it.
  EXPECT_EQ(Mat4::createPerspective(60, 1, 5, 5), Mat4::IDENTITY);  // refused, logged

  // Seen from z = 10, the world origin lies 10 units ahead, which is z = -10 in view space.
  Mat4 view = Mat4::createLookAt(Vec3(0, 0, 10), Vec3(0, 0, 0), Vec3(0, 1, 0));
  Vec3 origin(0, 0, 0);
  view.transformPoint(&origin);
  EXPECT_EQ(origin, Vec3(0, 0, -10));
}

TEST(Quaternion, RotatesAroundAxis) {
  // The axis has length 2 on purpose: the turn must come out the same as around a unit axis.
  auto q = gale::Quaternion::createFromAxisAngle(Vec3(0, 0, 2), gale::kPi / 2);
  Vec3 r = q * Vec3(1, 0, 0);
  EXPECT_NEAR(r.x, 0, 1e-6f);
  EXPECT_NEAR(r.y, 1, 1e-6f);
  EXPECT_NEAR(r.z, 0, 1e-6f);

  Vec3 viaMatrix(1, 0, 0);
  Mat4::createRotation(q).transformPoint(&viaMatrix);
  EXPECT_NEAR(viaMatrix.y, 1, 1e-6f);

  // Two turns of 45 degrees multiplied together make the same quarter turn.
  auto half = gale::Quaternion::createFromAxisAngle(Vec3(0, 0, 1), gale::kPi / 4);
  Vec3 twice = (half * half) * Vec3(1, 0, 0);
  EXPECT_NEAR(twice.y, 1, 1e-6f);
  EXPECT_TRUE(gale::Quaternion().isIdentity());
  EXPECT_EQ(gale::Quaternion::ZERO, gale::Quaternion(0, 0, 0, 0));
}

}  // namespace
