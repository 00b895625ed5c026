/*
 * Builds spSkeletonData from Spine 3.6 JSON text. The text is parsed into a rapidjson document,
 * and one Reader then walks its sections in a fixed order, resolving names against what earlier
 * sections put into the data. Small lookup helpers turn absent or wrongly typed members into
 * fallbacks, while broken references and out-of-range numbers end the load. A LoadError is caught
 * at the entry point, which stores its message in the loader's error, disposes the partial data
 * and returns null. On success the caller receives the finished data.
 */
#include "kits/spine/SkeletonJson.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/JsonReader.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "kits/spine/Animation.h"
#include "kits/spine/Atlas.h"
#include "kits/spine/SkeletonReading.h"
#include "kits/spine/Strings.h"

namespace {

using rapidjson::Value;
using namespace spine_reading;

// A missing key, a value of another type and a non-object parent all give the fallback, so "x":
// "12" written as a string reads as if x were absent.
float num(const Value& object, const char* key, float fallback) {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsNumber() ? it->value.GetFloat() : fallback;
}

// Whole numbers in a wide type, so counts and indices near the int limits are checked
// without overflowing.
long long wide(double value) {
  // NaN fails both comparisons and lands on the negative side. Infinities and huge values become
  // plus or minus 2^50, which is far outside int, so a later range check still rejects them.
  if (!(value > -1e15 && value < 1e15)) return value > 0 ? (1LL << 50) : -(1LL << 50);
  // The cast drops the fraction towards zero: 2.9 gives 2 and -0.5 gives 0.
  return static_cast<long long>(value);
}

// Reads through double instead of int, so a value such as 3000000000 reaches the caller's range
// check instead of counting as absent.
long long integer(const Value& object, const char* key, long long fallback) {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsNumber() ? wide(it->value.GetDouble()) : fallback;
}

// An int value that must lie within [low, high].
int bounded(const Value& object, const char* key, long long fallback, long long low, long long high,
            const char* what) {
  const long long value = integer(object, key, fallback);
  // The fallback goes through the same check as a value from the file. Callers must keep low and
  // high within int, since the cast below relies on it.
  if (value < low || value > high) fail(std::string(what) + " out of range");
  return static_cast<int>(value);
}

// Only JSON true and false count; a number such as 1 gives the fallback.
bool flag(const Value& object, const char* key, bool fallback) {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsBool() ? it->value.GetBool() : fallback;
}

// The pointer returned is either the fallback or memory inside the JSON document, which lasts only
// for the load. Anything kept in the skeleton data has to be copied, which callers do with
// spDupString.
const char* text(const Value& object, const char* key, const char* fallback) {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : fallback;
}

// An explicit JSON null is treated like a missing key, so callers need just one null test. The
// pointer is borrowed from the document.
const Value* member(const Value& object, const char* key) {
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(key);
  return it == object.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
}

// "rrggbbaa" (alpha optional) to a colour.
spColor readColor(const char* hex, bool withAlpha) {
  spColor color;
  auto part = [&](int i) {
    // A channel whose two digits are not there reads as 1. For "ff8000" the parts are 1, 128/255
    // (about 0.502) and 0, and part(3) would need eight characters, so alpha becomes 1. A null
    // string gives opaque white.
    if (hex == nullptr || std::strlen(hex) < static_cast<size_t>(i * 2 + 2)) return 1.0f;
    const char digits[3] = {hex[i * 2], hex[i * 2 + 1], 0};
    return static_cast<float>(std::strtol(digits, nullptr, 16)) / 255.0f;
  };
  // With withAlpha false, a seventh and eighth digit are ignored and alpha is fixed at 1.
  color.r = part(0), color.g = part(1), color.b = part(2);
  color.a = withAlpha ? part(3) : 1.0f;
  return color;
}

// The result has one entry per array element: an element that is not a number becomes 0 instead of
// being dropped, so later values keep their positions. A missing array gives an empty vector.
std::vector<float> floats(const Value* array, float scale = 1) {
  std::vector<float> out;
  if (array == nullptr || !array->IsArray()) return out;
  out.reserve(array->Size());
  for (const Value& v : array->GetArray()) out.push_back(v.IsNumber() ? v.GetFloat() * scale : 0);
  return out;
}

// Reads a keyed frame's curve into the timeline's span `frame`.
void readCurve(const Value& key, spTimeline* t, int frame, const spAnimation* animation) {
  const Value* curve = member(key, "curve");
  // Without a curve the span keeps the type that spTimeline_create gave it. The same holds for an
  // unknown string or an array that does not have exactly four entries.
  if (curve == nullptr) return;
  if (curve->IsString() && std::strcmp(curve->GetString(), "stepped") == 0) {
    t->curveTypes[frame] = 1;
  } else if (curve->IsArray() && curve->Size() == 4) {
    float control[4];
    for (unsigned i = 0; i < 4; ++i)
      control[i] = (*curve)[i].IsNumber() ? (*curve)[i].GetFloat() : 0;
    setBezier(t, frame, control, animation->name);
  }
}

// valuesPerFrame is 0 for timelines whose keys hold names, deforms, draw orders or events; their
// callers allocate the matching pointer array themselves.
spTimeline* newTimeline(spTimelineType type, int frames, int valuesPerFrame, int index) {
  return spTimeline_create(type, frames, valuesPerFrame, index);
}

// Carries the state of one load: the data being filled, the linked meshes still waiting for a
// parent, and the key budget. It borrows both pointers it is given and frees neither, so it is
// used once per document.
class Reader {
 public:
  Reader(spSkeletonJson* json, spSkeletonData* data) : _json(json), _data(data) {}

  void read(const Value& root) {
    if (!root.IsObject()) fail("not a JSON object");
    const Value* skeleton = member(root, "skeleton");
    const char* version = skeleton != nullptr ? text(*skeleton, "spine", nullptr) : nullptr;
    // The trailing dot is part of the match: "3.6.53" passes, "3.6" and "3.60.1" do not. A missing
    // skeleton object leaves version null and fails here too, which is why skeleton can be
    // dereferenced below.
    if (version == nullptr || std::strncmp(version, "3.6.", 4) != 0)
      fail(std::string("skeleton data version ") + (version != nullptr ? version : "(none)") +
           " is not supported");
    _data->version = spDupString(version);
    _data->hash = spDupString(text(*skeleton, "hash", nullptr));
    _data->width = num(*skeleton, "width", 0);
    _data->height = num(*skeleton, "height", 0);
    // The order of these calls is a requirement. Slots and constraints look up bones, path
    // constraints and skins look up slots, and animations look up everything before them,
    // including attachments inside skins. Moving a call earlier makes its lookups fail.
    readBones(root);
    readSlots(root);
    readIk(root);
    readTransformConstraints(root);
    readPathConstraints(root);
    readSkins(root);
    readEvents(root);
    readAnimations(root);
  }

 private:
  // Applied to lengths and positions only. Angles, scale factors, mixes and bone weights are used
  // as written.
  float scale() const { return _json->scale; }

  void readBones(const Value& root) {
    const Value* bones = member(root, "bones");
    if (bones == nullptr || !bones->IsArray()) fail("no bones");
    std::vector<spBoneData*> list;
    for (const Value& b : bones->GetArray()) {
      const char* name = text(b, "name", nullptr);
      if (name == nullptr) fail("a bone without a name");
      spBoneData* parent = nullptr;
      if (const char* parentName = text(b, "parent", nullptr)) {
        // Only bones already read are searched, so a parent must come before its children in the
        // file, and a bone naming itself or a later bone fails. This keeps a parent's index below
        // its child's. If names repeat, the last match wins.
        for (spBoneData* known : list)
          if (std::strcmp(known->name, parentName) == 0) parent = known;
        if (parent == nullptr) fail(std::string("parent bone not found: ") + parentName);
      }
      auto* bone = new spBoneData();
      // The index equals the bone's position in the data's array; bone timelines and weighted
      // vertices refer to bones by it.
      bone->index = static_cast<int>(list.size());
      bone->name = spDupString(name);
      bone->parent = parent;
      bone->length = num(b, "length", 0) * scale();
      bone->x = num(b, "x", 0) * scale();
      bone->y = num(b, "y", 0) * scale();
      bone->rotation = num(b, "rotation", 0);
      bone->scaleX = num(b, "scaleX", 1);
      bone->scaleY = num(b, "scaleY", 1);
      bone->shearX = num(b, "shearX", 0);
      bone->shearY = num(b, "shearY", 0);
      checkSetupValues(bone);
      const char* mode = text(b, "transform", "normal");
      static const char* const modes[] = {"normal", "onlyTranslation", "noRotationOrReflection",
                                          "noScale", "noScaleOrReflection"};
      // The position in modes is cast straight to the enum, so the list must follow the order of
      // spTransformMode; "noScale" gives 3. An unknown name leaves the mode the bone was created
      // with.
      for (int m = 0; m < 5; ++m)
        if (std::strcmp(mode, modes[m]) == 0) bone->transformMode = static_cast<spTransformMode>(m);
      list.push_back(bone);
      replace(_data->bones, _data->bonesCount, list);  // a failure frees what was made
    }
  }

  void readSlots(const Value& root) {
    const Value* slots = member(root, "slots");
    std::vector<spSlotData*> list;
    if (slots != nullptr && slots->IsArray()) {
      for (const Value& s : slots->GetArray()) {
        const char* name = text(s, "name", nullptr);
        const char* boneName = text(s, "bone", nullptr);
        // The bone is resolved before the slot is allocated, so a bad name fails with nothing to
        // clean up.
        spBoneData* bone = spSkeletonData_findBone(_data, boneName);
        if (name == nullptr || bone == nullptr)
          fail(std::string("slot bone not found: ") + (boneName != nullptr ? boneName : "(none)"));
        auto* slot = new spSlotData();
        slot->index = static_cast<int>(list.size());
        slot->name = spDupString(name);
        slot->boneData = bone;
        if (const char* color = text(s, "color", nullptr)) slot->color = readColor(color, true);
        // darkColor is allocated only when the key is present, so a slot without "dark" gets no
        // second colour at all, not a black one.
        if (const char* dark = text(s, "dark", nullptr))
          slot->darkColor = new spColor(readColor(dark, false));
        slot->attachmentName = spDupString(text(s, "attachment", nullptr));
        // A blend name outside these comparisons is not an error: the slot keeps the blend mode it
        // was created with, as it does for "normal".
        const char* blend = text(s, "blend", "normal");
        if (std::strcmp(blend, "additive") == 0)
          slot->blendMode = SP_BLEND_MODE_ADDITIVE;
        else if (std::strcmp(blend, "multiply") == 0)
          slot->blendMode = SP_BLEND_MODE_MULTIPLY;
        else if (std::strcmp(blend, "screen") == 0)
          slot->blendMode = SP_BLEND_MODE_SCREEN;
        list.push_back(slot);
        // Done for each slot so that the data already holds the earlier ones when a later entry
        // fails.
        replace(_data->slots, _data->slotsCount, list);
      }
    }
  }

  // The constraint's bones by name (at least one), each found.
  spBoneData** constraintBones(const Value& c, int& count, const char* kind) {
    const Value* names = member(c, "bones");
    if (names == nullptr || !names->IsArray() || names->Size() < 1)
      fail(std::string(kind) + " constraint without bones: " + text(c, "name", "(unnamed)"));
    std::vector<spBoneData*> bones;
    // Order and duplicates are kept as the file has them. An entry that is not a string is looked
    // up as null and reported as not found.
    for (const Value& n : names->GetArray()) {
      spBoneData* bone = spSkeletonData_findBone(_data, n.IsString() ? n.GetString() : nullptr);
      if (bone == nullptr) fail(std::string(kind) + " constraint bone not found");
      bones.push_back(bone);
    }
    // Set only after all names have resolved, so a failed lookup leaves the constraint's count
    // untouched. The caller stores the returned array next to it.
    count = static_cast<int>(bones.size());
    return copyArray(bones);
  }

  void readIk(const Value& root) {
    const Value* iks = member(root, "ik");
    std::vector<spIkConstraintData*> list;
    if (iks == nullptr || !iks->IsArray()) return;
    for (const Value& k : iks->GetArray()) {
      const Value* boneNames = member(k, "bones");
      const char* targetName = text(k, "target", nullptr);
      spBoneData* target = spSkeletonData_findBone(_data, targetName);
      // IK takes one or two bones. The count and the target are checked before anything is
      // allocated, while constraintBones below checks that each name exists.
      if (boneNames == nullptr || !boneNames->IsArray() || boneNames->Size() < 1 ||
          boneNames->Size() > 2 || target == nullptr)
        fail(std::string("IK constraint is not valid: ") + text(k, "name", "(unnamed)"));
      auto* ik = new spIkConstraintData();
      list.push_back(ik);
      // The constraint joins the data while still empty, because several of the following steps
      // can fail and disposing the data must then free it. The same pattern serves the transform
      // and path constraints.
      replace(_data->ikConstraints, _data->ikConstraintsCount, list);
      ik->name = spDupString(text(k, "name", ""));
      // A missing order is 0, and negative values are rejected. Two constraints with the same
      // order are not refused here.
      ik->order = bounded(k, "order", 0, 0, INT32_MAX, "constraint order");
      ik->bones = constraintBones(k, ik->bonesCount, "IK");
      checkIkBones(ik);
      ik->target = target;
      // Stored as a sign, 1 or -1, the same form the IK timeline keys use.
      ik->bendDirection = flag(k, "bendPositive", true) ? 1 : -1;
      ik->mix = num(k, "mix", 1);
      checkSetupValues(ik);
    }
  }

  void readTransformConstraints(const Value& root) {
    const Value* items = member(root, "transform");
    std::vector<spTransformConstraintData*> list;
    if (items == nullptr || !items->IsArray()) return;
    for (const Value& c : items->GetArray()) {
      auto* d = new spTransformConstraintData();
      list.push_back(d);
      replace(_data->transformConstraints, _data->transformConstraintsCount, list);
      d->name = spDupString(text(c, "name", ""));
      d->order = bounded(c, "order", 0, 0, INT32_MAX, "constraint order");
      d->bones = constraintBones(c, d->bonesCount, "transform");
      d->target = spSkeletonData_findBone(_data, text(c, "target", nullptr));
      if (d->target == nullptr)
        fail(std::string("transform constraint target not found: ") + d->name);
      d->local = flag(c, "local", false) ? 1 : 0;
      d->relative = flag(c, "relative", false) ? 1 : 0;
      d->offsetRotation = num(c, "rotation", 0);
      d->offsetX = num(c, "x", 0) * scale();
      d->offsetY = num(c, "y", 0) * scale();
      // Offsets default to 0, meaning no shift, even for scale, whereas the mixes below default to
      // 1, meaning full effect.
      d->offsetScaleX = num(c, "scaleX", 0);
      d->offsetScaleY = num(c, "scaleY", 0);
      d->offsetShearY = num(c, "shearY", 0);
      d->rotateMix = num(c, "rotateMix", 1);
      d->translateMix = num(c, "translateMix", 1);
      d->scaleMix = num(c, "scaleMix", 1);
      d->shearMix = num(c, "shearMix", 1);
      checkSetupValues(d);
    }
  }

  template <typename Mode>
  static Mode mode(const Value& c, const char* key, Mode fallback,
                   std::initializer_list<const char*> names) {
    // The position in names is cast to the enum, so each caller must list names in enum order; for
    // spacingMode, "percent" is third and gives 2. A missing value takes the fallback, but an
    // unknown one ends the load, unlike a bone's transform mode or a slot's blend mode.
    const char* value = text(c, key, nullptr);
    if (value == nullptr) return fallback;
    int i = 0;
    for (const char* n : names) {
      if (std::strcmp(n, value) == 0) return static_cast<Mode>(i);
      ++i;
    }
    fail(std::string("unknown ") + key + ": " + value);
  }

  void readPathConstraints(const Value& root) {
    const Value* items = member(root, "path");
    std::vector<spPathConstraintData*> list;
    if (items == nullptr || !items->IsArray()) return;
    for (const Value& c : items->GetArray()) {
      auto* d = new spPathConstraintData();
      list.push_back(d);
      replace(_data->pathConstraints, _data->pathConstraintsCount, list);
      d->name = spDupString(text(c, "name", ""));
      d->order = bounded(c, "order", 0, 0, INT32_MAX, "constraint order");
      d->bones = constraintBones(c, d->bonesCount, "path");
      // The target of a path constraint is a slot, not a bone as in the other constraints.
      d->target = spSkeletonData_findSlot(_data, text(c, "target", nullptr));
      if (d->target == nullptr) fail(std::string("path constraint target not found: ") + d->name);
      d->positionMode = mode(c, "positionMode", SP_POSITION_MODE_PERCENT, {"fixed", "percent"});
      d->spacingMode =
          mode(c, "spacingMode", SP_SPACING_MODE_LENGTH, {"length", "fixed", "percent"});
      d->rotateMode =
          mode(c, "rotateMode", SP_ROTATE_MODE_TANGENT, {"tangent", "chain", "chainScale"});
      d->offsetRotation = num(c, "rotation", 0);
      // The factors for position and spacing are worked out from d, so the modes must be set
      // before these two lines. Path timelines use the same functions, which keeps keyed values in
      // the same units as the setup ones.
      d->position = num(c, "position", 0) * pathPositionScale(d, scale());
      d->spacing = num(c, "spacing", 0) * pathSpacingScale(d, scale());
      d->rotateMix = num(c, "rotateMix", 1);
      d->translateMix = num(c, "translateMix", 1);
      checkSetupValues(d);
    }
  }

  void readSkins(const Value& root) {
    const Value* skins = member(root, "skins");
    std::vector<spSkin*> list;
    if (skins == nullptr || !skins->IsObject()) return;
    for (auto& s : skins->GetObject()) {
      spSkin* skin = spSkin_create(s.name.GetString());
      list.push_back(skin);
      // The skin is handed over while empty, so attachments added later are reachable from the
      // data if a following one fails.
      replace(_data->skins, _data->skinsCount, list);
      if (std::strcmp(skin->name, "default") == 0) _data->defaultSkin = skin;
      // A skin whose value is not an object still exists under its name, just without attachments.
      if (!s.value.IsObject()) continue;
      for (auto& slotEntry : s.value.GetObject()) {
        const int slotIndex = spSkeletonData_findSlotIndex(_data, slotEntry.name.GetString());
        if (slotIndex < 0) fail(std::string("skin slot not found: ") + slotEntry.name.GetString());
        if (!slotEntry.value.IsObject()) continue;
        for (auto& a : slotEntry.value.GetObject()) {
          spAttachment* attachment = readAttachment(a.value, slotIndex, a.name.GetString());
          // Null means the attachment was skipped, not that the load failed. It is stored under
          // its key in the skin, which can differ from the attachment's own name.
          if (attachment != nullptr)
            spSkin_addAttachment(skin, slotIndex, a.name.GetString(), attachment);
        }
      }
    }
    // Waits until all skins are read, because a linked mesh may name a parent in a skin that comes
    // later in the file.
    resolveLinkedMeshes(_data, _links);
  }

  // The name falls back to the skin key and the path to the name. With key "head" and name "face"
  // but no path, the atlas is searched for "face" while the skin still files it under "head".
  // Returns null for an attachment to leave out; the caller owns the rest.
  spAttachment* readAttachment(const Value& a, int slotIndex, const char* key) {
    const char* name = text(a, "name", key);
    const char* path = text(a, "path", name);
    const char* type = text(a, "type", "region");
    if (std::strcmp(type, "region") == 0) {
      spAtlasRegion* region = findRegion(_json->atlas, path);
      // With an atlas, a missing region drops this attachment and the load goes on. Without an
      // atlas the attachment is still built, but gets no UVs.
      if (_json->atlas != nullptr && region == nullptr) return nullptr;
      auto* r = new spRegionAttachment();
      r->name = spDupString(name);
      r->type = SP_ATTACHMENT_REGION;
      r->path = spDupString(path);
      r->region = region;
      r->x = num(a, "x", 0) * scale();
      r->y = num(a, "y", 0) * scale();
      r->scaleX = num(a, "scaleX", 1);
      r->scaleY = num(a, "scaleY", 1);
      r->rotation = num(a, "rotation", 0);
      r->width = num(a, "width", 32) * scale();
      r->height = num(a, "height", 32) * scale();
      if (const char* color = text(a, "color", nullptr)) r->color = readColor(color, true);
      checkSetupValues(r, scale());
      if (region != nullptr) spRegionAttachment_setUVs(r, region);
      // Comes last because it works from the position, scale, rotation and size filled in above.
      spRegionAttachment_updateOffset(r);
      return r;
    }
    const bool linked = std::strcmp(type, "linkedmesh") == 0;
    if (std::strcmp(type, "mesh") == 0 || linked) {
      spAtlasRegion* region = findRegion(_json->atlas, path);
      if (_json->atlas != nullptr && region == nullptr) return nullptr;
      auto* mesh = new spMeshAttachment();
      // Holds the mesh until it is returned, since reading vertices and the checks can throw. The
      // other attachment types that read vertices use the same guard.
      std::unique_ptr<spMeshAttachment> guard(mesh);
      mesh->name = spDupString(name);
      mesh->type = linked ? SP_ATTACHMENT_LINKED_MESH : SP_ATTACHMENT_MESH;
      mesh->path = spDupString(path);
      mesh->region = region;
      if (const char* color = text(a, "color", nullptr)) mesh->color = readColor(color, true);
      mesh->width = num(a, "width", 32) * scale();
      mesh->height = num(a, "height", 32) * scale();
      checkSetupValues(mesh, scale());
      if (linked) {
        mesh->inheritDeform = flag(a, "deform", true) ? 1 : 0;
        const char* skin = text(a, "skin", nullptr);
        // A linked mesh has no geometry of its own to read here; its slot, skin and parent name
        // are queued for resolveLinkedMeshes. The queue keeps the bare pointer, so the mesh must
        // stay alive until the end of readSkins.
        _links.push_back(
            {mesh, skin == nullptr, skin != nullptr ? skin : "", slotIndex, text(a, "parent", "")});
        return guard.release();
      }
      // The UVs give the vertex count: two values per vertex.
      std::vector<float> uvs = floats(member(a, "uvs"));
      // Eight values make four vertices; an odd count would leave half a vertex, so it is refused.
      if (uvs.size() % 2 != 0) fail(std::string("mesh UVs are not pairs: ") + name);
      readVertices(a, mesh, static_cast<long long>(uvs.size()) / 2);
      std::vector<long long> triangles;
      if (const Value* list = member(a, "triangles"); list != nullptr && list->IsArray())
        for (const Value& v : list->GetArray())
          triangles.push_back(v.IsNumber() ? wide(v.GetDouble()) : -1);
      finishMesh(mesh, uvs, triangles, integer(a, "hull", 0));
      return guard.release();
    }
    if (std::strcmp(type, "boundingbox") == 0) {
      auto* box = new spBoundingBoxAttachment();
      std::unique_ptr<spBoundingBoxAttachment> guard(box);
      box->name = spDupString(name);
      box->type = SP_ATTACHMENT_BOUNDING_BOX;
      // Unlike a mesh, this type has no UVs to count, so the vertex count comes from the file and
      // readVertices checks it against the values present. Paths and clipping areas do the same.
      readVertices(a, box, integer(a, "vertexCount", 0));
      return guard.release();
    }
    if (std::strcmp(type, "path") == 0) {
      auto* p = new spPathAttachment();
      std::unique_ptr<spPathAttachment> guard(p);
      p->name = spDupString(name);
      p->type = SP_ATTACHMENT_PATH;
      p->closed = flag(a, "closed", false) ? 1 : 0;
      p->constantSpeed = flag(a, "constantSpeed", true) ? 1 : 0;
      readVertices(a, p, integer(a, "vertexCount", 0));
      // Lengths are distances along the path, so they take the same scale as the vertices.
      std::vector<float> lengths = floats(member(a, "lengths"), scale());
      // Needs the vertices in place, so it follows readVertices; the lengths are copied into the
      // attachment only once it has passed.
      checkPath(p, lengths);
      p->lengths = copyArray(lengths);
      p->lengthsCount = static_cast<int>(lengths.size());
      return guard.release();
    }
    if (std::strcmp(type, "point") == 0) {
      auto* p = new spPointAttachment();
      p->name = spDupString(name);
      p->type = SP_ATTACHMENT_POINT;
      p->x = num(a, "x", 0) * scale();
      p->y = num(a, "y", 0) * scale();
      p->rotation = num(a, "rotation", 0);
      checkSetupValues(p);
      return p;
    }
    if (std::strcmp(type, "clipping") == 0) {
      auto* clip = new spClippingAttachment();
      std::unique_ptr<spClippingAttachment> guard(clip);
      clip->name = spDupString(name);
      clip->type = SP_ATTACHMENT_CLIPPING;
      if (const char* end = text(a, "end", nullptr)) {
        clip->endSlot = spSkeletonData_findSlot(_data, end);
        // An end slot that is named but not found goes to reportMissingEndSlot instead of failing
        // here, and endSlot stays null.
        if (clip->endSlot == nullptr) reportMissingEndSlot(clip, end);
      }
      readVertices(a, clip, integer(a, "vertexCount", 0));
      checkClipping(clip);
      return guard.release();
    }
    // An unknown type is logged and skipped, so one unsupported attachment does not stop the whole
    // skeleton from loading.
    gale::log("Spine: attachment type not supported: %s (%s)", type, name);
    return nullptr;
  }

  // Plain x, y pairs when there are twice as many values as vertices, else bone-weighted ones
  // that must use every value.
  void readVertices(const Value& a, spVertexAttachment* attachment, long long vertexCount) {
    // Read without scaling, because the weighted form mixes bone counts, indices and weights with
    // coordinates, and only the coordinates may be scaled.
    std::vector<float> values = floats(member(a, "vertices"));
    const std::string name = attachment->name;
    // Both forms use at least one value per vertex, so a count above the number of values can't be
    // right.
    if (vertexCount < 0 || vertexCount > static_cast<long long>(values.size()))
      fail("vertex count out of range: " + name);
    // Counts floats, not vertices: x and y for each one.
    attachment->worldVerticesLength = static_cast<int>(vertexCount * 2);
    // Four vertices with eight values are plain pairs. A weighted vertex with one bone already
    // takes five values, so the two forms can't be mistaken for each other as long as each vertex
    // has a bone.
    if (static_cast<long long>(values.size()) == vertexCount * 2) {
      for (float& v : values) v *= scale();
      attachment->vertices = copyArray(values);
      attachment->verticesCount = static_cast<int>(values.size());
      checkVertexValues(attachment);
      return;
    }
    // Each weighted vertex is a bone count followed by groups of index, x, y, weight. At scale 1,
    // one vertex given as 2, 0, 10, 20, 0.5, 3, -5, 8, 0.5 yields bones 2, 0, 3 and weights 10,
    // 20, 0.5, -5, 8, 0.5.
    std::vector<int> bones;
    std::vector<float> weights;
    size_t i = 0;
    for (long long vertex = 0; vertex < vertexCount; ++vertex) {
      if (i >= values.size()) fail("mesh vertices are short: " + name);
      const long long count = wide(values[i++]);
      // i is already past the count, so this compares with the whole groups of four that remain,
      // and the inner loop can't run off the end. In the example above, eight values are left and
      // a count of 2 just fits. A count of 0 is accepted and adds no groups.
      if (count < 0 || count > static_cast<long long>((values.size() - i) / 4))
        fail("mesh vertices are short: " + name);
      bones.push_back(static_cast<int>(count));
      for (long long k = 0; k < count; ++k, i += 4) {
        // Bone indices refer to the data's bone array, which is another reason bones are read
        // before skins.
        bones.push_back(checkIndex(wide(values[i]), _data->bonesCount, "mesh bone"));
        weights.push_back(values[i + 1] * scale());
        weights.push_back(values[i + 2] * scale());
        weights.push_back(values[i + 3]);
      }
    }
    // Left-over values mean the vertex count and the list disagree, so the split into vertices
    // can't be relied on.
    if (i != values.size()) fail("mesh vertices do not match their count: " + name);
    attachment->bones = copyArray(bones);
    attachment->bonesCount = static_cast<int>(bones.size());
    attachment->vertices = copyArray(weights);
    attachment->verticesCount = static_cast<int>(weights.size());
    checkVertexValues(attachment);
  }

  void readEvents(const Value& root) {
    const Value* events = member(root, "events");
    std::vector<spEventData*> list;
    if (events == nullptr || !events->IsObject()) return;
    for (auto& e : events->GetObject()) {
      auto* data = new spEventData();
      list.push_back(data);
      replace(_data->events, _data->eventsCount, list);
      data->name = spDupString(e.name.GetString());
      // These values are the defaults for animation keys that fire the event without their own.
      // The whole int range is allowed; 5000000000 is refused, not wrapped.
      data->intValue = bounded(e.value, "int", 0, INT32_MIN, INT32_MAX, "event int");
      data->floatValue = num(e.value, "float", 0);
      checkSetupValues(data);
      data->stringValue = spDupString(text(e.value, "string", nullptr));
    }
  }

  void readAnimations(const Value& root) {
    const Value* animations = member(root, "animations");
    std::vector<spAnimation*> list;
    if (animations == nullptr || !animations->IsObject()) return;
    for (auto& a : animations->GetObject()) {
      auto* animation = new spAnimation();
      list.push_back(animation);
      replace(_data->animations, _data->animationsCount, list);
      // Set before the timelines are read, because readCurve passes the animation's name on with
      // each Bezier curve.
      animation->name = spDupString(a.name.GetString());
      readAnimation(a.value, animation);
    }
  }

  // Anything but an array counts as zero frames, so such a timeline is still created but its keys
  // are never indexed.
  static int frameCount(const Value* keys) {
    return keys != nullptr && keys->IsArray() ? static_cast<int>(keys->Size()) : 0;
  }

  // A timeline of keyed values: `fill` writes frame i's values from its key.
  template <typename Fill>
  void readValues(spAnimation* animation, std::vector<spTimeline*>& timelines, const Value& keys,
                  spTimelineType type, int index, Fill fill) {
    const int n = frameCount(&keys);
    spTimeline* t = newTimeline(type, n, spTimeline_valuesPerFrame(type), index);
    // Attached to the animation before its keys are read, so a later failure leaves it with an
    // owner.
    addTimeline(animation, timelines, t);
    for (int i = 0; i < n; ++i) {
      const Value& key = keys[static_cast<unsigned>(i)];
      t->frames[i] = num(key, "time", 0);
      // Values lie in one flat array, frame after frame. With seven values per frame, frame 2
      // starts at element 14, and fill must write no more than valuesPerFrame floats.
      fill(key, t->values + i * t->valuesPerFrame);
      readCurve(key, t, i, animation);
    }
    // Runs after the loop because it takes the timeline as a whole, with all its times and values
    // in place.
    finishTimeline(_data, animation, t);
  }

  // Names are turned into indices as each section is met. An unknown slot, bone, constraint, skin,
  // attachment or event name ends the load, while an unknown kind of slot, bone or path timeline
  // is only logged and skipped. The timelines vector is shared by all sections, so their order
  // here is the order of adding.
  void readAnimation(const Value& a, spAnimation* animation) {
    std::vector<spTimeline*> timelines;
    if (const Value* slots = member(a, "slots"); slots != nullptr && slots->IsObject()) {
      for (auto& s : slots->GetObject()) {
        const int slot = spSkeletonData_findSlotIndex(_data, s.name.GetString());
        if (slot < 0) fail(std::string("animation slot not found: ") + s.name.GetString());
        if (!s.value.IsObject()) continue;
        for (auto& kind : s.value.GetObject()) {
          const Value& keys = kind.value;
          const int n = frameCount(&keys);
          const char* type = kind.name.GetString();
          if (std::strcmp(type, "attachment") == 0) {
            spTimeline* t = newTimeline(SP_TIMELINE_ATTACHMENT, n, 0, slot);
            // At least one element is allocated even with no keys, and the trailing parentheses
            // set all entries to null.
            t->attachmentNames = new char*[static_cast<size_t>(std::max(n, 1))]();
            addTimeline(animation, timelines, t);
            for (int i = 0; i < n; ++i) {
              t->frames[i] = num(keys[static_cast<unsigned>(i)], "time", 0);
              t->attachmentNames[i] =
                  spDupString(text(keys[static_cast<unsigned>(i)], "name", nullptr));
            }
            finishTimeline(_data, animation, t);
          } else if (std::strcmp(type, "color") == 0) {
            readValues(animation, timelines, keys, SP_TIMELINE_COLOR, slot,
                       [](const Value& key, float* v) {
                         // A key without a colour means opaque white.
                         const spColor c = readColor(text(key, "color", "ffffffff"), true);
                         v[0] = c.r, v[1] = c.g, v[2] = c.b, v[3] = c.a;
                       });
          } else if (std::strcmp(type, "twoColor") == 0) {
            readValues(animation, timelines, keys, SP_TIMELINE_TWOCOLOR, slot,
                       [](const Value& key, float* v) {
                         const spColor l = readColor(text(key, "light", "ffffffff"), true);
                         // The dark colour defaults to black and carries no alpha, which is why a
                         // frame has seven values and not eight.
                         const spColor d = readColor(text(key, "dark", "000000"), false);
                         v[0] = l.r, v[1] = l.g, v[2] = l.b, v[3] = l.a;
                         v[4] = d.r, v[5] = d.g, v[6] = d.b;
                       });
          } else {
            gale::log("Spine: slot timeline type not supported: %s", type);
          }
        }
      }
    }
    if (const Value* bones = member(a, "bones"); bones != nullptr && bones->IsObject()) {
      for (auto& b : bones->GetObject()) {
        const int bone = spSkeletonData_findBoneIndex(_data, b.name.GetString());
        if (bone < 0) fail(std::string("animation bone not found: ") + b.name.GetString());
        if (!b.value.IsObject()) continue;
        for (auto& kind : b.value.GetObject()) {
          const char* type = kind.name.GetString();
          spTimelineType tt;
          if (std::strcmp(type, "rotate") == 0)
            tt = SP_TIMELINE_ROTATE;
          else if (std::strcmp(type, "translate") == 0)
            tt = SP_TIMELINE_TRANSLATE;
          else if (std::strcmp(type, "scale") == 0)
            tt = SP_TIMELINE_SCALE;
          else if (std::strcmp(type, "shear") == 0)
            tt = SP_TIMELINE_SHEAR;
          else {
            gale::log("Spine: bone timeline type not supported: %s", type);
            continue;
          }
          // Only translation is a distance and takes the skeleton scale; scale and shear keys are
          // used as written.
          const float valueScale = tt == SP_TIMELINE_TRANSLATE ? scale() : 1;
          // A missing axis must leave the bone unchanged: 1 for scale, 0 for translation and
          // shear. A scale key with only x = 2 gives 2 and 1.
          const float fallback = tt == SP_TIMELINE_SCALE ? 1 : 0;
          readValues(animation, timelines, kind.value, tt, bone, [&](const Value& key, float* v) {
            if (tt == SP_TIMELINE_ROTATE) {
              v[0] = num(key, "angle", 0);
            } else {
              v[0] = num(key, "x", fallback) * valueScale;
              v[1] = num(key, "y", fallback) * valueScale;
            }
          });
        }
      }
    }
    if (const Value* iks = member(a, "ik"); iks != nullptr && iks->IsObject()) {
      for (auto& k : iks->GetObject()) {
        const int index = spSkeletonData_findIkConstraintIndex(_data, k.name.GetString());
        if (index < 0)
          fail(std::string("animation IK constraint not found: ") + k.name.GetString());
        readValues(animation, timelines, k.value, SP_TIMELINE_IKCONSTRAINT, index,
                   [](const Value& key, float* v) {
                     v[0] = num(key, "mix", 1);
                     // The direction is kept as 1 or -1 so that it fits in the float array beside
                     // the mix.
                     v[1] = flag(key, "bendPositive", true) ? 1.0f : -1.0f;
                   });
      }
    }
    if (const Value* items = member(a, "transform"); items != nullptr && items->IsObject()) {
      for (auto& k : items->GetObject()) {
        const int index = spSkeletonData_findTransformConstraintIndex(_data, k.name.GetString());
        if (index < 0)
          fail(std::string("animation transform constraint not found: ") + k.name.GetString());
        readValues(animation, timelines, k.value, SP_TIMELINE_TRANSFORMCONSTRAINT, index,
                   [](const Value& key, float* v) {
                     v[0] = num(key, "rotateMix", 1);
                     v[1] = num(key, "translateMix", 1);
                     v[2] = num(key, "scaleMix", 1);
                     v[3] = num(key, "shearMix", 1);
                   });
      }
    }
    if (const Value* items = member(a, "paths"); items != nullptr && items->IsObject()) {
      for (auto& k : items->GetObject()) {
        const int index = spSkeletonData_findPathConstraintIndex(_data, k.name.GetString());
        if (index < 0)
          fail(std::string("animation path constraint not found: ") + k.name.GetString());
        if (!k.value.IsObject()) continue;
        const spPathConstraintData* d = _data->pathConstraints[index];
        for (auto& kind : k.value.GetObject()) {
          const char* type = kind.name.GetString();
          if (std::strcmp(type, "position") == 0 || std::strcmp(type, "spacing") == 0) {
            // The comparison above leaves just two possible names, so the first letter is enough
            // to tell them apart.
            const bool position = type[0] == 'p';
            const float valueScale =
                position ? pathPositionScale(d, scale()) : pathSpacingScale(d, scale());
            readValues(
                animation, timelines, kind.value,
                position ? SP_TIMELINE_PATHCONSTRAINTPOSITION : SP_TIMELINE_PATHCONSTRAINTSPACING,
                index, [&](const Value& key, float* v) { v[0] = num(key, type, 0) * valueScale; });
          } else if (std::strcmp(type, "mix") == 0) {
            readValues(animation, timelines, kind.value, SP_TIMELINE_PATHCONSTRAINTMIX, index,
                       [](const Value& key, float* v) {
                         v[0] = num(key, "rotateMix", 1);
                         v[1] = num(key, "translateMix", 1);
                       });
          } else {
            gale::log("Spine: path timeline type not supported: %s", type);
          }
        }
      }
    }
    if (const Value* deform = member(a, "deform"); deform != nullptr && deform->IsObject()) {
      for (auto& s : deform->GetObject()) {
        spSkin* skin = spSkeletonData_findSkin(_data, s.name.GetString());
        if (skin == nullptr) fail(std::string("deform skin not found: ") + s.name.GetString());
        if (!s.value.IsObject()) continue;
        for (auto& slotEntry : s.value.GetObject()) {
          const int slot = spSkeletonData_findSlotIndex(_data, slotEntry.name.GetString());
          if (slot < 0) fail(std::string("deform slot not found: ") + slotEntry.name.GetString());
          if (!slotEntry.value.IsObject()) continue;
          for (auto& m : slotEntry.value.GetObject()) {
            spAttachment* attachment = spSkin_getAttachment(skin, slot, m.name.GetString());
            // Only attachments with vertices can be deformed, and the cast below depends on this
            // test. An attachment dropped while reading skins, for example because its region was
            // missing, is not in the skin and fails here.
            if (!spAttachment_hasVertices(attachment))
              fail(std::string("deform attachment not found: ") + m.name.GetString());
            auto* va = static_cast<spVertexAttachment*>(attachment);
            const int length = deformLength(va);
            const int n = frameCount(&m.value);
            // Spent before the arrays are allocated. 100 keys of 200 floats cost 20000; the
            // product is formed in long long so it can't overflow int, and a zero length still
            // costs one per key.
            _budget.spend(static_cast<long long>(n) * std::max(length, 1), "deform");
            spTimeline* t = newTimeline(SP_TIMELINE_DEFORM, n, 0, slot);
            // Borrowed from the skin, not copied.
            t->attachment = attachment;
            t->deformLength = length;
            t->deforms = new float*[static_cast<size_t>(std::max(n, 1))]();
            addTimeline(animation, timelines, t);
            for (int i = 0; i < n; ++i) {
              const Value& key = m.value[static_cast<unsigned>(i)];
              t->frames[i] = num(key, "time", 0);
              // A key may give only a run of changed values starting at offset; deformKey receives
              // the full length along with it. The values take the same scale as the vertices they
              // alter.
              t->deforms[i] = deformKey(va, length, integer(key, "offset", 0),
                                        floats(member(key, "vertices"), scale()));
              readCurve(key, t, i, animation);
            }
            finishTimeline(_data, animation, t);
          }
        }
      }
    }
    const Value* drawOrder = member(a, "drawOrder");
    // Both spellings are accepted; "drawOrder" wins if both are present.
    if (drawOrder == nullptr) drawOrder = member(a, "draworder");
    if (drawOrder != nullptr && drawOrder->IsArray()) {
      const int n = frameCount(drawOrder);
      const int slots = _data->slotsCount;
      spTimeline* t = newTimeline(SP_TIMELINE_DRAWORDER, n, 0, 0);
      t->drawOrders = new int*[static_cast<size_t>(std::max(n, 1))]();
      t->drawOrderLength = slots;
      addTimeline(animation, timelines, t);
      for (int i = 0; i < n; ++i) {
        const Value& key = (*drawOrder)[static_cast<unsigned>(i)];
        t->frames[i] = num(key, "time", 0);
        const Value* offsets = member(key, "offsets");
        if (offsets == nullptr || !offsets->IsArray()) continue;  // the setup order
        // Only a key with its own order is charged, one unit per slot, since only it needs an
        // array of that length.
        _budget.spend(slots, "draw order");
        std::vector<std::pair<int, long long>> pairs;
        for (const Value& o : offsets->GetArray()) {
          const int slot = spSkeletonData_findSlotIndex(_data, text(o, "slot", nullptr));
          if (slot < 0) fail("draw order slot not found");
          // The offset stays in the wide type, so extreme values reach drawOrderFromOffsets
          // without being cut to int.
          pairs.emplace_back(slot, integer(o, "offset", 0));
        }
        t->drawOrders[i] = drawOrderFromOffsets(pairs, slots);
      }
      finishTimeline(_data, animation, t);
    }
    if (const Value* events = member(a, "events"); events != nullptr && events->IsArray()) {
      const int n = frameCount(events);
      spTimeline* t = newTimeline(SP_TIMELINE_EVENT, n, 0, 0);
      // Zeroed so that, if a key fails part way through, the entries not yet reached are null and
      // not stray pointers.
      t->events = new spEvent*[static_cast<size_t>(std::max(n, 1))]();
      addTimeline(animation, timelines, t);
      for (int i = 0; i < n; ++i) {
        const Value& key = (*events)[static_cast<unsigned>(i)];
        const char* name = text(key, "name", nullptr);
        spEventData* data = spSkeletonData_findEvent(_data, name);
        if (data == nullptr)
          fail(std::string("event not found: ") + (name != nullptr ? name : "(none)"));
        t->frames[i] = num(key, "time", 0);
        spEvent* event = spEvent_create(t->frames[i], data);
        // Stored at once, before the range check on the next line can fail, so the event already
        // belongs to the timeline.
        t->events[i] = event;
        // Values the key leaves out come from the event's definition: with a default of 5, a key
        // without "int" fires 5 and a key with "int": 2 fires 2.
        event->intValue = bounded(key, "int", data->intValue, INT32_MIN, INT32_MAX, "event int");
        event->floatValue = num(key, "float", data->floatValue);
        event->stringValue = spDupString(text(key, "string", data->stringValue));
      }
      finishTimeline(_data, animation, t);
    }
  }

  // Borrowed; supplies the scale and the atlas.
  spSkeletonJson* _json;
  // Borrowed; the function that made it disposes it when the load fails.
  spSkeletonData* _data;
  // Filled by readAttachment and used once, at the end of readSkins.
  std::vector<LinkedMesh> _links;
  // One allowance for the whole load: deform and draw order keys of all animations draw on the
  // same total.
  KeyBudget _budget;
};

}  // namespace

// The atlas may be null, in which case region and mesh attachments are built without UVs from a
// region.
spSkeletonJson* spSkeletonJson_create(spAtlas* atlas) {
  auto* self = new spSkeletonJson();
  self->atlas = atlas;
  return self;
}

void spSkeletonJson_dispose(spSkeletonJson* self) { delete self; }

spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* self, const char* json,
                                                size_t length) {
  // Clears the message of an earlier load, so after a successful one the error is empty.
  self->error.clear();
  // Lives only for this call, so no pointer into it may remain in the returned data.
  rapidjson::Document document;
  std::string reason;
  if (!gale::parseJson(json, length, document, &reason)) {
    self->error = "not valid JSON (" + reason + ")";
    return nullptr;
  }
  auto* data = new spSkeletonData();
  try {
    Reader(self, data).read(document);
  } catch (const spine_reading::LoadError& e) {
    self->error = e.message;
    // Frees whatever the sections had attached to the data before the failure, which is why they
    // hand objects over so early.
    spSkeletonData_dispose(data);
    return nullptr;
  }
  // The caller owns the result and frees it with spSkeletonData_dispose.
  return data;
}

spSkeletonData* spSkeletonJson_readSkeletonDataFile(spSkeletonJson* self, const char* path) {
  gale::FileUtils* files = gale::FileUtils::getInstance();
  const std::string full = files->fullPathForFilename(path != nullptr ? path : "");
  const std::string json = full.empty() ? std::string() : files->getStringFromFile(full);
  // A null path, a name that can't be resolved, an unreadable file and an empty one all end here
  // with the same message.
  if (json.empty()) {
    self->error = "the file cannot be read";
    return nullptr;
  }
  return spSkeletonJson_readSkeletonData(self, json.data(), json.size());
}
