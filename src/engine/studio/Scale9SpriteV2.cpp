/*
 * Draws a sprite frame as a textured mesh that can be stretched, sliced into nine parts, tiled or
 * partly filled. Setters that affect the shape only mark it dirty; draw() then rebuilds the local
 * vertices when needed, transforms a copy into world space and queues a single render command. The
 * builders work in fractions of the frame, with (0, 0) at the bottom left, and texCoord turns
 * these into texture coordinates. Setting a new frame also resets the content size, so a custom
 * size has to be set afterwards.
 */
#include "engine/studio/Scale9SpriteV2.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/2d/SpriteFrame.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/Director.h"
#include "engine/renderer/GLProgram.h"
#include "engine/renderer/GLProgramCache.h"
#include "engine/renderer/GLProgramState.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/Shaders.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace studio {

using gale::Rect;
using gale::Vec2;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr const char* kGrayProgram = "studio_Scale9SpriteV2_gray";
constexpr const char* kGrayFrag = R"(
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;

void main() {
  vec4 c = v_fragmentColor * texture2D(GE_Texture0, v_texCoord);
  float gray = dot(c.rgb, vec3(0.299, 0.587, 0.114));
  gl_FragColor = vec4(gray, gray, gray, c.a);
}
)";

// Keeps a fraction of the whole between 0 and 1 (values that are not finite give `fallback`).
float fraction(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// The gray program is made on first use and cached under its name, so later draws find it there.
// If it cannot be made, the sprite falls through to the normal colour program and is drawn in
// colour.
gale::GLProgramState* programStateFor(Scale9SpriteV2::State state) {
  if (state == Scale9SpriteV2::State::GRAY) {
    gale::GLProgramCache* cache = gale::GLProgramCache::getInstance();
    gale::GLProgram* gray = cache->getGLProgram(kGrayProgram);
    if (!gray) {
      gray = gale::GLProgram::createWithByteArrays(gale::shaders::kTextureColorVert, kGrayFrag);
      if (gray) cache->addGLProgram(gray, kGrayProgram);
    }
    if (gray) return gale::GLProgramState::getOrCreateWithGLProgram(gray);
  }
  return gale::GLProgramState::getOrCreateWithGLProgramName(
      gale::GLProgram::SHADER_NAME_TEXTURE_COLOR);
}

}  // namespace

Scale9SpriteV2* Scale9SpriteV2::create() {
  auto* sprite = new (std::nothrow) Scale9SpriteV2();
  if (sprite) sprite->autorelease();
  return sprite;
}

Scale9SpriteV2::Scale9SpriteV2() { setAnchorPoint(Vec2(0.5f, 0.5f)); }

Scale9SpriteV2::~Scale9SpriteV2() {
  if (_frame) _frame->release();
}

bool Scale9SpriteV2::setTexture(gale::Texture2D* texture) {
  if (!texture) {
    // The cast picks the frame overload, as a bare nullptr would also match the string one. A null
    // texture removes the current frame.
    setSpriteFrame(static_cast<gale::SpriteFrame*>(nullptr));
    return false;
  }
  return setSpriteFrame(
      gale::SpriteFrame::createWithTexture(texture, Rect(Vec2(0, 0), texture->getContentSize())));
}

bool Scale9SpriteV2::setTexture(const std::string& file) {
  gale::Texture2D* texture =
      file.empty() ? nullptr : gale::Director::getInstance()->getTextureCache()->addImage(file);
  // A file that cannot be loaded leaves the current frame in place, unlike a null texture.
  return texture && setTexture(texture);
}

bool Scale9SpriteV2::setSpriteFrame(gale::SpriteFrame* frame) {
  // A frame without a texture counts as no frame, because texCoord and draw use the texture
  // unchecked.
  if (frame && !frame->getTexture()) frame = nullptr;
  // Retaining before releasing matters when the same frame is set again: the other order could
  // free it in between.
  if (frame) frame->retain();
  if (_frame) _frame->release();
  _frame = frame;
  _dirty = true;
  // Replaces any size set earlier; removing the frame leaves the size as it was.
  if (frame) resetContentSize();
  return frame != nullptr;
}

bool Scale9SpriteV2::setSpriteFrame(const std::string& name) {
  gale::SpriteFrame* frame = gale::SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
  // An unknown name returns false and keeps the current frame.
  return frame && setSpriteFrame(frame);
}

// Takes the address of the inset to change, so the finite check and the dirty mark are in one
// place. Negative values are stored and count as 0 when the slices are built.
void Scale9SpriteV2::setInset(float* inset, float value) {
  if (!std::isfinite(value)) return;
  *inset = value;
  _dirty = true;
}

void Scale9SpriteV2::setRenderingType(RenderingType type) {
  _renderingType = type;
  _dirty = true;
}

void Scale9SpriteV2::setFillType(FillType type) {
  _fillType = type;
  _dirty = true;
}

void Scale9SpriteV2::setFillStart(float start) {
  // A value that is not finite keeps the old start. Others are stored as given; buildFilled does
  // the limiting, and differently for straight and radial fills.
  _fillStart = fraction(start, _fillStart);
  _dirty = true;
}

void Scale9SpriteV2::setFillRange(float range) {
  _fillRange = fraction(range, _fillRange);
  _dirty = true;
}

void Scale9SpriteV2::setFillCenter(const Vec2& centre) {
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) return;
  _fillCenter = centre;
  _dirty = true;
}

// No rebuild is needed, since the state only chooses the shader program at draw time.
void Scale9SpriteV2::setState(State state) { _state = state; }

void Scale9SpriteV2::enableTrimmedContentSize(bool enabled) {
  // Returning early keeps a custom content size from being reset when nothing changes.
  if (_trimmedContentSize == enabled) return;
  _trimmedContentSize = enabled;
  resetContentSize();
  _dirty = true;
}

void Scale9SpriteV2::resetContentSize() {
  if (!_frame) return;
  setContentSize(_trimmedContentSize ? _frame->getRect().size : _frame->getOriginalSize());
}

void Scale9SpriteV2::setContentSize(const gale::Size& size) {
  gale::Node::setContentSize(size);
  // Vertex positions are worked out from the content size, so every change of size calls for a
  // rebuild.
  _dirty = true;
}

gale::Tex2F Scale9SpriteV2::texCoord(float u, float v) const {
  gale::Texture2D* texture = _frame->getTexture();
  const float wide = static_cast<float>(texture->getPixelsWide());
  const float high = static_cast<float>(texture->getPixelsHigh());
  const Rect& r = _frame->getRectInPixels();
  if (wide <= 0 || high <= 0) return {0, 0};
  // The rectangle keeps the upright width and height even when the image is stored turned, so the
  // two swap roles here. For origin (10, 20) and size 30 x 40 in a 100 x 100 texture, the bottom
  // left maps to (0.1, 0.2) and the bottom right to (0.1, 0.5).
  if (_frame->isRotated()) {
    // Stored turned clockwise: up the image runs right in the texture, right runs down.
    return {(r.origin.x + v * r.size.height) / wide, (r.origin.y + u * r.size.width) / high};
  }
  // Texture rows run downwards while v runs up, hence 1 - v. The same rectangle, not turned, has
  // its bottom left at (0.1, 0.6).
  return {(r.origin.x + u * r.size.width) / wide, (r.origin.y + (1 - v) * r.size.height) / high};
}

void Scale9SpriteV2::addQuad(float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                             float v1) {
  // Empty or reversed quads are dropped, so callers can pass zero-width slices without checking
  // them; they must put the smaller coordinate first.
  if (x1 <= x0 || y1 <= y0) return;
  addTriangle({Vec2(x0, y0), Vec2(x1, y0), Vec2(x1, y1)},
              {Vec2(u0, v0), Vec2(u1, v0), Vec2(u1, v1)});
  addTriangle({Vec2(x0, y0), Vec2(x1, y1), Vec2(x0, y1)},
              {Vec2(u0, v0), Vec2(u1, v1), Vec2(u0, v1)});
}

gale::Color4B Scale9SpriteV2::displayedTint() const {
  const gale::Color3B& colour = getDisplayedColor();
  const uint8_t opacity = getDisplayedOpacity();
  // The colour is multiplied by the opacity in whole numbers, rounding down: 200 at opacity 128
  // gives 100.
  return gale::Color4B(static_cast<uint8_t>(colour.r * opacity / 255),
                       static_cast<uint8_t>(colour.g * opacity / 255),
                       static_cast<uint8_t>(colour.b * opacity / 255), opacity);
}

void Scale9SpriteV2::addTriangle(const Vec2 (&points)[3], const Vec2 (&fractions)[3]) {
  // Uses the tint rebuild() has stored, so all vertices of one mesh share it and draw() can later
  // compare against it.
  const gale::Color4B& tint = _builtTint;
  for (int i = 0; i < 3; ++i) {
    // Vertices are not shared between triangles, so the indices simply count up. They have 16
    // bits, which is why draw() limits the mesh size.
    _indices.push_back(static_cast<unsigned short>(_vertices.size()));
    _vertices.push_back(
        {gale::Vec3(points[i].x, points[i].y, 0), tint, texCoord(fractions[i].x, fractions[i].y)});
  }
}

// Corners keep their size, edges stretch along one direction and the middle stretches along both.
void Scale9SpriteV2::buildSliced(const Rect& box) {
  const gale::Size frame = _frame->getRect().size;
  float left = std::max(_insetLeft, 0.0f), right = std::max(_insetRight, 0.0f);
  float bottom = std::max(_insetBottom, 0.0f), top = std::max(_insetTop, 0.0f);
  // Borders wider than the frame or the node shrink together.
  auto fit = [](float* a, float* b, float room) {
    if (*a + *b > room && *a + *b > 0) {
      const float scale = room / (*a + *b);
      *a *= scale;
      *b *= scale;
    }
  };
  // Room is the smaller of frame and node, so neither the positions nor the texture fractions can
  // cross over. Insets of 30 and 10 in a room of 20 are halved to 15 and 5.
  fit(&left, &right, std::min(frame.width, box.size.width));
  fit(&bottom, &top, std::min(frame.height, box.size.height));
  const float xs[4] = {box.origin.x, box.origin.x + left, box.origin.x + box.size.width - right,
                       box.origin.x + box.size.width};
  const float ys[4] = {box.origin.y, box.origin.y + bottom, box.origin.y + box.size.height - top,
                       box.origin.y + box.size.height};
  // The fractions use the same, possibly reduced, insets as the positions, so a narrow node crops
  // its borders instead of squeezing them. With a 40 wide frame, a 100 wide box at 0 and insets of
  // 10, x runs 0, 10, 90, 100 and u runs 0, 0.25, 0.75, 1.
  const float us[4] = {0, left / frame.width, 1 - right / frame.width, 1};
  const float vs[4] = {0, bottom / frame.height, 1 - top / frame.height, 1};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column)
      addQuad(xs[column], ys[row], xs[column + 1], ys[row + 1], us[column], vs[row], us[column + 1],
              vs[row + 1]);
}

void Scale9SpriteV2::buildTiled(const Rect& box) {
  const gale::Size tile = _frame->getRect().size;
  if (tile.width <= 0 || tile.height <= 0) return;
  // At most 64 x 64 tiles (within one command's 16-bit indices): a tiny frame on a huge node
  // has its tiles stretched rather than millions of quads.
  const float stepX = std::max(tile.width, box.size.width / 64);
  // A full grid of 64 x 64 quads has 24576 vertices, well under the limit in draw().
  const float stepY = std::max(tile.height, box.size.height / 64);
  for (float y = 0; y < box.size.height; y += stepY) {
    // The last row is cut to what is left: a height of 100 with steps of 40 gives rows of 40, 40
    // and 20.
    const float h = std::min(stepY, box.size.height - y);
    for (float x = 0; x < box.size.width; x += stepX) {
      const float w = std::min(stepX, box.size.width - x);
      // The texture is cut in the same proportion as the tile, so a tile 20 high out of 40 shows
      // the lower half of the image at its usual scale.
      addQuad(box.origin.x + x, box.origin.y + y, box.origin.x + x + w, box.origin.y + y + h, 0, 0,
              w / stepX, h / stepY);
    }
  }
}

void Scale9SpriteV2::buildFilled(const Rect& box) {
  float start = std::clamp(_fillStart, 0.0f, 1.0f);
  // Straight fills stop at the edge and do not wrap: start 0.75 with range 0.5 covers 0.75 to 1.
  float end = std::clamp(_fillStart + _fillRange, 0.0f, 1.0f);
  if (_fillType != FillType::RADIAL) {
    // A negative range fills backwards from the start, and addQuad needs ascending edges. Start
    // 0.75 with range -0.5 becomes 0.25 to 0.75.
    if (end < start) std::swap(start, end);
    if (_fillType == FillType::HORIZONTAL)
      addQuad(box.origin.x + start * box.size.width, box.origin.y,
              box.origin.x + end * box.size.width, box.origin.y + box.size.height, start, 0, end,
              1);
    else
      addQuad(box.origin.x, box.origin.y + start * box.size.height, box.origin.x + box.size.width,
              box.origin.y + end * box.size.height, 0, start, 1, end);
    return;
  }
  // A sweep around the centre from the start over the range (whole turns), cut at the box.
  const float range = std::clamp(_fillRange, -1.0f, 1.0f);
  if (range == 0 || box.size.width <= 0 || box.size.height <= 0) return;
  const Vec2 centre(std::clamp(_fillCenter.x, 0.0f, 1.0f), std::clamp(_fillCenter.y, 0.0f, 1.0f));
  // One unit is a whole turn, with 0 pointing right and positive values going counter-clockwise,
  // so 0.25 points up. The start is not clamped here.
  const float a0 = _fillStart * 2 * kPi, a1 = (_fillStart + range) * 2 * kPi;
  std::vector<float> angles = {a0, a1};
  const Vec2 corners[4] = {Vec2(1, 1), Vec2(0, 1), Vec2(0, 0), Vec2(1, 0)};
  // Each triangle has a straight outer side, so the sweep must be split at every corner it passes;
  // otherwise that corner would be cut off.
  for (const Vec2& corner : corners) {
    float angle = std::atan2(corner.y - centre.y, corner.x - centre.x);
    // atan2 gives only one angle within half a turn of zero, while a start from 0 to 1 with a
    // range up to one turn either way spans -1 to 2 turns. These five copies of each corner cover
    // that span.
    for (int turn = -2; turn <= 2; ++turn) {
      const float a = angle + static_cast<float>(turn) * 2 * kPi;
      // The strict comparison leaves out a corner that falls exactly on either end, which is
      // already in the list.
      if (a > std::min(a0, a1) && a < std::max(a0, a1)) angles.push_back(a);
    }
  }
  // Sorted angles make neighbours into wedges, whichever way the range runs. Start 0 with range
  // 0.25 around the middle gives 0, pi/4 and pi/2, so two triangles cover the upper right quarter.
  std::sort(angles.begin(), angles.end());
  // Where the ray from the centre at `angle` leaves the unit square.
  auto edge = [&centre](float angle) {
    const float dx = std::cos(angle), dy = std::sin(angle);
    float t = 1e9f;
    // Each test measures the distance to a side the ray is heading for, and the nearest one is the
    // exit. Directions almost parallel to a side are skipped to avoid dividing by nearly zero.
    // From the middle at pi/4, t is about 0.707 and the exit is (1, 1).
    if (dx > 1e-6f) t = std::min(t, (1 - centre.x) / dx);
    if (dx < -1e-6f) t = std::min(t, -centre.x / dx);
    if (dy > 1e-6f) t = std::min(t, (1 - centre.y) / dy);
    if (dy < -1e-6f) t = std::min(t, -centre.y / dy);
    return Vec2(centre.x + dx * t, centre.y + dy * t);
  };
  auto place = [&box](const Vec2& f) {
    return Vec2(box.origin.x + f.x * box.size.width, box.origin.y + f.y * box.size.height);
  };
  for (size_t i = 0; i + 1 < angles.size(); ++i) {
    const Vec2 p = edge(angles[i]), q = edge(angles[i + 1]);
    // Positions and texture use the same fractions, so a partial fill uncovers the image without
    // distorting it.
    addTriangle({place(centre), place(p), place(q)}, {centre, p, q});
  }
}

void Scale9SpriteV2::rebuild() {
  _vertices.clear();
  _indices.clear();
  _dirty = false;
  // Must be stored before any builder runs, because addTriangle reads it. It is also set without a
  // frame.
  _builtTint = displayedTint();
  if (!_frame) return;
  // The part of the node the frame's trimmed rectangle covers.
  Rect box(Vec2(0, 0), _contentSize);
  const gale::Size original = _frame->getOriginalSize(), trimmed = _frame->getRect().size;
  if (!_trimmedContentSize && original.width > 0 && original.height > 0) {
    const float sx = _contentSize.width / original.width;
    const float sy = _contentSize.height / original.height;
    const Vec2 offset = _frame->getOffset();
    // Keeps the transparent margin that trimming removed. For an original of 100 x 100, a trimmed
    // part of 60 x 40 with offset (10, 0) and a node of 200 x 200, the box starts at (60, 60) and
    // measures 120 x 80.
    box = Rect(((original.width - trimmed.width) / 2 + offset.x) * sx,
               ((original.height - trimmed.height) / 2 + offset.y) * sy, trimmed.width * sx,
               trimmed.height * sy);
  }
  switch (_renderingType) {
    case RenderingType::SLICED:
      buildSliced(box);
      break;
    case RenderingType::TILED:
      buildTiled(box);
      break;
    case RenderingType::FILLED:
      buildFilled(box);
      break;
    default:
      // The remaining type stretches the whole frame over the box as one quad.
      addQuad(box.origin.x, box.origin.y, box.origin.x + box.size.width,
              box.origin.y + box.size.height, 0, 0, 1, 1);
      break;
  }
}

void Scale9SpriteV2::draw(gale::Renderer* renderer, const gale::Mat4& transform, uint32_t flags) {
  if (!_frame) return;
  renderer = rendererOrDirectors(renderer);
  if (!renderer) return;
  // A colour or opacity change (the node's own or a parent's) tints the vertices again.
  const bool rebuilt = _dirty || displayedTint() != _builtTint;
  if (rebuilt) rebuild();
  // A mesh too large for 16-bit indices is not drawn at all, which avoids indices that wrap round.
  if (_vertices.empty() || _vertices.size() > 65535) return;
  if (rebuilt || (flags & FLAGS_TRANSFORM_DIRTY) != 0 || _world.size() != _vertices.size()) {
    // Starts again from the local vertices each time, since transforming the previous world copy
    // would add one movement on top of another. A node that only moves therefore needs no rebuild.
    _world = _vertices;
    for (gale::V3F_C4B_T2F& v : _world) transform.transformPoint(&v.vertices);
  }
  // The command points into member buffers, not locals, so the data outlives this call.
  _command.init(_globalZOrder, _frame->getTexture(), programStateFor(_state), _blendFunc,
                {_world.data(), _indices.data(), static_cast<int>(_world.size()),
                 static_cast<int>(_indices.size())});
  renderer->addCommand(&_command);
}

}  // namespace studio
