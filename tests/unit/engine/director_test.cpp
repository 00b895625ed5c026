#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/DesignSize.h"
#include "engine/base/Director.h"
#include "engine/base/DirectorTimer.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerCustom.h"
#include "engine/base/MainLoopWaker.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptSupport.h"
#include "engine/math/Vec4.h"
#include "engine/platform/Application.h"
#include "engine/platform/GLView.h"

namespace {

using gale::Application;
using gale::Director;
using gale::Mat4;
using gale::MATRIX_STACK_TYPE;
using Log = std::vector<std::string>;

constexpr float kStep = 1.0f / 60.0f;
constexpr MATRIX_STACK_TYPE kModelView = MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW;
constexpr MATRIX_STACK_TYPE kProjection = MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION;
constexpr MATRIX_STACK_TYPE kTexture = MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE;

void* key(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

void clearPool() { gale::PoolManager::getInstance()->getCurrentPool()->clear(); }

// A scene that writes its life-cycle steps as "<name>.<step>".
class RecordingScene : public gale::Scene {
 public:
  static RecordingScene* create(const std::string& name, Log* log) {
    auto* scene = new RecordingScene(name, log);
    scene->init();
    scene->autorelease();
    return scene;
  }
  void onEnter() override {
    _log->push_back(_name + ".enter");
    Scene::onEnter();
  }
  void onEnterTransitionDidFinish() override {
    _log->push_back(_name + ".entered");
    Scene::onEnterTransitionDidFinish();
  }
  void onExitTransitionDidStart() override {
    _log->push_back(_name + ".exiting");
    Scene::onExitTransitionDidStart();
  }
  void onExit() override {
    _log->push_back(_name + ".exit");
    Scene::onExit();
  }
  void cleanup() override {
    _log->push_back(_name + ".cleanup");
    Scene::cleanup();
  }
  using Scene::visit;
  void visit(gale::Renderer* renderer, const Mat4& transform, uint32_t flags) override {
    _log->push_back(_name + ".visit");
    Scene::visit(renderer, transform, flags);
  }

 private:
  RecordingScene(std::string name, Log* log) : _name(std::move(name)), _log(log) {}
  std::string _name;
  Log* _log;
};

// A script engine stand-in that records the restart request.
class RecordingProtocol : public gale::ScriptEngineProtocol {
 public:
  explicit RecordingProtocol(std::function<void()> onRestart) : _onRestart(std::move(onRestart)) {}
  int sendEvent(gale::ScriptEvent* event) override {
    if (event != nullptr && event->type == gale::kScriptRestartEvent) _onRestart();
    return 0;
  }

 private:
  std::function<void()> _onRestart;
};

// A view without a window system: counts what the loop asks of it.
class CountingView : public gale::GLView {
 public:
  static CountingView* create(float width, float height) {
    auto* view = new CountingView();
    view->setFrameSize(width, height);
    view->autorelease();
    return view;
  }
  void pollEvents() override {
    ++polls;
    if (onPoll) onPoll(polls);
  }
  void swapBuffers() override { ++swaps; }
  void end() override { ended = true; }
  bool windowShouldClose() override {
    return ended || (closeAfterPolls > 0 && polls >= closeAfterPolls);
  }

  int polls = 0;
  int swaps = 0;
  int closeAfterPolls = 0;
  bool ended = false;
  std::function<void(int polls)> onPoll;  // an event handler
};

// A view whose wait between frames ends early when the main loop is woken, as a window's does.
std::mutex g_wakeMutex;
std::condition_variable g_wakeSignal;
bool g_woken = false;
void wakeView() {
  std::lock_guard<std::mutex> lock(g_wakeMutex);
  g_woken = true;
  g_wakeSignal.notify_all();
}

class WakeableView : public gale::GLView {
 public:
  static WakeableView* create() {
    auto* view = new WakeableView();
    view->setFrameSize(64, 64);
    view->autorelease();
    return view;
  }
  void waitEvents(double seconds) override {
    std::unique_lock<std::mutex> lock(g_wakeMutex);
    g_wakeSignal.wait_for(lock, std::chrono::duration<double>(seconds), [] { return g_woken; });
    g_woken = false;
  }
  void pollEvents() override {}
  void swapBuffers() override {}
  void end() override { ended = true; }
  bool windowShouldClose() override { return ended; }
  bool ended = false;
};

// Counts live instances, to see when the pool lets one go.
class Tracked : public gale::Ref {
 public:
  explicit Tracked(int* alive) : _alive(alive) { ++*_alive; }
  ~Tracked() override { --*_alive; }

 private:
  int* _alive;
};

// An application whose launch handler is the test's.
class TestApp : public Application {
 public:
  bool onLaunchFinished() override { return launch ? launch() : true; }
  void onConfigureGLContext() override { log.push_back("configure"); }
  std::function<bool()> launch;
  Log log;
};

class DirectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Director::destroyInstance();
    director = Director::getInstance();
    director->setFixedDeltaTime(kStep);
  }
  void TearDown() override {
    gale::ScriptEngineManager::destroyInstance();
    Director::destroyInstance();
    clearPool();
  }

  gale::EventListenerCustom* listen(const char* name, std::function<void(gale::EventCustom*)> f) {
    return director->getEventDispatcher()->addCustomEventListener(name, std::move(f));
  }

  Director* director = nullptr;
  Log log;
};

// --- Frames ------------------------------------------------------------------------------------

TEST_F(DirectorTest, OneFrameRunsUpdatesDrawsAndRaisesItsEventsInOrder) {
  struct Case {
    bool paused;
    Log expected;
  };
  const Case cases[] = {
      {false, {"before_update", "update", "after_update", "S.visit", "after_visit", "after_draw"}},
      {true, {"S.visit", "after_visit", "after_draw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paused ? "paused" : "running");
    Director::destroyInstance();
    director = Director::getInstance();
    director->setFixedDeltaTime(kStep);
    log.clear();
    director->runWithScene(RecordingScene::create("S", &log));
    director->mainLoop();
    log.clear();
    if (c.paused) director->pause();
    listen(Director::EVENT_BEFORE_UPDATE,
           [&](gale::EventCustom*) { log.push_back("before_update"); });
    listen(Director::EVENT_AFTER_UPDATE,
           [&](gale::EventCustom*) { log.push_back("after_update"); });
    listen(Director::EVENT_AFTER_VISIT, [&](gale::EventCustom*) { log.push_back("after_visit"); });
    listen(Director::EVENT_AFTER_DRAW, [&](gale::EventCustom*) { log.push_back("after_draw"); });
    director->getScheduler()->schedulePerFrame([&](float) { log.push_back("update"); }, key(1), 0,
                                               false);
    director->mainLoop();
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(director->getTotalFrames(), 2u);
    EXPECT_FLOAT_EQ(director->getDeltaTime(), kStep);
  }
}

TEST_F(DirectorTest, DeltaTimeFollowsTheClockAndIsZeroAfterStartAndResume) {
  director->setFixedDeltaTime(0.0f);
  std::vector<float> dts;
  director->getScheduler()->schedulePerFrame([&](float dt) { dts.push_back(dt); }, key(1), 0,
                                             false);
  director->mainLoop();  // first frame: 0
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  director->mainLoop();  // about 20 ms
  director->pause();
  director->resume();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  director->mainLoop();  // after resume: 0
  ASSERT_EQ(dts.size(), 3u);
  EXPECT_EQ(dts[0], 0.0f);
  EXPECT_GE(dts[1], 0.019f);
  EXPECT_LT(dts[1], 1.0f);
  EXPECT_EQ(dts[2], 0.0f);
}

TEST_F(DirectorTest, PoolIsClearedAtTheEndOfEveryFrame) {
  int alive = 0;
  (new Tracked(&alive))->autorelease();  // between frames: goes with the next frame's clear
  std::vector<int> aliveAtAfterDraw;
  int frame = 0;
  director->getScheduler()->schedulePerFrame(
      [&](float) {
        if (++frame == 2) (new Tracked(&alive))->autorelease();  // during frame 2
      },
      key(1), 0, false);
  listen(Director::EVENT_AFTER_DRAW,
         [&](gale::EventCustom*) { aliveAtAfterDraw.push_back(alive); });
  std::vector<int> aliveAfterFrame;
  for (int i = 0; i < 3; ++i) {
    director->mainLoop();
    aliveAfterFrame.push_back(alive);
  }
  EXPECT_EQ(aliveAtAfterDraw, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(aliveAfterFrame, (std::vector<int>{0, 0, 0}));
}

TEST_F(DirectorTest, StoppedAnimationRunsNoFramesButStillEnds) {
  int updates = 0;
  director->getScheduler()->schedulePerFrame([&](float) { ++updates; }, key(1), 0, false);
  director->stopAnimation();
  EXPECT_FALSE(director->isValid());
  for (int i = 0; i < 3; ++i) director->mainLoop();
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(director->getTotalFrames(), 0u);
  director->startAnimation();
  director->mainLoop();
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(director->getTotalFrames(), 1u);
  director->stopAnimation();
  director->end();
  director->mainLoop();
  EXPECT_TRUE(director->isEnded());
  EXPECT_EQ(director->getTotalFrames(), 1u);
}

TEST_F(DirectorTest, FunctionsPostedFromSeveralThreadsRunOnTheNextFrameInPostingOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  const std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::vector<int>> seen(kThreads);
  int offMainThread = 0;
  std::vector<uint32_t> framesAtRun;
  gale::Scheduler* scheduler = director->getScheduler();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        scheduler->performFunctionInGaleThread([&, t, i] {
          if (std::this_thread::get_id() != mainThread) ++offMainThread;
          seen[t].push_back(i);
          framesAtRun.push_back(director->getTotalFrames());
        });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(framesAtRun.empty());
  director->mainLoop();
  EXPECT_EQ(framesAtRun.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (uint32_t frame : framesAtRun) EXPECT_EQ(frame, 0u);  // during the first frame
  EXPECT_EQ(offMainThread, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST_F(DirectorTest, NestedMainLoopFromInsideAFrameIsRefused) {
  int frames = 0;
  director->getScheduler()->schedulePerFrame(
      [&](float) {
        ++frames;
        director->mainLoop();
        director->drawScene();
      },
      key(1), 0, false);
  director->mainLoop();
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(director->getTotalFrames(), 1u);
}

// --- end ---------------------------------------------------------------------------------------

TEST_F(DirectorTest, EndReturnsFromTheRunAfterTheFrameWithItsAfterDrawEvent) {
  struct Case {
    int endInFrame;  // 0: from the launch handler, before any frame
    uint32_t frames;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{3, 3}}) {
    SCOPED_TRACE(c.endInFrame);
    TestApp app;
    app.setFixedDeltaTime(kStep);
    app.setFrameLimit(100);
    Director* d = Director::getInstance();
    int updates = 0;
    int afterDrawCalls = 0;
    uint32_t frameAtAfterDraw = 0;
    uint32_t framesAtReturn = 0;
    bool stillRegistered = true;
    gale::EventListenerCustom* listener = nullptr;
    // What a script's close() does: an after-draw listener that removes itself, then end().
    auto close = [&] {
      auto* dispatcher = d->getEventDispatcher();
      listener = dispatcher->addCustomEventListener(Director::EVENT_AFTER_DRAW,
                                                    [&, dispatcher](gale::EventCustom*) {
                                                      ++afterDrawCalls;
                                                      frameAtAfterDraw = d->getTotalFrames();
                                                      dispatcher->removeEventListener(listener);
                                                      stillRegistered = listener->isRegistered();
                                                    });
      d->end();
    };
    app.launch = [&] {
      d->runWithScene(gale::Scene::create());
      d->getScheduler()->schedulePerFrame(
          [&](float) {
            if (++updates == c.endInFrame) close();
          },
          key(1), 0, false);
      if (c.endInFrame == 0) close();
      return true;
    };
    EXPECT_EQ(app.run(), 0);
    framesAtReturn = d->getTotalFrames();
    EXPECT_EQ(framesAtReturn, c.frames);
    EXPECT_EQ(updates, static_cast<int>(c.frames));
    EXPECT_EQ(afterDrawCalls, 1);
    EXPECT_EQ(frameAtAfterDraw, c.frames - 1);  // the counter advances after the event
    EXPECT_FALSE(stillRegistered);
    EXPECT_TRUE(d->isEnded());
    d->mainLoop();  // an ended director runs nothing
    EXPECT_EQ(d->getTotalFrames(), c.frames);
    EXPECT_EQ(app.log, Log{"configure"});
  }
  director = Director::getInstance();  // the application took the old one down
}

TEST_F(DirectorTest, EndClosesTheViewAndARunWithAViewPollsAndSwapsOncePerPass) {
  TestApp app;
  app.setFixedDeltaTime(kStep);
  app.setFrameLimit(5);
  CountingView* view = CountingView::create(405, 720);
  view->retain();
  app.launch = [&] {
    Director::getInstance()->setOpenGLView(view);
    return true;
  };
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(view->polls, 5);
  EXPECT_EQ(view->swaps, 5);
  EXPECT_TRUE(view->ended);
  EXPECT_EQ(Director::getInstance()->getTotalFrames(), 5u);
  view->release();
  director = nullptr;
}

TEST_F(DirectorTest, RunEndsWhenTheWindowShouldClose) {
  TestApp app;
  app.setFixedDeltaTime(kStep);
  app.setFrameLimit(100);
  CountingView* view = CountingView::create(405, 720);
  view->closeAfterPolls = 3;
  app.launch = [&] {
    Director::getInstance()->setOpenGLView(view);
    return true;
  };
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(Director::getInstance()->getTotalFrames(), 2u);
  director = nullptr;
}

TEST_F(DirectorTest, RunConfiguresThenLaunchesAndAFailedLaunchEndsWithStatusOne) {
  TestApp app;
  app.setFrameLimit(3);
  app.launch = [&] {
    app.log.push_back("launch");
    return false;
  };
  EXPECT_EQ(app.run(), 1);
  EXPECT_EQ(app.log, (Log{"configure", "launch"}));
  EXPECT_EQ(Director::getInstance()->getTotalFrames(), 0u);
  director = nullptr;
}

TEST_F(DirectorTest, StoppedAnimationInARunPollsWithoutFrames) {
  TestApp app;
  app.setFrameLimit(4);
  int updates = 0;
  app.launch = [&] {
    Director* d = Director::getInstance();
    d->setAnimationInterval(0.002f);
    d->runWithScene(gale::Scene::create());
    d->getScheduler()->schedulePerFrame([&](float) { ++updates; }, key(1), 0, false);
    d->stopAnimation();
    return true;
  };
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(Director::getInstance()->getTotalFrames(), 0u);
  EXPECT_EQ(Director::getInstance()->getRunningScene(), nullptr);
  director = nullptr;
}

TEST_F(DirectorTest, EventPumpsRunOncePerPassEvenWithoutFramesAndMayRemoveThemselves) {
  TestApp app;
  app.setFrameLimit(6);
  Log passes;
  int every = 0, self = 0, other = 0;
  app.launch = [&] {
    Director::getInstance()->setAnimationInterval(0.002f);
    Director::getInstance()->stopAnimation();
    every = app.addEventPump([&] { passes.push_back("every"); });
    // Runs twice, then removes itself and the handler after it.
    self = app.addEventPump([&] {
      passes.push_back("self");
      if (std::count(passes.begin(), passes.end(), "self") == 2) {
        app.removeEventPump(self);
        app.removeEventPump(other);
      }
    });
    other = app.addEventPump([&] { passes.push_back("other"); });
    return true;
  };
  EXPECT_EQ(app.addEventPump(nullptr), 0);
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(passes,
            (Log{"every", "self", "other", "every", "self", "every", "every", "every", "every"}));
  EXPECT_EQ(Director::getInstance()->getTotalFrames(), 0u);
  app.removeEventPump(every);
  app.removeEventPump(12345);
  director = nullptr;
}

TEST_F(DirectorTest, PacedRunTakesAboutOneIntervalPerFrame) {
  TestApp app;
  app.setFrameLimit(10);
  app.launch = [] {
    Director::getInstance()->setAnimationInterval(0.01f);
    return true;
  };
  director->setFixedDeltaTime(0.0f);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(app.run(), 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 0.085);  // nine sleeps of 10 ms after the first frame
  // Load only lengthens the run; a loop that slept a second or more a frame would take nine.
  EXPECT_LT(seconds, 5.0);
  director = nullptr;
}

// A worker's prompt function wakes the loop's wait and runs there, long before the next frame.
TEST_F(DirectorTest, APromptFunctionFromAThreadRunsAtTheWakeUpBeforeTheNextFrame) {
  gale::setMainLoopWaker(wakeView);
  TestApp app;
  app.setFrameLimit(1000);  // a guard of 1000 passes (17 s or more): the function ends the run
  int updates = 0, updatesWhenRun = -1;
  uint64_t pass = 0, passWhenRun = 0;
  app.setPassHandler([&pass](uint64_t number) { pass = number; });
  std::thread worker;
  app.launch = [&] {
    Director* d = Director::getInstance();
    d->setOpenGLView(WakeableView::create());
    d->setAnimationInterval(60.0f);
    d->runWithScene(gale::Scene::create());
    gale::Scheduler* scheduler = d->getScheduler();
    scheduler->schedulePerFrame(
        [&, scheduler](float) {
          if (++updates != 1) return;
          worker = std::thread([&, scheduler] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            scheduler->performFunctionInGaleThreadPromptly([&] {
              updatesWhenRun = updates;
              passWhenRun = pass;
              Director::getInstance()->end();
            });
          });
        },
        key(1), 0, false);
    return true;
  };
  director->setFixedDeltaTime(0.0f);
  EXPECT_EQ(app.run(), 0);
  worker.join();
  gale::setMainLoopWaker(nullptr);
  // No second frame is due before the guard ends the run and draws its last frame. Run after the
  // first frame and far from the last pass, the function did not wait for a frame: it ran a few
  // passes (slices of the wait) after the worker posted it, however busy the machine.
  EXPECT_EQ(updatesWhenRun, 1);
  EXPECT_LT(passWhenRun, 500u);
  director = nullptr;
}

TEST_F(DirectorTest, ALongIntervalNeverKeepsTheLoopFromEnding) {
  // The loop waits for a frame in slices of 1/60 s, handling events in each: the frame limit,
  // a closing window and an end asked for by an event handler all take effect within a slice.
  struct Case {
    const char* what;
    float interval;
    uint64_t frameLimit;
    int closeAfterPolls;
    int endAtPoll;
    uint32_t frames;
  };
  const Case cases[] = {
      {"frame limit", 1e9f, 5, 0, 0, 2},  // the first frame, then the last one
      {"frame limit, longest float", 3e38f, 4, 0, 0, 2},
      {"window closes", 1e9f, 0, 4, 0, 1},              // no frame after the first
      {"end from an event handler", 1e9f, 0, 0, 3, 2},  // ends with a frame at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Director::destroyInstance();
    TestApp app;
    app.setFrameLimit(c.frameLimit);
    CountingView* view = CountingView::create(405, 720);
    view->closeAfterPolls = c.closeAfterPolls;
    view->onPoll = [&c](int polls) {
      if (polls == c.endAtPoll) Director::getInstance()->end();
    };
    app.launch = [&] {
      Director* d = Director::getInstance();
      d->setFixedDeltaTime(0.0f);
      d->setOpenGLView(view);
      d->setAnimationInterval(c.interval);
      return true;
    };
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(app.run(), 0);
    // A loop that waited for the frame would take the 1e9 s interval.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(Director::getInstance()->getTotalFrames(), c.frames);
  }
  director = nullptr;
}

// --- restart -----------------------------------------------------------------------------------

TEST_F(DirectorTest, RestartResetsTheDirectorThenAsksTheScriptEngineOnce) {
  CountingView* view = CountingView::create(405, 720);
  director->setOpenGLView(view);
  struct Seen {
    gale::Scene* running;
    std::size_t stack;
    bool scheduled;
    bool listenerKept;
    uint32_t frames;
  };
  std::vector<Seen> atRestart;
  gale::ScriptEngineManager::getInstance()->setScriptEngine(new RecordingProtocol([&] {
    log.push_back("restart");
    atRestart.push_back({director->getRunningScene(), director->getSceneStackSize(),
                         director->getScheduler()->hasUpdate(key(1)),
                         director->getEventDispatcher()->hasEventListener("game_event"),
                         director->getTotalFrames()});
  }));
  auto* scene = RecordingScene::create("S", &log);
  scene->retain();
  gale::Node* child = gale::Node::create();
  scene->addChild(child);
  director->runWithScene(scene);
  director->getScheduler()->schedulePerFrame([](float) {}, key(1), 0, false);
  director->getScheduler()->schedule([](float) {}, key(2), 1.0f, false, "timer");
  child->schedule([](float) {}, 0.5f, gale::Scheduler::kRepeatForever, 0.0f, "child");
  listen("game_event", [](gale::EventCustom*) {});
  listen(Director::EVENT_RESET, [&](gale::EventCustom*) {
    log.push_back(director->getRunningScene() == scene ? "reset(scene running)" : "reset");
  });
  director->mainLoop();
  director->mainLoop();
  log.clear();

  director->restart();
  EXPECT_TRUE(director->isRestartPending());
  EXPECT_EQ(director->getRunningScene(), scene);  // nothing before the next loop
  director->mainLoop();
  EXPECT_EQ(log, (Log{"reset(scene running)", "S.exiting", "S.exit", "S.cleanup", "restart"}));
  ASSERT_EQ(atRestart.size(), 1u);
  EXPECT_EQ(atRestart[0].running, nullptr);
  EXPECT_EQ(atRestart[0].stack, 0u);
  EXPECT_FALSE(atRestart[0].scheduled);
  EXPECT_FALSE(atRestart[0].listenerKept);
  EXPECT_EQ(atRestart[0].frames, 0u);
  EXPECT_FALSE(director->getScheduler()->isScheduled("timer", key(2)));
  EXPECT_FALSE(child->isScheduled("child"));
  EXPECT_FALSE(scene->isRunning());
  EXPECT_FALSE(director->getEventDispatcher()->hasEventListener(Director::EVENT_RESET));
  EXPECT_EQ(director->getOpenGLView(), view);  // the view is kept
  EXPECT_FALSE(view->ended);

  // The restart happens once; the next loop is an ordinary frame of the new game.
  log.clear();
  director->runWithScene(RecordingScene::create("T", &log));
  director->mainLoop();
  EXPECT_EQ(log, (Log{"T.enter", "T.entered", "T.visit"}));
  EXPECT_EQ(atRestart.size(), 1u);
  EXPECT_EQ(director->getTotalFrames(), 1u);
  scene->release();
}

TEST_F(DirectorTest, AnEndAskedForDuringAChainOfRestartsEndsTheRun) {
  // A game that restarts from every start: the frame limit must still end the run.
  TestApp app;
  app.setFixedDeltaTime(kStep);
  app.setFrameLimit(3);
  int restarts = 0;
  app.launch = [&] {
    gale::ScriptEngineManager::getInstance()->setScriptEngine(new RecordingProtocol([&] {
      ++restarts;
      Director::getInstance()->restart();  // the relaunched game asks again
    }));
    Director::getInstance()->restart();
    return true;
  };
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(restarts, 3);
  EXPECT_TRUE(Director::getInstance()->isEnded());
  EXPECT_EQ(Director::getInstance()->getTotalFrames(), 0u);
  gale::ScriptEngineManager::destroyInstance();
}

TEST_F(DirectorTest, RestartWithoutAScriptEngineStillResets) {
  director->runWithScene(gale::Scene::create());
  director->mainLoop();
  director->restart();
  director->mainLoop();
  EXPECT_EQ(director->getRunningScene(), nullptr);
  EXPECT_FALSE(director->isRestartPending());
}

// --- Scene stack -------------------------------------------------------------------------------

TEST_F(DirectorTest, SceneChangesTakeEffectAtTheNextFrameWithExitBeforeEnter) {
  std::vector<RecordingScene*> scenes;
  for (const char* name : {"A", "B", "C", "D", "E"}) {
    scenes.push_back(RecordingScene::create(name, &log));
    scenes.back()->retain();
  }
  RecordingScene *A = scenes[0], *B = scenes[1], *C = scenes[2], *D = scenes[3], *E = scenes[4];
  struct Step {
    const char* what;
    std::function<void()> change;
    Log atOnce;  // written by the call itself
    Log atFrame;
    gale::Scene* running;
    std::size_t stack;
    bool sendCleanup;
  };
  const Step steps[] = {
      {"run A",
       [&] { director->runWithScene(A); },
       {},
       {"A.enter", "A.entered", "A.visit"},
       A,
       1,
       false},
      {"push B",
       [&] { director->pushScene(B); },
       {},
       {"A.exiting", "A.exit", "B.enter", "B.entered", "B.visit"},
       B,
       2,
       false},
      {"pop",
       [&] { director->popScene(); },
       {},
       {"B.exiting", "B.exit", "B.cleanup", "A.enter", "A.entered", "A.visit"},
       A,
       1,
       true},
      {"replace by C",
       [&] { director->replaceScene(C); },
       {},
       {"A.exiting", "A.exit", "A.cleanup", "C.enter", "C.entered", "C.visit"},
       C,
       1,
       true},
      {"push D",
       [&] { director->pushScene(D); },
       {},
       {"C.exiting", "C.exit", "D.enter", "D.entered", "D.visit"},
       D,
       2,
       false},
      {"push E, pop to root",
       [&] {
         director->pushScene(E);
         director->popToRootScene();
       },
       {"E.cleanup"},
       {"D.exiting", "D.exit", "D.cleanup", "C.enter", "C.entered", "C.visit"},
       C,
       1,
       true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    gale::Scene* before = director->getRunningScene();
    log.clear();
    step.change();
    EXPECT_EQ(log, step.atOnce);
    EXPECT_EQ(director->getRunningScene(), before);
    EXPECT_EQ(director->getSceneStackSize(), step.stack);
    EXPECT_EQ(director->isSendCleanupToScene(), step.sendCleanup);
    log.clear();
    director->mainLoop();
    EXPECT_EQ(log, step.atFrame);
    EXPECT_EQ(director->getRunningScene(), step.running);
    EXPECT_TRUE(step.running->isRunning());
  }
  for (RecordingScene* scene : scenes) EXPECT_EQ(scene->getReferenceCount(), scene == C ? 3u : 1u);

  // Popping the last scene ends the director after that frame.
  log.clear();
  director->popScene();
  director->mainLoop();
  EXPECT_EQ(log, (Log{"C.exiting", "C.exit", "C.cleanup"}));
  EXPECT_EQ(director->getRunningScene(), nullptr);
  EXPECT_TRUE(director->isEnded());
  for (RecordingScene* scene : scenes) scene->release();
}

TEST_F(DirectorTest, BadSceneCallsAreRefused) {
  auto* scene = gale::Scene::create();
  director->runWithScene(nullptr);
  director->pushScene(nullptr);
  director->replaceScene(nullptr);
  director->popScene();  // empty stack
  EXPECT_EQ(director->getSceneStackSize(), 0u);
  director->runWithScene(scene);
  director->runWithScene(gale::Scene::create());  // a scene already runs
  director->popToSceneStackLevel(-1);
  director->popToSceneStackLevel(5);
  EXPECT_EQ(director->getSceneStackSize(), 1u);
  director->mainLoop();
  EXPECT_EQ(director->getRunningScene(), scene);
  EXPECT_FALSE(director->isEnded());
}

// --- Geometry, matrices, services --------------------------------------------------------------

TEST_F(DirectorTest, WindowSizeComesFromTheViewAndScenesTakeIt) {
  EXPECT_EQ(director->getWinSize(), gale::Size(405, 720));
  EXPECT_EQ(gale::getDesignSize(), gale::Size(405, 720));
  EXPECT_EQ(director->convertToGL(gale::Vec2(0, 0)), gale::Vec2(0, 720));
  EXPECT_EQ(director->convertToUI(gale::Vec2(10, 700)), gale::Vec2(10, 20));
  EXPECT_EQ(director->getVisibleSize(), gale::Size(405, 720));
  EXPECT_EQ(director->getVisibleOrigin(), gale::Vec2(0, 0));

  CountingView* view = CountingView::create(500, 900);
  director->setOpenGLView(view);
  EXPECT_EQ(director->getWinSize(), gale::Size(500, 900));
  EXPECT_EQ(gale::Scene::create()->getContentSize(), gale::Size(500, 900));
  view->setDesignResolutionSize(405, 720, gale::ResolutionPolicy::NO_BORDER);
  EXPECT_EQ(director->getWinSize(), gale::Size(405, 720));
  // NO_BORDER scales by max(500/405, 900/720) = 1.25: the frame shows 400 x 720 points.
  EXPECT_EQ(director->getVisibleSize(), gale::Size(400, 720));
  EXPECT_EQ(director->getVisibleOrigin(), gale::Vec2(2.5f, 0));
  EXPECT_EQ(director->getSafeAreaRect(), gale::Rect(2.5f, 0, 400, 720));
  director->setContentScaleFactor(2.0f);
  director->setContentScaleFactor(-1.0f);  // refused
  EXPECT_EQ(director->getWinSizeInPixels(), gale::Size(810, 1440));
  EXPECT_NEAR(director->getZEye(), 623.5383f, 1e-3f);

  gale::Node* node = gale::Node::create();
  EXPECT_EQ(node->getScheduler(), director->getScheduler());
}

TEST_F(DirectorTest, MatrixStacksPushPopLoadAndMultiply) {
  Mat4 twice = Mat4::createScale(2, 2, 2);
  director->loadIdentityMatrix(kModelView);
  director->multiplyMatrix(kModelView, twice);
  director->pushMatrix(kModelView);
  EXPECT_EQ(director->getMatrixStackDepth(kModelView), 2u);
  director->loadIdentityMatrix(kModelView);
  EXPECT_EQ(director->getMatrix(kModelView), Mat4::IDENTITY);
  director->popMatrix(kModelView);
  const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  const Mat4 top = director->getMatrix(kModelView);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(top.m[i], expected[i]) << i;

  director->popMatrix(kModelView);  // base level: logged, kept
  EXPECT_EQ(director->getMatrixStackDepth(kModelView), 1u);
  EXPECT_EQ(director->getMatrix(kModelView), twice);

  const Mat4 shift = Mat4::createTranslation(3, 4, 5);
  director->pushMatrix(kTexture, shift);
  director->multiplyMatrix(kTexture, twice);
  EXPECT_EQ(director->getMatrix(kTexture), shift * twice);
  director->loadMatrix(kTexture, twice);
  EXPECT_EQ(director->getMatrix(kTexture), twice);

  const auto unknown = static_cast<MATRIX_STACK_TYPE>(7);
  director->pushMatrix(unknown);
  director->loadMatrix(unknown, twice);
  EXPECT_EQ(director->getMatrix(unknown), Mat4::IDENTITY);
  EXPECT_EQ(director->getMatrixStackDepth(unknown), 0u);

  for (std::size_t i = 0; i < Director::kMaxMatrixStackDepth + 5; ++i)
    director->pushMatrix(kTexture);
  EXPECT_EQ(director->getMatrixStackDepth(kTexture), Director::kMaxMatrixStackDepth);

  director->resetMatrixStack();
  for (MATRIX_STACK_TYPE type : {kModelView, kProjection, kTexture}) {
    EXPECT_EQ(director->getMatrixStackDepth(type), 1u);
    EXPECT_EQ(director->getMatrix(type), Mat4::IDENTITY);
  }
}

TEST_F(DirectorTest, ProjectionsMapTheWindowOntoTheClipCube) {
  struct Case {
    Director::Projection projection;
    gale::Vec3 point;
    gale::Vec2 ndc;
  };
  const Case cases[] = {
      {Director::Projection::ORTHOGRAPHIC_2D, {0, 0, 0}, {-1, -1}},
      {Director::Projection::ORTHOGRAPHIC_2D, {405, 720, 0}, {1, 1}},
      {Director::Projection::ORTHOGRAPHIC_2D, {202.5f, 360, 0}, {0, 0}},
      {Director::Projection::PERSPECTIVE_3D, {0, 0, 0}, {-1, -1}},
      {Director::Projection::PERSPECTIVE_3D, {405, 720, 0}, {1, 1}},
      {Director::Projection::PERSPECTIVE_3D, {202.5f, 360, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    director->setProjection(c.projection);
    EXPECT_EQ(director->getProjection(), c.projection);
    const gale::Vec4 clip =
        director->getMatrix(kProjection) * gale::Vec4(c.point.x, c.point.y, c.point.z, 1.0f);
    EXPECT_NEAR(clip.x / clip.w, c.ndc.x, 1e-4f);
    EXPECT_NEAR(clip.y / clip.w, c.ndc.y, 1e-4f);
    EXPECT_EQ(director->getMatrix(kModelView), Mat4::IDENTITY);
  }
  const Mat4 before = director->getMatrix(kProjection);
  director->setProjection(static_cast<Director::Projection>(9));  // refused
  director->setProjection(Director::Projection::CUSTOM);          // leaves the stack alone
  EXPECT_EQ(director->getProjection(), Director::Projection::CUSTOM);
  EXPECT_EQ(director->getMatrix(kProjection), before);
}

TEST_F(DirectorTest, SettingsKeepValidValuesAndRefuseBadOnes) {
  EXPECT_FLOAT_EQ(director->getAnimationInterval(), 1.0f / 60.0f);
  director->setAnimationInterval(0.5f);
  director->setAnimationInterval(0.0f);
  director->setAnimationInterval(std::nanf(""));
  EXPECT_FLOAT_EQ(director->getAnimationInterval(), 0.5f);
  director->setFixedDeltaTime(-1.0f);
  EXPECT_FLOAT_EQ(director->getFixedDeltaTime(), kStep);
  director->setClearColor(gale::Color4F(1, 0, 0, 1));
  EXPECT_EQ(director->getClearColor(), gale::Color4F(1, 0, 0, 1));
  director->setScheduler(nullptr);
  director->setEventDispatcher(nullptr);
  EXPECT_NE(director->getScheduler(), nullptr);
  EXPECT_NE(director->getEventDispatcher(), nullptr);

  auto* scheduler = new gale::Scheduler();
  director->setScheduler(scheduler);
  scheduler->release();
  EXPECT_EQ(gale::Node::create()->getScheduler(), scheduler);
  int updates = 0;
  scheduler->schedulePerFrame([&](float) { ++updates; }, key(1), 0, false);
  director->mainLoop();
  EXPECT_EQ(updates, 1);
}

// --- Countdowns that follow the director ------------------------------------------------------

// A pause menu installs a scheduler of its own and later puts the game's back; a countdown that
// follows the director ends on time and once whatever the game installs meanwhile.
TEST_F(DirectorTest, ADirectorTimerEndsOnTimeAndOnceWhicheverSchedulerIsInstalled) {
  using Step = std::function<void(int frame, gale::Scheduler* game, gale::Scheduler* menu,
                                  gale::DirectorTimer* timer)>;
  struct Case {
    const char* name;
    Step step;  // after the start (frame 0) and after each frame
    int ends;
  };
  auto swapAt = [](std::vector<std::pair<int, bool>> swaps) -> Step {
    return [swaps](int frame, gale::Scheduler* game, gale::Scheduler* menu, gale::DirectorTimer*) {
      for (const auto& [at, toMenu] : swaps)
        if (at == frame) Director::getInstance()->setScheduler(toMenu ? menu : game);
    };
  };
  const Case cases[] = {
      {"no swap", swapAt({}), 1},
      {"a swap right after the start", swapAt({{0, true}}), 1},
      {"a swap and a swap back", swapAt({{0, true}, {2, false}}), 1},
      {"a swap before the start's frame ends", swapAt({{3, true}}), 1},
      {"a swap every frame",
       [](int frame, gale::Scheduler* game, gale::Scheduler* menu, gale::DirectorTimer*) {
         Director::getInstance()->setScheduler(frame % 2 == 0 ? menu : game);
       },
       1},
      {"stopped after a swap",
       [](int frame, gale::Scheduler*, gale::Scheduler* menu, gale::DirectorTimer* timer) {
         if (frame == 0) Director::getInstance()->setScheduler(menu);
         if (frame == 2) timer->stop();
       },
       0},
  };
  int expectedFrame = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Director::destroyInstance();
    director = Director::getInstance();
    director->setFixedDeltaTime(kStep);
    director->runWithScene(gale::Scene::create());
    director->mainLoop();
    gale::Scheduler* game = director->getScheduler();
    game->retain();
    auto* menu = new gale::Scheduler();
    std::vector<int> endFrames;
    int frame = 0;
    gale::DirectorTimer timer([&] { endFrames.push_back(frame); });
    timer.start(6 * kStep, "countdown");
    c.step(0, game, menu, &timer);
    for (frame = 1; frame <= 20; ++frame) {
      director->mainLoop();
      c.step(frame, game, menu, &timer);
    }
    ASSERT_EQ(static_cast<int>(endFrames.size()), c.ends);
    if (c.ends == 1) {
      if (expectedFrame < 0) expectedFrame = endFrames[0];
      EXPECT_EQ(endFrames[0], expectedFrame);
    }
    EXPECT_FALSE(timer.isRunning());
    for (gale::Scheduler* scheduler : {game, menu})
      EXPECT_FALSE(scheduler->isScheduled("countdown", &timer));
    director->setScheduler(game);
    game->release();
    menu->release();
  }
  EXPECT_GE(expectedFrame, 6);
}

TEST_F(DirectorTest, ADirectorTimerHoldsTheSchedulerItIsOnAndComesOffItWhenDestroyed) {
  gale::Scheduler* game = director->getScheduler();
  game->retain();
  auto* menu = new gale::Scheduler();
  director->setScheduler(menu);  // the director and the test hold it
  int ends = 0;
  auto timer = std::make_unique<gale::DirectorTimer>([&] { ++ends; });
  timer->start(1.0f, "countdown");
  EXPECT_EQ(timer->scheduler(), menu);
  EXPECT_EQ(menu->getReferenceCount(), 3u);
  EXPECT_TRUE(menu->isScheduled("countdown", timer.get()));

  director->setScheduler(game);
  EXPECT_EQ(timer->scheduler(), game);
  EXPECT_EQ(menu->getReferenceCount(), 1u);
  EXPECT_FALSE(menu->isScheduled("countdown", timer.get()));
  EXPECT_TRUE(game->isScheduled("countdown", timer.get()));

  // Started again under the menu, destroyed after the game's scheduler came back.
  director->setScheduler(menu);
  timer->start(1.0f, "countdown");
  EXPECT_FALSE(game->isScheduled("countdown", timer.get()));
  director->setScheduler(game);
  gale::DirectorTimer* gone = timer.get();
  timer.reset();
  EXPECT_FALSE(game->isScheduled("countdown", gone));
  EXPECT_FALSE(menu->isScheduled("countdown", gone));
  director->setScheduler(menu);
  for (int frame = 0; frame < 120; ++frame) director->mainLoop();
  EXPECT_EQ(ends, 0);
  director->setScheduler(game);
  game->release();
  menu->release();
}

TEST_F(DirectorTest, ADirectorTimerMayBeDestroyedOrStartedAgainFromItsEnd) {
  director->runWithScene(gale::Scene::create());
  int ownedEnds = 0;
  std::unique_ptr<gale::DirectorTimer> owned;
  owned = std::make_unique<gale::DirectorTimer>([&] {
    ++ownedEnds;
    owned.reset();  // its owner goes in its end, as a request collected in its last event
  });
  owned->start(2 * kStep, "owned");
  std::vector<uint32_t> againEnds;
  gale::DirectorTimer* againPtr = nullptr;
  gale::DirectorTimer again([&] {
    againEnds.push_back(director->getTotalFrames());
    if (againEnds.size() < 3) againPtr->start(2 * kStep, "again");
  });
  againPtr = &again;
  again.start(2 * kStep, "again");
  for (int frame = 0; frame < 20; ++frame) director->mainLoop();
  EXPECT_EQ(ownedEnds, 1);
  EXPECT_EQ(owned, nullptr);
  ASSERT_EQ(againEnds.size(), 3u);
  EXPECT_EQ(againEnds[1] - againEnds[0], againEnds[2] - againEnds[1]);
  EXPECT_FALSE(again.isRunning());
  EXPECT_FALSE(director->getScheduler()->isScheduled("again", &again));
}

TEST_F(DirectorTest, ARestartStopsEveryDirectorTimer) {
  director->runWithScene(gale::Scene::create());
  director->mainLoop();
  gale::Scheduler* game = director->getScheduler();
  game->retain();
  auto* menu = new gale::Scheduler();
  int ends = 0;
  gale::DirectorTimer first([&] { ++ends; });
  gale::DirectorTimer second([&] { ++ends; });
  first.start(3 * kStep, "first");
  director->setScheduler(menu);
  second.start(3 * kStep, "second");
  director->restart();
  director->mainLoop();
  EXPECT_FALSE(first.isRunning());
  EXPECT_FALSE(second.isRunning());
  director->setScheduler(game);
  director->runWithScene(gale::Scene::create());
  for (int frame = 0; frame < 10; ++frame) director->mainLoop();
  EXPECT_EQ(ends, 0);
  for (gale::Scheduler* scheduler : {game, menu}) {
    EXPECT_FALSE(scheduler->isScheduled("first", &first));
    EXPECT_FALSE(scheduler->isScheduled("second", &second));
  }
  game->release();
  menu->release();
}

// Thousands of countdowns across swaps between frames: each ends once, at the frame it would
// have ended without them.
TEST_F(DirectorTest, ThousandsOfDirectorTimersAcrossSwapsEachEndOnceOnTime) {
  director->runWithScene(gale::Scene::create());
  director->mainLoop();
  gale::Scheduler* game = director->getScheduler();
  game->retain();
  gale::Scheduler* others[] = {new gale::Scheduler(), new gale::Scheduler()};
  constexpr int kTimers = 3000;
  auto run = [&](bool swapping) {
    std::vector<int> endFrame(kTimers, -1);
    std::vector<int> endCount(kTimers, 0);
    int frame = 0;
    std::vector<std::unique_ptr<gale::DirectorTimer>> timers;
    for (int i = 0; i < kTimers; ++i) {
      timers.push_back(std::make_unique<gale::DirectorTimer>([&, i] {
        endFrame[i] = frame;
        ++endCount[i];
      }));
      timers.back()->start(static_cast<float>(1 + i % 40) * kStep, "countdown");
    }
    for (frame = 1; frame <= 60; ++frame) {
      if (swapping) director->setScheduler(frame % 3 == 0 ? game : others[frame % 3 - 1]);
      director->mainLoop();
    }
    director->setScheduler(game);
    for (int i = 0; i < kTimers; ++i) EXPECT_EQ(endCount[i], 1) << "timer " << i;
    return endFrame;
  };
  const std::vector<int> plain = run(false);
  const std::vector<int> swapped = run(true);
  EXPECT_EQ(swapped, plain);
  game->release();
  for (gale::Scheduler* scheduler : others) scheduler->release();
}

// --- Application -------------------------------------------------------------------------------

TEST(Application, InstancePlatformVersionAndLanguage) {
  {
    TestApp app;
    EXPECT_EQ(Application::getInstance(), &app);
    Application::destroyInstance();  // belongs to the program: kept
    EXPECT_EQ(Application::getInstance(), &app);
    EXPECT_EQ(static_cast<int>(app.getTargetPlatform()), 0);
    EXPECT_EQ(app.getTargetPlatform(), Application::Platform::OS_WINDOWS);
    EXPECT_EQ(app.getVersion(), gale::galeVersion());

    struct Case {
      const char* lcAll;
      const char* lang;
      gale::LanguageType language;
      const char* code;
    };
    const Case cases[] = {
        {nullptr, "de_DE.UTF-8", gale::LanguageType::GERMAN, "de"},
        {"fr_FR", "de_DE.UTF-8", gale::LanguageType::FRENCH, "fr"},
        {nullptr, "zh_CN.GB2312", gale::LanguageType::CHINESE, "zh"},
        {nullptr, "fi_FI", gale::LanguageType::ENGLISH, "fi"},
        {nullptr, "C.UTF-8", gale::LanguageType::ENGLISH, "en"},
        {nullptr, nullptr, gale::LanguageType::ENGLISH, "en"},
    };
    std::optional<std::string> savedLang, savedAll, savedMessages;
    if (const char* v = std::getenv("LANG")) savedLang = v;
    if (const char* v = std::getenv("LC_ALL")) savedAll = v;
    if (const char* v = std::getenv("LC_MESSAGES")) savedMessages = v;
    unsetenv("LC_MESSAGES");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.lang ? c.lang : "(none)");
      c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
      c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
      EXPECT_EQ(app.getCurrentLanguage(), c.language);
      EXPECT_EQ(app.getCurrentLanguageCode(), c.code);
    }
    savedLang ? setenv("LANG", savedLang->c_str(), 1) : unsetenv("LANG");
    savedAll ? setenv("LC_ALL", savedAll->c_str(), 1) : unsetenv("LC_ALL");
    if (savedMessages) setenv("LC_MESSAGES", savedMessages->c_str(), 1);
  }
  // None constructed: a plain one on demand, which destroyInstance deletes.
  Application* plain = Application::getInstance();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Application::getInstance(), plain);
  Application::destroyInstance();
  {
    TestApp app;  // the program's own replaces a plain one made on demand
    EXPECT_EQ(Application::getInstance(), &app);
  }
  Application::getInstance();
  TestApp second;
  EXPECT_EQ(Application::getInstance(), &second);
}

TEST(Application, OpenURLStartsTheOpenerOnlyForWebAndMailAddresses) {
  TestApp app;
  struct Case {
    const char* url;
    const char* opener;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.org/a?b=c&d=$(e)", "true", true},
      {"HTTP://example.org", "true", true},
      {"mailto:someone@example.org", "true", true},
      {"https://example.org", "/nonexistent/opener", false},
      {"javascript:alert(1)", "true", false},
      {"file:///etc/passwd", "true", false},
      {"example.org", "true", false},
      {"", "true", false},
      {"https://example.org/\nsecond line", "true", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    app.setURLOpener(c.opener);
    EXPECT_EQ(app.openURL(c.url), c.opened);
  }
  EXPECT_FALSE(app.openURL("https://example.org/" + std::string(9000, 'a')));
}

}  // namespace
