#include "engine/base/DirectorTimer.h"

#include <cstdint>
#include <map>
#include <utility>

#include "engine/base/Director.h"

namespace gale {

namespace {

// The running countdowns by start order. Never destroyed: a countdown stopped during static
// destruction may still reach it.
struct Running {
  std::map<uint64_t, DirectorTimer*> byStart;
  uint64_t counter = 0;
};

Running& running() {
  static Running* instance = new Running();
  return *instance;
}

}  // namespace

DirectorTimer::DirectorTimer(std::function<void()> onEnd) : _onEnd(std::move(onEnd)) {}

DirectorTimer::~DirectorTimer() { stop(); }

void DirectorTimer::start(float seconds) {
  stop();
  if (Director::existingInstance() == nullptr) return;
  _seconds = seconds;
  _elapsed = 0.0;
  Running& r = running();
  _startOrder = ++r.counter;
  r.byStart.emplace(_startOrder, this);
}

void DirectorTimer::stop() {
  if (_startOrder == 0) return;
  running().byStart.erase(_startOrder);
  _startOrder = 0;
}

void DirectorTimer::tickAll(float dt) {
  Running& r = running();
  if (r.byStart.empty()) return;
  // Countdowns started from an end in this pass have a later start order and wait for the next
  // frame; those stopped from an end are no longer in the map.
  const uint64_t lastCounted = r.counter;
  auto it = r.byStart.begin();
  while (it != r.byStart.end() && it->first <= lastCounted) {
    DirectorTimer* timer = it->second;
    timer->_elapsed += dt;
    if (timer->_elapsed < timer->_seconds) {
      ++it;
      continue;
    }
    const uint64_t order = it->first;
    // The owner may destroy this countdown from its end, and the end may start or stop others:
    // the pass goes on after this one's start order, in the map as the end left it.
    const std::function<void()> onEnd = timer->_onEnd;
    timer->stop();
    if (onEnd) onEnd();
    it = r.byStart.upper_bound(order);
  }
}

void DirectorTimer::stopAll() {
  Running& r = running();
  for (auto& entry : r.byStart) entry.second->_startOrder = 0;
  r.byStart.clear();
}

}  // namespace gale
