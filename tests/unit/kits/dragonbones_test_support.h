/*
 * Gives DragonBones tests a factory already loaded with the rig's skeleton and atlas, and cleans
 * up what they build. The build helpers create armatures from the factory's data and note each one
 * in a shared list; TearDown walks that list and disposes those still in use before the factory
 * itself is deleted. EventLog turns a display's events into strings, so that one comparison checks
 * both their order and their content.
 */
#pragma once

// Shared by the DragonBones kit tests: the hand-written fixtures, a factory holding them, and a
// recorder of the events displays receive.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "kits/dragonbones/Animation.h"
#include "kits/dragonbones/AnimationState.h"
#include "kits/dragonbones/Armature.h"
#include "kits/dragonbones/Bone.h"
#include "kits/dragonbones/EventObject.h"
#include "kits/dragonbones/GEArmatureDisplay.h"
#include "kits/dragonbones/GEFactory.h"
#include "kits/dragonbones/Slot.h"
#include "tests/support/fixture_text.h"

namespace dragonbones_test {

inline std::string fixture(const std::string& name) {
  return test_support::fixtureText("dragonbones/" + name);
}

// "receiver:type:name" per delivered event, in order.
struct EventLog {
  std::vector<std::string> lines;
  void listen(dragonBones::GEArmatureDisplay* display, const std::string& receiver) {
    // The callback holds a pointer to this log, so the log must stay in place for as long as the
    // display can send events.
    display->setEventCallback([this, receiver](dragonBones::EventObject* event) {
      lines.push_back(receiver + ":" + event->type + ":" + event->name);
    });
  }
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

// A factory with the rig's skeleton and atlas (no texture unless given).
class KitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    factory = new dragonBones::GEFactory();
    ASSERT_NE(factory->parseDragonBonesData(fixture("rig_ske.json").c_str()), nullptr);
    ASSERT_NE(factory->parseTextureAtlasData(fixture("rig_tex.json"),
                                             static_cast<gale::Texture2D*>(nullptr)),
              nullptr);
  }
  void TearDown() override {
    for (dragonBones::Armature* armature : built) {
      // A test may already have disposed an armature it built. isLive comes first because isInPool
      // is a call on the object itself.
      if (dragonBones::BaseObject::isLive(armature) && !armature->isInPool()) armature->dispose();
    }
    if (factory != nullptr) factory->getSoundEventManater()->clearEventCallback();
    delete factory;
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  dragonBones::Armature* build(const std::string& name, const std::string& dataName = "rig") {
    dragonBones::Armature* armature = factory->buildArmature(name, dataName);
    if (armature != nullptr) built.push_back(armature);
    return armature;
  }
  // An armature of another hand-written skeleton (file "NAME_ske.json"), read on first use.
  dragonBones::Armature* buildFrom(const std::string& dataName, const std::string& name) {
    // The file is parsed only while the factory has no data under dataName, so later calls reuse
    // it. build looks the data up by the same name, so the skeleton must carry the name of its
    // file.
    if (factory->getDragonBonesData(dataName) == nullptr &&
        factory->parseDragonBonesData(fixture(dataName + "_ske.json").c_str()) == nullptr) {
      return nullptr;
    }
    return build(name, dataName);
  }
  static dragonBones::GEArmatureDisplay* displayOf(dragonBones::Armature* armature) {
    return static_cast<dragonBones::GEArmatureDisplay*>(armature->getDisplay());
  }

  dragonBones::GEFactory* factory = nullptr;
  std::vector<dragonBones::Armature*> built;
};

}  // namespace dragonbones_test
