/*
 * Builds the engine's side of the kit: atlases with textures, armatures with displays, and slots
 * with sprites. The parse and build methods rely on the base factory for the data and the
 * assembly, while the two _generate methods supply the objects. Sound events of the armatures made
 * here share one display that doesn't belong to any single factory.
 */
#include "kits/dragonbones/GEFactory.h"

#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrame.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/renderer/TextureCache.h"
#include "kits/dragonbones/Armature.h"
#include "kits/dragonbones/DBGESprite.h"
#include "kits/dragonbones/GEArmatureDisplay.h"
#include "kits/dragonbones/GESlot.h"
#include "kits/dragonbones/GETextureAtlasData.h"

namespace dragonBones {

GEFactory* GEFactory::_instance = nullptr;

namespace {

// Made with the first factory and kept for the life of the process.
GEArmatureDisplay*& soundEventDisplay() {
  static GEArmatureDisplay* display = nullptr;
  return display;
}

}  // namespace

GEFactory* GEFactory::getInstance() {
  if (_instance == nullptr) _instance = new GEFactory();
  return _instance;
}

void GEFactory::destroyInstance() {
  delete _instance;
  _instance = nullptr;
}

bool GEFactory::hasInstance() { return _instance != nullptr; }

// The first factory makes the sound display and later ones find it. The retain is needed because
// create returns it autoreleased; the destructor leaves it alone, so armatures can outlive their
// factory without losing it.
GEFactory::GEFactory() {
  GEArmatureDisplay*& display = soundEventDisplay();
  if (display == nullptr) {
    display = GEArmatureDisplay::create();
    display->retain();
  }
}

// Covers a shared factory that is deleted directly rather than through destroyInstance:
// getInstance would otherwise return a dead pointer. Other factories leave the shared one in
// place.
GEFactory::~GEFactory() {
  if (_instance == this) _instance = nullptr;
}

GEArmatureDisplay* GEFactory::getSoundEventManater() const { return soundEventDisplay(); }

TextureAtlasData* GEFactory::parseTextureAtlasData(const std::string& atlasData,
                                                   const std::string& texturePath,
                                                   const std::string& name, float scale) {
  auto* atlas = BaseObject::borrowObject<GETextureAtlasData>();
  if (_parseTextureAtlasData(atlasData.c_str(), atlas, name, scale) == nullptr) return nullptr;
  // The atlas's own imagePath is known only after the parse, so the path is chosen here.
  const std::string path = texturePath.empty() ? atlas->imagePath : texturePath;
  gale::Texture2D* texture = nullptr;
  if (!path.empty()) texture = gale::Director::getInstance()->getTextureCache()->addImage(path);
  // A missing texture is logged but isn't a failure: the atlas is still returned, and null is
  // reserved for data that doesn't parse.
  if (texture == nullptr) {
    gale::log("DragonBones: atlas \"%s\": no texture from \"%s\"; its images show nothing",
              atlas->name.c_str(), path.c_str());
  }
  atlas->setTexture(texture);
  return atlas;
}

TextureAtlasData* GEFactory::parseTextureAtlasData(const std::string& atlasData,
                                                   gale::Texture2D* texture,
                                                   const std::string& name, float scale) {
  auto* atlas = BaseObject::borrowObject<GETextureAtlasData>();
  if (_parseTextureAtlasData(atlasData.c_str(), atlas, name, scale) == nullptr) return nullptr;
  // The caller's texture is set as given; unlike the overload that takes a path, this one logs
  // nothing for null.
  atlas->setTexture(texture);
  return atlas;
}

GEArmatureDisplay* GEFactory::buildArmatureDisplay(const std::string& armatureName,
                                                   const std::string& dragonBonesName,
                                                   const std::string& skinName) const {
  Armature* armature = buildArmature(armatureName, dragonBonesName, skinName);
  // The cast holds because _generateArmature gives each armature a GEArmatureDisplay; a subclass
  // that overrides it has to keep to that type.
  return armature != nullptr ? static_cast<GEArmatureDisplay*>(armature->getDisplay()) : nullptr;
}

gale::Sprite* GEFactory::getTextureDisplay(const std::string& textureName,
                                           const std::string& dragonBonesName) const {
  auto* data = dynamic_cast<GETextureData*>(getTextureData(textureName, dragonBonesName));
  // An unknown name and an entry without a sprite frame both end here with null.
  if (data == nullptr || data->getSpriteFrame() == nullptr) return nullptr;
  return gale::Sprite::createWithSpriteFrame(data->getSpriteFrame());
}

Armature* GEFactory::_generateArmature(ArmatureData* armatureData) const {
  auto* armature = BaseObject::borrowObject<Armature>();
  armature->_init(armatureData, GEArmatureDisplay::create(), soundEventDisplay());
  return armature;
}

Slot* GEFactory::_generateSlot(SlotData* slotData,
                               const std::vector<DisplayData*>& displays) const {
  auto* slot = BaseObject::borrowObject<GESlot>();
  DBGESprite* sprite = DBGESprite::create();
  // The same sprite fills both display arguments. GESlot puts atlas frames on its sprite only
  // while _display and _rawDisplay are equal.
  slot->_init(slotData, displays, sprite, sprite);
  return slot;
}

}  // namespace dragonBones
