#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace gale {

// The one way from any thread to the game. Work finished on another thread (a decoded image, a
// network answer, a written file, a location fix, a window message) reaches engine objects and
// script only through this queue: a worker posts a function, and the main thread runs it inside
// the frame of the running director, after the scheduler's update, whichever scheduler the
// director holds (Director::drawScene). The queue belongs to the process, not to a scheduler or a
// director: swapping the director's scheduler, a restart of the script engine or a director made
// anew loses nothing that was posted. Owners that must not be called after a restart recognise
// stale answers themselves.
//
// Functions run in posting order; functions posted while the queue runs wait for the next frame.
// A posted function is created on one thread and runs (or is destroyed) on the main thread: it
// must own only plain data or objects made to be let go there.
//
// Rule for new code: no worker thread touches engine objects, the director or a scheduler; it
// posts here, and log lines it writes are queued by gale::log (see Log.h).
class MainThread {
 public:
  // Any thread: true on the thread that runs the game (the process's first thread, or the thread
  // that called begin()).
  static bool isCurrent();
  // Main thread: the calling thread becomes the main thread and other threads' log lines are
  // queued from now on (Application::run does this at its start).
  static void begin();
  // Main thread, at the end of the application (after the director is gone): writes the queued log
  // lines and destroys the functions still waiting without running them; from now on lines from
  // any thread are written at once. A function posted later waits for a director that may never
  // draw again: it is kept, never run, and never destroyed on the thread that posted it (which
  // could be the wrong thread for what it holds).
  static void shutDown();

  // Any thread. Runs `function` on the main thread at the director's next update.
  static void post(std::function<void()> function);
  // Any thread. The same for a result the game is waiting on: the function also runs when the main
  // loop next wakes between frames (Director::runPromptFunctions), and posting wakes the loop.
  static void postPromptly(std::function<void()> function);

  // Main thread (the director calls these): run the functions posted so far, ordinary ones first,
  // then prompt ones; runPrompt runs only the prompt ones. A nested call from inside a running
  // function does nothing.
  static void runPosted();
  static void runPrompt();
  // Functions waiting (for tests and diagnostics).
  static std::size_t waiting();

  // The main loop's time for work that can wait its turn: a stream of results that would hold
  // the frames back if run all at once (a prompt MainThreadQueue) stops between two of its
  // functions once the slice's end has passed, having run at least one, and goes on at the next
  // pass. The main loop opens a slice ending when the next frame is due around its work between
  // frames, and gives each frame a budget (FrameBudget). Outside any slice the time is unbounded.
  // Main thread; slices nest, the innermost counts.
  class Slice {
   public:
    explicit Slice(std::chrono::steady_clock::time_point end);
    ~Slice();
    Slice(const Slice&) = delete;
    Slice& operator=(const Slice&) = delete;

   private:
    std::chrono::steady_clock::time_point _outer;
  };
  // Main thread: whether the current slice's end has passed (never outside a slice).
  static bool sliceOver();

  // The time a frame gives the functions posted for it, counted from when they start to run
  // (after the game's own update, however long that took): runPosted runs them in a slice of
  // that length. So results keep moving by the budget in every frame also when the frames are
  // late and the loop never waits between them (a busy scene). Main thread; scopes nest.
  class FrameBudget {
   public:
    explicit FrameBudget(std::chrono::steady_clock::duration budget);
    ~FrameBudget();
    FrameBudget(const FrameBudget&) = delete;
    FrameBudget& operator=(const FrameBudget&) = delete;

   private:
    std::chrono::steady_clock::duration _outer;
  };
};

}  // namespace gale
