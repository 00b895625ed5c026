#include "engine/actions/ActionManager.h"

#include <algorithm>

#include "engine/2d/Node.h"
#include "engine/actions/Action.h"
#include "engine/base/Log.h"

namespace gale {

// One target and its actions. Removed actions leave an empty slot and removed targets stay in
// _elements until the manager is idle again (see Busy), so that no iteration in progress, this
// manager's update included, ever sees its vectors shift or its elements freed.
struct ActionManager::Element {
  Node* target = nullptr;  // retained while the element is in use
  std::vector<Action*> actions;
  size_t live = 0;  // actions that are not empty slots
  bool paused = false;
  bool removed = false;
  bool holes = false;
};

// Marks a public operation in progress. The manager keeps itself alive through it (an action
// that goes may take the last node that holds this manager with it), and tidies its vectors when
// the outermost operation ends.
class ActionManager::Busy {
 public:
  explicit Busy(ActionManager* manager) : _manager(manager) {
    _manager->retain();
    ++_manager->_busy;
  }
  ~Busy() {
    if (--_manager->_busy == 0) _manager->compact();
    _manager->release();
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  ActionManager* _manager;
};

namespace {
uint32_t g_removals = 0;
ActionObserver* g_observer = nullptr;

std::vector<ActionManager*>& liveManagers() {
  static std::vector<ActionManager*> managers;
  return managers;
}
}  // namespace

void ActionObserver::install(ActionObserver* observer) { g_observer = observer; }

ActionObserver* ActionObserver::installed() { return g_observer; }

ActionManager::ActionManager() { liveManagers().push_back(this); }

const uint32_t* ActionManager::removalCount() { return &g_removals; }

ActionManager::~ActionManager() {
  auto& managers = liveManagers();
  managers.erase(std::find(managers.begin(), managers.end(), this));
  for (Element* element : _elements) {
    if (element->removed) continue;
    for (size_t i = 0; i < element->actions.size(); ++i) {
      if (element->actions[i] != nullptr) detach(element, i, true);
    }
  }
  for (Element* element : _elements) delete element;
}

ActionManager::Element* ActionManager::elementFor(const Node* target) const {
  if (target == nullptr) return nullptr;
  auto it = _byTarget.find(target);
  return it == _byTarget.end() ? nullptr : it->second;
}

bool ActionManager::addAction(Action* action, Node* target, bool paused) {
  if (action == nullptr || target == nullptr) {
    log("ActionManager::addAction: the %s is null", action == nullptr ? "action" : "target");
    return false;
  }
  Busy busy(this);
  if (ActionManager* owner = action->_manager) {
    if (!action->isDone()) {
      log("ActionManager::addAction: the action already runs");
      return false;
    }
    // Done but not yet collected by its manager's update: it moves here.
    if (action->_manager == owner) owner->removeAction(action);
  }
  Element* element = elementFor(target);
  if (element == nullptr) {
    element = new Element();
    element->target = target;
    element->paused = paused;
    target->retain();
    _elements.push_back(element);
    _byTarget.emplace(target, element);
  }
  action->retain();
  element->actions.push_back(action);
  ++element->live;
  action->_manager = this;
  action->_managedTarget = target;
  action->_observed = g_observer != nullptr && g_observer->actionStarting(action, target);
  action->startWithTarget(target);
  return true;
}

void ActionManager::detach(Element* element, size_t i, bool stop) {
  Action* action = element->actions[i];
  element->actions[i] = nullptr;
  ++g_removals;
  if (!element->holes) {
    element->holes = true;
    _holed.push_back(element);
  }
  --element->live;
  action->_manager = nullptr;
  action->_managedTarget = nullptr;
  if (action->_observed) {
    action->_observed = false;
    if (g_observer != nullptr) g_observer->actionLeaving(action, element->target);
  }
  dropIfEmpty(element);
  if (stop) action->stop();
  action->release();
}

void ActionManager::detachAll(Element* element) {
  for (size_t i = 0; i < element->actions.size(); ++i) {
    if (element->actions[i] != nullptr) detach(element, i, true);
  }
}

void ActionManager::dropIfEmpty(Element* element) {
  if (element->live != 0 || element->removed) return;
  element->removed = true;
  _byTarget.erase(element->target);
  ++_removedElements;
  // The target may be in the middle of a call that led here (its cleanup, for instance): the
  // reference goes at the end of the frame.
  element->target->autorelease();
}

void ActionManager::compact() {
  for (Element* element : _holed) {
    element->holes = false;
    if (element->removed) continue;
    auto& actions = element->actions;
    actions.erase(std::remove(actions.begin(), actions.end(), nullptr), actions.end());
  }
  _holed.clear();
  // Removed targets go after an update (which walks every element anyway) or once they are half
  // of the list, so removing targets one by one stays cheap.
  const bool all = _compactAll;
  _compactAll = false;
  if (_removedElements == 0 || (!all && _removedElements * 2 <= _elements.size())) return;
  auto kept = std::remove_if(_elements.begin(), _elements.end(), [](Element* element) {
    if (!element->removed) return false;
    delete element;
    return true;
  });
  _elements.erase(kept, _elements.end());
  _removedElements = 0;
}

void ActionManager::removeAction(Action* action) {
  if (action == nullptr || action->_manager != this) return;
  Busy busy(this);
  Element* element = elementFor(action->_managedTarget);
  if (element == nullptr) return;
  auto& actions = element->actions;
  auto it = std::find(actions.begin(), actions.end(), action);
  if (it != actions.end()) detach(element, static_cast<size_t>(it - actions.begin()), true);
}

namespace {
bool validTag(int tag, const char* caller) {
  if (tag != Action::INVALID_TAG) return true;
  log("ActionManager::%s: invalid tag", caller);
  return false;
}
}  // namespace

void ActionManager::removeActionByTag(int tag, Node* target) {
  if (!validTag(tag, "removeActionByTag")) return;
  Busy busy(this);
  Element* element = elementFor(target);
  if (element == nullptr) return;
  for (size_t i = 0; i < element->actions.size(); ++i) {
    Action* action = element->actions[i];
    if (action != nullptr && action->getTag() == tag) {
      detach(element, i, true);
      return;
    }
  }
}

void ActionManager::removeAllActionsByTag(int tag, Node* target) {
  if (!validTag(tag, "removeAllActionsByTag")) return;
  Busy busy(this);
  Element* element = elementFor(target);
  if (element == nullptr) return;
  for (size_t i = 0; i < element->actions.size(); ++i) {
    Action* action = element->actions[i];
    if (action != nullptr && action->getTag() == tag) detach(element, i, true);
  }
}

void ActionManager::removeActionsByFlags(unsigned int flags, Node* target) {
  if (flags == 0) return;
  Busy busy(this);
  Element* element = elementFor(target);
  if (element == nullptr) return;
  for (size_t i = 0; i < element->actions.size(); ++i) {
    Action* action = element->actions[i];
    if (action != nullptr && (action->getFlags() & flags) != 0) detach(element, i, true);
  }
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
  Busy busy(this);
  if (Element* element = elementFor(target)) detachAll(element);
}

void ActionManager::removeAllActions() {
  Busy busy(this);
  // Targets that get actions meanwhile keep them.
  const size_t count = _elements.size();
  for (size_t e = 0; e < count; ++e) {
    if (!_elements[e]->removed) detachAll(_elements[e]);
  }
}

void ActionManager::removeAllActionsOfAllManagers() {
  // Each is held while it stops its actions, which may let go of other managers.
  std::vector<ActionManager*> managers = liveManagers();
  for (ActionManager* manager : managers) manager->retain();
  for (ActionManager* manager : managers) {
    manager->removeAllActions();
    manager->release();
  }
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
  if (!validTag(tag, "getActionByTag")) return nullptr;
  Element* element = elementFor(target);
  if (element == nullptr) return nullptr;
  for (Action* action : element->actions) {
    if (action != nullptr && action->getTag() == tag) return action;
  }
  return nullptr;
}

ssize_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
  Element* element = elementFor(target);
  return element == nullptr ? 0 : static_cast<ssize_t>(element->live);
}

ssize_t ActionManager::getNumberOfRunningActions() const {
  ssize_t count = 0;
  for (const auto& entry : _byTarget) count += static_cast<ssize_t>(entry.second->live);
  return count;
}

void ActionManager::pauseTarget(Node* target) {
  if (Element* element = elementFor(target)) element->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
  if (Element* element = elementFor(target)) element->paused = false;
}

bool ActionManager::isTargetPaused(Node* target) const {
  Element* element = elementFor(target);
  return element != nullptr && element->paused;
}

Vector<Node*> ActionManager::pauseAllRunningActions() {
  Vector<Node*> paused;
  for (Element* element : _elements) {
    if (element->removed || element->paused) continue;
    element->paused = true;
    paused.pushBack(element->target);
  }
  return paused;
}

void ActionManager::resumeTargets(const Vector<Node*>& targets) {
  for (Node* target : targets) resumeTarget(target);
}

namespace {
inline void fetch(const void* address) { __builtin_prefetch(address, 0, 3); }
// The first two cache lines of an action (null: nothing).
inline void fetchObject(const Action* action) {
  if (action == nullptr) return;
  fetch(action);
  fetch(reinterpret_cast<const char*>(action) + 64);
}

// How far ahead of the element being stepped each link of its chain is fetched: the element,
// then its action list, then its actions and target, then what those actions step into.
constexpr size_t kFetchElement = 12;
constexpr size_t kFetchList = 8;
constexpr size_t kFetchActions = 4;
constexpr size_t kFetchInner = 2;
// Actions of one element fetched ahead (later ones are rare and simply loaded).
constexpr size_t kFetchedActionsPerElement = 4;
}  // namespace

void ActionManager::update(float dt) {
  if (_updating) {
    log("ActionManager::update: refused inside its own update");
    return;
  }
  Busy busy(this);
  _updating = true;
  // Targets and actions added during the update wait for the next one.
  const size_t count = _elements.size();
  for (size_t e = 0; e < count; ++e) {
    // Stepping is bound by memory latency, not by the steps: each target's chain (element,
    // action list, action, an ease's inner action, the node) lies scattered over the heap, and
    // each link is only known once the one before it has arrived. So the links of later
    // elements are requested ahead, one link per stage, each stage reading only what an earlier
    // stage requested. Only live memory is read: elements and their lists stay until the update
    // ends, and every action in a slot is held by this manager. (Written out here: GCC drops a
    // call to a function whose only effect is prefetching.)
    if (e + kFetchElement < count) fetch(_elements[e + kFetchElement]);
    if (e + kFetchList < count) fetch(_elements[e + kFetchList]->actions.data());
    if (e + kFetchActions < count) {
      const Element* ahead = _elements[e + kFetchActions];
      const size_t n = std::min(ahead->actions.size(), kFetchedActionsPerElement);
      for (size_t i = 0; i < n; ++i) fetchObject(ahead->actions[i]);
      fetch(ahead->target);
    }
    if (e + kFetchInner < count) {
      const Element* ahead = _elements[e + kFetchInner];
      const size_t n = std::min(ahead->actions.size(), kFetchedActionsPerElement);
      for (size_t i = 0; i < n; ++i) {
        if (const Action* action = ahead->actions[i]) fetchObject(action->_steppedAction);
      }
    }
    Element* element = _elements[e];
    const size_t actionCount = element->actions.size();
    for (size_t i = 0; i < actionCount && !element->removed && !element->paused; ++i) {
      Action* action = element->actions[i];
      if (action == nullptr) continue;
      // Held for the step: the step may remove it.
      action->retain();
      bool done = false;
      switch (action->stepAndCheckDone(dt)) {
        case Action::StepResult::kUnasked:
          done = element->actions[i] == action && action->isDone();
          break;
        case Action::StepResult::kRunning:
          break;
        case Action::StepResult::kDone:
          done = true;
          break;
      }
      // isDone may have removed it too.
      if (done && element->actions[i] == action) detach(element, i, true);
      action->release();
    }
  }
  _updating = false;
  _compactAll = true;
}

}  // namespace gale
