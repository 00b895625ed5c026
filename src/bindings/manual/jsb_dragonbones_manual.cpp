#include "bindings/manual/jsb_dragonbones_manual.h"

#include <map>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "bindings/auto/jsb_gale_dragonbones_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_object_release.h"
#include "bindings/manual/jsb_template.h"
#include "engine/renderer/Texture2D.h"
#include "kits/dragonbones/Animation.h"
#include "kits/dragonbones/AnimationState.h"
#include "kits/dragonbones/Armature.h"
#include "kits/dragonbones/BaseObject.h"
#include "kits/dragonbones/Bone.h"
#include "kits/dragonbones/DBGESprite.h"
#include "kits/dragonbones/DragonBonesData.h"
#include "kits/dragonbones/GEArmatureDisplay.h"
#include "kits/dragonbones/GEFactory.h"
#include "kits/dragonbones/Slot.h"
#include "kits/dragonbones/TextureAtlasData.h"
#include "kits/dragonbones/TransformObject.h"
#include "kits/dragonbones/WorldClock.h"

namespace {

bool wrongCount(const char* name, size_t argc, int expected) {
  (void)name;
  JSB_REPORT_WRONG_COUNT(static_cast<int>(argc), expected);
  return false;
}

// ---- Armature ----------------------------------------------------------------------------------

bool js_gale_dragonbones_Armature_getAnimation(se::CallState& s) {
  auto* armature = static_cast<dragonBones::Armature*>(s.nativeThis());
  if (!armature) {
    JSB_REPORT_INVALID_NATIVE("js_gale_dragonbones_Armature_getAnimation");
    return false;
  }
  if (!s.args().empty()) return wrongCount("getAnimation", s.args().size(), 0);
  return native_ptr_to_rooted_seval(armature->getAnimation(), js_gale_dragonbones_Animation_class,
                                    &s.rval());
}

bool js_gale_dragonbones_Armature_getArmatureData(se::CallState& s) {
  auto* armature = static_cast<dragonBones::Armature*>(s.nativeThis());
  if (!armature) {
    JSB_REPORT_INVALID_NATIVE("js_gale_dragonbones_Armature_getArmatureData");
    return false;
  }
  if (!s.args().empty()) return wrongCount("getArmatureData", s.args().size(), 0);
  return native_ptr_to_rooted_seval(armature->getArmatureData(),
                                    js_gale_dragonbones_ArmatureData_class, &s.rval());
}

bool js_gale_dragonbones_Armature_getDisplay(se::CallState& s) {
  auto* armature = static_cast<dragonBones::Armature*>(s.nativeThis());
  if (!armature) {
    JSB_REPORT_INVALID_NATIVE("js_gale_dragonbones_Armature_getDisplay");
    return false;
  }
  if (!s.args().empty()) return wrongCount("getDisplay", s.args().size(), 0);
  auto* display = dynamic_cast<dragonBones::GEArmatureDisplay*>(armature->getDisplay());
  return native_ptr_to_seval(display, js_gale_dragonbones_GEArmatureDisplay_class, &s.rval());
}

// Every argument is ignored.
bool js_gale_dragonbones_Armature_getSlots(se::CallState& s) {
  auto* armature = static_cast<dragonBones::Armature*>(s.nativeThis());
  if (!armature) {
    JSB_REPORT_INVALID_NATIVE("js_gale_dragonbones_Armature_getSlots");
    return false;
  }
  return std_vector_to_seval(armature->getSlots(), &s.rval(),
                             [](dragonBones::Slot* slot, se::Value* out) {
                               return native_ptr_to_rooted_seval(slot, out);
                             });
}

// ---- GEArmatureDisplay -------------------------------------------------------------------------

bool js_gale_dragonbones_GEArmatureDisplay_getAnimation(se::CallState& s) {
  auto* display = static_cast<dragonBones::GEArmatureDisplay*>(s.nativeThis());
  if (!display) {
    JSB_REPORT_INVALID_NATIVE("js_gale_dragonbones_GEArmatureDisplay_getAnimation");
    return false;
  }
  if (!s.args().empty()) return wrongCount("getAnimation", s.args().size(), 0);
  // A disposed display has no armature and so no animation.
  return native_ptr_to_rooted_seval(display->getAnimation(), js_gale_dragonbones_Animation_class,
                                    &s.rval());
}

// ---- Factories ---------------------------------------------------------------------------------

bool js_gale_dragonbones_GEFactory_parseTextureAtlasData(se::CallState& s) {
  auto* factory = static_cast<dragonBones::GEFactory*>(s.nativeThis());
  if (!factory) {
    JSB_REPORT_INVALID_NATIVE("js_gale_dragonbones_GEFactory_parseTextureAtlasData");
    return false;
  }
  const auto& args = s.args();
  const size_t argc = args.size();
  if (argc < 2 || argc > 4) {
    ::jsb::reportDetail(SE_SOURCE_PATH, __LINE__,
                        "js_gale_dragonbones_GEFactory_parseTextureAtlasData",
                        "wrong number of arguments");
    se::logError("E/jsbridge (%d): [ERROR] (%s, %d): wrong number of arguments: %d\n", __LINE__,
                 SE_SOURCE_PATH, __LINE__, static_cast<int>(argc));
    return false;
  }
  std::string atlas;
  std::string name;
  float scale = 0.0f;
  if (!seval_to_std_string(args[0], &atlas)) return false;
  if (argc >= 3 && !seval_to_std_string(args[2], &name)) return false;
  if (argc == 4 && !seval_to_float(args[3], &scale)) return false;
  dragonBones::TextureAtlasData* result = nullptr;
  if (args[1].isString()) {
    result = factory->parseTextureAtlasData(atlas, args[1].toString(), name, scale);
  } else if (args[1].isObject()) {
    gale::Texture2D* texture = nullptr;
    if (!seval_to_native_ptr(args[1], &texture) || !texture) return false;
    result = factory->parseTextureAtlasData(atlas, texture, name, scale);
  } else {
    return true;  // neither a path nor a texture: nothing is parsed
  }
  return native_ptr_to_rooted_seval(result, &s.rval());
}

bool js_gale_dragonbones_GEFactory_getFactory(se::CallState& s) {
  return native_ptr_to_rooted_seval(dragonBones::GEFactory::getInstance(),
                                    js_gale_dragonbones_GEFactory_class, &s.rval());
}

// ---- WorldClock --------------------------------------------------------------------------------

// Only armatures go on a clock: anything else would be advanced as the wrong type.
bool clockMember(se::CallState& s, const char* name, bool adding) {
  auto* clock = static_cast<dragonBones::WorldClock*>(s.nativeThis());
  if (!clock) {
    JSB_REPORT_INVALID_NATIVE(name);
    return false;
  }
  if (s.args().size() != 1) return wrongCount(name, s.args().size(), 1);
  const se::Value& arg = s.args()[0];
  if (arg.isNull()) return true;
  const std::string member = adding ? "WorldClock_add" : "WorldClock_remove";
  if (!arg.isObject()) {
    ::jsb::reportDetail(SE_SOURCE_PATH, __LINE__, name,
                        (member + " argument isn't object").c_str());
    return false;
  }
  dragonBones::Armature* armature = nullptr;
  if (!seval_to_native_ptr(arg, &armature) || !armature) {
    ::jsb::reportDetail(SE_SOURCE_PATH, __LINE__, name,
                        (member + " argument get native ptr failed!").c_str());
    return false;
  }
  if (adding) {
    if (!armature->isInPool()) clock->add(armature);
  } else {
    clock->remove(armature);
  }
  return true;
}

bool js_gale_dragonbones_WorldClock_add(se::CallState& s) {
  return clockMember(s, "js_gale_dragonbones_WorldClock_add", true);
}

bool js_gale_dragonbones_WorldClock_remove(se::CallState& s) {
  return clockMember(s, "js_gale_dragonbones_WorldClock_remove", false);
}

// ---- Storage inside transform objects ---------------------------------------------------------

// The transforms and the matrix stored inside a transform object have script objects of their
// own, bound to the member's address. They are unbound together with the owner's script object
// (the owner's address may later hold another kit object), so this map keeps, per owner, the
// addresses of its members that reached script.
std::unordered_map<const void*, std::vector<void*>>& ownedValues() {
  static std::unordered_map<const void*, std::vector<void*>> values;
  return values;
}

// The one script object of `value`, stored inside `owner`; a new one is recorded for the owner.
template <typename T>
bool ownedValueToSeval(const dragonBones::TransformObject* owner, T* value, se::ScriptClass* cls,
                       se::Value* out, bool* isNew) {
  bool cached = false;
  if (!native_ptr_to_rooted_seval(value, cls, out, &cached)) return false;
  *isNew = !cached;
  if (*isNew) ownedValues()[owner].push_back(static_cast<void*>(value));
  return true;
}

void unbindOwnedValues(const void* owner) {
  auto& values = ownedValues();
  auto it = values.find(owner);
  if (it == values.end()) return;
  const std::vector<void*> addresses = std::move(it->second);
  values.erase(it);
  for (void* address : addresses) jsb::unbindDestroyedNative(address);
}

// global, origin and offset: the same script object on every read, kept alive from the owner's.
bool transformOf(se::CallState& s, const char* name,
                 dragonBones::Transform dragonBones::TransformObject::*member) {
  auto* object = static_cast<dragonBones::TransformObject*>(s.nativeThis());
  if (!object) {
    JSB_REPORT_INVALID_NATIVE(name);
    return false;
  }
  bool isNew = false;
  if (!ownedValueToSeval(object, &(object->*member), js_gale_dragonbones_Transform_class, &s.rval(),
                         &isNew))
    return false;
  if (isNew && s.thisObject() && s.rval().isObject())
    s.thisObject()->keepAlive(s.rval().toObject());
  return true;
}

bool js_gale_dragonbones_TransformObject_getGlobal(se::CallState& s) {
  return transformOf(s, "js_gale_dragonbones_TransformObject_getGlobal",
                     &dragonBones::TransformObject::global);
}

bool js_gale_dragonbones_TransformObject_getOrigin(se::CallState& s) {
  return transformOf(s, "js_gale_dragonbones_TransformObject_getOrigin",
                     &dragonBones::TransformObject::origin);
}

bool js_gale_dragonbones_TransformObject_getOffset(se::CallState& s) {
  return transformOf(s, "js_gale_dragonbones_TransformObject_getOffset",
                     &dragonBones::TransformObject::offset);
}

// ---- Data ------------------------------------------------------------------------------------

bool js_gale_dragonbones_AnimationState_getAnimationData(se::CallState& s) {
  auto* state = static_cast<dragonBones::AnimationState*>(s.nativeThis());
  if (!state) {
    JSB_REPORT_INVALID_NATIVE("js_gale_dragonbones_AnimationState_getAnimationData");
    return false;
  }
  if (!s.args().empty()) return wrongCount("getAnimationData", s.args().size(), 0);
  return native_ptr_to_rooted_seval(state->getAnimationData(),
                                    js_gale_dragonbones_AnimationData_class, &s.rval());
}

// A new plain object from name to the data's script object, in the map's (name) order; entries
// without a name are left out.
template <typename T>
bool dataMapOf(se::CallState& s, const char* name,
               std::map<std::string, T*> dragonBones::ArmatureData::*member, se::ScriptClass* cls) {
  auto* data = static_cast<dragonBones::ArmatureData*>(s.nativeThis());
  if (!data) {
    JSB_REPORT_INVALID_NATIVE(name);
    return false;
  }
  se::RootedObjectHolder result(se::Object::createPlainObject());
  if (!result) return false;
  for (const auto& entry : data->*member) {
    if (entry.first.empty()) continue;
    se::Value value;
    native_ptr_to_rooted_seval(entry.second, cls, &value);
    result->setProperty(entry.first.c_str(), value);
  }
  s.rval().setObject(result, false);
  return true;
}

bool js_gale_dragonbones_ArmatureData_get_animations(se::CallState& s) {
  return dataMapOf(s, "js_gale_dragonbones_ArmatureData_get_animations",
                   &dragonBones::ArmatureData::animations, js_gale_dragonbones_AnimationData_class);
}

bool js_gale_dragonbones_ArmatureData_get_bones(se::CallState& s) {
  return dataMapOf(s, "js_gale_dragonbones_ArmatureData_get_bones",
                   &dragonBones::ArmatureData::bones, js_gale_dragonbones_BoneData_class);
}

bool js_gale_dragonbones_ArmatureData_get_skins(se::CallState& s) {
  return dataMapOf(s, "js_gale_dragonbones_ArmatureData_get_skins",
                   &dragonBones::ArmatureData::skins, js_gale_dragonbones_SkinData_class);
}

bool js_gale_dragonbones_ArmatureData_get_slots(se::CallState& s) {
  return dataMapOf(s, "js_gale_dragonbones_ArmatureData_get_slots",
                   &dragonBones::ArmatureData::slots, js_gale_dragonbones_SlotData_class);
}

bool js_gale_dragonbones_DragonBonesData_get_armatureNames(se::CallState& s) {
  auto* data = static_cast<dragonBones::DragonBonesData*>(s.nativeThis());
  if (!data) {
    JSB_REPORT_INVALID_NATIVE("js_gale_dragonbones_DragonBonesData_get_armatureNames");
    return false;
  }
  if (!std_vector_string_to_seval(data->getArmatureNames(), &s.rval())) {
    ::jsb::reportDetail(SE_SOURCE_PATH, __LINE__,
                        "js_gale_dragonbones_DragonBonesData_get_armatureNames",
                        "Convert ArmatureNames to se::Value failed!");
    return false;
  }
  return true;
}

// ---- Factories: slot displays ------------------------------------------------------------------

bool js_gale_dragonbones_BaseFactory_replaceSlotDisplay(se::CallState& s) {
  static const char* const kName = "js_gale_dragonbones_BaseFactory_replaceSlotDisplay";
  auto* factory = static_cast<dragonBones::BaseFactory*>(s.nativeThis());
  if (!factory) {
    JSB_REPORT_INVALID_NATIVE(kName);
    return false;
  }
  const auto& args = s.args();
  if (args.size() != 5 && args.size() != 6) return wrongCount(kName, args.size(), 6);
  std::string names[4];
  dragonBones::Slot* slot = nullptr;
  int32_t displayIndex = -1;
  bool ok = true;
  for (int i = 0; i < 4; ++i) ok &= seval_to_std_string(args[i], &names[i]);
  ok &= seval_to_native_ptr(args[4], &slot);
  if (args.size() == 6) ok &= seval_to_int32(args[5], &displayIndex);
  if (!ok) {
    JSB_REPORT_BAD_ARGUMENTS(kName);
    return false;
  }
  factory->replaceSlotDisplay(names[0], names[1], names[2], names[3], slot, displayIndex);
  return true;
}

// ---- Slots -------------------------------------------------------------------------------------

bool js_gale_dragonbones_Slot_get_name(se::CallState& s) {
  auto* slot = static_cast<dragonBones::Slot*>(s.nativeThis());
  if (!slot) {
    JSB_REPORT_INVALID_NATIVE("js_gale_dragonbones_Slot_get_name");
    return false;
  }
  return std_string_to_seval(slot->name, &s.rval());
}

// An image or mesh display (an engine node): its script object, else a new DBGESprite object for
// the kit's own sprites and one of the node's own class for any other node.
bool nodeDisplayToSeval(void* display, se::Value* out) {
  auto* node = static_cast<gale::Node*>(display);
  if (auto* sprite = dynamic_cast<dragonBones::DBGESprite*>(node))
    return native_ptr_to_seval(sprite, js_gale_dragonbones_DBGESprite_class, out);
  return native_ptr_to_seval(node, out);
}

using SlotDisplayGetter = void* (dragonBones::Slot::*)() const;

// Arguments are ignored.
bool slotDisplay(se::CallState& s, const char* name, SlotDisplayGetter getter) {
  auto* slot = static_cast<dragonBones::Slot*>(s.nativeThis());
  if (!slot) {
    JSB_REPORT_INVALID_NATIVE(name);
    return false;
  }
  void* display = (slot->*getter)();
  if (display == nullptr) {
    s.rval().setNull();
    return true;
  }
  // A child armature is shown through its display node.
  if (getter == &dragonBones::Slot::getDisplay &&
      slot->getDisplayType() == dragonBones::DisplayType::Armature) {
    auto* armature = static_cast<dragonBones::Armature*>(display);
    auto* node = dynamic_cast<dragonBones::GEArmatureDisplay*>(armature->getDisplay());
    return native_ptr_to_seval(node, js_gale_dragonbones_GEArmatureDisplay_class, &s.rval());
  }
  nodeDisplayToSeval(display, &s.rval());
  return true;
}

bool js_gale_dragonbones_Slot_getDisplay(se::CallState& s) {
  return slotDisplay(s, "js_gale_dragonbones_Slot_getDisplay", &dragonBones::Slot::getDisplay);
}

bool js_gale_dragonbones_Slot_getRawDisplay(se::CallState& s) {
  return slotDisplay(s, "js_gale_dragonbones_Slot_getRawDisplay",
                     &dragonBones::Slot::getRawDisplay);
}

bool js_gale_dragonbones_Slot_getMeshDisplay(se::CallState& s) {
  return slotDisplay(s, "js_gale_dragonbones_Slot_getMeshDisplay",
                     &dragonBones::Slot::getMeshDisplay);
}

// The display must fit its type: an armature only as 1, an engine sprite (or nothing) only as 0
// or 2, so that the kit never uses an object as the wrong kind.
bool js_gale_dragonbones_Slot_setDisplay(se::CallState& s) {
  static const char* const kName = "js_gale_dragonbones_Slot_setDisplay";
  const auto& args = s.args();
  if (args.size() != 2) return wrongCount(kName, args.size(), 2);
  dragonBones::Armature* armature = nullptr;
  gale::Sprite* sprite = nullptr;
  const bool converted = args[0].isNullOrUndefined() ||
                         (seval_to_native_ptr(args[0], &armature) && armature) ||
                         (seval_to_native_ptr(args[0], &sprite) && sprite);
  if (!converted) {
    ::jsb::reportDetail(SE_SOURCE_PATH, __LINE__, kName,
                        "Convert se::Value to dragonBones::DBGESprite failed!");
    return false;
  }
  int32_t type = 0;
  const bool fits = seval_to_int32(args[1], &type) &&
                    (armature ? type == static_cast<int32_t>(dragonBones::DisplayType::Armature)
                              : type == static_cast<int32_t>(dragonBones::DisplayType::Image) ||
                                    type == static_cast<int32_t>(dragonBones::DisplayType::Mesh));
  if (!fits) {
    ::jsb::reportDetail(SE_SOURCE_PATH, __LINE__, kName,
                        "Convert se::Value to dragonBones::DisplayType failed!");
    return false;
  }
  auto* slot = static_cast<dragonBones::Slot*>(s.nativeThis());
  if (!slot) {
    JSB_REPORT_INVALID_NATIVE(kName);
    return false;
  }
  void* display = armature ? static_cast<void*>(armature)
                           : static_cast<void*>(static_cast<gale::Node*>(sprite));
  slot->setDisplay(display, static_cast<dragonBones::DisplayType>(type));
  return true;
}

// ---- Entries -----------------------------------------------------------------------------------

#define DRAGONBONES_METHOD(body, cls)                                      \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {     \
    jsb::runMethodEntry(info, body, cls, #body, SE_SOURCE_PATH, __LINE__); \
  }

DRAGONBONES_METHOD(js_gale_dragonbones_Armature_getAnimation, js_gale_dragonbones_Armature_class)
DRAGONBONES_METHOD(js_gale_dragonbones_Armature_getArmatureData, js_gale_dragonbones_Armature_class)
DRAGONBONES_METHOD(js_gale_dragonbones_Armature_getDisplay, js_gale_dragonbones_Armature_class)
DRAGONBONES_METHOD(js_gale_dragonbones_Armature_getSlots, js_gale_dragonbones_Armature_class)
DRAGONBONES_METHOD(js_gale_dragonbones_GEArmatureDisplay_getAnimation,
                   js_gale_dragonbones_GEArmatureDisplay_class)
DRAGONBONES_METHOD(js_gale_dragonbones_GEFactory_parseTextureAtlasData,
                   js_gale_dragonbones_GEFactory_class)
DRAGONBONES_METHOD(js_gale_dragonbones_WorldClock_add, js_gale_dragonbones_WorldClock_class)
DRAGONBONES_METHOD(js_gale_dragonbones_WorldClock_remove, js_gale_dragonbones_WorldClock_class)
DRAGONBONES_METHOD(js_gale_dragonbones_AnimationState_getAnimationData,
                   js_gale_dragonbones_AnimationState_class)
DRAGONBONES_METHOD(js_gale_dragonbones_BaseFactory_replaceSlotDisplay,
                   js_gale_dragonbones_BaseFactory_class)
DRAGONBONES_METHOD(js_gale_dragonbones_Slot_getRawDisplay, js_gale_dragonbones_Slot_class)
DRAGONBONES_METHOD(js_gale_dragonbones_Slot_getDisplay, js_gale_dragonbones_Slot_class)
DRAGONBONES_METHOD(js_gale_dragonbones_Slot_getMeshDisplay, js_gale_dragonbones_Slot_class)
DRAGONBONES_METHOD(js_gale_dragonbones_Slot_setDisplay, js_gale_dragonbones_Slot_class)

#undef DRAGONBONES_METHOD

#define DRAGONBONES_GETTER(body, cls)                                                       \
  void body##_entry(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) { \
    jsb::runGetterEntry(info, body, cls, #body, SE_SOURCE_PATH, __LINE__);                  \
  }

DRAGONBONES_GETTER(js_gale_dragonbones_ArmatureData_get_animations,
                   js_gale_dragonbones_ArmatureData_class)
DRAGONBONES_GETTER(js_gale_dragonbones_ArmatureData_get_bones,
                   js_gale_dragonbones_ArmatureData_class)
DRAGONBONES_GETTER(js_gale_dragonbones_ArmatureData_get_skins,
                   js_gale_dragonbones_ArmatureData_class)
DRAGONBONES_GETTER(js_gale_dragonbones_ArmatureData_get_slots,
                   js_gale_dragonbones_ArmatureData_class)
DRAGONBONES_GETTER(js_gale_dragonbones_DragonBonesData_get_armatureNames,
                   js_gale_dragonbones_DragonBonesData_class)
DRAGONBONES_GETTER(js_gale_dragonbones_TransformObject_getGlobal,
                   js_gale_dragonbones_TransformObject_class)
DRAGONBONES_GETTER(js_gale_dragonbones_TransformObject_getOrigin,
                   js_gale_dragonbones_TransformObject_class)
DRAGONBONES_GETTER(js_gale_dragonbones_TransformObject_getOffset,
                   js_gale_dragonbones_TransformObject_class)
DRAGONBONES_GETTER(js_gale_dragonbones_Slot_get_name, js_gale_dragonbones_Slot_class)

#undef DRAGONBONES_GETTER

void js_gale_dragonbones_GEFactory_getFactory_entry(
    const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runStaticEntry(info, js_gale_dragonbones_GEFactory_getFactory,
                      "js_gale_dragonbones_GEFactory_getFactory", SE_SOURCE_PATH, __LINE__);
}

// A hand-written method (entry set) or read-only property (getter set) of a prototype.
struct Addition {
  se::Object** prototype;
  const char* name;
  v8::FunctionCallback entry;
  v8::AccessorNameGetterCallback getter;
};

void addMembers(const Addition* begin, const Addition* end) {
  for (const Addition* a = begin; a != end; ++a) {
    if (!*a->prototype) continue;
    if (a->getter)
      (*a->prototype)->defineProperty(a->name, a->getter, nullptr);
    else
      (*a->prototype)->defineFunction(a->name, a->entry);
  }
}

// A bone data's parent chain from `parent` up reaches `bone`.
bool reachesInParents(const dragonBones::BoneData* parent, const dragonBones::BoneData* bone) {
  for (; parent != nullptr; parent = parent->parent)
    if (parent == bone) return true;
  return false;
}

// Deletes `object` when it is still live and not pooled at this moment.
void deleteIfLive(dragonBones::BaseObject* object) {
  if (dragonBones::BaseObject::isLive(object) && !object->isInPool()) delete object;
}

}  // namespace

void jsb_dragonbones_onObjectReleased(dragonBones::BaseObject* object, int /*code*/) {
  jsb::unbindDestroyedNative(static_cast<void*>(object));
  if (!ownedValues().empty()) unbindOwnedValues(object);
}

bool jsb_dragonbones_checkReturnToPool(se::CallState&, const jsb::ReportSite& site,
                                       dragonBones::BaseObject* object) {
  auto* data = dynamic_cast<dragonBones::DragonBonesData*>(object);
  if (object->isOwned() || (data && data->isInUse())) {
    jsb::report(site, " : object is in use");
    return false;
  }
  return true;
}

bool jsb_dragonbones_checkSetParent(se::CallState&, const jsb::ReportSite& site,
                                    dragonBones::TransformObject* object,
                                    dragonBones::Bone* parent) {
  if (parent == nullptr) return true;
  auto* bone = dynamic_cast<dragonBones::Bone*>(object);
  if (parent == object || parent->getArmature() != object->getArmature() ||
      (bone && bone->contains(parent))) {
    jsb::report(site, " : Error processing arguments");
    return false;
  }
  return true;
}

bool jsb_dragonbones_checkSetArmature(se::CallState&, const jsb::ReportSite& site,
                                      dragonBones::TransformObject* object,
                                      dragonBones::Armature* armature) {
  if (armature == object->getArmature()) return true;
  auto* bone = dynamic_cast<dragonBones::Bone*>(object);
  const dragonBones::Bone* parent = object->getParent();
  const dragonBones::Bone* target = bone ? bone->getIK() : nullptr;
  if ((parent && parent->getArmature() != armature) ||
      (target && target->getArmature() != armature)) {
    jsb::report(site, " : Error processing arguments");
    return false;
  }
  return true;
}

bool jsb_dragonbones_getGlobalTransformMatrix(se::CallState& s,
                                              dragonBones::TransformObject* object) {
  bool isNew = false;
  return ownedValueToSeval(object, object->globalTransformMatrix, js_gale_dragonbones_Matrix_class,
                           &s.rval(), &isNew);
}

bool jsb_dragonbones_assignGlobalTransformMatrix(se::CallState&, const jsb::ReportSite& site,
                                                 dragonBones::TransformObject* object,
                                                 dragonBones::Matrix* matrix) {
  if (matrix == nullptr) {
    jsb::report(site, " : Error processing new value");
    return false;
  }
  *object->globalTransformMatrix = *matrix;
  return true;
}

bool jsb_dragonbones_assignBoneDataParent(se::CallState&, const jsb::ReportSite& site,
                                          dragonBones::BoneData* bone,
                                          dragonBones::BoneData* parent) {
  if (parent && (parent->getOwner() != bone->getOwner() || reachesInParents(parent, bone))) {
    jsb::report(site, " : Error processing new value");
    return false;
  }
  bone->parent = parent;
  return true;
}

bool jsb_dragonbones_assignSlotDataParent(se::CallState&, const jsb::ReportSite& site,
                                          dragonBones::SlotData* slot,
                                          dragonBones::BoneData* parent) {
  if (parent && parent->getOwner() != slot->getOwner()) {
    jsb::report(site, " : Error processing new value");
    return false;
  }
  slot->parent = parent;
  return true;
}

void jsb_dragonbones_cleanupLiveObjects() {
  using dragonBones::BaseObject;
  // Every script object is gone with the engine.
  ownedValues().clear();
  // The shared factory's script object is gone with the engine; the factory goes now.
  dragonBones::GEFactory::destroyInstance();
  dragonBones::WorldClock& clock = dragonBones::WorldClock::clock;
  clock.clear();
  clock.time = 0.0f;
  clock.timeScale = 1.0f;

  std::vector<BaseObject*> live = BaseObject::getLiveObjects();
  se::logDebug("D/jsbridge (688): Starting to cleanup dragonbones object, count: %d\n",
               static_cast<int>(live.size()));
  // Armatures first: an armature deleted after its data would release its use of freed data.
  for (BaseObject* object : live)
    if (BaseObject::isLive(object) && dynamic_cast<dragonBones::Armature*>(object))
      deleteIfLive(object);
  BaseObject::clearPool(0);

  live = BaseObject::getLiveObjects();
  se::logDebug("D/jsbridge (707): After first cleanup, dragonbones object remained count: %d\n",
               static_cast<int>(live.size()));
  for (BaseObject* object : live) deleteIfLive(object);
  BaseObject::clearPool(0);

  live = BaseObject::getLiveObjects();
  se::logDebug("D/jsbridge (723): After second cleanup, dragonbones object remained count: %d\n",
               static_cast<int>(live.size()));
  for (BaseObject* object : live)
    se::logDebug("D/jsbridge (728): Leak dragonbones object: %s, %p\n", typeid(*object).name(),
                 static_cast<void*>(object));
  BaseObject::forgetLiveObjects();
}

bool js_dragonbones_manual_register_all(se::Object* global) {
  const Addition first[] = {
      {&js_gale_dragonbones_Armature_prototype, "getAnimation",
       js_gale_dragonbones_Armature_getAnimation_entry, nullptr},
      {&js_gale_dragonbones_Armature_prototype, "getArmatureData",
       js_gale_dragonbones_Armature_getArmatureData_entry, nullptr},
      {&js_gale_dragonbones_Armature_prototype, "getDisplay",
       js_gale_dragonbones_Armature_getDisplay_entry, nullptr},
      {&js_gale_dragonbones_Armature_prototype, "getSlots",
       js_gale_dragonbones_Armature_getSlots_entry, nullptr},
      {&js_gale_dragonbones_GEArmatureDisplay_prototype, "getAnimation",
       js_gale_dragonbones_GEArmatureDisplay_getAnimation_entry, nullptr},
      {&js_gale_dragonbones_AnimationState_prototype, "getAnimationData",
       js_gale_dragonbones_AnimationState_getAnimationData_entry, nullptr},
      {&js_gale_dragonbones_ArmatureData_prototype, "animations", nullptr,
       js_gale_dragonbones_ArmatureData_get_animations_entry},
      {&js_gale_dragonbones_ArmatureData_prototype, "bones", nullptr,
       js_gale_dragonbones_ArmatureData_get_bones_entry},
      {&js_gale_dragonbones_ArmatureData_prototype, "skins", nullptr,
       js_gale_dragonbones_ArmatureData_get_skins_entry},
      {&js_gale_dragonbones_ArmatureData_prototype, "slots", nullptr,
       js_gale_dragonbones_ArmatureData_get_slots_entry},
      {&js_gale_dragonbones_DragonBonesData_prototype, "armatureNames", nullptr,
       js_gale_dragonbones_DragonBonesData_get_armatureNames_entry},
      {&js_gale_dragonbones_BaseFactory_prototype, "replaceSlotDisplay",
       js_gale_dragonbones_BaseFactory_replaceSlotDisplay_entry, nullptr},
      {&js_gale_dragonbones_GEFactory_prototype, "parseTextureAtlasData",
       js_gale_dragonbones_GEFactory_parseTextureAtlasData_entry, nullptr},
  };
  addMembers(std::begin(first), std::end(first));

  se::Value ns;
  se::Value clockClass;
  if (global->getProperty("dragonBones", &ns) && ns.isObject() &&
      ns.toObject()->getProperty("WorldClock", &clockClass) && clockClass.isObject() &&
      js_gale_dragonbones_WorldClock_class) {
    // Not rooted: the class object's property keeps it, and each start makes a new one. Its
    // creation reference belongs to the binding, given back when the object is finalized.
    se::Object* clock = se::Object::createInstanceOf(js_gale_dragonbones_WorldClock_class);
    if (clock) {
      clock->setPrivateData(static_cast<void*>(&dragonBones::WorldClock::clock));
      clockClass.toObject()->setProperty("clock", se::Value(clock));
    }
  }
  const Addition clockMembers[] = {
      {&js_gale_dragonbones_WorldClock_prototype, "add", js_gale_dragonbones_WorldClock_add_entry,
       nullptr},
      {&js_gale_dragonbones_WorldClock_prototype, "remove",
       js_gale_dragonbones_WorldClock_remove_entry, nullptr},
  };
  addMembers(std::begin(clockMembers), std::end(clockMembers));

  se::Value factoryClass;
  if (ns.isObject() && ns.toObject()->getProperty("GEFactory", &factoryClass) &&
      factoryClass.isObject())
    factoryClass.toObject()->defineFunction("getFactory",
                                            js_gale_dragonbones_GEFactory_getFactory_entry);

  const Addition last[] = {
      {&js_gale_dragonbones_TransformObject_prototype, "global", nullptr,
       js_gale_dragonbones_TransformObject_getGlobal_entry},
      {&js_gale_dragonbones_TransformObject_prototype, "origin", nullptr,
       js_gale_dragonbones_TransformObject_getOrigin_entry},
      {&js_gale_dragonbones_TransformObject_prototype, "offset", nullptr,
       js_gale_dragonbones_TransformObject_getOffset_entry},
      {&js_gale_dragonbones_Slot_prototype, "name", nullptr,
       js_gale_dragonbones_Slot_get_name_entry},
      {&js_gale_dragonbones_Slot_prototype, "getRawDisplay",
       js_gale_dragonbones_Slot_getRawDisplay_entry, nullptr},
      {&js_gale_dragonbones_Slot_prototype, "getDisplay", js_gale_dragonbones_Slot_getDisplay_entry,
       nullptr},
      {&js_gale_dragonbones_Slot_prototype, "getMeshDisplay",
       js_gale_dragonbones_Slot_getMeshDisplay_entry, nullptr},
      {&js_gale_dragonbones_Slot_prototype, "setDisplay", js_gale_dragonbones_Slot_setDisplay_entry,
       nullptr},
  };
  addMembers(std::begin(last), std::end(last));

  dragonBones::BaseObject::setObjectReleaseHook(jsb_dragonbones_onObjectReleased);
  se::ScriptEngine::getInstance()->addAfterCleanupHook(jsb_dragonbones_cleanupLiveObjects);
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
