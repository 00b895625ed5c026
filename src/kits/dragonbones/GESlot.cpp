/*
 * Keeps, for each display index of a slot, the atlas frame and the scale that undoes the atlas's
 * own, and shows the current frame on the slot's sprite. _setDisplayTexture fills the two parallel
 * lists, and _onDisplayChanged applies the entry at _displayIndex.
 */
#include "kits/dragonbones/GESlot.h"

#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrame.h"
#include "kits/dragonbones/GETextureAtlasData.h"

namespace dragonBones {

void GESlot::_onClear() {
  Slot::_onClear();
  _frames.clear();
  _frameScales.clear();
}

void GESlot::_retainDisplay(void* display) { static_cast<gale::Node*>(display)->retain(); }

void GESlot::_releaseDisplay(void* display) { static_cast<gale::Node*>(display)->release(); }

void GESlot::_setDisplayTexture(size_t index, TextureData* texture) {
  // Indices may arrive in any order: the places skipped hold a null frame and scale 1.
  if (_frames.size() <= index) {
    _frames.resize(index + 1);
    _frameScales.resize(index + 1, 1.0f);
  }
  auto* data = dynamic_cast<GETextureData*>(texture);
  _frames[index] = gale::RefPtr<gale::SpriteFrame>(data ? data->getSpriteFrame() : nullptr);
  const float scale = data && data->parent ? data->parent->scale : 1.0f;
  // An atlas packed at scale 0.5 gives 2, so its images are drawn at full size; a scale of zero or
  // less counts as 1.
  _frameScales[index] = scale > 0.0f ? 1.0f / scale : 1.0f;
  if (static_cast<int>(index) == _displayIndex) _onDisplayChanged();
}

gale::SpriteFrame* GESlot::getCurrentFrame() const {
  if (_displayIndex < 0 || static_cast<size_t>(_displayIndex) >= _frames.size()) return nullptr;
  return _frames[static_cast<size_t>(_displayIndex)].get();
}

float GESlot::getCurrentFrameScale() const {
  if (_displayIndex < 0 || static_cast<size_t>(_displayIndex) >= _frameScales.size()) return 1.0f;
  return _frameScales[static_cast<size_t>(_displayIndex)];
}

void GESlot::_onDisplayChanged() {
  // The slot's own sprite shows the skin's texture of the entry.
  if (_display == nullptr || _display != _rawDisplay || _displayType != DisplayType::Image) return;
  gale::SpriteFrame* frame = getCurrentFrame();
  auto* sprite = static_cast<gale::Sprite*>(static_cast<gale::Node*>(_rawDisplay));
  // Without a usable frame the sprite keeps the one it had.
  if (frame != nullptr && frame->getTexture() != nullptr && sprite->getSpriteFrame() != frame) {
    sprite->setSpriteFrame(frame);
  }
}

}  // namespace dragonBones
