#pragma once

#include <sys/types.h>

#include <cstdint>

#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/base/Vector.h"

namespace gale {

class Action;
class Node;

// Runs actions on target nodes. The director owns one and updates it every frame (at the
// scheduler's system priority); a manager made elsewhere advances only when its update is called.
//
// The manager holds a reference on every action it runs and on each target that has actions, so
// a target lives at least as long as its actions run. Each target is paused or running; its
// actions advance only while it runs. A target's pause state lasts while it has actions.
//
// update(dt) steps the actions of every running target, targets in the order they got their first
// action, each target's actions in the order they were added; an action that is done after its
// step is stopped and removed. Steps may add and remove actions and targets, this one's included:
// what is removed is never stepped again, what is added is first stepped by the next update. An
// update called from inside the same manager's update is refused with a log line.
//
// One process-wide observer hears of the actions managers start (the script side keeps what a
// running action needs through it): actionStarting before the action starts on its target, and,
// for the actions it answered true, actionLeaving when the action leaves its manager (finished,
// removed, or the manager gone), before it is stopped and released.
class ActionObserver {
 public:
  virtual ~ActionObserver() = default;
  virtual bool actionStarting(Action* action, Node* target) = 0;
  virtual void actionLeaving(Action* action, Node* target) = 0;

  // Null removes it.
  static void install(ActionObserver* observer);
  static ActionObserver* installed();
};

// An action runs in one manager at a time: adding an action that a manager runs and that is not
// done is refused with a log line. Removing an action that has not finished stops it.
class ActionManager : public Ref {
 public:
  ActionManager();
  ~ActionManager() override;

  // Starts `action` on `target`; a new target starts paused or running as `paused` says (an
  // existing one keeps its state). False when refused: a null action or target, or an action
  // that a manager runs and that is not done.
  bool addAction(Action* action, Node* target, bool paused);

  void removeAction(Action* action);
  // The first action of `target` with the tag, every one, or those sharing a flag with `flags`.
  void removeActionByTag(int tag, Node* target);
  void removeAllActionsByTag(int tag, Node* target);
  void removeActionsByFlags(unsigned int flags, Node* target);
  void removeAllActionsFromTarget(Node* target);
  void removeAllActions();
  // removeAllActions on every manager there is. The director's reset (restart, exit) does it:
  // it also ends the reference cycles between nodes and a manager of their own that runs their
  // actions.
  static void removeAllActionsOfAllManagers();

  Action* getActionByTag(int tag, const Node* target) const;
  ssize_t getNumberOfRunningActionsInTarget(const Node* target) const;
  ssize_t getNumberOfRunningActions() const;

  void pauseTarget(Node* target);
  void resumeTarget(Node* target);
  bool isTargetPaused(Node* target) const;
  // Pauses every running target and gives those it paused, so resumeTargets can undo it.
  Vector<Node*> pauseAllRunningActions();
  void resumeTargets(const Vector<Node*>& targets);

  void update(float dt);

  // Counts the actions taken out of any manager (wrapping), at a fixed address: an action's
  // step that left it unchanged has removed no action from its slot.
  static const uint32_t* removalCount();

 private:
  struct Element;
  class Busy;

  Element* elementFor(const Node* target) const;
  // Takes action i out of `element` (stopping it when `stop`): during an update its slot is
  // emptied, otherwise it is erased; the element goes when it has no actions left.
  void detach(Element* element, size_t i, bool stop);
  void detachAll(Element* element);
  void dropIfEmpty(Element* element);
  void compact();

  std::vector<Element*> _elements;  // in order of arrival; removed ones wait for compact()
  std::unordered_map<const Node*, Element*> _byTarget;
  std::vector<Element*> _holed;  // elements with empty slots
  size_t _removedElements = 0;
  int _busy = 0;  // public operations in progress
  bool _updating = false;
  bool _compactAll = false;  // an update ended: every removed element goes
};

}  // namespace gale
