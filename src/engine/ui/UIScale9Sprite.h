#pragma once

#include <string>

#include "engine/2d/Node.h"
#include "engine/base/Protocols.h"
#include "engine/base/Types.h"

namespace studio {
class Scale9SpriteV2;
}

namespace gale {

class Sprite;
class SpriteFrame;

namespace ui {

// An image drawn at any size in nine slices: the four corners keep their size, the edges
// stretch along themselves and the centre both ways. The slices are set by the cap insets, a
// rectangle of the image (y counted from the image's top), or by the four insets, the borders'
// widths, which are kept consistent with it: left = x, top = y, right = original width - x -
// width, bottom = original height - y - height. Zero cap insets take the centre third each way.
//
// The image is a sprite (getSprite: the sprite given, or one made from the file or frame); the
// slices are drawn by a studio nine-slice sprite made from the same frame. The node's content
// size is its preferred size. With scale-9 off, or the simple rendering type, the image is
// stretched whole; the gray state draws it in shades of gray.
class Scale9Sprite : public Node, public BlendProtocol {
 public:
  enum class State { NORMAL, GRAY };
  enum class RenderingType { SIMPLE, SLICE };

  // Autoreleased, or null (logged) when the image cannot be had.
  static Scale9Sprite* create();
  static Scale9Sprite* create(const std::string& file, const Rect& rect, const Rect& capInsets);
  static Scale9Sprite* create(const Rect& capInsets, const std::string& file);
  static Scale9Sprite* create(const std::string& file, const Rect& rect);
  static Scale9Sprite* create(const std::string& file);
  static Scale9Sprite* createWithSpriteFrame(SpriteFrame* frame);
  static Scale9Sprite* createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets);
  static Scale9Sprite* createWithSpriteFrameName(const std::string& name);
  static Scale9Sprite* createWithSpriteFrameName(const std::string& name, const Rect& capInsets);

  Scale9Sprite();
  ~Scale9Sprite() override;

  // An empty sprite (no image); true.
  bool init() override;
  // From a sprite and the part of its texture to show (zero: the sprite's own rectangle); false
  // (logged) for a null sprite or one without texture.
  virtual bool init(Sprite* sprite, const Rect& rect, const Rect& capInsets);
  virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets);
  virtual bool init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                    const Size& originalSize, const Rect& capInsets);
  virtual bool initWithFile(const std::string& file, const Rect& rect, const Rect& capInsets);
  virtual bool initWithFile(const std::string& file, const Rect& rect);
  virtual bool initWithFile(const Rect& capInsets, const std::string& file);
  virtual bool initWithFile(const std::string& file);
  virtual bool initWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets);
  virtual bool initWithSpriteFrame(SpriteFrame* frame);
  virtual bool initWithSpriteFrameName(const std::string& name, const Rect& capInsets);
  virtual bool initWithSpriteFrameName(const std::string& name);
  virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated,
                                const Rect& capInsets);
  virtual bool updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                                const Size& originalSize, const Rect& capInsets);
  // A new sprite of the same image with other cap insets (autoreleased; null without image).
  Scale9Sprite* resizableSpriteWithCapInsets(const Rect& capInsets) const;
  // The frame's image, keeping the preferred size; false-like (logged, nothing changes) for null.
  virtual void setSpriteFrame(SpriteFrame* frame, const Rect& capInsets = Rect::ZERO);
  // Drops the image.
  void resetRender();

  Sprite* getSprite() const { return _sprite; }
  const Size& getOriginalSize() const { return _originalSize; }
  void setCapInsets(const Rect& capInsets);
  Rect getCapInsets() const { return _capInsets; }
  void setInsetLeft(float inset);
  void setInsetTop(float inset);
  void setInsetRight(float inset);
  void setInsetBottom(float inset);
  float getInsetLeft() const { return _insetLeft; }
  float getInsetTop() const { return _insetTop; }
  float getInsetRight() const { return _insetRight; }
  float getInsetBottom() const { return _insetBottom; }
  void setPreferredSize(const Size& size) { setContentSize(size); }
  Size getPreferredSize() const { return _contentSize; }
  void setContentSize(const Size& size) override;

  void setState(State state);
  State getState() const { return _state; }
  void setRenderingType(RenderingType type);
  RenderingType getRenderingType() const { return _renderingType; }
  void setScale9Enabled(bool enabled);
  bool isScale9Enabled() const { return _scale9Enabled; }
  virtual void setFlippedX(bool flippedX);
  virtual bool isFlippedX() const { return _flippedX; }
  virtual void setFlippedY(bool flippedY);
  virtual bool isFlippedY() const { return _flippedY; }
  void setBlendFunc(const BlendFunc& blendFunc) override;
  const BlendFunc& getBlendFunc() const override { return _blendFunc; }
  virtual void disableCascadeColor();
  virtual void disableCascadeOpacity();

  // How many triangles the slices drew with at the last draw (for tests and tools).
  size_t triangleCount() const;

  using Node::draw;
  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 private:
  void applyInsets();
  void applyRenderingType();
  void placeSlices();

  Sprite* _sprite = nullptr;                  // retained
  studio::Scale9SpriteV2* _slices = nullptr;  // retained; draws the image
  Size _originalSize;
  Rect _capInsets;
  float _insetLeft = 0, _insetTop = 0, _insetRight = 0, _insetBottom = 0;
  State _state = State::NORMAL;
  RenderingType _renderingType = RenderingType::SLICE;
  bool _scale9Enabled = true;
  bool _flippedX = false, _flippedY = false;
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
};

}  // namespace ui
}  // namespace gale
