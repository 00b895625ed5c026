#pragma once

#include <cstdint>
#include <string>

#include "bindings/jsbridge/v8/se.h"
#include "engine/actions/Action.h"

namespace gale {

// An action written in script (the script class ge.BaseJSAction and its subclasses). Its clone,
// reverse, isDone, step and update call the methods of the same names on the action's script
// object, with that object as `this`; startWithTarget and stop are the plain action's.
//
// - clone and reverse give the action bound to the object the method returns (null for anything
//   else); isDone is true only for the Boolean true; a missing method, or one that throws, counts
//   as one that returned undefined.
// - An operation that would reach itself again on the same action while it runs (the method
//   found is the generated ge.Action binding, or the method calls that binding on its own
//   object) behaves as if the method were missing, so the cycle ends at once.
// - From startWithTarget until stop (so while an action manager runs the action) the script
//   object is rooted: a collection cannot strip a running action of its script methods.
// - startWithTarget also reads the object's step, update and isDone once; until stop those
//   operations call the functions read then, straight from native code (no property lookup,
//   no argument list, the frame's time Number shared), as a script update is called.
// - A manager's step reaches script once: one trampoline calls the kept step and then, unless
//   the step took an action out of a manager, the kept isDone, with the same `this`, guards and
//   reports as the two separate operations.
// - startWithTarget also notes the target's script object when it has one (without keeping it
//   alive); getTarget on the action's object gives it without looking it up while it is still
//   the target's.
class BaseJSAction : public Action {
 public:
  BaseJSAction() = default;
  ~BaseJSAction() override;

  // "<BaseJSAction | Tag = " and the tag.
  std::string description() const override;
  BaseJSAction* clone() const override;
  BaseJSAction* reverse() const override;
  bool isDone() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void step(float dt) override;
  void update(float time) override;
  StepResult stepAndCheckDone(float dt) override;

  // The script object of the target noted at startWithTarget, while it is still the target's
  // and alive; empty otherwise. Needs a handle scope.
  v8::Local<v8::Object> notedTargetObject() const;
  // Notes `object` as the script object of the target (a getTarget that had to look it up).
  void noteTargetObject(se::Object* object);

 private:
  enum Operation : uint8_t {
    kClone = 1 << 0,
    kReverse = 1 << 1,
    kIsDone = 1 << 2,
    kStep = 1 << 3,
    kUpdate = 1 << 4,
  };

  // The methods read at startWithTarget, by the operation they serve.
  enum KeptMethod : uint8_t { kKeptStep, kKeptUpdate, kKeptIsDone, kKeptMethodCount };

  // Whether `operation` is calling script on this action now (on its own, or inside the
  // manager's step trampoline).
  bool isRunning(Operation operation) const;
  // The kept method as a local, undefined when there is none. Needs a handle scope.
  v8::Local<v8::Value> keptOrUndefined(v8::Isolate* isolate, KeptMethod method) const;
  // Calls the script method `name` with `args`; undefined when there is none, it failed, or the
  // operation is already running on this action.
  se::Value callScriptMethod(Operation operation, const char* name,
                             const se::ValueList& args) const;
  // Whether the operations call the methods read at startWithTarget (the object is kept and the
  // engine that made it still runs).
  bool hasKeptMethods() const { return _kept != nullptr && !_kept->isReleased(); }
  // Calls a kept method with `argv` and this action's object as `this`; false when there is
  // none, the operation is already running, or the call failed. The caller holds a handle scope.
  bool callKeptMethod(Operation operation, KeptMethod method, int argc, v8::Local<v8::Value>* argv,
                      v8::Local<v8::Value>* result) const;
  // Calls the kept method with the time as its one argument (step, update).
  void callKeptTimeMethod(Operation operation, KeptMethod method, float time);
  // Calls the method that gives an action (clone, reverse) and reads the action it returned.
  BaseJSAction* actionFromScript(Operation operation, const char* name) const;
  void keepScriptObject();
  void releaseScriptObject();

  mutable uint8_t _running = 0;  // operations calling script right now
  se::Object* _kept = nullptr;   // the rooted script object while the action runs
  se::Object* _keptMethods[kKeptMethodCount] = {};  // rooted; null for a missing method
  se::Object* _targetObject = nullptr;              // referenced, not rooted; see getTarget
};

}  // namespace gale

// ge.BaseJSAction's getTarget: Action's, without the lookup of the target's object while the
// action runs.
bool js_gale_BaseJSAction_getTarget(se::CallState& s);
