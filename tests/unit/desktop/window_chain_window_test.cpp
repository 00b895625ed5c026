// The message chain on a real game window: it needs an X server (scripts/test.sh starts Xvfb).
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/MainThread.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/GLViewImpl.h"
#include "platform/WindowMessages.h"

namespace {

using namespace desktop;

// Drives the message chain through a real window that the fixture creates anew for each test. The
// resize and requestClose helpers stand in for the window system by calling the handlers held in
// the view's WindowEvents. Once a chain is installed it sits in those handlers: an event becomes a
// message, passes through the hooks in id order, and what they leave decides what reaches the
// handler that was set before. Tests that watch the engine side therefore set their own events
// before the first addHook. The last test goes through the Director and the global hook functions
// instead of a local chain.
class WindowChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip ends SetUp and the test body does not run, but TearDown still does, which is why
    // TearDown checks the view for null.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test.sh)";
    view = gale::GLViewImpl::createWithRect("Velquist", gale::Rect(0, 0, 405, 720), 1.0f, true);
    ASSERT_NE(view, nullptr);
    // The retain has to come before the pool is cleared: clearing drops the pool's reference, and
    // this one keeps the view alive until TearDown releases it.
    view->retain();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  void TearDown() override {
    if (view) view->release();
  }

  // What the window system does on a resize: the view's handler sees the new size.
  std::pair<int, int> resize(int width, int height) {
    // The handler takes both numbers by reference, so the returned pair is the size the hooks
    // left; without a handler it is the size passed in.
    if (auto& handler = view->getWindowEvents().resize) handler(width, height);
    return {width, height};
  }
  // What the window system does on a click on the close button.
  void requestClose() {
    // GLFW also raises this flag before it calls its close callback, so refusing to close means
    // lowering it again.
    glfwSetWindowShouldClose(view->getNativeWindow(), GLFW_TRUE);
    if (auto& handler = view->getWindowEvents().closeRequested) handler();
  }

  gale::GLViewImpl* view = nullptr;
};

WindowMessageHook recorder(std::vector<std::string>* log, const std::string& name) {
  return [log, name](WindowHandle, uint32_t& message, uint64_t&, int64_t& lParam) {
    log->push_back(name + ":" + std::to_string(message) + ":" + std::to_string(sizeWidth(lParam)) +
                   "x" + std::to_string(sizeHeight(lParam)));
  };
}

TEST_F(WindowChainTest, InstalledByTheFirstInsertionWhileTheWindowExists) {
  WindowHandle current = nullptr;
  WindowMessageChain chain([&] { return current; });
  std::vector<std::string> log;
  chain.addHook(1112, recorder(&log, "1112"));
  EXPECT_EQ(chain.installedWindow(), nullptr);
  current = view;
  chain.addHook(1112, recorder(&log, "dropped"));  // no insertion: nothing is installed
  EXPECT_EQ(chain.installedWindow(), nullptr);
  resize(500, 600);
  EXPECT_TRUE(log.empty());
  // A new id counts as an insertion, so this call installs the chain for both hooks, the one added
  // before there was a window included.
  chain.addHook(1111, recorder(&log, "1111"));
  EXPECT_EQ(chain.installedWindow(), view);
  EXPECT_EQ(resize(410, 730), std::make_pair(410, 730));
  EXPECT_EQ(log, (std::vector<std::string>{"1111:5:410x730", "1112:5:410x730"}));
}

TEST_F(WindowChainTest, TheEngineHandlingReceivesTheSizeTheHooksLeft) {
  std::vector<std::string> before;
  gale::WindowEvents events = view->getWindowEvents();
  events.resize = [&](int& width, int& height) {
    before.push_back(std::to_string(width) + "x" + std::to_string(height));
  };
  view->setWindowEvents(events);
  WindowMessageChain chain([&] { return view; });
  chain.addHook(1112, [](WindowHandle, uint32_t& message, uint64_t&, int64_t& lParam) {
    // Multiplying before dividing keeps the integer result: 720 * 9 / 16 is 405, and 960 gives
    // 540.
    if (message == kWmSize) lParam = packSize(sizeHeight(lParam) * 9 / 16, sizeHeight(lParam));
  });
  EXPECT_EQ(resize(800, 720), std::make_pair(405, 720));
  EXPECT_EQ(before, std::vector<std::string>{"405x720"});

  // Through the window system: the view adopts the corrected frame size (60 s is a guard).
  glfwSetWindowSize(view->getNativeWindow(), 640, 960);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The resize arrives asynchronously, so events are polled until the height, which the hook
  // leaves alone, changes from 720 to 960.
  while (view->getFrameSize().height != 960 && std::chrono::steady_clock::now() < deadline) {
    view->pollEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(view->getFrameSize().width, 540);
  EXPECT_EQ(view->getFrameSize().height, 960);
}

TEST_F(WindowChainTest, AHookCanKeepTheWindowFromClosing) {
  int closes = 0;
  gale::WindowEvents events = view->getWindowEvents();
  events.closeRequested = [&] { ++closes; };
  view->setWindowEvents(events);
  WindowMessageChain chain([&] { return view; });
  bool keepOpen = true;
  chain.addHook(9, [&](WindowHandle, uint32_t& message, uint64_t&, int64_t&) {
    // A message set to 0 is cancelled: the close flag ends up lowered and closeRequested is not
    // called.
    if (message == kWmClose && keepOpen) message = 0;
  });
  requestClose();
  EXPECT_FALSE(view->windowShouldClose());
  EXPECT_EQ(closes, 0);
  keepOpen = false;
  requestClose();
  EXPECT_TRUE(view->windowShouldClose());
  EXPECT_EQ(closes, 1);
}

TEST_F(WindowChainTest, MessagesPostedFromAnyThreadReachTheGameWindowsHooksOnTheMainThread) {
  gale::Director* director = gale::Director::getInstance();
  director->setOpenGLView(view);
  ASSERT_EQ(getGLWindowHandle(), view);
  const std::thread::id main = std::this_thread::get_id();
  std::vector<std::string> log;
  addWindowHook(
      1111, [&](WindowHandle window, uint32_t& message, uint64_t& wParam, int64_t& lParam) {
        log.push_back(std::to_string(message) + ":" + std::to_string(wParam) + ":" +
                      std::to_string(lParam) + (window == view ? ":game window" : ":other") +
                      (std::this_thread::get_id() == main ? ":main" : ":worker"));
      });
  // Joining first makes the empty log meaningful: the worker has finished posting, yet no hook ran
  // on it.
  std::thread([] { postWindowMessage(kMmMciNotify, 1, 42); }).join();
  EXPECT_TRUE(log.empty());
  director->getScheduler()->update(0);
  gale::MainThread::runPosted();  // as the director's update does
  EXPECT_EQ(log, std::vector<std::string>{"953:1:42:game window:main"});
}

}  // namespace
