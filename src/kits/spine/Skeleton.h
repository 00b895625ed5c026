#pragma once

// A posed instance of skeleton data: bones with local and world transforms, slots with colour,
// attachment and deform, the draw order, the active skin and IK, transform and path constraints,
// posed in the order the data's constraint order gives (the update cache).
#include <vector>

#include "kits/spine/IkConstraint.h"
#include "kits/spine/PathConstraint.h"
#include "kits/spine/SkeletonData.h"
#include "kits/spine/TransformConstraint.h"

struct spSkeleton;

struct spBone {
  spBoneData* data = nullptr;
  spSkeleton* skeleton = nullptr;
  spBone* parent = nullptr;
  int childrenCount = 0;
  spBone** children = nullptr;
  // Local pose (animations write it).
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
  // The local values the world transform was computed from (constraints may change them).
  float ax = 0, ay = 0, arotation = 0, ascaleX = 1, ascaleY = 1, ashearX = 0, ashearY = 0;
  // World transform: x' = a*x + b*y + worldX, y' = c*x + d*y + worldY, in skeleton space.
  float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
  // False once a constraint changed the world transform directly: the applied values must be
  // worked out again from it before they are used.
  int appliedValid = 1;
  int sorted = 0;  // while the update cache is built
};

void spBone_setToSetupPose(spBone* self);
// From the applied values and the parent's world transform.
void spBone_updateWorldTransformWith(spBone* self, float x, float y, float rotation, float scaleX,
                                     float scaleY, float shearX, float shearY);
void spBone_updateWorldTransform(spBone* self);
// The applied values that give the current world transform under the parent's.
void spBone_updateAppliedTransform(spBone* self);
// The frame the bone's local values are in: its parent's world transform, or for the root the
// skeleton's position and flips.
void spBone_getParentFrame(const spBone* self, float* a, float* b, float* c, float* d, float* x,
                           float* y);
// Turns the world transform by `radians`.
void spBone_rotateWorld(spBone* self, float radians);
float spBone_getWorldRotationX(const spBone* self);
float spBone_getWorldScaleX(const spBone* self);
float spBone_getWorldScaleY(const spBone* self);
void spBone_worldToLocal(const spBone* self, float worldX, float worldY, float* localX,
                         float* localY);
void spBone_localToWorld(const spBone* self, float localX, float localY, float* worldX,
                         float* worldY);

struct spSlot {
  spSlotData* data = nullptr;
  spBone* bone = nullptr;
  spColor color;
  spColor* darkColor = nullptr;
  spAttachment* attachment = nullptr;
  float attachmentTime = 0;  // skeleton time when the attachment was set
  // Deform of a vertex attachment (attachmentVerticesCount values; 0: none). Changing the
  // attachment clears it.
  int attachmentVerticesCapacity = 0;
  int attachmentVerticesCount = 0;
  float* attachmentVertices = nullptr;
};

void spSlot_setAttachment(spSlot* self, spAttachment* attachment);
void spSlot_setToSetupPose(spSlot* self);
// Makes room for `count` deform values (kept) and sets the count.
float* spSlot_ensureDeform(spSlot* self, int count);

// One step of a world update: a bone recomputed from its local pose, or a constraint applied.
enum spUpdateKind { SP_UPDATE_BONE, SP_UPDATE_IK, SP_UPDATE_TRANSFORM, SP_UPDATE_PATH };
struct spUpdateEntry {
  spUpdateKind kind;
  void* item;
};

struct spSkeleton {
  spSkeletonData* data = nullptr;
  int bonesCount = 0;
  spBone** bones = nullptr;
  spBone* root = nullptr;
  int slotsCount = 0;
  spSlot** slots = nullptr;
  spSlot** drawOrder = nullptr;
  int ikConstraintsCount = 0;
  spIkConstraint** ikConstraints = nullptr;  // in the data's order
  int transformConstraintsCount = 0;
  spTransformConstraint** transformConstraints = nullptr;
  int pathConstraintsCount = 0;
  spPathConstraint** pathConstraints = nullptr;
  std::vector<spUpdateEntry> updateCache;
  std::vector<spBone*> updateCacheReset;  // bones whose applied values start from the pose
  spSkin* skin = nullptr;
  spColor color;
  float time = 0;
  int flipX = 0, flipY = 0;
  float x = 0, y = 0;
};

spSkeleton* spSkeleton_create(spSkeletonData* data);
void spSkeleton_dispose(spSkeleton* self);
// Builds the update order: parents before children, constraints by their order, bones a
// constraint moves after it. Finite for any data (the bones form a tree).
void spSkeleton_updateCache(spSkeleton* self);
void spSkeleton_updateWorldTransform(const spSkeleton* self);
void spSkeleton_setToSetupPose(const spSkeleton* self);
void spSkeleton_setBonesToSetupPose(const spSkeleton* self);
void spSkeleton_setSlotsToSetupPose(const spSkeleton* self);
spBone* spSkeleton_findBone(const spSkeleton* self, const char* boneName);
int spSkeleton_findBoneIndex(const spSkeleton* self, const char* boneName);
spSlot* spSkeleton_findSlot(const spSkeleton* self, const char* slotName);
int spSkeleton_findSlotIndex(const spSkeleton* self, const char* slotName);
spIkConstraint* spSkeleton_findIkConstraint(const spSkeleton* self, const char* name);
spTransformConstraint* spSkeleton_findTransformConstraint(const spSkeleton* self, const char* name);
spPathConstraint* spSkeleton_findPathConstraint(const spSkeleton* self, const char* name);
// Null clears the skin. With a skin set before, each slot whose attachment came from the old
// skin takes the new skin's attachment of that name; without one, each slot takes its setup
// attachment from the new skin.
void spSkeleton_setSkin(spSkeleton* self, spSkin* skin);
// 0 when there is no skin of that name (the skin is then unchanged).
int spSkeleton_setSkinByName(spSkeleton* self, const char* skinName);
spAttachment* spSkeleton_getAttachmentForSlotName(const spSkeleton* self, const char* slotName,
                                                  const char* attachmentName);
spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* self, int slotIndex,
                                                   const char* attachmentName);
// A null attachment name clears the slot. 0 when the slot or the attachment is not found.
int spSkeleton_setAttachment(spSkeleton* self, const char* slotName, const char* attachmentName);
void spSkeleton_update(spSkeleton* self, float deltaTime);
