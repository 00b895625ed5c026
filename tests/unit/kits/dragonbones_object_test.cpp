// The kit's object life: type indices, pools, the live list and the release hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "kits/dragonbones/Animation.h"
#include "kits/dragonbones/AnimationState.h"
#include "kits/dragonbones/Armature.h"
#include "kits/dragonbones/Bone.h"
#include "kits/dragonbones/DragonBonesData.h"
#include "kits/dragonbones/EventObject.h"
#include "kits/dragonbones/GESlot.h"
#include "kits/dragonbones/GETextureAtlasData.h"

namespace {

using namespace dragonBones;

// Releases in the order the hook reported them. Code 0 means the object went into its pool, 1 that
// it was deleted. A pointer recorded with 1 may dangle by the time a test reads the log, so
// compare its address and never dereference it.
std::vector<std::pair<const void*, int>> g_released;

void record(BaseObject* object, int code) { g_released.emplace_back(object, code); }

// Pools, limits and the hook are static, shared by every test in the process, so each test starts
// from empty pools and leaves the defaults behind.
class ObjectLifeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Empties the pools before the log is cleared and the hook set: leftovers from another test
    // would be handed out by borrowObject or add to the release counts below.
    BaseObject::clearPool(0);
    g_released.clear();
    BaseObject::setObjectReleaseHook(record);
  }
  void TearDown() override {
    BaseObject::setObjectReleaseHook(nullptr);
    // Index 0 also resets classes with a limit of their own, so the limits of 1 and 0 set below
    // don't reach the next test.
    BaseObject::setMaxCount(0, 5000);
    BaseObject::clearPool(0);
  }
};

TEST_F(ObjectLifeTest, TypeIndicesAreSmallDistinctAndStable) {
  const std::vector<size_t> indices = {
      Armature::getTypeIndex(),         Bone::getTypeIndex(),
      GESlot::getTypeIndex(),           Animation::getTypeIndex(),
      AnimationState::getTypeIndex(),   EventObject::getTypeIndex(),
      ArmatureData::getTypeIndex(),     BoneData::getTypeIndex(),
      SlotData::getTypeIndex(),         SkinData::getTypeIndex(),
      AnimationData::getTypeIndex(),    DragonBonesData::getTypeIndex(),
      TextureData::getTypeIndex(),      GETextureData::getTypeIndex(),
      TextureAtlasData::getTypeIndex(), GETextureAtlasData::getTypeIndex()};
  // The set drops duplicates, so equal sizes mean no two classes share an index, not even a base
  // and its derived class such as TextureData and GETextureData.
  EXPECT_EQ(std::set<size_t>(indices.begin(), indices.end()).size(), indices.size());
  for (size_t index : indices) {
    // 0 is taken: clearPool and setMaxCount read it as every class.
    EXPECT_GT(index, 0u);
    EXPECT_LT(index, 0xFFFFFFFFu);  // crosses to script as 32 bits
  }
  EXPECT_EQ(Bone::getTypeIndex(), Bone::getTypeIndex());
  Bone* bone = BaseObject::borrowObject<Bone>();
  EXPECT_EQ(bone->getClassTypeIndex(), Bone::getTypeIndex());
  auto* texture = BaseObject::borrowObject<GETextureData>();
  // Asked through the base pointer, the object must still name its own class, as that index picks
  // its pool.
  EXPECT_EQ(static_cast<BaseObject*>(texture)->getClassTypeIndex(), GETextureData::getTypeIndex());
  delete bone;
  delete texture;
}

TEST_F(ObjectLifeTest, PoolsReuseMemoryAndReportEveryRelease) {
  Bone* bone = BaseObject::borrowObject<Bone>();
  bone->name = "b";
  // Values unlike the defaults, so that the check after the second borrow proves they were reset.
  bone->offset.x = 7.0f;
  EXPECT_TRUE(BaseObject::isLive(bone));
  EXPECT_FALSE(bone->isInPool());
  const std::vector<BaseObject*> live = BaseObject::getLiveObjects();
  // SetUp emptied the pools, so this bone is newly made and sits at the end of the list.
  EXPECT_EQ(live.back(), bone);

  bone->returnToPool();
  EXPECT_EQ(g_released, (std::vector<std::pair<const void*, int>>{{bone, 0}}));
  EXPECT_TRUE(bone->isInPool());
  EXPECT_TRUE(BaseObject::isLive(bone));  // pooled objects stay on the live list
  bone->returnToPool();                   // again: nothing
  EXPECT_EQ(g_released.size(), 1u);

  // The next borrow hands out the same memory, cleared.
  Bone* again = BaseObject::borrowObject<Bone>();
  EXPECT_EQ(again, bone);
  EXPECT_FALSE(again->isInPool());
  EXPECT_EQ(again->name, "");
  EXPECT_EQ(again->offset.x, 0.0f);
  EXPECT_EQ(BaseObject::getPoolSize(Bone::getTypeIndex()), 0u);

  // clearPool(0) deletes the pooled objects of every class: code 1, off the live list.
  again->returnToPool();
  auto* event = BaseObject::borrowObject<EventObject>();
  event->returnToPool();
  g_released.clear();
  BaseObject::clearPool(0);
  // The bone and the event, one release each; the log was cleared after they were pooled, so no
  // code 0 is left in it.
  EXPECT_EQ(g_released.size(), 2u);
  for (const auto& entry : g_released) EXPECT_EQ(entry.second, 1);
  // The bone is deleted by now: isLive may be asked about such a pointer, but nothing may be read
  // through it.
  EXPECT_FALSE(BaseObject::isLive(bone));
  EXPECT_FALSE(BaseObject::isLive(event));
  EXPECT_EQ(BaseObject::getPoolSize(Bone::getTypeIndex()), 0u);
}

TEST_F(ObjectLifeTest, FullPoolsDeleteAndMaxCountsTrim) {
  const size_t index = EventObject::getTypeIndex();
  BaseObject::setMaxCount(index, 1);
  auto* first = BaseObject::borrowObject<EventObject>();
  auto* second = BaseObject::borrowObject<EventObject>();
  first->returnToPool();
  second->returnToPool();  // the pool is full: deleted
  EXPECT_EQ(g_released, (std::vector<std::pair<const void*, int>>{{first, 0}, {second, 1}}));
  EXPECT_EQ(BaseObject::getPoolSize(index), 1u);

  // Index 0 sets the default and every class with a limit of its own, trimming the pools.
  const std::vector<Bone*> bones{BaseObject::borrowObject<Bone>(),
                                 BaseObject::borrowObject<Bone>()};
  // Both bones were borrowed before either is returned; otherwise the second borrow would reuse
  // the first one's memory and the pool would hold one bone, not two.
  for (Bone* bone : bones) bone->returnToPool();
  BaseObject::setMaxCount(0, 0);
  EXPECT_EQ(BaseObject::getMaxCount(index), 0u);
  EXPECT_EQ(BaseObject::getMaxCount(Bone::getTypeIndex()), 0u);
  EXPECT_EQ(BaseObject::getPoolSize(index), 0u);
  EXPECT_EQ(BaseObject::getPoolSize(Bone::getTypeIndex()), 0u);
  EXPECT_FALSE(BaseObject::isLive(first));
}

TEST_F(ObjectLifeTest, OwnedObjectsKnowTheirOwner) {
  auto* armatureData = BaseObject::borrowObject<ArmatureData>();
  auto* bone = BaseObject::borrowObject<BoneData>();
  bone->name = "b";
  armatureData->addBone(bone);
  EXPECT_EQ(bone->getOwner(), armatureData);
  EXPECT_TRUE(bone->isOwned());
  EXPECT_FALSE(armatureData->isOwned());
  armatureData->returnToPool();  // pools its bones too
  EXPECT_TRUE(bone->isInPool());
  // Reading the bone is valid only because it was pooled, not deleted; with a limit of 0 for
  // BoneData it would be gone.
  EXPECT_FALSE(bone->isOwned());
}

}  // namespace
