/*
 * Provides a 3D vector of floats with componentwise arithmetic, products and lengths. Lengths and
 * distances build on dot through lengthSquared, and equality is exact.
 */
#pragma once

namespace gale {

class Vec3 {
 public:
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr Vec3() = default;
  constexpr Vec3(float xx, float yy, float zz) : x(xx), y(yy), z(zz) {}

  static const Vec3 ZERO;
  static const Vec3 ONE;
  static const Vec3 UNIT_X;
  static const Vec3 UNIT_Y;
  static const Vec3 UNIT_Z;

  void set(float xx, float yy, float zz) {
    x = xx;
    y = yy;
    z = zz;
  }
  bool isZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }

  Vec3 operator+(const Vec3& v) const { return Vec3(x + v.x, y + v.y, z + v.z); }
  Vec3 operator-(const Vec3& v) const { return Vec3(x - v.x, y - v.y, z - v.z); }
  Vec3 operator-() const { return Vec3(-x, -y, -z); }
  Vec3 operator*(float s) const { return Vec3(x * s, y * s, z * s); }
  bool operator==(const Vec3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const Vec3& v) const { return !(*this == v); }

  float dot(const Vec3& v) const { return x * v.x + y * v.y + z * v.z; }
  // The result is perpendicular to both inputs and follows the right-hand rule: UNIT_X cross
  // UNIT_Y is UNIT_Z. Swapping the operands flips its sign, and parallel inputs such as (1, 0, 0)
  // and (2, 0, 0) give zero.
  Vec3 cross(const Vec3& v) const {
    return Vec3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
  }
  float length() const;
  // This avoids the square root, so it is the cheaper choice for comparing lengths.
  float lengthSquared() const { return dot(*this); }
  float distance(const Vec3& v) const { return (*this - v).length(); }
  // Scales to unit length in place; a zero vector stays zero.
  void normalize();
  Vec3 getNormalized() const;
};

}  // namespace gale
