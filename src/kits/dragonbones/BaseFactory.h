#pragma once

#include <map>
#include <string>
#include <vector>

#include "kits/dragonbones/DragonBonesData.h"
#include "kits/dragonbones/TextureAtlasData.h"

namespace dragonBones {

class Armature;
class IEventDispatcher;
class Slot;

// Where content enters the kit: parsed skeleton data and texture atlases by name, and armatures
// built from them. An empty name given to a parse or add operation takes the name inside the
// data. The engine side makes the armature's display and the slots' display objects.
class BaseFactory {
 public:
  BaseFactory();
  virtual ~BaseFactory();
  BaseFactory(const BaseFactory&) = delete;
  BaseFactory& operator=(const BaseFactory&) = delete;

  // Parses and adds the data; null when nothing could be read (logged).
  DragonBonesData* parseDragonBonesData(const char* rawData, const std::string& name = "",
                                        float scale = 1.0f);
  void addDragonBonesData(DragonBonesData* data, const std::string& name = "");
  void removeDragonBonesData(const std::string& name, bool disposeData = true);
  void addTextureAtlasData(TextureAtlasData* data, const std::string& name = "");
  void removeTextureAtlasData(const std::string& name, bool disposeData = true);
  void clear(bool disposeData = true);
  // A new armature, posed and with its default actions run; null (logged) when the factory has
  // no such armature.
  Armature* buildArmature(const std::string& armatureName, const std::string& dragonBonesName = "",
                          const std::string& skinName = "") const;
  DragonBonesData* getDragonBonesData(const std::string& name) const;
  const std::vector<TextureAtlasData*>* getTextureAtlasData(const std::string& name) const;
  // Shows the named display of the data's armature (default skin) in `slot` at `displayIndex`
  // (negative: the slot's shown index). A null slot or unknown names change nothing.
  void replaceSlotDisplay(const std::string& dragonBonesName, const std::string& armatureName,
                          const std::string& slotName, const std::string& displayName, Slot* slot,
                          int displayIndex = -1) const;
  // The texture entry of that name, in the atlases of `dragonBonesName` first.
  TextureData* getTextureData(const std::string& textureName,
                              const std::string& dragonBonesName = "") const;

 protected:
  // Fills `atlas` from the text and adds it; pools it and gives null when the text is unusable.
  TextureAtlasData* _parseTextureAtlasData(const char* rawData, TextureAtlasData* atlas,
                                           const std::string& name, float scale);
  // A new armature of the engine's kind, with its display, set up with `_init`.
  virtual Armature* _generateArmature(ArmatureData* armatureData) const = 0;
  // A new slot of the engine's kind with its raw and mesh displays, set up with `_init`.
  virtual Slot* _generateSlot(SlotData* slotData,
                              const std::vector<DisplayData*>& displays) const = 0;

 private:
  // Drops `object` from every factory (it was pooled or deleted from outside).
  static void forgetEverywhere(BaseObject* object);
  // The data that holds the armature (searched in every data when `dragonBonesName` is empty).
  DragonBonesData* findData(const std::string& armatureName,
                            const std::string& dragonBonesName) const;
  // The display list entry for `display`, building a child armature when it is one.
  std::pair<void*, DisplayType> displayEntry(const DisplayData& display, Slot& slot,
                                             const std::string& dragonBonesName) const;

  std::map<std::string, DragonBonesData*> _dragonBonesDataMap;
  std::map<std::string, std::vector<TextureAtlasData*>> _textureAtlasDataMap;
  mutable std::vector<const ArmatureData*> _building;
};

}  // namespace dragonBones
