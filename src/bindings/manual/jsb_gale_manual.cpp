/*
 * Adds the hand-written parts of the engine-core classes: one entry calls the registration steps
 * in turn and drops their results, so a step that fails does not stop the later ones. The retain
 * and release step lives here too and finds its classes by name in the ge namespace.
 */
#include "bindings/manual/jsb_gale_manual.h"

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_event_listener_create.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_held_memory.h"
#include "bindings/manual/jsb_touch_dispatch_hooks.h"

namespace {

// Reads neither the arguments nor the native object and sets no result, so one body serves both
// names on all the listed classes.
bool js_noopRetainRelease(se::CallState& /*s*/) { return true; }
SE_BIND_FUNC(js_noopRetainRelease)

// Reads ge[name].prototype; null when the class is not registered.
se::Object* prototypeOf(se::Object* ns, const char* name) {
  se::Value ctor;
  if (!ns->getProperty(name, &ctor) || !ctor.isObject()) return nullptr;
  se::Value proto;
  if (!ctor.toObject()->getProperty("prototype", &proto) || !proto.isObject()) return nullptr;
  // The reference taken here outlives the local values, whose own hold ends with this function;
  // the caller gives it back with decRef.
  proto.toObject()->incRef();
  return proto.toObject();
}

}  // namespace

bool js_gale_manual_addRetainRelease(se::Object* global) {
  static const char* const kClasses[] = {"Action",        "SpriteFrame", "Node",
                                         "EventListener", "GLProgram",   "Scheduler",
                                         "ActionManager", "Texture2D",   "Touch"};
  se::Object* ns = getOrCreateNamespace(global, "ge");
  if (!ns) return false;
  for (const char* name : kClasses) {
    se::Object* proto = prototypeOf(ns, name);
    if (!proto) continue;
    proto->defineFunction("retain", js_noopRetainRelease_entry);
    proto->defineFunction("release", js_noopRetainRelease_entry);
    proto->decRef();
  }
  ns->decRef();
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}

bool js_gale_manual_register_all(se::Object* global) {
  js_gale_manual_registerPlistParser(global);
  js_gale_manual_registerLocalStorage(global);
  js_gale_manual_registerEventListeners(global);
  js_gale_manual_registerActions(global);
  js_gale_manual_addRetainRelease(global);
  js_gale_manual_registerTexParameters(global);
  js_gale_manual_registerTiles(global);
  js_gale_manual_registerTouchDispatchHooks();
  js_gale_manual_installTextureHooks();
  js_gale_manual_installGLProgramHooks();
  jsb::watchHeldMemory();
  return true;
}
