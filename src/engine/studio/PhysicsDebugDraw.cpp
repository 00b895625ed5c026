/*
 * Draws Box2D's debug shapes as vector paths on one graphics node, converting metres to pixels on
 * the way. Each line or curve shape starts its own path, sets its colour on the node and then
 * strokes or fills, so nothing is carried over from the shape before. Segments also serve as the
 * building block for transforms and for the radius of solid circles. When the node could not be
 * created, the drawing calls do nothing.
 */
#include "engine/studio/PhysicsDebugDraw.h"

#include "engine/studio/GraphicsNode.h"
#include "engine/studio/PhysicsUtils.h"

namespace studio {

namespace {

constexpr float kScale = kPhysicsPixelsPerMetre;
// Length of the axes DrawTransform draws, in metres.
constexpr float kAxisLength = 0.4f;

gale::Color4F colourOf(const b2Color& c, float alphaFactor = 1.0f) {
  return gale::Color4F(c.r, c.g, c.b, c.a * alphaFactor);
}

}  // namespace

PhysicsDebugDraw::PhysicsDebugDraw() : _drawer(GraphicsNode::create()) {
  // This reference belongs to the drawer object and is given back in the destructor.
  if (_drawer) _drawer->retain();
}

PhysicsDebugDraw::~PhysicsDebugDraw() {
  // Given back through the pool: the drawer may go inside a collection, where the node's own end
  // must not run. The node stays where it is in the scene.
  if (_drawer) _drawer->autorelease();
}

bool PhysicsDebugDraw::AddDrawerToNode(gale::Node* node) {
  if (!_drawer) return false;
  // Walking up from the new parent finds the drawer if that parent is the drawer itself or lies
  // below it; attaching there would close a loop in the scene tree. A null node skips the walk.
  for (gale::Node* n = node; n; n = n->getParent())
    if (n == _drawer) return false;
  // An unchanged parent ends the call here, so the drawer is not removed and added again.
  if (_drawer->getParent() == node && node) return true;
  _drawer->retain();
  _drawer->removeFromParentAndCleanup(false);
  if (node) node->addChild(_drawer);
  _drawer->release();
  return true;
}

void PhysicsDebugDraw::ClearDraw() {
  if (_drawer) _drawer->clear(false);
}

// Reads the first vertex unchecked, so callers must rule out a null array and an empty one first.
void PhysicsDebugDraw::outline(const b2Vec2* vertices, int32 vertexCount) {
  _drawer->beginPath();
  _drawer->moveTo(vertices[0].x * kScale, vertices[0].y * kScale);
  for (int32 i = 1; i < vertexCount; ++i)
    _drawer->lineTo(vertices[i].x * kScale, vertices[i].y * kScale);
  _drawer->close();
}

void PhysicsDebugDraw::DrawPolygon(const b2Vec2* vertices, int32 vertexCount,
                                   const b2Color& color) {
  if (!_drawer || !vertices || vertexCount < 2) return;
  outline(vertices, vertexCount);
  _drawer->strokeColor = colourOf(color);
  _drawer->stroke();
}

void PhysicsDebugDraw::DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount,
                                        const b2Color& color) {
  if (!_drawer || !vertices || vertexCount < 2) return;
  outline(vertices, vertexCount);
  _drawer->fillColor = colourOf(color, 0.5f);
  // One path serves both steps: the fill goes first so that the full-strength outline lies on top
  // of it. A colour with alpha 0.8 is filled at 0.4.
  _drawer->fill();
  _drawer->strokeColor = colourOf(color);
  _drawer->stroke();
}

void PhysicsDebugDraw::DrawCircle(const b2Vec2& center, float radius, const b2Color& color) {
  if (!_drawer) return;
  _drawer->beginPath();
  _drawer->circle(center.x * kScale, center.y * kScale, radius * kScale);
  _drawer->strokeColor = colourOf(color);
  _drawer->stroke();
}

void PhysicsDebugDraw::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis,
                                       const b2Color& color) {
  if (!_drawer) return;
  _drawer->beginPath();
  _drawer->circle(center.x * kScale, center.y * kScale, radius * kScale);
  _drawer->fillColor = colourOf(color, 0.5f);
  _drawer->fill();
  _drawer->strokeColor = colourOf(color);
  _drawer->stroke();
  // The radius along the body's x axis shows how the circle is turned.
  const b2Vec2 end = center + radius * axis;
  // DrawSegment begins a new path, so the circle has to be filled and stroked before this. With
  // centre (1, 1), radius 0.5 and axis (0, 1) the line runs from pixel (32, 32) to (32, 48).
  DrawSegment(center, end, color);
}

void PhysicsDebugDraw::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) {
  if (!_drawer) return;
  _drawer->beginPath();
  _drawer->moveTo(p1.x * kScale, p1.y * kScale);
  _drawer->lineTo(p2.x * kScale, p2.y * kScale);
  _drawer->strokeColor = colourOf(color);
  _drawer->stroke();
}

void PhysicsDebugDraw::DrawTransform(const b2Transform& xf) {
  // The ends are worked out in metres, since DrawSegment does the scaling; 0.4 m becomes 12.8
  // pixels.
  DrawSegment(xf.p, xf.p + kAxisLength * xf.q.GetXAxis(), b2Color(1.0f, 0.0f, 0.0f));
  DrawSegment(xf.p, xf.p + kAxisLength * xf.q.GetYAxis(), b2Color(0.0f, 1.0f, 0.0f));
}

void PhysicsDebugDraw::DrawPoint(const b2Vec2& p, float size, const b2Color& color) {
  if (!_drawer) return;
  // `size` is in pixels: a square of that side around the point.
  const float half = size * 0.5f;
  _drawer->fillColor = colourOf(color);
  // Only the position is scaled, so a point keeps its size whatever the world scale: (1, 1) with
  // size 4 fills from (30, 30) to (34, 34).
  _drawer->fillRect(p.x * kScale - half, p.y * kScale - half, size, size);
}

}  // namespace studio
