#include "bindings/manual/jsb_base_js_action.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/fast_call.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_gale_manual_actions.h"
#include "engine/actions/ActionManager.h"

namespace gale {

namespace {

// The script object bound to `native`, without making one; null when there is none.
template <typename T>
se::Object* boundObject(T* native) {
  auto it = se::NativePtrToObjectMap::find(native_ptr_key(native));
  return it == se::NativePtrToObjectMap::end() ? nullptr : it->second;
}

// The manager's step trampoline, called with the action's object as `this`: the step (when
// there is one), then, unless the step took an action out of a manager (`removals` moved), the
// isDone. It gives 0 when it did not ask isDone, 1 when not done, 2 when done. `phase` holds the
// operation running (the flag of step or isDone; see isRunning); after a throw it says which
// method threw. Neither call is caught: callScriptFunction reports a throw as it reports one of
// a method called alone, and the trampoline's frame is left out of the report.
std::string stepperSource(unsigned stepFlag, unsigned isDoneFlag) {
  return "(function (call, removals, phase) {\n"
         "  'use strict';\n"
         "  return function (step, isDone, dt) {\n"
         "    var before = removals[0];\n"
         "    if (step !== undefined) {\n"
         "      phase[0] = " +
         std::to_string(stepFlag) +
         ";\n"
         "      call(step, this, dt);\n"
         "    }\n"
         "    if (removals[0] !== before) return 0;\n"
         "    if (isDone === undefined) return 1;\n"
         "    phase[0] = " +
         std::to_string(isDoneFlag) +
         ";\n"
         "    return call(isDone, this) === true ? 2 : 1;\n"
         "  };\n"
         "})";
}

// The action whose step trampoline runs innermost, and the operation it is in (written by the
// trampoline through a Uint32Array).
const BaseJSAction* g_steppedAction = nullptr;
uint32_t g_stepPhase = 0;

// A Uint32Array of length 1 over `word`, which lives as long as the process.
v8::MaybeLocal<v8::Uint32Array> wordArray(v8::Isolate* isolate, const uint32_t* word) {
  std::shared_ptr<v8::BackingStore> store = v8::ArrayBuffer::NewBackingStore(
      const_cast<uint32_t*>(word), sizeof *word, [](void*, size_t, void*) {}, nullptr);
  if (!store) return {};
  return v8::Uint32Array::New(v8::ArrayBuffer::New(isolate, std::move(store)), 0, 1);
}

// The step trampoline of the running engine, made at its first use (empty when it could not be
// made: the manager then steps and asks isDone apart).
struct Stepper {
  v8::Global<v8::Function> function;
  bool tried = false;
};

Stepper& stepper() {
  static Stepper instance;
  return instance;
}

v8::Local<v8::Function> stepTrampoline(se::ScriptEngine* engine, unsigned stepFlag,
                                       unsigned isDoneFlag) {
  Stepper& made = stepper();
  v8::Isolate* isolate = engine->getIsolate();
  if (made.tried) return made.function.Get(isolate);
  made.tried = true;
  // Handles must go before the isolate does; the next engine makes its own.
  engine->addBeforeCleanupHook([] {
    stepper().function.Reset();
    stepper().tried = false;
  });
  v8::EscapableHandleScope scope(isolate);
  const v8::Local<v8::Context> context = engine->getContext();
  v8::Local<v8::Value> factory;
  v8::Local<v8::Uint32Array> removals;
  v8::Local<v8::Uint32Array> phase;
  v8::Local<v8::Value> function;
  if (!engine->runInternalScript(stepperSource(stepFlag, isDoneFlag).c_str()).ToLocal(&factory) ||
      !factory->IsFunction() ||
      !wordArray(isolate, ActionManager::removalCount()).ToLocal(&removals) ||
      !wordArray(isolate, &g_stepPhase).ToLocal(&phase))
    return {};
  v8::Local<v8::Value> argv[3] = {engine->boundCall(), removals, phase};
  if (!factory.As<v8::Function>()->Call(context, factory, 3, argv).ToLocal(&function) ||
      !function->IsFunction())
    return {};
  made.function.Reset(isolate, function.As<v8::Function>());
  return scope.Escape(function.As<v8::Function>());
}

}  // namespace

BaseJSAction::~BaseJSAction() { releaseScriptObject(); }

std::string BaseJSAction::description() const {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "<BaseJSAction | Tag = %d", getTag());
  return buffer;
}

bool BaseJSAction::isRunning(Operation operation) const {
  const uint32_t stepping = g_steppedAction == this ? g_stepPhase : 0;
  return ((_running | stepping) & operation) != 0;
}

se::Value BaseJSAction::callScriptMethod(Operation operation, const char* name,
                                         const se::ValueList& args) const {
  se::Value result;
  if (isRunning(operation)) return result;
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
  if (isRunning(operation) || function == nullptr) return false;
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

v8::Local<v8::Value> BaseJSAction::keptOrUndefined(v8::Isolate* isolate, KeptMethod method) const {
  se::Object* function = _keptMethods[method];
  v8::Local<v8::Object> object;
  if (function != nullptr) object = function->v8Object();
  if (object.IsEmpty()) return v8::Undefined(isolate);
  return object;
}

Action::StepResult BaseJSAction::stepAndCheckDone(float dt) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  // Where the single call could differ from the two operations (nothing kept, an operation of
  // this action already running, inside a fast call), they run apart.
  if (!hasKeptMethods() || _running != 0 || g_steppedAction == this || !engine->isValid() ||
      se::internal::refuseInFastCall())
    return Action::stepAndCheckDone(dt);
  v8::Isolate* isolate = engine->getIsolate();
  v8::HandleScope scope(isolate);
  const v8::Local<v8::Function> trampoline = stepTrampoline(engine, kStep, kIsDone);
  // Locals hold the receiver and the methods for the call (the step may unroot them).
  const v8::Local<v8::Object> receiver = _kept->v8Object();
  if (trampoline.IsEmpty() || receiver.IsEmpty()) return Action::stepAndCheckDone(dt);
  v8::Local<v8::Value> argv[3] = {keptOrUndefined(isolate, kKeptStep),
                                  keptOrUndefined(isolate, kKeptIsDone),
                                  engine->frameTimeValue(static_cast<double>(dt))};
  // A step may run another manager's steps: the outer trampoline's state comes back after.
  const BaseJSAction* outerAction = g_steppedAction;
  const uint32_t outerPhase = g_stepPhase;
  g_steppedAction = this;
  g_stepPhase = 0;
  // The methods may drop the last reference to this action elsewhere.
  retain();
  v8::Local<v8::Value> answer;
  const bool called = se::callScriptFunction(trampoline, receiver, 3, argv, &answer, this);
  const uint32_t phase = g_stepPhase;
  g_steppedAction = outerAction;
  g_stepPhase = outerPhase;
  release();
  if (!called) {
    // A throwing isDone counts as undefined; after a throwing step the manager asks isDone.
    return phase == kIsDone ? StepResult::kRunning : StepResult::kUnasked;
  }
  const int32_t code = answer->IsInt32() ? answer.As<v8::Int32>()->Value() : 0;
  return code == 2 ? StepResult::kDone : code == 1 ? StepResult::kRunning : StepResult::kUnasked;
}

void BaseJSAction::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  keepScriptObject();
  if (target != nullptr) noteTargetObject(boundObject(target));
}

v8::Local<v8::Object> BaseJSAction::notedTargetObject() const {
  Node* target = getTarget();
  // The object still carries the target (a node made later at the same address has another).
  if (_targetObject == nullptr || target == nullptr ||
      _targetObject->getPrivateData() != native_ptr_key(target))
    return {};
  return _targetObject->v8Object();
}

void BaseJSAction::noteTargetObject(se::Object* object) {
  if (object == _targetObject) return;
  if (object != nullptr) object->incRef();
  if (_targetObject != nullptr) _targetObject->decRef();
  _targetObject = object;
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
  // Actions of one class started in a row share the wrapper of each method (the last one kept
  // is reused for the same function), so their steps read one wrapper instead of one each.
  static se::Object* lastKept[kKeptMethodCount] = {};
  v8::HandleScope scope(engine->getIsolate());
  for (int i = 0; i < kKeptMethodCount; ++i) {
    se::Value method;
    if (!object->getProperty(kNames[i], &method) || !method.isObject() ||
        !method.toObject()->isFunction())
      continue;
    se::Object* function = method.toObject();
    se::Object*& last = lastKept[i];
    if (last != nullptr && !last->isReleased() &&
        last->v8Object()->StrictEquals(function->v8Object())) {
      function = last;
    } else {
      if (last != nullptr) last->decRef();
      function->incRef();
      last = function;
    }
    function->incRef();
    function->root();
    _keptMethods[i] = function;
  }
}

void BaseJSAction::releaseScriptObject() {
  noteTargetObject(nullptr);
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

bool js_gale_BaseJSAction_getTarget(se::CallState& s) {
  auto* cobj = jsb::nativeThisAs<gale::BaseJSAction>(s.nativeThis());
  if (!cobj) {
    JSB_REPORT_INVALID_NATIVE("js_gale_BaseJSAction_getTarget");
    return false;
  }
  const size_t argc = s.args().size();
  if (argc != 0) {
    JSB_REPORT_WRONG_COUNT(argc, 0);
    return false;
  }
  const v8::Local<v8::Object> noted = cobj->notedTargetObject();
  if (!noted.IsEmpty()) return s.setResult(noted);
  gale::Node* target = cobj->getTarget();
  if (!native_ptr_to_seval<gale::Node>(target, &s.rval())) {
    JSB_REPORT_BAD_ARGUMENTS("js_gale_BaseJSAction_getTarget");
    return false;
  }
  // Noted only while the action runs (stop forgets it).
  if (target != nullptr && cobj->getRunningManager() != nullptr && s.rval().isObject())
    cobj->noteTargetObject(s.rval().toObject());
  return true;
}
