// A downloader fed task by task (the hot update's downloads): it goes on at the network's pace
// while the main thread does nothing, never holds more than its window of undelivered tasks, puts
// each file in place as its transfer ends, turns a refused task into that task's error, and
// delivers between frames when asked to.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/MainLoopWaker.h"
#include "engine/base/MainThread.h"
#include "engine/network/Downloader.h"
#include "tests/support/scheduler_pump.h"
#include "tests/support/server_process.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using gale::Director;
using gale::network::Downloader;
using gale::network::DownloaderHints;
using gale::network::DownloadFeed;
using gale::network::DownloadTask;
using test_support::pumpUntil;
using Clock = std::chrono::steady_clock;

test_support::ServerProcess g_server;
int g_port = 0;

std::string url(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(g_port) + path;
}

// Files "fNN" of 300 bytes into `folder`; the names in `refused` are refused with a text of their
// own. Counts what it handed over and how many of those were open at once at most.
class CountingFeed : public DownloadFeed {
 public:
  CountingFeed(std::string folder, int count, std::set<int> refused = {})
      : _folder(std::move(folder)), _count(count), _refused(std::move(refused)) {}

  bool next(Task* task) override {
    if (_next >= _count) return false;
    const int index = _next++;
    task->identifier = "f" + std::to_string(index);
    if (_refused.count(index) != 0) {
      task->refusal = "refused " + task->identifier;
    } else {
      task->url = url("/big?n=300&i=" + std::to_string(index));
      task->storagePath = _folder + "/" + task->identifier;
    }
    const int open = ++given - delivered.load();
    int seen = mostOpen.load();
    while (open > seen && !mostOpen.compare_exchange_weak(seen, open)) {
    }
    return true;
  }

  std::atomic<int> given{0};
  std::atomic<int> delivered{0};  // counted by the test's callbacks, on the main thread
  std::atomic<int> mostOpen{0};

 private:
  const std::string _folder;
  const int _count;
  const std::set<int> _refused;
  int _next = 0;  // one caller at a time
};

int filesIn(const std::string& folder) {
  int files = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) files += entry.is_regular_file();
  return files;
}

// Waits, without running the main thread, until `done` (60 s guard).
bool waitOffTheMainThread(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class DownloaderFeedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(g_server.start(
        {VELQUIST_PYTHON, VELQUIST_SOURCE_DIR "/tests/unit/engine/http_client_server.py"},
        {{"PYTHONPATH", VELQUIST_SOURCE_DIR "/tests/tools"}}))
        << "the test server did not start";
    g_port = g_server.port("http");
  }
  static void TearDownTestSuite() { g_server.stop(); }

  void SetUp() override {
    Director::getInstance();
    gale::MainThread::begin();
  }
  void TearDown() override {
    gale::MainThread::shutDown();
    Director::destroyInstance();
  }

  static DownloaderHints hints(uint32_t slots, bool prompt = false) {
    DownloaderHints hints = Downloader::defaultHints();
    hints.countOfMaxProcessingTasks = slots;
    hints.flushEachFile = false;
    hints.deliverPromptly = prompt;
    return hints;
  }
};

TEST_F(DownloaderFeedTest, FedFilesArriveInPlaceWithoutTheMainThreadUpToTheWindow) {
  test_support::TestFolder folder;
  constexpr int kFiles = 60;
  constexpr size_t kWindow = 8;
  auto feed = std::make_shared<CountingFeed>(folder.path(), kFiles);
  Downloader downloader(hints(3));
  std::set<std::string> succeeded;
  int errors = 0;
  downloader.setOnFileTaskSuccess([&](const DownloadTask& task) {
    EXPECT_TRUE(succeeded.insert(task.identifier).second) << task.identifier << " twice";
    ++feed->delivered;
  });
  downloader.setOnTaskError([&](const DownloadTask& task, int, int, const std::string& text) {
    ADD_FAILURE() << task.identifier << ": " << text;
    ++errors;
    ++feed->delivered;
  });
  downloader.feedFrom(feed, kWindow);

  // The main thread runs nothing: the downloads go on by themselves, each file in place as its
  // transfer ends, until the window is full.
  ASSERT_TRUE(waitOffTheMainThread([&] { return filesIn(folder.path()) >= int(kWindow); }))
      << filesIn(folder.path()) << " files in place";
  EXPECT_EQ(feed->given.load(), int(kWindow));
  EXPECT_EQ(downloader.getTaskCount(), kWindow);

  ASSERT_TRUE(pumpUntil([&] { return feed->delivered.load() == kFiles; }))
      << feed->delivered.load() << " delivered";
  EXPECT_EQ(succeeded.size(), size_t(kFiles));
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(filesIn(folder.path()), kFiles) << "no temporary file stays";
  EXPECT_LE(feed->mostOpen.load(), int(kWindow));
  EXPECT_EQ(downloader.getTaskCount(), 0u);
  EXPECT_EQ(fs::file_size(folder.file("f59")), 300u);
}

TEST_F(DownloaderFeedTest, ARefusedTaskFailsWithItsTextAndTheRestGoOn) {
  test_support::TestFolder folder;
  // A long run of refusals in a row takes no slot and no recursion.
  std::set<int> refused = {0, 7};
  for (int i = 20; i < 2020; ++i) refused.insert(i);
  constexpr int kFiles = 2030;
  auto feed = std::make_shared<CountingFeed>(folder.path(), kFiles, refused);
  Downloader downloader(hints(2));
  int succeeded = 0;
  std::vector<std::string> errors;
  downloader.setOnFileTaskSuccess([&](const DownloadTask&) {
    ++succeeded;
    ++feed->delivered;
  });
  downloader.setOnTaskError(
      [&](const DownloadTask& task, int code, int internal, const std::string& text) {
        EXPECT_EQ(code, Downloader::kErrorFileWrite);
        EXPECT_EQ(internal, 0);
        EXPECT_EQ(text, "refused " + task.identifier);
        errors.push_back(task.identifier);
        ++feed->delivered;
      });
  downloader.feedFrom(feed, 16);
  ASSERT_TRUE(pumpUntil([&] { return feed->delivered.load() == kFiles; }))
      << feed->delivered.load() << " delivered";
  EXPECT_EQ(errors.size(), refused.size());
  EXPECT_EQ(errors.front(), "f0");
  EXPECT_EQ(succeeded, kFiles - int(refused.size()));
  EXPECT_EQ(filesIn(folder.path()), succeeded);
  EXPECT_LE(feed->mostOpen.load(), 16);
}

TEST_F(DownloaderFeedTest, DeletingAFedDownloaderStopsItsFeedAndCallsNothing) {
  test_support::TestFolder folder;
  auto feed = std::make_shared<CountingFeed>(folder.path(), 500);
  int calls = 0;
  {
    Downloader downloader(hints(4));
    downloader.setOnFileTaskSuccess([&](const DownloadTask&) { ++calls; });
    downloader.setOnTaskError([&](const DownloadTask&, int, int, const std::string&) { ++calls; });
    downloader.feedFrom(feed, 64);
    ASSERT_TRUE(waitOffTheMainThread([&] { return filesIn(folder.path()) >= 10; }));
  }
  const int given = feed->given.load();
  for (int frame = 0; frame < 5; ++frame) test_support::updateLikeAFrame(1.0f / 60);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(feed->given.load(), given) << "the feed is not asked after the downloader is gone";
  EXPECT_LT(given, 500);
  // What was put in place stays whole; nothing half written stays beside it.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder.path(), error)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    EXPECT_EQ(entry.file_size(), 300u) << entry.path();
  }
}

TEST_F(DownloaderFeedTest, APromptDownloaderDeliversBetweenFramesWithoutAFrame) {
  test_support::TestFolder folder;
  auto feed = std::make_shared<CountingFeed>(folder.path(), 20);
  Downloader downloader(hints(2, true));
  downloader.setOnFileTaskSuccess([&](const DownloadTask&) { ++feed->delivered; });
  bool data = false;
  downloader.setOnDataTaskSuccess(
      [&](const DownloadTask&, std::vector<unsigned char>& bytes) { data = bytes.size() == 5; });
  downloader.createDownloadDataTask(url("/hello"));
  downloader.feedFrom(feed, 4);
  // Only what wakes the main loop between frames runs here: no scheduler update, no frame.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while ((feed->delivered.load() < 20 || !data) && Clock::now() < deadline) {
    gale::waitForMainLoopWake(0.5);
    Director::getInstance()->runPromptFunctions();
  }
  EXPECT_TRUE(data);
  EXPECT_EQ(feed->delivered.load(), 20);
}

}  // namespace
