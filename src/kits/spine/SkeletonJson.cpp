#include "kits/spine/SkeletonJson.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/JsonReader.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"
#include "kits/spine/Animation.h"
#include "kits/spine/Atlas.h"
#include "kits/spine/Strings.h"

namespace {

using rapidjson::Value;

struct LoadError {
  std::string message;
};

[[noreturn]] void fail(const std::string& message) { throw LoadError{message}; }

float num(const Value& object, const char* key, float fallback) {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsNumber() ? it->value.GetFloat() : fallback;
}

int integer(const Value& object, const char* key, int fallback) {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsNumber() ? static_cast<int>(it->value.GetDouble())
                                                          : fallback;
}

bool flag(const Value& object, const char* key, bool fallback) {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsBool() ? it->value.GetBool() : fallback;
}

const char* text(const Value& object, const char* key, const char* fallback) {
  if (!object.IsObject()) return fallback;
  auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : fallback;
}

const Value* member(const Value& object, const char* key) {
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(key);
  return it == object.MemberEnd() || it->value.IsNull() ? nullptr : &it->value;
}

// "rrggbbaa" (alpha optional) to a colour.
spColor readColor(const char* hex, bool withAlpha) {
  spColor color;
  auto part = [&](int i) {
    if (hex == nullptr || std::strlen(hex) < static_cast<size_t>(i * 2 + 2)) return 1.0f;
    const char digits[3] = {hex[i * 2], hex[i * 2 + 1], 0};
    return static_cast<float>(std::strtol(digits, nullptr, 16)) / 255.0f;
  };
  color.r = part(0), color.g = part(1), color.b = part(2);
  color.a = withAlpha ? part(3) : 1.0f;
  return color;
}

std::vector<float> floats(const Value* array, float scale = 1) {
  std::vector<float> out;
  if (array == nullptr || !array->IsArray()) return out;
  out.reserve(array->Size());
  for (const Value& v : array->GetArray()) out.push_back(v.IsNumber() ? v.GetFloat() * scale : 0);
  return out;
}

template <typename T>
T* copyArray(const std::vector<T>& values) {
  T* out = new T[values.size() > 0 ? values.size() : 1];
  std::copy(values.begin(), values.end(), out);
  return out;
}

// Reads a keyed frame's curve into the timeline's span `frame`.
void readCurve(const Value& key, spTimeline* t, int frame) {
  const Value* curve = member(key, "curve");
  if (curve == nullptr) return;
  if (curve->IsString() && std::strcmp(curve->GetString(), "stepped") == 0) {
    t->curveTypes[frame] = 1;
  } else if (curve->IsArray() && curve->Size() == 4) {
    t->curveTypes[frame] = 2;
    for (unsigned i = 0; i < 4; ++i)
      t->curves[frame * 4 + static_cast<int>(i)] =
          (*curve)[i].IsNumber() ? (*curve)[i].GetFloat() : 0;
  }
}

spTimeline* newTimeline(spTimelineType type, int frames, int valuesPerFrame, int index) {
  auto* t = new spTimeline(type);
  t->framesCount = frames;
  t->frames = new float[static_cast<size_t>(std::max(frames, 1))]();
  t->valuesPerFrame = valuesPerFrame;
  if (valuesPerFrame > 0)
    t->values = new float[static_cast<size_t>(std::max(frames, 1) * valuesPerFrame)]();
  t->curveTypes = new char[static_cast<size_t>(std::max(frames, 1))]();
  t->curves = new float[static_cast<size_t>(std::max(frames, 1) * 4)]();
  t->index = index;
  return t;
}

class Reader {
 public:
  Reader(spSkeletonJson* json, spSkeletonData* data) : _json(json), _data(data) {}

  void read(const Value& root) {
    if (!root.IsObject()) fail("not a JSON object");
    const Value* skeleton = member(root, "skeleton");
    const char* version = skeleton != nullptr ? text(*skeleton, "spine", nullptr) : nullptr;
    if (version == nullptr || std::strncmp(version, "3.6.", 4) != 0)
      fail(std::string("skeleton data version ") + (version != nullptr ? version : "(none)") +
           " is not supported");
    _data->version = spDupString(version);
    _data->hash = spDupString(text(*skeleton, "hash", nullptr));
    _data->width = num(*skeleton, "width", 0);
    _data->height = num(*skeleton, "height", 0);
    readBones(root);
    readSlots(root);
    readIk(root);
    readSkins(root);
    readEvents(root);
    readAnimations(root);
  }

 private:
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
        for (spBoneData* known : list)
          if (std::strcmp(known->name, parentName) == 0) parent = known;
        if (parent == nullptr) fail(std::string("parent bone not found: ") + parentName);
      }
      auto* bone = new spBoneData();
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
      const char* mode = text(b, "transform", "normal");
      static const char* const modes[] = {"normal", "onlyTranslation", "noRotationOrReflection",
                                          "noScale", "noScaleOrReflection"};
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
        spBoneData* bone = spSkeletonData_findBone(_data, boneName);
        if (name == nullptr || bone == nullptr)
          fail(std::string("slot bone not found: ") + (boneName != nullptr ? boneName : "(none)"));
        auto* slot = new spSlotData();
        slot->index = static_cast<int>(list.size());
        slot->name = spDupString(name);
        slot->boneData = bone;
        if (const char* color = text(s, "color", nullptr)) slot->color = readColor(color, true);
        if (const char* dark = text(s, "dark", nullptr))
          slot->darkColor = new spColor(readColor(dark, false));
        slot->attachmentName = spDupString(text(s, "attachment", nullptr));
        const char* blend = text(s, "blend", "normal");
        if (std::strcmp(blend, "additive") == 0)
          slot->blendMode = SP_BLEND_MODE_ADDITIVE;
        else if (std::strcmp(blend, "multiply") == 0)
          slot->blendMode = SP_BLEND_MODE_MULTIPLY;
        else if (std::strcmp(blend, "screen") == 0)
          slot->blendMode = SP_BLEND_MODE_SCREEN;
        list.push_back(slot);
        replace(_data->slots, _data->slotsCount, list);
      }
    }
  }

  void readIk(const Value& root) {
    const Value* iks = member(root, "ik");
    std::vector<spIkConstraintData*> list;
    if (iks == nullptr || !iks->IsArray()) return;
    for (const Value& k : iks->GetArray()) {
      const Value* boneNames = member(k, "bones");
      const char* targetName = text(k, "target", nullptr);
      spBoneData* target = spSkeletonData_findBone(_data, targetName);
      if (boneNames == nullptr || !boneNames->IsArray() || boneNames->Size() < 1 ||
          boneNames->Size() > 2 || target == nullptr)
        fail(std::string("IK constraint is not valid: ") + text(k, "name", "(unnamed)"));
      auto* ik = new spIkConstraintData();
      list.push_back(ik);
      replace(_data->ikConstraints, _data->ikConstraintsCount, list);
      ik->name = spDupString(text(k, "name", ""));
      ik->order = integer(k, "order", 0);
      ik->bonesCount = static_cast<int>(boneNames->Size());
      ik->bones = new spBoneData*[boneNames->Size()];
      for (unsigned i = 0; i < boneNames->Size(); ++i) {
        const Value& n = (*boneNames)[i];
        ik->bones[i] = spSkeletonData_findBone(_data, n.IsString() ? n.GetString() : nullptr);
        if (ik->bones[i] == nullptr) fail("IK bone not found");
      }
      ik->target = target;
      ik->bendDirection = flag(k, "bendPositive", true) ? 1 : -1;
      ik->mix = num(k, "mix", 1);
    }
  }

  void readSkins(const Value& root) {
    const Value* skins = member(root, "skins");
    std::vector<spSkin*> list;
    if (skins == nullptr || !skins->IsObject()) return;
    for (auto& s : skins->GetObject()) {
      spSkin* skin = spSkin_create(s.name.GetString());
      list.push_back(skin);
      replace(_data->skins, _data->skinsCount, list);
      if (std::strcmp(skin->name, "default") == 0) _data->defaultSkin = skin;
      if (!s.value.IsObject()) continue;
      for (auto& slotEntry : s.value.GetObject()) {
        const int slotIndex = spSkeletonData_findSlotIndex(_data, slotEntry.name.GetString());
        if (slotIndex < 0) fail(std::string("skin slot not found: ") + slotEntry.name.GetString());
        if (!slotEntry.value.IsObject()) continue;
        for (auto& a : slotEntry.value.GetObject()) {
          spAttachment* attachment = readAttachment(a.value, skin, slotIndex, a.name.GetString());
          if (attachment != nullptr)
            spSkin_addAttachment(skin, slotIndex, a.name.GetString(), attachment);
        }
      }
    }
    for (const LinkedMesh& link : _links) {
      spSkin* skin = link.skin.empty() ? _data->defaultSkin
                                       : spSkeletonData_findSkin(_data, link.skin.c_str());
      spAttachment* parent = skin != nullptr
                                 ? spSkin_getAttachment(skin, link.slotIndex, link.parent.c_str())
                                 : nullptr;
      if (parent == nullptr || parent->type != SP_ATTACHMENT_MESH)
        fail("parent mesh not found: " + link.parent);
      auto* p = static_cast<spMeshAttachment*>(parent);
      spMeshAttachment* mesh = link.mesh;
      mesh->parentMesh = p;
      mesh->bones = p->bones;
      mesh->bonesCount = p->bonesCount;
      mesh->vertices = p->vertices;
      mesh->verticesCount = p->verticesCount;
      mesh->worldVerticesLength = p->worldVerticesLength;
      mesh->regionUVs = p->regionUVs;
      mesh->triangles = p->triangles;
      mesh->trianglesCount = p->trianglesCount;
      mesh->hullLength = p->hullLength;
      spMeshAttachment_updateUVs(mesh);
    }
  }

  spAtlasRegion* findRegion(const char* path) {
    if (_json->atlas == nullptr) return nullptr;
    spAtlasRegion* region = spAtlas_findRegion(_json->atlas, path);
    if (region == nullptr) gale::log("Spine: region not found in atlas: %s", path);
    return region;
  }

  spAttachment* readAttachment(const Value& a, spSkin* skin, int slotIndex, const char* key) {
    const char* name = text(a, "name", key);
    const char* path = text(a, "path", name);
    const char* type = text(a, "type", "region");
    if (std::strcmp(type, "region") == 0) {
      spAtlasRegion* region = findRegion(path);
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
      if (region != nullptr) spRegionAttachment_setUVs(r, region);
      spRegionAttachment_updateOffset(r);
      return r;
    }
    const bool linked = std::strcmp(type, "linkedmesh") == 0;
    if (std::strcmp(type, "mesh") == 0 || linked) {
      spAtlasRegion* region = findRegion(path);
      if (_json->atlas != nullptr && region == nullptr) return nullptr;
      auto* mesh = new spMeshAttachment();
      std::unique_ptr<spMeshAttachment> guard(mesh);
      mesh->name = spDupString(name);
      mesh->type = linked ? SP_ATTACHMENT_LINKED_MESH : SP_ATTACHMENT_MESH;
      mesh->path = spDupString(path);
      mesh->region = region;
      if (const char* color = text(a, "color", nullptr)) mesh->color = readColor(color, true);
      mesh->width = num(a, "width", 32) * scale();
      mesh->height = num(a, "height", 32) * scale();
      if (linked) {
        mesh->inheritDeform = flag(a, "deform", true) ? 1 : 0;
        _links.push_back({mesh, text(a, "skin", ""), slotIndex, text(a, "parent", "")});
        (void)skin;
        return guard.release();
      }
      std::vector<float> uvs = floats(member(a, "uvs"));
      readVertices(a, mesh, static_cast<int>(uvs.size()));
      mesh->regionUVs = copyArray(uvs);
      std::vector<unsigned short> triangles;
      for (float f : floats(member(a, "triangles"))) {
        const int index = static_cast<int>(f);
        if (index < 0 || index * 2 >= mesh->worldVerticesLength)
          fail(std::string("mesh triangle out of range: ") + name);
        triangles.push_back(static_cast<unsigned short>(index));
      }
      if (triangles.size() % 3 != 0) fail(std::string("mesh triangles are not whole: ") + name);
      mesh->triangles = copyArray(triangles);
      mesh->trianglesCount = static_cast<int>(triangles.size());
      mesh->hullLength = integer(a, "hull", 0) * 2;
      spMeshAttachment_updateUVs(mesh);
      return guard.release();
    }
    if (std::strcmp(type, "boundingbox") == 0) {
      auto* box = new spBoundingBoxAttachment();
      std::unique_ptr<spBoundingBoxAttachment> guard(box);
      box->name = spDupString(name);
      box->type = SP_ATTACHMENT_BOUNDING_BOX;
      readVertices(a, box, integer(a, "vertexCount", 0) * 2);
      return guard.release();
    }
    gale::log("Spine: attachment type not supported: %s (%s)", type, name);
    return nullptr;
  }

  // Plain x, y pairs when there are as many values as `worldLength`, else bone-weighted ones.
  void readVertices(const Value& a, spVertexAttachment* attachment, int worldLength) {
    std::vector<float> values = floats(member(a, "vertices"));
    attachment->worldVerticesLength = worldLength;
    if (static_cast<int>(values.size()) == worldLength) {
      for (float& v : values) v *= scale();
      attachment->vertices = copyArray(values);
      attachment->verticesCount = worldLength;
      return;
    }
    std::vector<int> bones;
    std::vector<float> weights;
    size_t i = 0;
    for (int vertex = 0; vertex < worldLength / 2; ++vertex) {
      if (i >= values.size()) fail(std::string("mesh vertices are short: ") + attachment->name);
      const int count = static_cast<int>(values[i++]);
      if (count < 0 || i + static_cast<size_t>(count) * 4 > values.size())
        fail(std::string("mesh vertices are short: ") + attachment->name);
      bones.push_back(count);
      for (int k = 0; k < count; ++k, i += 4) {
        const int bone = static_cast<int>(values[i]);
        if (bone < 0 || bone >= _data->bonesCount)
          fail(std::string("mesh bone out of range: ") + attachment->name);
        bones.push_back(bone);
        weights.push_back(values[i + 1] * scale());
        weights.push_back(values[i + 2] * scale());
        weights.push_back(values[i + 3]);
      }
    }
    attachment->bones = copyArray(bones);
    attachment->bonesCount = static_cast<int>(bones.size());
    attachment->vertices = copyArray(weights);
    attachment->verticesCount = static_cast<int>(weights.size());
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
      data->intValue = integer(e.value, "int", 0);
      data->floatValue = num(e.value, "float", 0);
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
      animation->name = spDupString(a.name.GetString());
      readAnimation(a.value, animation);
    }
  }

  void add(spAnimation* animation, std::vector<spTimeline*>& timelines, spTimeline* t) {
    timelines.push_back(t);
    replace(animation->timelines, animation->timelinesCount, timelines);
  }

  // The animation lasts until its latest key.
  static void finish(spAnimation* animation, const spTimeline* t) {
    if (t->framesCount > 0)
      animation->duration = std::max(animation->duration, t->frames[t->framesCount - 1]);
  }

  static int frameCount(const Value* keys) {
    return keys != nullptr && keys->IsArray() ? static_cast<int>(keys->Size()) : 0;
  }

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
            add(animation, timelines, t);
            t->attachmentNames = new char*[static_cast<size_t>(std::max(n, 1))]();
            for (int i = 0; i < n; ++i) {
              t->frames[i] = num(keys[static_cast<unsigned>(i)], "time", 0);
              t->attachmentNames[i] =
                  spDupString(text(keys[static_cast<unsigned>(i)], "name", nullptr));
            }
            finish(animation, t);
          } else if (std::strcmp(type, "color") == 0) {
            spTimeline* t = newTimeline(SP_TIMELINE_COLOR, n, 4, slot);
            add(animation, timelines, t);
            for (int i = 0; i < n; ++i) {
              const Value& key = keys[static_cast<unsigned>(i)];
              t->frames[i] = num(key, "time", 0);
              const spColor c = readColor(text(key, "color", "ffffffff"), true);
              float* v = t->values + i * 4;
              v[0] = c.r, v[1] = c.g, v[2] = c.b, v[3] = c.a;
              readCurve(key, t, i);
            }
            finish(animation, t);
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
          const Value& keys = kind.value;
          const int n = frameCount(&keys);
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
          const bool rotate = tt == SP_TIMELINE_ROTATE;
          spTimeline* t = newTimeline(tt, n, rotate ? 1 : 2, bone);
          add(animation, timelines, t);
          const float valueScale = tt == SP_TIMELINE_TRANSLATE ? scale() : 1;
          const float fallback = tt == SP_TIMELINE_SCALE ? 1 : 0;
          for (int i = 0; i < n; ++i) {
            const Value& key = keys[static_cast<unsigned>(i)];
            t->frames[i] = num(key, "time", 0);
            if (rotate) {
              t->values[i] = num(key, "angle", 0);
            } else {
              t->values[i * 2] = num(key, "x", fallback) * valueScale;
              t->values[i * 2 + 1] = num(key, "y", fallback) * valueScale;
            }
            readCurve(key, t, i);
          }
          finish(animation, t);
        }
      }
    }
    if (const Value* iks = member(a, "ik"); iks != nullptr && iks->IsObject()) {
      for (auto& k : iks->GetObject()) {
        int index = -1;
        for (int i = 0; i < _data->ikConstraintsCount; ++i)
          if (std::strcmp(_data->ikConstraints[i]->name, k.name.GetString()) == 0) index = i;
        if (index < 0)
          fail(std::string("animation IK constraint not found: ") + k.name.GetString());
        const int n = frameCount(&k.value);
        spTimeline* t = newTimeline(SP_TIMELINE_IKCONSTRAINT, n, 2, index);
        add(animation, timelines, t);
        for (int i = 0; i < n; ++i) {
          const Value& key = k.value[static_cast<unsigned>(i)];
          t->frames[i] = num(key, "time", 0);
          t->values[i * 2] = num(key, "mix", 1);
          t->values[i * 2 + 1] = flag(key, "bendPositive", true) ? 1.0f : -1.0f;
          readCurve(key, t, i);
        }
        finish(animation, t);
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
            if (attachment == nullptr || (attachment->type != SP_ATTACHMENT_MESH &&
                                          attachment->type != SP_ATTACHMENT_LINKED_MESH &&
                                          attachment->type != SP_ATTACHMENT_BOUNDING_BOX))
              fail(std::string("deform attachment not found: ") + m.name.GetString());
            auto* va = static_cast<spVertexAttachment*>(attachment);
            const bool weighted = va->bones != nullptr;
            const int length = weighted ? va->verticesCount / 3 * 2 : va->worldVerticesLength;
            const int n = frameCount(&m.value);
            spTimeline* t = newTimeline(SP_TIMELINE_DEFORM, n, 0, slot);
            add(animation, timelines, t);
            t->attachment = attachment;
            t->deformLength = length;
            t->deforms = new float*[static_cast<size_t>(std::max(n, 1))]();
            for (int i = 0; i < n; ++i) {
              const Value& key = m.value[static_cast<unsigned>(i)];
              t->frames[i] = num(key, "time", 0);
              auto* values = new float[static_cast<size_t>(std::max(length, 1))]();
              t->deforms[i] = values;
              std::vector<float> keyed = floats(member(key, "vertices"), scale());
              const int offset = integer(key, "offset", 0);
              if (offset < 0 || offset + static_cast<int>(keyed.size()) > length)
                fail(std::string("deform key out of range: ") + m.name.GetString());
              std::copy(keyed.begin(), keyed.end(), values + offset);
              // Plain meshes key offsets from their setup positions.
              if (!weighted)
                for (int v = 0; v < length; ++v) values[v] += va->vertices[v];
              readCurve(key, t, i);
            }
            finish(animation, t);
          }
        }
      }
    }
    const Value* drawOrder = member(a, "drawOrder");
    if (drawOrder == nullptr) drawOrder = member(a, "draworder");
    if (drawOrder != nullptr && drawOrder->IsArray()) {
      const int n = frameCount(drawOrder);
      const int slots = _data->slotsCount;
      spTimeline* t = newTimeline(SP_TIMELINE_DRAWORDER, n, 0, 0);
      add(animation, timelines, t);
      t->drawOrders = new int*[static_cast<size_t>(std::max(n, 1))]();
      t->drawOrderLength = slots;
      for (int i = 0; i < n; ++i) {
        const Value& key = (*drawOrder)[static_cast<unsigned>(i)];
        t->frames[i] = num(key, "time", 0);
        const Value* offsets = member(key, "offsets");
        if (offsets == nullptr || !offsets->IsArray()) continue;  // the setup order
        t->drawOrders[i] = readDrawOrder(*offsets, slots);
      }
      finish(animation, t);
    }
    if (const Value* events = member(a, "events"); events != nullptr && events->IsArray()) {
      const int n = frameCount(events);
      spTimeline* t = newTimeline(SP_TIMELINE_EVENT, n, 0, 0);
      add(animation, timelines, t);
      t->events = new spEvent*[static_cast<size_t>(std::max(n, 1))]();
      for (int i = 0; i < n; ++i) {
        const Value& key = (*events)[static_cast<unsigned>(i)];
        const char* name = text(key, "name", nullptr);
        spEventData* data = spSkeletonData_findEvent(_data, name);
        if (data == nullptr)
          fail(std::string("event not found: ") + (name != nullptr ? name : "(none)"));
        t->frames[i] = num(key, "time", 0);
        spEvent* event = spEvent_create(t->frames[i], data);
        event->intValue = integer(key, "int", data->intValue);
        event->floatValue = num(key, "float", data->floatValue);
        event->stringValue = spDupString(text(key, "string", data->stringValue));
        t->events[i] = event;
      }
      finish(animation, t);
    }
  }

  // Slot order from offsets: each named slot moves by its offset from its setup place; the
  // slots not named keep their relative order in the places left.
  int* readDrawOrder(const Value& offsets, int slots) {
    std::vector<int> order(static_cast<size_t>(slots), -1);
    std::vector<int> unchanged;
    int original = 0;
    for (const Value& o : offsets.GetArray()) {
      const int slot = spSkeletonData_findSlotIndex(_data, text(o, "slot", nullptr));
      if (slot < 0) fail("draw order slot not found");
      if (slot < original) fail("draw order offsets are not in slot order");
      while (original < slot) unchanged.push_back(original++);
      const int place = original + integer(o, "offset", 0);
      if (place < 0 || place >= slots || order[static_cast<size_t>(place)] != -1)
        fail("draw order offset out of range");
      order[static_cast<size_t>(place)] = original++;
    }
    while (original < slots) unchanged.push_back(original++);
    size_t next = 0;
    for (int& o : order)
      if (o == -1) o = unchanged[next++];
    return copyArray(order);
  }

  template <typename T>
  static void replace(T**& array, int& count, const std::vector<T*>& list) {
    delete[] array;
    array = copyArray(list);
    count = static_cast<int>(list.size());
  }

  struct LinkedMesh {
    spMeshAttachment* mesh;
    std::string skin;
    int slotIndex;
    std::string parent;
  };

  spSkeletonJson* _json;
  spSkeletonData* _data;
  std::vector<LinkedMesh> _links;
};

}  // namespace

spSkeletonJson* spSkeletonJson_create(spAtlas* atlas) {
  auto* self = new spSkeletonJson();
  self->atlas = atlas;
  return self;
}

void spSkeletonJson_dispose(spSkeletonJson* self) { delete self; }

spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* self, const char* json,
                                                size_t length) {
  self->error.clear();
  rapidjson::Document document;
  std::string reason;
  if (!gale::parseJson(json, length, document, &reason)) {
    self->error = "not valid JSON (" + reason + ")";
    return nullptr;
  }
  auto* data = new spSkeletonData();
  try {
    Reader(self, data).read(document);
  } catch (const LoadError& e) {
    self->error = e.message;
    spSkeletonData_dispose(data);
    return nullptr;
  }
  return data;
}

spSkeletonData* spSkeletonJson_readSkeletonDataFile(spSkeletonJson* self, const char* path) {
  gale::FileUtils* files = gale::FileUtils::getInstance();
  const std::string full = files->fullPathForFilename(path != nullptr ? path : "");
  const std::string json = full.empty() ? std::string() : files->getStringFromFile(full);
  if (json.empty()) {
    self->error = "the file cannot be read";
    return nullptr;
  }
  return spSkeletonJson_readSkeletonData(self, json.data(), json.size());
}
