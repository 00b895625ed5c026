/*
 * Implements rectangle containment, overlap and union on top of the min and max edges that Rect
 * derives from origin and size.
 */
#include "engine/math/Geometry.h"

#include <algorithm>

namespace gale {

const Size Size::ZERO(0.0f, 0.0f);
const Rect Rect::ZERO(0.0f, 0.0f, 0.0f, 0.0f);

void Rect::setRect(float x, float y, float w, float h) {
  origin.set(x, y);
  size.setSize(w, h);
}

bool Rect::containsPoint(const Vec2& point) const {
  return point.x >= getMinX() && point.x <= getMaxX() && point.y >= getMinY() &&
         point.y <= getMaxY();
}

bool Rect::intersectsRect(const Rect& r) const {
  return !(getMaxX() < r.getMinX() || r.getMaxX() < getMinX() || getMaxY() < r.getMinY() ||
           r.getMaxY() < getMinY());
}

bool Rect::intersectsCircle(const Vec2& center, float radius) const {
  // The clamp needs min <= max, so width and height must not be negative. For Rect(0, 0, 4, 4),
  // centre (7, 8) and radius 5, the nearest point is (4, 4) and 9 + 16 <= 25 holds.
  Vec2 nearest(std::clamp(center.x, getMinX(), getMaxX()),
               std::clamp(center.y, getMinY(), getMaxY()));
  return nearest.getDistanceSq(center) <= radius * radius;
}

// An empty rectangle still counts as a point: Rect::ZERO joined with Rect(5, 5, 1, 1) gives
// Rect(0, 0, 6, 6).
Rect Rect::unionWithRect(const Rect& r) const {
  float minX = std::min(getMinX(), r.getMinX());
  float minY = std::min(getMinY(), r.getMinY());
  float maxX = std::max(getMaxX(), r.getMaxX());
  float maxY = std::max(getMaxY(), r.getMaxY());
  return Rect(minX, minY, maxX - minX, maxY - minY);
}

void Rect::merge(const Rect& r) { *this = unionWithRect(r); }

}  // namespace gale
