#pragma once

#include "engine/base/Ref.h"

namespace gale {

class Texture2D;

// An off-screen framebuffer: a colour texture (RGBA8888) and, when asked, a depth-stencil buffer
// (24-bit depth, 8-bit stencil). Drawing reaches it between a BeginTargetCommand and an
// EndTargetCommand; Renderer::readPixels reads it back. Its texture holds the picture with the
// target's bottom row first (GL's order), so a drawable showing it upright flips it.
class RenderTarget : public Ref {
 public:
  // Autoreleased; null (logged) when the size is not above 0, above the maximum texture size,
  // or there is no GL context.
  static RenderTarget* create(int width, int height, bool depthStencil = true);

  RenderTarget() = default;
  ~RenderTarget() override;
  bool init(int width, int height, bool depthStencil = true);

  int getWidth() const { return _width; }
  int getHeight() const { return _height; }
  Texture2D* getTexture() const { return _texture; }
  bool hasDepthStencil() const { return _depthStencil != 0; }
  // The GL framebuffer, 0 when there is none in the current context.
  unsigned int getFramebuffer() const;

 private:
  void releaseGLObjects();

  int _width = 0;
  int _height = 0;
  Texture2D* _texture = nullptr;
  unsigned int _framebuffer = 0;
  unsigned int _depthStencil = 0;
  unsigned _generation = 0;
};

}  // namespace gale
