#include "engine/base/EventTouch.h"

#include <algorithm>

#include "engine/base/Touch.h"

namespace gale {

EventTouch::EventTouch() : Event(Type::TOUCH) {}

EventTouch::~EventTouch() {
  for (Touch* touch : _touches) touch->release();
}

void EventTouch::setTouches(const std::vector<Touch*>& touches) {
  std::vector<Touch*> kept;
  kept.reserve(touches.size());
  for (Touch* touch : touches) {
    // A touch twice in one event would be claimed and delivered twice.
    if (touch == nullptr || std::find(kept.begin(), kept.end(), touch) != kept.end()) continue;
    touch->retain();
    kept.push_back(touch);
  }
  // Released after the new ones are held: the lists may share touches.
  _touches.swap(kept);
  for (Touch* touch : kept) touch->release();
}

void EventTouch::reset() {
  Event::reset();
  _eventCode = EventCode::BEGAN;
  setTouches({});
}

}  // namespace gale
