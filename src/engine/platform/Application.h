#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/platform/ApplicationProtocol.h"

namespace gale {

class GLView;
class GLViewImpl;
class WindowInput;

// The program's application object and its run loop. A program derives from it, overrides the
// handlers (GL attributes, launch, background, foreground), constructs one instance and calls
// run(). The instance registers itself; getInstance() makes a plain Application when the program
// has constructed none (so that services asking for the platform or language always get one).
//
// run():
//   1. the calling thread becomes the main thread of the application's main-thread queue
//      (MainThread::begin: other threads' log lines wait for the next frame from now on);
//      onConfigureGLContext(), then onLaunchFinished(); a false result ends run with 1;
//   2. the loop, in passes of at most 1/60 s: a pass starts with the pass handler
//      (setPassHandler), waits for the next frame's time while handling the view's window events
//      (an iconify calls onEnterBackground, a restore onEnterForeground, on this thread; input
//      becomes engine events through the application's WindowInput; each time the wait wakes,
//      the functions other threads posted promptly run, Director::runPromptFunctions) and
//      running the event pumps (addEventPump), then, when the frame is
//      due, the director's mainLoop() runs (a frame, unless animation is stopped; a touch in
//      progress is cancelled first when the frame performs a restart). Frames come one per
//      animation interval, read at every pass (so a shorter interval set while the loop waits
//      brings the next frame forward); a longer interval takes several passes. Without a view the
//      loop sleeps instead of waiting for events. With a fixed step (setFixedDeltaTime) running
//      passes do not wait; an end or a restart asked for during a wait runs the next frame at once;
//   3. the loop ends when the director has ended (Director::end), when the window should close,
//      or after the frame limit; run returns 0. Each of these takes effect within one pass.
// The application that ran the loop destroys the task pool and then the director when it is
// destroyed itself (after the program's own destructor, so after the program has taken its
// script engine down), and then shuts the main-thread queue down (MainThread::shutDown).
class Application : public ApplicationProtocol {
 public:
  // The registered application; a plain one is made on first use when none was constructed.
  static Application* getInstance();
  // The registered application, or null; never makes one.
  static Application* existingInstance();
  // Deletes the application that getInstance() made. An application the program constructed
  // belongs to the program, and a running one is never deleted: both are logged and kept.
  static void destroyInstance();

  Application();
  ~Application() override;

  int run();
  bool isRunning() const { return _running; }
  // Asks the loop to end after its current frame, as Director::end would (also before the loop
  // runs: its first pass ends it). Only sets a flag: safe in a signal handler, from any thread.
  static void requestEnd();

  // Ends the run after `passes` passes of the loop, as Director::end would after the last one
  // (0: no limit). A pass that only waits (a long interval, animation stopped) counts as one.
  void setFrameLimit(uint64_t passes) { _frameLimit = passes; }
  uint64_t getFrameLimit() const { return _frameLimit; }
  // Every frame's delta time becomes exactly `dt` (Director::setFixedDeltaTime) and running
  // passes stop sleeping; 0 goes back to the clock.
  void setFixedDeltaTime(float dt);
  // The program that openURL starts, looked up in PATH: $VELQUIST_URL_OPENER when set and not
  // empty, else "xdg-open".
  void setURLOpener(const std::string& program) { _urlOpener = program; }
  const std::string& getURLOpener() const { return _urlOpener; }
  // Called at the start of every pass of the loop with the pass number (0 first), before the
  // window's events are polled. For input that a program feeds in itself (tests).
  void setPassHandler(std::function<void(uint64_t pass)> handler) {
    _passHandler = std::move(handler);
  }
  // The input layer of the director's window.
  WindowInput* getWindowInput() const { return _input.get(); }

  // Event pumps of window systems of the program's own (a browser window): each runs once on
  // every pass of the loop, right after the view's events, whatever the director's state
  // (paused, stopped, between restarts). A pump may add or remove pumps, itself included.
  // The id (never 0) is for removeEventPump; removing an unknown id does nothing.
  int addEventPump(std::function<void()> pump);
  void removeEventPump(int id);

  // The base application launches nothing and has no background work.
  bool onLaunchFinished() override { return true; }
  void onEnterBackground() override {}
  void onEnterForeground() override {}
  // Sets the director's animation interval.
  void setAnimationInterval(float interval) override;
  // From the first of LC_ALL, LC_MESSAGES and LANG that is set: "de_DE.UTF-8" is GERMAN and
  // "de". Unknown languages are ENGLISH; the code is "en" when no language is set.
  LanguageType getCurrentLanguage() override;
  std::string getCurrentLanguageCode() override;
  // OS_WINDOWS: the host offers games the script interface of the Windows desktop, so games
  // take their Windows paths.
  Platform getTargetPlatform() override { return Platform::OS_WINDOWS; }
  // The engine's version text.
  std::string getVersion() override;
  // Only http:, https: and mailto: URLs without control characters; the opener is started
  // directly (no shell) with the URL as its one argument. False, with a log line, when the URL is
  // refused or the opener cannot be started.
  bool openURL(const std::string& url) override;

 private:
  void hookWindowEvents(GLView* view);
  void unhookWindowEvents();
  void runEventPumps();

  bool _running = false;
  bool _ran = false;
  uint64_t _frameLimit = 0;
  std::string _urlOpener;
  GLViewImpl* _hookedView = nullptr;  // retained while its iconify event calls this object
  std::map<int, std::function<void()>> _eventPumps;
  int _lastEventPumpId = 0;
  std::unique_ptr<WindowInput> _input;
  std::function<void(uint64_t)> _passHandler;
};

}  // namespace gale
