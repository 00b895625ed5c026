/*
 * Defines the Vec3 constants and the length-based operations, with getNormalized running normalize
 * on a copy.
 */
#include "engine/math/Vec3.h"

#include <cmath>

namespace gale {

const Vec3 Vec3::ZERO(0.0f, 0.0f, 0.0f);
const Vec3 Vec3::ONE(1.0f, 1.0f, 1.0f);
const Vec3 Vec3::UNIT_X(1.0f, 0.0f, 0.0f);
const Vec3 Vec3::UNIT_Y(0.0f, 1.0f, 0.0f);
const Vec3 Vec3::UNIT_Z(0.0f, 0.0f, 1.0f);

float Vec3::length() const { return std::sqrt(lengthSquared()); }

void Vec3::normalize() {
  float n = length();
  // Dividing by a zero length would turn the components into NaN, so callers can detect this case
  // with isZero.
  if (n == 0.0f) return;
  x /= n;
  y /= n;
  z /= n;
}

Vec3 Vec3::getNormalized() const {
  Vec3 v(*this);
  v.normalize();
  return v;
}

}  // namespace gale
