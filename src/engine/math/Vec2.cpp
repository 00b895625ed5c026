/*
 * Implements the 2D vector operations that need square roots, trigonometry or clamping, along with
 * the shared constants. The get variants copy the vector and run the in-place method on the copy,
 * so both forms follow the same rules.
 */
#include "engine/math/Vec2.h"

#include <algorithm>
#include <cmath>

namespace gale {

const Vec2 Vec2::ZERO(0.0f, 0.0f);
const Vec2 Vec2::ONE(1.0f, 1.0f);
const Vec2 Vec2::UNIT_X(1.0f, 0.0f);
const Vec2 Vec2::UNIT_Y(0.0f, 1.0f);
const Vec2 Vec2::ANCHOR_MIDDLE(0.5f, 0.5f);
const Vec2 Vec2::ANCHOR_BOTTOM_LEFT(0.0f, 0.0f);
const Vec2 Vec2::ANCHOR_TOP_RIGHT(1.0f, 1.0f);

bool Vec2::fuzzyEquals(const Vec2& other, float variance) const {
  // Each axis is compared on its own, so with variance 1 the points (0, 0) and (1, 1) match
  // although they are about 1.41 apart.
  return std::fabs(x - other.x) <= variance && std::fabs(y - other.y) <= variance;
}

Vec2& Vec2::operator+=(const Vec2& v) {
  x += v.x;
  y += v.y;
  return *this;
}

Vec2& Vec2::operator-=(const Vec2& v) {
  x -= v.x;
  y -= v.y;
  return *this;
}

Vec2& Vec2::operator*=(float s) {
  x *= s;
  y *= s;
  return *this;
}

float Vec2::getLength() const { return std::sqrt(x * x + y * y); }

float Vec2::getAngle() const { return std::atan2(y, x); }

Vec2 Vec2::project(const Vec2& v) const {
  float lengthSq = v.getLengthSq();
  if (lengthSq == 0.0f) return Vec2::ZERO;
  // Projecting (3, 4) onto (2, 0) gives 6 / 4 = 1.5 times v, which is (3, 0).
  return v * (dot(v) / lengthSq);
}

Vec2 Vec2::rotateByAngle(const Vec2& pivot, float angle) const {
  // Rotation works about the origin, so the pivot is subtracted first and added back afterwards:
  // (2, 1) turned a quarter around (1, 1) becomes (1, 2).
  return pivot + (*this - pivot).rotate(Vec2(std::cos(angle), std::sin(angle)));
}

void Vec2::normalize() {
  float length = getLength();
  if (length == 0.0f) return;
  x /= length;
  y /= length;
}

Vec2 Vec2::getNormalized() const {
  Vec2 v(*this);
  v.normalize();
  return v;
}

void Vec2::clamp(const Vec2& min, const Vec2& max) {
  // std::max then std::min, so an inverted range yields `max` rather than undefined order.
  x = std::min(std::max(x, min.x), max.x);
  y = std::min(std::max(y, min.y), max.y);
}

Vec2 Vec2::getClampPoint(const Vec2& min, const Vec2& max) const {
  Vec2 v(*this);
  v.clamp(min, max);
  return v;
}

}  // namespace gale
