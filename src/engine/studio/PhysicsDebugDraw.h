#pragma once

#include <box2d/box2d.h>

namespace gale {
class Node;
}

namespace studio {

class GraphicsNode;

// Box2D's debug drawer over a vector-graphics node: b2World::DrawDebugData clears the node
// (ClearDraw) and then draws the world's shapes, joints, boxes and centres of mass into it, by
// the drawer's flags. World coordinates become node coordinates at kPhysicsPixelsPerMetre, y up.
// Outlines are strokes of the shape's colour; solid shapes are also filled with that colour at
// half its alpha. The drawer holds one reference on its node, which it makes.
class PhysicsDebugDraw : public b2Draw {
 public:
  PhysicsDebugDraw();
  ~PhysicsDebugDraw() override;
  PhysicsDebugDraw(const PhysicsDebugDraw&) = delete;
  PhysicsDebugDraw& operator=(const PhysicsDebugDraw&) = delete;

  GraphicsNode* getDrawer() const { return _drawer; }
  // Makes the drawer a child of `node` (leaving the parent it had); null only detaches it. A node
  // inside the drawer's own subtree is refused (false).
  bool AddDrawerToNode(gale::Node* node);

  void ClearDraw() override;
  void DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
  void DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color) override;
  void DrawCircle(const b2Vec2& center, float radius, const b2Color& color) override;
  void DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2& axis,
                       const b2Color& color) override;
  void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color) override;
  void DrawTransform(const b2Transform& xf) override;
  void DrawPoint(const b2Vec2& p, float size, const b2Color& color) override;

 private:
  void outline(const b2Vec2* vertices, int32 vertexCount);

  GraphicsNode* _drawer = nullptr;
};

}  // namespace studio
