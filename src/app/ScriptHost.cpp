/*
 * Carries calls from the native side to the script objects bound to native ones. Events come in
 * through sendEvent, which picks a handler by type; retaining and releasing share
 * linkScriptObjects and differ in the member function they pass. Natives are matched to script
 * objects by address, and one without a script object is passed over quietly. Code here that needs
 * the isolate first checks that the engine is valid and then opens a handle scope.
 */
#include "app/ScriptHost.h"

#include <new>

#include "bindings/jsbridge/v8/se.h"
#include "engine/2d/Node.h"
#include "engine/platform/Application.h"

namespace {
ScriptHost* g_host = nullptr;

// Null for a null native and for one that has no script object; callers take both as nothing to
// do.
se::Object* boundObject(void* native) {
  if (!native) return nullptr;
  auto it = se::NativePtrToObjectMap::find(native);
  return it == se::NativePtrToObjectMap::end() ? nullptr : it->second;
}
}  // namespace

ScriptHost* ScriptHost::getInstance() {
  // Created on first use. The nothrow form makes a failed allocation come back as null instead of
  // an exception.
  if (!g_host) g_host = new (std::nothrow) ScriptHost();
  return g_host;
}

ScriptHost::~ScriptHost() {
  // Clears the pointer so that a later getInstance makes a new host and does not return a
  // destroyed one.
  if (g_host == this) g_host = nullptr;
  se::ScriptEngine::destroyInstance();
}

bool ScriptHost::setNodeEventCallback(NodeEventCallback callback) {
  _nodeEventCallback = callback;
  return true;
}

namespace {
// Runs `link` (keepAlive or releaseKept) between the script objects of two bound natives.
void linkScriptObjects(gale::Ref* owner, gale::Ref* target, bool (se::Object::*link)(se::Object*)) {
  se::Object* ownerObject = boundObject(owner);
  se::Object* targetObject = boundObject(target);
  // A link needs both ends: if either native has no script object, nothing is linked or unlinked.
  if (!ownerObject || !targetObject) return;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (!engine->isValid()) return;
  engine->flushPendingException();
  // Handles made by the call below belong to this scope and are freed on return.
  v8::HandleScope scope(engine->getIsolate());
  (ownerObject->*link)(targetObject);
}
}  // namespace

void ScriptHost::retainScriptObject(gale::Ref* owner, gale::Ref* target) {
  linkScriptObjects(owner, target, &se::Object::keepAlive);
}

void ScriptHost::releaseScriptObject(gale::Ref* owner, gale::Ref* target) {
  linkScriptObjects(owner, target, &se::Object::releaseKept);
}

void ScriptHost::releaseChildScriptObjects(gale::Node* node) {
  if (!node) return;
  // A copy: unlinking runs script, which may change the tree.
  const std::vector<gale::Node*> children(node->getChildren().begin(), node->getChildren().end());
  for (gale::Node* child : children) {
    releaseScriptObject(node, child);
    // Goes on into the child's own children, so the whole subtree is unlinked, each parent from
    // its child before the levels below.
    releaseChildScriptObjects(child);
  }
}

int ScriptHost::sendEvent(gale::ScriptEvent* event) {
  if (!event) return 0;
  switch (event->type) {
    case gale::kScriptNodeEvent:
      return handleNodeEvent(event->data);
    case gale::kScriptRestartEvent:
      restartScriptEngine();
      return 0;
    case gale::kScriptActionEvent:
      handleActionEvent(event->data);
      return 0;
    default:
      return 0;
  }
}

int ScriptHost::handleNodeEvent(void* data) {
  auto* nodeEvent = static_cast<gale::NodeEventData*>(data);
  if (!nodeEvent || !nodeEvent->node || !nodeEvent->action) return 0;
  const int action = *nodeEvent->action;
  // Relies on the node actions being numbered without gaps from kNodeOnEnter up to kNodeOnCleanup;
  // a new action outside that range would be dropped here.
  if (action < gale::kNodeOnEnter || action > gale::kNodeOnCleanup) return 0;
  if (!_nodeEventCallback) return 0;
  // The callback's bool becomes the 1 or 0 that sendEvent returns; the other event types give 0.
  return _nodeEventCallback(nodeEvent->node, action) ? 1 : 0;
}

int ScriptHost::handleActionEvent(void* data) {
  auto* actionEvent = static_cast<gale::ActionEventData*>(data);
  if (!actionEvent || !actionEvent->action || !actionEvent->kind) return 0;
  se::Object* object = boundObject(actionEvent->action);
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (!object || !engine->isValid()) return 0;
  engine->flushPendingException();
  v8::HandleScope scope(engine->getIsolate());
  se::Value holder(object, true);
  if (*actionEvent->kind != gale::kActionUpdate) return 0;
  // A missing dt is passed to script as 0.
  engine->callUpdate(object->v8Object(),
                     static_cast<double>(actionEvent->dt ? *actionEvent->dt : 0.0f), object);
  return 0;
}

bool ScriptHost::hasActionUpdateHandler(gale::Ref* action) {
  se::Object* object = boundObject(action);
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (!object || !engine->isValid()) return false;
  v8::HandleScope scope(engine->getIsolate());
  se::Value update;
  // Checked in this order because toObject is meaningful just for a value that is an object; an
  // "update" that is a number or a plain object counts as no handler.
  return object->getProperty("update", &update) && update.isObject() &&
         update.toObject()->isFunction();
}

void ScriptHost::runCallbackPass(void (*pass)(void*), void* data) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (!engine->isValid()) {
    // Without a valid engine there is no isolate to open a scope in, but the pass itself still has
    // to run.
    pass(data);
    return;
  }
  // Each callback still opens a scope of its own; under this one it reuses the open handle
  // block instead of allocating and freeing a block per call.
  v8::HandleScope scope(engine->getIsolate());
  pass(data);
}

void ScriptHost::restartScriptEngine() {
  // The old engine state is cleaned up before the launch handler starts script again; the other
  // order would tear down what the handler had just set up.
  se::ScriptEngine::getInstance()->cleanup();
  if (gale::Application* app = gale::Application::getInstance()) app->onLaunchFinished();
}
