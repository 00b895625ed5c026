#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace gale {

class Scheduler;

// A one-shot countdown on the director's scheduler that goes with the director: when a script
// installs another scheduler, the countdown moves there with the time it has left, so it ends on
// time whichever scheduler runs the frames, and a swap and a swap back end it once. While it runs
// it holds the scheduler it is on, and stop(), its end and its destruction take it off that
// scheduler, whichever one the director holds by then. A director reset (restart, destruction)
// stops every countdown with the rest of the schedules.
//
// It ticks as a timer (after the per-frame updates) keyed by the name given to start(), counting
// the scheduler's scaled frame time. Main thread only.
class DirectorTimer {
 public:
  explicit DirectorTimer(std::function<void()> onEnd);
  ~DirectorTimer();
  DirectorTimer(const DirectorTimer&) = delete;
  DirectorTimer& operator=(const DirectorTimer&) = delete;

  // Starts the countdown afresh (a running one is stopped first). Without a director scheduler
  // nothing starts.
  void start(float seconds, const std::string& key);
  void stop();
  bool isRunning() const { return _scheduler != nullptr; }
  // The scheduler the countdown is on (null when it is not running).
  Scheduler* scheduler() const { return _scheduler; }

  // Called by the director: every running countdown moves to `scheduler`.
  static void moveAllTo(Scheduler* scheduler);
  // Called by the director's reset: every countdown stops without ending.
  static void stopAll();

 private:
  void putOn(Scheduler* scheduler);
  void takeOff();
  void tick(float dt);

  std::function<void()> _onEnd;
  std::string _key;
  float _seconds = 0.0f;
  float _elapsed = 0.0f;
  Scheduler* _scheduler = nullptr;  // one reference while running
  uint64_t _startOrder = 0;         // its key among the running countdowns
};

}  // namespace gale
