#include "bindings/manual/jsb_dragonbones_manual.h"

#include <typeinfo>
#include <vector>

#include "bindings/auto/jsb_gale_dragonbones_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_object_release.h"
#include "bindings/manual/jsb_template.h"
#include "engine/renderer/Texture2D.h"
#include "kits/dragonbones/Animation.h"
#include "kits/dragonbones/Armature.h"
#include "kits/dragonbones/BaseObject.h"
#include "kits/dragonbones/DragonBonesData.h"
#include "kits/dragonbones/GEArmatureDisplay.h"
#include "kits/dragonbones/GEFactory.h"
#include "kits/dragonbones/Slot.h"
#include "kits/dragonbones/TextureAtlasData.h"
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
bool clockArmature(se::CallState& s, const char* name, dragonBones::WorldClock** clock,
                   dragonBones::Armature** armature) {
  *clock = static_cast<dragonBones::WorldClock*>(s.nativeThis());
  if (!*clock) {
    ::jsb::reportFunction(SE_SOURCE_PATH, __LINE__, name, " : Invalid Native Object");
    return false;
  }
  if (s.args().size() != 1) return wrongCount(name, s.args().size(), 1);
  return seval_to_native_ptr(s.args()[0], armature);
}

bool js_gale_dragonbones_WorldClock_add(se::CallState& s) {
  dragonBones::WorldClock* clock = nullptr;
  dragonBones::Armature* armature = nullptr;
  if (!clockArmature(s, "js_gale_dragonbones_WorldClock_add", &clock, &armature)) {
    if (clock && s.args().size() == 1)
      se::logError("WorldClock_add argument get native ptr failed!\n");
    return false;
  }
  if (armature && !armature->isInPool()) clock->add(armature);
  return true;
}

bool js_gale_dragonbones_WorldClock_remove(se::CallState& s) {
  dragonBones::WorldClock* clock = nullptr;
  dragonBones::Armature* armature = nullptr;
  if (!clockArmature(s, "js_gale_dragonbones_WorldClock_remove", &clock, &armature)) {
    if (clock && s.args().size() == 1)
      se::logError("WorldClock_remove argument get native ptr failed!\n");
    return false;
  }
  if (armature) clock->remove(armature);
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

#undef DRAGONBONES_METHOD

void js_gale_dragonbones_GEFactory_getFactory_entry(
    const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runStaticEntry(info, js_gale_dragonbones_GEFactory_getFactory,
                      "js_gale_dragonbones_GEFactory_getFactory", SE_SOURCE_PATH, __LINE__);
}

struct Addition {
  se::Object** prototype;
  const char* name;
  v8::FunctionCallback entry;
};

void addFunctions(const Addition* begin, const Addition* end) {
  for (const Addition* a = begin; a != end; ++a)
    if (*a->prototype) (*a->prototype)->defineFunction(a->name, a->entry);
}

// Deletes `object` when it is still live and not pooled at this moment.
void deleteIfLive(dragonBones::BaseObject* object) {
  if (dragonBones::BaseObject::isLive(object) && !object->isInPool()) delete object;
}

}  // namespace

void jsb_dragonbones_onObjectReleased(dragonBones::BaseObject* object, int /*code*/) {
  jsb::unbindDestroyedNative(static_cast<void*>(object));
}

void jsb_dragonbones_cleanupLiveObjects() {
  using dragonBones::BaseObject;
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
       js_gale_dragonbones_Armature_getAnimation_entry},
      {&js_gale_dragonbones_Armature_prototype, "getArmatureData",
       js_gale_dragonbones_Armature_getArmatureData_entry},
      {&js_gale_dragonbones_Armature_prototype, "getDisplay",
       js_gale_dragonbones_Armature_getDisplay_entry},
      {&js_gale_dragonbones_Armature_prototype, "getSlots",
       js_gale_dragonbones_Armature_getSlots_entry},
      {&js_gale_dragonbones_GEArmatureDisplay_prototype, "getAnimation",
       js_gale_dragonbones_GEArmatureDisplay_getAnimation_entry},
      {&js_gale_dragonbones_GEFactory_prototype, "parseTextureAtlasData",
       js_gale_dragonbones_GEFactory_parseTextureAtlasData_entry},
  };
  addFunctions(std::begin(first), std::end(first));

  se::Value ns;
  se::Value clockClass;
  if (global->getProperty("dragonBones", &ns) && ns.isObject() &&
      ns.toObject()->getProperty("WorldClock", &clockClass) && clockClass.isObject() &&
      js_gale_dragonbones_WorldClock_class) {
    // Not rooted: the class object's property keeps it, and each start makes a new one.
    se::Object* clock = se::Object::createInstanceOf(js_gale_dragonbones_WorldClock_class);
    if (clock) {
      clock->setPrivateData(static_cast<void*>(&dragonBones::WorldClock::clock));
      clockClass.toObject()->setProperty("clock", se::Value(clock));
      clock->decRef();
    }
  }
  const Addition clockMembers[] = {
      {&js_gale_dragonbones_WorldClock_prototype, "add", js_gale_dragonbones_WorldClock_add_entry},
      {&js_gale_dragonbones_WorldClock_prototype, "remove",
       js_gale_dragonbones_WorldClock_remove_entry},
  };
  addFunctions(std::begin(clockMembers), std::end(clockMembers));

  se::Value factoryClass;
  if (ns.isObject() && ns.toObject()->getProperty("GEFactory", &factoryClass) &&
      factoryClass.isObject())
    factoryClass.toObject()->defineFunction("getFactory",
                                            js_gale_dragonbones_GEFactory_getFactory_entry);

  dragonBones::BaseObject::setObjectReleaseHook(jsb_dragonbones_onObjectReleased);
  se::ScriptEngine::getInstance()->addAfterCleanupHook(jsb_dragonbones_cleanupLiveObjects);
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
