/*
 * Builds an off-screen framebuffer from a texture and an optional depth-stencil renderbuffer, and
 * ties them to the GL context they were made in. init records the state cache's context
 * generation, and both getFramebuffer and releaseGLObjects compare against it. After a context
 * change the old names are therefore neither handed out nor deleted. init may be called again,
 * since it first drops what the object holds.
 */
#include "engine/renderer/RenderTarget.h"

#include <GL/glew.h>

#include "engine/base/Log.h"
#include "engine/renderer/GLStateCache.h"
#include "engine/renderer/Texture2D.h"

namespace gale {

RenderTarget* RenderTarget::create(int width, int height, bool depthStencil) {
  auto* target = new RenderTarget();
  if (!target->init(width, height, depthStencil)) {
    target->release();
    return nullptr;
  }
  target->autorelease();
  return target;
}

RenderTarget::~RenderTarget() { releaseGLObjects(); }

void RenderTarget::releaseGLObjects() {
  GLStateCache& cache = GLStateCache::getInstance();
  // Names from an earlier context may now belong to unrelated objects of the current one, so they
  // are only zeroed below, not deleted.
  if (cache.isCurrent(_generation)) {
    if (_framebuffer != 0) {
      glDeleteFramebuffers(1, &_framebuffer);
      cache.forgetFramebuffer(_framebuffer);
    }
    if (_depthStencil != 0) glDeleteRenderbuffers(1, &_depthStencil);
  }
  _framebuffer = _depthStencil = 0;
  if (_texture != nullptr) {
    _texture->release();
    _texture = nullptr;
  }
}

bool RenderTarget::init(int width, int height, bool depthStencil) {
  releaseGLObjects();
  _width = _height = 0;
  auto* texture = new Texture2D();
  if (!texture->initWithData(nullptr, 0, Texture2D::PixelFormat::RGBA8888, width, height,
                             Size(static_cast<float>(width), static_cast<float>(height)), true)) {
    log("RenderTarget::init: no target of %d x %d", width, height);
    texture->release();
    return false;
  }
  _texture = texture;
  GLStateCache& cache = GLStateCache::getInstance();
  _generation = cache.generation();
  glGenFramebuffers(1, &_framebuffer);
  cache.bindFramebuffer(_framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getName(),
                         0);
  if (depthStencil) {
    glGenRenderbuffers(1, &_depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, _depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              _depthStencil);
  }
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // Unbound before the status is looked at, so success and failure both leave framebuffer 0 bound.
  cache.bindFramebuffer(0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    log("RenderTarget::init: the framebuffer of %d x %d is incomplete (0x%x)", width, height,
        status);
    releaseGLObjects();
    return false;
  }
  // Set last, so a target whose init failed reports a size of 0 x 0.
  _width = width;
  _height = height;
  return true;
}

unsigned int RenderTarget::getFramebuffer() const {
  return GLStateCache::getInstance().isCurrent(_generation) ? _framebuffer : 0;
}

}  // namespace gale
