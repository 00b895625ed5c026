#pragma once

#include <cstdint>
#include <string>

#include "engine/2d/Node.h"
#include "engine/base/Ref.h"

namespace gale {

class ActionInterval;
class ActionManager;

// Something that changes a node over time. An action manager (or a composite action) calls
// startWithTarget once, then step(dt) every frame until isDone(), then stop().
//
// Targets: the target (the node the action works on while it runs) and the original target (the
// node it was started on) are plain pointers without a reference; the node's destruction clears
// them, so an action never touches a dead node. Every member is safe on an action that was never
// started or initialised: without a target nothing is changed.
//
// Factories (create, clone, reverse) give autoreleased objects, null when they refuse.
class Action : public Ref, public Clonable, private NodeWatcher {
 public:
  static constexpr int INVALID_TAG = -1;
  // Composites deeper than this are refused, so that starting or stepping one cannot exhaust the
  // stack.
  static constexpr int kMaxNestingDepth = 256;

  ~Action() override;

  virtual std::string description() const;

  // A new action of the same class with the same parameters (not started).
  Action* clone() const override = 0;
  // The action that undoes this one, or null when it has no meaningful reverse.
  virtual Action* reverse() const;
  virtual bool isDone() const;
  virtual void startWithTarget(Node* target);
  // The action has finished or was removed: it forgets its target.
  virtual void stop();
  // Advances by dt seconds (NaN and negative steps count as 0).
  virtual void step(float dt);
  // Applies the state at `time` (0 = start, 1 = end).
  virtual void update(float time);

  // What stepAndCheckDone learnt: whether the action is done, or that it did not ask.
  enum class StepResult : uint8_t { kUnasked, kRunning, kDone };
  // A manager's step: step(dt), then, when the step took no action out of any manager
  // (ActionManager::removalCount() unchanged), isDone() may be asked too. The default asks
  // nothing: the manager then asks isDone() itself while the action is still in its slot.
  // An override gives the same calls in the same order, only with less overhead between them.
  virtual StepResult stepAndCheckDone(float dt) {
    step(dt);
    return StepResult::kUnasked;
  }

  // update(time), and for interval actions the action-update event to the script side, so that a
  // script object of this action with an `update` method sees the time as well. Whether the
  // script side has such a method is asked at the first update of each run (after
  // startWithTarget); only then are events sent. Composite actions update their children
  // through this.
  void runUpdate(float time);

  Node* getTarget() const { return _target; }
  void setTarget(Node* target);
  Node* getOriginalTarget() const { return _originalTarget; }
  void setOriginalTarget(Node* originalTarget);
  int getTag() const { return _tag; }
  void setTag(int tag) { _tag = tag; }
  unsigned int getFlags() const { return _flags; }
  void setFlags(unsigned int flags) { _flags = flags; }

  // Whether `other` is this action or runs inside it (composites look into their children).
  virtual bool contains(const Action* other) const { return other == this; }
  // Levels of actions below and including this one (1 for a plain action), counted up to
  // kMaxNestingDepth + 1.
  virtual int nestingDepth() const { return 1; }
  // Calls visit(child, context) for each action run inside this one (a composite's children, a
  // wrapper's inner action), not deeper; nothing for a plain action.
  using ChildVisitor = void (*)(Action* child, void* context);
  virtual void visitChildren(ChildVisitor /*visit*/, void* /*context*/) const {}

  // The manager that runs this action (null when none); see ActionManager.
  ActionManager* getRunningManager() const { return _manager; }

  // Whether `child` may run inside the composite `owner`: not null, not containing `owner` (no
  // cycles) and not nested too deeply. Logs the refusal under `caller`.
  static bool acceptsChild(const Action* owner, const Action* child, const char* caller);

 protected:
  Action() = default;
  // Interval actions tell the script side about their updates (see runUpdate).
  void setSendsUpdateEvents(bool sends) { _sendsUpdateEvents = sends; }
  // The action that this one's step goes on to (an ease's or a speed's inner action), or null:
  // the manager fetches it from memory ahead of the step.
  void setSteppedAction(const Action* action) { _steppedAction = action; }

 private:
  friend class ActionManager;
  void onWatchedNodeDestroyed(Node* node) override;
  void watch(Node* previous, Node* next);

  Node* _target = nullptr;
  Node* _originalTarget = nullptr;
  const Action* _steppedAction = nullptr;
  int _tag = INVALID_TAG;
  unsigned int _flags = 0;
  bool _sendsUpdateEvents = false;
  enum class ScriptUpdates : uint8_t { kUnknown, kYes, kNo };
  ScriptUpdates _scriptUpdates = ScriptUpdates::kUnknown;  // for this run
  // Set by the manager that holds the action, with the target it holds it for.
  ActionManager* _manager = nullptr;
  Node* _managedTarget = nullptr;
  bool _observed = false;  // the manager's observer asked to hear when it leaves
};

// An action with a duration in seconds.
class FiniteTimeAction : public Action {
 public:
  float getDuration() const { return _duration; }
  void setDuration(float duration) { _duration = duration; }
  FiniteTimeAction* clone() const override = 0;
  FiniteTimeAction* reverse() const override { return nullptr; }

 protected:
  FiniteTimeAction() = default;
  float _duration = 0.0f;
};

// Runs an interval action at another speed: each step advances the inner action by dt times the
// speed. Done when the inner action is done (at once when it has none).
class Speed : public Action {
 public:
  static Speed* create(ActionInterval* action, float speed);
  Speed();
  ~Speed() override;

  // Refuses a null action, one that would contain this one, and a speed that is not finite.
  bool initWithAction(ActionInterval* action, float speed);
  float getSpeed() const { return _speed; }
  // Non-finite speeds are refused (a NaN speed would write NaN into the target).
  void setSpeed(float speed);
  ActionInterval* getInnerAction() const { return _innerAction; }
  // A null action is refused.
  void setInnerAction(ActionInterval* action);

  Speed* clone() const override;
  Speed* reverse() const override;
  bool isDone() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void step(float dt) override;
  bool contains(const Action* other) const override;
  int nestingDepth() const override;
  void visitChildren(ChildVisitor visit, void* context) const override;

 private:
  ActionInterval* _innerAction = nullptr;
  float _speed = 1.0f;
};

// Clamps a step: NaN and negative values count as 0.
inline float sanitizedStep(float dt) { return dt > 0.0f ? dt : 0.0f; }

}  // namespace gale
