#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/Types.h"
#include "engine/math/Vec2.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace studio {

// Line ends and corners of strokes (the numbers scripts pass).
enum LineCap : uint32_t { LINE_CAP_BUTT = 0, LINE_CAP_ROUND = 1, LINE_CAP_SQUARE = 2 };
enum LineJoin : uint32_t { LINE_JOIN_BEVEL = 0, LINE_JOIN_ROUND = 1, LINE_JOIN_MITER = 2 };

// A node drawn with canvas-style vector paths. The path operations build the current path
// (sub-paths of points, in the node's own coordinates); fill() and stroke() turn it into
// triangles of the current colour, which the node keeps and draws every frame until clear().
// Fills follow the non-zero winding rule (GLU's tessellator); strokes have the current width,
// joins, caps and miter limit. Operations given a coordinate that is not finite are ignored.
class GraphicsNode : public gale::Node {
 public:
  static GraphicsNode* create();
  GraphicsNode();
  ~GraphicsNode() override;

  // --- The current path -------------------------------------------------------------------
  void beginPath();
  void moveTo(float x, float y);
  void lineTo(float x, float y);
  void bezierCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void quadraticCurveTo(float cx, float cy, float x, float y);
  // Angles in radians; clockwise on screen unless `counterclockwise` (y up).
  void arc(float cx, float cy, float radius, float startAngle, float endAngle,
           bool counterclockwise);
  // An arc of `radius` tangent to the lines (current point, p1) and (p1, p2).
  void arcTo(float x1, float y1, float x2, float y2, float radius);
  void ellipse(float cx, float cy, float rx, float ry);
  void circle(float cx, float cy, float radius);
  void rect(float x, float y, float width, float height);
  void roundRect(float x, float y, float width, float height, float radius);
  // Closes the current sub-path; the next one starts at its first point.
  void close();

  // --- Drawing into the kept triangles ---------------------------------------------------
  void fill();
  void stroke();
  // Fills the rectangle with the fill colour at once; the current path is left alone.
  void fillRect(float x, float y, float width, float height);
  // Drops the kept triangles and the current path; `release` also gives their memory back.
  void clear(bool release);

  // The style fields through members (for callers that take members, such as the bindings).
  void setLineWidth(float width) { lineWidth = width; }
  float getLineWidth() const { return lineWidth; }
  void setMiterLimit(float limit) { miterLimit = limit; }
  float getMiterLimit() const { return miterLimit; }
  void setLineCap(uint32_t cap) { lineCap = cap; }
  uint32_t getLineCap() const { return lineCap; }
  void setLineJoin(uint32_t join) { lineJoin = join; }
  uint32_t getLineJoin() const { return lineJoin; }
  void setStrokeColor(const gale::Color4F& color) { strokeColor = color; }
  const gale::Color4F& getStrokeColor() const { return strokeColor; }
  void setFillColor(const gale::Color4F& color) { fillColor = color; }
  const gale::Color4F& getFillColor() const { return fillColor; }
  void setDeviceRatio(float ratio) { deviceRatio = ratio; }
  float getDeviceRatio() const { return deviceRatio; }
  // Device pixels to a unit for flattening curves: the device ratio when it is a usable number.
  float detail() const {
    return std::isfinite(deviceRatio) && deviceRatio > 0 ? std::clamp(deviceRatio, 0.25f, 8.0f)
                                                         : 1.0f;
  }

  using gale::Node::draw;
  void draw(gale::Renderer* renderer, const gale::Mat4& transform, uint32_t flags) override;
  // Adds the kept triangles under `transform` to the director's renderer.
  void onDraw(const gale::Mat4& transform, uint32_t flags);

  // Triangles kept so far (for tests and tools).
  size_t triangleCount() const { return _vertices.size() / 3; }

  // Style of the next fill and stroke.
  float lineWidth = 1.0f;
  float miterLimit = 10.0f;
  uint32_t lineCap = LINE_CAP_BUTT;
  uint32_t lineJoin = LINE_JOIN_MITER;
  gale::Color4F strokeColor = gale::Color4F::BLACK;
  gale::Color4F fillColor = gale::Color4F::BLACK;
  float deviceRatio = 1.0f;

 private:
  struct SubPath {
    std::vector<gale::Vec2> points;
    bool closed = false;
  };

  SubPath& currentSubPath();
  void addPoint(const gale::Vec2& point);
  void addClosedShape(std::vector<gale::Vec2> points);
  void addTriangle(const gale::Vec2& a, const gale::Vec2& b, const gale::Vec2& c,
                   const gale::Color4B& color);
  void fillPolygons(const std::vector<SubPath>& paths, const gale::Color4B& color);
  void strokeSubPath(const SubPath& path, const gale::Color4B& color);
  void addFan(const gale::Vec2& centre, const gale::Vec2& from, float sweep,
              const gale::Color4B& color);

  // The tessellator and its buffers, made at the first fill and reused by the later ones.
  struct FillState;
  std::unique_ptr<FillState> _fillState;

  std::vector<SubPath> _paths;
  // Kept triangles in node space (three vertices each) and their world-space copy.
  std::vector<gale::V3F_C4B_T2F> _vertices;
  std::vector<gale::V3F_C4B_T2F> _world;
  bool _worldDirty = true;
  std::vector<gale::TrianglesCommand> _commands;
};

}  // namespace studio
