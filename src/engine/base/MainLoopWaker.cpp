#include "engine/base/MainLoopWaker.h"

#include <mutex>

namespace gale {

namespace {

// The waker runs under the lock, so removing it waits for a wake in progress on another thread:
// the window system is never woken while it is being taken down.
std::mutex& wakerMutex() {
  static std::mutex mutex;
  return mutex;
}

void (*s_waker)() = nullptr;

}  // namespace

void setMainLoopWaker(void (*waker)()) {
  std::lock_guard<std::mutex> lock(wakerMutex());
  s_waker = waker;
}

void wakeMainLoop() {
  std::lock_guard<std::mutex> lock(wakerMutex());
  if (s_waker != nullptr) s_waker();
}

}  // namespace gale
