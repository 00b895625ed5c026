/*
 * Keeps one sorted slot list per listener id and runs events through it. An outermost dispatch
 * first numbers the scene-graph nodes in draw order and sorts by that, then walks the list by
 * index while _dispatchDepth is above zero. During that time the lists must not move, so removals
 * just mark slots, additions wait in _toAdd and re-sorting waits behind _needsSort;
 * applyDeferredChanges settles these when the depth returns to zero. _nodeListeners indexes
 * scene-graph listeners by node for pausing and removal, and a registry of serials lets the static
 * calls reach the live dispatchers.
 */
#include "engine/base/EventDispatcher.h"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "engine/2d/Node.h"
#include "engine/2d/ProtectedNode.h"
#include "engine/2d/Scene.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventListenerCustom.h"
#include "engine/base/EventListenerTouch.h"
#include "engine/base/EventTouch.h"
#include "engine/base/Log.h"
#include "engine/base/SerialRegistry.h"
#include "engine/base/Touch.h"

namespace gale {

namespace {

// The node and, when asked, all its descendants.
std::vector<Node*> nodesOf(Node* target, bool recursive) {
  // The list grows while it is walked, so the loop goes by index and gives breadth-first order: a
  // target with children A and B, where A has a child C, yields target, A, B, C.
  std::vector<Node*> nodes{target};
  for (std::size_t i = 0; recursive && i < nodes.size(); ++i) {
    for (Node* child : nodes[i]->getChildren()) nodes.push_back(child);
  }
  return nodes;
}

// Never destroyed: dispatchers may outlive static destruction at exit.
SerialRegistry<EventDispatcher>& registry() {
  static auto* instance = new SerialRegistry<EventDispatcher>();
  return *instance;
}

// The live dispatchers, by serial: a call on one of them may destroy others.
std::vector<uint64_t> liveSerials() {
  std::vector<uint64_t> serials;
  serials.reserve(registry().size());
  registry().forEach([&serials](EventDispatcher* d) { serials.push_back(d->getSerial()); });
  return serials;
}

// Numbers the nodes of a tree in the order a visit draws them (see Node::visit and
// ProtectedNode::visit), recording those that `wanted` holds.
class DrawOrder {
 public:
  DrawOrder(const std::unordered_map<Node*, std::vector<EventListener*>>& wanted,
            std::unordered_map<Node*, int>& out)
      : _wanted(wanted), _out(out) {}

  void walk(Node* node) {
    // Nodes below the limit get no number; orderSceneGraphListeners then gives their listeners 0,
    // which sorts behind the numbered ones.
    if (++_depth > kMaxDepth) {  // a visit of such a tree would overflow the stack first
      --_depth;
      return;
    }
    // The loops below stop at the first z order that is not negative, so both lists must be sorted
    // before they are read.
    node->sortAllChildren();
    const Vector<Node*>& children = node->getChildren();
    auto* guarded = dynamic_cast<ProtectedNode*>(node);
    if (guarded) guarded->sortAllProtectedChildren();
    // An empty list lets a plain node run through the same loops as a ProtectedNode.
    static const Vector<Node*> kNone;
    const Vector<Node*>& parts = guarded ? guarded->getProtectedChildren() : kNone;
    std::size_t i = 0;
    std::size_t j = 0;
    // Protected children go before ordinary ones on each side of the node. With a protected P at z
    // -1, children A at -1 and B at 0, the numbers are P 1, A 2, the node 3, B 4.
    for (; j < parts.size() && parts.at(j)->getLocalZOrder() < 0; ++j) walk(parts.at(j));
    for (; i < children.size() && children.at(i)->getLocalZOrder() < 0; ++i) walk(children.at(i));
    number(node);
    for (; j < parts.size(); ++j) walk(parts.at(j));
    for (; i < children.size(); ++i) walk(children.at(i));
    --_depth;
  }

 private:
  static constexpr int kMaxDepth = 10000;

  void number(Node* node) {
    // The count goes up for unwanted nodes too and carries on from one root to the next, so a tree
    // walked later gets higher numbers throughout.
    ++_counter;
    if (_wanted.count(node)) _out[node] = _counter;
  }

  const std::unordered_map<Node*, std::vector<EventListener*>>& _wanted;
  std::unordered_map<Node*, int>& _out;
  int _counter = 0;
  int _depth = 0;
};

}  // namespace

bool EventDispatcher::comesBefore(const EventListener* a, const EventListener* b) {
  // Negative fixed priorities, then scene graph (front first), then positive ones; ties in
  // registration order.
  auto key = [](const EventListener* l) {
    const bool sceneGraph = l->_fixedPriority == 0;
    int group = sceneGraph ? 1 : (l->_fixedPriority < 0 ? 0 : 2);
    // The draw number is negated so that the node drawn last sorts first. Priorities -5 and 2 with
    // draw numbers 3 and 7 give (0,-5), (1,-7), (1,-3), (2,2), which is the calling order.
    return std::make_tuple(group, sceneGraph ? -l->_sceneGraphOrder : l->_fixedPriority, l->_order);
  };
  return key(a) < key(b);
}

namespace {
EventDispatcher::RegistrationObserver gRegistrationObserver = nullptr;
}  // namespace

// Joining the registry yields the serial, and from then on the static calls for all dispatchers
// can reach this one.
EventDispatcher::EventDispatcher() : _serial(registry().add(this)) {}

void EventDispatcher::setRegistrationObserver(RegistrationObserver observer) {
  gRegistrationObserver = observer;
}

// Runs while the dispatcher still holds its reference, so the observer gets a live listener for
// both values of `registered`.
void EventDispatcher::notifyRegistration(EventListener* listener, bool registered) {
  if (RegistrationObserver observer = gRegistrationObserver) observer(listener, registered);
}

EventDispatcher* EventDispatcher::findBySerial(uint64_t serial) { return registry().find(serial); }

EventDispatcher::~EventDispatcher() {
  // Leaves the registry first, so a lookup by serial made while the listeners are let go no longer
  // leads to a dispatcher that is half gone.
  registry().remove(_serial);
  // The listeners are moved aside and the containers emptied before the first release, because a
  // listener's destructor may call back and must not find lists that are being walked.
  std::vector<EventListener*> held;
  for (auto& [id, list] : _lists) {
    for (const Slot& slot : list) held.push_back(slot.listener);
  }
  held.insert(held.end(), _toAdd.begin(), _toAdd.end());
  _lists.clear();
  _toAdd.clear();
  _nodeListeners.clear();
  for (EventListener* listener : held) {
    listener->_isRegistered = false;
    listener->_node = nullptr;
    notifyRegistration(listener, false);
    listener->release();
  }
}

// Custom listeners have no fixed id here: they are filed under their event name, as
// collectListenerIDs looks them up.
EventListener::ListenerID EventDispatcher::listenerIDForType(EventListener::Type listenerType) {
  switch (listenerType) {
    case EventListener::Type::TOUCH_ONE_BY_ONE:
      return "__gale_touch_one_by_one";
    case EventListener::Type::TOUCH_ALL_AT_ONCE:
      return "__gale_touch_all_at_once";
    case EventListener::Type::KEYBOARD:
      return "__gale_keyboard";
    case EventListener::Type::MOUSE:
      return "__gale_mouse";
    case EventListener::Type::ACCELERATION:
      return "__gale_acceleration";
    case EventListener::Type::FOCUS:
      return "__gale_focus_event";
    case EventListener::Type::GAME_CONTROLLER:
      return "__gale_game_controller";
    case EventListener::Type::CUSTOM:
    case EventListener::Type::UNKNOWN:
      break;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Registration

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
  if (!listener || !node) {
    log("EventDispatcher::addEventListenerWithSceneGraphPriority: null listener or node refused");
    return;
  }
  // The registered mark sits on the listener itself, so it can be registered with just one
  // dispatcher at a time.
  if (listener->isRegistered()) {
    log("EventDispatcher: listener %p is already registered", static_cast<void*>(listener));
    return;
  }
  listener->_node = node;
  listener->_fixedPriority = 0;
  listener->_sceneGraphOrder = 0;
  addListener(listener);
  // addListener refuses a listener that is not available, and such a one must not enter the node
  // index. The pause state is set after the call because addListener clears it.
  if (listener->isRegistered()) {
    _nodeListeners[node].push_back(listener);
    // It waits for the node to enter the scene.
    listener->_paused = !node->isRunning();
  }
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener,
                                                        int fixedPriority) {
  if (!listener) {
    log("EventDispatcher::addEventListenerWithFixedPriority: null listener refused");
    return;
  }
  if (fixedPriority == 0) {
    log("EventDispatcher::addEventListenerWithFixedPriority: priority 0 is reserved for "
        "scene-graph listeners");
    return;
  }
  if (listener->isRegistered()) {
    log("EventDispatcher: listener %p is already registered", static_cast<void*>(listener));
    return;
  }
  // Without a node the listener stays out of _nodeListeners, so pausing or removing by target does
  // not affect it.
  listener->_node = nullptr;
  listener->_fixedPriority = fixedPriority;
  addListener(listener);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(
    const std::string& eventName, const std::function<void(EventCustom*)>& callback) {
  EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
  if (!listener) return nullptr;
  // At priority 1 it runs after negative and scene-graph listeners, and among other listeners of
  // priority 1 in the order they were added.
  addEventListenerWithFixedPriority(listener, 1);
  return listener;
}

void EventDispatcher::addListener(EventListener* listener) {
  if (!listener->checkAvailable()) {
    log("EventDispatcher: listener %p of type %d is not initialised; not added",
        static_cast<void*>(listener), static_cast<int>(listener->getType()));
    return;
  }
  // This is the dispatcher's own reference. It passes along with the listener from _toAdd to a
  // slot and is given back once, on removal or in the destructor.
  listener->retain();
  // A new revision makes the next outermost dispatch take the scene-graph order again, which a new
  // listener needs as it starts with draw number 0.
  ++_listenerRevision;
  listener->_isRegistered = true;
  listener->_paused = false;
  listener->_order = _nextOrder++;
  // Inserting now could move the slots that a running forEachActive is indexing, so the listener
  // waits for the outermost dispatch to end.
  if (_dispatchDepth > 0) {
    _toAdd.push_back(listener);
  } else {
    insertSorted(listener);
  }
  notifyRegistration(listener, true);
}

void EventDispatcher::insertSorted(EventListener* listener) {
  SlotList& list = _lists[listener->getListenerID()];
  // A new scene-graph listener still has draw number 0 and so lands behind those already numbered,
  // until orderSceneGraphListeners places it properly.
  auto at = std::upper_bound(
      list.begin(), list.end(), listener,
      [](const EventListener* l, const Slot& slot) { return comesBefore(l, slot.listener); });
  list.insert(at, Slot{listener, false});
}

// std::sort does not keep equal elements in order, but the registration number in the key leaves
// no ties between different listeners.
void EventDispatcher::sortList(SlotList& list) {
  std::sort(list.begin(), list.end(),
            [](const Slot& a, const Slot& b) { return comesBefore(a.listener, b.listener); });
}

// ---------------------------------------------------------------------------------------------
// Removal

void EventDispatcher::removeIf(const std::function<bool(EventListener*)>& match) {
  std::vector<EventListener*> released;
  for (auto& [id, list] : _lists) {
    for (Slot& slot : list) {
      // A listener removed and added again within one dispatch has both a marked slot and an entry
      // in _toAdd. Skipping the marked slot keeps the old registration from being undone twice.
      if (slot.removed || !match(slot.listener)) continue;
      slot.removed = true;
      forgetNode(slot.listener);
      _hasRemovedSlots = true;
    }
  }
  // Dispatch loops do not walk _toAdd, so pending listeners can leave it at once even during a
  // dispatch.
  for (auto it = _toAdd.begin(); it != _toAdd.end();) {
    if (match(*it)) {
      forgetNode(*it);
      released.push_back(*it);
      it = _toAdd.erase(it);
    } else {
      ++it;
    }
  }
  // Outside a dispatch the removed slots go at once; inside, when the outermost dispatch ends.
  if (_dispatchDepth == 0) applyDeferredChanges();
  // Released after the loops, since a destructor that calls back could otherwise change _toAdd
  // under the iterator.
  for (EventListener* listener : released) listener->release();
}

void EventDispatcher::forgetNode(EventListener* listener) {
  // Undoes the registration but leaves the dispatcher's reference alone; removeIf or
  // applyDeferredChanges gives that back later.
  ++_listenerRevision;
  listener->_isRegistered = false;
  notifyRegistration(listener, false);
  if (Node* node = listener->_node) {
    auto it = _nodeListeners.find(node);
    if (it != _nodeListeners.end()) {
      std::vector<EventListener*>& listeners = it->second;
      listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
      // Empty entries are erased so that finding a node in the index means it has listeners, which
      // the quick tests by count depend on.
      if (listeners.empty()) _nodeListeners.erase(it);
    }
  }
  // The node may be going: a removed listener keeps no pointer to it.
  listener->_node = nullptr;
  // A listener that is no longer registered gives its touches back.
  if (auto* oneByOne = dynamic_cast<EventListenerTouchOneByOne*>(listener))
    oneByOne->_claimedTouches.clear();
}

void EventDispatcher::removeEventListener(EventListener* listener) {
  // A listener registered with another dispatcher passes this test but matches no slot here, so
  // nothing happens to it.
  if (!listener || !listener->isRegistered()) return;
  removeIf([listener](EventListener* l) { return l == listener; });
}

void EventDispatcher::removeEventListenersForType(EventListener::Type listenerType) {
  removeIf([listenerType](EventListener* l) { return l->getType() == listenerType; });
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive) {
  if (!target) return;
  if (!recursive && !_nodeListeners.count(target)) return;
  // The listeners are collected first because forgetNode erases from the same per-node vectors
  // during the removal.
  std::unordered_set<EventListener*> concerned;
  for (Node* node : nodesOf(target, recursive)) {
    auto it = _nodeListeners.find(node);
    if (it != _nodeListeners.end()) concerned.insert(it->second.begin(), it->second.end());
  }
  if (concerned.empty()) return;
  removeIf([&concerned](EventListener* l) { return concerned.count(l) != 0; });
}

void EventDispatcher::removeCustomEventListeners(const std::string& eventName) {
  removeIf([&eventName](EventListener* l) {
    // The type test spares built-in listeners when the event name happens to equal one of their
    // ids.
    return l->getType() == EventListener::Type::CUSTOM && l->getListenerID() == eventName;
  });
}

void EventDispatcher::removeAllEventListeners() {
  removeIf([](EventListener*) { return true; });
}

// Must run only at depth zero, as it erases, inserts and sorts slots and may drop whole lists.
void EventDispatcher::applyDeferredChanges() {
  std::vector<EventListener*> released;
  if (_hasRemovedSlots) {
    for (auto& [id, list] : _lists) {
      auto end = std::remove_if(list.begin(), list.end(), [&released](const Slot& slot) {
        if (!slot.removed) return false;
        // Each marked slot still carries one reference, collected here and given back once the
        // lists are settled.
        released.push_back(slot.listener);
        return true;
      });
      list.erase(end, list.end());
    }
    _hasRemovedSlots = false;
  }
  std::vector<EventListener*> added;
  added.swap(_toAdd);
  for (EventListener* listener : added) insertSorted(listener);
  // Comes after the insertions: a priority changed during the dispatch may have left a list out of
  // order, where the binary search can pick a wrong place. The full sort puts both right.
  if (_needsSort) {
    for (auto& [id, list] : _lists) sortList(list);
    _needsSort = false;
  }
  // Custom event names are keys too, so empty lists would pile up if names that nobody listens to
  // any more were kept.
  for (auto it = _lists.begin(); it != _lists.end();) {
    it = it->second.empty() ? _lists.erase(it) : std::next(it);
  }
  // Last: a listener's destructor may call back into the dispatcher.
  for (EventListener* listener : released) listener->release();
}

// ---------------------------------------------------------------------------------------------
// Pause, priority, queries, hooks

void EventDispatcher::setPausedForTarget(Node* target, bool recursive, bool paused) {
  if (!target) return;
  // Listeners still waiting in _toAdd are in the node index as well, so they are paused or resumed
  // along with the rest.
  for (Node* node : nodesOf(target, recursive)) {
    auto it = _nodeListeners.find(node);
    if (it == _nodeListeners.end()) continue;
    for (EventListener* listener : it->second) listener->_paused = paused;
  }
}

void EventDispatcher::pauseTargetInAllDispatchers(Node* target) {
  for (uint64_t serial : liveSerials()) {
    EventDispatcher* dispatcher = findBySerial(serial);
    // The serial is looked up anew at each step and may give null, and a dispatcher without
    // listeners for the node is passed over cheaply.
    if (dispatcher && dispatcher->_nodeListeners.count(target))
      dispatcher->setPausedForTarget(target, false, true);
  }
}

void EventDispatcher::resumeTargetInAllDispatchers(Node* target) {
  for (uint64_t serial : liveSerials()) {
    EventDispatcher* dispatcher = findBySerial(serial);
    if (dispatcher && dispatcher->_nodeListeners.count(target))
      dispatcher->setPausedForTarget(target, false, false);
  }
}

void EventDispatcher::removeTargetFromAllDispatchers(Node* target) {
  for (uint64_t serial : liveSerials()) {
    EventDispatcher* dispatcher = findBySerial(serial);
    if (dispatcher && dispatcher->_nodeListeners.count(target))
      dispatcher->removeEventListenersForTarget(target, false);
  }
}

void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive) {
  setPausedForTarget(target, recursive, true);
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive) {
  setPausedForTarget(target, recursive, false);
}

void EventDispatcher::setPriority(EventListener* listener, int fixedPriority) {
  if (!listener || !listener->isRegistered()) {
    log("EventDispatcher::setPriority: the listener is not registered here");
    return;
  }
  if (listener->getFixedPriority() == 0 || fixedPriority == 0) {
    log("EventDispatcher::setPriority: only fixed-priority listeners take a priority, never 0");
    return;
  }
  // Being registered does not say with whom, so the listener is searched for in this dispatcher's
  // own list and among the pending ones.
  auto it = _lists.find(listener->getListenerID());
  bool listed = it != _lists.end() &&
                std::any_of(it->second.begin(), it->second.end(),
                            [listener](const Slot& s) { return s.listener == listener; });
  bool pending = std::find(_toAdd.begin(), _toAdd.end(), listener) != _toAdd.end();
  if (!listed && !pending) {
    log("EventDispatcher::setPriority: the listener is not registered here");
    return;
  }
  listener->_fixedPriority = fixedPriority;
  if (!listed) return;  // sorted when it joins its list
  // Sorting now would shift slots under the index of a running dispatch, which could then skip a
  // listener or call one twice.
  if (_dispatchDepth > 0) {
    _needsSort = true;
  } else {
    sortList(it->second);
  }
}

// Paused and disabled listeners count as present; slots marked as removed do not, while pending
// additions do.
bool EventDispatcher::hasEventListener(const EventListener::ListenerID& listenerID) const {
  auto it = _lists.find(listenerID);
  if (it != _lists.end() &&
      std::any_of(it->second.begin(), it->second.end(), [](const Slot& s) { return !s.removed; }))
    return true;
  return std::any_of(_toAdd.begin(), _toAdd.end(), [&listenerID](const EventListener* l) {
    return l->getListenerID() == listenerID;
  });
}

void EventDispatcher::setBeforeDispatchEventHook(Event::Type type, Hook hook) {
  // An empty hook is stored rather than erased, which is why dispatchEvent tests the function as
  // well as the key.
  _beforeHooks[static_cast<int>(type)] = std::move(hook);
}

void EventDispatcher::setAfterDispatchEventHook(Event::Type type, Hook hook) {
  _afterHooks[static_cast<int>(type)] = std::move(hook);
}

// ---------------------------------------------------------------------------------------------
// Dispatch

void EventDispatcher::collectListenerIDs(Event* event,
                                         std::vector<EventListener::ListenerID>& ids) const {
  using LT = EventListener::Type;
  switch (event->getType()) {
    case Event::Type::CUSTOM:
      // A plain Event made with the custom type has no name and reaches nobody.
      if (auto* custom = dynamic_cast<EventCustom*>(event)) ids.push_back(custom->getEventName());
      break;
    case Event::Type::TOUCH:
      ids.push_back(listenerIDForType(LT::TOUCH_ONE_BY_ONE));
      ids.push_back(listenerIDForType(LT::TOUCH_ALL_AT_ONCE));
      break;
    case Event::Type::KEYBOARD:
      ids.push_back(listenerIDForType(LT::KEYBOARD));
      break;
    case Event::Type::ACCELERATION:
      ids.push_back(listenerIDForType(LT::ACCELERATION));
      break;
    case Event::Type::MOUSE:
      ids.push_back(listenerIDForType(LT::MOUSE));
      break;
    case Event::Type::FOCUS:
      ids.push_back(listenerIDForType(LT::FOCUS));
      break;
    case Event::Type::GAME_CONTROLLER:
      ids.push_back(listenerIDForType(LT::GAME_CONTROLLER));
      break;
  }
}

void EventDispatcher::orderSceneGraphListeners(const EventListener::ListenerID& id,
                                               SlotList& list) {
  // If neither the scene graph nor the set of listeners has changed since this id was last
  // ordered, the numbers still hold and the tree walk is saved.
  const std::pair<uint64_t, uint64_t> now(Node::getSceneGraphRevision(), _listenerRevision);
  auto at = _orderedAt.find(id);
  if (at != _orderedAt.end() && at->second == now) return;
  _orderedAt[id] = now;
  std::vector<EventListener*> sceneGraph;
  for (const Slot& slot : list) {
    if (!slot.removed && slot.listener->_fixedPriority == 0 && slot.listener->_node)
      sceneGraph.push_back(slot.listener);
  }
  if (sceneGraph.empty()) return;
  // The trees the nodes are in: scenes first (drawn first, so behind), then the others (the
  // notification node) in the order their listeners come.
  std::vector<Node*> roots;
  for (EventListener* listener : sceneGraph) {
    Node* root = listener->_node;
    while (root->getParent()) root = root->getParent();
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  // Later roots get higher numbers and so come in front. If the scene uses 1 to 40, the next tree
  // starts at 41 and its listeners are called before those of the scene.
  std::stable_partition(roots.begin(), roots.end(),
                        [](Node* root) { return dynamic_cast<Scene*>(root) != nullptr; });
  std::unordered_map<Node*, int> order;
  DrawOrder walker(_nodeListeners, order);
  for (Node* root : roots) walker.walk(root);
  for (EventListener* listener : sceneGraph) {
    auto it = order.find(listener->_node);
    listener->_sceneGraphOrder = it == order.end() ? 0 : it->second;
  }
  auto before = [](const Slot& a, const Slot& b) { return comesBefore(a.listener, b.listener); };
  // Moving slots is allowed here because dispatchEvent calls this before it raises the depth, and
  // only for an outermost dispatch.
  if (!std::is_sorted(list.begin(), list.end(), before)) sortList(list);
}

template <class Deliver>
void EventDispatcher::forEachActive(SlotList& list, Event* event, Deliver&& deliver) {
  // The list is neither reshaped nor erased while _dispatchDepth > 0: index access is safe.
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The state is read when the listener's turn comes, so one that an earlier handler removed,
    // disabled or paused is passed over in this same dispatch.
    if (list[i].removed) continue;
    EventListener* listener = list[i].listener;
    if (!listener->isEnabled() || listener->isPaused()) continue;
    listener->retain();
    event->setCurrentTarget(listener->getAssociatedNode());
    const bool done = deliver(listener);
    event->setCurrentTarget(nullptr);
    listener->release();
    if (done || event->isStopped()) break;
  }
}

void EventDispatcher::dispatchToList(const EventListener::ListenerID& id, Event* event) {
  auto it = _lists.find(id);
  if (it == _lists.end()) return;
  forEachActive(it->second, event, [event](EventListener* listener) {
    listener->onEvent(event);
    // Returning false lets the event go on to the next listener; here just a stopped event ends
    // the walk.
    return false;
  });
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event) {
  using LT = EventListener::Type;
  const int code = static_cast<int>(event->getEventCode());
  // Held for the dispatch: handlers may change the event's touches.
  Vector<Touch*> touches;
  for (Touch* touch : event->getTouches()) touches.pushBack(touch);
  // Starts with every touch; swallowing listeners take theirs out, and the rest goes to the
  // all-at-once listeners.
  std::vector<Touch*> unswallowed(touches.begin(), touches.end());

  auto oneByOne = _lists.find(listenerIDForType(LT::TOUCH_ONE_BY_ONE));
  if (oneByOne != _lists.end()) {
    // One touch passes through the whole list before the next starts. If listener A swallows T1
    // but does not claim T2, then T1 ends at A, T2 goes on to B, and the all-at-once listeners get
    // T2 alone.
    for (Touch* touch : touches) {
      forEachActive(oneByOne->second, event, [&](EventListener* listener) {
        auto* l = static_cast<EventListenerTouchOneByOne*>(listener);
        if (!l->deliver(touch, code, event) || !l->isSwallowTouches()) return false;
        auto at = std::find(unswallowed.begin(), unswallowed.end(), touch);
        if (at != unswallowed.end()) unswallowed.erase(at);
        return true;
      });
      // Stopping the event ends only the inner walk, so the remaining touches and the all-at-once
      // listeners have to be cut off here.
      if (event->isStopped()) return;
    }
  }
  if (unswallowed.empty()) return;
  auto allAtOnce = _lists.find(listenerIDForType(LT::TOUCH_ALL_AT_ONCE));
  if (allAtOnce == _lists.end()) return;
  forEachActive(allAtOnce->second, event, [&](EventListener* listener) {
    // One call hands over the remaining touches together, unlike the one-by-one walk above.
    static_cast<EventListenerTouchAllAtOnce*>(listener)->deliver(unswallowed, code, event);
    return false;
  });
}

void EventDispatcher::dispatchEvent(Event* event) {
  if (!event) {
    log("EventDispatcher::dispatchEvent: null event refused");
    return;
  }
  if (!_isEnabled) return;
  // The outermost dispatch sees depth 0, so 32 can be under way at once and a 33rd is dropped.
  if (_dispatchDepth >= kMaxDispatchDepth) {
    log("EventDispatcher::dispatchEvent: dispatches nested more than %d deep; event of type %d "
        "dropped",
        kMaxDispatchDepth, static_cast<int>(event->getType()));
    return;
  }
  // A callback may drop the last outside reference to the dispatcher or the event, so both are
  // held until the end.
  retain();
  event->retain();
  const int typeKey = static_cast<int>(event->getType());
  // The hook runs before the depth goes up. Listeners it adds or removes around an outermost
  // dispatch therefore take effect at once and count for this event.
  if (auto hook = _beforeHooks.find(typeKey); hook != _beforeHooks.end() && hook->second) {
    Hook call = hook->second;  // the hook may replace itself
    call(event);
  }

  std::vector<EventListener::ListenerID> ids;
  collectListenerIDs(event, ids);
  // A nested dispatch keeps the order it finds, because an outer one may be walking the same list.
  if (_dispatchDepth == 0) {
    for (const auto& id : ids) {
      auto it = _lists.find(id);
      if (it != _lists.end()) orderSceneGraphListeners(id, it->second);
    }
  }
  ++_dispatchDepth;
  auto* touchEvent =
      event->getType() == Event::Type::TOUCH ? dynamic_cast<EventTouch*>(event) : nullptr;
  if (touchEvent) {
    dispatchTouchEvent(touchEvent);
  } else if (event->getType() != Event::Type::TOUCH) {
    // A plain Event of the touch type carries no touches: it reaches only the hooks.
    for (const auto& id : ids) {
      dispatchToList(id, event);
      if (event->isStopped()) break;
    }
  }
  --_dispatchDepth;
  // Settled before the after hook, which for an outermost dispatch therefore sees the lists with
  // the changes already made.
  if (_dispatchDepth == 0) applyDeferredChanges();

  if (auto hook = _afterHooks.find(typeKey); hook != _afterHooks.end() && hook->second) {
    Hook call = hook->second;
    call(event);
  }
  event->release();
  // Must stay last: it may destroy the dispatcher, and no member may be used afterwards.
  release();
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* userData) {
  // Frequent custom events (armature events, for one) often have nobody listening: an event
  // that no listener and no hook would see is not even made.
  const int customKey = static_cast<int>(Event::Type::CUSTOM);
  if (!_isEnabled) return;
  // At the nesting limit the shortcut is not taken, so that dispatchEvent gets to log the dropped
  // event.
  if (_dispatchDepth < kMaxDispatchDepth && _beforeHooks.count(customKey) == 0 &&
      _afterHooks.count(customKey) == 0 && !hasEventListener(eventName))
    return;
  auto* event = new EventCustom(eventName);
  event->setUserData(userData);
  dispatchEvent(event);
  // Gives back the reference from creation; the event lives on only if a handler kept its own.
  event->release();
}

}  // namespace gale
