#include "engine/base/MainThread.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "engine/base/Log.h"
#include "engine/base/MainLoopWaker.h"

namespace gale {

namespace {

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> ordinary;
  std::deque<std::function<void()>> prompt;
  // Whether each lane holds anything, read without the lock: a frame with nothing posted takes
  // no lock, so a main loop that runs the queue often never holds up the threads that post.
  std::atomic<bool> ordinaryWaiting{false};
  std::atomic<bool> promptWaiting{false};
  bool running = false;  // main thread only
};

// Never destroyed: threads may post while the process ends.
Queue& queue() {
  static Queue* instance = new Queue();
  return *instance;
}

// The end of the main loop's current slice (main thread only); max: no slice.
std::chrono::steady_clock::time_point s_sliceEnd = std::chrono::steady_clock::time_point::max();
// What a frame gives the functions posted for it (main thread only); zero: no budget.
std::chrono::steady_clock::duration s_frameBudget = std::chrono::steady_clock::duration::zero();

// The process's first thread runs the static initialisers; begin() may name another.
std::atomic<std::thread::id> s_mainThread{std::this_thread::get_id()};

// Runs the ordinary functions posted so far (unless promptOnly), then the prompt ones.
void runBatch(bool promptOnly) {
  Queue& q = queue();
  if (q.running) return;
  if (!q.promptWaiting.load(std::memory_order_acquire) &&
      (promptOnly || !q.ordinaryWaiting.load(std::memory_order_acquire)))
    return;
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (!promptOnly) {
      batch.swap(q.ordinary);
      q.ordinaryWaiting.store(false, std::memory_order_relaxed);
    }
    q.promptWaiting.store(false, std::memory_order_relaxed);
    for (auto& function : q.prompt) batch.push_back(std::move(function));
    q.prompt.clear();
  }
  // A thread logs what it did before it posts its result: its lines go out before the result runs,
  // also when they were logged after this frame's lines were written.
  if (!batch.empty()) writeQueuedLogLines();
  std::optional<MainThread::Slice> frameSlice;
  if (!promptOnly && s_frameBudget != std::chrono::steady_clock::duration::zero())
    frameSlice.emplace(std::chrono::steady_clock::now() + s_frameBudget);
  q.running = true;
  // A function may swap the scheduler, restart the engine or end the director: the batch is ours,
  // and nothing here reads the director.
  for (auto& function : batch) {
    function();
    function = nullptr;  // what it captured goes before the next one runs
  }
  q.running = false;
}

void push(std::deque<std::function<void()>> Queue::*lane, std::function<void()> function) {
  if (!function) return;
  Queue& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  (q.*lane).push_back(std::move(function));
  (lane == &Queue::prompt ? q.promptWaiting : q.ordinaryWaiting)
      .store(true, std::memory_order_release);
}

}  // namespace

bool MainThread::isCurrent() { return std::this_thread::get_id() == s_mainThread.load(); }

void MainThread::begin() {
  s_mainThread.store(std::this_thread::get_id());
  startQueueingLogLines();
}

void MainThread::shutDown() {
  std::deque<std::function<void()>> dropped;
  std::deque<std::function<void()>> droppedPrompt;
  {
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    dropped.swap(q.ordinary);
    droppedPrompt.swap(q.prompt);
  }
  stopQueueingLogLines();
}

void MainThread::post(std::function<void()> function) {
  push(&Queue::ordinary, std::move(function));
}

void MainThread::postPromptly(std::function<void()> function) {
  if (!function) return;
  push(&Queue::prompt, std::move(function));
  wakeMainLoop();
}

void MainThread::runPosted() { runBatch(false); }

void MainThread::runPrompt() { runBatch(true); }

std::size_t MainThread::waiting() {
  Queue& q = queue();
  std::lock_guard<std::mutex> lock(q.mutex);
  return q.ordinary.size() + q.prompt.size();
}

MainThread::Slice::Slice(std::chrono::steady_clock::time_point end) : _outer(s_sliceEnd) {
  s_sliceEnd = end;
}

MainThread::Slice::~Slice() { s_sliceEnd = _outer; }

MainThread::FrameBudget::FrameBudget(std::chrono::steady_clock::duration budget)
    : _outer(s_frameBudget) {
  s_frameBudget = budget;
}

MainThread::FrameBudget::~FrameBudget() { s_frameBudget = _outer; }

bool MainThread::sliceOver() {
  return s_sliceEnd != std::chrono::steady_clock::time_point::max() &&
         std::chrono::steady_clock::now() >= s_sliceEnd;
}

}  // namespace gale
