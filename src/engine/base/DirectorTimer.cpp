#include "engine/base/DirectorTimer.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"

namespace gale {

namespace {

// The running countdowns in the order they started, so that a move puts them on the new
// scheduler in that order and two that end in one frame end in it too. Never destroyed: a
// countdown stopped during static destruction may still reach it.
struct Running {
  std::map<uint64_t, DirectorTimer*> byStart;
  uint64_t counter = 0;
};

Running& running() {
  static Running* instance = new Running();
  return *instance;
}

std::vector<DirectorTimer*> snapshot() {
  std::vector<DirectorTimer*> timers;
  timers.reserve(running().byStart.size());
  for (const auto& entry : running().byStart) timers.push_back(entry.second);
  return timers;
}

}  // namespace

DirectorTimer::DirectorTimer(std::function<void()> onEnd) : _onEnd(std::move(onEnd)) {}

DirectorTimer::~DirectorTimer() { stop(); }

void DirectorTimer::start(float seconds, const std::string& key) {
  stop();
  Director* director = Director::existingInstance();
  Scheduler* scheduler = director != nullptr ? director->getScheduler() : nullptr;
  if (scheduler == nullptr) return;
  _key = key;
  _seconds = seconds;
  _elapsed = 0.0f;
  Running& r = running();
  _startOrder = ++r.counter;
  r.byStart.emplace(_startOrder, this);
  putOn(scheduler);
}

void DirectorTimer::stop() {
  if (_scheduler == nullptr) return;
  running().byStart.erase(_startOrder);
  takeOff();
}

void DirectorTimer::putOn(Scheduler* scheduler) {
  scheduler->retain();
  _scheduler = scheduler;
  // Interval 0: called once per update with the frame's (scaled) time, which is counted here,
  // so the time left goes along when the countdown moves.
  scheduler->schedule([this](float dt) { tick(dt); }, this, 0.0f, Scheduler::kRepeatForever, 0.0f,
                      false, _key);
}

void DirectorTimer::takeOff() {
  Scheduler* scheduler = _scheduler;
  _scheduler = nullptr;
  scheduler->unschedule(_key, this);
  scheduler->release();
}

void DirectorTimer::tick(float dt) {
  _elapsed += dt;
  if (_elapsed < _seconds) return;
  // The owner may destroy this timer from its end callback.
  const std::function<void()> onEnd = _onEnd;
  stop();
  if (onEnd) onEnd();
}

void DirectorTimer::moveAllTo(Scheduler* scheduler) {
  if (scheduler == nullptr) return;
  for (DirectorTimer* timer : snapshot()) {
    if (timer->_scheduler == scheduler) continue;
    timer->takeOff();
    timer->putOn(scheduler);
  }
}

void DirectorTimer::stopAll() {
  for (DirectorTimer* timer : snapshot()) timer->stop();
}

}  // namespace gale
