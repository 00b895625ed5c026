// The application's one main-thread queue: functions from any thread reach the game at the
// director's next update whichever scheduler it holds, other threads' log lines wait for the
// next frame (bounded), and what happens at and after the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/AsyncTaskPool.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/Log.h"
#include "engine/base/MainThread.h"
#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/network/MainThreadQueue.h"

namespace {

using gale::Director;
using gale::MainThread;

void* key(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

class MainThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Director::destroyInstance();
    director = Director::getInstance();
    director->setFixedDeltaTime(1.0f / 60.0f);
    MainThread::begin();
  }
  void TearDown() override {
    MainThread::shutDown();
    gale::AsyncTaskPool::destroyInstance();
    Director::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  // A scheduler made here and installed in place of the director's: the old one is freed.
  gale::Scheduler* swapScheduler() {
    auto* scheduler = new gale::Scheduler();
    director->setScheduler(scheduler);
    scheduler->release();  // the director holds it
    return scheduler;
  }

  Director* director = nullptr;
};

TEST_F(MainThreadTest, FunctionsFromThreadsRunAtTheNextUpdateWhicheverSchedulerIsInstalled) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 200;
  const std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::vector<int>> seen(kThreads);
  int offMainThread = 0;
  std::vector<std::string> order;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        MainThread::post([&, t, i] {
          if (std::this_thread::get_id() != mainThread) ++offMainThread;
          seen[t].push_back(i);
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The scheduler they were posted under is gone before they run.
  gale::Scheduler* installed = swapScheduler();
  installed->schedulePerFrame([&](float) { order.push_back("update"); }, key(1), 0, false);
  MainThread::post([&] { order.push_back("handed over"); });
  EXPECT_EQ(MainThread::waiting(), static_cast<std::size_t>(kThreads * kPerThread + 1));
  director->mainLoop();
  EXPECT_EQ(MainThread::waiting(), 0u);
  EXPECT_EQ(offMainThread, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(seen[t][i], i);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"update", "handed over"}));
}

// A function that swaps the scheduler, asks for a restart, ends the director, posts more or runs
// the queue again: the rest of the batch still runs, later posts wait for the next update.
TEST_F(MainThreadTest, AFunctionThatSwapsRestartsOrPostsLosesNothing) {
  std::vector<std::string> ran;
  MainThread::post([&] {
    ran.push_back("swap");
    swapScheduler();
  });
  MainThread::post([&] {
    ran.push_back("nested run");
    MainThread::runPosted();  // refused: the batch is running
  });
  MainThread::post([&] {
    ran.push_back("post");
    MainThread::post([&] { ran.push_back("posted inside"); });
  });
  MainThread::post([&] {
    ran.push_back("restart");
    director->restart();
  });
  MainThread::post([&] { ran.push_back("after"); });
  director->mainLoop();
  EXPECT_EQ(ran, (std::vector<std::string>{"swap", "nested run", "post", "restart", "after"}));
  // The restart frame updates nothing; the function posted inside survives the reset.
  director->mainLoop();
  EXPECT_EQ(ran.size(), 5u);
  director->mainLoop();
  EXPECT_EQ(ran.back(), "posted inside");
}

TEST_F(MainThreadTest, PromptFunctionsRunBetweenFramesAndPausedDirectorsWait) {
  std::vector<std::string> ran;
  MainThread::post([&] { ran.push_back("ordinary"); });
  MainThread::postPromptly([&] { ran.push_back("prompt"); });
  director->runPromptFunctions();
  EXPECT_EQ(ran, (std::vector<std::string>{"prompt"}));
  director->pause();
  director->mainLoop();
  director->runPromptFunctions();
  EXPECT_EQ(ran.size(), 1u) << "a paused director updates nothing";
  director->resume();
  director->mainLoop();
  EXPECT_EQ(ran, (std::vector<std::string>{"prompt", "ordinary"}));
}

TEST_F(MainThreadTest, AnOwnersQueueKeepsItsOrderAcrossASwapAndDropsEverythingWhenClosed) {
  std::vector<int> ran;
  auto queue = std::make_unique<gale::network::MainThreadQueue>();
  std::thread([&] {
    for (int i = 0; i < 3; ++i) queue->post([&ran, i] { ran.push_back(i); });
  }).join();
  swapScheduler();
  director->mainLoop();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  queue->post([&] { ran.push_back(3); });
  queue->post([&] { queue->close(); });
  queue->post([&] { ran.push_back(5); });
  director->mainLoop();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3})) << "a function that closes drops the rest";
  queue->post([&] { ran.push_back(6); });
  director->mainLoop();
  EXPECT_EQ(ran.size(), 4u);
}

// A prompt queue leaves the frames their time: once the slice is over it stops after one function
// a pass, the rest first at the next pass, before what was posted since and before nothing else
// of the application's queue. An ordinary queue and time outside a slice are not cut.
TEST_F(MainThreadTest, APromptQueueStopsWhenTheSliceIsOverAndGoesOnInOrder) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::string> ran;
  gale::network::MainThreadQueue results;
  results.setPrompt(true);
  gale::network::MainThreadQueue ordinary;
  for (int i = 0; i < 4; ++i)
    results.post([&ran, i] { ran.push_back("result " + std::to_string(i)); });
  for (int i = 0; i < 2; ++i)
    ordinary.post([&ran, i] { ran.push_back("ordinary " + std::to_string(i)); });
  MainThread::postPromptly([&] { ran.push_back("other owner"); });
  {
    MainThread::Slice over(Clock::now() - std::chrono::seconds(1));
    EXPECT_TRUE(MainThread::sliceOver());
    director->runPromptFunctions();
    EXPECT_EQ(ran, (std::vector<std::string>{"result 0", "other owner"}));
    results.post([&] { ran.push_back("posted later"); });
    director->runPromptFunctions();
    director->mainLoop();
    EXPECT_EQ(ran, (std::vector<std::string>{"result 0", "other owner", "result 1", "ordinary 0",
                                             "ordinary 1", "result 2"}));
  }
  EXPECT_FALSE(MainThread::sliceOver()) << "the slice ended with its scope";
  {
    MainThread::Slice ahead(Clock::now() + std::chrono::hours(1));
    director->runPromptFunctions();
  }
  EXPECT_EQ(ran.back(), "posted later");
  EXPECT_EQ(ran.size(), 8u) << "each function runs once";
  EXPECT_EQ(MainThread::waiting(), 0u);
  // A frame's budget counts from when its posted functions start, however long its update took:
  // a budget already spent still runs one result a frame.
  ran.clear();
  for (int i = 0; i < 3; ++i)
    results.post([&ran, i] { ran.push_back("result " + std::to_string(i)); });
  {
    MainThread::FrameBudget spent(std::chrono::nanoseconds(1));
    director->mainLoop();
    EXPECT_EQ(ran.size(), 1u);
    director->mainLoop();
    EXPECT_EQ(ran.size(), 2u);
  }
  director->mainLoop();
  EXPECT_EQ(ran, (std::vector<std::string>{"result 0", "result 1", "result 2"}));
}

TEST_F(MainThreadTest, TaskCompletionsRunAfterASwapButNotAfterAReset) {
  gale::AsyncTaskPool* pool = gale::AsyncTaskPool::getInstance();  // made under the first scheduler
  std::atomic<int> worked{0};
  std::vector<std::string> ran;
  swapScheduler();
  pool->enqueue(
      gale::AsyncTaskPool::TaskType::TASK_IO, [&] { ++worked; },
      [&] { ran.push_back("ordinary"); });
  pool->enqueue(
      gale::AsyncTaskPool::TaskType::TASK_IO, [&] { ++worked; }, [&] { ran.push_back("prompt"); },
      gale::AsyncTaskPool::Completion::PROMPT);
  for (int i = 0; i < 2000 && ran.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    director->mainLoop();
  }
  EXPECT_EQ(ran.size(), 2u);
  // A restart between a task and its completion drops the completion.
  std::atomic<bool> release{false};
  pool->enqueue(
      gale::AsyncTaskPool::TaskType::TASK_IO,
      [&] {
        while (!release) std::this_thread::yield();
      },
      [&] { ran.push_back("after the reset"); });
  director->restart();
  director->mainLoop();
  release = true;
  pool->enqueue(
      gale::AsyncTaskPool::TaskType::TASK_IO, [] {}, [&] { ran.push_back("new"); });
  for (int i = 0; i < 2000 && ran.size() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    director->mainLoop();
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"ordinary", "prompt", "new"}));
}

// --- log lines ---------------------------------------------------------------------------------

TEST_F(MainThreadTest, OtherThreadsLinesAreWrittenAtTheStartOfTheNextFrameInTheirOrder) {
  director->getScheduler()->schedulePerFrame([](float) { gale::log("update"); }, key(1), 0, false);
  testing::internal::CaptureStdout();
  gale::log("script before");
  std::thread([] {
    gale::log("worker 1");
    gale::log("worker 2");
  }).join();
  std::thread([] { gale::log("worker 3"); }).join();
  gale::log("script after");
  EXPECT_EQ(gale::queuedLogLines(), 3u);
  director->mainLoop();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "script before\nscript after\nworker 1\nworker 2\nworker 3\nupdate\n");
}

TEST_F(MainThreadTest, AWorkersLinesComeBeforeWhatItsPostedResultLogs) {
  // The frame's lines were written before the worker logged; its result is run in the same frame.
  director->getScheduler()->schedulePerFrame(
      [](float) {
        std::thread([] {
          gale::log("worker: answer read");
          MainThread::post([] { gale::log("script: answer handled"); });
        }).join();
      },
      key(1), 0, false);
  testing::internal::CaptureStdout();
  director->mainLoop();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "worker: answer read\nscript: answer handled\n");
}

TEST_F(MainThreadTest, ThousandsOfLinesInOneFrameAreCappedWithACount) {
  testing::internal::CaptureStdout();
  std::thread([] {
    for (int i = 0; i < 5000; ++i) gale::log("line %d", i);
  }).join();
  director->mainLoop();
  const std::string out = testing::internal::GetCapturedStdout();
  std::string expected;
  for (std::size_t i = 0; i < gale::kMaxQueuedLogLines; ++i)
    expected += "line " + std::to_string(i) + "\n";
  expected += "Log: 4000 lines from other threads were dropped (more than 1000 in one frame)\n";
  EXPECT_EQ(out, expected);
  // The next frame starts afresh.
  testing::internal::CaptureStdout();
  std::thread([] { gale::log("one more"); }).join();
  director->mainLoop();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "one more\n");
}

TEST_F(MainThreadTest, TheEndWritesWhatWaitsAndLaterLinesGoOutAtOnce) {
  testing::internal::CaptureStdout();
  std::thread([] { gale::log("queued"); }).join();
  bool ran = false;
  MainThread::post([&] { ran = true; });
  MainThread::shutDown();
  EXPECT_EQ(MainThread::waiting(), 0u);
  // A thread still logging while (and after) the end comes neither hangs nor loses its line.
  std::atomic<bool> stop{false};
  std::thread late([&] {
    gale::log("after the end");
    while (!stop) gale::log("%s", "");
  });
  stop = true;
  late.join();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("queued\nafter the end\n", 0), 0u) << out;
  director->mainLoop();
  EXPECT_FALSE(ran) << "what waited at the end is dropped unrun";
  MainThread::begin();
}

TEST_F(MainThreadTest, WritingTheQueuedLinesFromAnyThreadKeepsThemWhole) {
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) {
        gale::log("thread %d line %d", t, i);
        if (i % 10 == 0) gale::writeQueuedLogLines();  // as a fatal end would
      }
    });
  }
  for (auto& thread : threads) thread.join();
  gale::writeQueuedLogLines();
  const std::string out = testing::internal::GetCapturedStdout();
  std::vector<int> next(4, 0);
  std::size_t start = 0;
  int lines = 0;
  while (start < out.size()) {
    const std::size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(out.substr(start, end - start).c_str(), "thread %d line %d", &t, &i), 2);
    ASSERT_GE(t, 0);
    ASSERT_LT(t, 4);
    EXPECT_EQ(i, next[t]++);
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 400);
}

// An object whose held memory a worker changes (a picture it decodes) is the worker's own: the
// change reaches no watcher, which serves the main thread's script engine; the main thread's
// changes do. Installing the watcher while workers change their objects (the bindings install
// it at every start of the engine) is no race.
class HeldMemory : public gale::Ref {
 public:
  void change() { heldMemoryChanged(); }
};
std::atomic<int> g_watchedOnMain{0};
std::atomic<int> g_watchedElsewhere{0};
void countHeldMemoryChange(gale::Ref*) {
  ++(MainThread::isCurrent() ? g_watchedOnMain : g_watchedElsewhere);
}

TEST_F(MainThreadTest, OnlyTheMainThreadsHeldMemoryChangesReachTheWatcher) {
  gale::Ref::setHeldMemoryWatcher(countHeldMemoryChange);
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 2; ++t) {
    workers.emplace_back([&stop] {
      do {
        auto* object = new HeldMemory();
        object->change();
        object->release();
      } while (!stop.load());
    });
  }
  for (int i = 0; i < 1000; ++i) gale::Ref::setHeldMemoryWatcher(countHeldMemoryChange);
  auto* object = new HeldMemory();
  object->change();
  object->release();
  stop = true;
  for (auto& worker : workers) worker.join();
  gale::Ref::setHeldMemoryWatcher(nullptr);
  EXPECT_EQ(g_watchedElsewhere.load(), 0);
  EXPECT_EQ(g_watchedOnMain.load(), 1);
}

}  // namespace
