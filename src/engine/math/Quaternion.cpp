/*
 * Builds rotations from an axis and angle, chains them and applies them to vectors. Rotating a
 * vector assumes unit length, which createFromAxisAngle provides up to rounding; normalize can
 * restore it after long chains of products.
 */
#include "engine/math/Quaternion.h"

#include <cmath>

namespace gale {

const Quaternion Quaternion::ZERO(0.0f, 0.0f, 0.0f, 0.0f);
const Quaternion Quaternion::IDENTITY(0.0f, 0.0f, 0.0f, 1.0f);

Quaternion Quaternion::createFromAxisAngle(const Vec3& axis, float angle) {
  Vec3 n = axis.getNormalized();
  if (n.isZero()) return IDENTITY;
  float half = angle * 0.5f;
  float s = std::sin(half);
  return Quaternion(n.x * s, n.y * s, n.z * s, std::cos(half));
}

Quaternion Quaternion::operator*(const Quaternion& q) const {
  return Quaternion(w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
                    w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z);
}

Vec3 Quaternion::operator*(const Vec3& v) const {
  // v' = v + 2w(u x v) + 2u x (u x v), u the vector part.
  Vec3 u(x, y, z);
  // For a quarter turn about z and v = (1, 0, 0), uv is (0, 0.707, 0) and uuv is (-0.5, 0, 0), so
  // the sum is (0, 1, 0).
  Vec3 uv = u.cross(v);
  Vec3 uuv = u.cross(uv);
  return v + uv * (2.0f * w) + uuv * 2.0f;
}

void Quaternion::conjugate() {
  x = -x;
  y = -y;
  z = -z;
}

// For a unit quaternion this is the opposite rotation.
Quaternion Quaternion::getConjugated() const { return Quaternion(-x, -y, -z, w); }

void Quaternion::normalize() {
  float n = std::sqrt(x * x + y * y + z * z + w * w);
  // A zero quaternion has no direction and stays zero instead of becoming NaN.
  if (n == 0.0f) return;
  x /= n;
  y /= n;
  z /= n;
  w /= n;
}

}  // namespace gale
