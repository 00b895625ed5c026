#pragma once

#include <cstdint>
#include <string>

#include "engine/base/Ref.h"

namespace gale {

class Event;
class EventDispatcher;
class Node;

// A receiver of events, registered on an EventDispatcher. Listeners with the same listener id
// receive the same events: a custom listener's id is its event name, the other kinds share one
// fixed id per kind. The dispatcher manages the registration state (registered, priority, node,
// paused); the owner of the listener controls `enabled`.
//
// The callbacks are called in place: a callback must not assign its own member while it runs
// (that would destroy the callable under it); a dispatcher holds the listener while it calls.
//
// Kinds: EventListenerCustom, EventListenerTouchOneByOne and EventListenerTouchAllAtOnce
// (EventListenerTouch.h), EventListenerMouse, EventListenerKeyboard, EventListenerAcceleration,
// EventListenerFocus. Every listener has a serial number for its whole life (findBySerial).
class EventListener : public Ref {
 public:
  // The numbering is part of the script interface (removeEventListenersForType takes it).
  enum class Type : int {
    UNKNOWN = 0,
    TOUCH_ONE_BY_ONE = 1,
    TOUCH_ALL_AT_ONCE = 2,
    KEYBOARD = 3,
    MOUSE = 4,
    ACCELERATION = 5,
    FOCUS = 6,
    GAME_CONTROLLER = 7,
    CUSTOM = 8,
  };
  using ListenerID = std::string;

  ~EventListener() override;

  // Whether the listener has what it needs to be registered (initialised, callbacks set).
  virtual bool checkAvailable();
  // A new listener of the same kind with the same callbacks (autoreleased, initialised), or null
  // when the kind cannot make one (a custom listener without a name).
  virtual EventListener* clone() = 0;

  void setEnabled(bool enabled) { _isEnabled = enabled; }
  bool isEnabled() const { return _isEnabled; }

  Type getType() const { return _type; }
  const ListenerID& getListenerID() const { return _listenerID; }
  bool isRegistered() const { return _isRegistered; }
  bool isPaused() const { return _paused; }
  // 0 for scene-graph listeners, never 0 for fixed-priority ones.
  int getFixedPriority() const { return _fixedPriority; }
  // The node of a scene-graph listener, null for fixed-priority ones (and once the node is gone).
  Node* getAssociatedNode() const { return _node; }

  // A number no other listener ever has; findBySerial gives the listener while it lives.
  uint64_t getSerial() const { return _serial; }
  static EventListener* findBySerial(uint64_t serial);

 protected:
  EventListener();
  bool init(Type type, const ListenerID& listenerID);
  // init with the listener id that receives events of a non-custom kind.
  bool initForType(Type type);
  // A new listener of kind L, initialised by its own init(), autoreleased (the create() of the
  // kinds whose init takes nothing).
  template <class L>
  static L* createInitialised() {
    auto* listener = new L();
    listener->init();
    listener->autorelease();
    return listener;
  }
  // Delivers one event; each kind unpacks the event for its own callbacks.
  virtual void onEvent(Event* event) = 0;

 private:
  friend class EventDispatcher;

  Type _type = Type::UNKNOWN;
  ListenerID _listenerID;
  bool _isEnabled = true;
  bool _isRegistered = false;
  bool _paused = false;
  int _fixedPriority = 0;
  Node* _node = nullptr;
  unsigned long long _order = 0;  // registration order, breaks priority ties
  int _sceneGraphOrder = 0;       // draw order of the node at the last sort (front is higher)
  uint64_t _serial = 0;
};

}  // namespace gale
