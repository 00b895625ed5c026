/*
 * Keeps parsed data and texture atlases in two maps by name and turns them into armatures. A map
 * entry places a hold on its object, and removal drops that hold before deciding whether the
 * object may be disposed of. Objects pooled or deleted elsewhere are struck from the maps through
 * one release function shared by all factories. buildArmature finds the data, makes the armature
 * through the engine hooks, then adds bones, IK links and slots in that order. A display that is
 * itself an armature leads back into buildArmature, with _building as the shared record of what is
 * under construction.
 */
#include "kits/dragonbones/BaseFactory.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "kits/dragonbones/Armature.h"
#include "kits/dragonbones/Bone.h"
#include "kits/dragonbones/DataParser.h"
#include "kits/dragonbones/Slot.h"

namespace dragonBones {

namespace {

std::vector<BaseFactory*>& factories() {
  // Allocated once and not deleted, so a factory with static lifetime can still take itself off
  // the list when it is destroyed at exit.
  static auto* list = new std::vector<BaseFactory*>();
  return *list;
}

}  // namespace

BaseFactory::BaseFactory() {
  factories().push_back(this);
  // BaseObject has room for a single release function, so every constructor installs the same one
  // and that function walks the whole list of factories.
  BaseObject::_setHolderRelease(&BaseFactory::forgetEverywhere);
}

BaseFactory::~BaseFactory() {
  // Passing false drops the holds but disposes of nothing: data and atlases outlive the factory
  // and stay with whoever else uses them.
  clear(false);
  auto& list = factories();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// Compares addresses and does not read the object, which may already be down to its base part when
// a destructor leads here. The scan goes on after a match because one object can be stored under
// several names. Hold counts are left alone, since the caller is discarding them along with the
// object.
void BaseFactory::forgetEverywhere(BaseObject* object) {
  for (BaseFactory* factory : factories()) {
    for (auto it = factory->_dragonBonesDataMap.begin();
         it != factory->_dragonBonesDataMap.end();) {
      it = it->second == object ? factory->_dragonBonesDataMap.erase(it) : std::next(it);
    }
    for (auto& entry : factory->_textureAtlasDataMap) {
      auto& list = entry.second;
      list.erase(std::remove(list.begin(), list.end(), object), list.end());
    }
  }
}

DragonBonesData* BaseFactory::parseDragonBonesData(const char* rawData, const std::string& name,
                                                   float scale) {
  DragonBonesData* data = DataParser::parseDragonBonesData(rawData, scale);
  if (data == nullptr) return nullptr;
  const std::string key = name.empty() ? data->name : name;
  // Checked before adding because addDragonBonesData keeps the older entry and reports nothing
  // back. Here the fresh data must go back to its pool, or the caller would receive data that the
  // factory does not hold.
  if (_dragonBonesDataMap.count(key) != 0) {
    gale::log("DragonBones: the factory holds data \"%s\" already; the new data is not added",
              key.c_str());
    data->returnToPool();
    return nullptr;
  }
  addDragonBonesData(data, key);
  return data;
}

void BaseFactory::addDragonBonesData(DragonBonesData* data, const std::string& name) {
  if (data == nullptr || data->isInPool()) return;
  const std::string key = name.empty() ? data->name : name;
  auto it = _dragonBonesDataMap.find(key);
  if (it != _dragonBonesDataMap.end()) {
    // Adding the same data again under the same name is silent and takes no second hold, which
    // keeps holds equal to map entries.
    if (it->second != data) {
      gale::log("DragonBones: the factory holds data \"%s\" already", key.c_str());
    }
    return;
  }
  _dragonBonesDataMap[key] = data;
  // One hold per name: data stored as "a" and "b" has two holds, so removing "a" leaves it owned
  // and undisposed, and removing "b" then disposes of it.
  data->_hold();
}

void BaseFactory::removeDragonBonesData(const std::string& name, bool disposeData) {
  auto it = _dragonBonesDataMap.find(name);
  if (it == _dragonBonesDataMap.end()) return;
  DragonBonesData* data = it->second;
  // The name may be a reference to the key inside this entry, as it is when clear calls, so it
  // must not be read after the erase.
  _dragonBonesDataMap.erase(it);
  // The factory's own hold has to go first, otherwise isOwned would still count it and the data
  // would never be disposed of.
  data->_unhold();
  if (disposeData && !data->isOwned()) data->dispose();
}

void BaseFactory::addTextureAtlasData(TextureAtlasData* data, const std::string& name) {
  if (data == nullptr || data->isInPool()) return;
  // Several atlases may share one name, unlike skeleton data. They are searched in the order they
  // were added.
  auto& list = _textureAtlasDataMap[name.empty() ? data->name : name];
  if (std::find(list.begin(), list.end(), data) != list.end()) return;
  list.push_back(data);
  data->_hold();
}

void BaseFactory::removeTextureAtlasData(const std::string& name, bool disposeData) {
  auto it = _textureAtlasDataMap.find(name);
  if (it == _textureAtlasDataMap.end()) return;
  // The list is moved out so that it survives the erase, and the map no longer shows these atlases
  // while they are being pooled. The name may refer to the erased key here too.
  const std::vector<TextureAtlasData*> list = std::move(it->second);
  _textureAtlasDataMap.erase(it);
  for (TextureAtlasData* atlas : list) {
    atlas->_unhold();
    if (disposeData && !atlas->isOwned()) atlas->returnToPool();
  }
}

void BaseFactory::clear(bool disposeData) {
  while (!_dragonBonesDataMap.empty()) {
    // The first entry is looked up afresh on each pass because the removal invalidates iterators
    // to it. Each pass erases one entry, so the loop ends.
    removeDragonBonesData(_dragonBonesDataMap.begin()->first, disposeData);
  }
  while (!_textureAtlasDataMap.empty()) {
    removeTextureAtlasData(_textureAtlasDataMap.begin()->first, disposeData);
  }
}

DragonBonesData* BaseFactory::getDragonBonesData(const std::string& name) const {
  auto it = _dragonBonesDataMap.find(name);
  return it == _dragonBonesDataMap.end() ? nullptr : it->second;
}

const std::vector<TextureAtlasData*>* BaseFactory::getTextureAtlasData(
    const std::string& name) const {
  auto it = _textureAtlasDataMap.find(name);
  return it == _textureAtlasDataMap.end() ? nullptr : &it->second;
}

TextureData* BaseFactory::getTextureData(const std::string& textureName,
                                         const std::string& dragonBonesName) const {
  if (const auto* list = getTextureAtlasData(dragonBonesName)) {
    for (const TextureAtlasData* atlas : *list) {
      if (TextureData* texture = atlas->getTexture(textureName)) return texture;
    }
  }
  // Falls back to all atlases in name order, and the first match wins. A texture name used by two
  // atlas sets therefore depends on the data name given.
  for (const auto& entry : _textureAtlasDataMap) {
    for (const TextureAtlasData* atlas : entry.second) {
      if (TextureData* texture = atlas->getTexture(textureName)) return texture;
    }
  }
  return nullptr;
}

TextureAtlasData* BaseFactory::_parseTextureAtlasData(const char* rawData, TextureAtlasData* atlas,
                                                      const std::string& name, float scale) {
  if (!DataParser::parseTextureAtlasData(rawData, *atlas, scale)) {
    atlas->returnToPool();
    return nullptr;
  }
  addTextureAtlasData(atlas, name);
  return atlas;
}

DragonBonesData* BaseFactory::findData(const std::string& armatureName,
                                       const std::string& dragonBonesName) const {
  // A given name is binding: when that data lacks the armature the result is null, with no search
  // through the other data.
  if (!dragonBonesName.empty()) {
    DragonBonesData* data = getDragonBonesData(dragonBonesName);
    return data != nullptr && data->getArmature(armatureName) != nullptr ? data : nullptr;
  }
  for (const auto& entry : _dragonBonesDataMap) {
    if (entry.second->getArmature(armatureName) != nullptr) return entry.second;
  }
  return nullptr;
}

// Image entries of a slot share its one raw display and mesh entries its one mesh display, so the
// per-index texture tells them apart. A child armature that cannot be built gives a null entry
// that keeps the Armature type.
std::pair<void*, DisplayType> BaseFactory::displayEntry(const DisplayData& display, Slot& slot,
                                                        const std::string& dataName) const {
  switch (display.type) {
    case DisplayType::Armature: {
      Armature* child = buildArmature(display.path, dataName);
      return {child, DisplayType::Armature};
    }
    case DisplayType::Mesh:
      return {slot.getMeshDisplay(), DisplayType::Mesh};
    default:
      return {slot.getRawDisplay(), DisplayType::Image};
  }
}

Armature* BaseFactory::buildArmature(const std::string& armatureName,
                                     const std::string& dragonBonesName,
                                     const std::string& skinName) const {
  DragonBonesData* data = findData(armatureName, dragonBonesName);
  if (data == nullptr) {
    gale::log("DragonBones: buildArmature: no armature \"%s\" in data \"%s\"", armatureName.c_str(),
              dragonBonesName.c_str());
    return nullptr;
  }
  ArmatureData* armatureData = data->getArmature(armatureName);
  // Stops endless recursion through child displays. If A shows B and B shows A, the list is A, B
  // when A is asked for again, and that inner call returns null. Two uses of B side by side are
  // fine, because the first is popped before the second starts.
  if (std::find(_building.begin(), _building.end(), armatureData) != _building.end()) {
    gale::log(
        "DragonBones: buildArmature: armature \"%s\" shows itself; that display stays "
        "empty",
        armatureName.c_str());
    return nullptr;
  }
  SkinData* skin = armatureData->getSkin(skinName);
  // An unknown skin name falls back to the default skin. With no default either, the slots are
  // still made but have no displays.
  if (skin == nullptr) skin = armatureData->defaultSkin;
  std::string dataName;
  for (const auto& entry : _dragonBonesDataMap) {
    // Recovers the name the data is stored under, which can differ from the name inside it.
    // Textures and child armatures are looked up by this key; with several keys the last in map
    // order is used.
    if (entry.second == data) dataName = entry.first;
  }
  _building.push_back(armatureData);
  Armature* armature = _generateArmature(armatureData);

  std::vector<Bone*> bones;
  for (BoneData* boneData : armatureData->sortedBones) {
    auto* bone = BaseObject::borrowObject<Bone>();
    bone->name = boneData->name;
    bone->origin = boneData->transform;
    bone->length = boneData->length;
    bone->inheritTranslation = boneData->inheritTranslation;
    bone->inheritRotation = boneData->inheritRotation;
    bone->inheritScale = boneData->inheritScale;
    bone->inheritReflection = boneData->inheritReflection;
    bone->_boneData = boneData;
    armature->addBone(bone, boneData->parent != nullptr ? boneData->parent->name : "");
    bones.push_back(bone);
  }
  // IK needs a second pass, since a target bone may come later in the order than the bone it
  // steers. bones[i] matches sortedBones[i] until the vector is moved away below.
  for (size_t i = 0; i < bones.size(); ++i) {
    const BoneData* boneData = armatureData->sortedBones[i];
    if (boneData->ik == nullptr) continue;
    bones[i]->_setIK(armature->getBone(boneData->ik->name), boneData->chain, boneData->chainIndex,
                     boneData->bendPositive, boneData->weight);
  }
  armature->_setDataBones(std::move(bones));

  static const std::vector<DisplayData*> kNoDisplays;
  std::vector<Slot*> slots;
  for (SlotData* slotData : armatureData->sortedSlots) {
    // The placeholder keeps this vector in step with sortedSlots: a slot without a parent, or one
    // the armature did not take, stays null at its index.
    slots.push_back(nullptr);
    if (slotData->parent == nullptr) continue;
    const std::vector<DisplayData*>* displays =
        skin != nullptr ? skin->getSlotDisplays(slotData->name) : nullptr;
    if (displays == nullptr) displays = &kNoDisplays;
    Slot* slot = _generateSlot(slotData, *displays);
    DisplayList list;
    for (size_t i = 0; i < displays->size(); ++i) {
      const DisplayData* display = (*displays)[i];
      if (display == nullptr) {
        // An empty entry holds the place, so display indices still match the data. With displays
        // body, null, sword, the sword remains index 2.
        list.emplace_back(nullptr, DisplayType::Image);
        continue;
      }
      if (display->type != DisplayType::Armature) {
        slot->_setDisplayTexture(i, getTextureData(display->path, dataName));
      }
      list.push_back(displayEntry(*display, *slot, dataName));
    }
    slot->setDisplayList(list);
    armature->addSlot(slot, slotData->parent->name);
    if (slot->getArmature() == armature) slots.back() = slot;
  }
  armature->_setDataSlots(std::move(slots));
  // Nested builds have already popped their own entries, so the last one is this armature.
  _building.pop_back();

  // Posed at setup; no animation plays until a program plays one. Its shown children (posed
  // when built) keep the events of their first plays for their first advance on a clock.
  armature->_advanceAtOnce();
  return armature;
}

void BaseFactory::replaceSlotDisplay(const std::string& dragonBonesName,
                                     const std::string& armatureName, const std::string& slotName,
                                     const std::string& displayName, Slot* slot,
                                     int displayIndex) const {
  if (slot == nullptr || slot->isInPool()) return;
  DragonBonesData* data = findData(armatureName, dragonBonesName);
  const ArmatureData* armatureData = data != nullptr ? data->getArmature(armatureName) : nullptr;
  const SkinData* skin = armatureData != nullptr ? armatureData->defaultSkin : nullptr;
  DisplayData* display = skin != nullptr ? skin->getDisplay(slotName, displayName) : nullptr;
  if (display == nullptr) {
    gale::log(
        "DragonBones: replaceSlotDisplay: no display \"%s\" of slot \"%s\" in armature "
        "\"%s\"",
        displayName.c_str(), slotName.c_str(), armatureName.c_str());
    return;
  }
  // With -1 given and a slot that shows nothing (also negative), the index becomes 0.
  const int index = displayIndex >= 0 ? displayIndex : std::max(0, slot->getDisplayIndex());
  std::string dataName;
  for (const auto& entry : _dragonBonesDataMap) {
    if (entry.second == data) dataName = entry.first;
  }
  slot->_useData(data);
  DisplayList list = slot->getDisplayList();
  if (list.size() <= static_cast<size_t>(index)) {
    // Fills the gap with empty entries: index 3 on a list of one adds empty entries 1 to 3, and
    // entry 3 is then replaced.
    list.resize(static_cast<size_t>(index) + 1, {nullptr, DisplayType::Image});
  }
  if (display->type != DisplayType::Armature) {
    slot->_setDisplayTexture(static_cast<size_t>(index), getTextureData(display->path, dataName));
  }
  list[static_cast<size_t>(index)] = displayEntry(*display, *slot, dataName);
  slot->_setDisplayData(static_cast<size_t>(index), display);
  slot->setDisplayList(list);
  // A slot that was showing nothing now shows the new display; otherwise its current index stays,
  // even if another index was replaced.
  if (slot->getDisplayIndex() < 0) slot->setDisplayIndex(index);
}

}  // namespace dragonBones
