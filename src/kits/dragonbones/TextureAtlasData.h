#pragma once

#include <map>
#include <string>

#include "kits/dragonbones/BaseObject.h"
#include "kits/dragonbones/Geometry.h"

namespace dragonBones {

class TextureAtlasData;

struct Rectangle {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

// One image of an atlas: where it lies in the atlas image (pixels; width and height upright),
// whether it is stored turned 90 degrees clockwise, and, for a trimmed image, where the stored
// part lies in the whole image (frame: x and y are the negated offsets of the stored part).
class TextureData : public BaseObject {
  DRAGONBONES_TYPE_INDEX(TextureData)

 public:
  TextureData() = default;
  ~TextureData() override {
    _clearing = true;
    TextureData::_onClear();
  }

  std::string name;
  bool rotated = false;
  Rectangle region;
  bool hasFrame = false;
  Rectangle frame;
  TextureAtlasData* parent = nullptr;

  // The size of the whole (untrimmed) image in atlas pixels.
  float fullWidth() const { return hasFrame ? frame.width : region.width; }
  float fullHeight() const { return hasFrame ? frame.height : region.height; }

 protected:
  void _onClear() override;
};

// An atlas: its image, size and scale and its texture entries by name.
class TextureAtlasData : public BaseObject {
  DRAGONBONES_TYPE_INDEX(TextureAtlasData)

 public:
  TextureAtlasData() = default;
  ~TextureAtlasData() override {
    _clearing = true;
    TextureAtlasData::_onClear();
  }

  std::string name;
  std::string imagePath;
  float width = 0.0f;
  float height = 0.0f;
  // Atlas pixels per armature unit.
  float scale = 1.0f;
  std::map<std::string, TextureData*> textures;

  // Enters the entry under its own name. Null, a name already present and an entry that
  // belongs to an atlas already are ignored.
  virtual void addTexture(TextureData* texture);
  // A new entry of this atlas's kind.
  virtual TextureData* generateTexture() const;
  TextureData* getTexture(const std::string& textureName) const;

 protected:
  void _onClear() override;
  void _forgetChild(BaseObject* child) override;
};

}  // namespace dragonBones
