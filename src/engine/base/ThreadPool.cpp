#include "engine/base/ThreadPool.h"

#include <utility>

namespace gale {
namespace experimental {

ThreadPool* ThreadPool::newSingleThreadPool() { return new ThreadPool(1); }

ThreadPool::ThreadPool(int threads) {
  if (threads < 1) threads = 1;
  for (int i = 0; i < threads; ++i) _workers.emplace_back([this, i] { run(i); });
}

ThreadPool::~ThreadPool() {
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
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(_mutex);
      _wake.wait(lock, [this] { return _stopping || !_tasks.empty(); });
      if (_stopping) return;
      task = std::move(_tasks.front());
      _tasks.pop_front();
    }
    task(id);
  }
}

}  // namespace experimental
}  // namespace gale
