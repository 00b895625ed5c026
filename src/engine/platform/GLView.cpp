/*
 * Keeps the geometry that links three spaces: design points, frame pixels and window pixels. The
 * frame size and the design size each feed one recomputation, which derives the axis scales and
 * the viewport rectangle. Drawing calls then convert points by scale, viewport offset and zoom, in
 * that order, and reading the scissor back undoes those steps in reverse. Setters refuse bad
 * numbers and keep the old state, so later divisions by scale or zoom do not meet a zero taken
 * from them.
 */
#include "engine/platform/GLView.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/base/MainLoopWaker.h"
#include "engine/renderer/GLStateCache.h"

namespace gale {

namespace {

// Shared by all views. GLViewImpl reads it while creating its window, so a later change leaves an
// existing window as it is.
GLContextAttrs s_glContextAttrs;

bool positiveFinite(float value) { return std::isfinite(value) && value > 0.0f; }

}  // namespace

void GLView::setGLContextAttrs(const GLContextAttrs& attrs) { s_glContextAttrs = attrs; }

GLContextAttrs GLView::getGLContextAttrs() { return s_glContextAttrs; }

GLView::GLView() = default;

GLView::~GLView() = default;

Size GLView::getFrameBufferSize() const {
  const float zoom = _frameZoomFactor * static_cast<float>(getRetinaFactor());
  return Size(std::round(_frameSize.width * zoom), std::round(_frameSize.height * zoom));
}

void GLView::renderScene(Scene* scene, Renderer* renderer) {
  if (scene == nullptr) {
    log("GLView::renderScene: the scene is null");
    return;
  }
  Director* director = Director::getInstance();
  // A local copy, so the address passed to render stays valid until render returns, whatever
  // happens to the matrix stack meanwhile.
  const Mat4 projection = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
  scene->render(renderer != nullptr ? renderer : director->getRenderer(), Mat4::IDENTITY,
                &projection);
}

void GLView::waitEvents(double seconds) {
  // Polling follows even when the wait is skipped. GLViewImpl relies on this for nested calls,
  // where its own pollEvents returns at once.
  if (std::isfinite(seconds) && seconds > 0) waitForMainLoopWake(seconds);
  pollEvents();
}

void GLView::setFrameSize(float width, float height) {
  if (!positiveFinite(width) || !positiveFinite(height)) {
    log("GLView::setFrameSize: refused %f x %f", static_cast<double>(width),
        static_cast<double>(height));
    return;
  }
  _frameSize.setSize(width, height);
  updateDesignResolutionSize();
}

void GLView::setFrameZoomFactor(float zoomFactor) {
  if (!positiveFinite(zoomFactor)) {
    log("GLView::setFrameZoomFactor: refused %f", static_cast<double>(zoomFactor));
    return;
  }
  // Scales and viewport are in frame pixels and do not depend on the zoom, so nothing is
  // recomputed here.
  _frameZoomFactor = zoomFactor;
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
  // The policy may come from script as any integer, so its range is checked before it is stored;
  // UNKNOWN itself is refused too.
  int number = static_cast<int>(policy);
  if (!positiveFinite(width) || !positiveFinite(height) || number < 0 ||
      number >= static_cast<int>(ResolutionPolicy::UNKNOWN)) {
    log("GLView::setDesignResolutionSize: refused %f x %f with policy %d",
        static_cast<double>(width), static_cast<double>(height), number);
    return;
  }
  _designResolutionSize.setSize(width, height);
  _resolutionPolicy = policy;
  updateDesignResolutionSize();
}

void GLView::updateDesignResolutionSize() {
  // Until both sizes and a policy are set, the scales keep their initial 1. The frame and the
  // design resolution can therefore be set in either order.
  if (_frameSize.width <= 0 || _frameSize.height <= 0 || _designResolutionSize.width <= 0 ||
      _designResolutionSize.height <= 0 || _resolutionPolicy == ResolutionPolicy::UNKNOWN)
    return;
  _scaleX = _frameSize.width / _designResolutionSize.width;
  _scaleY = _frameSize.height / _designResolutionSize.height;
  switch (_resolutionPolicy) {
    case ResolutionPolicy::NO_BORDER:
      // With a 1920 x 1080 frame and a 960 x 640 design, the scales 2 and 1.6875 both become 2;
      // the view is 1280 high and its viewport starts at y = -100.
      _scaleX = _scaleY = std::max(_scaleX, _scaleY);
      break;
    case ResolutionPolicy::SHOW_ALL:
      _scaleX = _scaleY = std::min(_scaleX, _scaleY);
      break;
    case ResolutionPolicy::FIXED_HEIGHT:
      _scaleX = _scaleY;
      // Overwrites the requested width. The same frame and design give 1920 / 1.6875, rounded up
      // to 1138 points, so the view is 1920.375 wide and overhangs slightly instead of leaving a
      // gap.
      _designResolutionSize.width = std::ceil(_frameSize.width / _scaleX);
      break;
    case ResolutionPolicy::FIXED_WIDTH:
      _scaleY = _scaleX;
      _designResolutionSize.height = std::ceil(_frameSize.height / _scaleY);
      break;
    case ResolutionPolicy::EXACT_FIT:
    case ResolutionPolicy::UNKNOWN:
      break;
  }
  float viewW = _designResolutionSize.width * _scaleX;
  float viewH = _designResolutionSize.height * _scaleY;
  _viewPortRect.setRect((_frameSize.width - viewW) / 2, (_frameSize.height - viewH) / 2, viewW,
                        viewH);
}

Size GLView::getVisibleSize() const {
  if (_resolutionPolicy == ResolutionPolicy::NO_BORDER)
    return Size(_frameSize.width / _scaleX, _frameSize.height / _scaleY);
  return _designResolutionSize;
}

Vec2 GLView::getVisibleOrigin() const {
  if (_resolutionPolicy == ResolutionPolicy::NO_BORDER) {
    Size visible = getVisibleSize();
    // For that 1920 x 1080 NO_BORDER case the visible size is 960 x 540, so the origin is (0, 50).
    return Vec2((_designResolutionSize.width - visible.width) / 2,
                (_designResolutionSize.height - visible.height) / 2);
  }
  return Vec2(0, 0);
}

Rect GLView::getVisibleRect() const { return Rect(getVisibleOrigin(), getVisibleSize()); }

bool GLView::setContentScaleFactor(float scaleFactor) {
  if (!positiveFinite(scaleFactor)) {
    log("GLView::setContentScaleFactor: refused %f", static_cast<double>(scaleFactor));
    return false;
  }
  _contentScaleFactor = scaleFactor;
  return true;
}

Rect GLView::pointsToWindowPixels(float x, float y, float w, float h) const {
  const float zoom = _frameZoomFactor * static_cast<float>(getRetinaFactor());
  return Rect((x * _scaleX + _viewPortRect.origin.x) * zoom,
              (y * _scaleY + _viewPortRect.origin.y) * zoom, w * _scaleX * zoom,
              h * _scaleY * zoom);
}

void GLView::setViewPortInPoints(float x, float y, float w, float h) {
  if (!isOpenGLReady()) return;
  Rect px = pointsToWindowPixels(x, y, w, h);
  GLStateCache::getInstance().viewport(
      static_cast<int>(std::lround(px.origin.x)), static_cast<int>(std::lround(px.origin.y)),
      static_cast<int>(std::lround(px.size.width)), static_cast<int>(std::lround(px.size.height)));
}

void GLView::setScissorInPoints(float x, float y, float w, float h) {
  // Recorded before the context check, because getScissorRect answers from it when there is no
  // context.
  _scissorRectInPoints.setRect(x, y, w, h);
  if (!isOpenGLReady()) return;
  Rect px = pointsToWindowPixels(x, y, w, h);
  glScissor(static_cast<GLint>(std::lround(px.origin.x)),
            static_cast<GLint>(std::lround(px.origin.y)),
            static_cast<GLsizei>(std::lround(px.size.width)),
            static_cast<GLsizei>(std::lround(px.size.height)));
}

bool GLView::isScissorEnabled() {
  return isOpenGLReady() && glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
}

Rect GLView::getScissorRect() {
  if (!isOpenGLReady()) return _scissorRectInPoints;
  GLint box[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_SCISSOR_BOX, box);
  const float zoom = _frameZoomFactor * static_cast<float>(getRetinaFactor());
  // Inverts pointsToWindowPixels. The box was rounded to whole pixels, so the result can differ
  // slightly from the points that were set.
  return Rect((box[0] / zoom - _viewPortRect.origin.x) / _scaleX,
              (box[1] / zoom - _viewPortRect.origin.y) / _scaleY, box[2] / zoom / _scaleX,
              box[3] / zoom / _scaleY);
}

}  // namespace gale
