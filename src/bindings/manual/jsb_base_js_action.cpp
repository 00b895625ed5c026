#include "bindings/manual/jsb_base_js_action.h"

#include <cstdio>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/fast_call.h"
#include "bindings/manual/jsb_conversions.h"

namespace gale {

namespace {

// The script object bound to `action`, without making one; null when there is none.
se::Object* boundObject(BaseJSAction* action) {
  auto it = se::NativePtrToObjectMap::find(native_ptr_key(action));
  return it == se::NativePtrToObjectMap::end() ? nullptr : it->second;
}

}  // namespace

BaseJSAction::~BaseJSAction() { releaseScriptObject(); }

std::string BaseJSAction::description() const {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "<BaseJSAction | Tag = %d", getTag());
  return buffer;
}

se::Value BaseJSAction::callScriptMethod(Operation operation, const char* name,
                                         const se::ValueList& args) const {
  se::Value result;
  if ((_running & operation) != 0) return result;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->flushPendingException();
  if (!engine->isValid()) return result;
  v8::HandleScope scope(engine->getIsolate());
  auto* self = const_cast<BaseJSAction*>(this);
  // The kept object while the action runs, else the bound one; an action without one gets a
  // plain ge.BaseJSAction object.
  se::Value object;
  if (_kept != nullptr && !_kept->isReleased()) {
    object.setObject(_kept, false);
  } else if (!native_ptr_to_seval<BaseJSAction>(self, js_gale_BaseJSAction_class, &object) ||
             !object.isObject()) {
    return result;
  }
  se::Object* receiver = object.toObject();
  // A local holds the object for the call, so that no collection inside it can take it.
  const v8::Local<v8::Object> pinned = receiver->v8Object();
  if (pinned.IsEmpty()) return result;
  se::Value method;
  if (!receiver->getProperty(name, &method) || !method.isObject() ||
      !method.toObject()->isFunction())
    return result;
  // The method may drop the last reference to this action elsewhere.
  self->retain();
  _running |= operation;
  method.toObject()->call(args, receiver, &result);
  _running &= static_cast<uint8_t>(~operation);
  self->release();
  return result;
}

BaseJSAction* BaseJSAction::actionFromScript(Operation operation, const char* name) const {
  const se::Value result = callScriptMethod(operation, name, se::ValueList());
  BaseJSAction* action = nullptr;
  // Anything that does not carry a script-defined action gives null.
  if (!seval_to_native_ptr<BaseJSAction*>(result, &action)) return nullptr;
  return action;
}

BaseJSAction* BaseJSAction::clone() const { return actionFromScript(kClone, "clone"); }

BaseJSAction* BaseJSAction::reverse() const { return actionFromScript(kReverse, "reverse"); }

bool BaseJSAction::isDone() const {
  if (hasKeptMethods()) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->isValid()) return false;
    v8::HandleScope scope(engine->getIsolate());
    v8::Local<v8::Value> result;
    return callKeptMethod(kIsDone, kKeptIsDone, 0, nullptr, &result) && result->IsTrue();
  }
  const se::Value result = callScriptMethod(kIsDone, "isDone", se::ValueList());
  return result.isBoolean() && result.toBoolean();
}

void BaseJSAction::step(float dt) {
  if (hasKeptMethods()) {
    callKeptTimeMethod(kStep, kKeptStep, dt);
    return;
  }
  se::ValueList args;
  args.emplace_back(static_cast<double>(dt));
  callScriptMethod(kStep, "step", args);
}

void BaseJSAction::update(float time) {
  if (hasKeptMethods()) {
    callKeptTimeMethod(kUpdate, kKeptUpdate, time);
    return;
  }
  se::ValueList args;
  args.emplace_back(static_cast<double>(time));
  callScriptMethod(kUpdate, "update", args);
}

void BaseJSAction::callKeptTimeMethod(Operation operation, KeptMethod method, float time) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  // Nothing may touch the script heap inside a fast call (callScriptFunction refuses it too,
  // but the time Number is made before).
  if (!engine->isValid() || se::internal::refuseInFastCall()) return;
  v8::HandleScope scope(engine->getIsolate());
  v8::Local<v8::Value> argv[1] = {engine->frameTimeValue(static_cast<double>(time))};
  callKeptMethod(operation, method, 1, argv, nullptr);
}

bool BaseJSAction::callKeptMethod(Operation operation, KeptMethod method, int argc,
                                  v8::Local<v8::Value>* argv, v8::Local<v8::Value>* result) const {
  se::Object* function = _keptMethods[method];
  if ((_running & operation) != 0 || function == nullptr) return false;
  // Locals hold the receiver and the function for the call (the method may unroot both).
  const v8::Local<v8::Object> receiver = _kept->v8Object();
  const v8::Local<v8::Object> callee = function->v8Object();
  if (receiver.IsEmpty() || callee.IsEmpty()) return false;
  auto* self = const_cast<BaseJSAction*>(this);
  // The method may drop the last reference to this action elsewhere.
  self->retain();
  _running |= operation;
  v8::Local<v8::Value> value;
  const bool called = se::callScriptFunction(callee, receiver, argc, argv, &value, this);
  _running &= static_cast<uint8_t>(~operation);
  self->release();
  if (called && result != nullptr) *result = value;
  return called;
}

void BaseJSAction::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  keepScriptObject();
}

void BaseJSAction::stop() {
  releaseScriptObject();
  Action::stop();
}

void BaseJSAction::keepScriptObject() {
  if (_kept != nullptr && !_kept->isReleased()) return;
  releaseScriptObject();
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (!engine->isValid()) return;
  se::Object* object = boundObject(this);
  if (object == nullptr) return;
  object->incRef();
  object->root();
  _kept = object;
  // The methods the manager's steps call, read once for the whole run. A getter among them runs
  // here, once; what it throws counts as a missing method.
  static constexpr const char* kNames[kKeptMethodCount] = {"step", "update", "isDone"};
  v8::HandleScope scope(engine->getIsolate());
  for (int i = 0; i < kKeptMethodCount; ++i) {
    se::Value method;
    if (!object->getProperty(kNames[i], &method) || !method.isObject() ||
        !method.toObject()->isFunction())
      continue;
    se::Object* function = method.toObject();
    function->incRef();
    function->root();
    _keptMethods[i] = function;
  }
}

void BaseJSAction::releaseScriptObject() {
  for (se::Object*& function : _keptMethods) {
    if (function == nullptr) continue;
    function->unroot();
    function->decRef();
    function = nullptr;
  }
  se::Object* object = _kept;
  if (object == nullptr) return;
  _kept = nullptr;
  // After an engine cleanup the object is disposed and its roots are gone; unroot is then a
  // no-op and only the reference is given back.
  object->unroot();
  object->decRef();
}

}  // namespace gale
