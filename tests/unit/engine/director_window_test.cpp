// The run loop with a real window: it needs an X server (scripts/test.sh starts Xvfb and exports
// DISPLAY).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/Application.h"
#include "engine/platform/GLViewImpl.h"

// Xlib last: its macros must not meet the engine headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using gale::Director;

// What a window manager writes when it iconifies or restores a window (ICCCM WM_STATE); GLFW
// reports the change as an iconify event.
void setWindowState(gale::GLViewImpl* view, long state) {
  auto* display = static_cast<Display*>(view->getX11Display());
  const Window window = view->getX11Window();
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  const long data[2] = {state, 0};
  XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data), 2);
  XFlush(display);
}

constexpr long kNormalState = 1;
constexpr long kIconicState = 3;

// Stops and starts the animation around custom events, as a game's application does.
class WindowApp : public gale::Application {
 public:
  bool onLaunchFinished() override {
    Director* director = Director::getInstance();
    gale::GLView::setGLContextAttrs({8, 8, 8, 8, 24, 8, 0});
    view = gale::GLViewImpl::createWithRect("Velquist", gale::Rect(0, 0, 405, 720), 1.0f, true);
    if (view == nullptr) return false;
    director->setOpenGLView(view);
    director->runWithScene(gale::Scene::create());
    director->getEventDispatcher()->addCustomEventListener(
        "game_on_hide", [this](gale::EventCustom*) { log.push_back("game_on_hide"); });
    director->getEventDispatcher()->addCustomEventListener(
        "game_on_show", [this](gale::EventCustom*) { log.push_back("game_on_show"); });
    // Frame 3 iconifies the window; the restore comes from the loop's polling while the
    // animation is stopped (no frame runs then).
    director->getScheduler()->schedulePerFrame(
        [this, director](float) {
          const uint32_t frame = director->getTotalFrames() + 1;
          if (frame == 3) setWindowState(view, kIconicState);
          if (restored && !endAsked) {
            endAsked = true;
            director->end();
          }
        },
        this, 0, false);
    return true;
  }
  void onEnterBackground() override {
    Director* director = Director::getInstance();
    onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
    log.push_back("background");
    director->stopAnimation();
    framesAtBackground = director->getTotalFrames();
    director->getEventDispatcher()->dispatchCustomEvent("game_on_hide");
    setWindowState(view, kNormalState);
  }
  void onEnterForeground() override {
    Director* director = Director::getInstance();
    onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
    log.push_back(director->isValid() ? "foreground(running)" : "foreground");
    director->startAnimation();
    director->getEventDispatcher()->dispatchCustomEvent("game_on_show");
    restored = true;
  }

  gale::GLViewImpl* view = nullptr;
  std::vector<std::string> log;
  std::thread::id mainThread = std::this_thread::get_id();
  bool onMainThread = true;
  bool restored = false;
  bool endAsked = false;
  uint32_t framesAtBackground = 0;
};

TEST(DirectorWindow, IconifyAndRestoreReachTheBackgroundAndForegroundHandlers) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test.sh)";
  Director::destroyInstance();
  WindowApp app;
  app.setFrameLimit(600);  // a safety net: the test ends itself long before
  Director::getInstance()->setFixedDeltaTime(1.0f / 60.0f);
  ASSERT_EQ(app.run(), 0);
  EXPECT_EQ(app.log,
            (std::vector<std::string>{"background", "game_on_hide", "foreground", "game_on_show"}));
  EXPECT_TRUE(app.onMainThread);
  EXPECT_EQ(app.framesAtBackground, 3u);
  Director* director = Director::getInstance();
  EXPECT_TRUE(director->isEnded());
  EXPECT_LT(director->getTotalFrames(), 600u);
  // The director ended the window with the run.
  EXPECT_TRUE(app.view->windowShouldClose());
}

}  // namespace
