#pragma once

#include <cstdint>
#include <vector>

#include "engine/actions/ActionInterval.h"
#include "engine/base/Vector.h"

namespace gale {

// The children of a composite action and where each one is within the composite's run: idle (not
// started), running (started, not stopped) or finished (run to its end and stopped). A child is
// started, updated and stopped only by its composite, so an instant child fires exactly once per
// run however large the steps are.
class ActionChildren {
 public:
  enum class State : uint8_t { kIdle, kRunning, kFinished };

  ActionChildren() = default;
  ~ActionChildren();
  ActionChildren(const ActionChildren&) = delete;
  ActionChildren& operator=(const ActionChildren&) = delete;

  // Replaces the children (all retained) after checking each against `owner` (see
  // Action::acceptsChild); false, leaving the children as they were, when one is refused or
  // the list is empty.
  bool assign(const Action* owner, const Vector<FiniteTimeAction*>& actions, const char* caller);

  size_t size() const { return _children.size(); }
  bool empty() const { return _children.empty(); }
  FiniteTimeAction* at(size_t i) const { return _children[i].action; }
  Vector<FiniteTimeAction*> actions() const;
  // The duration of each child as the composite counts it: negative and NaN durations count as 0.
  float durationOf(size_t i) const { return _children[i].duration; }
  // The sum of the durations of the children up to i: where child i ends in a sequence.
  float endOf(size_t i) const { return _children[i].end; }
  // The first child that ends after `time` in a sequence (size() when none).
  size_t firstEndingAfter(float time) const;
  State stateOf(size_t i) const { return _children[i].state; }

  // Each call changes the run, so code that called into a child can see whether the child stopped
  // or restarted the composite meanwhile.
  unsigned run() const { return _run; }
  // A new run: running children are stopped, every child is idle.
  void reset();

  // Starts child i on `target` unless it is running; false when the composite's run changed.
  bool ensureRunning(size_t i, Node* target);
  // Runs child i to its end (start unless running, update(1), stop); false when the run changed.
  bool finish(size_t i, Node* target);
  // Puts a running interval child back to its start (update(0)) and stops it; an instant child is
  // not updated again. The child is idle afterwards. False when the run changed.
  bool rewind(size_t i);

  bool contains(const Action* other) const;
  int nestingDepth() const;
  // Copies (or reversed copies, in reverse order) of the children; false when one has none.
  bool clones(Vector<FiniteTimeAction*>* out) const;
  bool reversed(Vector<FiniteTimeAction*>* out) const;

 private:
  // Everything a step reads about a child, in one place.
  struct Child {
    FiniteTimeAction* action;  // retained
    float duration;
    float end;
    State state;
  };
  void releaseAll();

  std::vector<Child> _children;
  unsigned _run = 0;
};

// What Sequence and Spawn share: a list of actions run on the group's target.
class ActionGroup : public ActionInterval {
 public:
  // At least one action, none null; false (and no change) otherwise.
  bool init(const Vector<FiniteTimeAction*>& actions);
  bool initWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second);
  Vector<FiniteTimeAction*> getActions() const { return _children.actions(); }

  void startWithTarget(Node* target) override;
  void stop() override;
  bool contains(const Action* other) const override;
  int nestingDepth() const override;
  void visitChildren(ChildVisitor visit, void* context) const override;

 protected:
  ActionGroup() = default;
  // The group's name in log lines, and its duration from its children's.
  virtual const char* groupName() const = 0;
  virtual float durationOfChildren() const = 0;
  // The children start afresh (init, start, stop).
  virtual void restart() {}
  // A new group of class T of copies (or reversed copies, in reverse order) of the children;
  // null when a child has none.
  template <typename T>
  T* copy(bool reversed) const;

  ActionChildren _children;
  float _total = 0.0f;
};

// Runs its actions one after the other: the duration is the sum of theirs.
class Sequence : public ActionGroup {
 public:
  static Sequence* create(const Vector<FiniteTimeAction*>& actions);
  static Sequence* createWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second);
  Sequence() = default;

  Sequence* clone() const override;
  Sequence* reverse() const override;
  void update(float time) override;

 private:
  const char* groupName() const override { return "Sequence"; }
  float durationOfChildren() const override;
  void restart() override { _current = 0; }

  size_t _current = 0;  // the children before it are finished
};

// Runs its actions side by side: the duration is the longest of theirs.
class Spawn : public ActionGroup {
 public:
  static Spawn* create(const Vector<FiniteTimeAction*>& actions);
  static Spawn* createWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second);
  Spawn() = default;

  Spawn* clone() const override;
  Spawn* reverse() const override;
  void update(float time) override;

 private:
  const char* groupName() const override { return "Spawn"; }
  float durationOfChildren() const override;
};

// Runs an action a number of times: the duration is the action's times the count. Time carries
// over between rounds, so a step that covers several rounds runs each of them to its end.
class Repeat : public ActionInterval {
 public:
  // Rounds that one update runs at most; a larger catch-up (an instant action repeated billions
  // of times) drops the rest with a log line instead of hanging the frame.
  static constexpr unsigned kMaxRoundsPerUpdate = 100000;

  static Repeat* create(FiniteTimeAction* action, unsigned int times);
  Repeat();
  ~Repeat() override;

  bool initWithAction(FiniteTimeAction* action, unsigned int times);
  FiniteTimeAction* getInnerAction() const { return _innerAction; }
  // A null action is refused. The duration follows the new action.
  void setInnerAction(FiniteTimeAction* action);
  unsigned int getTimes() const { return _times; }

  Repeat* clone() const override;
  Repeat* reverse() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float time) override;
  bool contains(const Action* other) const override;
  int nestingDepth() const override;
  void visitChildren(ChildVisitor visit, void* context) const override;

 private:
  // Runs the current round to its end; false when the run changed.
  bool finishRound();

  FiniteTimeAction* _innerAction = nullptr;
  float _innerDuration = 0.0f;
  unsigned int _times = 0;
  unsigned int _round = 0;  // rounds finished in this run
  bool _innerRunning = false;
  unsigned _run = 0;
};

// Runs an interval action again and again (time carries over between rounds); never done.
class RepeatForever : public ActionInterval {
 public:
  // Rounds that one step runs at most (see Repeat).
  static constexpr unsigned kMaxRoundsPerStep = 100000;

  static RepeatForever* create(ActionInterval* action);
  RepeatForever();
  ~RepeatForever() override;

  bool initWithAction(ActionInterval* action);
  ActionInterval* getInnerAction() const { return _innerAction; }
  // A null action is refused.
  void setInnerAction(ActionInterval* action);

  RepeatForever* clone() const override;
  RepeatForever* reverse() const override;
  // Never, unless there is nothing to repeat.
  bool isDone() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void step(float dt) override;
  void update(float time) override;
  bool contains(const Action* other) const override;
  int nestingDepth() const override;
  void visitChildren(ChildVisitor visit, void* context) const override;

 private:
  ActionInterval* _innerAction = nullptr;
  unsigned _run = 0;
};

// Runs an action backwards in time (from its end to its start).
class ReverseTime : public ActionInterval {
 public:
  static ReverseTime* create(FiniteTimeAction* action);
  ReverseTime() = default;
  ~ReverseTime() override;

  bool initWithAction(FiniteTimeAction* action);

  ReverseTime* clone() const override;
  ActionInterval* reverse() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float time) override;
  bool contains(const Action* other) const override;
  int nestingDepth() const override;
  void visitChildren(ChildVisitor visit, void* context) const override;

 private:
  FiniteTimeAction* _other = nullptr;
};

// Runs an action on another node (the forced target, retained) than the one it is run on.
class TargetedAction : public ActionInterval {
 public:
  static TargetedAction* create(Node* target, FiniteTimeAction* action);
  TargetedAction() = default;
  ~TargetedAction() override;

  // Refuses a null target or action.
  bool initWithTarget(Node* target, FiniteTimeAction* action);
  Node* getForcedTarget() const { return _forcedTarget; }
  // A null target is refused.
  void setForcedTarget(Node* target);

  TargetedAction* clone() const override;
  TargetedAction* reverse() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float time) override;
  bool contains(const Action* other) const override;
  int nestingDepth() const override;
  void visitChildren(ChildVisitor visit, void* context) const override;

 private:
  FiniteTimeAction* _action = nullptr;
  Node* _forcedTarget = nullptr;
};

}  // namespace gale
