#pragma once

#include <vector>

#include "engine/2d/SpriteFrame.h"
#include "engine/base/RefPtr.h"
#include "kits/dragonbones/Slot.h"

namespace dragonBones {

// The engine slot. Its image and mesh displays are engine nodes (gale::Node*, passed as void*);
// the slot keeps each one alive while it is in the list. For every display of its skin it keeps
// the texture's sprite frame (so a texture entry may go while the slot shows it).
class GESlot : public Slot {
  DRAGONBONES_TYPE_INDEX(GESlot)

 public:
  GESlot() = default;
  ~GESlot() override {
    _clearing = true;
    GESlot::_onClear();
  }

  void _setDisplayTexture(size_t index, TextureData* texture) override;
  // The frame and the armature units per frame point of the shown entry (null: none).
  gale::SpriteFrame* getCurrentFrame() const;
  float getCurrentFrameScale() const;

 protected:
  void _onClear() override;
  void _retainDisplay(void* display) override;
  void _releaseDisplay(void* display) override;
  void _onDisplayChanged() override;

 private:
  std::vector<gale::RefPtr<gale::SpriteFrame>> _frames;
  std::vector<float> _frameScales;
};

}  // namespace dragonBones
