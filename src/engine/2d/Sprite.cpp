/*
 * Shows a rectangle of a texture as one quad, drawn by the sprite's own command or through a batch
 * node. Texture, file and frame setup lead to setTextureRect, which derives the content size,
 * local corners and texture coordinates together; updateColor fills in the corner colours. Outside
 * a batch, draw turns the local quad into a cached world quad and queues it. Inside one, draw does
 * nothing, quadInBatch supplies the corners, and changes are signalled through dirty flags. The
 * texture must be the batch node's own, so texture and child changes are checked before any state
 * is touched.
 */
#include "engine/2d/Sprite.h"

#include <cstdio>

#include "engine/2d/SpriteBatchNode.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/2d/SpriteFrameCache.h"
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

Rect wholeTexture(Texture2D* texture) {
  const Size size = texture->getContentSize();
  return Rect(0, 0, size.width, size.height);
}

}  // namespace

Sprite* Sprite::create() {
  auto* s = new Sprite();
  return autoreleasedOrNull(s, s->init());
}
Sprite* Sprite::create(const std::string& filename) {
  auto* s = new Sprite();
  return autoreleasedOrNull(s, s->initWithFile(filename));
}
Sprite* Sprite::createWithTexture(Texture2D* texture) {
  auto* s = new Sprite();
  return autoreleasedOrNull(s, s->initWithTexture(texture));
}
Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
  auto* s = new Sprite();
  return autoreleasedOrNull(s, s->initWithSpriteFrame(frame));
}
Sprite* Sprite::createWithSpriteFrameName(const std::string& name) {
  auto* s = new Sprite();
  return autoreleasedOrNull(s, s->initWithSpriteFrameName(name));
}

Sprite::Sprite() {
  _anchorPoint = Vec2(0.5f, 0.5f);
  _quad.tl.colors = _quad.bl.colors = _quad.tr.colors = _quad.br.colors = Color4B::WHITE;
}

Sprite::~Sprite() {
  // Both pointers are counted by hand: the two retained setters leave exactly one reference on
  // each, given back here.
  if (_texture != nullptr) _texture->release();
  if (_spriteFrame != nullptr) _spriteFrame->release();
}

// Leaves an empty sprite: no texture, no frame and a zero content size. The texture goes first, so
// setTextureRect skips the texture coordinates.
bool Sprite::init() {
  setTextureRetained(nullptr);
  setSpriteFrameRetained(nullptr);
  _resourceType = ResourceType::NONE;
  _resourceName.clear();
  setTextureRect(Rect());
  return true;
}

bool Sprite::initWithFile(const std::string& filename) {
  // Loaded here only to learn the size for the full rectangle; the other overload asks the cache
  // for the same name again.
  Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(filename);
  if (texture == nullptr) return false;
  return initWithFile(filename, wholeTexture(texture));
}

bool Sprite::initWithFile(const std::string& filename, const Rect& rect) {
  if (filename.empty()) {
    log("Sprite::initWithFile: the file name is empty");
    return false;
  }
  Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(filename);
  if (texture == nullptr) return false;
  if (!initWithTexture(texture, rect, false)) return false;
  // Set after initWithTexture, which records a plain texture source and clears the name.
  _resourceType = ResourceType::FILE;
  _resourceName = filename;
  return true;
}

bool Sprite::initWithTexture(Texture2D* texture) {
  if (texture == nullptr) {
    log("Sprite::initWithTexture: the texture is null");
    return false;
  }
  return initWithTexture(texture, wholeTexture(texture), false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect) {
  return initWithTexture(texture, rect, false);
}

// The other texture initialisers end here. A batched sprite refuses a foreign texture before
// anything changes. Flips and the trim offset are reset before setTextureRect because it reads
// them, and the texture is set before it because the coordinates are divided by the texture's
// pixel size.
bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
  if (texture == nullptr) {
    log("Sprite::initWithTexture: the texture is null");
    return false;
  }
  if (_batchNode != nullptr && !adoptsTexture(texture)) return false;
  _flippedX = _flippedY = false;
  _unflippedOffsetPositionFromCenter = Vec2();
  setSpriteFrameRetained(nullptr);
  setTextureRetained(texture);
  if (!_blendFuncSet) updateBlendFuncFromTexture();
  setTextureRect(rect, rotated, rect.size);
  _resourceType = ResourceType::TEXTURE;
  _resourceName.clear();
  return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
  if (frame == nullptr) {
    log("Sprite::initWithSpriteFrame: the sprite frame is null");
    return false;
  }
  if (frame->getTexture() == nullptr) {
    log("Sprite::initWithSpriteFrame: the sprite frame has no texture");
    return false;
  }
  _flippedX = _flippedY = false;
  setSpriteFrame(frame);
  // setSpriteFrame returns nothing, so a refusal, such as a foreign texture in a batch, shows only
  // by the frame not having been taken.
  return _spriteFrame == frame;
}

bool Sprite::initWithSpriteFrameName(const std::string& name) {
  SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
  if (frame == nullptr) {
    log("Sprite::initWithSpriteFrameName: no sprite frame named \"%s\"", name.c_str());
    return false;
  }
  if (!initWithSpriteFrame(frame)) return false;
  // Overwrites the unnamed frame source that setSpriteFrame has just recorded.
  _resourceType = ResourceType::FRAME_NAME;
  _resourceName = name;
  return true;
}

// Outside a batch any texture passes. Inside one, only the batch node's current texture does,
// compared by pointer, so an equal image in another texture object is refused.
bool Sprite::adoptsTexture(Texture2D* texture) const {
  if (_batchNode != nullptr && texture != _batchNode->getTexture()) {
    log("Sprite::setTexture: a sprite in a batch node shows the batch node's texture only");
    return false;
  }
  return true;
}

void Sprite::setTextureRetained(Texture2D* texture) {
  if (texture == _texture) return;
  // The new texture is retained before the old one is released, in case the old one's release
  // would drop the last hold on the new. The early return above keeps the count unchanged when the
  // same pointer is set again.
  if (texture != nullptr) texture->retain();
  if (_texture != nullptr) _texture->release();
  _texture = texture;
}

void Sprite::setSpriteFrameRetained(SpriteFrame* frame) {
  if (frame == _spriteFrame) return;
  if (frame != nullptr) frame->retain();
  if (_spriteFrame != nullptr) _spriteFrame->release();
  _spriteFrame = frame;
}

// Changes the texture but not the shown rectangle; a caller that wants another area calls
// setTextureRect afterwards, as the file name form does. The frame is let go because it describes
// the old texture. Colours are refreshed at the end since the new texture may change whether they
// are premultiplied.
void Sprite::setTexture(Texture2D* texture) {
  if (texture == nullptr) {
    log("Sprite::setTexture: the texture is null");
    return;
  }
  if (texture == _texture || !adoptsTexture(texture)) return;
  setTextureRetained(texture);
  setSpriteFrameRetained(nullptr);
  if (!_blendFuncSet) updateBlendFuncFromTexture();
  _resourceType = ResourceType::TEXTURE;
  _resourceName.clear();
  updateColor();
}

void Sprite::setTexture(const std::string& filename) {
  Texture2D* texture = Director::getInstance()->getTextureCache()->addImage(filename);
  if (texture == nullptr) return;
  // Checked here as well because setTexture gives no result: without it a refused texture would
  // still reset the rectangle and the recorded file name.
  if (!adoptsTexture(texture)) return;
  setTexture(texture);
  // Cleared before setTextureRect, which would otherwise shift the full picture by the previous
  // frame's trim offset.
  _unflippedOffsetPositionFromCenter = Vec2();
  setTextureRect(wholeTexture(texture));
  _resourceType = ResourceType::FILE;
  _resourceName = filename;
}

// Keeps the blend function and the colour scaling in step: premultiplied textures need the colour
// multiplied by opacity too, others must not have it. No texture counts as premultiplied. Callers
// skip this once setBlendFunc has been used, so a chosen blend function survives texture changes.
void Sprite::updateBlendFuncFromTexture() {
  _blendFunc = _texture == nullptr || _texture->hasPremultipliedAlpha()
                   ? BlendFunc::ALPHA_PREMULTIPLIED
                   : BlendFunc::ALPHA_NON_PREMULTIPLIED;
  _opacityModifyRGB = _texture == nullptr || _texture->hasPremultipliedAlpha();
}

void Sprite::setBlendFunc(const BlendFunc& blendFunc) {
  _blendFunc = blendFunc;
  _blendFuncSet = true;
}

void Sprite::setTextureRect(const Rect& rect) { setTextureRect(rect, false, rect.size); }

// Places the trimmed rectangle inside the untrimmed content size. The offset runs from centre to
// centre, so half the size difference turns it into a lower-left corner. With content 100 x 80,
// rectangle 60 x 40 and offset (5, -10), the corner is (5 + 20, -10 + 20) = (25, 10) and the quad
// reaches (85, 50). Flipped in x, the offset becomes -5 and the quad starts at x = 15, mirroring
// the trimmed margins as well as the picture.
void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize) {
  // Stored first because setTextureCoords reads the member, not the argument.
  _rectRotated = rotated;
  setContentSize(untrimmedSize);
  setVertexRect(rect);
  setTextureCoords(rect);
  Vec2 relativeOffset = _unflippedOffsetPositionFromCenter;
  if (_flippedX) relativeOffset.x = -relativeOffset.x;
  if (_flippedY) relativeOffset.y = -relativeOffset.y;
  _offsetPosition.x = relativeOffset.x + (_contentSize.width - _rect.size.width) / 2;
  _offsetPosition.y = relativeOffset.y + (_contentSize.height - _rect.size.height) / 2;
  const float x1 = _offsetPosition.x, y1 = _offsetPosition.y;
  const float x2 = x1 + _rect.size.width, y2 = y1 + _rect.size.height;
  _quad.bl.vertices = Vec3(x1, y1, 0);
  _quad.br.vertices = Vec3(x2, y1, 0);
  _quad.tl.vertices = Vec3(x1, y2, 0);
  _quad.tr.vertices = Vec3(x2, y2, 0);
  markBatchDirty();
}

void Sprite::setVertexRect(const Rect& rect) {
  _rect = rect;
  markBatchDirty();
}

// Texture coordinates of the rectangle, upright: v = 0 is the texture's first row, which shows
// at the top. A rotated rectangle is stored turned 90 degrees clockwise.
void Sprite::setTextureCoords(const Rect& rectInPoints) {
  if (_texture == nullptr) return;
  // Rectangles are kept in points while texture sizes are in pixels, hence the scale before
  // dividing.
  const float scale = Director::getInstance()->getContentScaleFactor();
  const Rect r(rectInPoints.origin.x * scale, rectInPoints.origin.y * scale,
               rectInPoints.size.width * scale, rectInPoints.size.height * scale);
  const float wide = static_cast<float>(_texture->getPixelsWide());
  const float high = static_cast<float>(_texture->getPixelsHigh());
  if (wide <= 0 || high <= 0) return;
  // The rectangle's size is the upright one, so width and height trade places in the texture. At
  // scale 1, origin (10, 20) with size 30 x 50 covers x 10 to 60 and y 20 to 50. The picture's
  // bottom left is found at the region's top left, and its horizontal axis runs down the texture;
  // a flip in x therefore swaps top and bottom, and a flip in y swaps left and right.
  if (_rectRotated) {
    float left = r.origin.x / wide, right = (r.origin.x + r.size.height) / wide;
    float top = r.origin.y / high, bottom = (r.origin.y + r.size.width) / high;
    if (_flippedX) std::swap(top, bottom);
    if (_flippedY) std::swap(left, right);
    _quad.bl.texCoords = {left, top};
    _quad.br.texCoords = {left, bottom};
    _quad.tl.texCoords = {right, top};
    _quad.tr.texCoords = {right, bottom};
  } else {
    float left = r.origin.x / wide, right = (r.origin.x + r.size.width) / wide;
    float top = r.origin.y / high, bottom = (r.origin.y + r.size.height) / high;
    if (_flippedX) std::swap(left, right);
    if (_flippedY) std::swap(top, bottom);
    _quad.bl.texCoords = {left, bottom};
    _quad.br.texCoords = {right, bottom};
    _quad.tl.texCoords = {left, top};
    _quad.tr.texCoords = {right, top};
  }
}

// Takes over the frame's texture, trim offset, rectangle, rotation and, if it has one, anchor
// point. Null frames, frames without a texture and textures foreign to the batch are refused with
// the sprite unchanged.
void Sprite::setSpriteFrame(SpriteFrame* frame) {
  if (frame == nullptr) {
    log("Sprite::setSpriteFrame: the sprite frame is null");
    return;
  }
  Texture2D* texture = frame->getTexture();
  if (texture == nullptr) {
    log("Sprite::setSpriteFrame: the sprite frame has no texture");
    return;
  }
  if (!adoptsTexture(texture)) return;
  frame->retain();  // `frame` may be the only holder's: keep it through the changes
  // Must precede setTextureRect, which works out the quad's position from it.
  _unflippedOffsetPositionFromCenter = frame->getOffset();
  if (texture != _texture) {
    setTextureRetained(texture);
    if (!_blendFuncSet) updateBlendFuncFromTexture();
  }
  setSpriteFrameRetained(frame);
  setTextureRect(frame->getRect(), frame->isRotated(), frame->getOriginalSize());
  if (frame->hasAnchorPoint()) setAnchorPoint(frame->getAnchorPoint());
  _resourceType = ResourceType::FRAME;
  _resourceName.clear();
  updateColor();
  frame->release();
}

void Sprite::setSpriteFrame(const std::string& name) {
  SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
  if (frame == nullptr) {
    log("Sprite::setSpriteFrame: no sprite frame named \"%s\"", name.c_str());
    return;
  }
  setSpriteFrame(frame);
  // The name is recorded only if the frame was really taken; after a refusal the earlier source
  // stays.
  if (_spriteFrame == frame) {
    _resourceType = ResourceType::FRAME_NAME;
    _resourceName = name;
  }
}

// A sprite set up from a plain texture gets its frame on the first request, and the result is
// retained for later calls. The stored values are in points and are scaled back to pixels: at
// scale 2 a 30 x 50 rectangle is passed as 60 x 100. Without a texture the result is null.
SpriteFrame* Sprite::getSpriteFrame() {
  if (_spriteFrame == nullptr && _texture != nullptr) {
    const float scale = Director::getInstance()->getContentScaleFactor();
    const Rect pixels(_rect.origin.x * scale, _rect.origin.y * scale, _rect.size.width * scale,
                      _rect.size.height * scale);
    setSpriteFrameRetained(SpriteFrame::createWithTexture(
        _texture, pixels, _rectRotated, _unflippedOffsetPositionFromCenter * scale,
        Size(_contentSize.width * scale, _contentSize.height * scale)));
  }
  return _spriteFrame;
}

// Compares by value, so a different frame object with the same rectangle, texture and offset
// counts as displayed.
bool Sprite::isFrameDisplayed(SpriteFrame* frame) const {
  if (frame == nullptr) return false;
  return frame->getRect().equals(_rect) && frame->getTexture() == _texture &&
         frame->getOffset() == _unflippedOffsetPositionFromCenter;
}

void Sprite::setDisplayFrameWithAnimationName(const std::string& animationName, ssize_t index) {
  // The engine's animation cache holds no animations yet: every name is unknown.
  log("Sprite::setDisplayFrameWithAnimationName: no animation named \"%s\" (frame %lld)",
      animationName.c_str(), static_cast<long long>(index));
}

void Sprite::setFlippedX(bool flipped) {
  if (_flippedX == flipped) return;
  _flippedX = flipped;
  // Run again with the current values because a flip changes both the texture coordinates and the
  // position of a trimmed quad; the content size stays the same.
  setTextureRect(_rect, _rectRotated, _contentSize);
}

void Sprite::setFlippedY(bool flipped) {
  if (_flippedY == flipped) return;
  _flippedY = flipped;
  setTextureRect(_rect, _rectRotated, _contentSize);
}

// Writes one colour to all four corners. With premultiplying on, the channels are scaled by
// opacity in integer arithmetic that rounds down: red 200 at opacity 128 gives 200 * 128 / 255 =
// 100. At opacity 0 they all become 0.
void Sprite::updateColor() {
  const uint8_t opacity = _displayedOpacity;
  Color4B color(_displayedColor.r, _displayedColor.g, _displayedColor.b, opacity);
  if (_opacityModifyRGB) {
    color.r = static_cast<uint8_t>(color.r * opacity / 255);
    color.g = static_cast<uint8_t>(color.g * opacity / 255);
    color.b = static_cast<uint8_t>(color.b * opacity / 255);
  }
  _quad.tl.colors = _quad.bl.colors = _quad.tr.colors = _quad.br.colors = color;
  markBatchDirty();
}

void Sprite::setOpacityModifyRGB(bool modify) {
  if (_opacityModifyRGB == modify) return;
  _opacityModifyRGB = modify;
  updateColor();
}

void Sprite::markBatchDirty() {
  // Makes the next unbatched draw rebuild the world quad even if the node's transform flags report
  // no change, as after a new colour or rectangle.
  _worldDirty = true;
  if (_batchNode != nullptr) _dirty = true;
}

// The stored quad stays in the sprite's local space; only the returned copy is transformed.
V3F_C4B_T2F_Quad Sprite::quadInBatch(const Mat4& toBatch) const {
  return transformQuad(toBatch, _quad);
}

void Sprite::setBatchNode(SpriteBatchNode* batchNode) {
  if (batchNode == _batchNode) return;
  // Only lets the link follow what the batch node already records: a new batch node must hold this
  // sprite, and null is accepted only once the current one no longer does.
  if (batchNode != nullptr ? !batchNode->holds(this)
                           : _batchNode != nullptr && _batchNode->holds(this)) {
    log("Sprite::setBatchNode: add the sprite to the batch node, or remove it, instead");
    return;
  }
  attachToBatch(batchNode);
}

void Sprite::setAtlasIndex(ssize_t index) {
  // Without a batch node the count is 0, so no index can pass the range check.
  const ssize_t count =
      _batchNode != nullptr ? static_cast<ssize_t>(_batchNode->getDescendants().size()) : 0;
  if (_batchNode == nullptr || index < 0 || index >= count) {
    log("Sprite::setAtlasIndex: index %lld outside the batch node's 0 to %lld",
        static_cast<long long>(index), static_cast<long long>(count) - 1);
    return;
  }
  _atlasIndex = index;
}

void Sprite::attachToBatch(SpriteBatchNode* batchNode) {
  _batchNode = batchNode;
  if (batchNode == nullptr) {
    _atlasIndex = -1;
    _textureAtlas = nullptr;
    _dirty = false;
    // draw was skipped while the sprite was batched, so its world quad may be out of date when it
    // starts drawing itself again.
    _worldDirty = true;
  } else {
    _textureAtlas = batchNode->getTextureAtlas();
    _dirty = true;
  }
}

// Outside a batch any child is accepted, null included, and left to Node::addChild. In a batch the
// child must be a sprite sharing this texture; a null child fails the cast and is refused.
bool Sprite::adoptsChild(Node* child, const char* caller) const {
  if (_batchNode == nullptr) return true;
  auto* sprite = dynamic_cast<Sprite*>(child);
  if (sprite == nullptr) {
    log("%s: a sprite in a batch node takes sprites only as children", caller);
    return false;
  }
  if (sprite->getTexture() != _texture) {
    log("%s: a child sprite of a batched sprite must show the batch node's texture", caller);
    return false;
  }
  return true;
}

// Shared by the tag and name forms of addChild. Whether the child was free is noted before
// Node::addChild and its parent checked afterwards, so a child the node did not take is never
// appended to the batch. The static cast relies on adoptsChild having tested the type.
template <typename Label>
void Sprite::addChildBatched(Node* child, int localZOrder, const Label& label) {
  if (!adoptsChild(child, "Sprite::addChild")) return;
  const bool adopted = child != nullptr && child->getParent() == nullptr;
  Node::addChild(child, localZOrder, label);
  if (adopted && child->getParent() == this && _batchNode != nullptr) {
    _batchNode->appendChild(static_cast<Sprite*>(child));
  }
}

void Sprite::addChild(Node* child, int localZOrder, int tag) {
  addChildBatched(child, localZOrder, tag);
}

void Sprite::addChild(Node* child, int localZOrder, const std::string& name) {
  addChildBatched(child, localZOrder, name);
}

void Sprite::removeChild(Node* child, bool cleanup) {
  // Taken out of the batch first, while the child still has its parent and before the node lets go
  // of it. A child of some other parent does not touch the batch.
  if (_batchNode != nullptr && child != nullptr && child->getParent() == this) {
    if (auto* sprite = dynamic_cast<Sprite*>(child)) _batchNode->removeSpriteFromAtlas(sprite);
  }
  Node::removeChild(child, cleanup);
}

void Sprite::removeAllChildrenWithCleanup(bool cleanup) {
  if (_batchNode != nullptr) {
    // Has to run before the base call, which empties the list walked here.
    for (Node* child : _children) {
      if (auto* sprite = dynamic_cast<Sprite*>(child)) _batchNode->removeSpriteFromAtlas(sprite);
    }
  }
  Node::removeAllChildrenWithCleanup(cleanup);
}

void Sprite::reorderChild(Node* child, int localZOrder) {
  Node::reorderChild(child, localZOrder);
  // The batch is only marked, after the node has stored the new order.
  if (_batchNode != nullptr) _batchNode->markReorderDirty();
}

// Like the other overrides that follow, adds the dirty mark to the node's own change, since a
// batched sprite's draw does nothing that would pick it up.
void Sprite::setRotationSkewX(float degrees) {
  Node::setRotationSkewX(degrees);
  markBatchDirty();
}

void Sprite::setRotationSkewY(float degrees) {
  Node::setRotationSkewY(degrees);
  markBatchDirty();
}

void Sprite::setVisible(bool visible) {
  Node::setVisible(visible);
  markBatchDirty();
}

std::string Sprite::getDescription() const {
  char text[128];
  std::snprintf(text, sizeof text, "<Sprite | Tag = %d, TextureID = %u>", _tag,
                _texture != nullptr ? _texture->getName() : 0u);
  return text;
}

void Sprite::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {
  // The shader state is asked for last, so sprites without a texture or inside a batch never set
  // one up.
  if (_texture == nullptr || _batchNode != nullptr ||
      !ensureGLProgramState(GLProgram::SHADER_NAME_TEXTURE_COLOR))
    return;
  renderer = rendererOrDirectors(renderer);
  // Tested with the content size, which includes trimmed margins. A sprite culled here keeps its
  // dirty mark for a later draw.
  if (!renderer->checkVisibility(transform, _contentSize)) return;
  // An unmoved, unchanged sprite reuses the world quad from an earlier frame.
  if (_worldDirty || (flags & (FLAGS_TRANSFORM_DIRTY | FLAGS_CONTENT_SIZE_DIRTY)) != 0) {
    _world = transformQuad(transform, _quad);
    _worldDirty = false;
  }
  // Passes the quad's four corners, starting at the top left, with six indices for two triangles.
  // Quad and command are members, so each draw refills the same ones instead of allocating.
  _command.init(_globalZOrder, _texture, getGLProgramState(), _blendFunc,
                {&_world.tl, kQuadIndices, 4, 6});
  renderer->addCommand(&_command);
}

}  // namespace gale
