#pragma once

#include "engine/math/Vec3.h"

namespace gale {

// A rotation in 3D space, (x, y, z) the vector part and w the scalar part. The default value is
// the identity rotation.
class Quaternion {
 public:
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  constexpr Quaternion() = default;
  constexpr Quaternion(float xx, float yy, float zz, float ww) : x(xx), y(yy), z(zz), w(ww) {}
  // Rotation of `angle` radians around `axis` (normalised here; a zero axis gives the identity).
  static Quaternion createFromAxisAngle(const Vec3& axis, float angle);

  static const Quaternion ZERO;
  static const Quaternion IDENTITY;

  bool operator==(const Quaternion& q) const {
    return x == q.x && y == q.y && z == q.z && w == q.w;
  }
  bool operator!=(const Quaternion& q) const { return !(*this == q); }
  // Hamilton product: the rotation `q` followed by this one.
  Quaternion operator*(const Quaternion& q) const;
  Vec3 operator*(const Vec3& v) const;

  bool isIdentity() const { return *this == IDENTITY; }
  void conjugate();
  Quaternion getConjugated() const;
  void normalize();
};

}  // namespace gale
