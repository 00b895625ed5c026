#pragma once

// The script side of the benchmarks that run the engine-core bindings, set up as the executable
// sets it up: ScriptHost as the engine's protocol object, node events forwarded to script, and
// the keep-alive links of the game's boot script.
#include "app/ScriptHost.h"
#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_node.h"
#include "engine/base/ScriptSupport.h"

namespace bench {

// Registration entries 3 and 4, then the links of the boot script: a parent keeps its children's
// script objects.
inline bool registerEngineCore(se::Object* global) {
  return js_gale_register_all(global) && js_node_register_all(global) &&
         se::ScriptEngine::getInstance()->evalString(
             "var jsb = { registerNativeRef: function (o, t) {"
             "  var r = o.__refs || (o.__refs = []); if (r.indexOf(t) < 0) r.push(t); },"
             "  unregisterNativeRef: function (o, t) {"
             "  var r = o.__refs, i = r ? r.indexOf(t) : -1; if (i >= 0) r.splice(i, 1); } };");
}

inline bool installNodeEvents(NodeEventCallback callback) {
  return ScriptHost::getInstance()->setNodeEventCallback(callback);
}

// Installs the host and adds the registrations (after `before`, when given) to the engine.
inline void prepareScriptHost(se::ModuleRegisterFunction before = nullptr) {
  gale::ScriptEngineManager::getInstance()->setScriptEngine(ScriptHost::getInstance());
  setNodeEventCallbackSetter(installNodeEvents);
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (before != nullptr) engine->addModuleRegisterFunction(before);
  engine->addModuleRegisterFunction(registerEngineCore);
}

}  // namespace bench
