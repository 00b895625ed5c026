/*
 * Builds sprite frames and keeps their rectangle, offset and untrimmed size both in points and in
 * pixels. Each geometry setter stores the value it is given and derives the other unit from the
 * director's content scale factor at that moment, so a later change of the factor does not reach
 * values already stored. The short init forms convert points to pixels and hand over to the long
 * forms, which check their input, set the texture or file name and then pass the geometry to
 * assign. Every change of the texture pointer after construction goes through retainTexture, which
 * keeps the reference count balanced.
 */
#include "engine/2d/SpriteFrame.h"

#include "engine/base/Autoreleased.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"

namespace gale {

namespace {

// Asked anew for each conversion rather than stored, so a frame uses the factor in force when its
// setter runs.
float scale() { return Director::getInstance()->getContentScaleFactor(); }

// Position and size scale alike, without rounding: at a factor of 2, (10, 20, 30, 40) in points
// becomes (20, 40, 60, 80) in pixels.
Rect toPixels(const Rect& r) {
  const float s = scale();
  return Rect(r.origin.x * s, r.origin.y * s, r.size.width * s, r.size.height * s);
}

Rect toPoints(const Rect& r) {
  const float s = scale();
  return Rect(r.origin.x / s, r.origin.y / s, r.size.width / s, r.size.height / s);
}

}  // namespace

// The new object goes to the helper together with the init result, so a refused input ends as null
// instead of a half-built frame.
SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect) {
  auto* f = new SpriteFrame();
  return autoreleasedOrNull(f, f->initWithTextureFilename(filename, rect));
}

SpriteFrame* SpriteFrame::create(const std::string& filename, const Rect& rect, bool rotated,
                                 const Vec2& offset, const Size& originalSize) {
  auto* f = new SpriteFrame();
  return autoreleasedOrNull(
      f, f->initWithTextureFilename(filename, rect, rotated, offset, originalSize));
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect) {
  auto* f = new SpriteFrame();
  return autoreleasedOrNull(f, f->initWithTexture(texture, rect));
}

SpriteFrame* SpriteFrame::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated,
                                            const Vec2& offset, const Size& originalSize) {
  auto* f = new SpriteFrame();
  return autoreleasedOrNull(f, f->initWithTexture(texture, rect, rotated, offset, originalSize));
}

SpriteFrame::~SpriteFrame() {
  if (_texture != nullptr) _texture->release();
}

// The whole rectangle counts as the untrimmed image: no rotation, a zero offset and an original
// size equal to the rectangle's. At a factor of 2, a 100 by 50 point rectangle gives an original
// size of 200 by 100 pixels.
bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect) {
  const Rect pixels = toPixels(rect);
  return initWithTexture(texture, pixels, false, Vec2(), pixels.size);
}

bool SpriteFrame::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated,
                                  const Vec2& offset, const Size& originalSize) {
  // Checked before any member is touched, so a refused call leaves the frame as it was.
  if (texture == nullptr) {
    log("SpriteFrame::initWithTexture: the texture is null");
    return false;
  }
  retainTexture(texture);
  // A frame given a texture directly must not go on reporting the file name of an earlier init.
  _textureFilename.clear();
  assign(rect, rotated, offset, originalSize);
  return true;
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect) {
  const Rect pixels = toPixels(rect);
  return initWithTextureFilename(filename, pixels, false, Vec2(), pixels.size);
}

bool SpriteFrame::initWithTextureFilename(const std::string& filename, const Rect& rect,
                                          bool rotated, const Vec2& offset,
                                          const Size& originalSize) {
  if (filename.empty()) {
    log("SpriteFrame::initWithTextureFilename: the file name is empty");
    return false;
  }
  // Drops a texture from an earlier init; otherwise getTexture would find it set and not load the
  // new file.
  retainTexture(nullptr);
  _textureFilename = filename;
  assign(rect, rotated, offset, originalSize);
  return true;
}

void SpriteFrame::assign(const Rect& rectInPixels, bool rotated, const Vec2& offsetInPixels,
                         const Size& originalSizeInPixels) {
  setRectInPixels(rectInPixels);
  _rotated = rotated;
  setOffsetInPixels(offsetInPixels);
  setOriginalSizeInPixels(originalSizeInPixels);
  // Only the flag is reset; the old point stays stored, so callers must ask hasAnchorPoint before
  // using it.
  _hasAnchorPoint = false;
}

// Copies both units as stored instead of going through the setters, so the copy matches even if
// the scale factor has changed since. The texture is shared, with a hold of its own for the copy;
// a frame whose file is not loaded yet is cloned without loading it.
SpriteFrame* SpriteFrame::clone() const {
  auto* copy = new SpriteFrame();
  copy->_rect = _rect;
  copy->_rectInPixels = _rectInPixels;
  copy->_rotated = _rotated;
  copy->_offset = _offset;
  copy->_offsetInPixels = _offsetInPixels;
  copy->_originalSize = _originalSize;
  copy->_originalSizeInPixels = _originalSizeInPixels;
  copy->_anchorPoint = _anchorPoint;
  copy->_hasAnchorPoint = _hasAnchorPoint;
  copy->_textureFilename = _textureFilename;
  copy->retainTexture(_texture);
  copy->autorelease();
  return copy;
}

void SpriteFrame::setRect(const Rect& rect) {
  _rect = rect;
  _rectInPixels = toPixels(rect);
}

void SpriteFrame::setRectInPixels(const Rect& rectInPixels) {
  _rectInPixels = rectInPixels;
  _rect = toPoints(rectInPixels);
}

void SpriteFrame::setOffset(const Vec2& offset) {
  _offset = offset;
  _offsetInPixels = offset * scale();
}

// The inverse of setOffset: at a factor of 2, an offset of (6, -4) pixels is kept as (3, -2)
// points.
void SpriteFrame::setOffsetInPixels(const Vec2& offsetInPixels) {
  _offsetInPixels = offsetInPixels;
  _offset = offsetInPixels * (1.0f / scale());
}

void SpriteFrame::setOriginalSize(const Size& size) {
  _originalSize = size;
  _originalSizeInPixels = Size(size.width * scale(), size.height * scale());
}

void SpriteFrame::setOriginalSizeInPixels(const Size& sizeInPixels) {
  _originalSizeInPixels = sizeInPixels;
  _originalSize = Size(sizeInPixels.width / scale(), sizeInPixels.height / scale());
}

void SpriteFrame::setAnchorPoint(const Vec2& anchorPoint) {
  _anchorPoint = anchorPoint;
  _hasAnchorPoint = true;
}

// Loads on the first call and returns the held texture afterwards. When loading gives null, the
// file name remains and the next call tries again.
Texture2D* SpriteFrame::getTexture() {
  if (_texture == nullptr && !_textureFilename.empty()) {
    TextureCache* cache = Director::getInstance()->getTextureCache();
    if (cache != nullptr) retainTexture(cache->addImage(_textureFilename));
  }
  return _texture;
}

void SpriteFrame::setTexture(Texture2D* texture) {
  if (texture == nullptr) {
    log("SpriteFrame::setTexture: the texture is null");
    return;
  }
  retainTexture(texture);
}

// Setting the texture already held changes nothing, its count included. Otherwise the new one is
// retained before the old one is released, so letting go of the old cannot take the new one with
// it.
void SpriteFrame::retainTexture(Texture2D* texture) {
  if (texture == _texture) return;
  if (texture != nullptr) texture->retain();
  if (_texture != nullptr) _texture->release();
  _texture = texture;
}

}  // namespace gale
