// The hook table and the message chain without a window; posting to the main thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/MainThread.h"
#include "engine/base/Scheduler.h"
#include "platform/WindowMessages.h"

namespace {

using namespace desktop;

// A hook that records "<name>:<message>:<lParam>"; given a new size, it changes size messages.
WindowMessageHook recorder(std::vector<std::string>* log, const std::string& name,
                           int64_t newSize = -1) {
  return [log, name, newSize](WindowHandle, uint32_t& message, uint64_t&, int64_t& lParam) {
    log->push_back(name + ":" + std::to_string(message) + ":" + std::to_string(lParam));
    if (newSize >= 0 && message == kWmSize) lParam = newSize;
  };
}

TEST(WindowHookTable, FirstIdWinsEmptyHooksAreRefusedOrderIsById) {
  WindowHookTable table;
  std::vector<std::string> log;
  EXPECT_TRUE(table.add(1112, recorder(&log, "first 1112")));
  EXPECT_FALSE(table.add(1112, recorder(&log, "second 1112")));
  EXPECT_FALSE(table.add(5, WindowMessageHook()));
  EXPECT_TRUE(table.add(1111, recorder(&log, "1111")));
  EXPECT_TRUE(table.add(-3, recorder(&log, "-3")));
  EXPECT_EQ(table.size(), 3u);
  uint32_t message = kMmMciNotify;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  for (const WindowMessageHook& hook : table.ordered()) hook(nullptr, message, wParam, lParam);
  EXPECT_EQ(log, (std::vector<std::string>{"-3:953:0", "1111:953:0", "first 1112:953:0"}));
}

TEST(WindowMessageChain, HooksSeeWhatEarlierHooksLeftAndMayAddHooks) {
  WindowMessageChain chain([] { return WindowHandle(); });
  std::vector<std::string> log;
  chain.addHook(1112, recorder(&log, "late"));
  chain.addHook(1111, recorder(&log, "early", packSize(300, 500)));
  // A hook that registers another one: the new hook waits for the next message.
  chain.addHook(1, [&](WindowHandle, uint32_t&, uint64_t&, int64_t&) {
    chain.addHook(2, recorder(&log, "added"));
  });
  EXPECT_EQ(chain.hookedWindowProc(nullptr, kWmSize, kSizeRestored, packSize(405, 720)), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"early:5:" + std::to_string(packSize(405, 720)),
                                           "late:5:" + std::to_string(packSize(300, 500))}));
  log.clear();
  chain.hookedWindowProc(nullptr, kWmClose, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"added:16:0", "early:16:0", "late:16:0"}));
  EXPECT_EQ(chain.installedWindow(), nullptr);  // no window: nothing to install on
}

TEST(WindowMessages, SizePacking) {
  EXPECT_EQ(packSize(405, 720), 720 << 16 | 405);
  EXPECT_EQ(sizeWidth(packSize(405, 720)), 405);
  EXPECT_EQ(sizeHeight(packSize(405, 720)), 720);
  EXPECT_EQ(sizeWidth(packSize(65535, 1)), 65535);
}

TEST(WindowMessages, PostedFunctionsRunOnTheMainThreadAtTheNextFrame) {
  gale::Scheduler* scheduler = gale::Director::getInstance()->getScheduler();
  const std::thread::id main = std::this_thread::get_id();
  std::vector<std::string> ran;
  std::thread worker([&] {
    runOnGaleThread([&] { ran.push_back(std::this_thread::get_id() == main ? "main" : "worker"); });
    // Without a game window a posted message has nowhere to go.
    postWindowMessage(kMmMciNotify, 1, 2);
  });
  worker.join();
  EXPECT_TRUE(ran.empty());
  scheduler->update(0);
  gale::MainThread::runPosted();  // as the director's update does
  EXPECT_EQ(ran, std::vector<std::string>{"main"});
}

}  // namespace
