/*
 * Carries touch phases to listeners in two ways. The one-by-one kind keeps a list of claimed
 * touches: a began phase that onTouchBegan accepts adds the touch, and later phases pass only for
 * touches on that list. The all-at-once kind keeps no such state and hands the whole set of
 * touches to the callback for the phase. In both, deliver does the work and onEvent stays empty.
 */
#include "engine/base/EventListenerTouch.h"

#include "engine/base/EventTouch.h"
#include "engine/base/Touch.h"

namespace gale {

namespace {

// Held as ints because deliver receives the event code as an int.
constexpr int kBegan = static_cast<int>(EventTouch::EventCode::BEGAN);
constexpr int kMoved = static_cast<int>(EventTouch::EventCode::MOVED);
constexpr int kEnded = static_cast<int>(EventTouch::EventCode::ENDED);
constexpr int kCancelled = static_cast<int>(EventTouch::EventCode::CANCELLED);

}  // namespace

// ---- One by one ---------------------------------------------------------------------------

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() {
  return createInitialised<EventListenerTouchOneByOne>();
}

EventListenerTouchOneByOne::EventListenerTouchOneByOne() = default;

EventListenerTouchOneByOne::~EventListenerTouchOneByOne() = default;

bool EventListenerTouchOneByOne::init() { return initForType(Type::TOUCH_ONE_BY_ONE); }

bool EventListenerTouchOneByOne::checkAvailable() {
  return EventListener::checkAvailable() && static_cast<bool>(onTouchBegan);
}

EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone() {
  EventListenerTouchOneByOne* copy = create();
  copy->onTouchBegan = onTouchBegan;
  copy->onTouchMoved = onTouchMoved;
  copy->onTouchEnded = onTouchEnded;
  copy->onTouchCancelled = onTouchCancelled;
  // The claims stay behind, so a touch already in progress sends the copy no moved or ended phase.
  copy->_needSwallow = _needSwallow;
  return copy;
}

bool EventListenerTouchOneByOne::hasClaimed(const Touch* touch) const {
  for (Touch* claimed : _claimedTouches)
    if (claimed == touch) return true;
  return false;
}

bool EventListenerTouchOneByOne::deliver(Touch* touch, int eventCode, Event* event) {
  if (eventCode == kBegan) {
    // A refused touch is not recorded, so its later phases stop at the hasClaimed test below.
    if (!onTouchBegan || !onTouchBegan(touch, event)) return false;
    // A listener removed by its own handler takes no claim it could never give back.
    if (isRegistered() && !hasClaimed(touch)) _claimedTouches.pushBack(touch);
    return true;
  }
  // Moved, ended and cancelled need an earlier claim; false tells the caller this listener has no
  // part in the touch.
  if (!hasClaimed(touch)) return false;
  // The claim goes first: the handler may dispatch again or remove the listener.
  touch->retain();
  // Erasing drops the list's reference, and the retain above keeps the touch alive for the
  // callback. With one claimed touch and ENDED, the list is already empty when onTouchEnded runs,
  // so hasClaimed gives false inside it.
  if (eventCode == kEnded || eventCode == kCancelled) _claimedTouches.eraseObject(touch);
  const Callback* callback = eventCode == kMoved       ? &onTouchMoved
                             : eventCode == kEnded     ? &onTouchEnded
                             : eventCode == kCancelled ? &onTouchCancelled
                                                       : nullptr;
  // An unset callback is skipped, yet the result is still true because the touch was claimed.
  if (callback && *callback) (*callback)(touch, event);
  touch->release();
  return true;
}

// ---- All at once --------------------------------------------------------------------------

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::create() {
  return createInitialised<EventListenerTouchAllAtOnce>();
}

EventListenerTouchAllAtOnce::EventListenerTouchAllAtOnce() = default;

bool EventListenerTouchAllAtOnce::init() { return initForType(Type::TOUCH_ALL_AT_ONCE); }

bool EventListenerTouchAllAtOnce::checkAvailable() {
  return EventListener::checkAvailable() &&
         (onTouchesBegan || onTouchesMoved || onTouchesEnded || onTouchesCancelled);
}

EventListenerTouchAllAtOnce* EventListenerTouchAllAtOnce::clone() {
  EventListenerTouchAllAtOnce* copy = create();
  copy->onTouchesBegan = onTouchesBegan;
  copy->onTouchesMoved = onTouchesMoved;
  copy->onTouchesEnded = onTouchesEnded;
  copy->onTouchesCancelled = onTouchesCancelled;
  return copy;
}

void EventListenerTouchAllAtOnce::deliver(const std::vector<Touch*>& touches, int eventCode,
                                          Event* event) {
  // A code outside the four phases selects null, and the call below is then skipped.
  const Callback* callback = eventCode == kBegan       ? &onTouchesBegan
                             : eventCode == kMoved     ? &onTouchesMoved
                             : eventCode == kEnded     ? &onTouchesEnded
                             : eventCode == kCancelled ? &onTouchesCancelled
                                                       : nullptr;
  if (callback && *callback) (*callback)(touches, event);
}

}  // namespace gale
