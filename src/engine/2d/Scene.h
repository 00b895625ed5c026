#pragma once

#include "engine/2d/Node.h"

namespace gale {

// The root of a tree that the director runs. It fills the design size, ignores its anchor point
// for positioning (its origin is the window's bottom left) and pivots around its centre.
class Scene : public Node {
 public:
  static Scene* create();
  static Scene* createWithSize(const Size& size);

  Scene() = default;
  bool init() override;
  bool initWithSize(const Size& size);
  std::string getDescription() const override;

  // Draws the scene as seen from a camera: `eyeTransform` is the camera's world transform and
  // `eyeProjection` its projection (none: the director's current one). The projection is pushed
  // on the director's projection stack, the scene visited into `renderer` (null: the director's),
  // the renderer's queue drawn, and the projection popped.
  virtual void render(Renderer* renderer, const Mat4& eyeTransform,
                      const Mat4* eyeProjection = nullptr);
  // The projection given to the last render(), or null.
  const Mat4* getEyeProjection() const { return _hasEyeProjection ? &_eyeProjection : nullptr; }

 private:
  Mat4 _eyeProjection;
  bool _hasEyeProjection = false;
};

}  // namespace gale
