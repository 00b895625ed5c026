#pragma once

#include <string>

#include "engine/base/Ref.h"
#include "engine/math/Geometry.h"

namespace gale {

class Texture2D;

// A rectangle of a texture to show: where it lies in the texture (points and pixels), whether it
// is stored turned 90 degrees clockwise, how far the trimmed rectangle's centre lies from the
// untrimmed image's centre (offset), the untrimmed size, and an optional anchor point. A frame
// made from a file name loads its texture through the director's texture cache when first asked.
// The short forms take the rectangle in points, the long forms (rotated, offset, original size)
// in pixels, as sheets give them.
class SpriteFrame : public Ref {
 public:
  static SpriteFrame* create(const std::string& filename, const Rect& rect);
  static SpriteFrame* create(const std::string& filename, const Rect& rect, bool rotated,
                             const Vec2& offset, const Size& originalSize);
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated,
                                        const Vec2& offset, const Size& originalSize);

  SpriteFrame() = default;
  ~SpriteFrame() override;

  // False (logged, no change) for a null texture or an empty file name.
  bool initWithTexture(Texture2D* texture, const Rect& rect);
  bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated, const Vec2& offset,
                       const Size& originalSize);
  bool initWithTextureFilename(const std::string& filename, const Rect& rect);
  bool initWithTextureFilename(const std::string& filename, const Rect& rect, bool rotated,
                               const Vec2& offset, const Size& originalSize);

  // A new frame with the same values (autoreleased).
  SpriteFrame* clone() const;

  const Rect& getRect() const { return _rect; }
  void setRect(const Rect& rect);
  const Rect& getRectInPixels() const { return _rectInPixels; }
  void setRectInPixels(const Rect& rectInPixels);
  bool isRotated() const { return _rotated; }
  void setRotated(bool rotated) { _rotated = rotated; }
  const Vec2& getOffset() const { return _offset; }
  void setOffset(const Vec2& offset);
  const Vec2& getOffsetInPixels() const { return _offsetInPixels; }
  void setOffsetInPixels(const Vec2& offsetInPixels);
  const Size& getOriginalSize() const { return _originalSize; }
  void setOriginalSize(const Size& size);
  const Size& getOriginalSizeInPixels() const { return _originalSizeInPixels; }
  void setOriginalSizeInPixels(const Size& sizeInPixels);
  const Vec2& getAnchorPoint() const { return _anchorPoint; }
  void setAnchorPoint(const Vec2& anchorPoint);
  bool hasAnchorPoint() const { return _hasAnchorPoint; }

  // The texture; a frame made from a file name loads it (null when the file cannot be loaded).
  Texture2D* getTexture();
  // Null is refused (logged).
  void setTexture(Texture2D* texture);
  const std::string& getTextureFilename() const { return _textureFilename; }

 private:
  void retainTexture(Texture2D* texture);
  // The geometry of the long init forms (pixels); the anchor point is forgotten.
  void assign(const Rect& rectInPixels, bool rotated, const Vec2& offsetInPixels,
              const Size& originalSizeInPixels);

  Rect _rect;
  Rect _rectInPixels;
  bool _rotated = false;
  Vec2 _offset;
  Vec2 _offsetInPixels;
  Size _originalSize;
  Size _originalSizeInPixels;
  Vec2 _anchorPoint;
  bool _hasAnchorPoint = false;
  Texture2D* _texture = nullptr;
  std::string _textureFilename;
};

}  // namespace gale
