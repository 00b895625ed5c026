/*
 * Works out where attachments lie and which texture coordinates they use, and looks up and frees
 * the setup data. Region offsets and texture coordinates are computed ahead by updateOffset,
 * setUVs and updateUVs; the computeWorldVertices functions then carry points through the bone
 * matrices on each call and write into the caller's buffer. Skins keep their attachments in a
 * linked list searched by slot index and name, while the other lookups scan the arrays of
 * spSkeletonData. Disposing the skeleton data also disposes its skins, and through them the
 * attachments.
 */
#include "kits/spine/SkeletonData.h"

#include <cmath>
#include <cstring>

#include "kits/spine/Animation.h"
#include "kits/spine/Atlas.h"
#include "kits/spine/Skeleton.h"
#include "kits/spine/Strings.h"

namespace {

// Multiplying turns degrees into radians, dividing turns them back.
constexpr float kDegRad = 3.14159265358979323846f / 180.0f;

// Linear search that returns the first match, so a later item with the same name is not found. A
// null name gives -1, but the items' own names must not be null, as strcmp reads them.
template <typename T, typename Name>
int findIndex(T* const* items, int count, const char* name, Name nameOf) {
  if (name == nullptr) return -1;
  for (int i = 0; i < count; ++i)
    if (std::strcmp(nameOf(items[i]), name) == 0) return i;
  return -1;
}

}  // namespace

spAttachment::~spAttachment() { delete[] name; }

spRegionAttachment::~spRegionAttachment() { delete[] path; }

spVertexAttachment::~spVertexAttachment() {
  delete[] bones;
  delete[] vertices;
}

spMeshAttachment::~spMeshAttachment() {
  delete[] path;
  delete[] uvs;
  // A linked mesh borrows its parent's geometry.
  if (parentMesh != nullptr) {
    // The base destructor runs after this one and deletes both arrays, so they are cleared to
    // leave them to the parent. `path` and `uvs` belong to the linked mesh itself and are already
    // freed above.
    bones = nullptr;
    vertices = nullptr;
    return;
  }
  delete[] regionUVs;
  delete[] triangles;
}

spPathAttachment::~spPathAttachment() { delete[] lengths; }

// Finds the four corners in the bone's space, in the order scale, trim, rotate, move. A region may
// be a trimmed part of a larger original image, so it is placed by its offset within that image:
// width 100, original width 50, offsetX 5 and region width 40 give scaleX 2, x1 = -50 + 10 = -40
// and x2 = 40. The result is stored, so call this again after changing the size, position,
// rotation, scale or region.
void spRegionAttachment_updateOffset(spRegionAttachment* self) {
  const spAtlasRegion* region = self->region;
  const float regionWidth = region != nullptr ? static_cast<float>(region->width) : self->width;
  const float regionHeight = region != nullptr ? static_cast<float>(region->height) : self->height;
  const float originalWidth = region != nullptr && region->originalWidth > 0
                                  ? static_cast<float>(region->originalWidth)
                                  : regionWidth;
  const float originalHeight = region != nullptr && region->originalHeight > 0
                                   ? static_cast<float>(region->originalHeight)
                                   : regionHeight;
  const float offsetX = region != nullptr ? static_cast<float>(region->offsetX) : 0;
  const float offsetY = region != nullptr ? static_cast<float>(region->offsetY) : 0;
  const float scaleX = originalWidth != 0 ? self->width / originalWidth * self->scaleX : 0;
  const float scaleY = originalHeight != 0 ? self->height / originalHeight * self->scaleY : 0;
  const float x1 = -self->width / 2 * self->scaleX + offsetX * scaleX;
  const float y1 = -self->height / 2 * self->scaleY + offsetY * scaleY;
  const float x2 = x1 + regionWidth * scaleX;
  const float y2 = y1 + regionHeight * scaleY;
  const float r = self->rotation * kDegRad, cosr = std::cos(r), sinr = std::sin(r);
  const float corners[8] = {x1, y1, x1, y2, x2, y2, x2, y1};  // BL, TL, TR, BR
  for (int i = 0; i < 8; i += 2) {
    const float lx = corners[i], ly = corners[i + 1];
    self->offset[i] = lx * cosr - ly * sinr + self->x;
    self->offset[i + 1] = lx * sinr + ly * cosr + self->y;
  }
}

// Reads only the `region` argument and does not store it in the attachment, while updateOffset
// reads self->region. The field has to be set separately.
void spRegionAttachment_setUVs(spRegionAttachment* self, spAtlasRegion* region) {
  const float u = region->u, v = region->v, u2 = region->u2, v2 = region->v2;
  float* uv = self->uvs;
  if (region->rotate) {
    // Stored turned clockwise: the image's bottom-left corner is the stored top-left.
    const float r[8] = {u, v, u2, v, u2, v2, u, v2};
    std::memcpy(uv, r, sizeof r);
  } else {
    const float r[8] = {u, v2, u, v, u2, v, u2, v2};
    std::memcpy(uv, r, sizeof r);
  }
}

void spRegionAttachment_computeWorldVertices(const spRegionAttachment* self, const spBone* bone,
                                             float* out) {
  for (int i = 0; i < 8; i += 2) {
    const float x = self->offset[i], y = self->offset[i + 1];
    out[i] = x * bone->a + y * bone->b + bone->worldX;
    out[i + 1] = x * bone->c + y * bone->d + bone->worldY;
  }
}

void spMeshAttachment_updateUVs(spMeshAttachment* self) {
  const int n = self->worldVerticesLength;
  // The array is replaced on each call, so pointers to the old `uvs` become invalid.
  // worldVerticesLength and regionUVs must be set first; without a region the values are copied as
  // they are.
  delete[] self->uvs;
  self->uvs = new float[static_cast<size_t>(n)];
  const float* regionUVs = self->regionUVs;
  const spAtlasRegion* r = self->region;
  const float u = r != nullptr ? r->u : 0, v = r != nullptr ? r->v : 0;
  const float w = r != nullptr ? r->u2 - r->u : 1, h = r != nullptr ? r->v2 - r->v : 1;
  for (int i = 0; i < n; i += 2) {
    if (r != nullptr && r->rotate) {
      // Turned the same way as in spRegionAttachment_setUVs: the image's bottom-left corner (0, 1)
      // lands on (u, v), the top-left of the stored rectangle.
      self->uvs[i] = u + (1 - regionUVs[i + 1]) * w;
      self->uvs[i + 1] = v + regionUVs[i] * h;
    } else {
      self->uvs[i] = u + regionUVs[i] * w;
      self->uvs[i + 1] = v + regionUVs[i + 1] * h;
    }
  }
}

void spVertexAttachment_computeWorldVertices(const spVertexAttachment* self, const spSlot* slot,
                                             float* out) {
  const int count = self->worldVerticesLength;
  const float* deform = slot->attachmentVerticesCount > 0 ? slot->attachmentVertices : nullptr;
  // Without weights the deform replaces the vertices outright, so one with too few values for this
  // attachment is ignored instead of being read past its end.
  if (self->bones == nullptr && slot->attachmentVerticesCount < count) deform = nullptr;
  if (self->bones == nullptr) {
    const spBone* bone = slot->bone;
    const float* vertices = deform != nullptr ? deform : self->vertices;
    for (int i = 0; i < count; i += 2) {
      const float vx = vertices[i], vy = vertices[i + 1];
      out[i] = vx * bone->a + vy * bone->b + bone->worldX;
      out[i + 1] = vx * bone->c + vy * bone->d + bone->worldY;
    }
    return;
  }
  // With weights the slot's own bone only leads to the skeleton; the positions come from the bones
  // each vertex names.
  spBone* const* bones = slot->bone->skeleton->bones;
  const int deformCount = slot->attachmentVerticesCount;
  int v = 0, b = 0, f = 0;  // bones array, weighted vertices (x, y, weight), deform (x, y)
  for (int w = 0; w < count; w += 2) {
    float wx = 0, wy = 0;
    // The end of this vertex's run in the bones array, taken before v steps past the count. With
    // bones = {2, 5, 7, 1, 3} the first vertex has n = 3 and uses bones 5 and 7; the second starts
    // at v = 3, has n = 5 and uses bone 3.
    const int n = self->bones[v] + v + 1;
    ++v;
    for (; v < n; ++v, b += 3, f += 2) {
      const spBone* bone = bones[self->bones[v]];
      float vx = self->vertices[b], vy = self->vertices[b + 1];
      // Here the deform holds offsets, one x, y pair per bone of each vertex, not per vertex. A
      // short deform moves just the leading entries and the rest keep their setup position.
      if (deform != nullptr && f + 1 < deformCount) {
        vx += deform[f];
        vy += deform[f + 1];
      }
      const float weight = self->vertices[b + 2];
      wx += (vx * bone->a + vy * bone->b + bone->worldX) * weight;
      wy += (vx * bone->c + vy * bone->d + bone->worldY) * weight;
    }
    out[w] = wx;
    out[w + 1] = wy;
  }
}

void spPointAttachment_computeWorldPosition(const spPointAttachment* self, const spBone* bone,
                                            float* x, float* y) {
  *x = self->x * bone->a + self->y * bone->b + bone->worldX;
  *y = self->x * bone->c + self->y * bone->d + bone->worldY;
}

float spPointAttachment_computeWorldRotation(const spPointAttachment* self, const spBone* bone) {
  const float r = self->rotation * kDegRad, cosr = std::cos(r), sinr = std::sin(r);
  // A direction, so the bone's position is left out. With a bone turned by 90 degrees (a = 0, b =
  // -1, c = 1, d = 0) and a rotation of 30, this gives (-0.5, 0.866), which is 120 degrees.
  const float x = cosr * bone->a + sinr * bone->b, y = cosr * bone->c + sinr * bone->d;
  return std::atan2(y, x) / kDegRad;
}

bool spAttachment_hasVertices(const spAttachment* attachment) {
  // Lists the kinds without vertices, so a new kind counts as having them unless it is added here.
  return attachment != nullptr && attachment->type != SP_ATTACHMENT_REGION &&
         attachment->type != SP_ATTACHMENT_POINT;
}

bool spVertexAttachment_applyDeform(const spVertexAttachment* self, const spAttachment* other) {
  if (self == other) return true;
  if (self->type != SP_ATTACHMENT_MESH && self->type != SP_ATTACHMENT_LINKED_MESH) return false;
  const auto* mesh = static_cast<const spMeshAttachment*>(self);
  // Looks only at the direct parent; a chain of linked meshes is not followed.
  return mesh->inheritDeform && mesh->parentMesh == other;
}

spSkin* spSkin_create(const char* name) {
  auto* skin = new spSkin();
  skin->name = spDupString(name);
  return skin;
}

void spSkin_dispose(spSkin* self) {
  if (self == nullptr) return;
  // Linked meshes go before the meshes whose geometry they borrow.
  for (int pass = 0; pass < 2; ++pass) {
    for (spSkinEntry* e = self->entries; e != nullptr; e = e->next) {
      if (e->attachment == nullptr) continue;
      const bool linked = e->attachment->type == SP_ATTACHMENT_LINKED_MESH;
      // Pass 0 takes the linked meshes, pass 1 the rest.
      if (linked == (pass == 0)) {
        delete e->attachment;
        // Cleared so that the second pass does not read the type of a deleted attachment. Each
        // entry deletes its own attachment, so the same one must not be added twice.
        e->attachment = nullptr;
      }
    }
  }
  for (spSkinEntry* e = self->entries; e != nullptr;) {
    // Read before the entry is deleted.
    spSkinEntry* next = e->next;
    delete[] e->name;
    delete e;
    e = next;
  }
  delete[] self->name;
  delete self;
}

// Walks the whole list to append, so the cost grows with the number of entries. Duplicates are not
// refused: spSkin_getAttachment returns the earlier one, and both are freed with the skin.
void spSkin_addAttachment(spSkin* self, int slotIndex, const char* name, spAttachment* attachment) {
  auto* entry = new spSkinEntry{slotIndex, spDupString(name), attachment, nullptr};
  // Appended, so iteration follows the data's order.
  spSkinEntry** tail = &self->entries;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
}

// A null skin gives null, so callers need not check for one. The attachment returned still belongs
// to the skin.
spAttachment* spSkin_getAttachment(const spSkin* self, int slotIndex, const char* name) {
  if (self == nullptr || name == nullptr) return nullptr;
  for (const spSkinEntry* e = self->entries; e != nullptr; e = e->next)
    if (e->slotIndex == slotIndex && std::strcmp(e->name, name) == 0) return e->attachment;
  return nullptr;
}

// Each array must hold as many valid entries as its count says, since events, constraints, slots
// and bones are read without a null check. defaultSkin is not freed separately, so it has to be
// one of `skins`.
void spSkeletonData_dispose(spSkeletonData* self) {
  if (self == nullptr) return;
  for (int i = 0; i < self->animationsCount; ++i) spAnimation_dispose(self->animations[i]);
  delete[] self->animations;
  for (int i = 0; i < self->skinsCount; ++i) spSkin_dispose(self->skins[i]);
  delete[] self->skins;
  for (int i = 0; i < self->eventsCount; ++i) {
    delete[] self->events[i]->name;
    delete[] self->events[i]->stringValue;
    delete self->events[i];
  }
  delete[] self->events;
  for (int i = 0; i < self->ikConstraintsCount; ++i) {
    delete[] self->ikConstraints[i]->name;
    // Frees only the array of pointers; the bones themselves are deleted once, from self->bones
    // below.
    delete[] self->ikConstraints[i]->bones;
    delete self->ikConstraints[i];
  }
  delete[] self->ikConstraints;
  for (int i = 0; i < self->transformConstraintsCount; ++i) {
    delete[] self->transformConstraints[i]->name;
    delete[] self->transformConstraints[i]->bones;
    delete self->transformConstraints[i];
  }
  delete[] self->transformConstraints;
  for (int i = 0; i < self->pathConstraintsCount; ++i) {
    delete[] self->pathConstraints[i]->name;
    delete[] self->pathConstraints[i]->bones;
    delete self->pathConstraints[i];
  }
  delete[] self->pathConstraints;
  for (int i = 0; i < self->slotsCount; ++i) {
    delete[] self->slots[i]->name;
    delete[] self->slots[i]->attachmentName;
    delete self->slots[i]->darkColor;
    delete self->slots[i];
  }
  delete[] self->slots;
  for (int i = 0; i < self->bonesCount; ++i) {
    delete[] self->bones[i]->name;
    delete self->bones[i];
  }
  delete[] self->bones;
  delete[] self->version;
  delete[] self->hash;
  delete self;
}

// The pointer stays owned by the skeleton data and is valid until that is disposed.
spBoneData* spSkeletonData_findBone(const spSkeletonData* self, const char* name) {
  const int i = spSkeletonData_findBoneIndex(self, name);
  return i < 0 ? nullptr : self->bones[i];
}

int spSkeletonData_findBoneIndex(const spSkeletonData* self, const char* name) {
  return findIndex(self->bones, self->bonesCount, name,
                   [](const spBoneData* b) { return b->name; });
}

spSlotData* spSkeletonData_findSlot(const spSkeletonData* self, const char* name) {
  const int i = spSkeletonData_findSlotIndex(self, name);
  return i < 0 ? nullptr : self->slots[i];
}

int spSkeletonData_findSlotIndex(const spSkeletonData* self, const char* name) {
  return findIndex(self->slots, self->slotsCount, name,
                   [](const spSlotData* s) { return s->name; });
}

spSkin* spSkeletonData_findSkin(const spSkeletonData* self, const char* name) {
  const int i =
      findIndex(self->skins, self->skinsCount, name, [](const spSkin* s) { return s->name; });
  return i < 0 ? nullptr : self->skins[i];
}

spEventData* spSkeletonData_findEvent(const spSkeletonData* self, const char* name) {
  const int i = findIndex(self->events, self->eventsCount, name,
                          [](const spEventData* e) { return e->name; });
  return i < 0 ? nullptr : self->events[i];
}

spAnimation* spSkeletonData_findAnimation(const spSkeletonData* self, const char* name) {
  const int i = findIndex(self->animations, self->animationsCount, name,
                          [](const spAnimation* a) { return a->name; });
  return i < 0 ? nullptr : self->animations[i];
}

// The constraint lookups give the position in the matching array, or -1 if the name is not there.
int spSkeletonData_findIkConstraintIndex(const spSkeletonData* self, const char* name) {
  return findIndex(self->ikConstraints, self->ikConstraintsCount, name,
                   [](const spIkConstraintData* c) { return c->name; });
}

int spSkeletonData_findTransformConstraintIndex(const spSkeletonData* self, const char* name) {
  return findIndex(self->transformConstraints, self->transformConstraintsCount, name,
                   [](const spTransformConstraintData* c) { return c->name; });
}

int spSkeletonData_findPathConstraintIndex(const spSkeletonData* self, const char* name) {
  return findIndex(self->pathConstraints, self->pathConstraintsCount, name,
                   [](const spPathConstraintData* c) { return c->name; });
}
