#pragma once

// Runs the director's scheduler the way frames would, for tests of engine services whose answers
// reach the main thread in the scheduler's update.
#include <chrono>
#include <functional>
#include <thread>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"

namespace test_support {

// Updates the scheduler about once a millisecond until `done` or the deadline; false on the
// deadline.
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 10) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    gale::Director::getInstance()->getScheduler()->update(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_support
