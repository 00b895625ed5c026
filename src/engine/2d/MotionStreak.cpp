/*
 * Turns the recent path of a node into a fading ribbon. Each update ages the stored points, drops
 * the dead ones from the front and appends the current position once it is far enough from the
 * last point; computeEdges then derives both sides of the ribbon from neighbouring points. Drawing
 * turns those sides into vertices and indices and queues them as one triangles command. The stored
 * edges depend on the points, the stroke and the mode, so code that changes one of these has to
 * run computeEdges again.
 */
#include "engine/2d/MotionStreak.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Autoreleased.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace gale {

namespace {

// 16-bit indices: two vertices per point.
constexpr std::size_t kMaxPoints = 32767;

}  // namespace

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color,
                                   Texture2D* texture) {
  auto* streak = new MotionStreak();
  return autoreleasedOrNull(streak, streak->initWithFade(fade, minSeg, stroke, color, texture));
}

MotionStreak* MotionStreak::create(float fade, float minSeg, float stroke, const Color3B& color,
                                   const std::string& path) {
  auto* streak = new MotionStreak();
  return autoreleasedOrNull(streak, streak->initWithFade(fade, minSeg, stroke, color, path));
}

// With a zero anchor the anchor offset in points is zero whatever the content size, so it adds
// nothing to the node's own transform.
MotionStreak::MotionStreak() {
  setAnchorPoint(Vec2::ZERO);
  setIgnoreAnchorPointForPosition(true);
}

MotionStreak::~MotionStreak() = default;

// Checks everything before storing anything, so a refused call leaves the fields as they were.
// Zero and negative values pass; update and draw deal with them.
bool MotionStreak::initCommon(float fade, float minSeg, float stroke, const Color3B& color) {
  if (!std::isfinite(fade) || !std::isfinite(minSeg) || !std::isfinite(stroke)) {
    log("MotionStreak::initWithFade: fade time, minimum segment and stroke must be numbers");
    return false;
  }
  _fadeTime = fade;
  _minSeg = minSeg;
  _stroke = stroke;
  setColor(color);
  reset();
  scheduleUpdate();
  return true;
}

bool MotionStreak::initWithFade(float fade, float minSeg, float stroke, const Color3B& color,
                                Texture2D* texture) {
  if (!initCommon(fade, minSeg, stroke, color)) return false;
  setTexture(texture);
  return true;
}

bool MotionStreak::initWithFade(float fade, float minSeg, float stroke, const Color3B& color,
                                const std::string& path) {
  if (!initCommon(fade, minSeg, stroke, color)) return false;
  Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(path);
  // The init still succeeds, because a null texture only makes setTexture choose the program that
  // uses vertex colour alone.
  if (texture == nullptr) {
    log("MotionStreak::initWithFade: the image \"%s\" does not load; the streak has no texture",
        path.c_str());
  }
  setTexture(texture);
  return true;
}

// The program state is chosen anew along with the texture, so a custom state set before this call
// is replaced.
void MotionStreak::setTexture(Texture2D* texture) {
  _texture = RefPtr<Texture2D>(texture);
  useProgramFor(texture);
}

void MotionStreak::useProgramFor(Texture2D* texture) {
  setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(
      texture != nullptr ? GLProgram::SHADER_NAME_TEXTURE_COLOR : GLProgram::SHADER_NAME_COLOR));
}

void MotionStreak::tintWithColor(const Color3B& color) { setColor(color); }

void MotionStreak::reset() { _points.clear(); }

// Life is stored as a fraction, so a new time changes only the rate at which existing points fade:
// a point at 0.5 with a fade time of 4 has two seconds left.
void MotionStreak::setFadeTime(float seconds) {
  if (std::isfinite(seconds)) _fadeTime = seconds;
}

void MotionStreak::setMinSeg(float minSeg) {
  if (std::isfinite(minSeg)) _minSeg = minSeg;
}

void MotionStreak::setStroke(float stroke) {
  if (!std::isfinite(stroke)) return;
  _stroke = stroke;
  // The half width is already worked into the stored edges, so existing points are rebuilt, in
  // fast mode too.
  computeEdges(0);
}

void MotionStreak::setFastMode(bool fastMode) {
  _fastMode = fastMode;
  computeEdges(0);
}

// Counts as placing the head even when the value is unchanged. Until then update adds no point,
// which keeps the trail from starting at the node's initial position.
void MotionStreak::setPosition(const Vec2& position) {
  _startingPositionInitialized = true;
  Node::setPosition(position);
}

void MotionStreak::setPositionX(float x) {
  _startingPositionInitialized = true;
  Node::setPositionX(x);
}

void MotionStreak::setPositionY(float y) {
  _startingPositionInitialized = true;
  Node::setPositionY(y);
}

void MotionStreak::update(float dt) {
  if (!std::isfinite(dt)) return;
  // Also keeps the division below from meeting zero.
  if (_fadeTime <= 0) {
    _points.clear();
    return;
  }
  // Age the points; the oldest go first.
  const float fade = std::max(dt, 0.0f) / _fadeTime;
  // With a fade time of 2 and a dt of 0.5 each point loses 0.25, so it goes on the fourth update
  // after the one that added it.
  for (Point& point : _points) point.life -= fade;
  // Points start at life 1 and lose equal amounts, so life never falls from front to back and
  // whatever precedes the first living point is dead.
  auto alive = std::find_if(_points.begin(), _points.end(),
                            [](const Point& point) { return point.life > 0; });
  const bool lost = alive != _points.begin();
  _points.erase(_points.begin(), alive);
  // Another point is now the first, and in mitred mode an end takes its normal differently from a
  // joint.
  if (lost && !_fastMode) computeEdges(0);

  if (!_startingPositionInitialized) return;
  const Vec2 head = getPosition();
  if (!_points.empty() && _points.back().position.getDistance(head) < _minSeg) return;
  // With a minimum segment of zero the distance test lets a resting head through; a duplicate
  // point would make a segment without direction.
  if (!_points.empty() && _points.back().position == head) return;
  // The oldest point gives way at the limit, so the highest vertex number is 2 * 32767 - 1 =
  // 65533.
  if (_points.size() >= kMaxPoints) _points.erase(_points.begin());
  _points.push_back({head, 1.0f, head, head});
  // In mitred mode the former last point has become a joint, so its edge changes too.
  computeEdges(_fastMode ? _points.size() - 1 : 0);
}

void MotionStreak::computeEdges(std::size_t from) {
  const std::size_t n = _points.size();
  const float half = _stroke / 2;
  for (std::size_t i = from; i < n; ++i) {
    Vec2 normal;
    if (n < 2) {
      normal = Vec2::ZERO;
    } else if (_fastMode || i == 0 || i == n - 1) {
      // Across the point's own segment (the one before it, the first point's after it).
      const Vec2 a = _points[i == 0 ? 0 : i - 1].position;
      const Vec2 b = _points[i == 0 ? 1 : i].position;
      normal = (b - a).getNormalized().getPerp();
      if (i == 1 && _fastMode) {
        // The first point's edge is known only once the second point gives the direction.
        _points[0].left = _points[0].position + normal * half;
        _points[0].right = _points[0].position - normal * half;
      }
    } else {
      // A mitred joint: the mean of the two segments' normals, lengthened to keep the width.
      const Vec2 before = (_points[i].position - _points[i - 1].position).getNormalized().getPerp();
      const Vec2 after = (_points[i + 1].position - _points[i].position).getNormalized().getPerp();
      Vec2 mean = before + after;
      const float length = mean.getLength();
      // The normals cancel when the path doubles straight back, as (0, 1) and (0, -1) do; the
      // earlier segment's normal then stands in.
      if (length < 1e-3f) {
        normal = before;
      } else {
        mean = mean * (1.0f / length);
        // Limited, so a sharp turn does not throw the edge far out.
        const float scale = 1.0f / std::max(mean.dot(before), 0.25f);
        // At a right-angle turn the dot product is about 0.707, so the normal grows to about
        // 1.414. The floor of 0.25 caps the growth at 4.
        normal = mean * scale;
      }
    }
    _points[i].left = _points[i].position + normal * half;
    _points[i].right = _points[i].position - normal * half;
  }
}

void MotionStreak::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  // Kept for draw, because the points are already in parent space and the node's own transform
  // would carry the whole trail along with the head.
  _parentTransform = parentTransform;
  Node::visit(renderer, parentTransform, parentFlags);
}

void MotionStreak::draw(Renderer* renderer, const Mat4& /*transform*/, uint32_t /*flags*/) {
  // Two points are the least that form a strip, and they keep n - 1 below from being zero.
  if (_fadeTime <= 0 || _stroke <= 0 || _points.size() < 2) return;
  GLProgramState* state = getGLProgramState();
  if (state == nullptr) return;
  renderer = rendererOrDirectors(renderer);
  const std::size_t n = _points.size();
  const Color3B& color = getDisplayedColor();
  const float opacity = getDisplayedOpacity() / 255.0f;
  const bool premultiplied = _blendFunc == BlendFunc::ALPHA_PREMULTIPLIED;
  _vertices.resize(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    const Point& point = _points[i];
    const float alpha = std::clamp(point.life, 0.0f, 1.0f) * opacity;
    // Premultiplied blending takes colours already scaled by alpha: at alpha 0.5 a channel of 200
    // is written as 100, otherwise it stays 200.
    const float tint = premultiplied ? alpha : 1.0f;
    const Color4B c(static_cast<uint8_t>(std::lround(color.r * tint)),
                    static_cast<uint8_t>(std::lround(color.g * tint)),
                    static_cast<uint8_t>(std::lround(color.b * tint)),
                    static_cast<uint8_t>(std::lround(alpha * 255)));
    // Runs from 0 at the oldest point to 1 at the newest; five points get 0, 0.25, 0.5, 0.75 and
    // 1.
    const float v = static_cast<float>(i) / static_cast<float>(n - 1);
    const Vec2 left = _parentTransform.transformPoint(point.left);
    const Vec2 right = _parentTransform.transformPoint(point.right);
    _vertices[i * 2] = {Vec3(left.x, left.y, 0), c, {0, v}};
    _vertices[i * 2 + 1] = {Vec3(right.x, right.y, 0), c, {1, v}};
  }
  _indices.clear();
  _indices.reserve((n - 1) * 6);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // Neighbouring points span a quad of two triangles. For i = 1, a is 2 and the indices are 2,
    // 3, 4 and 3, 5, 4.
    const auto a = static_cast<unsigned short>(i * 2);
    _indices.insert(_indices.end(),
                    {a, static_cast<unsigned short>(a + 1), static_cast<unsigned short>(a + 2),
                     static_cast<unsigned short>(a + 1), static_cast<unsigned short>(a + 3),
                     static_cast<unsigned short>(a + 2)});
  }
  // The vectors and the command are members, so their storage outlives this call while the command
  // waits in the renderer's queue.
  _command.init(_globalZOrder, _texture.get(), state, _blendFunc,
                {_vertices.data(), _indices.data(), static_cast<int>(_vertices.size()),
                 static_cast<int>(_indices.size())});
  renderer->addCommand(&_command);
}

std::string MotionStreak::getDescription() const {
  return "<MotionStreak | Tag = " + std::to_string(getTag()) +
         ", points = " + std::to_string(_points.size()) + ">";
}

}  // namespace gale
