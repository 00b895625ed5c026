/*
 * Passes engine calls to the one installed script object and supplies its interface's default
 * answers. The static senders look that object up through installedEngine() on each call, so they
 * work with no manager present and never create one. Event structs sit on the sender's stack and
 * point at its parameters, so a handler must not keep them once sendEvent() has returned.
 */
#include "engine/base/ScriptSupport.h"

namespace gale {

void ScriptEngineProtocol::retainScriptObject(Ref*, Ref*) {}
void ScriptEngineProtocol::releaseScriptObject(Ref*, Ref*) {}
void ScriptEngineProtocol::releaseChildScriptObjects(Node*) {}
int ScriptEngineProtocol::sendEvent(ScriptEvent*) { return 0; }
bool ScriptEngineProtocol::hasActionUpdateHandler(Ref*) { return false; }
void ScriptEngineProtocol::setCalledFromScript(bool) {}

namespace {
ScriptEngineManager* gManager = nullptr;
}  // namespace

ScriptEngineManager* ScriptEngineManager::getInstance() {
  if (gManager == nullptr) gManager = new ScriptEngineManager();
  return gManager;
}

bool ScriptEngineManager::hasInstance() { return gManager != nullptr; }

void ScriptEngineManager::destroyInstance() {
  ScriptEngineManager* manager = gManager;
  // Cleared first because the delete also destroys the engine: code run from there sees
  // hasInstance() as false, though getInstance() would make a new manager.
  gManager = nullptr;
  delete manager;
}

ScriptEngineManager::~ScriptEngineManager() { removeScriptEngine(); }

void ScriptEngineManager::setScriptEngine(ScriptEngineProtocol* engine) {
  // Without this check, removeScriptEngine() would delete the very object about to be stored.
  if (engine == _engine) return;
  removeScriptEngine();
  _engine = engine;
}

void ScriptEngineManager::removeScriptEngine() {
  // Cleared before the delete, so a destructor that asks for the engine finds none.
  ScriptEngineProtocol* engine = _engine;
  _engine = nullptr;
  delete engine;
}

namespace {
ScriptEngineProtocol* installedEngine() {
  return gManager == nullptr ? nullptr : gManager->getScriptEngine();
}
}  // namespace

bool ScriptEngineManager::sendNodeEventToScript(Node* node, int action) {
  ScriptEngineProtocol* engine = installedEngine();
  if (engine == nullptr) return false;
  if (engine->isCalledFromScript()) {
    // The flag is used up by one event, so the next one is sent again unless a binding sets it
    // anew.
    engine->setCalledFromScript(false);
    return false;
  }
  NodeEventData data;
  data.node = node;
  data.action = &action;
  ScriptEvent event;
  event.type = kScriptNodeEvent;
  event.data = &data;
  return engine->sendEvent(&event) != 0;
}

void ScriptEngineManager::retainScriptObject(Ref* owner, Ref* target) {
  if (ScriptEngineProtocol* engine = installedEngine()) engine->retainScriptObject(owner, target);
}

void ScriptEngineManager::releaseScriptObject(Ref* owner, Ref* target) {
  if (ScriptEngineProtocol* engine = installedEngine()) engine->releaseScriptObject(owner, target);
}

bool ScriptEngineManager::hasActionUpdateHandler(Ref* action) {
  ScriptEngineProtocol* engine = installedEngine();
  return engine != nullptr && engine->hasActionUpdateHandler(action);
}

void ScriptEngineManager::runCallbackPass(void (*pass)(void*), void* data) {
  if (ScriptEngineProtocol* engine = installedEngine()) {
    engine->runCallbackPass(pass, data);
  } else {
    // The pass is the engine's own work, so a missing script side must not skip it.
    pass(data);
  }
}

void ScriptEngineManager::sendActionEventToScript(Ref* action, int kind, float time) {
  ScriptEngineProtocol* engine = installedEngine();
  if (engine == nullptr) return;
  ActionEventData data;
  data.action = action;
  data.kind = &kind;
  data.dt = &time;
  ScriptEvent event;
  event.type = kScriptActionEvent;
  event.data = &data;
  // The result is dropped, so a handler cannot hold back native work as it can with a node event.
  engine->sendEvent(&event);
}

}  // namespace gale
