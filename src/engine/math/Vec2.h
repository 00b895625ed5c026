#pragma once

namespace gale {

// A point or vector in 2D space. The free operations game scripts use on points (add, midpoint,
// perpendicular, projection, complex rotation, clamping, lengths) are members here.
class Vec2 {
 public:
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vec2() = default;
  constexpr Vec2(float xx, float yy) : x(xx), y(yy) {}

  static const Vec2 ZERO;
  static const Vec2 ONE;
  static const Vec2 UNIT_X;
  static const Vec2 UNIT_Y;
  static const Vec2 ANCHOR_MIDDLE;
  static const Vec2 ANCHOR_BOTTOM_LEFT;
  static const Vec2 ANCHOR_TOP_RIGHT;

  void set(float xx, float yy) {
    x = xx;
    y = yy;
  }
  bool isZero() const { return x == 0.0f && y == 0.0f; }
  bool equals(const Vec2& other) const { return x == other.x && y == other.y; }
  // True when both coordinates differ by at most `variance`.
  bool fuzzyEquals(const Vec2& other, float variance) const;

  Vec2 operator+(const Vec2& v) const { return Vec2(x + v.x, y + v.y); }
  Vec2 operator-(const Vec2& v) const { return Vec2(x - v.x, y - v.y); }
  Vec2 operator-() const { return Vec2(-x, -y); }
  Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
  // Division by zero is the caller's choice: it gives infinities, as float division does.
  Vec2 operator/(float s) const { return Vec2(x / s, y / s); }
  Vec2& operator+=(const Vec2& v);
  Vec2& operator-=(const Vec2& v);
  Vec2& operator*=(float s);
  bool operator==(const Vec2& v) const { return equals(v); }
  bool operator!=(const Vec2& v) const { return !equals(v); }
  bool operator<(const Vec2& v) const { return x < v.x || (x == v.x && y < v.y); }

  float dot(const Vec2& v) const { return x * v.x + y * v.y; }
  // The z component of the 3D cross product of (x, y, 0) and (v.x, v.y, 0).
  float cross(const Vec2& v) const { return x * v.y - y * v.x; }
  float getLength() const;
  float getLengthSq() const { return dot(*this); }
  float getDistance(const Vec2& v) const { return (*this - v).getLength(); }
  float getDistanceSq(const Vec2& v) const { return (*this - v).getLengthSq(); }
  // Angle of the vector against the x axis, in radians, counter-clockwise, in (-pi, pi].
  float getAngle() const;
  Vec2 getMidpoint(const Vec2& v) const { return Vec2((x + v.x) * 0.5f, (y + v.y) * 0.5f); }
  // Perpendicular turned a quarter counter-clockwise: (-y, x).
  Vec2 getPerp() const { return Vec2(-y, x); }
  // Perpendicular turned a quarter clockwise: (y, -x).
  Vec2 getRPerp() const { return Vec2(y, -x); }
  // This vector projected onto `v`; the zero vector when `v` has no length.
  Vec2 project(const Vec2& v) const;
  // Complex multiplication: rotates this vector by the angle of `v` and scales it by its length.
  Vec2 rotate(const Vec2& v) const { return Vec2(x * v.x - y * v.y, x * v.y + y * v.x); }
  // Inverse of rotate() for a unit `v`.
  Vec2 unrotate(const Vec2& v) const { return Vec2(x * v.x + y * v.y, y * v.x - x * v.y); }
  // Rotates this point around `pivot` by `angle` radians, counter-clockwise.
  Vec2 rotateByAngle(const Vec2& pivot, float angle) const;
  // Scales to unit length in place; a zero vector stays zero.
  void normalize();
  Vec2 getNormalized() const;
  // Clamps each coordinate into [min, max] of the same coordinate.
  void clamp(const Vec2& min, const Vec2& max);
  Vec2 getClampPoint(const Vec2& min, const Vec2& max) const;
  Vec2 lerp(const Vec2& to, float alpha) const { return *this * (1.0f - alpha) + to * alpha; }
};

inline Vec2 operator*(float s, const Vec2& v) { return v * s; }

using Point = Vec2;

}  // namespace gale
