#include "engine/base/MainLoopWaker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>

namespace gale {

namespace {

// The waker runs under the lock, so removing it waits for a wake in progress on another thread:
// a window system is never woken while it is being taken down.
std::mutex& wakerMutex() {
  static std::mutex mutex;
  return mutex;
}

void (*s_waker)() = nullptr;

// Readable while a wake-up has not been taken; -1 when the system gives none (waits then sleep).
int wakeDescriptor() {
  static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

timespec toTimespec(double seconds) {
  timespec span{};
  if (!(seconds > 0)) return span;
  seconds = std::fmin(seconds, 3600.0);
  span.tv_sec = static_cast<time_t>(seconds);
  span.tv_nsec = static_cast<long>((seconds - static_cast<double>(span.tv_sec)) * 1e9);
  return span;
}

}  // namespace

void setMainLoopWaker(void (*waker)()) {
  std::lock_guard<std::mutex> lock(wakerMutex());
  s_waker = waker;
}

void wakeMainLoop() {
  const int fd = wakeDescriptor();
  if (fd >= 0) {
    const uint64_t one = 1;
    // Fails only when the counter is full, which still leaves it readable.
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
  }
  std::lock_guard<std::mutex> lock(wakerMutex());
  if (s_waker != nullptr) s_waker();
}

bool waitForMainLoopWake(double seconds, int fd) {
  const int wakeFd = wakeDescriptor();
  if (wakeFd < 0 && fd < 0) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return false;
  }
  pollfd fds[2] = {{wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};  // a negative descriptor is skipped
  const timespec span = toTimespec(seconds);
  const int ready = ppoll(fds, 2, &span, nullptr);
  if (ready <= 0) return false;  // time out, or a signal: the caller's loop goes on
  if ((fds[0].revents & POLLIN) != 0) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = read(wakeFd, &count, sizeof count);
  }
  return true;
}

}  // namespace gale
