#include "kits/dragonbones/EventQueue.h"

#include <algorithm>

#include "engine/base/Log.h"
#include "kits/dragonbones/Armature.h"
#include "kits/dragonbones/EventObject.h"

namespace dragonBones {

EventQueue::~EventQueue() {
  // Events still waiting are dropped; their armatures hear of it.
  const std::vector<EventObject*> left = std::move(_events);
  _events.clear();
  _count = 0;
  for (EventObject* event : left) {
    if (event == nullptr) continue;
    event->_queue = nullptr;
    drop(event);
  }
  while (!_disposals.empty()) {
    Armature* armature = _disposals.back();
    _disposals.pop_back();
    armature->_disposalPassEnded();
  }
}

void EventQueue::push(EventObject* event) {
  if (event == nullptr) return;
  event->_queue = this;
  event->_queueIndex = _events.size();
  _events.push_back(event);
  ++_count;
}

bool EventQueue::isDelivering(const EventObject* event) const {
  return _delivering && _next < _events.size() && _events[_next] == event;
}

void EventQueue::remove(EventObject* event) {
  if (event == nullptr || event->_queue != this) return;
  const size_t index = event->_queueIndex;
  if (index < _events.size() && _events[index] == event) {
    _events[index] = nullptr;
    --_count;
  }
  event->_queue = nullptr;
  if (_count == 0 && !_delivering) _events.clear();
}

void EventQueue::drop(EventObject* event) {
  // An owner lives while it owns events: going, it pools them (or orphans the one delivered).
  auto* owner = static_cast<Armature*>(event->getOwner());
  if (owner != nullptr && !event->_orphaned) owner->_eventDone(event);
  event->_setOwner(nullptr);
  event->returnToPool();
}

void EventQueue::deliver() {
  if (_delivering || _count == 0) return;
  _delivering = true;
  size_t delivered = 0;
  // Listeners may append (and take out) events while this runs: the list is walked by place.
  for (_next = 0; _next < _events.size(); ++_next) {
    EventObject* event = _events[_next];
    if (event == nullptr) continue;
    if (delivered == kMaxEventsPerPass) {
      const size_t left = _count;
      gale::log(
          "DragonBones: %zu events were delivered in one pass and listeners keep causing "
          "more (a play inside a handler of the event it causes?); the %zu events left are "
          "dropped",
          delivered, left);
      for (size_t i = _next; i < _events.size(); ++i) {
        EventObject* rest = _events[i];
        if (rest == nullptr) continue;
        _events[i] = nullptr;
        --_count;
        rest->_queue = nullptr;
        drop(rest);
      }
      break;
    }
    ++delivered;
    auto* owner = static_cast<Armature*>(event->getOwner());
    if (owner != nullptr && !event->_orphaned) {
      if (IEventDispatcher* receiver = owner->_eventReceiver(*event)) {
        receiver->_dispatchEvent(event->type, event);
      }
    }
    // Gone already when a listener deleted it (its clearing took it out).
    if (_events[_next] != event) continue;
    _events[_next] = nullptr;
    --_count;
    event->_queue = nullptr;
    drop(event);
  }
  _events.clear();
  _count = 0;
  _next = 0;
  _delivering = false;
  // Disposals that waited for the pass (pooling one may dispose of others: taken one by one).
  while (!_disposals.empty()) {
    Armature* armature = _disposals.back();
    _disposals.pop_back();
    armature->_disposalPassEnded();
  }
}

void EventQueue::disposeAfterPass(Armature* armature) { _disposals.push_back(armature); }

void EventQueue::forgetDisposal(Armature* armature) {
  _disposals.erase(std::remove(_disposals.begin(), _disposals.end(), armature), _disposals.end());
}

}  // namespace dragonBones
