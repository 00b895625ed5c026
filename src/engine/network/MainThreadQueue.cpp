#include "engine/network/MainThreadQueue.h"

#include <deque>
#include <iterator>
#include <mutex>
#include <utility>

#include "engine/base/MainThread.h"

namespace gale {
namespace network {

struct MainThreadQueue::State : std::enable_shared_from_this<State> {
  std::mutex mutex;
  std::deque<std::function<void()>> waiting;
  bool drainRequested = false;
  bool closed = false;
  bool prompt = false;

  // Called with `mutex` held. Lock order: this mutex, then the application queue's; that queue
  // never calls back while it holds its own.
  void requestDrainLocked() {
    if (drainRequested || closed || waiting.empty()) return;
    drainRequested = true;
    std::function<void()> drainNow = [state = shared_from_this()] { state->drain(); };
    if (prompt)
      MainThread::postPromptly(std::move(drainNow));
    else
      MainThread::post(std::move(drainNow));
  }

  void drain() {
    std::deque<std::function<void()>> batch;
    bool sliced = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      drainRequested = false;
      if (closed) return;
      batch.swap(waiting);
      sliced = prompt;
    }
    while (!batch.empty()) {
      std::function<void()> function = std::move(batch.front());
      batch.pop_front();
      // A function may close the queue (its owner shuts down): the rest are dropped.
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) return;
      }
      function();
      function = nullptr;  // what it captured goes before the next one runs
      if (sliced && !batch.empty() && MainThread::sliceOver()) {
        // The frame is due: the rest go first at the next pass, before anything posted since.
        std::lock_guard<std::mutex> lock(mutex);
        if (closed) return;
        waiting.insert(waiting.begin(), std::make_move_iterator(batch.begin()),
                       std::make_move_iterator(batch.end()));
        requestDrainLocked();
        return;
      }
    }
  }
};

MainThreadQueue::MainThreadQueue() : _state(std::make_shared<State>()) {}

MainThreadQueue::~MainThreadQueue() { close(); }

void MainThreadQueue::post(std::function<void()> function) {
  if (!function) return;
  std::lock_guard<std::mutex> lock(_state->mutex);
  if (_state->closed) return;
  _state->waiting.push_back(std::move(function));
  _state->requestDrainLocked();
}

void MainThreadQueue::setPrompt(bool prompt) {
  std::lock_guard<std::mutex> lock(_state->mutex);
  _state->prompt = prompt;
}

void MainThreadQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(_state->mutex);
    if (_state->closed) return;
    _state->closed = true;
    dropped.swap(_state->waiting);
  }
}

}  // namespace network
}  // namespace gale
