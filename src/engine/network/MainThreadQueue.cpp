#include "engine/network/MainThreadQueue.h"

#include <deque>
#include <mutex>
#include <utility>

#include "engine/base/Scheduler.h"

namespace gale {
namespace network {

struct MainThreadQueue::State : std::enable_shared_from_this<State> {
  std::mutex mutex;
  std::deque<std::function<void()>> waiting;
  Scheduler* scheduler = nullptr;  // one reference, taken and given back on the main thread
  bool drainRequested = false;
  bool closed = false;

  // The scheduler's copy of a drain request. When the scheduler destroys it without running it
  // (a reset drops queued functions), a new request is made.
  struct DrainTicket {
    std::shared_ptr<State> state;
    bool ran = false;
    ~DrainTicket() {
      if (!ran) state->requestLost();
    }
  };

  // Called with `mutex` held.
  void requestDrainLocked() {
    if (drainRequested || closed || scheduler == nullptr || waiting.empty()) return;
    drainRequested = true;
    auto ticket = std::make_shared<DrainTicket>();
    ticket->state = shared_from_this();
    // Lock order: this mutex, then the scheduler's; the scheduler never calls back while it
    // holds its own.
    scheduler->performFunctionInGaleThread([ticket] {
      ticket->ran = true;
      ticket->state->drain();
    });
  }

  void requestLost() {
    std::lock_guard<std::mutex> lock(mutex);
    drainRequested = false;
    requestDrainLocked();
  }

  void drain() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(mutex);
      drainRequested = false;
      if (closed) return;
      batch.swap(waiting);
    }
    for (auto& function : batch) {
      // A function may close the queue (its owner shuts down): the rest are dropped.
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) return;
      }
      function();
    }
  }
};

MainThreadQueue::MainThreadQueue() : _state(std::make_shared<State>()) {}

MainThreadQueue::~MainThreadQueue() { close(); }

void MainThreadQueue::setScheduler(Scheduler* scheduler) {
  Scheduler* previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(_state->mutex);
    if (_state->closed || scheduler == _state->scheduler) return;
    if (scheduler != nullptr) scheduler->retain();
    previous = _state->scheduler;
    _state->scheduler = scheduler;
    // A drain request waiting in the previous scheduler runs there, or is made again here when
    // that scheduler drops it.
    _state->requestDrainLocked();
  }
  if (previous != nullptr) previous->release();
}

void MainThreadQueue::post(std::function<void()> function) {
  if (!function) return;
  std::lock_guard<std::mutex> lock(_state->mutex);
  if (_state->closed) return;
  _state->waiting.push_back(std::move(function));
  _state->requestDrainLocked();
}

void MainThreadQueue::close() {
  std::deque<std::function<void()>> dropped;
  Scheduler* scheduler = nullptr;
  {
    std::lock_guard<std::mutex> lock(_state->mutex);
    if (_state->closed) return;
    _state->closed = true;
    dropped.swap(_state->waiting);
    scheduler = std::exchange(_state->scheduler, nullptr);
  }
  if (scheduler != nullptr) scheduler->release();
}

}  // namespace network
}  // namespace gale
