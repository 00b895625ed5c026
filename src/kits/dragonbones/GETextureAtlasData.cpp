/*
 * Gives atlas entries their sprite frames. Entries and the texture may come in either order:
 * setTexture makes frames for the entries already present, addTexture for one that comes later.
 * The texture and each frame are held by a retain, released on replacement or clearing.
 */
#include "kits/dragonbones/GETextureAtlasData.h"

#include "engine/2d/SpriteFrame.h"
#include "engine/renderer/Texture2D.h"

namespace dragonBones {

void GETextureData::_makeSpriteFrame(gale::Texture2D* texture) {
  if (_spriteFrame != nullptr) {
    _spriteFrame->release();
    _spriteFrame = nullptr;
  }
  if (texture == nullptr || region.width <= 0.0f || region.height <= 0.0f) return;
  const float width = fullWidth(), height = fullHeight();
  // The stored part's centre from the whole image's centre, y up.
  gale::Vec2 offset;
  if (hasFrame) {
    // A part 20 wide, stored 10 from the left of an image 50 wide, has frame.x -10; x is then 10 +
    // 10 - 25 = -5, so its centre lies 5 left of the middle.
    offset.x = -frame.x + region.width / 2 - width / 2;
    offset.y = frame.y - region.height / 2 + height / 2;
  }
  _spriteFrame = gale::SpriteFrame::createWithTexture(
      texture, gale::Rect(region.x, region.y, region.width, region.height), rotated, offset,
      gale::Size(width, height));
  if (_spriteFrame != nullptr) _spriteFrame->retain();
}

void GETextureData::_onClear() {
  if (_spriteFrame != nullptr) {
    _spriteFrame->release();
    _spriteFrame = nullptr;
  }
  TextureData::_onClear();
}

void GETextureAtlasData::setTexture(gale::Texture2D* texture) {
  if (texture == _texture) return;
  if (texture != nullptr) texture->retain();
  if (_texture != nullptr) _texture->release();
  _texture = texture;
  for (auto& entry : textures) {
    if (auto* data = dynamic_cast<GETextureData*>(entry.second)) data->_makeSpriteFrame(_texture);
  }
}

void GETextureAtlasData::addTexture(TextureData* texture) {
  TextureAtlasData::addTexture(texture);
  auto* data = dynamic_cast<GETextureData*>(texture);
  // The base method may have refused the entry, so parent tells whether it really is in this
  // atlas.
  if (data != nullptr && data->parent == this && _texture != nullptr) {
    data->_makeSpriteFrame(_texture);
  }
}

TextureData* GETextureAtlasData::generateTexture() const {
  return BaseObject::borrowObject<GETextureData>();
}

void GETextureAtlasData::_onClear() {
  TextureAtlasData::_onClear();
  if (_texture != nullptr) {
    _texture->release();
    _texture = nullptr;
  }
}

}  // namespace dragonBones
