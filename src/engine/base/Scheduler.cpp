/*
 * Runs registered callbacks once per frame: per-frame updates in priority order, then timers, then
 * script entries, and finally functions posted from other threads. Entries sit in one list per
 * kind, while _targets maps each target to its update, its timers and its pause state. During an
 * update the lists keep their shape: new entries wait in _added and removed ones are only marked,
 * so a callback can schedule or unschedule anything, itself included. Removal has two steps,
 * retire to detach an entry and destroyRetiredFunctions to destroy its callback, because that
 * destruction can run code that calls back into the scheduler.
 */
#include "engine/base/Scheduler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/base/Log.h"
#include "engine/base/MainLoopWaker.h"
#include "engine/base/ScriptSupport.h"
#include "engine/base/SlotPool.h"

namespace gale {

namespace {
constexpr std::size_t kCacheLine = 64;
}  // namespace

// The frame step reads the first cache line of every entry (its function, target and flags,
// and a timer's clock) and nothing else: games schedule thousands, and each further line or
// pointer followed is a likely cache miss per entry per frame. The entries share pages.
struct alignas(kCacheLine) Scheduler::Entry : PooledAllocation<Scheduler::Entry> {
  enum class Kind : std::uint8_t { Update, Timer, Script };

  SchedulerFunc callback;
  void* target = nullptr;
  TargetState* state = nullptr;  // valid while the entry is not removed (updates and timers)
  Kind kind = Kind::Timer;
  // The target's pause, mirrored here by setTargetPaused (updates and timers); a script
  // entry's own.
  bool paused = false;
  bool removed = false;
  // Set while the callback is on the call stack; retire then leaves the function in place for
  // runEntry to dispose of.
  bool running = false;
  // True until the first call, which waits for delay instead of interval.
  bool useDelay = false;
  float interval = 0.0f;
  float delay = 0.0f;
  // Time gathered but not yet handed to the callback.
  float elapsed = 0.0f;

  // Calls after the first: 0 means one call, 2 means three.
  unsigned int repeat = kRepeatForever;
  std::uint64_t timesRun = 0;
  int priority = 0;
  unsigned int scriptId = 0;
  std::string key;
};

namespace {

// Outside an update, removed entries are freed once they outnumber the live ones (and a few).
constexpr std::size_t kCompactionSlack = 64;

}  // namespace

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() {
  unscheduleAllWithMinPriority(kPrioritySystem);
  for (auto* list : {&_updates, &_timers, &_scripts, &_added}) {
    for (Entry* entry : *list) delete entry;
    list->clear();
  }
  destroyRetiredFunctions();
  // Declared outside the locked block so that the functions are destroyed after the mutex is
  // released; one whose destructor posts again would otherwise deadlock.
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(_performMutex);
    dropped.swap(_functionsToPerform);
  }
}

void Scheduler::setTimeScale(float timeScale) {
  if (!std::isfinite(timeScale) || timeScale < 0.0f) {
    log("Scheduler::setTimeScale: refused time scale %f (must be finite and >= 0)",
        static_cast<double>(timeScale));
    return;
  }
  // Zero is allowed and does not stop the callbacks: per-frame updates still run, with a dt of 0.
  _timeScale = timeScale;
}

// ---------------------------------------------------------------------------------------------
// Registration

void Scheduler::schedule(const SchedulerFunc& callback, void* target, float interval,
                         unsigned repeat, float delay, bool paused, const std::string& key) {
  if (!callback) {
    log("Scheduler::schedule: empty callback for key \"%s\" refused", key.c_str());
    return;
  }
  if (key.empty()) {
    log("Scheduler::schedule: a timer needs a non-empty key");
    return;
  }
  if (!std::isfinite(interval) || !std::isfinite(delay)) {
    log("Scheduler::schedule: key \"%s\": interval %f or delay %f is not finite", key.c_str(),
        static_cast<double>(interval), static_cast<double>(delay));
    return;
  }
  // If this was the target's only registration, its state goes too, and the paused argument counts
  // again in addEntry.
  unschedule(key, target);  // the same key on the same target replaces the registration

  auto* entry = new Entry;
  entry->kind = Entry::Kind::Timer;
  entry->callback = callback;
  entry->target = target;
  entry->key = key;
  entry->interval = std::max(interval, 0.0f);
  entry->delay = std::max(delay, 0.0f);
  // A delay of zero or less means the first call waits one interval like the rest.
  entry->useDelay = entry->delay > 0.0f;
  entry->repeat = repeat;
  addEntry(entry, paused);
}

void Scheduler::schedule(const SchedulerFunc& callback, void* target, float interval, bool paused,
                         const std::string& key) {
  schedule(callback, target, interval, kRepeatForever, 0.0f, paused, key);
}

void Scheduler::schedulePerFrame(const SchedulerFunc& callback, void* target, int priority,
                                 bool paused) {
  if (!callback) {
    log("Scheduler::schedulePerFrame: empty callback refused");
    return;
  }
  unscheduleUpdate(target);  // one per-frame update per target: the new one replaces the old

  auto* entry = new Entry;
  entry->kind = Entry::Kind::Update;
  entry->callback = callback;
  entry->target = target;
  entry->priority = priority;
  addEntry(entry, paused);
}

unsigned int Scheduler::scheduleScriptFunc(const SchedulerFunc& callback, float interval,
                                           bool paused) {
  if (!callback || !std::isfinite(interval)) {
    log("Scheduler::scheduleScriptFunc: empty callback or non-finite interval refused");
    return 0;
  }
  auto* entry = new Entry;
  entry->kind = Entry::Kind::Script;
  entry->callback = callback;
  entry->interval = std::max(interval, 0.0f);
  // Set here because addEntry handles the pause only for entries that have a target.
  entry->paused = paused;
  entry->scriptId = _nextScriptEntryId++;
  // Zero is the failure result, so the counter skips it when it wraps.
  if (_nextScriptEntryId == 0) _nextScriptEntryId = 1;
  addEntry(entry, paused);
  return entry->scriptId;
}

// Links the entry to its target, then lists it. The paused argument counts only when the target is
// new here; otherwise the entry takes over the target's present pause, which keeps everything on
// one target paused or running together.
void Scheduler::addEntry(Entry* entry, bool paused) {
  if (entry->kind != Entry::Kind::Script) {
    auto [it, inserted] = _targets.try_emplace(entry->target);
    if (inserted) it->second.paused = paused;
    entry->state = &it->second;  // unordered_map keeps element addresses stable
    entry->paused = it->second.paused;
    if (entry->kind == Entry::Kind::Update) {
      // Linked at once, even while the entry waits in _added, so queries, pausing and unscheduling
      // already find it during the same update.
      it->second.update = entry;
    } else {
      it->second.timers.push_back(entry);
    }
  }
  if (_updating) {
    _added.push_back(entry);
  } else {
    insertIntoList(entry);
  }
}

void Scheduler::insertIntoList(Entry* entry) {
  switch (entry->kind) {
    case Entry::Kind::Update: {
      // Lower priorities run first. upper_bound puts an equal priority after those present, so
      // adding a 0 to 0, 0, 5 gives it the third place and ties run in order of registration.
      auto at = std::upper_bound(
          _updates.begin(), _updates.end(), entry->priority,
          [](int priority, const Entry* other) { return priority < other->priority; });
      _updates.insert(at, entry);
      break;
    }
    case Entry::Kind::Timer:
      _timers.push_back(entry);
      break;
    case Entry::Kind::Script:
      _scripts.push_back(entry);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Removal

void Scheduler::retire(Entry* entry) {
  if (entry->removed) return;
  entry->removed = true;
  ++_removedCount;
  if (TargetState* state = entry->state) {
    if (entry->kind == Entry::Kind::Update) {
      state->update = nullptr;
    } else {
      auto& timers = state->timers;
      timers.erase(std::remove(timers.begin(), timers.end(), entry), timers.end());
    }
    entry->state = nullptr;
    // May erase the TargetState, so neither the state nor an iterator to it can be used after
    // this.
    releaseTargetIfEmpty(entry->target);
  }
  // Destroying a function while it executes would pull its captures from under it, so a running
  // one is left to runEntry.
  if (!entry->running) {
    _retiredFunctions.push_back(std::move(entry->callback));
    entry->callback = nullptr;
  }
}

void Scheduler::releaseTargetIfEmpty(void* target) {
  auto it = _targets.find(target);
  if (it == _targets.end() || it->second.update || !it->second.timers.empty()) return;
  _targets.erase(it);
  if (_currentTarget == target) _currentTargetSalvaged = true;
}

void Scheduler::destroyRetiredFunctions() {
  // A destructor may call back into the scheduler and retire more functions: loop until none.
  while (!_retiredFunctions.empty()) {
    std::vector<SchedulerFunc> doomed;
    // The swap leaves the member empty and usable, so functions retired by these destructors land
    // in it and not in the vector being cleared.
    doomed.swap(_retiredFunctions);
    doomed.clear();
  }
  std::size_t listed = _updates.size() + _timers.size() + _scripts.size();
  // Sweeps only when over half of the listed entries are dead: 100 removed among 150 listed
  // triggers it, 100 among 300 does not. This keeps the cost of sweeping in proportion to the
  // removals.
  if (!_updating && _removedCount > kCompactionSlack && _removedCount * 2 > listed) compact();
}

void Scheduler::compact() {
  // The frame step holds indexes into the lists and pointers to entries, so nothing may be moved
  // or deleted under it.
  if (_updating) return;
  auto sweep = [](std::vector<Entry*>& list) {
    auto end = std::remove_if(list.begin(), list.end(), [](Entry* entry) {
      if (!entry->removed) return false;
      delete entry;
      return true;
    });
    list.erase(end, list.end());
  };
  sweep(_updates);
  sweep(_timers);
  sweep(_scripts);
  _removedCount = 0;
}

void Scheduler::unschedule(const std::string& key, void* target) {
  auto it = _targets.find(target);
  if (it == _targets.end()) return;
  for (Entry* entry : it->second.timers) {
    if (entry->key == key) {
      retire(entry);
      // Has to stop here: retire has edited this vector and may have erased the state that owns
      // it. One match is enough, since schedule keeps keys unique per target.
      break;
    }
  }
  destroyRetiredFunctions();
}

void Scheduler::unscheduleUpdate(void* target) {
  auto it = _targets.find(target);
  if (it == _targets.end() || !it->second.update) return;
  retire(it->second.update);
  destroyRetiredFunctions();
}

void Scheduler::unscheduleAllForTarget(void* target) {
  auto it = _targets.find(target);
  if (it == _targets.end()) return;
  std::vector<Entry*> entries = it->second.timers;  // retire() edits the target's list
  if (it->second.update) entries.push_back(it->second.update);
  for (Entry* entry : entries) retire(entry);  // the last one erases the target's state
  destroyRetiredFunctions();
}

void Scheduler::unscheduleAll() { unscheduleAllWithMinPriority(kPriorityNonSystemMin); }

void Scheduler::unscheduleAllWithMinPriority(int minPriority) {
  for (auto* list : {&_updates, &_timers, &_scripts, &_added}) {
    for (Entry* entry : *list) {
      // The priority limit concerns updates only; timers and script entries have none and go
      // whatever minPriority is.
      if (entry->kind != Entry::Kind::Update || entry->priority >= minPriority) retire(entry);
    }
  }
  destroyRetiredFunctions();
}

void Scheduler::unscheduleScriptEntry(unsigned int entryId) {
  // An entry scheduled during the running update is still in _added, so both lists are searched.
  for (auto* list : {&_scripts, &_added}) {
    for (Entry* entry : *list) {
      if (entry->kind == Entry::Kind::Script && entry->scriptId == entryId) retire(entry);
    }
  }
  destroyRetiredFunctions();
}

// ---------------------------------------------------------------------------------------------
// Queries, pause and resume

bool Scheduler::isScheduled(const std::string& key, void* target) const {
  auto it = _targets.find(target);
  if (it == _targets.end()) return false;
  const auto& timers = it->second.timers;
  return std::any_of(timers.begin(), timers.end(),
                     [&key](const Entry* entry) { return entry->key == key; });
}

bool Scheduler::hasUpdate(void* target) const {
  auto it = _targets.find(target);
  return it != _targets.end() && it->second.update != nullptr;
}

// Keeps the copy of the pause in each entry equal to the target's, so the frame step need not
// follow the state pointer.
void Scheduler::setTargetPaused(TargetState& state, bool paused) {
  state.paused = paused;
  if (state.update) state.update->paused = paused;
  for (Entry* timer : state.timers) timer->paused = paused;
}

void Scheduler::pauseTarget(void* target) {
  auto it = _targets.find(target);
  if (it != _targets.end()) setTargetPaused(it->second, true);
}

void Scheduler::resumeTarget(void* target) {
  auto it = _targets.find(target);
  if (it != _targets.end()) setTargetPaused(it->second, false);
}

bool Scheduler::isTargetPaused(void* target) const {
  auto it = _targets.find(target);
  return it != _targets.end() && it->second.paused;
}

std::set<void*> Scheduler::pauseAllTargets() {
  return pauseAllTargetsWithMinPriority(kPriorityNonSystemMin);
}

// Pauses by whole target: one timer is enough to include the target, and its update then pauses
// too, whatever its priority. Script entries have no target and are not affected.
std::set<void*> Scheduler::pauseAllTargetsWithMinPriority(int minPriority) {
  std::set<void*> paused;
  for (auto& [target, state] : _targets) {
    bool concerned =
        !state.timers.empty() || (state.update && state.update->priority >= minPriority);
    // Targets that were already paused are left out of the result, so passing it to resumeTargets
    // does not wake them.
    if (concerned && !state.paused) {
      setTargetPaused(state, true);
      paused.insert(target);
    }
  }
  return paused;
}

void Scheduler::resumeTargets(const std::set<void*>& targets) {
  for (void* target : targets) resumeTarget(target);
}

// ---------------------------------------------------------------------------------------------
// The frame step

bool Scheduler::entryRunnable(const Entry* entry) const {
  return !entry->removed && !entry->paused;
}

// Calls one callback and restores the previous current target afterwards. The entry stays valid
// throughout, since compact does nothing during an update, even if the callback unschedules
// itself.
void Scheduler::runEntry(Entry* entry, float dt) {
  void* previousTarget = _currentTarget;
  bool previousSalvaged = _currentTargetSalvaged;
  _currentTarget = entry->target;
  _currentTargetSalvaged = false;
  entry->running = true;
  entry->callback(dt);
  entry->running = false;
  _currentTarget = previousTarget;
  _currentTargetSalvaged = previousSalvaged;
  // The callback removed its own entry; its function was kept for the length of the call and can
  // go now.
  if (entry->removed && entry->callback) {
    _retiredFunctions.push_back(std::move(entry->callback));
    entry->callback = nullptr;
  }
  destroyRetiredFunctions();
}

// Calls a timer as often as the gathered time allows. With interval 0.1 and 0.35 gathered it makes
// three calls of 0.1 each and keeps about 0.05 for the next frame. With delay 1 and interval 0.5,
// the first call comes after 1 and is given 1, later ones come every 0.5.
void Scheduler::stepTimer(Entry* entry, float dt) {
  entry->elapsed += dt;
  int calls = 0;
  // Asked again before each call, because the callback may have paused its own target; the time
  // left over then stays in elapsed until it resumes.
  while (entryRunnable(entry)) {
    float due = entry->useDelay ? entry->delay : entry->interval;
    float given;
    if (due <= 0.0f) {
      // Every-frame timer: once per update, with the time since its last call.
      if (calls > 0) {
        // Reached when a delayed first call has just been made for a timer without an interval:
        // the remainder is dropped and calls go on from the next frame.
        entry->elapsed = 0.0f;
        break;
      }
      given = entry->elapsed;
      entry->elapsed = 0.0f;
    } else {
      if (entry->elapsed < due) break;
      entry->elapsed -= due;
      given = due;
    }
    entry->useDelay = false;
    runEntry(entry, given);
    ++calls;
    if (entry->removed) break;
    ++entry->timesRun;
    // timesRun already includes this call, so with repeat 2 the third call gives 3 > 2 and ends
    // the timer.
    if (entry->repeat != kRepeatForever && entry->timesRun > entry->repeat) {
      retire(entry);
      destroyRetiredFunctions();
      break;
    }
    if (calls >= kMaxCatchUpCalls) {
      // Gives up the missed calls but keeps the rhythm: with interval 0.5, a backlog of 3.25
      // becomes 0.25.
      entry->elapsed = entry->interval > 0.0f ? std::fmod(entry->elapsed, entry->interval) : 0.0f;
      break;
    }
  }
}

void Scheduler::update(float dt) {
  if (_updating) {
    log("Scheduler::update: nested update of the same scheduler refused");
    return;
  }
  if (!std::isfinite(dt) || dt < 0.0f) {
    log("Scheduler::update: dt %f is not a finite non-negative time; using 0",
        static_cast<double>(dt));
    dt = 0.0f;
  }
  dt *= _timeScale;

  retain();  // a callback may drop the last outside reference to this scheduler
  // Must come before _updating is set, since compact does nothing during an update.
  if (_removedCount > 0) compact();
  _updating = true;

  struct Pass {
    Scheduler* scheduler;
    float dt;
  } pass{this, dt};
  // The lambda captures nothing, so that it can be passed as a plain function pointer; the
  // scheduler and dt travel through Pass.
  ScriptEngineManager::runCallbackPass(
      [](void* data) {
        auto* p = static_cast<Pass*>(data);
        p->scheduler->runCallbacks(p->dt);
      },
      &pass);

  _updating = false;
  std::vector<Entry*> added;
  added.swap(_added);
  for (Entry* entry : added) {
    if (entry->removed) {
      // Scheduled and removed within the same update: it never reached a list, so compact would
      // not find it.
      delete entry;
    } else {
      insertIntoList(entry);
    }
  }
  compact();
  destroyRetiredFunctions();
  runPostedFunctions();
  // Comes last because it may delete this scheduler.
  release();
}

void Scheduler::runCallbacks(float dt) {
  // Index loops: the lists are not reshaped while _updating (additions wait in _added).
  for (std::size_t i = 0; i < _updates.size(); ++i) {
    Entry* entry = _updates[i];
    if (entryRunnable(entry)) runEntry(entry, dt);
  }
  for (std::size_t i = 0; i < _timers.size(); ++i) {
    Entry* entry = _timers[i];
    if (entryRunnable(entry)) stepTimer(entry, dt);
  }
  for (std::size_t i = 0; i < _scripts.size(); ++i) {
    Entry* entry = _scripts[i];
    if (entryRunnable(entry)) stepTimer(entry, dt);
  }
}

// ---------------------------------------------------------------------------------------------
// Functions posted from other threads

void Scheduler::performFunctionInGaleThread(std::function<void()> function) {
  if (!function) return;
  std::lock_guard<std::mutex> lock(_performMutex);
  _functionsToPerform.push_back(std::move(function));
}

void Scheduler::performFunctionInGaleThreadPromptly(std::function<void()> function) {
  if (!function) return;
  {
    std::lock_guard<std::mutex> lock(_performMutex);
    _promptFunctions.push_back(std::move(function));
  }
  // Called after the lock is released, so a woken main loop does not have to wait for the mutex.
  wakeMainLoop();
}

void Scheduler::removeAllFunctionsToBePerformedInGaleThread() {
  std::vector<std::function<void()>> dropped;
  std::vector<std::function<void()>> droppedPrompt;
  {
    std::lock_guard<std::mutex> lock(_performMutex);
    dropped.swap(_functionsToPerform);
    droppedPrompt.swap(_promptFunctions);
  }
  // The functions are destroyed when this method returns, with the mutex free again.
  const size_t count = dropped.size() + droppedPrompt.size();
  if (count != 0) {
    log("Scheduler: dropped %zu queued main-thread functions without running them", count);
  }
}

void Scheduler::runPostedFunctions() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(_performMutex);
    // Takes the queue in one swap and runs it unlocked, so a function may post others; those wait
    // for the next update.
    batch.swap(_functionsToPerform);
  }
  for (auto& function : batch) function();
  // Runs after the batch, so prompt functions posted by it still run in this frame.
  runPromptFunctions();
}

void Scheduler::runPromptFunctions() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(_performMutex);
    if (_promptFunctions.empty()) return;
    batch.swap(_promptFunctions);
  }
  // Held for the batch: a function may replace the director's scheduler.
  retain();
  for (auto& function : batch) function();
  release();
}

}  // namespace gale
