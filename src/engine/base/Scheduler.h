#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Ref.h"

namespace gale {

using SchedulerFunc = std::function<void(float)>;

// Runs the engine's time-driven work once per frame: per-frame updates ordered by priority,
// timers (interval, repeat count, initial delay) keyed by a string on a target, script entries,
// and functions posted from other threads.
//
// Targets are opaque keys: they group registrations for pause, resume and bulk removal and are
// never dereferenced (small integers cast to void* are fine).
//
// Order inside one update(dt):
//   1. dt is multiplied by the time scale;
//   2. per-frame updates, lower priority first; equal priorities in registration order;
//   3. timers, in registration order;
//   4. script entries, in registration order;
//   5. the functions posted with performFunctionInGaleThread, in posting order, then those posted
//      with performFunctionInGaleThreadPromptly that have not run yet.
// Registrations made during an update take part from the next update; removals take effect at
// once (a removed registration never runs again, not even later in the same update).
//
// Function lifetime: the scheduler owns a copy of every registered function and destroys it
// when its registration ends (last repeat done, unschedule of any kind, destruction of the
// scheduler). A function is never destroyed while it runs: when a callback unschedules itself,
// its destruction waits until the call has returned.
//
// Timers: repeat n means n + 1 calls; kRepeatForever means no end. The first call comes after
// `delay` seconds when delay > 0, else after `interval`; later calls every `interval`. A timer
// with interval 0 runs at most once per update and receives the frame's dt. A timer with an
// interval catches up when one update covers several intervals: it runs once per whole interval
// covered (each call receives the interval, the remainder carries over, so timers do not drift),
// at most kMaxCatchUpCalls times per update; time beyond that is dropped, so that one stalled
// frame cannot set off a storm of calls.
//
// Paused state belongs to a target. It is set by the target's first registration (its `paused`
// argument) and changed by pauseTarget/resumeTarget; later registrations join the target in its
// current state. A target without registrations has no state (isTargetPaused is false).
//
// Scheduling a key that the target already has replaces that registration entirely (the old
// function is destroyed, the new function, interval, repeat and delay start afresh). A second
// per-frame update for a target replaces the first in the same way.
class Scheduler : public Ref {
 public:
  // Repeat count meaning "until unscheduled".
  static constexpr unsigned kRepeatForever = 0xFFFFFFFEu;
  // Priority reserved for the engine's own per-frame work (action manager, particles). Entries at
  // this priority run first and survive unscheduleAll() and pauseAllTargets().
  static constexpr int kPrioritySystem = INT_MIN;
  static constexpr int kPriorityNonSystemMin = INT_MIN + 1;
  static constexpr int kMaxCatchUpCalls = 1000;

  Scheduler();
  ~Scheduler() override;

  // A time scale of 1 is real time, 0.5 half speed. Non-finite or negative scales are refused.
  void setTimeScale(float timeScale);
  float getTimeScale() const { return _timeScale; }

  // True while a callback runs whose target has lost all its registrations during that call.
  bool isCurrentTargetSalvaged() const { return _currentTargetSalvaged; }

  // Advances every registration by dt seconds (scaled). A nested call from inside a callback of
  // the same scheduler is refused with a log line; a negative or non-finite dt counts as 0.
  void update(float dt);

  void schedule(const SchedulerFunc& callback, void* target, float interval, unsigned repeat,
                float delay, bool paused, const std::string& key);
  // The same, repeating forever without delay.
  void schedule(const SchedulerFunc& callback, void* target, float interval, bool paused,
                const std::string& key);
  // A per-frame update of the target (one per target).
  void schedulePerFrame(const SchedulerFunc& callback, void* target, int priority, bool paused);
  // Per-frame update calling target->update(dt); for native objects that have such a member.
  template <class T>
  void scheduleUpdate(T* target, int priority, bool paused) {
    schedulePerFrame([target](float dt) { target->update(dt); }, target, priority, paused);
  }

  void unschedule(const std::string& key, void* target);
  void unscheduleUpdate(void* target);
  void unscheduleAllForTarget(void* target);
  // Removes every timer, every script entry and every per-frame update except those at
  // kPrioritySystem.
  void unscheduleAll();
  // Removes every timer, every script entry and the per-frame updates whose priority is at least
  // minPriority (kPrioritySystem removes everything).
  void unscheduleAllWithMinPriority(int minPriority);

  bool isScheduled(const std::string& key, void* target) const;
  bool hasUpdate(void* target) const;

  void pauseTarget(void* target);
  void resumeTarget(void* target);
  bool isTargetPaused(void* target) const;
  // Pause every target that has a timer or a per-frame update at a priority >= minPriority and
  // return the targets that this call paused (already paused ones are not included), so that
  // resumeTargets(result) restores the earlier state. pauseAllTargets() spares system entries.
  std::set<void*> pauseAllTargets();
  std::set<void*> pauseAllTargetsWithMinPriority(int minPriority);
  void resumeTargets(const std::set<void*>& targets);

  // Script entries: timers without a target, identified by a number (never 0).
  unsigned int scheduleScriptFunc(const SchedulerFunc& callback, float interval, bool paused);
  void unscheduleScriptEntry(unsigned int entryId);

  // The function runs on the thread that calls update(), during the next update, after the
  // timers, in posting order. Functions posted while the queue runs wait for the next update.
  // For script and engine code on the main thread; other threads hand work over through
  // MainThread::post instead, since a script may replace and free the director's scheduler at any
  // time (both calls are thread-safe all the same).
  void performFunctionInGaleThread(std::function<void()> function);
  // Thread-safe. The same for a result the game is waiting on: the function runs at the first of
  // the next update and the main loop's next wake-up between frames (runPromptFunctions), and
  // posting wakes the loop (wakeMainLoop). In an update these run after the other posted ones.
  void performFunctionInGaleThreadPromptly(std::function<void()> function);
  // Main thread, outside update: runs the prompt functions posted so far, in posting order.
  void runPromptFunctions();
  // Drops the queued functions, prompt ones included, without running them (destroying what
  // they captured).
  void removeAllFunctionsToBePerformedInGaleThread();

 private:
  struct Entry;
  struct TargetState {
    bool paused = false;
    Entry* update = nullptr;
    std::vector<Entry*> timers;
  };

  void addEntry(Entry* entry, bool paused);
  void setTargetPaused(TargetState& state, bool paused);
  void insertIntoList(Entry* entry);
  void retire(Entry* entry);
  void releaseTargetIfEmpty(void* target);
  void destroyRetiredFunctions();
  void compact();
  void runCallbacks(float dt);  // the frame's updates and timers, in order
  void runEntry(Entry* entry, float dt);
  void stepTimer(Entry* entry, float dt);
  void runPostedFunctions();
  bool entryRunnable(const Entry* entry) const;

  float _timeScale = 1.0f;
  bool _currentTargetSalvaged = false;
  bool _updating = false;
  void* _currentTarget = nullptr;
  unsigned int _nextScriptEntryId = 1;
  std::size_t _removedCount = 0;  // removed entries not yet freed

  std::vector<Entry*> _updates;  // sorted by priority, stable
  std::vector<Entry*> _timers;   // registration order
  std::vector<Entry*> _scripts;  // registration order
  std::vector<Entry*> _added;    // registered during the running update
  std::unordered_map<void*, TargetState> _targets;
  std::vector<SchedulerFunc> _retiredFunctions;  // destroyed once the structures are consistent

  std::mutex _performMutex;
  std::vector<std::function<void()>> _functionsToPerform;
  std::vector<std::function<void()>> _promptFunctions;
};

}  // namespace gale
