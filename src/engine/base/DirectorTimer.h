#pragma once

#include <cstdint>
#include <functional>

namespace gale {

// A one-shot countdown of the game's time that belongs to the director, not to a scheduler.
//
// The director ticks every running countdown itself, once in each frame it updates: right after
// EVENT_BEFORE_UPDATE and before the scheduler's update, with the frame's delta time scaled by
// the time scale of the scheduler the director holds at that moment. A paused director
// (pause()), a stopped one (stopAnimation()) and a time scale of 0 hold the countdowns, as they
// hold the game. Nothing a script does to schedulers reaches a countdown otherwise: it is no
// scheduler's timer or target, holds no scheduler, so installing other schedulers (from an
// update, a timer or an event, as often as every frame), pausing all targets, unscheduling
// everything or letting a scheduler be collected neither delays nor loses it.
//
// A countdown counts the frames that begin after it started: one started from a scheduler's
// update, a timer or anything later in a frame counts from the next frame, one started from
// EVENT_BEFORE_UPDATE from that frame. Countdowns that end in the same frame end in the order
// they started. An end may start, stop or destroy any countdown (its own included): one stopped
// before its turn does not end in that frame, one started (or started again) waits for the next.
// A director reset (restart, destruction) stops every countdown without ending it.
//
// Main thread only.
class DirectorTimer {
 public:
  explicit DirectorTimer(std::function<void()> onEnd);
  ~DirectorTimer();
  DirectorTimer(const DirectorTimer&) = delete;
  DirectorTimer& operator=(const DirectorTimer&) = delete;

  // Starts the countdown afresh (a running one is stopped first). Without a director nothing
  // starts.
  void start(float seconds);
  void stop();
  bool isRunning() const { return _startOrder != 0; }

  // Called by the director once in each frame it updates, with the frame's scaled time: every
  // countdown that was running when the call began counts it, and those whose time is up end.
  static void tickAll(float dt);
  // Called by the director's reset: every countdown stops without ending.
  static void stopAll();

 private:
  std::function<void()> _onEnd;
  double _seconds = 0.0;
  // Summed in double: in float the sum of many small steps falls short (0.5 s of 1/120 s steps
  // would take 61 of them).
  double _elapsed = 0.0;
  uint64_t _startOrder = 0;  // its key among the running countdowns; 0 while stopped
};

}  // namespace gale
