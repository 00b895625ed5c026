#pragma once

#include "engine/math/Geometry.h"

namespace gale {

// A 2D affine transform mapping (x, y) to (a*x + c*y + tx, b*x + d*y + ty).
struct AffineTransform {
  float a = 1.0f;
  float b = 0.0f;
  float c = 0.0f;
  float d = 1.0f;
  float tx = 0.0f;
  float ty = 0.0f;

  static const AffineTransform IDENTITY;
};

AffineTransform AffineTransformMake(float a, float b, float c, float d, float tx, float ty);
Vec2 PointApplyAffineTransform(const Vec2& point, const AffineTransform& t);
// Applies the linear part only (no translation).
Size SizeApplyAffineTransform(const Size& size, const AffineTransform& t);
// The axis-aligned box around the transformed corners of `rect`.
Rect RectApplyAffineTransform(const Rect& rect, const AffineTransform& t);
AffineTransform AffineTransformTranslate(const AffineTransform& t, float tx, float ty);
// Rotation by `angle` radians, counter-clockwise, applied before `t`.
AffineTransform AffineTransformRotate(const AffineTransform& t, float angle);
AffineTransform AffineTransformScale(const AffineTransform& t, float sx, float sy);
// `t1` followed by `t2`.
AffineTransform AffineTransformConcat(const AffineTransform& t1, const AffineTransform& t2);
bool AffineTransformEqualToTransform(const AffineTransform& t1, const AffineTransform& t2);
// The inverse; a singular transform gives itself back unchanged and logs.
AffineTransform AffineTransformInvert(const AffineTransform& t);

}  // namespace gale
