#pragma once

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
class Node;

// Delivers events to registered listeners.
//
// Order: the listeners of one listener id are called with fixed negative priorities first
// (ascending), then scene-graph listeners, then fixed positive priorities (ascending); equal
// priorities in registration order. Scene-graph listeners are kept among themselves in
// registration order (ordering them by the scene's draw order comes with input dispatch).
// Scene-graph listeners hold their node as a plain pointer: the node removes its listeners
// before it is destroyed. A listener that calls Event::stopPropagation ends the
// dispatch. Disabled and paused listeners are skipped.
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
  static constexpr int kMaxDispatchDepth = 32;

  EventDispatcher();
  ~EventDispatcher() override;

  // A scene-graph listener bound to `node`; the node is only a key for pause, resume and removal.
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
  void collectListenerIDs(Event* event, std::vector<EventListener::ListenerID>& ids) const;

  std::unordered_map<EventListener::ListenerID, SlotList> _lists;
  std::vector<EventListener*> _toAdd;  // added during a dispatch, with the dispatcher's reference
  std::unordered_map<int, Hook> _beforeHooks;
  std::unordered_map<int, Hook> _afterHooks;
  unsigned long long _nextOrder = 1;
  int _dispatchDepth = 0;
  bool _hasRemovedSlots = false;
  bool _needsSort = false;
  bool _isEnabled = true;
};

}  // namespace gale
