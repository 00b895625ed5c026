/*
 * Lines up what has to run when the script engine starts and when it is cleaned up. kEntries is
 * the one ordered table; registerScriptModules hands its present entries to the engine, each
 * wrapped in its own runEntry instance that logs a failure and passes it on. The hooks frame them:
 * the class type map is created before the engine's init, the autorelease pool is emptied on both
 * sides of its cleanup, and the map is destroyed last. Later entries may build on earlier ones, so
 * the table's order is part of its meaning.
 */
#include "app/ModuleRegistry.h"

#include <utility>

#include "app/ScriptHost.h"
#include "app/jsb_gale_win32_extra_auto.h"
#include "bindings/auto/jsb_box2d_auto.h"
#include "bindings/auto/jsb_gale_audioengine_auto.h"
#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/auto/jsb_gale_dragonbones_auto.h"
#include "bindings/auto/jsb_gale_extension_auto.h"
#include "bindings/auto/jsb_gale_network_auto.h"
#include "bindings/auto/jsb_gale_spine_auto.h"
#include "bindings/auto/jsb_gale_ui_auto.h"
#include "bindings/auto/jsb_studio_auto.h"
#include "bindings/auto/jsb_studio_camera_auto.h"
#include "bindings/auto/jsb_studio_graphics_auto.h"
#include "bindings/auto/jsb_studio_physics_auto.h"
#include "bindings/manual/jsb_box2d_manual.h"
#include "bindings/manual/jsb_classtype.h"
#include "bindings/manual/jsb_dragonbones_manual.h"
#include "bindings/manual/jsb_gale_extension_manual.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_node.h"
#include "bindings/manual/jsb_opengl_manual.h"
#include "bindings/manual/jsb_socketio.h"
#include "bindings/manual/jsb_spine_manual.h"
#include "bindings/manual/jsb_studio_manual.h"
#include "bindings/manual/jsb_studio_physics_manual.h"
#include "bindings/manual/jsb_ui_manual.h"
#include "bindings/manual/jsb_websocket.h"
#include "bindings/manual/jsb_xmlhttprequest.h"
#include "engine/base/AutoreleasePool.h"

// Has the signature of a registration function so that it can sit in the table; the global object
// is not needed. It reports success whatever the script did, because false would stop the list.
bool runPrepareScript(se::Object*) {
  runScriptFile("script/jsb_prepare.js");
  return true;
}

// Works like runPrepareScript; as the last entry it runs after the other registrations.
bool runBootScript(se::Object*) {
  runScriptFile("script/jsb_boot.js");
  return true;
}

namespace {

// Every position of the list; an entry whose interface is not built yet has no function.
constexpr ModuleEntry kEntries[] = {
    {1, "js_global_register_all", js_global_register_all},
    {2, "runPrepareScript", runPrepareScript},
    {3, "js_gale_register_all", js_gale_register_all},
    {4, "js_node_register_all", js_node_register_all},
    {5, "js_gale_manual_register_all", js_gale_manual_register_all},
    {6, "js_opengl_register_all", js_opengl_register_all},
    {7, "js_gale_audioengine_register_all", js_gale_audioengine_register_all},
    {8, "js_gale_ui_register_all", js_gale_ui_register_all},
    {9, "js_gale_ui_manual_register_all", js_gale_ui_manual_register_all},
    {10, "js_gale_spine_register_all", js_gale_spine_register_all},
    {11, "js_spine_manual_register_all", js_spine_manual_register_all},
    {12, "js_gale_dragonbones_register_all", js_gale_dragonbones_register_all},
    {13, "js_dragonbones_manual_register_all", js_dragonbones_manual_register_all},
    {14, "js_box2dclasses_register_all", js_box2dclasses_register_all},
    {15, "js_box2d_manual_register_all", js_box2d_manual_register_all},
    {16, "js_studio_physics_register_all", js_studio_physics_register_all},
    {17, "js_studio_physics_manual_register_all", js_studio_physics_manual_register_all},
    {18, "js_studio_camera_register_all", js_studio_camera_register_all},
    {19, "js_studio_graphics_register_all", js_studio_graphics_register_all},
    {20, "js_gale_network_register_all", js_gale_network_register_all},
    {21, "js_xmlhttprequest_register_all", js_xmlhttprequest_register_all},
    {22, "js_websocket_register_all", js_websocket_register_all},
    {23, "js_socketio_register_all", js_socketio_register_all},
    {24, "js_studio_register_all", js_studio_register_all},
    {25, "js_studio_manual_register_all", js_studio_manual_register_all},
    {26, "js_gale_extension_register_all", js_gale_extension_register_all},
    {27, "js_gale_extension_manual_register_all", js_gale_extension_manual_register_all},
    {28, "js_GaleWin32Extra_register_all", js_GaleWin32Extra_register_all},
    {29, "runBootScript", runBootScript},
};
constexpr std::size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];
// Checks the count alone. The position numbers are written by hand, so a new entry in the middle
// means renumbering those after it and changing this number.
static_assert(kEntryCount == 29, "the registration list has 29 positions");

// Runs entry I; a failure (which stops the list) is named, so a half-installed interface shows.
template <std::size_t I>
bool runEntry(se::Object* global) {
  const ModuleEntry& entry = kEntries[I];
  // Called without a null check, because addEntries registers runEntry<I> just for entries that
  // have a function.
  const bool ok = entry.function(global);
  if (!ok)
    SE_LOGE_AT(__LINE__, "registration entry %d (%s) failed; the entries after it were not run\n",
               entry.position, entry.name);
  // The result goes back to the engine unchanged; the log line above does not replace it.
  return ok;
}

constexpr bool isPresent(const ModuleEntry& entry) { return entry.function != nullptr; }

// The engine takes a plain function pointer, which has no room for an entry number, so the number
// becomes a template argument and each present entry gets a function of its own. The comma fold
// evaluates from left to right, which keeps the table's order. An entry without a function falls
// to void() and adds nothing, and the others keep their positions.
template <std::size_t... I>
void addEntries(se::ScriptEngine* engine, std::index_sequence<I...>) {
  ((isPresent(kEntries[I]) ? engine->addModuleRegisterFunction(runEntry<I>) : void()), ...);
}

void moduleBeforeInitHook() { ClassTypeMap::init(); }

// Collects garbage and empties the pool while the engine is still up. It takes two rounds because
// the objects the first clear releases may have held others, which the second collection can then
// reach.
void moduleBeforeCleanupHook() {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  for (int i = 0; i < 2; ++i) {
    engine->garbageCollect();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
}

// The pool is emptied before the map is destroyed, so destructors run by this clear still have the
// type map.
void moduleAfterCleanupHook() {
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  ClassTypeMap::destroy();
}

// Where entry 4 puts the node-event callback.
bool installNodeEventCallback(NodeEventCallback callback) {
  return ScriptHost::getInstance()->setNodeEventCallback(callback);
}

}  // namespace

// The pointer leads to a static table: it stays valid for the whole process and must not be freed.
// count must not be null.
const ModuleEntry* moduleEntries(std::size_t* count) {
  *count = kEntryCount;
  return kEntries;
}

bool registerScriptModules() {
  // Comes before the entries are added, so the setter is in place when entry 4 hands over its
  // callback.
  setNodeEventCallbackSetter(installNodeEventCallback);
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->addBeforeInitHook(moduleBeforeInitHook);
  engine->addBeforeCleanupHook(moduleBeforeCleanupHook);
  addEntries(engine, std::make_index_sequence<kEntryCount>());
  engine->addAfterCleanupHook(moduleAfterCleanupHook);
  return true;
}
