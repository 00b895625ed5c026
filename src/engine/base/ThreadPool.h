#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gale {
namespace experimental {

// Worker threads that run pushed tasks in order. Each task receives the index of the worker
// that runs it. Destruction lets the running tasks finish, drops those still waiting, and joins
// the workers.
class ThreadPool {
 public:
  using Task = std::function<void(int threadId)>;

  // A pool with one worker: its tasks run one after another, in the order pushed.
  static ThreadPool* newSingleThreadPool();

  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Any thread. `type` only labels the task. A task reports its own failures: one that throws
  // is logged, and the worker goes on with the next.
  void pushTask(Task task, int type = 0);
  int getThreadCount() const { return static_cast<int>(_workers.size()); }

 private:
  void run(int id);

  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<Task> _tasks;
  bool _stopping = false;
  std::vector<std::thread> _workers;
};

}  // namespace experimental
}  // namespace gale
