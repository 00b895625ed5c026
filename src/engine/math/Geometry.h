#pragma once

#include "engine/math/Vec2.h"

namespace gale {

class Size {
 public:
  float width = 0.0f;
  float height = 0.0f;

  constexpr Size() = default;
  constexpr Size(float w, float h) : width(w), height(h) {}
  explicit Size(const Vec2& v) : width(v.x), height(v.y) {}

  static const Size ZERO;

  explicit operator Vec2() const { return Vec2(width, height); }
  void setSize(float w, float h) {
    width = w;
    height = h;
  }
  bool equals(const Size& s) const { return width == s.width && height == s.height; }
  bool operator==(const Size& s) const { return equals(s); }
  bool operator!=(const Size& s) const { return !equals(s); }
  Size operator+(const Size& s) const { return Size(width + s.width, height + s.height); }
  Size operator-(const Size& s) const { return Size(width - s.width, height - s.height); }
  Size operator*(float a) const { return Size(width * a, height * a); }
  Size operator/(float a) const { return Size(width / a, height / a); }
};

// An axis-aligned rectangle: origin is the bottom-left corner for a non-negative size.
class Rect {
 public:
  Vec2 origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
  constexpr Rect(const Vec2& o, const Size& s) : origin(o), size(s) {}

  static const Rect ZERO;

  void setRect(float x, float y, float w, float h);
  float getMinX() const { return origin.x; }
  float getMidX() const { return origin.x + size.width * 0.5f; }
  float getMaxX() const { return origin.x + size.width; }
  float getMinY() const { return origin.y; }
  float getMidY() const { return origin.y + size.height * 0.5f; }
  float getMaxY() const { return origin.y + size.height; }
  bool equals(const Rect& r) const { return origin == r.origin && size == r.size; }
  bool operator==(const Rect& r) const { return equals(r); }
  bool operator!=(const Rect& r) const { return !equals(r); }
  // Edges count as inside.
  bool containsPoint(const Vec2& point) const;
  // True when the rectangles overlap or touch.
  bool intersectsRect(const Rect& r) const;
  // True when the circle reaches into the rectangle.
  bool intersectsCircle(const Vec2& center, float radius) const;
  // Smallest rectangle holding both.
  Rect unionWithRect(const Rect& r) const;
  // Grows this rectangle to hold `r` as well.
  void merge(const Rect& r);
};

}  // namespace gale
