/*
 * Records shapes in node space and turns them into world-space triangles for the renderer. The
 * public draw calls check their input, then append to three stores: indexed triangles, line end
 * pairs and points. Appending marks the cached chunks stale, and draw() rebuilds them through
 * buildWorld() only when they are stale or the transform has changed, then submits them. The
 * immediate path, drawNow(), builds chunks of its own and leaves that cache alone. Colours are
 * stored as given and line width is applied at build time, so both blend function and width affect
 * shapes already recorded.
 */
#include "engine/2d/DrawNode.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "engine/actions/ActionPath.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Renderer.h"

namespace gale {

namespace {

constexpr float kPi = 3.14159265358979f;
// Vertices per chunk: four per quad, so a chunk never splits one.
constexpr size_t kChunkVertices = 65532;

// False for NaN and for either infinity, in x or in y.
bool finite(const Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Alpha is clamped before it scales the other channels, so an alpha above 1 cannot brighten them.
// With premultiply, (1, 0.5, 0, 0.5) becomes the bytes (128, 64, 0, 128); without it, (255, 128,
// 0, 128).
Color4B toBytes(const Color4F& c, bool premultiply) {
  const float a = std::clamp(c.a, 0.0f, 1.0f);
  const float k = premultiply ? a : 1.0f;
  auto channel = [](float v) {
    // Clamped after the multiplication and before the cast, since a value above 255 would wrap in
    // a byte.
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
  };
  return Color4B(channel(c.r * k), channel(c.g * k), channel(c.b * k), channel(a));
}

// The segments of a circle-like fan: more for larger radii, at least 8.
unsigned int segmentsForRadius(float radius) {
  // Half the radius, truncated: a radius up to 16 gives 8 segments, 51 gives 25, and 128 or more
  // gives 64.
  return static_cast<unsigned int>(std::clamp(radius * 0.5f, 8.0f, 64.0f));
}

}  // namespace

// Returns null when init() fails, after dropping the creation reference. On success that reference
// goes to the autorelease pool, so a caller that keeps the node has to retain it or add it to a
// parent.
DrawNode* DrawNode::create(int lineWidth) {
  auto* node = new DrawNode(lineWidth);
  if (!node->init()) {
    node->release();
    return nullptr;
  }
  node->autorelease();
  return node;
}

// Goes through the setter so that the minimum width of 1 holds from the start.
DrawNode::DrawNode(int lineWidth) { setLineWidth(lineWidth); }

// --- checks ------------------------------------------------------------------------------------

bool DrawNode::usable(const char* caller, std::initializer_list<float> values,
                      const Color4F& color) {
  // Infinities are refused as well as NaN. Callers run this before they store anything, so a
  // refused shape leaves no partial data behind; an empty `values` list checks the colour alone.
  bool ok = std::isfinite(color.r) && std::isfinite(color.g) && std::isfinite(color.b) &&
            std::isfinite(color.a);
  for (float v : values) ok = ok && std::isfinite(v);
  if (!ok) log("DrawNode::%s: a coordinate, size or colour is not a number; skipped", caller);
  return ok;
}

// One bad point refuses the whole call, and only the first one is logged. A null pointer is
// accepted when the count is 0.
bool DrawNode::usablePoints(const char* caller, const Vec2* points, unsigned int count) {
  if (count > 0 && points == nullptr) {
    log("DrawNode::%s: no points", caller);
    return false;
  }
  for (unsigned int i = 0; i < count; ++i) {
    if (!finite(points[i])) {
      log("DrawNode::%s: point %u is not a number; skipped", caller, i);
      return false;
    }
  }
  return true;
}

// Limits only the top. A count of 0 passes through, so outline callers raise it to 1 and
// addCircleFan() raises it to 3. The cap also keeps their `i <= segments` loops finite, which the
// largest unsigned count would not.
unsigned int DrawNode::cappedSegments(const char* caller, unsigned int segments) const {
  if (segments <= kMaxSegments) return segments;
  log("DrawNode::%s: %u segments drawn as %u", caller, segments, kMaxSegments);
  return kMaxSegments;
}

// --- building blocks ---------------------------------------------------------------------------

void DrawNode::addTriangle(const Vec2& a, const Vec2& b, const Vec2& c, const Color4F& color) {
  // Becomes a shape of its own, so buildWorld() may start a new chunk between any two triangles.
  addShape({a, b, c}, {0, 1, 2}, color);
}

// Stores the indices as given, relative to this shape's first vertex; buildWorld() shifts them
// once it knows where the shape lands in a chunk.
void DrawNode::addShape(const std::vector<Vec2>& vertices, const std::vector<uint32_t>& indices,
                        const Color4F& color) {
  // A shape has to fit in one chunk, because its indices cannot reach into another. A larger one
  // is stored triangle by triangle, repeating shared vertices; the recursion goes one level deep,
  // since three vertices fit.
  if (vertices.size() > kChunkVertices) {
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
      addShape({vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]]},
               {0, 1, 2}, color);
    return;
  }
  // The offsets are the store sizes before this shape is appended, so this must come ahead of the
  // two insertions below. After one triangle {0, 3, 0, 3}, a four-vertex quad is recorded as {3,
  // 4, 3, 6}.
  _shapes.push_back(
      {static_cast<uint32_t>(_triangleVertices.size()), static_cast<uint32_t>(vertices.size()),
       static_cast<uint32_t>(_triangleIndices.size()), static_cast<uint32_t>(indices.size())});
  for (const Vec2& v : vertices) _triangleVertices.push_back({v, color});
  _triangleIndices.insert(_triangleIndices.end(), indices.begin(), indices.end());
  changed();
}

// Adds exactly two entries, which keeps `_lines` even; buildWorld() and getLineCount() rely on
// that pairing.
void DrawNode::addLine(const Vec2& a, const Vec2& b, const Color4F& color) {
  _lines.push_back({a, color});
  _lines.push_back({b, color});
  changed();
}

// Joins neighbours, so n points give n - 1 lines and fewer than two give none. Inner points are
// stored twice: 5 points make 4 lines and 8 entries.
void DrawNode::addPolyline(const std::vector<Vec2>& points, const Color4F& color) {
  for (size_t i = 1; i < points.size(); ++i) addLine(points[i - 1], points[i], color);
}

// Vertex 0 is the centre and the rim follows, its first point repeated at the end to close the
// circle. Three segments give 5 vertices and the triangles {0,1,2}, {0,2,3}, {0,3,4}. The scales
// apply after `angle`, so they stretch along the node's axes and `angle` only moves the starting
// point.
void DrawNode::addCircleFan(const Vec2& center, float radius, float angle, unsigned int segments,
                            float scaleX, float scaleY, const Color4F& color) {
  // Fewer than three segments enclose no area, and 0 would make the step below infinite.
  if (segments < 3) segments = 3;
  const float step = 2.0f * kPi / static_cast<float>(segments);
  std::vector<Vec2> vertices{center};
  std::vector<uint32_t> indices;
  for (unsigned int i = 0; i <= segments; ++i) {
    const float a = step * static_cast<float>(i) + angle;
    vertices.emplace_back(center.x + radius * std::cos(a) * scaleX,
                          center.y + radius * std::sin(a) * scaleY);
    // The rim point just added has index i + 1 and the one before it has i, so the first pass has
    // no triangle to close yet.
    if (i > 0) indices.insert(indices.end(), {0, i, i + 1});
  }
  addShape(vertices, indices, color);
}

// --- lines and points --------------------------------------------------------------------------

void DrawNode::drawPoint(const Vec2& point, float pointSize, const Color4F& color) {
  if (!usable("drawPoint", {point.x, point.y, pointSize}, color)) return;
  // The size is kept as given; buildWorld() treats a negative one as 0.
  _points.push_back({point, pointSize, color});
  changed();
}

void DrawNode::drawPoints(const Vec2* points, unsigned int count, const Color4F& color) {
  drawPoints(points, count, 1.0f, color);
}

void DrawNode::drawPoints(const Vec2* points, unsigned int count, float pointSize,
                          const Color4F& color) {
  // Checks the whole array before the first push, so either all the points are stored or none.
  if (!usable("drawPoints", {pointSize}, color) || !usablePoints("drawPoints", points, count))
    return;
  for (unsigned int i = 0; i < count; ++i) _points.push_back({points[i], pointSize, color});
  changed();
}

void DrawNode::drawLine(const Vec2& from, const Vec2& to, const Color4F& color) {
  if (!usable("drawLine", {from.x, from.y, to.x, to.y}, color)) return;
  addLine(from, to, color);
}

void DrawNode::drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
  // Takes two opposite corners: (0,0) and (10,5) give (0,0), (10,0), (10,5), (0,5). The overload
  // called here does the input check.
  drawRect(origin, Vec2(destination.x, origin.y), destination, Vec2(origin.x, destination.y),
           color);
}

void DrawNode::drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4,
                        const Color4F& color) {
  if (!usable("drawRect", {p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, p4.x, p4.y}, color)) return;
  // The first corner is repeated to get the fourth side.
  addPolyline({p1, p2, p3, p4, p1}, color);
}

void DrawNode::drawPoly(const Vec2* points, unsigned int count, bool closed, const Color4F& color) {
  if (!usable("drawPoly", {}, color) || !usablePoints("drawPoly", points, count)) return;
  std::vector<Vec2> line(points, points + count);
  // With two points, closing would lay a second line over the first, and a translucent colour
  // would blend twice.
  if (closed && count > 2) line.push_back(points[0]);
  addPolyline(line, color);
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                          bool drawLineToCenter, float scaleX, float scaleY, const Color4F& color) {
  if (!usable("drawCircle", {center.x, center.y, radius, angle, scaleX, scaleY}, color)) return;
  // At least one segment, because the step below divides by it.
  segments = std::max(1u, cappedSegments("drawCircle", segments));
  const float step = 2.0f * kPi / static_cast<float>(segments);
  std::vector<Vec2> line;
  line.reserve(segments + 2);
  // Runs to `segments` inclusive so that the last point meets the first. Four segments of radius
  // 10 at angle 0 give (10,0), (0,10), (-10,0), (0,-10), (10,0), up to rounding.
  for (unsigned int i = 0; i <= segments; ++i) {
    const float a = step * static_cast<float>(i) + angle;
    line.emplace_back(center.x + radius * std::cos(a) * scaleX,
                      center.y + radius * std::sin(a) * scaleY);
  }
  // Extends the outline from its closing rim point, so the spoke lies at `angle`.
  if (drawLineToCenter) line.push_back(center);
  addPolyline(line, color);
}

void DrawNode::drawCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                          bool drawLineToCenter, const Color4F& color) {
  drawCircle(center, radius, angle, segments, drawLineToCenter, 1.0f, 1.0f, color);
}

void DrawNode::drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination,
                              unsigned int segments, const Color4F& color) {
  if (!usable("drawQuadBezier",
              {origin.x, origin.y, control.x, control.y, destination.x, destination.y}, color))
    return;
  segments = std::max(1u, cappedSegments("drawQuadBezier", segments));
  std::vector<Vec2> line;
  for (unsigned int i = 0; i <= segments; ++i) {
    // Computed from i rather than summed up, so the last t is exactly 1 and the curve ends on
    // `destination`.
    const float t = static_cast<float>(i) / static_cast<float>(segments);
    const float u = 1.0f - t;
    // The three weights add up to 1. From (0,0) by control (10,20) to (20,0), t = 0.5 weighs them
    // 0.25, 0.5, 0.25 and gives (10,10).
    line.push_back(origin * (u * u) + control * (2.0f * u * t) + destination * (t * t));
  }
  addPolyline(line, color);
}

void DrawNode::drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2,
                               const Vec2& destination, unsigned int segments,
                               const Color4F& color) {
  if (!usable("drawCubicBezier",
              {origin.x, origin.y, control1.x, control1.y, control2.x, control2.y, destination.x,
               destination.y},
              color))
    return;
  segments = std::max(1u, cappedSegments("drawCubicBezier", segments));
  std::vector<Vec2> line;
  for (unsigned int i = 0; i <= segments; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(segments);
    const float u = 1.0f - t;
    // The same scheme with four weights: 0.125, 0.375, 0.375, 0.125 at t = 0.5. The curve starts
    // at `origin` and ends at `destination`, while the controls only pull it.
    line.push_back(origin * (u * u * u) + control1 * (3.0f * u * u * t) +
                   control2 * (3.0f * u * t * t) + destination * (t * t * t));
  }
  addPolyline(line, color);
}

void DrawNode::drawCardinalSpline(const std::vector<Vec2>& config, float tension,
                                  unsigned int segments, const Color4F& color) {
  // Must come first: with no points `last` would be -1, and the clamp in `point` would have no
  // valid range.
  if (config.empty()) return;
  if (!usable("drawCardinalSpline", {tension}, color) ||
      !usablePoints("drawCardinalSpline", config.data(), static_cast<unsigned int>(config.size())))
    return;
  segments = std::max(1u, cappedSegments("drawCardinalSpline", segments));
  // Signed, because the lookups below ask for p - 1, which is -1 in the first span.
  const auto last = static_cast<std::ptrdiff_t>(config.size()) - 1;
  // Lookups beyond either end repeat the end point, which gives the first and last spans the four
  // points they need.
  auto point = [&](std::ptrdiff_t i) { return config[std::clamp<std::ptrdiff_t>(i, 0, last)]; };
  // The share of the whole curve that one span between neighbouring points takes. The floor of 1
  // avoids a division by zero for a single point.
  const float delta = 1.0f / static_cast<float>(std::max<std::ptrdiff_t>(last, 1));
  std::vector<Vec2> line;
  for (unsigned int i = 0; i <= segments; ++i) {
    const float dt = static_cast<float>(i) / static_cast<float>(segments);
    std::ptrdiff_t p;
    float lt;
    // At the very end the division below would pick a span starting at the last point, so the last
    // real span is used at its far end instead.
    if (dt >= 1.0f) {
      p = std::max<std::ptrdiff_t>(last - 1, 0);
      lt = 1.0f;
    } else {
      // Span number, then the position inside it. With 5 points delta is 0.25, so dt = 0.375 gives
      // p = 1 and lt = 0.5, blending points 0 to 3.
      p = static_cast<std::ptrdiff_t>(dt / delta);
      lt = (dt - delta * static_cast<float>(p)) / delta;
    }
    line.push_back(
        cardinalSplineAt(point(p - 1), point(p), point(p + 1), point(p + 2), tension, lt));
  }
  addPolyline(line, color);
}

void DrawNode::drawCardinalSpline(PointArray* config, float tension, unsigned int segments,
                                  const Color4F& color) {
  // A null array draws nothing and logs nothing.
  if (config != nullptr) drawCardinalSpline(config->getControlPoints(), tension, segments, color);
}

void DrawNode::drawCatmullRom(const std::vector<Vec2>& points, unsigned int segments,
                              const Color4F& color) {
  // Shares the cardinal spline code with the tension fixed at 0.5, so its log lines name
  // drawCardinalSpline.
  drawCardinalSpline(points, 0.5f, segments, color);
}

void DrawNode::drawCatmullRom(PointArray* points, unsigned int segments, const Color4F& color) {
  drawCardinalSpline(points, 0.5f, segments, color);
}

// --- solid shapes ------------------------------------------------------------------------------

void DrawNode::drawDot(const Vec2& center, float radius, const Color4F& color) {
  if (!usable("drawDot", {center.x, center.y, radius}, color)) return;
  // Needs no cappedSegments() call: the count derived from the radius stays within 8 to 64.
  addCircleFan(center, radius, 0.0f, segmentsForRadius(radius), 1.0f, 1.0f, color);
}

// Builds body and round ends as one shape with shared corners. The ends meet the body along its
// short edges without overlapping it, so a translucent colour blends evenly.
void DrawNode::drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color) {
  if (!usable("drawSegment", {from.x, from.y, to.x, to.y, radius}, color)) return;
  const Vec2 along = to - from;
  const float length = along.getLength();
  // When both ends coincide there is no direction to divide by; a fixed normal turns the segment
  // into a dot.
  const Vec2 normal = length > 0.0f ? Vec2(-along.y / length, along.x / length) : Vec2(0, 1);
  const Vec2 side = normal * radius;
  // The body (vertices 0 to 3), then each round end as a fan around its end point over the
  // body's corners: more steps for larger radii.
  std::vector<Vec2> vertices{from + side, from - side, to + side, to - side};
  // Two triangles over the corners 0 and 1 at `from` and 2 and 3 at `to`, the even ones on the
  // normal's side.
  std::vector<uint32_t> indices{0, 1, 2, 3, 2, 1};
  // Triangles per round end: a radius of 2 gives 2, 10 gives 5, and 15 or more gives 8.
  const auto steps = static_cast<uint32_t>(std::clamp(std::lround(radius / 2.0f), 2L, 8L));
  const float start = std::atan2(normal.y, normal.x);
  if (radius < 2.0f) {
    // Thin segments: one quad reaching `radius` past each end covers what a round end would to
    // within a pixel, and keeps the software rasteriser off tiny end triangles, which cost it
    // several times the body.
    const Vec2 out = length > 0.0f ? along * (radius / length) : Vec2(radius, 0);
    // Same corner order as before, so `indices` still fits. From (0,0) to (10,0) with radius 1 the
    // corners are (-1,1), (-1,-1), (11,1), (11,-1).
    vertices = {from - out + side, from - out - side, to + out + side, to + out - side};
    addShape(vertices, indices, color);
    return;
  }
  // Both half turns run counter-clockwise and bulge away from the body: from corner 0 round to 1
  // at `from`, and from corner 3 round to 2 at `to`. A radius of 10 ends up with 14 vertices and
  // 12 triangles.
  for (int end = 0; end < 2; ++end) {
    const Vec2& c = end == 0 ? from : to;
    const float base = end == 0 ? start : start + kPi;
    const uint32_t centre = static_cast<uint32_t>(vertices.size());
    vertices.push_back(c);
    uint32_t previous = end == 0 ? 0 : 3;  // the corner the half turn starts from
    // Adds only the points strictly between the two corners, because the corners themselves are
    // body vertices.
    for (uint32_t i = 1; i < steps; ++i) {
      const float a = base + kPi * static_cast<float>(i) / static_cast<float>(steps);
      vertices.push_back(c + Vec2(std::cos(a), std::sin(a)) * radius);
      const auto rim = static_cast<uint32_t>(vertices.size() - 1);
      indices.insert(indices.end(), {centre, previous, rim});
      previous = rim;
    }
    // Closes the half turn on the opposite body corner.
    indices.insert(indices.end(), {centre, previous, end == 0 ? 1u : 2u});
  }
  addShape(vertices, indices, color);
}

void DrawNode::addFan(const Vec2* points, unsigned int count, const Color4F& color) {
  // Fewer than three points have no area, and count - 2 below would wrap around for 0 or 1.
  if (count < 3) return;
  std::vector<uint32_t> indices;
  indices.reserve((count - 2) * 3);
  // n points give n - 2 triangles: four points make {0,1,2} and {0,2,3}.
  for (uint32_t i = 2; i < count; ++i) indices.insert(indices.end(), {0, i - 1, i});
  addShape(std::vector<Vec2>(points, points + count), indices, color);
}

void DrawNode::drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color) {
  if (!usable("drawTriangle", {p1.x, p1.y, p2.x, p2.y, p3.x, p3.y}, color)) return;
  addTriangle(p1, p2, p3, color);
}

void DrawNode::drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color) {
  if (!usable("drawSolidRect", {origin.x, origin.y, destination.x, destination.y}, color)) return;
  // Split along the diagonal from `origin` to `destination` into two separate shapes, so a
  // rectangle adds 6 to the triangle vertex count.
  addTriangle(origin, Vec2(destination.x, origin.y), destination, color);
  addTriangle(origin, destination, Vec2(origin.x, destination.y), color);
}

void DrawNode::drawSolidPoly(const Vec2* points, unsigned int count, const Color4F& color) {
  if (!usable("drawSolidPoly", {}, color) || !usablePoints("drawSolidPoly", points, count)) return;
  addFan(points, count, color);
}

void DrawNode::drawPolygon(const Vec2* points, int count, const Color4F& fillColor,
                           float borderWidth, const Color4F& borderColor) {
  // Tested before the cast below, which would turn -1 into over four billion points.
  if (count < 0) {
    log("DrawNode::drawPolygon: the point count %d is negative", count);
    return;
  }
  const auto n = static_cast<unsigned int>(count);
  // Both colours are checked before the fill is stored, so a bad border colour skips the fill too.
  if (!usable("drawPolygon", {borderWidth}, fillColor) || !usable("drawPolygon", {}, borderColor) ||
      !usablePoints("drawPolygon", points, n))
    return;
  addFan(points, n, fillColor);
  // Border segments are centred on the edges: half of the band lies inside the polygon, and its
  // full width is twice `borderWidth`. Two points have no fill but still get a border.
  if (borderWidth > 0.0f && n > 1) {
    for (unsigned int i = 0; i < n; ++i)
      drawSegment(points[i], points[(i + 1) % n], borderWidth, borderColor);
  }
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                               float scaleX, float scaleY, const Color4F& color) {
  if (!usable("drawSolidCircle", {center.x, center.y, radius, angle, scaleX, scaleY}, color))
    return;
  // Only the upper limit is applied here; addCircleFan() sets the lower one of 3.
  addCircleFan(center, radius, angle, cappedSegments("drawSolidCircle", segments), scaleX, scaleY,
               color);
}

void DrawNode::drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                               const Color4F& color) {
  drawSolidCircle(center, radius, angle, segments, 1.0f, 1.0f, color);
}

// --- state -------------------------------------------------------------------------------------

void DrawNode::clear() {
  // These three stores go together, since shapes hold offsets into the other two. Line width and
  // blend function stay. The old chunks stay in `_world` too, but draw() returns early while
  // nothing is recorded.
  _triangleVertices.clear();
  _triangleIndices.clear();
  _shapes.clear();
  _lines.clear();
  _points.clear();
  changed();
}

void DrawNode::setLineWidth(int lineWidth) {
  // One width for the whole node: lines recorded earlier change with it at the next build.
  _lineWidth = static_cast<float>(std::max(lineWidth, 1));
  changed();
}

void DrawNode::setBlendFunc(const BlendFunc& blendFunc) {
  _blendFunc = blendFunc;
  changed();  // premultiplication follows the blend function
}

std::string DrawNode::getDescription() const {
  return "<DrawNode | Tag = " + std::to_string(_tag) + ">";
}

// --- drawing -----------------------------------------------------------------------------------

void DrawNode::buildWorld(const Mat4& transform, unsigned parts, std::vector<Chunk>& chunks) const {
  // Only a source factor of GL_ONE expects colours already multiplied by alpha; with others the
  // blending applies alpha itself.
  const bool premultiply = _blendFunc.src == GL_ONE;
  // Counts the chunks filled in this build. Chunks from the previous build are emptied and
  // refilled, which reuses their buffers.
  size_t used = 0;
  // Returns a chunk with space for `vertices` more, starting another when the current one would
  // overflow: 65530 held plus 4 exceeds 65532. A request must not exceed a whole chunk, which
  // addShape() ensures. The reference is good only until the next call, as adding a chunk may move
  // the others.
  auto room = [&](size_t vertices) -> Chunk& {
    if (used == 0 || chunks[used - 1].vertices.size() + vertices > kChunkVertices) {
      if (used == chunks.size()) chunks.emplace_back();
      chunks[used].vertices.clear();
      chunks[used].indices.clear();
      ++used;
    }
    return chunks[used - 1];
  };
  auto world = [&](const Vec2& p) {
    Vec3 v(p.x, p.y, 0.0f);
    transform.transformPoint(&v);
    return v;
  };
  // A quad around the world-space points a..b, `half` wide on each side.
  auto quad = [&](const Vec3& a, const Vec3& b, float half, const Color4B& ca, const Color4B& cb) {
    // The direction is taken after the transform, so `half` is a world-space distance that node
    // scaling does not change. From (0,0) to (10,0) with half 1, the corners are (0,1), (0,-1),
    // (10,1), (10,-1).
    Vec2 d(b.x - a.x, b.y - a.y);
    const float length = d.getLength();
    // Coinciding ends get a fixed normal to avoid dividing by zero; the quad then has no area.
    const Vec2 n = length > 0.0f ? Vec2(-d.y / length * half, d.x / length * half) : Vec2(0, half);
    Chunk& chunk = room(4);
    // Read before the pushes, when the size equals the index of the quad's first corner.
    const auto base = static_cast<unsigned short>(chunk.vertices.size());
    chunk.vertices.push_back({Vec3(a.x + n.x, a.y + n.y, a.z), ca, {}});
    chunk.vertices.push_back({Vec3(a.x - n.x, a.y - n.y, a.z), ca, {}});
    chunk.vertices.push_back({Vec3(b.x + n.x, b.y + n.y, b.z), cb, {}});
    chunk.vertices.push_back({Vec3(b.x - n.x, b.y - n.y, b.z), cb, {}});
    for (unsigned short k : kQuadIndices)
      chunk.indices.push_back(static_cast<unsigned short>(base + k));
  };

  // Triangles come first, then lines, then points, whatever order the draw calls were made in.
  if (parts & TRIANGLES) {
    for (const Shape& shape : _shapes) {
      // Asks for the whole shape's vertices at once, so that its indices all refer to one chunk.
      Chunk& chunk = room(shape.vertexCount);
      const auto base = static_cast<uint32_t>(chunk.vertices.size());
      for (uint32_t k = 0; k < shape.vertexCount; ++k) {
        const Vertex& v = _triangleVertices[shape.firstVertex + k];
        chunk.vertices.push_back({world(v.position), toBytes(v.color, premultiply), {}});
      }
      // Shape-relative indices become chunk-relative: index 2 of a shape placed at base 6 turns
      // into 8. The cast loses nothing, because a chunk's highest index is 65531.
      for (uint32_t k = 0; k < shape.indexCount; ++k)
        chunk.indices.push_back(
            static_cast<unsigned short>(base + _triangleIndices[shape.firstIndex + k]));
    }
  }
  if (parts & LINES) {
    const float half = _lineWidth * 0.5f;
    for (size_t i = 0; i + 1 < _lines.size(); i += 2) {
      quad(world(_lines[i].position), world(_lines[i + 1].position), half,
           toBytes(_lines[i].color, premultiply), toBytes(_lines[i + 1].color, premultiply));
    }
  }
  if (parts & POINTS) {
    // A point is a horizontal quad as long as it is wide. Size 4 at (10,10) runs from (8,10) to
    // (12,10) with half 2, covering 8 to 12 on both axes.
    for (const Point& p : _points) {
      const Vec3 c = world(p.position);
      const float half = std::max(p.size, 0.0f) * 0.5f;
      const Color4B color = toBytes(p.color, premultiply);
      quad(Vec3(c.x - half, c.y, c.z), Vec3(c.x + half, c.y, c.z), half, color, color);
    }
  }
  // Drops chunks left from a larger earlier build, which submit() would otherwise draw again.
  chunks.resize(used);
}

// The renderer gets the address of each command, set up with raw pointers into the chunk's
// vectors. Keep `chunks` alive and unchanged until those commands have run.
void DrawNode::submit(Renderer* renderer, std::vector<Chunk>& chunks) {
  for (Chunk& chunk : chunks) {
    if (chunk.indices.empty()) continue;
    chunk.command.init(
        _globalZOrder, nullptr, getGLProgramState(), _blendFunc,
        {chunk.vertices.data(), chunk.indices.data(), static_cast<int>(chunk.vertices.size()),
         static_cast<int>(chunk.indices.size())});
    renderer->addCommand(&chunk.command);
  }
}

void DrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  // Returning before the transform flag is looked at loses nothing: recording a shape marks the
  // chunks stale, so the next build uses the transform of that moment.
  if (_shapes.empty() && _lines.empty() && _points.empty()) return;
  if (!ensureGLProgramState(GLProgram::SHADER_NAME_COLOR)) return;
  renderer = rendererOrDirectors(renderer);
  // A still node reuses its world-space vertices; only the commands are set up again, with the
  // current order, program state and blend function.
  if (_worldDirty || (flags & FLAGS_TRANSFORM_DIRTY) != 0) {
    buildWorld(transform, ALL, _world);
    _worldDirty = false;
  }
  submit(renderer, _world);
}

void DrawNode::drawNow(const Mat4& transform, unsigned parts) {
  if (!ensureGLProgramState(GLProgram::SHADER_NAME_COLOR)) return;
  Renderer* renderer = Director::getInstance()->getRenderer();
  if (renderer == nullptr) return;
  if (renderer->isRendering()) {
    log("DrawNode: drawing at once is refused inside a render");
    return;
  }
  // Local, so another transform or a subset of the parts never ends up in the chunks that draw()
  // reuses.
  std::vector<Chunk> chunks;
  buildWorld(transform, parts, chunks);
  // The group has to be pushed before submit() and popped before it is run by its queue ID.
  // Running it here, within this call, matters because `group` and `chunks` are locals whose
  // addresses the renderer holds.
  GroupCommand group;
  group.init(_globalZOrder);
  renderer->addCommand(&group);
  renderer->pushGroup(group.getRenderQueueID());
  submit(renderer, chunks);
  renderer->popGroup();
  renderer->runGroupNow(group.getRenderQueueID());
}

// This and the two calls below build their part afresh each time and ignore the flags.
void DrawNode::onDraw(const Mat4& transform, uint32_t) { drawNow(transform, TRIANGLES); }

void DrawNode::onDrawGLLine(const Mat4& transform, uint32_t) { drawNow(transform, LINES); }

void DrawNode::onDrawGLPoint(const Mat4& transform, uint32_t) { drawNow(transform, POINTS); }

}  // namespace gale
