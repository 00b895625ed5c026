#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/AsyncTaskPool.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"

namespace {

using gale::AsyncTaskPool;
using TaskType = AsyncTaskPool::TaskType;

// A gate a task waits at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(_mutex);
    _open = true;
    _changed.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [this] { return _open; });
  }
  // False when the gate stayed shut for `guard`.
  bool waitFor(std::chrono::seconds guard) {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, guard, [this] { return _open; });
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  bool _open = false;
};

class AsyncTaskPoolTest : public ::testing::Test {
 protected:
  void TearDown() override {
    AsyncTaskPool::destroyInstance();
    gale::Director::destroyInstance();
  }
  // Runs the director's frames (and with them what other threads handed to the main thread)
  // until `done` holds (or a minute passes: a guard against a hang, not a measure).
  template <typename Done>
  bool pumpUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      gale::Director::getInstance()->mainLoop();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
};

TEST_F(AsyncTaskPoolTest, TasksRunInOrderOnTheirWorkerAndCompleteOnTheMainThread) {
  AsyncTaskPool* pool = AsyncTaskPool::getInstance();
  EXPECT_EQ(AsyncTaskPool::existingInstance(), pool);
  const std::thread::id mainThread = std::this_thread::get_id();
  std::mutex mutex;
  std::vector<std::string> worked;
  std::vector<std::string> completed;
  std::atomic<bool> workerIsMain{false};
  for (TaskType type : {TaskType::TASK_IO, TaskType::TASK_NETWORK, TaskType::TASK_OTHER}) {
    for (int i = 0; i < 3; ++i) {
      const std::string name = std::to_string(static_cast<int>(type)) + "." + std::to_string(i);
      pool->enqueue(
          type,
          [&, name] {
            if (std::this_thread::get_id() == mainThread) workerIsMain = true;
            std::lock_guard<std::mutex> lock(mutex);
            worked.push_back(name);
          },
          [&, name] {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            completed.push_back(name);
          });
    }
  }
  ASSERT_TRUE(pumpUntil([&] { return completed.size() == 9; }));
  EXPECT_FALSE(workerIsMain);
  // Within one type, in queue order.
  for (const char* type : {"0.", "1.", "2."}) {
    std::vector<std::string> ofType;
    for (const auto& name : completed)
      if (name.rfind(type, 0) == 0) ofType.push_back(name);
    EXPECT_EQ(ofType, (std::vector<std::string>{std::string(type) + "0", std::string(type) + "1",
                                                std::string(type) + "2"}));
  }
}

TEST_F(AsyncTaskPoolTest, StopTasksDropsQueuedTasksAndPendingCompletions) {
  AsyncTaskPool* pool = AsyncTaskPool::getInstance();
  Gate gate;
  std::atomic<int> ran{0};
  int completions = 0;
  std::atomic<bool> firstStarted{false};
  pool->enqueue(
      TaskType::TASK_IO,
      [&] {
        firstStarted = true;
        gate.wait();
        ++ran;
      },
      [&] { ++completions; });
  for (int i = 0; i < 4; ++i)
    pool->enqueue(
        TaskType::TASK_IO, [&] { ++ran; }, [&] { ++completions; });
  // Another type is not touched.
  bool otherCompleted = false;
  pool->enqueue(
      TaskType::TASK_OTHER, [] {}, [&] { otherCompleted = true; });

  ASSERT_TRUE(pumpUntil([&] { return firstStarted.load(); }));
  EXPECT_EQ(pool->queuedTasks(TaskType::TASK_IO), 4u);
  pool->stopTasks(TaskType::TASK_IO);
  EXPECT_EQ(pool->queuedTasks(TaskType::TASK_IO), 0u);
  gate.open();  // the running task ends; its completion must not run
  bool later = false;
  pool->enqueue(
      TaskType::TASK_IO, [&] { ++ran; }, [&] { later = true; });
  ASSERT_TRUE(pumpUntil([&] { return later && otherCompleted; }));
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(completions, 0);
}

TEST_F(AsyncTaskPoolTest, UnknownTypesAreRefusedAndDestroyJoinsTheWorkers) {
  AsyncTaskPool* pool = AsyncTaskPool::getInstance();
  testing::internal::CaptureStdout();
  pool->stopTasks(static_cast<TaskType>(3));
  pool->enqueue(static_cast<TaskType>(-1), [] {});
  pool->enqueue(TaskType::TASK_IO, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "AsyncTaskPool::stopTasks: unknown task type 3\n"
            "AsyncTaskPool::enqueue: unknown task type -1\n"
            "AsyncTaskPool::enqueue: the task is empty\n");

  // Destroyed while its task runs (a task still queued would be dropped instead).
  Gate started;
  std::atomic<bool> finished{false};
  bool completed = false;
  pool->enqueue(
      TaskType::TASK_NETWORK,
      [&] {
        started.open();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
      },
      [&] { completed = true; });
  // EXPECT, not ASSERT: the pool must be destroyed here, while the task's locals live.
  EXPECT_TRUE(started.waitFor(std::chrono::seconds(60)));
  AsyncTaskPool::destroyInstance();  // waits for the running task
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(AsyncTaskPool::existingInstance(), nullptr);
  gale::Director::getInstance()->mainLoop();
  EXPECT_FALSE(completed);  // the pool is gone: its completions with it
  EXPECT_NE(AsyncTaskPool::getInstance(), nullptr);
}

}  // namespace
