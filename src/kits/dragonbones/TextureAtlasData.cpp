/*
 * Keeps an atlas's entries by name and owns them. An entry from generateTexture belongs to no
 * atlas until it has its name and is passed to addTexture; clearing the atlas returns its entries
 * to the pool.
 */
#include "kits/dragonbones/TextureAtlasData.h"

namespace dragonBones {

void TextureData::_onClear() {
  name.clear();
  rotated = false;
  region = Rectangle();
  hasFrame = false;
  frame = Rectangle();
  parent = nullptr;
}

void TextureAtlasData::addTexture(TextureData* texture) {
  // An entry of another atlas stays there: two owners would pool it twice.
  if (texture == nullptr || texture->isOwned() || texture->isInPool()) return;
  // The first entry of a name wins; a refused one gets no owner and stays with the caller.
  if (textures.count(texture->name) != 0) return;
  // The key is a copy, so renaming the entry later does not change how it is found.
  textures[texture->name] = texture;
  texture->parent = this;
  texture->_setOwner(this);
}

TextureData* TextureAtlasData::generateTexture() const {
  return BaseObject::borrowObject<TextureData>();
}

TextureData* TextureAtlasData::getTexture(const std::string& textureName) const {
  auto it = textures.find(textureName);
  return it == textures.end() ? nullptr : it->second;
}

void TextureAtlasData::_forgetChild(BaseObject* child) {
  for (auto it = textures.begin(); it != textures.end();) {
    // Compares addresses without reading the child; erase returns the next iterator, as the erased
    // one is no longer valid.
    it = it->second == child ? textures.erase(it) : std::next(it);
  }
}

void TextureAtlasData::_onClear() {
  name.clear();
  imagePath.clear();
  width = height = 0.0f;
  scale = 1.0f;
  for (auto& entry : textures) entry.second->returnToPool();
  textures.clear();
}

}  // namespace dragonBones
