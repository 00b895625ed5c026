#pragma once

#include <string>

#include "kits/dragonbones/BaseFactory.h"

namespace gale {
class Sprite;
class Texture2D;
}  // namespace gale

namespace dragonBones {

class GEArmatureDisplay;

// The engine factory: atlases on engine textures, armatures with engine displays and slots.
// The kit has one shared factory (getInstance); programs may make more. Every armature's sound
// events go to one display, the sound-event display, which exists from the first factory on.
class GEFactory : public BaseFactory {
 public:
  static GEFactory* getInstance();
  static void destroyInstance();
  static bool hasInstance();
  // The shared factory, or null when there is none (never makes one).
  static GEFactory* existingInstance() { return _instance; }

  GEFactory();
  ~GEFactory() override;

  // The atlas's texture from the engine's texture cache (an empty path: the atlas's own
  // imagePath). A scale of 0 takes the atlas's own scale (1 when absent).
  TextureAtlasData* parseTextureAtlasData(const std::string& atlasData,
                                          const std::string& texturePath,
                                          const std::string& name = "", float scale = 0.0f);
  TextureAtlasData* parseTextureAtlasData(const std::string& atlasData, gale::Texture2D* texture,
                                          const std::string& name = "", float scale = 0.0f);
  // Builds the armature and gives its display (null when there is no such armature).
  GEArmatureDisplay* buildArmatureDisplay(const std::string& armatureName,
                                          const std::string& dragonBonesName = "",
                                          const std::string& skinName = "") const;
  // A new sprite showing the texture entry; sprites of one entry share its sprite frame.
  gale::Sprite* getTextureDisplay(const std::string& textureName,
                                  const std::string& dragonBonesName = "") const;
  GEArmatureDisplay* getSoundEventManater() const;

 protected:
  Armature* _generateArmature(ArmatureData* armatureData) const override;
  Slot* _generateSlot(SlotData* slotData, const std::vector<DisplayData*>& displays) const override;

 private:
  static GEFactory* _instance;
};

}  // namespace dragonBones
