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
#include <set>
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

// One frame of the fixed clock. With it a countdown of n steps ends in the nth frame, whatever the
// speed of the machine.
constexpr float kStep = 1.0f / 60.0f;
constexpr MATRIX_STACK_TYPE kModelView = MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW;
constexpr MATRIX_STACK_TYPE kProjection = MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION;
constexpr MATRIX_STACK_TYPE kTexture = MATRIX_STACK_TYPE::MATRIX_STACK_TEXTURE;

// Makes a distinct schedule target out of a small number. It serves only as an identity in these
// tests and points to no object.
void* key(std::uintptr_t n) { return reinterpret_cast<void*>(n); }

// Drops the objects autoreleased outside a frame, which no frame's own clear would reach any more.
void clearPool() { gale::PoolManager::getInstance()->getCurrentPool()->clear(); }

// A scene that writes its life-cycle steps as "<name>.<step>".
class RecordingScene : public gale::Scene {
 public:
  // Follows the engine's factory pattern: the scene comes back autoreleased, so a test that needs
  // it after the next frame must retain it.
  static RecordingScene* create(const std::string& name, Log* log) {
    auto* scene = new RecordingScene(name, log);
    scene->init();
    scene->autorelease();
    return scene;
  }
  // Each override logs before calling the base class, so the scene's own step stands in the log
  // ahead of whatever the base call sets off. The base call must stay, as it does the real work,
  // such as setting the running state.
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
  // A visit in the log shows that the scene was drawn in that frame.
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
  // Reacts to the restart event alone; other events, and a null one, are answered with 0 and leave
  // no trace.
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
    // Built directly, without a window. Setting the frame size is what gives the director a window
    // size to work with.
    auto* view = new CountingView();
    view->setFrameSize(width, height);
    view->autorelease();
    return view;
  }
  void pollEvents() override {
    // Counted before the handler is called, so the handler sees 1 on the first poll. An
    // `endAtPoll` of 0 therefore never matches.
    ++polls;
    if (onPoll) onPoll(polls);
  }
  void swapBuffers() override { ++swaps; }
  void end() override { ended = true; }
  // True once end() was called, or after the chosen number of polls. A `closeAfterPolls` of 0
  // turns the second condition off.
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
// Remembers a wake-up that arrives while nobody waits. Without it, a signal sent just before the
// wait starts would be lost and the wait would last its full time.
bool g_woken = false;
// Called from whichever thread posts the work, hence the lock around the flag.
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
    // The predicate makes the wait return at once if the flag is already set, and keeps a spurious
    // wake-up from ending it early. Clearing the flag afterwards uses up that one wake-up;
    // wake-ups that came together count as one.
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
  // Without a handler the launch succeeds, so tests that only need an application can leave
  // `launch` empty.
  bool onLaunchFinished() override { return launch ? launch() : true; }
  void onConfigureGLContext() override { log.push_back("configure"); }
  std::function<bool()> launch;
  Log log;
};

class DirectorTest : public ::testing::Test {
 protected:
  void SetUp() override { freshDirector(); }
  // A new director at the fixed step, as each case of a table starts with.
  void freshDirector() {
    // Destroying first matters: getInstance would otherwise return the old director with its
    // schedules, listeners and scenes. The fixed step is set again because it belongs to the
    // instance.
    Director::destroyInstance();
    director = Director::getInstance();
    director->setFixedDeltaTime(kStep);
  }
  void TearDown() override {
    // The script engine goes first, since its callbacks may refer to the director. The pool is
    // cleared last, so objects autoreleased on the way are gone before the next test.
    gale::ScriptEngineManager::destroyInstance();
    Director::destroyInstance();
    clearPool();
  }

  gale::EventListenerCustom* listen(const char* name, std::function<void(gale::EventCustom*)> f) {
    return director->getEventDispatcher()->addCustomEventListener(name, std::move(f));
  }

  // Points to the director made in SetUp. Tests that let an application run the loop set it to
  // null or fetch it again, because the application may have destroyed that instance.
  Director* director = nullptr;
  Log log;
};

// --- Frames ------------------------------------------------------------------------------------

TEST_F(DirectorTest, OneFrameRunsUpdatesDrawsAndRaisesItsEventsInOrder) {
  struct Case {
    bool paused;
    Log expected;
  };
  // Pausing drops the update and both of its events but not the drawing: the scene is still
  // visited and the later events still come.
  const Case cases[] = {
      {false, {"before_update", "update", "after_update", "S.visit", "after_visit", "after_draw"}},
      {true, {"S.visit", "after_visit", "after_draw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paused ? "paused" : "running");
    freshDirector();
    log.clear();
    director->runWithScene(RecordingScene::create("S", &log));
    // This first frame puts the scene in place. Clearing the log after it leaves only the steps of
    // an ordinary frame to compare.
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
    // A paused frame counts like any other, and the delta time keeps its fixed value.
    EXPECT_EQ(director->getTotalFrames(), 2u);
    EXPECT_FLOAT_EQ(director->getDeltaTime(), kStep);
  }
}

TEST_F(DirectorTest, DeltaTimeFollowsTheClockAndIsZeroAfterStartAndResume) {
  // 0 turns the fixed step off, so the delta comes from the real clock.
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
  // Only the lower bound is tight, with 1 ms of tolerance for the clock. A busy machine can make
  // the frame longer, so the upper bound is loose.
  EXPECT_GE(dts[1], 0.019f);
  EXPECT_LT(dts[1], 1.0f);
  // 20 ms passed since the last frame, but resume() starts the clock anew, so time spent in a
  // pause never reaches the game as one large step.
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
  // The after-draw event comes before the clear. Frame 1 still sees the object made ahead of the
  // loop, frame 2 the one made in its own update, and frame 3 has none. After each frame the count
  // is 0.
  EXPECT_EQ(aliveAtAfterDraw, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(aliveAfterFrame, (std::vector<int>{0, 0, 0}));
}

TEST_F(DirectorTest, StoppedAnimationRunsNoFramesButStillEnds) {
  int updates = 0;
  director->getScheduler()->schedulePerFrame([&](float) { ++updates; }, key(1), 0, false);
  // isValid() reports whether frames run. The three loops that follow must leave both the schedule
  // and the frame counter untouched.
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
  // Ending has to work with the animation stopped, or such a game could not be closed. The end is
  // carried out without drawing another frame, so the total stays at 1.
  director->end();
  director->mainLoop();
  EXPECT_TRUE(director->isEnded());
  EXPECT_EQ(director->getTotalFrames(), 1u);
}

TEST_F(DirectorTest, FunctionsPostedFromSeveralThreadsRunOnTheNextFrameInPostingOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  const std::thread::id mainThread = std::this_thread::get_id();
  // One list per posting thread. The posted functions write to these lists without a lock, which
  // holds only because they run on the main thread; `offMainThread` checks just that.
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
  // The threads have been joined, so every function is already queued, yet none has run: posting
  // alone runs nothing.
  EXPECT_TRUE(framesAtRun.empty());
  director->mainLoop();
  EXPECT_EQ(framesAtRun.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // The frame counter advances at the end of a frame, so a function that runs during the first one
  // reads 0.
  for (uint32_t frame : framesAtRun) EXPECT_EQ(frame, 0u);  // during the first frame
  EXPECT_EQ(offMainThread, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread));
    // Order is promised for the functions of one thread. How the four threads interleave is left
    // to chance and not checked.
    for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(seen[t][i], i);
  }
}

TEST_F(DirectorTest, NestedMainLoopFromInsideAFrameIsRefused) {
  int frames = 0;
  director->getScheduler()->schedulePerFrame(
      [&](float) {
        ++frames;
        // If either call were let through, it would run this update again, which would call them
        // again without end. One counted update shows that both were turned away.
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
  // Even when end() is called from the launch handler, one full frame follows, with its update and
  // after-draw event. An end asked for in the update of frame 3 lets that same frame finish and
  // starts no other.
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
    // Declared ahead of the lambda below so that the listener can name itself. It has its value by
    // the time the event fires.
    gale::EventListenerCustom* listener = nullptr;
    // What a script's close() does: an after-draw listener that removes itself, then end().
    auto close = [&] {
      auto* dispatcher = d->getEventDispatcher();
      listener = dispatcher->addCustomEventListener(Director::EVENT_AFTER_DRAW,
                                                    [&, dispatcher](gale::EventCustom*) {
                                                      // Removing a listener from inside its own callback
                                                      // must take effect at once, which is read back here.
                                                      // One call in total shows that the event was not
                                                      // raised again during the shutdown.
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
            // Counted first, so a match means the frame with that number. With `endInFrame` 0 the
            // match never comes, and close() is called directly below.
            if (++updates == c.endInFrame) close();
          },
          key(1), 0, false);
      if (c.endInFrame == 0) close();
      return true;
    };
    EXPECT_EQ(app.run(), 0);
    // Read after run() has returned, to show that the counter keeps its final value through the
    // shutdown.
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
  // The view is autoreleased, and the director lets go of it when the run ends. This reference
  // keeps its counters readable afterwards.
  view->retain();
  app.launch = [&] {
    Director::getInstance()->setOpenGLView(view);
    return true;
  };
  EXPECT_EQ(app.run(), 0);
  // The limit of 5 counts passes of the loop. Here each pass runs a frame, so polls, swaps and
  // frames agree.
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
  // The third poll makes the window ask to close. That pass runs no frame, so two frames are left:
  // the events of a pass are handled, and the close noticed, before its frame.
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
  // Status 1 tells the calling program that the launch failed. The loop is never entered, so there
  // are no frames, though the graphics configuration was already asked for.
  EXPECT_EQ(app.run(), 1);
  EXPECT_EQ(app.log, (Log{"configure", "launch"}));
  EXPECT_EQ(Director::getInstance()->getTotalFrames(), 0u);
  director = nullptr;
}

TEST_F(DirectorTest, StoppedAnimationInARunPollsWithoutFrames) {
  TestApp app;
  // The limit counts passes, not frames. That is what ends this run, as no frame ever comes.
  app.setFrameLimit(4);
  int updates = 0;
  app.launch = [&] {
    Director* d = Director::getInstance();
    // A short interval keeps the four idle passes from slowing the test.
    d->setAnimationInterval(0.002f);
    d->runWithScene(gale::Scene::create());
    d->getScheduler()->schedulePerFrame([&](float) { ++updates; }, key(1), 0, false);
    d->stopAnimation();
    return true;
  };
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(updates, 0);
  EXPECT_EQ(Director::getInstance()->getTotalFrames(), 0u);
  // runWithScene only asks for the scene; a frame has to put it in place, and none ran.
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
        // The handler knows its own number through the captured variable, which is filled when
        // addEventPump returns, before the first pass.
        app.removeEventPump(self);
        app.removeEventPump(other);
      }
    });
    other = app.addEventPump([&] { passes.push_back("other"); });
    return true;
  };
  // 0 is the answer for a missing handler, so it can never name a real one.
  EXPECT_EQ(app.addEventPump(nullptr), 0);
  EXPECT_EQ(app.run(), 0);
  // The passes read as follows: the first runs the three handlers. In the second, "self" removes
  // itself and "other", which must then be skipped although its turn was still to come. Passes
  // three to six have only "every", which makes nine entries.
  EXPECT_EQ(passes,
            (Log{"every", "self", "other", "every", "self", "every", "every", "every", "every"}));
  EXPECT_EQ(Director::getInstance()->getTotalFrames(), 0u);
  app.removeEventPump(every);
  // A number that was never given out is ignored, so removing twice does no harm.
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
  // Undoes the fixture's fixed step, so that frames are paced by the clock.
  director->setFixedDeltaTime(0.0f);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(app.run(), 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Nine intervals make 90 ms; the bound leaves 5 ms for rounding by the timer.
  EXPECT_GE(seconds, 0.085);  // nine sleeps of 10 ms after the first frame
  // Load only lengthens the run; a loop that slept a second or more a frame would take nine.
  EXPECT_LT(seconds, 5.0);
  director = nullptr;
}

// A worker's prompt function wakes the loop's wait and runs there, long before the next frame.
TEST_F(DirectorTest, APromptFunctionFromAThreadRunsAtTheWakeUpBeforeTheNextFrame) {
  // The waker is global to the process. It has to be set before the worker posts and taken away
  // before the test ends.
  gale::setMainLoopWaker(wakeView);
  TestApp app;
  app.setFrameLimit(1000);  // a guard of 1000 passes (17 s or more): the function ends the run
  int updates = 0, updatesWhenRun = -1;
  uint64_t pass = 0, passWhenRun = 0;
  // Tracks the current pass, so the posted function can record how far into the wait it ran.
  app.setPassHandler([&pass](uint64_t number) { pass = number; });
  std::thread worker;
  app.launch = [&] {
    Director* d = Director::getInstance();
    d->setOpenGLView(WakeableView::create());
    // The next frame is due in a minute, so anything that runs soon after the first frame cannot
    // have waited for the second.
    d->setAnimationInterval(60.0f);
    d->runWithScene(gale::Scene::create());
    gale::Scheduler* scheduler = d->getScheduler();
    scheduler->schedulePerFrame(
        [&, scheduler](float) {
          // The worker is started in the first update only. Later updates must return here,
          // because assigning to a thread that has not been joined terminates the program.
          if (++updates != 1) return;
          worker = std::thread([&, scheduler] {
            // Gives the main loop time to finish the frame and enter its wait. If it is late, the
            // view's flag still keeps the wake-up.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The function runs on the main thread, so it can write the locals and call end()
            // without a lock.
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
  // Joined only after the run. The worker uses this test's locals by reference and must be
  // finished before they go.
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
    // 0 means no limit here, and likewise 0 in the next two fields switches off that way of
    // ending. Each row uses exactly one of the three.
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
    // Starts each row without the director of the row before, whose interval and ended state would
    // carry over.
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
      // Real time is needed, since the case is about the wait between frames.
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
  // The state is copied inside the callback, at the moment the script engine is asked to start
  // again. Looking only after mainLoop() would not show whether the reset came first.
  std::vector<Seen> atRestart;
  gale::ScriptEngineManager::getInstance()->setScriptEngine(new RecordingProtocol([&] {
    log.push_back("restart");
    atRestart.push_back({director->getRunningScene(), director->getSceneStackSize(),
                         director->getScheduler()->hasUpdate(key(1)),
                         director->getEventDispatcher()->hasEventListener("game_event"),
                         director->getTotalFrames()});
  }));
  auto* scene = RecordingScene::create("S", &log);
  // Keeps the scene alive through the reset, so that it and its child can be examined afterwards;
  // released at the end of the test.
  scene->retain();
  gale::Node* child = gale::Node::create();
  scene->addChild(child);
  director->runWithScene(scene);
  director->getScheduler()->schedulePerFrame([](float) {}, key(1), 0, false);
  // Schedules of different kinds are set up: a per-frame update, a timer on a bare key and a timer
  // owned by a node. The reset must clear each of them.
  director->getScheduler()->schedule([](float) {}, key(2), 1.0f, false, "timer");
  child->schedule([](float) {}, 0.5f, gale::Scheduler::kRepeatForever, 0.0f, "child");
  listen("game_event", [](gale::EventCustom*) {});
  listen(Director::EVENT_RESET, [&](gale::EventCustom*) {
    // Tells whether the reset event comes while the scene still runs, which lets a listener reach
    // the scene before it is taken down.
    log.push_back(director->getRunningScene() == scene ? "reset(scene running)" : "reset");
  });
  // Two frames make the counter 2, so the 0 seen later can only come from the reset.
  director->mainLoop();
  director->mainLoop();
  log.clear();

  director->restart();
  EXPECT_TRUE(director->isRestartPending());
  EXPECT_EQ(director->getRunningScene(), scene);  // nothing before the next loop
  director->mainLoop();
  // The order matters to a game: the event first, then the scene's full exit with cleanup, and
  // only then the script, which finds an empty director.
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
  // Even the listener for the reset event is gone, so a relaunched game must register it again.
  EXPECT_FALSE(director->getEventDispatcher()->hasEventListener(Director::EVENT_RESET));
  EXPECT_EQ(director->getOpenGLView(), view);  // the view is kept
  EXPECT_FALSE(view->ended);

  // The restart happens once; the next loop is an ordinary frame of the new game.
  log.clear();
  director->runWithScene(RecordingScene::create("T", &log));
  director->mainLoop();
  // The log has no second "restart", and the frame counter starts over with this first frame.
  EXPECT_EQ(log, (Log{"T.enter", "T.entered", "T.visit"}));
  EXPECT_EQ(atRestart.size(), 1u);
  EXPECT_EQ(director->getTotalFrames(), 1u);
  scene->release();
}

TEST_F(DirectorTest, AnEndAskedForDuringAChainOfRestartsEndsTheRun) {
  // A game that restarts from every start: the frame limit must still end the run.
  TestApp app;
  // Each pass carries out one restart, and each restart asks for the next, so no ordinary frame
  // ever comes. The limit of 3 passes therefore gives 3 restarts and 0 frames. The end must win
  // over the restart that is still pending, or the run would never return.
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
  // The recording engine refers to this test's `restarts`, so it is removed while that variable
  // still exists.
  gale::ScriptEngineManager::destroyInstance();
}

TEST_F(DirectorTest, RestartWithoutAScriptEngineStillResets) {
  director->runWithScene(gale::Scene::create());
  director->mainLoop();
  director->restart();
  // The reset must not depend on anyone listening: the scene goes and the request is used up.
  director->mainLoop();
  EXPECT_EQ(director->getRunningScene(), nullptr);
  EXPECT_FALSE(director->isRestartPending());
}

// --- Scene stack -------------------------------------------------------------------------------

TEST_F(DirectorTest, SceneChangesTakeEffectAtTheNextFrameWithExitBeforeEnter) {
  std::vector<RecordingScene*> scenes;
  for (const char* name : {"A", "B", "C", "D", "E"}) {
    scenes.push_back(RecordingScene::create(name, &log));
    // The test's own reference keeps popped scenes alive, so they can be used again and their
    // counts compared at the end.
    scenes.back()->retain();
  }
  RecordingScene *A = scenes[0], *B = scenes[1], *C = scenes[2], *D = scenes[3], *E = scenes[4];
  // One change of the stack. The stack size and the cleanup flag are checked right after the call,
  // the running scene only after the next frame. Each step starts from the state left by the one
  // before, so their order cannot be changed.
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
         // E is pushed and dropped again before any frame, so it never ran: it gets its cleanup at
         // once and no enter or exit. D was the running scene and leaves in the ordinary way at
         // the next frame.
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
    // The call changes only the stack. The old scene goes on running until the frame makes the
    // switch.
    EXPECT_EQ(director->getRunningScene(), before);
    EXPECT_EQ(director->getSceneStackSize(), step.stack);
    EXPECT_EQ(director->isSendCleanupToScene(), step.sendCleanup);
    log.clear();
    director->mainLoop();
    EXPECT_EQ(log, step.atFrame);
    EXPECT_EQ(director->getRunningScene(), step.running);
    EXPECT_TRUE(step.running->isRunning());
  }
  // C is the scene still with the director, which accounts for two references beside the test's.
  // The other four are back to the test's alone, so the stack has let go of them.
  for (RecordingScene* scene : scenes) EXPECT_EQ(scene->getReferenceCount(), scene == C ? 3u : 1u);

  // Popping the last scene ends the director after that frame.
  log.clear();
  // An empty stack is how a game quits by popping: the last scene leaves with its cleanup and the
  // director ends.
  director->popScene();
  director->mainLoop();
  EXPECT_EQ(log, (Log{"C.exiting", "C.exit", "C.cleanup"}));
  EXPECT_EQ(director->getRunningScene(), nullptr);
  EXPECT_TRUE(director->isEnded());
  for (RecordingScene* scene : scenes) scene->release();
}

TEST_F(DirectorTest, BadSceneCallsAreRefused) {
  // The calls up to the first size check must leave the stack at 0, and those after it at 1. Each
  // is ignored without ending the director, even a pop of an empty stack.
  auto* scene = gale::Scene::create();
  director->runWithScene(nullptr);
  director->pushScene(nullptr);
  director->replaceScene(nullptr);
  director->popScene();  // empty stack
  EXPECT_EQ(director->getSceneStackSize(), 0u);
  director->runWithScene(scene);
  director->runWithScene(gale::Scene::create());  // a scene already runs
  // The two levels lie on either side of what exists: a negative one, and one above a stack of
  // size 1.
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
  // The two systems differ in the direction of y: y becomes 720 - y. So 0 maps to 720 here, and
  // 700 to 20 below.
  EXPECT_EQ(director->convertToGL(gale::Vec2(0, 0)), gale::Vec2(0, 720));
  EXPECT_EQ(director->convertToUI(gale::Vec2(10, 700)), gale::Vec2(10, 20));
  EXPECT_EQ(director->getVisibleSize(), gale::Size(405, 720));
  EXPECT_EQ(director->getVisibleOrigin(), gale::Vec2(0, 0));

  CountingView* view = CountingView::create(500, 900);
  director->setOpenGLView(view);
  // Without a design resolution the window size is that of the view's frame. Scenes created from
  // now on take the new size.
  EXPECT_EQ(director->getWinSize(), gale::Size(500, 900));
  EXPECT_EQ(gale::Scene::create()->getContentSize(), gale::Size(500, 900));
  view->setDesignResolutionSize(405, 720, gale::ResolutionPolicy::NO_BORDER);
  EXPECT_EQ(director->getWinSize(), gale::Size(405, 720));
  // NO_BORDER scales by max(500/405, 900/720) = 1.25: the frame shows 400 x 720 points.
  EXPECT_EQ(director->getVisibleSize(), gale::Size(400, 720));
  // The design is 405 wide and 400 of it show, so half of the 5 hidden points lies to the left:
  // 2.5. The height fits exactly, which leaves y at 0.
  EXPECT_EQ(director->getVisibleOrigin(), gale::Vec2(2.5f, 0));
  EXPECT_EQ(director->getSafeAreaRect(), gale::Rect(2.5f, 0, 400, 720));
  director->setContentScaleFactor(2.0f);
  director->setContentScaleFactor(-1.0f);  // refused
  // The refused factor left 2 in place: 405 * 2 = 810 and 720 * 2 = 1440.
  EXPECT_EQ(director->getWinSizeInPixels(), gale::Size(810, 1440));
  // Equals 720 / (2 * tan 30 degrees), the distance at which a field of view of 60 degrees covers
  // a height of 720.
  EXPECT_NEAR(director->getZEye(), 623.5383f, 1e-3f);

  gale::Node* node = gale::Node::create();
  EXPECT_EQ(node->getScheduler(), director->getScheduler());
}

TEST_F(DirectorTest, MatrixStacksPushPopLoadAndMultiply) {
  Mat4 twice = Mat4::createScale(2, 2, 2);
  director->loadIdentityMatrix(kModelView);
  director->multiplyMatrix(kModelView, twice);
  // A push copies the top, so the new level starts as the old matrix. What is loaded there is lost
  // at the pop, which brings the scaling back.
  director->pushMatrix(kModelView);
  EXPECT_EQ(director->getMatrixStackDepth(kModelView), 2u);
  director->loadIdentityMatrix(kModelView);
  EXPECT_EQ(director->getMatrix(kModelView), Mat4::IDENTITY);
  director->popMatrix(kModelView);
  // A uniform scale with 1 in the last place, compared element by element to catch a wrong entry
  // anywhere in the matrix.
  const float expected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  const Mat4 top = director->getMatrix(kModelView);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(top.m[i], expected[i]) << i;

  director->popMatrix(kModelView);  // base level: logged, kept
  EXPECT_EQ(director->getMatrixStackDepth(kModelView), 1u);
  EXPECT_EQ(director->getMatrix(kModelView), twice);

  const Mat4 shift = Mat4::createTranslation(3, 4, 5);
  director->pushMatrix(kTexture, shift);
  director->multiplyMatrix(kTexture, twice);
  // The new matrix is multiplied from the right, so a point is scaled first and then moved. The
  // two orders give different results, as the translation would otherwise be doubled.
  EXPECT_EQ(director->getMatrix(kTexture), shift * twice);
  director->loadMatrix(kTexture, twice);
  EXPECT_EQ(director->getMatrix(kTexture), twice);

  // A type outside the enumeration. Writes to it are ignored and reads answer with the identity
  // and depth 0, so the real stacks stay as they are.
  const auto unknown = static_cast<MATRIX_STACK_TYPE>(7);
  director->pushMatrix(unknown);
  director->loadMatrix(unknown, twice);
  EXPECT_EQ(director->getMatrix(unknown), Mat4::IDENTITY);
  EXPECT_EQ(director->getMatrixStackDepth(unknown), 0u);

  // More pushes than the stack may hold. Those past the limit are dropped, so the depth stops
  // exactly at the maximum.
  for (std::size_t i = 0; i < Director::kMaxMatrixStackDepth + 5; ++i)
    director->pushMatrix(kTexture);
  EXPECT_EQ(director->getMatrixStackDepth(kTexture), Director::kMaxMatrixStackDepth);

  // Brings every stack back to a single identity, including the full one and the one still holding
  // a scale.
  director->resetMatrixStack();
  for (MATRIX_STACK_TYPE type : {kModelView, kProjection, kTexture}) {
    EXPECT_EQ(director->getMatrixStackDepth(type), 1u);
    EXPECT_EQ(director->getMatrix(type), Mat4::IDENTITY);
  }
}

TEST_F(DirectorTest, ProjectionsMapTheWindowOntoTheClipCube) {
  // `ndc` is where the point must land after the division by w: -1 and 1 are the edges of the
  // window, 0 its middle.
  struct Case {
    Director::Projection projection;
    gale::Vec3 point;
    gale::Vec2 ndc;
  };
  // Both projections have the same expected values: at z = 0 the perspective one shows exactly the
  // window, so flat content keeps its place when the projection is changed.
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
    // Setting a projection also leaves the model-view matrix at the identity.
    EXPECT_EQ(director->getMatrix(kModelView), Mat4::IDENTITY);
  }
  const Mat4 before = director->getMatrix(kProjection);
  // The unknown value must not change the matrix. The comparison below covers it and the CUSTOM
  // setting together, for which the caller supplies the matrix.
  director->setProjection(static_cast<Director::Projection>(9));  // refused
  director->setProjection(Director::Projection::CUSTOM);          // leaves the stack alone
  EXPECT_EQ(director->getProjection(), Director::Projection::CUSTOM);
  EXPECT_EQ(director->getMatrix(kProjection), before);
}

TEST_F(DirectorTest, SettingsKeepValidValuesAndRefuseBadOnes) {
  EXPECT_FLOAT_EQ(director->getAnimationInterval(), 1.0f / 60.0f);
  director->setAnimationInterval(0.5f);
  director->setAnimationInterval(0.0f);
  // NaN compares false with everything, so a check written only as "less than or equal to zero"
  // would let it through.
  director->setAnimationInterval(std::nanf(""));
  EXPECT_FLOAT_EQ(director->getAnimationInterval(), 0.5f);
  // Negative steps are refused, while 0 is a valid setting that returns to the clock.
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
  // The director holds a reference of its own, so the test can give back the one from `new` at
  // once. The frame below shows that the new scheduler is the one being driven.
  scheduler->release();
  EXPECT_EQ(gale::Node::create()->getScheduler(), scheduler);
  int updates = 0;
  scheduler->schedulePerFrame([&](float) { ++updates; }, key(1), 0, false);
  director->mainLoop();
  EXPECT_EQ(updates, 1);
}

// --- The director's countdowns -----------------------------------------------------------------

namespace {

// 0.5 s at the fixed step: a countdown started between frames ends in the 30th frame after.
constexpr float kHalfSecond = 0.5f;
// 0.5 s at 60 frames a second.
constexpr int kHalfSecondFrames = 30;

// What a game does to the schedulers while a countdown runs, and where in the frame it does it.
// A hook acts from the place it names in the frames it picks; a hook on a scheduler sits on the
// game's and the menu's, as a game's pause menu puts its own update or timer on its scheduler.
struct SchedulerGame {
  enum class Where { kBetweenFrames, kUpdate, kTimer, kBeforeUpdate, kAfterUpdate };
  using Act = std::function<void(SchedulerGame& g, int frame)>;

  gale::Scheduler* game = nullptr;
  gale::Scheduler* menu = nullptr;

  // Switches between the two schedulers by looking at which one is installed, so calling it twice
  // restores the first.
  void swap() {
    Director* d = Director::getInstance();
    d->setScheduler(d->getScheduler() == game ? menu : game);
  }
  gale::Scheduler* installed() const { return Director::getInstance()->getScheduler(); }
};

using Where = SchedulerGame::Where;
using Act = SchedulerGame::Act;

// Frame 0 counts as a multiple of every n. The hook between frames is also called with 0, right
// after the countdown starts, so "every frame" includes that moment.
Act every(int n, std::function<void(SchedulerGame&)> what) {
  return [n, what](SchedulerGame& g, int frame) {
    if (frame % n == 0) what(g);
  };
}
// Acts only in the listed frames. The list is captured by value, as the table outlives the
// argument.
Act at(std::vector<int> frames, std::function<void(SchedulerGame&)> what) {
  return [frames, what](SchedulerGame& g, int frame) {
    if (std::find(frames.begin(), frames.end(), frame) != frames.end()) what(g);
  };
}
void swap(SchedulerGame& g) { g.swap(); }

}  // namespace

// A pause menu installs a scheduler of its own and later puts the game's back, pauses every
// target, or drops every schedule; a countdown of the director counts the game's time through
// all of it: it ends once, 30 frames after its start for 0.5 s, wherever in the frame the game
// does this and however often, and later only when the game's time itself runs slower (time
// scale) or stands (time scale 0, director paused).
TEST_F(DirectorTest, ADirectorTimerCountsTheGamesTimeWhateverAGameDoesToSchedulers) {
  // One thing a game may do, the place in the frame where it does it, and the frame in which the
  // countdown must still end.
  struct Case {
    const char* name;
    Where where;
    Act act;
    int endsAfter;  // frames after the start; 0: never
  };
  // The countdown needs 30 frames of game time. At time scale 0.5 each frame counts for half, so
  // it takes 60. Ten frames at scale 0 or with the director paused add exactly those ten, giving
  // 40.
  const Case cases[] = {
      {"no swap", Where::kBetweenFrames, [](SchedulerGame&, int) {}, 30},
      {"a swap right after the start", Where::kBetweenFrames, at({0}, swap), 30},
      {"a swap and a swap back", Where::kBetweenFrames, at({0, 2}, swap), 30},
      {"a swap every frame between frames", Where::kBetweenFrames, every(1, swap), 30},
      {"a swap every frame from an update", Where::kUpdate, every(1, swap), 30},
      {"a swap every frame from a timer of interval 0", Where::kTimer, every(1, swap), 30},
      {"a swap every frame from the before-update event", Where::kBeforeUpdate, every(1, swap), 30},
      {"a swap every 2 frames from an update", Where::kUpdate, every(2, swap), 30},
      {"a swap every 3 frames from an update", Where::kUpdate, every(3, swap), 30},
      {"a swap every 4 frames from the before-update event", Where::kBeforeUpdate, every(4, swap),
       30},
      {"a swap every frame from the after-update event", Where::kAfterUpdate, every(1, swap), 30},
      {"every target paused from an update, the menu stays open", Where::kUpdate,
       at({1}, [](SchedulerGame& g) { g.installed()->pauseAllTargets(); }), 30},
      {"every schedule dropped from an update", Where::kUpdate,
       at({2}, [](SchedulerGame& g) { g.installed()->unscheduleAll(); }), 30},
      {"time scale 0.5", Where::kBetweenFrames,
       at({0}, [](SchedulerGame& g) { g.game->setTimeScale(0.5f); }), 60},
      {"time scale 0 for ten frames", Where::kBetweenFrames,
       [](SchedulerGame& g, int frame) {
         // Set after frame 5, so frames 6 to 15 count nothing. Five frames before and 25 after
         // make up the 30, and the end falls in frame 40.
         if (frame == 5) g.game->setTimeScale(0.0f);
         if (frame == 15) g.game->setTimeScale(1.0f);
       },
       40},
      {"the director paused for ten frames", Where::kBetweenFrames,
       [](SchedulerGame&, int frame) {
         // The same ten frames as with the time scale, this time stopped through the director
         // itself.
         if (frame == 5) Director::getInstance()->pause();
         if (frame == 15) Director::getInstance()->resume();
       },
       40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshDirector();
    director->runWithScene(gale::Scene::create());
    director->mainLoop();
    SchedulerGame g;
    g.game = director->getScheduler();
    // The test's own reference keeps the game's scheduler alive while the menu's is installed in
    // its place.
    g.game->retain();
    g.menu = new gale::Scheduler();
    int frame = 0;
    // Reads `frame` by reference, so it sees the number of the frame being run.
    auto hook = [&](float) { c.act(g, frame); };
    // The hook goes on both schedulers, so it is called whichever of them is installed and a swap
    // cannot silence it.
    for (gale::Scheduler* s : {g.game, g.menu}) {
      if (c.where == Where::kUpdate) s->schedulePerFrame(hook, key(1), 0, false);
      if (c.where == Where::kTimer)
        s->schedule(hook, key(1), 0.0f, gale::Scheduler::kRepeatForever, 0.0f, false, "hook");
    }
    if (c.where == Where::kBeforeUpdate)
      listen(Director::EVENT_BEFORE_UPDATE, [&](gale::EventCustom*) { hook(0); });
    if (c.where == Where::kAfterUpdate)
      listen(Director::EVENT_AFTER_UPDATE, [&](gale::EventCustom*) { hook(0); });

    std::vector<int> endFrames;
    // Writes down the frame of every end, so a second end or a late one shows in the comparison.
    gale::DirectorTimer timer([&] { endFrames.push_back(frame); });
    timer.start(kHalfSecond);
    // This is frame 0: the change comes after the start and before the first frame that counts.
    if (c.where == Where::kBetweenFrames) c.act(g, 0);
    // 90 frames go well past the latest expected end, 60, which leaves room for a wrong second end
    // to appear.
    for (frame = 1; frame <= 90; ++frame) {
      director->mainLoop();
      if (c.where == Where::kBetweenFrames) c.act(g, frame);
    }
    if (c.endsAfter == 0) {
      EXPECT_TRUE(endFrames.empty());
    } else {
      EXPECT_EQ(endFrames, std::vector<int>{c.endsAfter});
    }
    EXPECT_FALSE(timer.isRunning());
    // The game's scheduler goes back first, so the director no longer holds the menu's when the
    // test gives both up. The schedules are dropped because the hooks refer to locals of this
    // loop.
    director->setScheduler(g.game);
    for (gale::Scheduler* s : {g.game, g.menu}) s->unscheduleAll();
    g.game->release();
    g.menu->release();
  }
}

// A countdown is on no scheduler: it holds none, pausing every target of one leaves it running,
// and a scheduler installed and set aside while it runs is freed at once.
TEST_F(DirectorTest, ADirectorTimerHoldsNoSchedulerAndIsNoSchedulersTarget) {
  director->runWithScene(gale::Scene::create());
  director->mainLoop();
  gale::Scheduler* game = director->getScheduler();
  game->retain();
  bool freed = false;
  // Reports its own destruction through a flag outside it, as the object itself cannot be asked
  // any more.
  struct WatchedScheduler : gale::Scheduler {
    explicit WatchedScheduler(bool* freed) : freed(freed) {}
    ~WatchedScheduler() override { *freed = true; }
    bool* freed;
  };
  auto* menu = new WatchedScheduler(&freed);
  director->setScheduler(menu);  // the director and the test hold it
  int ends = 0;
  auto timer = std::make_unique<gale::DirectorTimer>([&] { ++ends; });
  timer->start(kHalfSecond);
  EXPECT_TRUE(timer->isRunning());
  // One reference is the test's and one the director's. The running countdown adds none.
  EXPECT_EQ(menu->getReferenceCount(), 2u);
  for (gale::Scheduler* s : {static_cast<gale::Scheduler*>(menu), game}) {
    const std::set<void*> paused = s->pauseAllTargets();
    // pauseAllTargets returns the targets it paused. The timer must not be among them, for either
    // scheduler.
    EXPECT_EQ(paused.count(timer.get()), 0u);
    s->resumeTargets(paused);
  }

  // Set aside and freed while the countdown runs.
  director->mainLoop();
  director->setScheduler(game);
  // The director let go of it in the line above, so this is the last reference. If anything else
  // still held the scheduler, `freed` would stay false.
  menu->release();
  EXPECT_TRUE(freed);
  // Starts at 2 because one frame was already run under the other scheduler: 30 in all, so the
  // change of schedulers cost the countdown no time.
  for (int frame = 2; frame <= kHalfSecondFrames; ++frame) director->mainLoop();
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(timer->isRunning());

  // Destroyed while running: it never ends.
  timer->start(kHalfSecond);
  // Destroying a running timer has to take it off the director's list. Otherwise the 60 frames
  // below would call into a deleted object.
  timer.reset();
  for (int frame = 0; frame < 2 * kHalfSecondFrames; ++frame) director->mainLoop();
  EXPECT_EQ(ends, 1);
  game->release();
}

TEST_F(DirectorTest, ADirectorTimerMayBeDestroyedOrStartedAgainFromItsEnd) {
  director->runWithScene(gale::Scene::create());
  int ownedEnds = 0;
  // Declared apart from its creation, because the callback has to name the pointer that owns it.
  std::unique_ptr<gale::DirectorTimer> owned;
  owned = std::make_unique<gale::DirectorTimer>([&] {
    ++ownedEnds;
    // This deletes the timer whose callback is running. Nothing may be used after it here, and the
    // director must not touch the timer once the callback returns.
    owned.reset();  // its owner goes in its end, as a request collected in its last event
  });
  owned->start(2 * kStep);
  std::vector<uint32_t> againEnds;
  // The callback reaches its own timer through this pointer, which is set once the timer has been
  // built and before it is started.
  gale::DirectorTimer* againPtr = nullptr;
  gale::DirectorTimer again([&] {
    againEnds.push_back(director->getTotalFrames());
    // Starts twice more from its own end, which gives three ends in all. isRunning() is false
    // afterwards, as the third end starts nothing.
    if (againEnds.size() < 3) againPtr->start(2 * kStep);
  });
  againPtr = &again;
  again.start(2 * kStep);
  for (int frame = 0; frame < 20; ++frame) director->mainLoop();
  EXPECT_EQ(ownedEnds, 1);
  EXPECT_EQ(owned, nullptr);
  ASSERT_EQ(againEnds.size(), 3u);
  // A start made inside an end counts from that frame: the full two steps pass before the next
  // end, with no frame lost or gained.
  EXPECT_EQ(againEnds[1] - againEnds[0], 2u);
  EXPECT_EQ(againEnds[2] - againEnds[1], 2u);
  EXPECT_FALSE(again.isRunning());
}

// What a request's last event may do to the game and to other requests: the director walks its
// countdowns safely while an end starts, stops or destroys others, swaps or pauses schedulers,
// pauses the director, stops the game's time or asks for a restart. `first` (0.25 s, 15 frames)
// ends and does it; `second` (0.5 s, 30 frames) and `third` (0.25 s too, started after `first`,
// so it ends after it in the same frame) end as the case says.
TEST_F(DirectorTest, WhatADirectorTimersEndDoesToOthersAndToTheGame) {
  // What a case can reach. `third` and `started` are pointers to the owning pointers, so a case
  // can destroy the timer and not just stop it.
  struct Timers {
    gale::DirectorTimer* first;
    gale::DirectorTimer* second;
    std::unique_ptr<gale::DirectorTimer>* third;
    std::unique_ptr<gale::DirectorTimer>* started;
    gale::Scheduler* game;
  };
  struct Case {
    const char* name;
    // `inEnd` runs inside the callback of `first`, while the director is still going through its
    // countdowns; `betweenFrames` runs after each frame, to undo what the end did.
    std::function<void(Timers&)> inEnd;
    std::function<void(Timers&, int frame)> betweenFrames;
    std::vector<int> firstEnds, secondEnds, thirdEnds, startedEnds;
  };
  auto nothing = [](Timers&, int) {};
  // The lists are the frames in which first, second, third and started end. `third` is due in
  // frame 15 just after `first`: stopping or destroying it there prevents its end, and starting it
  // again moves that end to frame 30. A pause, a stopped time scale or a restart asked for in
  // frame 15 comes too late to hold it back, while `second` is delayed by ten frames or, by the
  // restart, never ends.
  const Case cases[] = {
      {"nothing", [](Timers&) {}, nothing, {15}, {30}, {15}, {}},
      {"the others stopped",
       [](Timers& t) {
         t.second->stop();
         (*t.third)->stop();
       },
       nothing,
       {15},
       {},
       {},
       {}},
      {"the one due in the same frame destroyed",
       [](Timers& t) { t.third->reset(); },
       nothing,
       {15},
       {30},
       {},
       {}},
      {"the one due in the same frame started again",
       [](Timers& t) { (*t.third)->start(0.25f); },
       nothing,
       {15},
       {30},
       {30},
       {}},
      {"itself started again",
       [](Timers& t) { t.first->start(0.25f); },
       nothing,
       {15, 30, 45, 60},
       {30},
       {15},
       {}},
      {"a new one started",
       [](Timers& t) { (*t.started)->start(0.25f); },
       nothing,
       {15},
       {30},
       {15},
       {30}},
      {"another scheduler installed",
       [](Timers&) { Director::getInstance()->setScheduler(new gale::Scheduler()); },
       [](Timers& t, int frame) {
         // Runs right after the frame that installed the new scheduler. The game's goes back
         // first, so the release gives up the last reference only when the director no longer uses
         // it.
         if (frame == 15) {
           gale::Scheduler* menu = Director::getInstance()->getScheduler();
           Director::getInstance()->setScheduler(t.game);
           menu->release();
         }
       },
       {15},
       {30},
       {15},
       {}},
      {"every target of the scheduler paused",
       [](Timers&) { Director::getInstance()->getScheduler()->pauseAllTargets(); },
       nothing,
       {15},
       {30},
       {15},
       {}},
      {"the director paused for ten frames",
       [](Timers&) { Director::getInstance()->pause(); },
       [](Timers&, int frame) {
         // Stopped in frame 15 and going again after frame 25: frames 16 to 25 do not count, so
         // `second` ends in 40 instead of 30.
         if (frame == 25) Director::getInstance()->resume();
       },
       {15},
       {40},
       {15},
       {}},
      {"time scale 0 for ten frames",
       [](Timers& t) { t.game->setTimeScale(0.0f); },
       [](Timers& t, int frame) {
         // The same ten frames, this time held back by the scheduler's time scale.
         if (frame == 25) t.game->setTimeScale(1.0f);
       },
       {15},
       {40},
       {15},
       {}},
      {"a restart",
       [](Timers&) { Director::getInstance()->restart(); },
       nothing,
       {15},
       {},
       {15},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshDirector();
    director->runWithScene(gale::Scene::create());
    director->mainLoop();
    int frame = 0;
    std::vector<int> firstEnds, secondEnds, thirdEnds, startedEnds;
    Timers t{};
    t.game = director->getScheduler();
    t.game->retain();
    gale::DirectorTimer first([&] {
      // The frame is recorded before the action, so the end is counted even when the action
      // destroys timers or restarts the game.
      firstEnds.push_back(frame);
      c.inEnd(t);
    });
    gale::DirectorTimer second([&] { secondEnds.push_back(frame); });
    auto third = std::make_unique<gale::DirectorTimer>([&] { thirdEnds.push_back(frame); });
    auto started = std::make_unique<gale::DirectorTimer>([&] { startedEnds.push_back(frame); });
    // The callbacks already refer to `t`, but none can run before a frame does, so filling it in
    // here is early enough.
    t.first = &first;
    t.second = &second;
    t.third = &third;
    t.started = &started;
    // The order of these starts matters: `first` and `third` are due in the same frame, and the
    // one started earlier ends earlier.
    first.start(0.25f);
    second.start(kHalfSecond);
    third->start(0.25f);
    // 60 frames are needed for the row that starts itself again, with ends at 15, 30, 45 and 60.
    for (frame = 1; frame <= 60; ++frame) {
      director->mainLoop();
      c.betweenFrames(t, frame);
    }
    EXPECT_EQ(firstEnds, c.firstEnds);
    EXPECT_EQ(secondEnds, c.secondEnds);
    EXPECT_EQ(thirdEnds, c.thirdEnds);
    EXPECT_EQ(startedEnds, c.startedEnds);
    director->setScheduler(t.game);
    // Undoes what a case may have changed, before the test's reference to the scheduler is given
    // back.
    t.game->setTimeScale(1.0f);
    t.game->release();
  }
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
  // The two countdowns start under different schedulers, to show that the restart stops timers
  // whichever one was installed at the start.
  first.start(3 * kStep);
  director->setScheduler(menu);
  second.start(3 * kStep);
  director->restart();
  director->mainLoop();
  EXPECT_FALSE(first.isRunning());
  EXPECT_FALSE(second.isRunning());
  director->setScheduler(game);
  // The relaunched game needs a scene for its frames. Ten frames are more than the three each
  // countdown had to go, so a survivor would show up in `ends`.
  director->runWithScene(gale::Scene::create());
  for (int frame = 0; frame < 10; ++frame) director->mainLoop();
  EXPECT_EQ(ends, 0);
  // One started after the restart runs as usual.
  first.start(3 * kStep);
  // The restart stops a timer without spoiling it: the same object can be started again and ends
  // after three of these five frames.
  for (int frame = 0; frame < 5; ++frame) director->mainLoop();
  EXPECT_EQ(ends, 1);
  game->release();
  menu->release();
}

// Thousands of countdowns while the game swaps schedulers between frames or from its updates, or
// pauses every target: each ends once, at the frame it would have ended without any of it.
TEST_F(DirectorTest, ThousandsOfDirectorTimersAcrossSwapsEachEndOnceOnTime) {
  director->runWithScene(gale::Scene::create());
  director->mainLoop();
  gale::Scheduler* game = director->getScheduler();
  game->retain();
  gale::Scheduler* others[] = {new gale::Scheduler(), new gale::Scheduler()};
  // The schedulers take turns in this order, with the game's own as one of the three.
  gale::Scheduler* ring[] = {game, others[0], others[1]};
  auto next = [&] {
    gale::Scheduler* now = director->getScheduler();
    // Finds the installed scheduler and returns its successor: after index 2 comes (2 + 1) % 3 =
    // 0, the game's again. An unknown one leads back to the game's as well.
    for (int i = 0; i < 3; ++i)
      if (ring[i] == now) return ring[(i + 1) % 3];
    return game;
  };
  // kPlain is the run without interference that the other three are measured against.
  enum class Mode { kPlain, kBetweenFrames, kFromUpdates, kPausingAll };
  constexpr int kTimers = 3000;
  auto run = [&](Mode mode) {
    // -1 marks a timer that never ended, so it cannot be mistaken for a frame number.
    std::vector<int> endFrame(kTimers, -1);
    std::vector<int> endCount(kTimers, 0);
    int frame = 0;
    // Each scheduler in the ring gets an update that installs the next one, so whichever is driven
    // in a frame hands over to its neighbour.
    if (mode == Mode::kFromUpdates)
      for (gale::Scheduler* s : ring)
        s->schedulePerFrame([&](float) { director->setScheduler(next()); }, key(1), 0, false);
    std::vector<std::unique_ptr<gale::DirectorTimer>> timers;
    for (int i = 0; i < kTimers; ++i) {
      timers.push_back(std::make_unique<gale::DirectorTimer>([&, i] {
        endFrame[i] = frame;
        ++endCount[i];
      }));
      // The lengths run from 1 to 40 steps and repeat, so 75 timers share each length and many end
      // in the same frame. The 60 frames below cover the longest.
      timers.back()->start(static_cast<float>(1 + i % 40) * kStep);
    }
    for (frame = 1; frame <= 60; ++frame) {
      if (mode == Mode::kBetweenFrames) director->setScheduler(next());
      if (mode == Mode::kPausingAll) director->getScheduler()->pauseAllTargets();
      director->mainLoop();
    }
    // Puts the schedulers back as they were, because the next run uses the same three. The updates
    // must go too, or they would go on swapping in the modes that should not.
    director->setScheduler(game);
    for (gale::Scheduler* s : ring) s->unscheduleUpdate(key(1));
    for (int i = 0; i < kTimers; ++i) EXPECT_EQ(endCount[i], 1) << "timer " << i;
    return endFrame;
  };
  const std::vector<int> plain = run(Mode::kPlain);
  for (Mode mode : {Mode::kBetweenFrames, Mode::kFromUpdates, Mode::kPausingAll}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Compared with the plain run and not with computed numbers: any rounding in the sums of the
    // step is the same in both, so a difference can only come from the interference.
    EXPECT_EQ(run(mode), plain);
  }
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
    // The platform is reported as 0, OS_WINDOWS, by this application whatever system the test runs
    // on.
    EXPECT_EQ(static_cast<int>(app.getTargetPlatform()), 0);
    EXPECT_EQ(app.getTargetPlatform(), Application::Platform::OS_WINDOWS);
    EXPECT_EQ(app.getVersion(), gale::galeVersion());

    struct Case {
      const char* lcAll;
      const char* lang;
      gale::LanguageType language;
      const char* code;
    };
    // LC_ALL wins over LANG, as the French row shows. The code and the language type can differ:
    // for fi_FI the code is "fi", but the type falls back to ENGLISH. The C locale, or no setting
    // at all, gives English for both.
    const Case cases[] = {
        {nullptr, "de_DE.UTF-8", gale::LanguageType::GERMAN, "de"},
        {"fr_FR", "de_DE.UTF-8", gale::LanguageType::FRENCH, "fr"},
        {nullptr, "zh_CN.GB2312", gale::LanguageType::CHINESE, "zh"},
        {nullptr, "fi_FI", gale::LanguageType::ENGLISH, "fi"},
        {nullptr, "C.UTF-8", gale::LanguageType::ENGLISH, "en"},
        {nullptr, nullptr, gale::LanguageType::ENGLISH, "en"},
    };
    // The variables belong to the whole process, so their values are kept and put back below. An
    // empty optional means the variable was not set, which differs from being set to an empty
    // text.
    std::optional<std::string> savedLang, savedAll, savedMessages;
    if (const char* v = std::getenv("LANG")) savedLang = v;
    if (const char* v = std::getenv("LC_ALL")) savedAll = v;
    if (const char* v = std::getenv("LC_MESSAGES")) savedMessages = v;
    // By the POSIX rules this variable ranks above LANG, so a value from the user's own
    // environment could decide the rows in place of LANG.
    unsetenv("LC_MESSAGES");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.lang ? c.lang : "(none)");
      // A null entry removes the variable, so nothing is left over from the row before.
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
  // A plain instance is made first, so the next line tests that constructing the program's own
  // application takes its place.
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
  // "true" is a program that succeeds whatever its arguments, so the result depends on the address
  // alone; the row with a missing opener fails for the other reason. The scheme is matched in any
  // case, and an address without a scheme or with a line break is refused.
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
  // The scheme is accepted above, so here the length alone, a little over 9000 characters, leads
  // to the refusal.
  EXPECT_FALSE(app.openURL("https://example.org/" + std::string(9000, 'a')));
}

}  // namespace
