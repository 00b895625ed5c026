/*
 * Producers and workers meet at one queue guarded by _mutex: pushTask appends a task and wakes one
 * worker, and run takes the front task and calls it with the mutex released, so a task may itself
 * push more. Setting _stopping ends both sides.
 */
#include "engine/base/ThreadPool.h"

#include <utility>

#include "engine/base/Log.h"
#include "engine/base/ThreadReport.h"

namespace gale {
namespace experimental {

ThreadPool* ThreadPool::newSingleThreadPool() { return new ThreadPool(1); }

ThreadPool::ThreadPool(int threads) {
  if (threads < 1) threads = 1;
  for (int i = 0; i < threads; ++i) _workers.emplace_back([this, i] { run(i); });
}

ThreadPool::~ThreadPool() {
  // Declared outside the locked block, so waiting tasks are destroyed after the mutex is released;
  // a captured object whose destructor calls pushTask would otherwise deadlock.
  std::deque<Task> dropped;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _stopping = true;
    dropped.swap(_tasks);
  }
  _wake.notify_all();
  for (std::thread& worker : _workers) worker.join();
}

void ThreadPool::pushTask(Task task, int /*type*/) {
  if (!task) return;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_stopping) return;
    _tasks.push_back(std::move(task));
  }
  _wake.notify_one();
}

void ThreadPool::run(int id) {
  nameCurrentThread("thread pool");
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _wake.wait(lock, [this] { return _stopping || !_tasks.empty(); });
      if (_stopping) return;
      task = std::move(_tasks.front());
      _tasks.pop_front();
    }
    // A task reports its own failures; one that throws is logged and the worker goes on.
    try {
      task(id);
    } catch (...) {
      log("ThreadPool: a task ended with an exception: %s", describeCurrentException().c_str());
    }
  }
}

}  // namespace experimental
}  // namespace gale
