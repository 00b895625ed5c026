/*
 * Turns canvas-style path calls into coloured triangles and submits them to the renderer. Path
 * methods flatten curves at once into points in _paths; fill() sends those through GLU's
 * tessellator, while stroke() builds quads, joins and caps itself, and both append to _vertices
 * through addTriangle(). Neither consumes the path, so one path can be filled and then stroked,
 * with the colours and line style read at each call. draw() refreshes the world-space copy when it
 * is out of date and splits it into commands that share one index table.
 */
#include "engine/studio/GraphicsNode.h"

#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>

#include "engine/platform/SharedLibrary.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"

namespace studio {

using gale::Color4B;
using gale::Vec2;

namespace {

// GLU's tessellator, opened at the first filled path.
#define VELQUIST_GLU_FUNCTIONS(X)                                                                \
  X(gluNewTess)                                                                                  \
  X(gluDeleteTess) X(gluTessCallback) X(gluTessProperty) X(gluTessNormal) X(gluTessBeginPolygon) \
      X(gluTessBeginContour) X(gluTessVertex) X(gluTessEndContour) X(gluTessEndPolygon)
VELQUIST_DECLARE_LIBRARY_TABLE(GluFunctions, VELQUIST_GLU_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(glu, GluFunctions, VELQUIST_GLU_FUNCTIONS, VELQUIST_GLU_SONAME,
                              "GraphicsNode")

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
// Vertices of one triangles command: a multiple of three that its 16-bit indices reach.
constexpr size_t kCommandVertices = 65532;

bool finite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Segments for a curve of about `length` units: steps of 4 device pixels (`ratio` of them to a
// unit), bounded both ways.
int segmentsFor(float length, float ratio) {
  // A length of 100 at ratio 1 gives 25 segments; a length of 5 would give 2 and is raised to 4.
  return std::clamp(static_cast<int>(std::ceil(length * ratio / 4.0f)), 4, 128);
}

// Segments for an arc of `sweep` radians at `radius`.
int arcSegments(float radius, float sweep, float ratio) {
  // A full circle of radius 50 at ratio 1 is about 314 pixels round, which gives 79 segments. The
  // radius counts as at least one pixel, so a tiny arc still gets a sensible number.
  return std::clamp(
      static_cast<int>(std::ceil(std::fabs(sweep) * std::max(radius * ratio, 1.0f) / 4.0f)), 2,
      256);
}

// The colour as premultiplied bytes (the renderer's default blend).
Color4B premultiplied(const gale::Color4F& c) {
  auto byte = [](float v) {
    return static_cast<uint8_t>(
        std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f));
  };
  // Alpha is clamped before it multiplies the channels, and a value that is not finite counts as
  // 0. Example: (1, 0.5, 0, 0.5) becomes the bytes (128, 64, 0, 128).
  const float a = std::clamp(std::isfinite(c.a) ? c.a : 0.0f, 0.0f, 1.0f);
  return Color4B(byte(c.r * a), byte(c.g * a), byte(c.b * a), byte(a));
}

// Identity indices shared by every command (each command's vertices are its triangles in order).
const unsigned short* identityIndices() {
  // Built once, on first use. The highest index is 65531, which fits in 16 bits.
  static const std::vector<unsigned short> indices = [] {
    std::vector<unsigned short> v(kCommandVertices);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned short>(i);
    return v;
  }();
  return indices.data();
}

Vec2 perpendicular(const Vec2& direction) { return Vec2(-direction.y, direction.x); }

// A zero vector comes back as zero instead of dividing by zero, so a segment without length yields
// triangles without area.
Vec2 normalized(const Vec2& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y);
  return length > 0 ? Vec2(v.x / length, v.y / length) : Vec2(0, 0);
}

float distance(const Vec2& a, const Vec2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Positive when b points counterclockwise from a with y up. arcTo() and the stroke joins rely on
// this sign to tell a left turn from a right one.
float cross(const Vec2& a, const Vec2& b) { return a.x * b.y - a.y * b.x; }

// What the tessellator's callbacks fill: triangles of the output, and the vertices it made
// where edges cross (which must outlive the tessellation).
struct Tessellation {
  std::vector<Vec2> triangles;
  std::deque<std::array<GLdouble, 3>> made;
  bool failed = false;
};

// The pointer is either one that fillPolygons() passed to gluTessVertex or one that
// onTessCombine() returned, so both must point at three GLdouble values.
void GLAPIENTRY onTessVertex(void* vertex, void* data) {
  const auto* v = static_cast<const GLdouble*>(vertex);
  static_cast<Tessellation*>(data)->triangles.emplace_back(static_cast<float>(v[0]),
                                                           static_cast<float>(v[1]));
}

// Asking for edge flags makes the tessellator give separate triangles only.
void GLAPIENTRY onTessEdgeFlag(GLboolean, void*) {}

void GLAPIENTRY onTessCombine(GLdouble coords[3], void* [4], GLfloat[4], void** out, void* data) {
  auto* tess = static_cast<Tessellation*>(data);
  // A deque keeps its elements in place when it grows at the end, so pointers returned for earlier
  // crossings stay valid. A vector could move them.
  tess->made.push_back({coords[0], coords[1], coords[2]});
  *out = tess->made.back().data();
}

void GLAPIENTRY onTessError(GLenum, void* data) {
  auto* tess = static_cast<Tessellation*>(data);
  tess->triangles.clear();
  tess->failed = true;
}

}  // namespace

struct GraphicsNode::FillState {
  GLUtesselator* tess = nullptr;
  Tessellation result;
  // The input points; reserved before they are handed over, so their addresses hold.
  std::vector<std::array<GLdouble, 3>> input;

  FillState(const FillState&) = delete;
  FillState& operator=(const FillState&) = delete;
  FillState() = default;
  ~FillState() { dropTessellator(); }

  // The tessellator with its callbacks and rule, made when there is none.
  GLUtesselator* tessellator() {
    // One tessellator serves the later fills too. When GLU or the tessellator is unavailable this
    // returns null, and the next fill tries again.
    if (tess) return tess;
    const GluFunctions* g = glu();
    if (!g) return nullptr;
    tess = g->gluNewTess();
    if (!tess) return nullptr;
    g->gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(onTessVertex));
    g->gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA,
                       reinterpret_cast<_GLUfuncptr>(onTessEdgeFlag));
    g->gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(onTessCombine));
    g->gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(onTessError));
    g->gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    // The paths lie in the xy plane, so the normal is given outright and GLU need not work one out
    // from the points.
    g->gluTessNormal(tess, 0, 0, 1);
    return tess;
  }
  void dropTessellator() {
    // tess is set only after glu() has returned its table, so the table is used here without
    // another check.
    if (tess) glu()->gluDeleteTess(tess);
    tess = nullptr;
  }
};

GraphicsNode* GraphicsNode::create() {
  auto* node = new (std::nothrow) GraphicsNode();
  if (node) node->autorelease();
  return node;
}

GraphicsNode::GraphicsNode() {
  setGLProgramState(
      gale::GLProgramState::getOrCreateWithGLProgramName(gale::GLProgram::SHADER_NAME_COLOR));
}

// Defined here because FillState is complete only in this file, and the unique_ptr needs the full
// type to delete it.
GraphicsNode::~GraphicsNode() = default;

// --- The current path -----------------------------------------------------------------------

GraphicsNode::SubPath& GraphicsNode::currentSubPath() {
  if (_paths.empty()) _paths.emplace_back();
  if (_paths.back().closed) {
    // Drawing on after close() starts at the closed sub-path's first point.
    const Vec2 start = _paths.back().points.front();
    // The start point was copied first because growing _paths may move the sub-path it came from.
    // A closed sub-path has at least one point, as close() refuses an empty one.
    _paths.emplace_back();
    _paths.back().points.push_back(start);
  }
  return _paths.back();
}

void GraphicsNode::addPoint(const Vec2& point) {
  SubPath& path = currentSubPath();
  // Only a repeat of the last point is dropped, which keeps segments without a direction out of
  // strokes. Returning to an earlier point is kept.
  if (path.points.empty() || path.points.back() != point) path.points.push_back(point);
}

void GraphicsNode::addClosedShape(std::vector<Vec2> points) {
  SubPath shape;
  shape.points = std::move(points);
  shape.closed = true;
  _paths.push_back(std::move(shape));
}

void GraphicsNode::beginPath() { _paths.clear(); }

void GraphicsNode::moveTo(float x, float y) {
  if (!finite({x, y})) return;
  // A sub-path still holding a single point is moved instead of left behind, so repeated moveTo()
  // calls do not pile up.
  if (!_paths.empty() && !_paths.back().closed && _paths.back().points.size() <= 1)
    _paths.back().points.assign(1, Vec2(x, y));
  else
    _paths.push_back(SubPath{{Vec2(x, y)}, false});
}

void GraphicsNode::lineTo(float x, float y) {
  if (!finite({x, y})) return;
  addPoint(Vec2(x, y));
}

void GraphicsNode::bezierCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  if (!finite({c1x, c1y, c2x, c2y, x, y})) return;
  SubPath& path = currentSubPath();
  // With no current point the curve starts at its first control point.
  if (path.points.empty()) path.points.emplace_back(c1x, c1y);
  // The end points are copied because addPoint() may reallocate the vector that p0 comes from.
  const Vec2 p0 = path.points.back(), p1(c1x, c1y), p2(c2x, c2y), p3(x, y);
  // The control polygon is never shorter than the curve, so the estimate errs towards more
  // segments.
  const int segments =
      segmentsFor(distance(p0, p1) + distance(p1, p2) + distance(p2, p3), detail());
  // Starts at 1 because p0 is already in the path. At the last step t is exactly 1 and u is 0, so
  // the curve ends on p3 itself.
  for (int i = 1; i <= segments; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(segments), u = 1 - t;
    addPoint(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t));
  }
}

void GraphicsNode::quadraticCurveTo(float cx, float cy, float x, float y) {
  if (!finite({cx, cy, x, y})) return;
  SubPath& path = currentSubPath();
  if (path.points.empty()) path.points.emplace_back(cx, cy);
  const Vec2 p0 = path.points.back(), p1(cx, cy), p2(x, y);
  const int segments = segmentsFor(distance(p0, p1) + distance(p1, p2), detail());
  // Same scheme as bezierCurveTo(), with the three quadratic weights.
  for (int i = 1; i <= segments; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(segments), u = 1 - t;
    addPoint(p0 * (u * u) + p1 * (2 * u * t) + p2 * (t * t));
  }
}

void GraphicsNode::arc(float cx, float cy, float radius, float startAngle, float endAngle,
                       bool counterclockwise) {
  if (!finite({cx, cy, radius, startAngle, endAngle}) || radius < 0) return;
  float sweep = endAngle - startAngle;
  // A sweep of a full turn or more in the drawing direction is cut to one turn. It has to be
  // caught before fmod, which would reduce exactly one turn to nothing.
  if (!counterclockwise && sweep <= -kTwoPi) {
    sweep = -kTwoPi;
  } else if (counterclockwise && sweep >= kTwoPi) {
    sweep = kTwoPi;
  } else {
    sweep = std::fmod(sweep, kTwoPi);
    // y points up: clockwise on screen is a falling angle.
    if (!counterclockwise && sweep > 0) sweep -= kTwoPi;
    // Example: from 0 to pi/2, counterclockwise sweeps pi/2, while clockwise takes the long way
    // round with pi/2 - 2pi = -3pi/2.
    if (counterclockwise && sweep < 0) sweep += kTwoPi;
  }
  const int segments = arcSegments(radius, sweep, detail());
  // Both ends are included. The first point joins an open sub-path with a straight line from its
  // current point, and is dropped if it equals that point.
  for (int i = 0; i <= segments; ++i) {
    const float angle = startAngle + sweep * static_cast<float>(i) / static_cast<float>(segments);
    addPoint(Vec2(cx + radius * std::cos(angle), cy + radius * std::sin(angle)));
  }
}

void GraphicsNode::arcTo(float x1, float y1, float x2, float y2, float radius) {
  if (!finite({x1, y1, x2, y2, radius}) || radius < 0) return;
  SubPath& path = currentSubPath();
  if (path.points.empty()) {
    path.points.emplace_back(x1, y1);
    return;
  }
  const Vec2 p0 = path.points.back(), p1(x1, y1), p2(x2, y2);
  const Vec2 d0 = normalized(p0 - p1), d2 = normalized(p2 - p1);
  const float turn = cross(d0, d2);
  // Parallel lines have no single tangent circle, and tan(half) below would approach zero or grow
  // without bound.
  if (radius == 0 || std::fabs(turn) < 1e-6f || p0 == p1 || p1 == p2) {
    addPoint(p1);  // degenerate: a straight line to the corner
    return;
  }
  // The circle touches both lines at `distance` from the corner.
  const float cosine = std::clamp(d0.x * d2.x + d0.y * d2.y, -1.0f, 1.0f);
  const float half = std::acos(cosine) / 2;
  // Example: from (0, 0) with corner (10, 0), next point (10, 10) and radius 5, the half angle is
  // 45 degrees. The distance is 5, the tangent points are (5, 0) and (10, 5), and the centre is
  // (5, 5).
  const float distance = radius / std::tan(half);
  const Vec2 t0 = p1 + d0 * distance, t2 = p1 + d2 * distance;
  const Vec2 bisector = normalized(d0 + d2);
  const Vec2 centre = p1 + bisector * (radius / std::sin(half));
  const float a0 = std::atan2(t0.y - centre.y, t0.x - centre.x);
  const float a2 = std::atan2(t2.y - centre.y, t2.x - centre.x);
  addPoint(t0);
  // In that example turn is -1, so the arc runs counterclockwise from -pi/2 to 0. The sign picks
  // the short way between the tangent points.
  arc(centre.x, centre.y, radius, a0, a2, turn < 0);
}

void GraphicsNode::ellipse(float cx, float cy, float rx, float ry) {
  if (!finite({cx, cy, rx, ry})) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  const int segments = arcSegments(std::max(rx, ry), kTwoPi, detail());
  std::vector<Vec2> points;
  points.reserve(static_cast<size_t>(segments));
  // Stops before a full turn: the shape is closed, so repeating the first point would add an empty
  // segment.
  for (int i = 0; i < segments; ++i) {
    const float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(segments);
    points.emplace_back(cx + rx * std::cos(angle), cy + ry * std::sin(angle));
  }
  addClosedShape(std::move(points));
}

void GraphicsNode::circle(float cx, float cy, float radius) { ellipse(cx, cy, radius, radius); }

void GraphicsNode::rect(float x, float y, float width, float height) {
  // Negative sizes are kept. If just one is negative the outline runs clockwise, which changes its
  // winding count when it overlaps other sub-paths.
  if (!finite({x, y, width, height})) return;
  addClosedShape(
      {Vec2(x, y), Vec2(x + width, y), Vec2(x + width, y + height), Vec2(x, y + height)});
}

void GraphicsNode::roundRect(float x, float y, float width, float height, float radius) {
  if (!finite({x, y, width, height, radius})) return;
  // A negative size is turned into the same rectangle with a positive one, since the corner
  // centres and the radius limit assume positive sides.
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  // The radius is at most half the shorter side, so opposite corners cannot overlap: a 40 by 20
  // rectangle allows 10.
  const float r = std::clamp(radius, 0.0f, std::min(width, height) / 2);
  if (r <= 0) {
    rect(x, y, width, height);
    return;
  }
  std::vector<Vec2> points;
  const int segments = arcSegments(r, kPi / 2, detail());
  points.reserve(4 * static_cast<size_t>(segments + 1));
  // Corners go counterclockwise from the one at maximum x and minimum y, matching start angles of
  // -pi/2, 0, pi/2 and pi. The straight sides are the joins between consecutive arcs.
  const Vec2 centres[4] = {Vec2(x + width - r, y + r), Vec2(x + width - r, y + height - r),
                           Vec2(x + r, y + height - r), Vec2(x + r, y + r)};
  for (int corner = 0; corner < 4; ++corner) {
    const float start = -kPi / 2 + static_cast<float>(corner) * kPi / 2;
    for (int i = 0; i <= segments; ++i) {
      const float angle = start + (kPi / 2) * static_cast<float>(i) / static_cast<float>(segments);
      points.emplace_back(centres[corner].x + r * std::cos(angle),
                          centres[corner].y + r * std::sin(angle));
    }
  }
  addClosedShape(std::move(points));
}

void GraphicsNode::close() {
  if (!_paths.empty() && !_paths.back().points.empty()) _paths.back().closed = true;
}

// --- Triangles ------------------------------------------------------------------------------

void GraphicsNode::addTriangle(const Vec2& a, const Vec2& b, const Vec2& c, const Color4B& color) {
  for (const Vec2* p : {&a, &b, &c})
    _vertices.push_back({gale::Vec3(p->x, p->y, 0), color, {0, 0}});
  // Makes the next draw() rebuild the world copy even if the node has not moved.
  _worldDirty = true;
}

void GraphicsNode::fillPolygons(const std::vector<SubPath>& paths, const Color4B& color) {
  if (!_fillState) _fillState = std::make_unique<FillState>();
  FillState& state = *_fillState;
  GLUtesselator* tess = state.tessellator();
  if (!tess) return;
  const GluFunctions& g = *glu();
  Tessellation& result = state.result;
  result.triangles.clear();
  result.made.clear();
  result.failed = false;
  size_t points = 0;
  // Must use the same three-point test as the loop below. If fewer points were reserved than are
  // pushed, the vector would move while GLU still holds pointers into it.
  for (const SubPath& path : paths)
    if (path.points.size() >= 3) points += path.points.size();
  state.input.clear();
  state.input.reserve(points);
  g.gluTessBeginPolygon(tess, &result);
  for (const SubPath& path : paths) {
    if (path.points.size() < 3) continue;
    g.gluTessBeginContour(tess);
    // GLU closes each contour itself, so an open sub-path is filled as if its ends were joined.
    for (const Vec2& p : path.points) {
      state.input.push_back({p.x, p.y, 0});
      g.gluTessVertex(tess, state.input.back().data(), state.input.back().data());
    }
    g.gluTessEndContour(tess);
  }
  g.gluTessEndPolygon(tess);
  // A tessellator that reported an error may be left part-way: the next fill gets a new one.
  if (result.failed) state.dropTessellator();
  for (size_t i = 0; i + 2 < result.triangles.size(); i += 3)
    addTriangle(result.triangles[i], result.triangles[i + 1], result.triangles[i + 2], color);
}

// Covers the sector from `from` through `sweep` radians around `centre`; the sign of the sweep
// gives the direction. The first triangle uses `from` itself, so the fan meets the neighbouring
// edge without rounding.
void GraphicsNode::addFan(const Vec2& centre, const Vec2& from, float sweep, const Color4B& color) {
  const Vec2 arm = from - centre;
  const float radius = std::sqrt(arm.x * arm.x + arm.y * arm.y);
  const float start = std::atan2(arm.y, arm.x);
  const int segments = arcSegments(radius, sweep, detail());
  Vec2 previous = from;
  for (int i = 1; i <= segments; ++i) {
    const float angle = start + sweep * static_cast<float>(i) / static_cast<float>(segments);
    const Vec2 next(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
    addTriangle(centre, previous, next, color);
    previous = next;
  }
}

void GraphicsNode::strokeSubPath(const SubPath& path, const Color4B& color) {
  const std::vector<Vec2>& points = path.points;
  // A closed sub-path that ends where it began has that point once.
  size_t count = points.size();
  if (path.closed && count > 1 && points.front() == points.back()) --count;
  if (count < 2) return;
  const float half = lineWidth / 2;
  const size_t segments = path.closed ? count : count - 1;
  // The segments themselves.
  for (size_t i = 0; i < segments; ++i) {
    const Vec2 a = points[i], b = points[(i + 1) % count];
    // For a line from (0, 0) to (10, 0) of width 2, n is (0, 1) and the quad spans y from -1 to 1.
    const Vec2 n = perpendicular(normalized(b - a)) * half;
    addTriangle(a + n, a - n, b + n, color);
    addTriangle(b + n, a - n, b - n, color);
  }
  // Corners: between segment i-1 and i at point i.
  const size_t firstCorner = path.closed ? 0 : 1;
  const size_t lastCorner = path.closed ? count : count - 1;
  for (size_t i = firstCorner; i < lastCorner; ++i) {
    const Vec2 p = points[i];
    // Adding count before subtracting keeps the unsigned index from wrapping below zero at point
    // 0.
    const Vec2 in = normalized(p - points[(i + count - 1) % count]);
    const Vec2 out = normalized(points[(i + 1) % count] - p);
    const float turn = cross(in, out);
    if (std::fabs(turn) < 1e-6f && in.x * out.x + in.y * out.y > 0) continue;  // straight on
    // The outer side of the corner is to the right of a left turn, and the other way round.
    const float side = turn > 0 ? -1.0f : 1.0f;
    const Vec2 a = p + perpendicular(in) * (half * side);
    const Vec2 b = p + perpendicular(out) * (half * side);
    if (lineJoin == LINE_JOIN_ROUND) {
      // From the incoming segment's corner to the outgoing one's, turning as the path turns.
      addFan(p, a, std::atan2(turn, in.x * out.x + in.y * out.y), color);
      continue;
    }
    if (lineJoin == LINE_JOIN_MITER) {
      // The cosine of the angle between the two segments at the corner, hence the minus sign: `in`
      // points towards the corner and `out` away from it.
      const float cosine = std::clamp(-(in.x * out.x + in.y * out.y), -1.0f, 1.0f);
      const float sinHalf = std::sqrt((1 - cosine) / 2);  // sin of half the corner's angle
      // At a right angle 1 / sinHalf is about 1.41, within the default limit of 10, and the tip
      // lies 1.41 half widths from the corner. That limit turns corners sharper than about 11.5
      // degrees into bevels.
      if (sinHalf > 1e-6f && 1 / sinHalf <= miterLimit) {
        const Vec2 tip = p + normalized((a - p) + (b - p)) * (half / sinHalf);
        addTriangle(p, a, tip, color);
        addTriangle(p, tip, b, color);
        continue;
      }
    }
    addTriangle(p, a, b, color);  // bevel, and a miter past its limit
  }
  if (path.closed) return;
  // Ends.
  const Vec2 ends[2][2] = {{points[0], normalized(points[0] - points[1])},
                           {points[count - 1], normalized(points[count - 1] - points[count - 2])}};
  // Any cap value other than square or round adds nothing, which leaves a butt end.
  for (const auto& end : ends) {
    const Vec2 p = end[0], outward = end[1], n = perpendicular(outward) * half;
    if (lineCap == LINE_CAP_SQUARE) {
      const Vec2 q = p + outward * half;
      addTriangle(p + n, p - n, q + n, color);
      addTriangle(q + n, p - n, q - n, color);
    } else if (lineCap == LINE_CAP_ROUND) {
      // Starts left of the outward direction and turns clockwise by half a turn, so the cap bulges
      // away from the line.
      addFan(p, p + n, -kPi, color);
    }
  }
}

void GraphicsNode::fill() { fillPolygons(_paths, premultiplied(fillColor)); }

void GraphicsNode::stroke() {
  if (!std::isfinite(lineWidth) || lineWidth <= 0) return;
  const Color4B color = premultiplied(strokeColor);
  for (const SubPath& path : _paths) strokeSubPath(path, color);
}

// Two triangles written directly, without the tessellator, so this works even when GLU cannot be
// loaded.
void GraphicsNode::fillRect(float x, float y, float width, float height) {
  if (!finite({x, y, width, height})) return;
  const Color4B color = premultiplied(fillColor);
  addTriangle(Vec2(x, y), Vec2(x + width, y), Vec2(x + width, y + height), color);
  addTriangle(Vec2(x, y), Vec2(x + width, y + height), Vec2(x, y + height), color);
}

void GraphicsNode::clear(bool release) {
  _paths.clear();
  _vertices.clear();
  _world.clear();
  // Without `release` the vectors keep their capacity, so a node redrawn often does not allocate
  // again.
  if (release) {
    _paths.shrink_to_fit();
    _vertices.shrink_to_fit();
    _world.shrink_to_fit();
    _commands.clear();
    _commands.shrink_to_fit();
  }
  _worldDirty = true;
}

// --- Drawing --------------------------------------------------------------------------------

void GraphicsNode::draw(gale::Renderer* renderer, const gale::Mat4& transform, uint32_t flags) {
  if (_vertices.empty()) return;
  renderer = rendererOrDirectors(renderer);
  if (!renderer) return;
  // The size test also catches a world copy that does not match the kept triangles, which the loop
  // below would otherwise index wrongly.
  if (_worldDirty || (flags & FLAGS_TRANSFORM_DIRTY) != 0 || _world.size() != _vertices.size()) {
    _world = _vertices;
    for (gale::V3F_C4B_T2F& v : _world) transform.transformPoint(&v.vertices);
    _worldDirty = false;
  }
  // Rounds up: 65535 vertices need two commands, of 65532 and 3. As the limit is a multiple of
  // three, no triangle is split between commands.
  const size_t commands = (_world.size() + kCommandVertices - 1) / kCommandVertices;
  // Grown before the loop, because addCommand() receives pointers into this vector and a later
  // resize could move them.
  if (_commands.size() < commands) _commands.resize(commands);
  for (size_t i = 0; i < commands; ++i) {
    const size_t first = i * kCommandVertices;
    const int count = static_cast<int>(std::min(kCommandVertices, _world.size() - first));
    _commands[i].init(_globalZOrder, nullptr, getGLProgramState(),
                      gale::BlendFunc::ALPHA_PREMULTIPLIED,
                      {&_world[first], identityIndices(), count, count});
    renderer->addCommand(&_commands[i]);
  }
}

void GraphicsNode::onDraw(const gale::Mat4& transform, uint32_t flags) {
  // The caller may pass a different transform without setting the dirty flag, so the world copy is
  // always rebuilt here.
  _worldDirty = true;
  draw(nullptr, transform, flags);
}

}  // namespace studio
