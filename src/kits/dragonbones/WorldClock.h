#pragma once

#include <cstddef>
#include <vector>

#include "kits/dragonbones/EventQueue.h"

namespace dragonBones {

class WorldClock;

// What a world clock advances. It knows the clocks it is on, so that it can leave them all
// when it goes.
class IAnimateble {
 public:
  virtual ~IAnimateble();
  virtual void advanceTime(float passedTime) = 0;
  // Takes the object off every clock it is on.
  void _leaveClocks();
  const std::vector<WorldClock*>& _getClocks() const { return _clocks; }

 protected:
  // The object joined or left a clock (after the change).
  virtual void _onClocksChanged() {}

 private:
  friend class WorldClock;
  std::vector<WorldClock*> _clocks;
};

// Advances its entries one after another, in the order they joined, by the time it is given; a
// tick visits only the entries it held when it began. Removing an entry leaves an empty place
// that the next tick drops (contains(nullptr) is true meanwhile). Armatures shown by slots join
// the clock of the armature showing them (see Armature). The kit has one shared clock,
// WorldClock::clock; nothing advances it but its advanceTime.
//
// The armatures of a clock queue their events on the clock's event queue, which each tick
// empties at its end, after every entry has advanced (see EventQueue): events queued between
// ticks go out at the end of the next one, ahead of its own.
class WorldClock {
 public:
  static WorldClock clock;

  WorldClock() = default;
  ~WorldClock();
  WorldClock(const WorldClock&) = delete;
  WorldClock& operator=(const WorldClock&) = delete;

  float time = 0.0f;
  float timeScale = 1.0f;

  // A negative or not-a-number time counts as 0; a tick of 0 advances and delivers nothing.
  void advanceTime(float passedTime);
  bool contains(const IAnimateble* value) const;
  // Appends unless already an entry; null is ignored.
  void add(IAnimateble* value);
  void remove(IAnimateble* value);
  // Empties every entry.
  void clear();
  size_t size() const { return _animatebles.size(); }

  // A tick in two steps, for a clock that something else drives: the entries held when the
  // tick begins (emptied places dropped first, unless a tick is running), then those advanced.
  // Entries that join in between wait for the next tick.
  size_t _holdEntries();
  void _advanceHeld(size_t count, float passedTime);
  // Whether a tick is advancing the entries now.
  bool _isTicking() const { return _advancing != 0; }
  EventQueue& _eventQueue() { return _events; }

 private:
  void detach(IAnimateble* value);

  std::vector<IAnimateble*> _animatebles;
  int _advancing = 0;
  EventQueue _events;
};

}  // namespace dragonBones
