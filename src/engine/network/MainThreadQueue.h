#pragma once

#include <functional>
#include <memory>

namespace gale {

class Scheduler;

namespace network {

// Hands work from network threads to the main thread: functions posted from any thread run on
// the main thread, in posting order, inside the scheduler's update (through its
// performFunctionInGaleThread). Functions wait here, not in the scheduler: the scheduler gets one
// drain request at a time, and when a director reset drops that request unrun, it is made again,
// so nothing posted is lost across a restart of the script engine.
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

  // Main thread: the scheduler that runs the functions; it is retained until replaced or the
  // queue closes. Functions posted before any scheduler wait for one.
  void setScheduler(Scheduler* scheduler);
  // Any thread.
  void post(std::function<void()> function);
  // Main thread: drops every waiting function unrun; later posts are dropped too.
  void close();

 private:
  struct State;
  std::shared_ptr<State> _state;
};

}  // namespace network
}  // namespace gale
