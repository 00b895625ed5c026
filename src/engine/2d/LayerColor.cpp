/*
 * Draws a rectangle as two triangles whose four corner colours are either all equal or blended
 * along a direction. Setters store values and raise a dirty flag; draw then rebuilds the cached
 * corners or colours that are out of date and queues a triangles command. The gradient reuses that
 * whole path and replaces just cornerColors, with the node's own colour serving as its start
 * colour. Both classes are built through the same two templates, which run the setup and release
 * the object if it fails.
 */
#include "engine/2d/LayerColor.h"

#include <GL/glew.h>

#include <cmath>

#include "engine/base/DesignSize.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/Renderer.h"

namespace gale {

namespace {

// The arguments pick the overload of T::initWithColor. For LayerGradient, its own overloads hide
// those of LayerColor, so two colours reach the gradient's setup.
template <typename T, typename... Args>
T* createInitialised(Args&&... args) {
  auto* layer = new T();
  if (!layer->initWithColor(args...)) {
    layer->release();
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

template <typename T>
T* createDefault() {
  auto* layer = new T();
  if (!layer->init()) {
    layer->release();
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

// Clamps before the cast, since a float outside 0 to 255 doesn't fit the byte. Halves round away
// from zero: 1 * 127.5 gives 128.
uint8_t scaleChannel(uint8_t value, float factor) {
  return static_cast<uint8_t>(std::lround(std::fmin(255.0f, std::fmax(0.0f, value * factor))));
}

}  // namespace

// --- LayerColor --------------------------------------------------------------------------------

LayerColor* LayerColor::create() { return createDefault<LayerColor>(); }

LayerColor* LayerColor::create(const Color4B& color) {
  return createInitialised<LayerColor>(color);
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height) {
  return createInitialised<LayerColor>(color, width, height);
}

bool LayerColor::init() {
  const Size size = getDesignSize();
  return initWithColor(Color4B(0, 0, 0, 0), size.width, size.height);
}

bool LayerColor::initWithColor(const Color4B& color) {
  const Size size = getDesignSize();
  return initWithColor(color, size.width, size.height);
}

// Layer::init first applies the design size, which the given size then replaces. A width or height
// that is not finite is refused by setContentSize, so the design size stays and the result is
// still true.
bool LayerColor::initWithColor(const Color4B& color, float width, float height) {
  if (!Layer::init()) return false;
  // The displayed values are what cornerColors reads, so they are set along with the real ones.
  // Color3B drops the alpha, which is kept apart as the opacity.
  _displayedColor = _realColor = Color3B(color);
  _displayedOpacity = _realOpacity = color.a;
  setContentSize(Size(width, height));
  updateColor();
  return true;
}

void LayerColor::changeWidthAndHeight(float width, float height) {
  setContentSize(Size(width, height));
}

void LayerColor::changeWidth(float width) { setContentSize(Size(width, _contentSize.height)); }

void LayerColor::changeHeight(float height) { setContentSize(Size(_contentSize.width, height)); }

// A refused size leaves the old one in place. NaN or infinity would otherwise end up in the
// vertices.
void LayerColor::setContentSize(const Size& size) {
  if (!std::isfinite(size.width) || !std::isfinite(size.height)) {
    log("LayerColor::setContentSize: the size is not a number");
    return;
  }
  Layer::setContentSize(size);
  _worldDirty = true;
}

// Computes nothing yet: several changes between two frames cost one rebuild in draw.
void LayerColor::updateColor() { _colorsDirty = true; }

// The colours are returned without multiplying by alpha; draw does that once for this class and
// for the gradient.
void LayerColor::cornerColors(Color4B out[4]) const {
  const Color4B color(_displayedColor, _displayedOpacity);
  for (int i = 0; i < 4; ++i) out[i] = color;
}

std::string LayerColor::getDescription() const {
  return "<LayerColor | Tag = " + std::to_string(_tag) + ">";
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  // Returning here or at the visibility test leaves _colorsDirty set, so a colour change made
  // meanwhile is picked up by the next draw that gets through.
  if (!ensureGLProgramState(GLProgram::SHADER_NAME_COLOR)) return;
  renderer = rendererOrDirectors(renderer);
  if (!renderer->checkVisibility(transform, _contentSize)) return;
  // The corners are cached already transformed, so a moved node needs them rebuilt just as a
  // resized one does.
  if (_worldDirty || (flags & (FLAGS_TRANSFORM_DIRTY | FLAGS_CONTENT_SIZE_DIRTY)) != 0) {
    // Bottom left, bottom right, top left, top right.
    const float w = _contentSize.width;
    const float h = _contentSize.height;
    const Vec3 corners[4] = {Vec3(0, 0, 0), Vec3(w, 0, 0), Vec3(0, h, 0), Vec3(w, h, 0)};
    for (int i = 0; i < 4; ++i) {
      _world[i].vertices = corners[i];
      transform.transformPoint(&_world[i].vertices);
    }
    _worldDirty = false;
  }
  if (_colorsDirty) {
    Color4B colors[4];
    cornerColors(colors);
    // The default blend function takes colours multiplied by their alpha.
    const bool premultiply = _blendFunc.src == GL_ONE;
    for (int i = 0; i < 4; ++i) {
      Color4B c = colors[i];
      if (premultiply) {
        // The product is computed as int, so it can't overflow a byte, and the division rounds
        // down: 200 at alpha 128 gives 25600 / 255 = 100.
        c.r = static_cast<uint8_t>(c.r * c.a / 255);
        c.g = static_cast<uint8_t>(c.g * c.a / 255);
        c.b = static_cast<uint8_t>(c.b * c.a / 255);
      }
      _world[i].colors = c;
    }
    _colorsDirty = false;
  }
  // The triangles share the diagonal from bottom right to top left, and both run counterclockwise
  // when the width and height are positive.
  static const unsigned short kIndices[6] = {0, 1, 2, 3, 2, 1};
  _command.init(_globalZOrder, nullptr, getGLProgramState(), _blendFunc, {_world, kIndices, 4, 6});
  renderer->addCommand(&_command);
}

// --- LayerGradient -----------------------------------------------------------------------------

LayerGradient* LayerGradient::create() { return createDefault<LayerGradient>(); }

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end) {
  return createInitialised<LayerGradient>(start, end);
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end, const Vec2& vector) {
  return createInitialised<LayerGradient>(start, end, vector);
}

bool LayerGradient::init() { return initWithColor(Color4B(0, 0, 0, 255), Color4B(0, 0, 0, 255)); }

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end) {
  return initWithColor(start, end, Vec2(0.0f, -1.0f));
}

// Checks the vector before storing anything, so a refused call leaves the gradient as it was. A
// zero vector would make cornerColors divide by a zero length.
bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end, const Vec2& vector) {
  if (!std::isfinite(vector.x) || !std::isfinite(vector.y) || (vector.x == 0 && vector.y == 0)) {
    log("LayerGradient::initWithColor: the vector must be a direction");
    return false;
  }
  _endColor = Color3B(end);
  _startOpacity = start.a;
  _endOpacity = end.a;
  _alongVector = vector;
  _compressedInterpolation = true;
  // The start colour becomes the node's colour. The node's opacity starts at 255 because it scales
  // both ends, while each end's own alpha is held in _startOpacity and _endOpacity.
  return LayerColor::initWithColor(Color4B(Color3B(start), 255));
}

// The end colour is not part of the node's colour, so updateColor isn't involved and the rebuild
// has to be requested here.
void LayerGradient::setEndColor(const Color3B& color) {
  _endColor = color;
  markColorsDirty();
}

void LayerGradient::setStartOpacity(uint8_t opacity) {
  _startOpacity = opacity;
  markColorsDirty();
}

void LayerGradient::setEndOpacity(uint8_t opacity) {
  _endOpacity = opacity;
  markColorsDirty();
}

// A refused vector keeps the previous direction.
void LayerGradient::setVector(const Vec2& vector) {
  if (!std::isfinite(vector.x) || !std::isfinite(vector.y) || (vector.x == 0 && vector.y == 0)) {
    log("LayerGradient::setVector: the vector must be a direction");
    return;
  }
  _alongVector = vector;
  markColorsDirty();
}

void LayerGradient::setCompressedInterpolation(bool compressed) {
  _compressedInterpolation = compressed;
  markColorsDirty();
}

std::string LayerGradient::getDescription() const {
  return "<LayerGradient | Tag = " + std::to_string(_tag) + ">";
}

// Gives each corner a weight from 0 (end colour) to 1 (start colour) by its position along the
// vector. With the vector (0, -1) and compression, u becomes (0, -1.414): the bottom corners get 0
// and the top ones 1. Without compression u stays (0, -1), and they get about 0.146 and 0.854, so
// neither pure colour is reached.
void LayerGradient::cornerColors(Color4B out[4]) const {
  const float length = _alongVector.getLength();
  const float root2 = std::sqrt(2.0f);
  Vec2 u(_alongVector.x / length, _alongVector.y / length);
  // Compressed: stretch the unit vector so the corners reach both ends of the gradient.
  if (_compressedInterpolation) u = u * (root2 / (std::fabs(u.x) + std::fabs(u.y)));

  // The layer's opacity scales both ends: a start opacity of 200 in a layer displayed at 128 gives
  // about 100.
  const float opacity = _displayedOpacity / 255.0f;
  const float start[4] = {static_cast<float>(_displayedColor.r),
                          static_cast<float>(_displayedColor.g),
                          static_cast<float>(_displayedColor.b), _startOpacity * opacity};
  const float end[4] = {static_cast<float>(_endColor.r), static_cast<float>(_endColor.g),
                        static_cast<float>(_endColor.b), _endOpacity * opacity};
  // How far toward the start colour each corner lies: bottom left, bottom right, top left, top
  // right (the corners at (-1, -1), (1, -1), (-1, 1), (1, 1) against the vector).
  const float weights[4] = {
      (root2 + u.x + u.y) / (2.0f * root2), (root2 - u.x + u.y) / (2.0f * root2),
      (root2 + u.x - u.y) / (2.0f * root2), (root2 - u.x - u.y) / (2.0f * root2)};
  for (int i = 0; i < 4; ++i) {
    // Rounding in the square roots and divisions can push a weight slightly past 0 or 1.
    const float w = std::fmin(1.0f, std::fmax(0.0f, weights[i]));
    uint8_t c[4];
    // The value 1 makes scaleChannel just clamp and round the blended channel.
    for (int k = 0; k < 4; ++k) c[k] = scaleChannel(1, end[k] + (start[k] - end[k]) * w);
    out[i] = Color4B(c[0], c[1], c[2], c[3]);
  }
}

}  // namespace gale
