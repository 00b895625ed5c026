#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Event.h"
#include "engine/base/EventListener.h"
#include "engine/base/Ref.h"

namespace gale {

class EventCustom;
class EventListenerCustom;
class EventTouch;
class Node;

// Delivers events to registered listeners.
//
// Order: the listeners of one listener id are called with fixed negative priorities first
// (ascending), then scene-graph listeners, then fixed positive priorities (ascending); equal
// priorities in registration order. Scene-graph listeners go front to back: the node drawn last
// (in the visit order of its tree: children with a negative z order, the node, the other
// children) comes first; listeners of one node in registration order; nodes of a scene come
// behind nodes of other trees (the notification node). The order is taken again at every
// outermost dispatch. A listener that calls Event::stopPropagation
// ends the dispatch. Disabled and paused listeners are skipped.
//
// Touches (EventTouch): each touch goes through the one-by-one listeners in that order. At BEGAN
// a listener claims the touch by returning true from onTouchBegan; MOVED, ENDED and CANCELLED
// reach only the listeners that claimed it. A swallowing listener that claims (or holds) a touch
// keeps it from every listener after it. The all-at-once listeners then get the touches that
// were not swallowed, if any.
//
// Nodes: a scene-graph listener of a node that is not running is paused until the node enters
// (Node::onEnter resumes it), and it is paused again when the node exits. Node::pause and
// Node::resume pause and resume the node's listeners in every dispatcher, and a destroyed node's
// listeners leave every dispatcher.
//
// Changes during a dispatch: a removed listener is never called again, not even later in the
// running dispatch; listeners added during a dispatch take part from the next dispatch; a listener
// may remove itself (or the dispatcher's last outside reference) from inside its own callback.
// Dispatches may nest up to kMaxDispatchDepth.
//
// Ownership: the dispatcher holds one reference on every registered listener, given back when
// the listener is removed (after the running dispatch, if any).
class EventDispatcher : public Ref {
 public:
  using Hook = std::function<void(Event*)>;
  // Told when a listener becomes registered on any dispatcher (true) and when it stops being
  // registered (false: removed, dropped with its node, or its dispatcher went), while the
  // dispatcher still holds it.
  using RegistrationObserver = void (*)(EventListener* listener, bool registered);
  static constexpr int kMaxDispatchDepth = 32;

  EventDispatcher();
  ~EventDispatcher() override;

  // A scene-graph listener bound to `node`, paused while the node is not running.
  void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
  // priority must not be 0 (0 is the scene-graph place).
  void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
  // Registers a custom listener at fixed priority 1 and returns it (kept alive by the dispatcher
  // while registered).
  EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                              const std::function<void(EventCustom*)>& callback);

  void removeEventListener(EventListener* listener);
  void removeEventListenersForType(EventListener::Type listenerType);
  // Scene-graph listeners of the node (and of its descendants when recursive).
  void removeEventListenersForTarget(Node* target, bool recursive = false);
  void removeCustomEventListeners(const std::string& eventName);
  void removeAllEventListeners();

  // A paused listener stays registered but receives nothing until resumed.
  void pauseEventListenersForTarget(Node* target, bool recursive = false);
  void resumeEventListenersForTarget(Node* target, bool recursive = false);

  // Changes a fixed-priority listener's priority (not 0; scene-graph listeners are refused).
  void setPriority(EventListener* listener, int fixedPriority);

  void dispatchEvent(Event* event);
  // Dispatches a new EventCustom of that name carrying userData.
  void dispatchCustomEvent(const std::string& eventName, void* userData = nullptr);

  bool hasEventListener(const EventListener::ListenerID& listenerID) const;

  // A disabled dispatcher delivers nothing (hooks included).
  void setEnabled(bool enabled) { _isEnabled = enabled; }
  bool isEnabled() const { return _isEnabled; }

  // Called before and after every dispatch of an event of that type; an empty hook removes it.
  void setBeforeDispatchEventHook(Event::Type type, Hook hook);
  void setAfterDispatchEventHook(Event::Type type, Hook hook);

  // The listener id that receives events of a non-custom type for a listener kind.
  static EventListener::ListenerID listenerIDForType(EventListener::Type listenerType);

  // The node's scene-graph listeners in every live dispatcher (Node calls these).
  static void pauseTargetInAllDispatchers(Node* target);
  static void resumeTargetInAllDispatchers(Node* target);
  static void removeTargetFromAllDispatchers(Node* target);

  // One observer for every dispatcher (the script side keeps the script objects of registered
  // listeners alive with it); null removes it.
  static void setRegistrationObserver(RegistrationObserver observer);

  // A number no other dispatcher ever has; findBySerial gives the dispatcher while it lives.
  uint64_t getSerial() const { return _serial; }
  static EventDispatcher* findBySerial(uint64_t serial);

 private:
  struct Slot {
    EventListener* listener;
    bool removed;
  };
  using SlotList = std::vector<Slot>;

  static bool comesBefore(const EventListener* a, const EventListener* b);
  void addListener(EventListener* listener);
  void setPausedForTarget(Node* target, bool recursive, bool paused);
  void insertSorted(EventListener* listener);
  void sortList(SlotList& list);
  void removeIf(const std::function<bool(EventListener*)>& match);
  void applyDeferredChanges();
  void dispatchToList(const EventListener::ListenerID& id, Event* event);
  void dispatchTouchEvent(EventTouch* event);
  // Calls `deliver` for each listener of `list` that takes part, with the event's current target
  // set; stops when it returns true or the event is stopped.
  template <class Deliver>
  void forEachActive(SlotList& list, Event* event, Deliver&& deliver);
  void collectListenerIDs(Event* event, std::vector<EventListener::ListenerID>& ids) const;
  // Puts the scene-graph listeners of list `id` in front-to-back order (outermost dispatch only),
  // unless nothing changed since the last time.
  void orderSceneGraphListeners(const EventListener::ListenerID& id, SlotList& list);
  void forgetNode(EventListener* listener);
  static void notifyRegistration(EventListener* listener, bool registered);

  std::unordered_map<EventListener::ListenerID, SlotList> _lists;
  std::vector<EventListener*> _toAdd;  // added during a dispatch, with the dispatcher's reference
  std::unordered_map<int, Hook> _beforeHooks;
  std::unordered_map<int, Hook> _afterHooks;
  // Registered scene-graph listeners per node: pausing, resuming or removing a node's listeners
  // (every node entering or leaving a running scene) touches only them.
  std::unordered_map<Node*, std::vector<EventListener*>> _nodeListeners;
  // Per listener id, the scene-graph and listener revisions its scene-graph order was taken at.
  std::unordered_map<EventListener::ListenerID, std::pair<uint64_t, uint64_t>> _orderedAt;
  uint64_t _listenerRevision = 0;  // counts additions and removals
  unsigned long long _nextOrder = 1;
  int _dispatchDepth = 0;
  bool _hasRemovedSlots = false;
  bool _needsSort = false;
  bool _isEnabled = true;
  uint64_t _serial = 0;
};

}  // namespace gale
