#pragma once

#include <cstdint>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/base/Protocols.h"
#include "engine/renderer/RenderCommand.h"
#include "engine/renderer/VertexTypes.h"

namespace gale {

class PointArray;

// A node that keeps vector shapes in its own space and draws them with "gale.color": filled
// triangles, lines as wide as the line width (in points, whatever the node's scale) and square
// points. Outlines (lines, rectangles, circles, curves) are lines; solid shapes, dots and
// segments (lines with round ends and a radius) are triangles. Colours are 0..1 floats, the
// default blend function premultiplies them by their alpha. A shape with a coordinate, size or
// colour that is not a number is skipped with a log line; curve and circle segment counts are
// capped at kMaxSegments.
class DrawNode : public Node, public BlendProtocol {
 public:
  static constexpr unsigned int kMaxSegments = 4096;

  static DrawNode* create(int lineWidth = 2);
  explicit DrawNode(int lineWidth = 2);

  void drawPoint(const Vec2& point, float pointSize, const Color4F& color);
  void drawPoints(const Vec2* points, unsigned int count, const Color4F& color);
  void drawPoints(const Vec2* points, unsigned int count, float pointSize, const Color4F& color);
  void drawLine(const Vec2& from, const Vec2& to, const Color4F& color);
  void drawRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
  void drawRect(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Vec2& p4,
                const Color4F& color);
  void drawPoly(const Vec2* points, unsigned int count, bool closed, const Color4F& color);
  void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                  bool drawLineToCenter, float scaleX, float scaleY, const Color4F& color);
  void drawCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                  bool drawLineToCenter, const Color4F& color);
  void drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& destination,
                      unsigned int segments, const Color4F& color);
  void drawCubicBezier(const Vec2& origin, const Vec2& control1, const Vec2& control2,
                       const Vec2& destination, unsigned int segments, const Color4F& color);
  void drawCardinalSpline(const std::vector<Vec2>& config, float tension, unsigned int segments,
                          const Color4F& color);
  void drawCardinalSpline(PointArray* config, float tension, unsigned int segments,
                          const Color4F& color);
  void drawCatmullRom(const std::vector<Vec2>& points, unsigned int segments, const Color4F& color);
  void drawCatmullRom(PointArray* points, unsigned int segments, const Color4F& color);

  void drawDot(const Vec2& center, float radius, const Color4F& color);
  void drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& color);
  void drawTriangle(const Vec2& p1, const Vec2& p2, const Vec2& p3, const Color4F& color);
  void drawSolidRect(const Vec2& origin, const Vec2& destination, const Color4F& color);
  // A convex polygon (a fan from the first point).
  void drawSolidPoly(const Vec2* points, unsigned int count, const Color4F& color);
  // Filled with `fillColor` and bordered by segments of radius `borderWidth` (0: no border).
  void drawPolygon(const Vec2* points, int count, const Color4F& fillColor, float borderWidth,
                   const Color4F& borderColor);
  void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                       float scaleX, float scaleY, const Color4F& color);
  void drawSolidCircle(const Vec2& center, float radius, float angle, unsigned int segments,
                       const Color4F& color);

  void clear();
  // Widths below 1 draw as 1.
  void setLineWidth(int lineWidth);
  float getLineWidth() const { return _lineWidth; }

  void setBlendFunc(const BlendFunc& blendFunc) override;
  const BlendFunc& getBlendFunc() const override { return _blendFunc; }

  using Node::draw;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
  // Draw the triangles, the lines or the points at once under `transform` (outside a render).
  virtual void onDraw(const Mat4& transform, uint32_t flags);
  virtual void onDrawGLLine(const Mat4& transform, uint32_t flags);
  virtual void onDrawGLPoint(const Mat4& transform, uint32_t flags);

  std::string getDescription() const override;
  size_t getTriangleVertexCount() const { return _triangleVertices.size(); }
  size_t getLineCount() const { return _lines.size() / 2; }
  size_t getPointCount() const { return _points.size(); }

 private:
  struct Vertex {
    Vec2 position;
    Color4F color;
  };
  // Triangles sharing vertices: indices count from the shape's first vertex.
  struct Shape {
    uint32_t firstVertex;
    uint32_t vertexCount;
    uint32_t firstIndex;
    uint32_t indexCount;
  };
  struct Point {
    Vec2 position;
    float size;
    Color4F color;
  };
  // World-space triangles in pieces small enough for 16-bit indices.
  struct Chunk {
    std::vector<V3F_C4B_T2F> vertices;
    std::vector<unsigned short> indices;
    TrianglesCommand command;
  };
  enum Parts : unsigned { TRIANGLES = 1, LINES = 2, POINTS = 4, ALL = 7 };

  bool usable(const char* caller, std::initializer_list<float> values, const Color4F& color);
  bool usablePoints(const char* caller, const Vec2* points, unsigned int count);
  unsigned int cappedSegments(const char* caller, unsigned int segments) const;
  void addTriangle(const Vec2& a, const Vec2& b, const Vec2& c, const Color4F& color);
  // A shape of `vertices` around a fan's centre (the first vertex) or any triangles `indices`
  // name; shapes larger than a chunk are split into single triangles.
  void addShape(const std::vector<Vec2>& vertices, const std::vector<uint32_t>& indices,
                const Color4F& color);
  void addFan(const Vec2* points, unsigned int count, const Color4F& color);
  void addLine(const Vec2& a, const Vec2& b, const Color4F& color);
  void addPolyline(const std::vector<Vec2>& points, const Color4F& color);
  void addCircleFan(const Vec2& center, float radius, float angle, unsigned int segments,
                    float scaleX, float scaleY, const Color4F& color);
  void changed() { _worldDirty = true; }
  // Rebuilds `chunks` from the parts under `transform`.
  void buildWorld(const Mat4& transform, unsigned parts, std::vector<Chunk>& chunks) const;
  void submit(Renderer* renderer, std::vector<Chunk>& chunks);
  void drawNow(const Mat4& transform, unsigned parts);

  std::vector<Vertex> _triangleVertices;
  std::vector<uint32_t> _triangleIndices;
  std::vector<Shape> _shapes;
  std::vector<Vertex> _lines;  // two per line
  std::vector<Point> _points;
  float _lineWidth = 2.0f;
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  std::vector<Chunk> _world;
  bool _worldDirty = true;
};

}  // namespace gale
