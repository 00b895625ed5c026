/*
 * Builds, combines and inverts 2D affine transforms and applies them to points, sizes and boxes.
 * The functions take their inputs by const reference and return new values, so they share no state
 * beyond the constant IDENTITY. Translate, rotate and scale put the new step before the existing
 * transform, whereas concat puts its second argument after its first.
 */
#include "engine/math/AffineTransform.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Log.h"

namespace gale {

const AffineTransform AffineTransform::IDENTITY = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

AffineTransform AffineTransformMake(float a, float b, float c, float d, float tx, float ty) {
  return AffineTransform{a, b, c, d, tx, ty};
}

Vec2 PointApplyAffineTransform(const Vec2& p, const AffineTransform& t) {
  return Vec2(t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty);
}

Size SizeApplyAffineTransform(const Size& s, const AffineTransform& t) {
  return Size(t.a * s.width + t.c * s.height, t.b * s.width + t.d * s.height);
}

Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& t) {
  const Vec2 corners[4] = {
      PointApplyAffineTransform(Vec2(rect.getMinX(), rect.getMinY()), t),
      PointApplyAffineTransform(Vec2(rect.getMaxX(), rect.getMinY()), t),
      PointApplyAffineTransform(Vec2(rect.getMinX(), rect.getMaxY()), t),
      PointApplyAffineTransform(Vec2(rect.getMaxX(), rect.getMaxY()), t),
  };
  // Seeding from a real corner rather than from zero keeps the origin out of the box. A quarter
  // turn (a=0, b=1, c=-1, d=0) of Rect(0, 0, 2, 1) gives corners spanning (-1, 0) to (0, 2), hence
  // Rect(-1, 0, 1, 2).
  float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (const Vec2& p : corners) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return Rect(minX, minY, maxX - minX, maxY - minY);
}

AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty) {
  // The offset goes through the linear part first, so under a scale of 2 a translation by 5 adds
  // 10 to tx.
  return {t.a, t.b, t.c, t.d, t.tx + t.a * tx + t.c * ty, t.ty + t.b * tx + t.d * ty};
}

AffineTransform AffineTransformRotate(const AffineTransform& t, float angle) {
  float s = std::sin(angle);
  float c = std::cos(angle);
  return {t.a * c + t.c * s, t.b * c + t.d * s, t.c * c - t.a * s, t.d * c - t.b * s, t.tx, t.ty};
}

AffineTransform AffineTransformScale(const AffineTransform& t, float sx, float sy) {
  return {t.a * sx, t.b * sx, t.c * sy, t.d * sy, t.tx, t.ty};
}

AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2) {
  return {t1.a * t2.a + t1.b * t2.c,           t1.a * t2.b + t1.b * t2.d,
          t1.c * t2.a + t1.d * t2.c,           t1.c * t2.b + t1.d * t2.d,
          t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty};
}

bool AffineTransformEqualToTransform(const AffineTransform& t1, const AffineTransform& t2) {
  return t1.a == t2.a && t1.b == t2.b && t1.c == t2.c && t1.d == t2.d && t1.tx == t2.tx &&
         t1.ty == t2.ty;
}

AffineTransform AffineTransformInvert(const AffineTransform& t) {
  float det = t.a * t.d - t.b * t.c;
  if (det == 0.0f || !std::isfinite(det)) {
    log("AffineTransformInvert: singular transform (determinant %g), left unchanged",
        static_cast<double>(det));
    return t;
  }
  float inv = 1.0f / det;
  // The new offset is the old one negated and passed through the inverted linear part. For {2, 0,
  // 0, 4, 6, 8} the determinant is 8 and the result is {0.5, 0, 0, 0.25, -3, -2}.
  return {inv * t.d,
          -inv * t.b,
          -inv * t.c,
          inv * t.a,
          inv * (t.c * t.ty - t.d * t.tx),
          inv * (t.b * t.tx - t.a * t.ty)};
}

}  // namespace gale
