/*
 * Shows an image at any size by steering a studio nine-slice sprite that this node owns but does
 * not add as a child. The factories and init overloads funnel into the longest updateWithSprite,
 * which turns a sprite and its texture part into a frame for the slices, then settles the size and
 * the insets. The setters store their value here and pass it on to the slices. At draw time the
 * node hands over its displayed colour and opacity and visits the slices itself.
 */
#include "engine/ui/UIScale9Sprite.h"

#include <new>

#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "engine/studio/Scale9SpriteV2.h"

namespace gale {
namespace ui {

namespace {

// Makes, initialises and autoreleases; null when `init` fails.
template <typename Init>
Scale9Sprite* made(Init init) {
  auto* sprite = new (std::nothrow) Scale9Sprite();
  if (sprite && init(sprite)) {
    sprite->autorelease();
    return sprite;
  }
  // A sprite that failed to initialise was not autoreleased, so it is deleted directly; when the
  // allocation itself failed this deletes null, which does nothing.
  delete sprite;
  return nullptr;
}

Texture2D* loadTexture(const std::string& file) {
  // An empty name skips the texture cache and is logged like any other failed load.
  Texture2D* texture =
      file.empty() ? nullptr : Director::getInstance()->getTextureCache()->addImage(file);
  if (!texture) log("Scale9Sprite: cannot load the image \"%s\"", file.c_str());
  return texture;
}

}  // namespace

Scale9Sprite* Scale9Sprite::create() {
  return made([](Scale9Sprite* s) { return s->init(); });
}
Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect, const Rect& caps) {
  return made([&](Scale9Sprite* s) { return s->initWithFile(file, rect, caps); });
}
Scale9Sprite* Scale9Sprite::create(const Rect& caps, const std::string& file) {
  return made([&](Scale9Sprite* s) { return s->initWithFile(caps, file); });
}
Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect) {
  return made([&](Scale9Sprite* s) { return s->initWithFile(file, rect); });
}
Scale9Sprite* Scale9Sprite::create(const std::string& file) {
  return made([&](Scale9Sprite* s) { return s->initWithFile(file); });
}
Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* frame) {
  return made([&](Scale9Sprite* s) { return s->initWithSpriteFrame(frame); });
}
Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* frame, const Rect& caps) {
  return made([&](Scale9Sprite* s) { return s->initWithSpriteFrame(frame, caps); });
}
Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& name) {
  return made([&](Scale9Sprite* s) { return s->initWithSpriteFrameName(name); });
}
Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& name, const Rect& caps) {
  return made([&](Scale9Sprite* s) { return s->initWithSpriteFrameName(name, caps); });
}

// The slices are created here, before any init, so setters work on a node that has no image yet.
// The blend function and rendering type are pushed at once so that both objects start out
// agreeing. Allocation may give null, which is why the methods check `_slices` before using it.
Scale9Sprite::Scale9Sprite() : _slices(new (std::nothrow) studio::Scale9SpriteV2()) {
  setAnchorPoint(Vec2(0.5f, 0.5f));
  setCascadeColorEnabled(true);
  setCascadeOpacityEnabled(true);
  if (_slices) {
    _slices->enableTrimmedContentSize(true);
    _slices->setBlendFunc(_blendFunc);
    applyRenderingType();
  }
}

// Gives back the reference taken in updateWithSprite and the one the slices were created with.
Scale9Sprite::~Scale9Sprite() {
  if (_sprite) _sprite->release();
  if (_slices) _slices->release();
}

bool Scale9Sprite::init() { return Node::init(); }

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, const Rect& capInsets) {
  return init(sprite, rect, false, capInsets);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Rect& capInsets) {
  // Without trimming data the part counts as the full image: no offset, and its own size as the
  // original size. If `rect` is zero that size is zero too, and updateWithSprite replaces both.
  return init(sprite, rect, rotated, Vec2::ZERO, rect.size, capInsets);
}

bool Scale9Sprite::init(Sprite* sprite, const Rect& rect, bool rotated, const Vec2& offset,
                        const Size& originalSize, const Rect& capInsets) {
  if (!Node::init()) return false;
  return updateWithSprite(sprite, rect, rotated, offset, originalSize, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect, const Rect& caps) {
  Texture2D* texture = loadTexture(file);
  if (!texture) return false;
  Sprite* sprite = Sprite::createWithTexture(texture);
  if (!sprite) return false;
  // A zero rectangle stands for the sprite's whole texture rectangle.
  const Rect part = rect.equals(Rect::ZERO) ? sprite->getTextureRect() : rect;
  return init(sprite, part, caps);
}

bool Scale9Sprite::initWithFile(const std::string& file, const Rect& rect) {
  return initWithFile(file, rect, Rect::ZERO);
}

bool Scale9Sprite::initWithFile(const Rect& capInsets, const std::string& file) {
  return initWithFile(file, Rect::ZERO, capInsets);
}

bool Scale9Sprite::initWithFile(const std::string& file) {
  return initWithFile(file, Rect::ZERO, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
  if (!frame || !frame->getTexture()) {
    log("Scale9Sprite: the sprite frame is null or has no texture");
    return false;
  }
  Sprite* sprite = Sprite::createWithSpriteFrame(frame);
  if (!sprite) return false;
  // Rotation, offset and original size come along from the frame, so an image packed turned or
  // trimmed in an atlas keeps its untrimmed measurements.
  return init(sprite, frame->getRect(), frame->isRotated(), frame->getOffset(),
              frame->getOriginalSize(), capInsets);
}

bool Scale9Sprite::initWithSpriteFrame(SpriteFrame* frame) {
  return initWithSpriteFrame(frame, Rect::ZERO);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& name, const Rect& capInsets) {
  SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
  // The lookup is checked here so that the log can name the missing frame; the call below would
  // only report a null one.
  if (!frame) {
    log("Scale9Sprite: no sprite frame named \"%s\"", name.c_str());
    return false;
  }
  return initWithSpriteFrame(frame, capInsets);
}

bool Scale9Sprite::initWithSpriteFrameName(const std::string& name) {
  return initWithSpriteFrameName(name, Rect::ZERO);
}

bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated,
                                    const Rect& capInsets) {
  return updateWithSprite(sprite, rect, rotated, Vec2::ZERO, rect.size, capInsets);
}

bool Scale9Sprite::updateWithSprite(Sprite* sprite, const Rect& rect, bool rotated,
                                    const Vec2& offset, const Size& originalSize,
                                    const Rect& capInsets) {
  // The checks come before this node's fields change, so after a failure it still holds its former
  // sprite, size and insets.
  if (!sprite || !sprite->getTexture()) {
    log("Scale9Sprite: the sprite is null or has no texture");
    return false;
  }
  const Rect part = rect.equals(Rect::ZERO) ? sprite->getTextureRect() : rect;
  // When the rectangle is taken from the sprite, its rotation must be taken from there as well;
  // the caller's flag describes the rectangle that was passed.
  const bool turned = rect.equals(Rect::ZERO) ? sprite->isTextureRectRotated() : rotated;
  const Size original = originalSize.equals(Size::ZERO) ? part.size : originalSize;
  SpriteFrame* frame =
      SpriteFrame::createWithTexture(sprite->getTexture(), part, turned, offset, original);
  if (!frame || !_slices || !_slices->setSpriteFrame(frame)) {
    log("Scale9Sprite: the sprite's image cannot be used");
    return false;
  }
  // Retained before the old one is released: if the same sprite is passed again and this node
  // holds its last reference, the other order would destroy it.
  sprite->retain();
  if (_sprite) _sprite->release();
  _sprite = sprite;
  // Must be worked out before `_originalSize` is overwritten. The first image sets the node's
  // size; later ones keep the size in use. A 60x60 image makes the node 60x60; once resized to
  // 200x80, a 90x90 image leaves it at 200x80. A size set before the first image is replaced by
  // that image's size.
  const bool sized = !_originalSize.equals(Size::ZERO) && !_contentSize.equals(Size::ZERO);
  _originalSize = original;
  setContentSize(sized ? _contentSize : original);
  // Comes after `_originalSize` is updated, because the right and bottom insets are derived from
  // it. Insets set earlier are replaced: zero cap insets bring back the thirds of the new image.
  setCapInsets(capInsets);
  return true;
}

Scale9Sprite* Scale9Sprite::resizableSpriteWithCapInsets(const Rect& capInsets) const {
  if (!_sprite || !_slices || !_slices->getSpriteFrame()) {
    log("Scale9Sprite: resizableSpriteWithCapInsets needs an image");
    return nullptr;
  }
  SpriteFrame* frame = _slices->getSpriteFrame();
  // The copy shares the sprite, which each of the two nodes retains. It starts at the original
  // image size with default state, flips, rendering type and blend function; those of this node
  // are not carried over.
  return made([&](Scale9Sprite* s) {
    return s->init(_sprite, frame->getRect(), frame->isRotated(), frame->getOffset(), _originalSize,
                   capInsets);
  });
}

void Scale9Sprite::setSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
  if (!frame || !frame->getTexture()) {
    log("Scale9Sprite: the sprite frame is null or has no texture");
    return;
  }
  Sprite* sprite = Sprite::createWithSpriteFrame(frame);
  // The frame's own geometry is used, and a node that already has an image and a size keeps that
  // size.
  if (sprite)
    updateWithSprite(sprite, frame->getRect(), frame->isRotated(), frame->getOffset(),
                     frame->getOriginalSize(), capInsets);
}

// The original size, content size and insets stay, so an image set afterwards still takes on the
// node's present size. Until then draw does nothing.
void Scale9Sprite::resetRender() {
  if (_slices) _slices->setSpriteFrame(static_cast<SpriteFrame*>(nullptr));
  if (_sprite) _sprite->release();
  _sprite = nullptr;
}

// ---- slices -----------------------------------------------------------------------------------

void Scale9Sprite::setCapInsets(const Rect& capInsets) {
  const float w = _originalSize.width, h = _originalSize.height;
  // With an original size of 90x60, zero cap insets become (30, 20, 30, 20), giving borders of 30
  // left and right and 20 top and bottom. Cap insets of (10, 5, 50, 40) give left 10, top 5, right
  // 90 - 10 - 50 = 30 and bottom 60 - 5 - 40 = 15.
  _capInsets = capInsets.equals(Rect::ZERO) ? Rect(w / 3, h / 3, w / 3, h / 3) : capInsets;
  _insetLeft = _capInsets.origin.x;
  _insetTop = _capInsets.origin.y;
  _insetRight = w - _insetLeft - _capInsets.size.width;
  _insetBottom = h - _insetTop - _capInsets.size.height;
  applyInsets();
}

// Rebuilds the whole cap rectangle from the four insets, not just its left edge, which is why the
// other three setters end by calling it. With original width 90 and right inset 30, a left inset
// of 10 gives a centre 50 wide.
void Scale9Sprite::setInsetLeft(float inset) {
  _insetLeft = inset;
  _capInsets = Rect(_insetLeft, _insetTop, _originalSize.width - _insetLeft - _insetRight,
                    _originalSize.height - _insetTop - _insetBottom);
  applyInsets();
}

void Scale9Sprite::setInsetTop(float inset) {
  _insetTop = inset;
  // Passing the current left inset changes nothing on that side; the call is made to rebuild the
  // rectangle and push the insets to the slices.
  setInsetLeft(_insetLeft);
}

void Scale9Sprite::setInsetRight(float inset) {
  _insetRight = inset;
  setInsetLeft(_insetLeft);
}

void Scale9Sprite::setInsetBottom(float inset) {
  _insetBottom = inset;
  setInsetLeft(_insetLeft);
}

void Scale9Sprite::applyInsets() {
  if (!_slices) return;
  _slices->setInsetLeft(_insetLeft);
  _slices->setInsetRight(_insetRight);
  _slices->setInsetTop(_insetTop);
  _slices->setInsetBottom(_insetBottom);
}

// Slicing needs both the scale-9 switch and the SLICE type. The two are stored apart, so switching
// scale-9 off and on again returns to the type chosen before.
void Scale9Sprite::applyRenderingType() {
  if (!_slices) return;
  _slices->setRenderingType(_scale9Enabled && _renderingType == RenderingType::SLICE
                                ? studio::Scale9SpriteV2::RenderingType::SLICED
                                : studio::Scale9SpriteV2::RenderingType::SIMPLE);
}

// The slices sit in this node's coordinates, positioned at the middle of its content: (100, 40)
// for a size of 200x80. Flipping is a scale of -1 on the slices alone, so the node's own scale and
// its children are not mirrored.
void Scale9Sprite::placeSlices() {
  if (!_slices) return;
  _slices->setContentSize(_contentSize);
  _slices->setPosition(Vec2(_contentSize.width / 2, _contentSize.height / 2));
  _slices->setScaleX(_flippedX ? -1.0f : 1.0f);
  _slices->setScaleY(_flippedY ? -1.0f : 1.0f);
}

void Scale9Sprite::setContentSize(const Size& size) {
  // The base call must come first, as placeSlices reads the stored content size.
  Node::setContentSize(size);
  placeSlices();
}

void Scale9Sprite::setState(State state) {
  _state = state;
  if (_slices)
    _slices->setState(state == State::GRAY ? studio::Scale9SpriteV2::State::GRAY
                                           : studio::Scale9SpriteV2::State::NORMAL);
}

void Scale9Sprite::setRenderingType(RenderingType type) {
  _renderingType = type;
  applyRenderingType();
}

void Scale9Sprite::setScale9Enabled(bool enabled) {
  _scale9Enabled = enabled;
  applyRenderingType();
}

void Scale9Sprite::setFlippedX(bool flippedX) {
  _flippedX = flippedX;
  placeSlices();
}

void Scale9Sprite::setFlippedY(bool flippedY) {
  _flippedY = flippedY;
  placeSlices();
}

void Scale9Sprite::setBlendFunc(const BlendFunc& blendFunc) {
  _blendFunc = blendFunc;
  if (_slices) _slices->setBlendFunc(blendFunc);
}

void Scale9Sprite::disableCascadeColor() { setCascadeColorEnabled(false); }

void Scale9Sprite::disableCascadeOpacity() { setCascadeOpacityEnabled(false); }

size_t Scale9Sprite::triangleCount() const { return _slices ? _slices->triangleCount() : 0; }

void Scale9Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  // The sprite is tested too, because the slices object exists even when no image has been set or
  // resetRender has dropped it.
  if (!_slices || !_sprite) return;
  // The slices are no child: they are this node's own image, in its transform and colour.
  _slices->updateDisplayedColor(getDisplayedColor());
  _slices->updateDisplayedOpacity(getDisplayedOpacity());
  // Being no child, the slices are not reached by the normal traversal and are visited by hand,
  // after the colour and opacity so that this frame already shows them. The transform passed on is
  // this node's; the slices' position and flip apply within it.
  _slices->visit(renderer, transform, flags);
}

}  // namespace ui
}  // namespace gale
