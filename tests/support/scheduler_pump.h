#pragma once

// Runs the director's update the way frames would (its scheduler, then what other threads handed
// to the main thread), for tests of engine services whose answers reach the main thread there.
#include <chrono>
#include <functional>
#include <thread>

#include "engine/base/Director.h"
#include "engine/base/MainThread.h"
#include "engine/base/Scheduler.h"

namespace test_support {

// The update step of one frame: the director's scheduler, then the functions other threads posted.
inline void updateLikeAFrame(float dt) {
  gale::Director::getInstance()->getScheduler()->update(dt);
  gale::MainThread::runPosted();
}

// Updates about once a millisecond until `done` or the deadline; false on the deadline. The
// deadline is a guard against a hang, far above any wait on a loaded machine.
inline bool pumpUntil(const std::function<bool()>& done, double seconds = 60) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    updateLikeAFrame(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_support
