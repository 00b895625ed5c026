#include "engine/base/AsyncTaskPool.h"

#include <atomic>
#include <utility>

#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/base/MainThread.h"
#include "engine/base/ThreadReport.h"

namespace gale {

namespace {
AsyncTaskPool* s_pool = nullptr;
}  // namespace

// One type's queue. The generation counts stopTasks calls: a completion runs only when no stop
// came after its task was queued. It is shared with the posted completions, which may run after
// the pool is gone.
struct AsyncTaskPool::Queue {
  struct Task {
    std::function<void()> work;
    std::function<void()> completion;
    Completion when = Completion::NEXT_UPDATE;
    uint64_t generation = 0;
    uint64_t resets = 0;  // Director::resetCount() when queued
  };

  std::shared_ptr<std::atomic<uint64_t>> generation = std::make_shared<std::atomic<uint64_t>>(0);
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> tasks;
  bool stopping = false;
  std::thread worker;

  void run() {
    nameCurrentThread("async tasks");
    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [this] { return stopping || !tasks.empty(); });
        if (stopping) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      // A task that throws has failed: logged, and its completion still runs, to find the
      // failure the task left (as after any other failure of its own).
      try {
        task.work();
      } catch (...) {
        log("AsyncTaskPool: a task ended with an exception: %s",
            describeCurrentException().c_str());
      }
      if (!task.completion) continue;
      std::shared_ptr<std::atomic<uint64_t>> current = generation;
      const uint64_t queuedIn = task.generation;
      const uint64_t resets = task.resets;
      // Moved, never copied: what the completion captured is destroyed on the main thread.
      std::function<void()> post = [current, queuedIn, resets,
                                    completion = std::move(task.completion)]() {
        if (current->load() == queuedIn && Director::resetCount() == resets) completion();
      };
      if (task.when == Completion::PROMPT) {
        MainThread::postPromptly(std::move(post));
      } else {
        MainThread::post(std::move(post));
      }
    }
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
      tasks.clear();
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
  }
};

AsyncTaskPool* AsyncTaskPool::getInstance() {
  if (s_pool == nullptr) s_pool = new AsyncTaskPool();
  return s_pool;
}

AsyncTaskPool* AsyncTaskPool::existingInstance() { return s_pool; }

void AsyncTaskPool::destroyInstance() {
  AsyncTaskPool* pool = s_pool;
  s_pool = nullptr;
  delete pool;
}

AsyncTaskPool::AsyncTaskPool() {
  for (auto& queue : _queues) queue = std::make_unique<Queue>();
}

AsyncTaskPool::~AsyncTaskPool() {
  for (auto& queue : _queues) {
    ++*queue->generation;  // completions already posted are dropped
    queue->stop();
  }
}

bool AsyncTaskPool::validType(TaskType type, const char* caller) {
  const int number = static_cast<int>(type);
  if (number >= 0 && number < static_cast<int>(TaskType::TASK_MAX_TYPE)) return true;
  log("AsyncTaskPool::%s: unknown task type %d", caller, number);
  return false;
}

void AsyncTaskPool::enqueue(TaskType type, std::function<void()> task,
                            std::function<void()> completion, Completion when) {
  if (!validType(type, "enqueue")) return;
  if (!task) {
    log("AsyncTaskPool::enqueue: the task is empty");
    return;
  }
  Queue& queue = *_queues[static_cast<int>(type)];
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    Queue::Task entry;
    entry.work = std::move(task);
    entry.completion = std::move(completion);
    entry.when = when;
    entry.generation = queue.generation->load();
    entry.resets = Director::resetCount();
    queue.tasks.push_back(std::move(entry));
  }
  if (!queue.worker.joinable()) {
    queue.worker = std::thread([&queue] { queue.run(); });
  }
  queue.wake.notify_one();
}

void AsyncTaskPool::stopTasks(TaskType type) {
  if (!validType(type, "stopTasks")) return;
  Queue& queue = *_queues[static_cast<int>(type)];
  std::deque<Queue::Task> dropped;
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    ++*queue.generation;
    dropped.swap(queue.tasks);
  }
  // What the dropped tasks captured is destroyed here, on the main thread, outside the lock.
}

std::size_t AsyncTaskPool::queuedTasks(TaskType type) const {
  if (!validType(type, "queuedTasks")) return 0;
  Queue& queue = *_queues[static_cast<int>(type)];
  std::lock_guard<std::mutex> lock(queue.mutex);
  return queue.tasks.size();
}

}  // namespace gale
