#pragma once

#include "kits/dragonbones/TextureAtlasData.h"

namespace gale {
class SpriteFrame;
class Texture2D;
}  // namespace gale

namespace dragonBones {

// A texture entry of an engine atlas: one sprite frame of the atlas texture, shared by every
// sprite that shows the entry (made once the atlas has its texture).
class GETextureData : public TextureData {
  DRAGONBONES_TYPE_INDEX(GETextureData)

 public:
  GETextureData() = default;
  ~GETextureData() override {
    _clearing = true;
    GETextureData::_onClear();
  }

  gale::SpriteFrame* getSpriteFrame() const { return _spriteFrame; }
  // Makes the frame on `texture` (null forgets it).
  void _makeSpriteFrame(gale::Texture2D* texture);

 protected:
  void _onClear() override;

 private:
  gale::SpriteFrame* _spriteFrame = nullptr;  // retained
};

// An atlas whose image is an engine texture (retained while the atlas holds it).
class GETextureAtlasData : public TextureAtlasData {
  DRAGONBONES_TYPE_INDEX(GETextureAtlasData)

 public:
  GETextureAtlasData() = default;
  ~GETextureAtlasData() override {
    _clearing = true;
    GETextureAtlasData::_onClear();
  }

  gale::Texture2D* getTexture() const { return _texture; }
  using TextureAtlasData::getTexture;
  // Retains `texture` and makes the entries' frames on it.
  void setTexture(gale::Texture2D* texture);
  void addTexture(TextureData* texture) override;
  TextureData* generateTexture() const override;

 protected:
  void _onClear() override;

 private:
  gale::Texture2D* _texture = nullptr;
};

}  // namespace dragonBones
