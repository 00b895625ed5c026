/*
 * Keeps a skeleton instance posed: it builds the instance from shared data, decides the order in
 * which bones and constraints are worked out, and turns local bone values into world matrices.
 * Creation ends by building the update cache and applying the setup pose, but world transforms
 * stay stale until spSkeleton_updateWorldTransform replays the cache. The usual order is to change
 * local values, mixes or attachments first and then run that update. The sorted flag on bones is
 * scratch state of the cache build alone, while appliedValid tells whether a bone's applied values
 * still match its world matrix.
 */
#include "kits/spine/Skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDegRad = kPi / 180.0f;
constexpr float kRadDeg = 180.0f / kPi;

// A bone without a parent gets the skeleton's own frame, so position and flips enter at the root
// and reach other bones only through the chain of parent matrices. With flipX set, a root at x = 5
// in a skeleton at x = 100 lands at -1 * 5 + 100 = 95.
void parentTransform(const spBone* bone, float& pa, float& pb, float& pc, float& pd, float& px,
                     float& py) {
  if (bone->parent != nullptr) {
    const spBone* p = bone->parent;
    pa = p->a, pb = p->b, pc = p->c, pd = p->d, px = p->worldX, py = p->worldY;
  } else {
    const spSkeleton* s = bone->skeleton;
    pa = s->flipX ? -1.0f : 1.0f, pb = 0, pc = 0, pd = s->flipY ? -1.0f : 1.0f, px = s->x,
    py = s->y;
  }
}

}  // namespace

// Touches local values only; the applied values and the world matrix keep their old contents until
// the next world update.
void spBone_setToSetupPose(spBone* self) {
  const spBoneData* d = self->data;
  self->x = d->x, self->y = d->y, self->rotation = d->rotation;
  self->scaleX = d->scaleX, self->scaleY = d->scaleY;
  self->shearX = d->shearX, self->shearY = d->shearY;
}

void spBone_updateWorldTransform(spBone* self) {
  spBone_updateWorldTransformWith(self, self->x, self->y, self->rotation, self->scaleX,
                                  self->scaleY, self->shearX, self->shearY);
}

// The parent's world transform must be up to date before this runs, because it is read as it
// stands. The arguments are stored as the applied values, so a constraint can pass adjusted values
// while the local pose in x, y, rotation and so on stays untouched.
void spBone_updateWorldTransformWith(spBone* self, float x, float y, float rotation, float scaleX,
                                     float scaleY, float shearX, float shearY) {
  self->appliedValid = 1;
  self->ax = x, self->ay = y, self->arotation = rotation;
  self->ascaleX = scaleX, self->ascaleY = scaleY, self->ashearX = shearX, self->ashearY = shearY;
  float pa, pb, pc, pd, px, py;
  parentTransform(self, pa, pb, pc, pd, px, py);
  // The position goes through the parent's full frame in each mode; the transform mode changes
  // only the a, b, c, d part below.
  self->worldX = pa * x + pb * y + px;
  self->worldY = pc * x + pd * y + py;

  // The two axes get their own angles, with the y axis 90 degrees ahead of the x axis. Rotation 30
  // and shearY 10 put the x axis at 30 degrees and the y axis at 130.
  const float rx = (rotation + shearX) * kDegRad, ry = (rotation + 90 + shearY) * kDegRad;
  const float la = std::cos(rx) * scaleX, lb = std::cos(ry) * scaleY;
  const float lc = std::sin(rx) * scaleX, ld = std::sin(ry) * scaleY;
  // A root is treated as normal whatever its data says, since the frame it inherits is the
  // skeleton's.
  spTransformMode mode =
      self->parent != nullptr ? self->data->transformMode : SP_TRANSFORMMODE_NORMAL;
  switch (mode) {
    case SP_TRANSFORMMODE_NORMAL:
      self->a = pa * la + pb * lc, self->b = pa * lb + pb * ld;
      self->c = pc * la + pd * lc, self->d = pc * lb + pd * ld;
      // Returns before the flips at the end: here they have already come down through the root's
      // frame, and a second negation would undo them.
      return;
    case SP_TRANSFORMMODE_ONLYTRANSLATION:
      self->a = la, self->b = lb, self->c = lc, self->d = ld;
      break;
    case SP_TRANSFORMMODE_NOROTATIONORREFLECTION: {
      // Keep the parent's scale and shear, drop its rotation and any reflection.
      float s = pa * pa + pc * pc, parentRotation;
      if (s > 0.0001f) {
        // s becomes the parent's y scale divided by its x scale, and the y axis is rebuilt at
        // right angles to the x axis from it. For a parent turned 90 degrees with scale 2 (pa 0,
        // pb -2, pc 2, pd 0), s is 4 / 4 = 1, pb becomes 2 and pd 0; a child with rotation 0 then
        // gets a = 2, b = 0, c = 0, d = 2, which is the scale without the turn.
        s = std::fabs(pa * pd - pb * pc) / s;
        pb = pc * s;
        pd = pa * s;
        parentRotation = std::atan2(pc, pa) * kRadDeg;
      } else {
        pa = 0, pc = 0;
        parentRotation = 90 - std::atan2(pd, pb) * kRadDeg;
      }
      const float rx2 = (rotation + shearX - parentRotation) * kDegRad;
      const float ry2 = (rotation + shearY - parentRotation + 90) * kDegRad;
      const float la2 = std::cos(rx2) * scaleX, lb2 = std::cos(ry2) * scaleY;
      const float lc2 = std::sin(rx2) * scaleX, ld2 = std::sin(ry2) * scaleY;
      self->a = pa * la2 - pb * lc2, self->b = pa * lb2 - pb * ld2;
      self->c = pc * la2 + pd * lc2, self->d = pc * lb2 + pd * ld2;
      break;
    }
    case SP_TRANSFORMMODE_NOSCALE:
    case SP_TRANSFORMMODE_NOSCALEORREFLECTION: {
      // Take the parent's rotation (as a unit frame) but none of its scale.
      const float r = rotation * kDegRad, cosr = std::cos(r), sinr = std::sin(r);
      // The bone's own rotation is folded into the frame here, so only shear and scale remain to
      // be applied further down. The x axis is normalized to drop the parent's scale: pa 2, pd 3
      // and rotation 0 give za = 2, which becomes 1, and a y axis of (0, 1).
      float za = pa * cosr + pb * sinr, zc = pc * cosr + pd * sinr;
      float s = std::sqrt(za * za + zc * zc);
      // An x axis of almost no length is left as it is, which avoids dividing by zero; s is then
      // measured again so that the y axis gets the same length as the x axis.
      if (s > 0.00001f) s = 1 / s;
      za *= s, zc *= s;
      s = std::sqrt(za * za + zc * zc);
      const float angle = kPi / 2 + std::atan2(zc, za);
      float zb = std::cos(angle) * s, zd = std::sin(angle) * s;
      // A negative determinant means the parent mirrors. The y axis built above is always a plain
      // quarter turn from the x axis, so it is negated here to keep the mirroring in the one mode
      // that wants it.
      if (mode == SP_TRANSFORMMODE_NOSCALE && (pa * pd - pb * pc < 0)) zb = -zb, zd = -zd;
      const float sx = shearX * kDegRad, sy = (90 + shearY) * kDegRad;
      const float la2 = std::cos(sx) * scaleX, lb2 = std::cos(sy) * scaleY;
      const float lc2 = std::sin(sx) * scaleX, ld2 = std::sin(sy) * scaleY;
      self->a = za * la2 + zb * lc2, self->b = za * lb2 + zb * ld2;
      self->c = zc * la2 + zd * lc2, self->d = zc * lb2 + zd * ld2;
      break;
    }
  }
  // Modes that ignore the parent's frame still follow the skeleton's flips.
  const spSkeleton* s = self->skeleton;
  if (s->flipX) self->a = -self->a, self->b = -self->b;
  if (s->flipY) self->c = -self->c, self->d = -self->d;
}

// The reverse of spBone_updateWorldTransformWith: it starts from the world matrix and writes only
// the applied values, leaving the local pose alone. The parent's world transform must be current,
// as its inverse is used.
void spBone_updateAppliedTransform(spBone* self) {
  self->appliedValid = 1;
  float pa, pb, pc, pd, px, py;
  parentTransform(self, pa, pb, pc, pd, px, py);
  const float det = pa * pd - pb * pc;
  // A parent squashed flat has no inverse; using 0 gives an applied position of 0, 0 instead of
  // infinities.
  const float pid = det != 0 ? 1 / det : 0;
  const float dx = self->worldX - px, dy = self->worldY - py;
  // With a parent of scale 2 at x = 10 and this bone at world x = 16, dx is 6, det is 4 and ax
  // becomes 6 * 2 / 4 = 3.
  self->ax = (dx * pd - dy * pb) * pid;
  self->ay = (dy * pa - dx * pc) * pid;
  // The bone's frame in its parent's: parent inverse times the world matrix.
  const float ia = pid * pd, id = pid * pa, ib = pid * pb, ic = pid * pc;
  const float ra = ia * self->a - ib * self->c, rb = ia * self->b - ib * self->d;
  const float rc = id * self->c - ic * self->a, rd = id * self->d - ic * self->b;
  // A 2x2 frame holds four numbers but rotation, two scales and two shears are five, so shearX is
  // fixed at 0 and any skew is put into shearY.
  self->ashearX = 0;
  self->ascaleX = std::sqrt(ra * ra + rc * rc);
  // The y scale is found by dividing by the x scale, so an x axis of nearly no length takes the
  // other branch, which works from the y axis.
  if (self->ascaleX > 0.0001f) {
    const float localDet = ra * rd - rb * rc;
    self->ascaleY = localDet / self->ascaleX;
    self->ashearY = std::atan2(ra * rb + rc * rd, localDet) * kRadDeg;
    self->arotation = std::atan2(rc, ra) * kRadDeg;
  } else {
    self->ascaleX = 0;
    self->ascaleY = std::sqrt(rb * rb + rd * rd);
    self->ashearY = 0;
    self->arotation = 90 - std::atan2(rd, rb) * kRadDeg;
  }
}

void spBone_getParentFrame(const spBone* self, float* a, float* b, float* c, float* d, float* x,
                           float* y) {
  parentTransform(self, *a, *b, *c, *d, *x, *y);
}

// Turns the axes about the bone's own origin, so worldX and worldY do not move. Children are not
// updated: they follow only if they are recomputed afterwards, which the cache order arranges. The
// applied values no longer match, hence the cleared flag.
void spBone_rotateWorld(spBone* self, float radians) {
  const float cosr = std::cos(radians), sinr = std::sin(radians);
  const float a = self->a, b = self->b, c = self->c, d = self->d;
  self->a = cosr * a - sinr * c;
  self->b = cosr * b - sinr * d;
  self->c = sinr * a + cosr * c;
  self->d = sinr * b + cosr * d;
  self->appliedValid = 0;
}

// In degrees from -180 to 180, read from the direction of the x axis, so it includes the rotation
// of the parents and the skeleton's flips.
float spBone_getWorldRotationX(const spBone* self) {
  return std::atan2(self->c, self->a) * kRadDeg;
}
// The length of the x axis, so it is never negative and does not reveal mirroring.
float spBone_getWorldScaleX(const spBone* self) {
  return std::sqrt(self->a * self->a + self->c * self->c);
}
float spBone_getWorldScaleY(const spBone* self) {
  return std::sqrt(self->b * self->b + self->d * self->d);
}

// Inverts the bone's own matrix, so the result is in the space of the bone's children and
// attachments, not in that of its parent. A matrix with determinant 0 yields 0, 0.
void spBone_worldToLocal(const spBone* self, float worldX, float worldY, float* localX,
                         float* localY) {
  const float det = self->a * self->d - self->b * self->c;
  const float inv = det != 0 ? 1 / det : 0;
  const float x = worldX - self->worldX, y = worldY - self->worldY;
  *localX = (x * self->d - y * self->b) * inv;
  *localY = (y * self->a - x * self->c) * inv;
}

void spBone_localToWorld(const spBone* self, float localX, float localY, float* worldX,
                         float* worldY) {
  *worldX = localX * self->a + localY * self->b + self->worldX;
  *worldY = localX * self->c + localY * self->d + self->worldY;
}

void spSlot_setAttachment(spSlot* self, spAttachment* attachment) {
  // Setting the same attachment again is a no-op: its deform stays and its start time does not
  // restart.
  if (self->attachment == attachment) return;
  self->attachment = attachment;
  self->attachmentTime = self->bone->skeleton->time;
  // Deform values belong to one attachment's vertices, so they are dropped by count; the buffer
  // and its capacity remain for reuse.
  self->attachmentVerticesCount = 0;
}

void spSlot_setToSetupPose(spSlot* self) {
  self->color = self->data->color;
  // The dark colour is copied by value into the slot's own object, which exists only when the data
  // had one at creation.
  if (self->darkColor != nullptr && self->data->darkColor != nullptr)
    *self->darkColor = *self->data->darkColor;
  if (self->data->attachmentName == nullptr) {
    spSlot_setAttachment(self, nullptr);
  } else {
    // Cleared first so that finding the same attachment again is not taken as no change; this way
    // the deform is dropped and the start time is renewed.
    self->attachment = nullptr;
    spSlot_setAttachment(
        self, spSkeleton_getAttachmentForSlotIndex(self->bone->skeleton, self->data->index,
                                                   self->data->attachmentName));
  }
}

// The returned pointer is valid until a later call has to grow the buffer. Only values below the
// old count are kept on growth: going from 8 to 12 with a capacity of 8 copies 8 values and leaves
// the last 4 unset, so the caller must fill them. A smaller count never shrinks the buffer.
float* spSlot_ensureDeform(spSlot* self, int count) {
  if (count > self->attachmentVerticesCapacity) {
    auto* grown = new float[static_cast<size_t>(count)];
    // With no values in use there may be no old buffer either, so the copy is skipped.
    if (self->attachmentVerticesCount > 0)
      std::memcpy(grown, self->attachmentVertices,
                  sizeof(float) * static_cast<size_t>(self->attachmentVerticesCount));
    delete[] self->attachmentVertices;
    self->attachmentVertices = grown;
    self->attachmentVerticesCapacity = count;
  }
  self->attachmentVerticesCount = count;
  return self->attachmentVertices;
}

// The data must outlive the skeleton, because bones, slots and constraints keep pointers into it.
// Instances are stored at the same indices as their data, which the find functions and the index
// lookups below rely on.
spSkeleton* spSkeleton_create(spSkeletonData* data) {
  auto* self = new spSkeleton();
  self->data = data;
  self->bonesCount = data->bonesCount;
  self->bones = new spBone*[static_cast<size_t>(data->bonesCount)];
  std::vector<int> childCounts(static_cast<size_t>(data->bonesCount), 0);
  for (int i = 0; i < data->bonesCount; ++i) {
    spBoneData* boneData = data->bones[i];
    auto* bone = new spBone();
    bone->data = boneData;
    bone->skeleton = self;
    if (boneData->parent != nullptr) {
      // Reads an instance made earlier in this loop, so the data must list a parent before its
      // children.
      bone->parent = self->bones[boneData->parent->index];
      ++childCounts[static_cast<size_t>(boneData->parent->index)];
    }
    self->bones[i] = bone;
  }
  // Child arrays need the totals of the first pass, so they are allocated once it is complete and
  // then filled in a third pass, where childrenCount climbs from 0 to the size allocated. Children
  // end up in data order.
  for (int i = 0; i < data->bonesCount; ++i) {
    self->bones[i]->children =
        new spBone*[static_cast<size_t>(childCounts[static_cast<size_t>(i)])];
  }
  for (int i = 0; i < data->bonesCount; ++i) {
    spBone* parent = self->bones[i]->parent;
    if (parent != nullptr) parent->children[parent->childrenCount++] = self->bones[i];
  }
  // The first bone is taken as the root; a skeleton without bones has none.
  self->root = self->bonesCount > 0 ? self->bones[0] : nullptr;

  self->slotsCount = data->slotsCount;
  self->slots = new spSlot*[static_cast<size_t>(data->slotsCount)];
  self->drawOrder = new spSlot*[static_cast<size_t>(data->slotsCount)];
  for (int i = 0; i < data->slotsCount; ++i) {
    spSlotData* slotData = data->slots[i];
    auto* slot = new spSlot();
    slot->data = slotData;
    slot->bone = self->bones[slotData->boneData->index];
    if (slotData->darkColor != nullptr) slot->darkColor = new spColor(*slotData->darkColor);
    // Both arrays point to the same slot objects. The slots array keeps data order and is the one
    // used for deletion, while drawOrder may be rearranged.
    self->slots[i] = slot;
    self->drawOrder[i] = slot;
  }

  self->ikConstraintsCount = data->ikConstraintsCount;
  self->ikConstraints = new spIkConstraint*[static_cast<size_t>(data->ikConstraintsCount)];
  for (int i = 0; i < data->ikConstraintsCount; ++i) {
    spIkConstraintData* ikData = data->ikConstraints[i];
    auto* ik = new spIkConstraint();
    ik->data = ikData;
    ik->bonesCount = ikData->bonesCount;
    ik->bones = new spBone*[static_cast<size_t>(ikData->bonesCount)];
    for (int b = 0; b < ikData->bonesCount; ++b)
      ik->bones[b] = self->bones[ikData->bones[b]->index];
    ik->target = self->bones[ikData->target->index];
    ik->bendDirection = ikData->bendDirection;
    ik->mix = ikData->mix;
    self->ikConstraints[i] = ik;
  }

  self->transformConstraintsCount = data->transformConstraintsCount;
  self->transformConstraints =
      new spTransformConstraint*[static_cast<size_t>(data->transformConstraintsCount)];
  for (int i = 0; i < data->transformConstraintsCount; ++i) {
    spTransformConstraintData* d = data->transformConstraints[i];
    auto* c = new spTransformConstraint();
    c->data = d;
    c->bonesCount = d->bonesCount;
    c->bones = new spBone*[static_cast<size_t>(d->bonesCount)];
    for (int b = 0; b < d->bonesCount; ++b) c->bones[b] = self->bones[d->bones[b]->index];
    c->target = self->bones[d->target->index];
    self->transformConstraints[i] = c;
  }

  self->pathConstraintsCount = data->pathConstraintsCount;
  self->pathConstraints = new spPathConstraint*[static_cast<size_t>(data->pathConstraintsCount)];
  for (int i = 0; i < data->pathConstraintsCount; ++i) {
    spPathConstraintData* d = data->pathConstraints[i];
    auto* c = new spPathConstraint();
    c->data = d;
    c->bonesCount = d->bonesCount;
    c->bones = new spBone*[static_cast<size_t>(d->bonesCount)];
    for (int b = 0; b < d->bonesCount; ++b) c->bones[b] = self->bones[d->bones[b]->index];
    c->target = self->slots[d->target->index];
    self->pathConstraints[i] = c;
  }
  // The slots hold no attachment yet, so path constraints are sorted here by the paths found in
  // the skins alone.
  spSkeleton_updateCache(self);
  spSkeleton_setToSetupPose(self);
  return self;
}

// Null is accepted. Only what spSkeleton_create and spSlot_ensureDeform allocated is released; the
// data, the skin and the attachments are left to their owner.
void spSkeleton_dispose(spSkeleton* self) {
  if (self == nullptr) return;
  for (int i = 0; i < self->bonesCount; ++i) {
    delete[] self->bones[i]->children;
    delete self->bones[i];
  }
  delete[] self->bones;
  for (int i = 0; i < self->slotsCount; ++i) {
    delete self->slots[i]->darkColor;
    delete[] self->slots[i]->attachmentVertices;
    delete self->slots[i];
  }
  delete[] self->slots;
  // Frees the array alone, since its slots were already deleted through the slots array.
  delete[] self->drawOrder;
  for (int i = 0; i < self->ikConstraintsCount; ++i) {
    delete[] self->ikConstraints[i]->bones;
    delete self->ikConstraints[i];
  }
  delete[] self->ikConstraints;
  for (int i = 0; i < self->transformConstraintsCount; ++i) {
    delete[] self->transformConstraints[i]->bones;
    delete self->transformConstraints[i];
  }
  delete[] self->transformConstraints;
  for (int i = 0; i < self->pathConstraintsCount; ++i) {
    delete[] self->pathConstraints[i]->bones;
    delete self->pathConstraints[i];
  }
  delete[] self->pathConstraints;
  delete self;
}

namespace {

void sortBone(spSkeleton* self, spBone* bone) {
  // Iterative: the parents not yet sorted, root-most first.
  std::vector<spBone*> chain;
  // The walk up stops at the first ancestor already sorted, as that one has its entry. For root,
  // arm and hand, none sorted, the chain is hand, arm, root and the reversed loop appends root,
  // arm, hand.
  for (spBone* b = bone; b != nullptr && !b->sorted; b = b->parent) chain.push_back(b);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    (*it)->sorted = 1;
    self->updateCache.push_back({SP_UPDATE_BONE, *it});
  }
}

// Descendants of a constrained bone come again after the constraint, so they follow it.
void sortReset(spBone* const* bones, int count) {
  std::vector<spBone*> pending(bones, bones + count);
  while (!pending.empty()) {
    spBone* bone = pending.back();
    pending.pop_back();
    if (!bone->sorted) continue;
    bone->sorted = 0;
    pending.insert(pending.end(), bone->children, bone->children + bone->childrenCount);
  }
}

// Asks whether the bone has had an entry at any point so far, which the sorted flag cannot tell
// because sortReset clears it.
bool inCache(const spSkeleton* self, const spBone* bone) {
  for (const spUpdateEntry& e : self->updateCache)
    if (e.item == bone) return true;
  return false;
}

// The constrained bones keep the constraint's result; their descendants are recomputed.
void resetAfterConstraint(spBone* const* bones, int count) {
  for (int i = 0; i < count; ++i) sortReset(bones[i]->children, bones[i]->childrenCount);
  // Needs its own loop after the resets: if one constrained bone is a child of another, the first
  // loop clears its flag. Left cleared, it would get a bone entry after the constraint, and
  // recomputing it from the local pose would wipe out the constraint's result.
  for (int i = 0; i < count; ++i) bones[i]->sorted = 1;
}

// Expects at least one bone. The target and the first bone get their world transforms ahead of the
// constraint.
void sortIk(spSkeleton* self, spIkConstraint* c) {
  sortBone(self, c->target);
  spBone* parent = c->bones[0];
  sortBone(self, parent);
  if (c->bonesCount > 1) {
    spBone* child = c->bones[c->bonesCount - 1];
    // The child has no bone entry ahead of this constraint, so nothing would refresh its applied
    // values; listing it here makes each update seed them from the local pose.
    if (!inCache(self, child)) self->updateCacheReset.push_back(child);
  }
  self->updateCache.push_back({SP_UPDATE_IK, c});
  sortReset(parent->children, parent->childrenCount);
  // Resetting the first bone's children also cleared the last bone of the chain. It is marked
  // sorted again so that no bone entry overwrites what the constraint gives it; its own children
  // still come later.
  c->bones[c->bonesCount - 1]->sorted = 1;
}

void sortTransform(spSkeleton* self, spTransformConstraint* c) {
  sortBone(self, c->target);
  for (int i = 0; i < c->bonesCount; ++i) {
    spBone* bone = c->bones[i];
    // In local mode only the parent has to be ready, and a bone without an earlier entry starts
    // from applied values seeded from its pose. Otherwise the constraint works on a finished world
    // transform, so the bone itself is sorted first.
    if (c->data->local) {
      if (bone->parent != nullptr) sortBone(self, bone->parent);
      if (!inCache(self, bone)) self->updateCacheReset.push_back(bone);
    } else {
      sortBone(self, bone);
    }
  }
  self->updateCache.push_back({SP_UPDATE_TRANSFORM, c});
  resetAfterConstraint(c->bones, c->bonesCount);
}

void sortPathAttachment(spSkeleton* self, const spAttachment* attachment, spBone* slotBone) {
  if (attachment == nullptr || attachment->type != SP_ATTACHMENT_PATH) return;
  const auto* path = static_cast<const spPathAttachment*>(attachment);
  // Without a bone list the path's vertices hang on the slot's bone, so that is the only bone
  // needed.
  if (path->bones == nullptr) {
    sortBone(self, slotBone);
    return;
  }
  // The list is made of runs, a count followed by that many bone indices, and bonesCount is the
  // length of the whole list. For 2, 0, 3, 1, 5 the loop sorts bones 0 and 3, then reads the count
  // 1 and sorts bone 5. The second bound keeps a count that is too large from reading past the
  // end.
  for (int i = 0; i < path->bonesCount;) {
    const int n = path->bones[i++];
    for (int end = i + n; i < end && i < path->bonesCount; ++i)
      sortBone(self, self->bones[path->bones[i]]);
  }
}

void sortPath(spSkeleton* self, spPathConstraint* c) {
  spSlot* slot = c->target;
  const int slotIndex = slot->data->index;
  // Paths from all the skins in the data are covered, not just the active one, because changing
  // the skin or an attachment does not rebuild the cache. The path the slot shows right now is
  // added too, in case it comes from elsewhere.
  for (int s = 0; s < self->data->skinsCount; ++s)
    for (const spSkinEntry* e = self->data->skins[s]->entries; e != nullptr; e = e->next)
      if (e->slotIndex == slotIndex) sortPathAttachment(self, e->attachment, slot->bone);
  sortPathAttachment(self, slot->attachment, slot->bone);
  for (int i = 0; i < c->bonesCount; ++i) sortBone(self, c->bones[i]);
  self->updateCache.push_back({SP_UPDATE_PATH, c});
  resetAfterConstraint(c->bones, c->bonesCount);
}

}  // namespace

// Call it again when constraint orders or the structure change. A bone can have several entries,
// one for each time a constraint above it forces a recompute. Take root, its children arm and
// goal, and hand under arm, with a one-bone IK on arm towards goal: the cache becomes root, goal,
// arm, IK, hand.
void spSkeleton_updateCache(spSkeleton* self) {
  self->updateCache.clear();
  self->updateCacheReset.clear();
  for (int i = 0; i < self->bonesCount; ++i) self->bones[i]->sorted = 0;
  // Constraints by their order (ties: IK, then transform, then path, each in data order).
  struct Pending {
    int order;
    spUpdateKind kind;
    void* item;
  };
  std::vector<Pending> constraints;
  for (int i = 0; i < self->ikConstraintsCount; ++i)
    constraints.push_back(
        {self->ikConstraints[i]->data->order, SP_UPDATE_IK, self->ikConstraints[i]});
  for (int i = 0; i < self->transformConstraintsCount; ++i)
    constraints.push_back({self->transformConstraints[i]->data->order, SP_UPDATE_TRANSFORM,
                           self->transformConstraints[i]});
  for (int i = 0; i < self->pathConstraintsCount; ++i)
    constraints.push_back(
        {self->pathConstraints[i]->data->order, SP_UPDATE_PATH, self->pathConstraints[i]});
  // The sort has to be stable, as the tie rule rests on the order in which the three kinds were
  // appended.
  std::stable_sort(constraints.begin(), constraints.end(),
                   [](const Pending& l, const Pending& r) { return l.order < r.order; });
  for (const Pending& p : constraints) {
    if (p.kind == SP_UPDATE_IK)
      sortIk(self, static_cast<spIkConstraint*>(p.item));
    else if (p.kind == SP_UPDATE_TRANSFORM)
      sortTransform(self, static_cast<spTransformConstraint*>(p.item));
    else
      sortPath(self, static_cast<spPathConstraint*>(p.item));
  }
  // Picks up bones no constraint needed and those reset by a constraint and not sorted since, so
  // they are recomputed last.
  for (int i = 0; i < self->bonesCount; ++i) sortBone(self, self->bones[i]);
}

// Depends on the cache from spSkeleton_updateCache and runs it strictly in order. The skeleton is
// const, yet its bones are written through the pointers it holds.
void spSkeleton_updateWorldTransform(const spSkeleton* self) {
  // These bones meet a constraint before any bone entry of their own. Without this copy they would
  // still carry the applied values of the previous update, and the constraint would start from its
  // own earlier result.
  for (spBone* bone : self->updateCacheReset) {
    bone->ax = bone->x, bone->ay = bone->y, bone->arotation = bone->rotation;
    bone->ascaleX = bone->scaleX, bone->ascaleY = bone->scaleY;
    bone->ashearX = bone->shearX, bone->ashearY = bone->shearY;
    bone->appliedValid = 1;
  }
  for (const spUpdateEntry& e : self->updateCache) {
    switch (e.kind) {
      case SP_UPDATE_BONE:
        spBone_updateWorldTransform(static_cast<spBone*>(e.item));
        break;
      case SP_UPDATE_IK:
        spIkConstraint_apply(static_cast<spIkConstraint*>(e.item));
        break;
      case SP_UPDATE_TRANSFORM:
        spTransformConstraint_apply(static_cast<spTransformConstraint*>(e.item));
        break;
      case SP_UPDATE_PATH:
        spPathConstraint_apply(static_cast<spPathConstraint*>(e.item));
        break;
    }
  }
}

void spSkeleton_setToSetupPose(const spSkeleton* self) {
  spSkeleton_setBonesToSetupPose(self);
  spSkeleton_setSlotsToSetupPose(self);
}

// Also returns the constraints' mixes, bend directions, position and spacing to their data values,
// since animated changes to those are part of the pose.
void spSkeleton_setBonesToSetupPose(const spSkeleton* self) {
  for (int i = 0; i < self->bonesCount; ++i) spBone_setToSetupPose(self->bones[i]);
  for (int i = 0; i < self->ikConstraintsCount; ++i) {
    spIkConstraint* ik = self->ikConstraints[i];
    ik->bendDirection = ik->data->bendDirection;
    ik->mix = ik->data->mix;
  }
  for (int i = 0; i < self->transformConstraintsCount; ++i) {
    spTransformConstraint* c = self->transformConstraints[i];
    const spTransformConstraintData* d = c->data;
    c->rotateMix = d->rotateMix, c->translateMix = d->translateMix;
    c->scaleMix = d->scaleMix, c->shearMix = d->shearMix;
  }
  for (int i = 0; i < self->pathConstraintsCount; ++i) {
    spPathConstraint* c = self->pathConstraints[i];
    const spPathConstraintData* d = c->data;
    c->position = d->position, c->spacing = d->spacing;
    c->rotateMix = d->rotateMix, c->translateMix = d->translateMix;
  }
}

// Restores the draw order by copying the slot pointers in data order. Attachments are looked up
// through the active skin, so set the skin first if its attachments should appear.
void spSkeleton_setSlotsToSetupPose(const spSkeleton* self) {
  std::memcpy(self->drawOrder, self->slots,
              sizeof(spSlot*) * static_cast<size_t>(self->slotsCount));
  for (int i = 0; i < self->slotsCount; ++i) spSlot_setToSetupPose(self->slots[i]);
}

spBone* spSkeleton_findBone(const spSkeleton* self, const char* boneName) {
  const int i = spSkeleton_findBoneIndex(self, boneName);
  // An index found in the data is valid here because instances are created in data order.
  return i < 0 ? nullptr : self->bones[i];
}

int spSkeleton_findBoneIndex(const spSkeleton* self, const char* boneName) {
  return spSkeletonData_findBoneIndex(self->data, boneName);
}

spSlot* spSkeleton_findSlot(const spSkeleton* self, const char* slotName) {
  const int i = spSkeleton_findSlotIndex(self, slotName);
  return i < 0 ? nullptr : self->slots[i];
}

int spSkeleton_findSlotIndex(const spSkeleton* self, const char* slotName) {
  return spSkeletonData_findSlotIndex(self->data, slotName);
}

spIkConstraint* spSkeleton_findIkConstraint(const spSkeleton* self, const char* name) {
  // This search compares names itself, and strcmp must not be given a null pointer.
  if (name == nullptr) return nullptr;
  for (int i = 0; i < self->ikConstraintsCount; ++i)
    if (std::strcmp(self->ikConstraints[i]->data->name, name) == 0) return self->ikConstraints[i];
  return nullptr;
}

spTransformConstraint* spSkeleton_findTransformConstraint(const spSkeleton* self,
                                                          const char* name) {
  const int i = spSkeletonData_findTransformConstraintIndex(self->data, name);
  return i < 0 ? nullptr : self->transformConstraints[i];
}

spPathConstraint* spSkeleton_findPathConstraint(const spSkeleton* self, const char* name) {
  const int i = spSkeletonData_findPathConstraintIndex(self->data, name);
  return i < 0 ? nullptr : self->pathConstraints[i];
}

// Does not rebuild the update cache and does not touch the local pose of bones.
void spSkeleton_setSkin(spSkeleton* self, spSkin* skin) {
  if (skin != nullptr) {
    if (self->skin != nullptr) {
      for (const spSkinEntry* e = skin->entries; e != nullptr; e = e->next) {
        spSlot* slot = self->slots[e->slotIndex];
        // Swaps only slots that currently show the old skin's attachment for this entry. A slot
        // that was cleared or given something else keeps it, and so does one whose attachment has
        // no entry in the new skin.
        if (slot->attachment != nullptr &&
            slot->attachment == spSkin_getAttachment(self->skin, e->slotIndex, e->name))
          spSlot_setAttachment(slot, e->attachment);
      }
    } else {
      for (int i = 0; i < self->slotsCount; ++i) {
        spSlot* slot = self->slots[i];
        if (slot->data->attachmentName == nullptr) continue;
        spAttachment* attachment = spSkin_getAttachment(skin, i, slot->data->attachmentName);
        // A slot whose setup attachment is absent from the new skin keeps what it shows, for
        // example one from the default skin.
        if (attachment != nullptr) spSlot_setAttachment(slot, attachment);
      }
    }
  }
  // Stored last because the loop above compares against the old skin. With null the slots keep
  // their present attachments, and only later lookups fall back to the default skin.
  self->skin = skin;
}

int spSkeleton_setSkinByName(spSkeleton* self, const char* skinName) {
  spSkin* skin = spSkeletonData_findSkin(self->data, skinName);
  if (skin == nullptr) return 0;
  spSkeleton_setSkin(self, skin);
  return 1;
}

spAttachment* spSkeleton_getAttachmentForSlotName(const spSkeleton* self, const char* slotName,
                                                  const char* attachmentName) {
  const int i = spSkeleton_findSlotIndex(self, slotName);
  return i < 0 ? nullptr : spSkeleton_getAttachmentForSlotIndex(self, i, attachmentName);
}

// The active skin wins over the default one, so a skin needs to hold only the attachments it
// replaces.
spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* self, int slotIndex,
                                                   const char* attachmentName) {
  if (attachmentName == nullptr) return nullptr;
  if (self->skin != nullptr) {
    spAttachment* attachment = spSkin_getAttachment(self->skin, slotIndex, attachmentName);
    if (attachment != nullptr) return attachment;
  }
  return spSkin_getAttachment(self->data->defaultSkin, slotIndex, attachmentName);
}

int spSkeleton_setAttachment(spSkeleton* self, const char* slotName, const char* attachmentName) {
  const int i = spSkeleton_findSlotIndex(self, slotName);
  if (i < 0) return 0;
  spAttachment* attachment = nullptr;
  if (attachmentName != nullptr) {
    attachment = spSkeleton_getAttachmentForSlotIndex(self, i, attachmentName);
    // A name that is not found leaves the slot as it was, unlike a null name, which empties it.
    if (attachment == nullptr) return 0;
  }
  spSlot_setAttachment(self->slots[i], attachment);
  return 1;
}

// Advances only the clock that spSlot_setAttachment stamps on slots; it neither animates nor
// recomputes any transform.
void spSkeleton_update(spSkeleton* self, float deltaTime) { self->time += deltaTime; }
