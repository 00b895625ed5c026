#pragma once

#include <functional>
#include <memory>

namespace gale {
namespace network {

// One owner's lane to the main thread (a client, a downloader, a texture cache, an extractor):
// functions posted from any thread run on the main thread, in posting order, through the
// application's one queue (gale::MainThread), so whichever scheduler the director holds and
// across restarts of the script engine. Functions wait here, not in that queue: it gets one drain
// request at a time, and close() drops what waits at once.
//
// Posted functions are created on one thread and run or destroyed on another: they must own only
// plain data, never engine objects.
class MainThreadQueue {
 public:
  MainThreadQueue();
  // Closes the queue (see close).
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  // Any thread.
  void post(std::function<void()> function);
  // Whether what is posted from now on also wakes the main loop between frames and runs there
  // (MainThread::postPromptly), instead of waiting for the next frame: for results that the game
  // must not wait a frame for. A prompt queue also gives the frames their time: it stops between
  // two functions once the main loop's slice is over (MainThread::Slice), having run at least
  // one, and the rest run first at the loop's next pass. Any thread.
  void setPrompt(bool prompt);
  // Main thread: drops every waiting function unrun; later posts are dropped too.
  void close();

 private:
  struct State;
  std::shared_ptr<State> _state;
};

}  // namespace network
}  // namespace gale
