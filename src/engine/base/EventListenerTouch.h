#pragma once

#include <functional>
#include <vector>

#include "engine/base/EventListener.h"
#include "engine/base/Vector.h"

namespace gale {

class Touch;

// Receives touches one at a time. A touch belongs to the listener whose onTouchBegan returned
// true for it (the listener claims it); its later phases (moved, ended, cancelled) reach only
// the listeners that claimed it. A swallowing listener keeps the touches it claims from the
// listeners after it, all-at-once listeners included. The claimed touches are held (retained)
// until they end, are cancelled or the listener goes.
class EventListenerTouchOneByOne : public EventListener {
 public:
  using BeganCallback = std::function<bool(Touch*, Event*)>;
  using Callback = std::function<void(Touch*, Event*)>;

  static EventListenerTouchOneByOne* create();  // initialised, autoreleased

  EventListenerTouchOneByOne();
  ~EventListenerTouchOneByOne() override;
  bool init();

  // Needs onTouchBegan: without it no touch can be claimed.
  bool checkAvailable() override;
  // The same callbacks and swallowing; no claimed touch.
  EventListenerTouchOneByOne* clone() override;

  void setSwallowTouches(bool needSwallow) { _needSwallow = needSwallow; }
  bool isSwallowTouches() const { return _needSwallow; }
  bool hasClaimed(const Touch* touch) const;

  BeganCallback onTouchBegan;
  Callback onTouchMoved;
  Callback onTouchEnded;
  Callback onTouchCancelled;

 protected:
  // Touch events go through the dispatcher's claiming (deliver); nothing else reaches this kind.
  void onEvent(Event*) override {}

 private:
  friend class EventDispatcher;
  // One phase of one touch: true when the listener claims (began) or holds the touch.
  bool deliver(Touch* touch, int eventCode, Event* event);

  bool _needSwallow = false;
  Vector<Touch*> _claimedTouches;
};

// Receives every phase with all the touches of the event that no swallowing one-by-one listener
// kept for itself.
class EventListenerTouchAllAtOnce : public EventListener {
 public:
  using Callback = std::function<void(const std::vector<Touch*>&, Event*)>;

  static EventListenerTouchAllAtOnce* create();  // initialised, autoreleased

  EventListenerTouchAllAtOnce();
  bool init();

  // Needs at least one callback.
  bool checkAvailable() override;
  EventListenerTouchAllAtOnce* clone() override;

  Callback onTouchesBegan;
  Callback onTouchesMoved;
  Callback onTouchesEnded;
  Callback onTouchesCancelled;

 protected:
  void onEvent(Event*) override {}

 private:
  friend class EventDispatcher;
  void deliver(const std::vector<Touch*>& touches, int eventCode, Event* event);
};

}  // namespace gale
