#pragma once

#include <cstddef>
#include <vector>

namespace dragonBones {

class Armature;
class EventObject;

// The events of the armatures one clock advances, in the order they were queued. The clock
// empties it once per tick, after every armature on it has advanced, so that a listener sees
// every armature's pose of that tick. Events queued while it is being emptied (by listeners)
// are delivered in the same pass, up to kMaxEventsPerPass; beyond that the pass ends with a
// logged line and the events left are dropped.
//
// Each event goes to its armature's receiver (sound events to the sound-event receiver) and is
// pooled right after; an event whose armature went before its turn is pooled unseen. The
// armature that queued an event (its owner) keeps it on its list of undelivered events, so that
// it can let its events go when it goes.
class EventQueue {
 public:
  static constexpr size_t kMaxEventsPerPass = 10000;

  EventQueue() = default;
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Appends an event its owner (an armature) has taken on its list.
  void push(EventObject* event);
  // Delivers every event, those queued meanwhile included. Nothing when a pass is running (the
  // events queued by the caller join it).
  void deliver();
  bool isDelivering() const { return _delivering; }
  // A tick of the clock is under way (its armatures advancing) or the queue is being emptied:
  // what is queued now goes out at the end of this tick.
  bool isBusy() const { return _ticks != 0 || _delivering; }
  void _enterTick() { ++_ticks; }
  void _leaveTick() { --_ticks; }
  // Whether the event is the one being handed to listeners now.
  bool isDelivering(const EventObject* event) const;
  // Takes the event out without delivering it (its owner drops it).
  void remove(EventObject* event);
  // An armature disposed while this pass delivers its events: pooled when the pass ends.
  void disposeAfterPass(Armature* armature);
  void forgetDisposal(Armature* armature);
  size_t size() const { return _count; }

 private:
  // Pools an event (delivered or not), its owner letting go of it first.
  static void drop(EventObject* event);

  std::vector<EventObject*> _events;  // null where an event was taken out
  std::vector<Armature*> _disposals;
  size_t _count = 0;  // events not taken out
  size_t _next = 0;   // the pass's place
  int _ticks = 0;
  bool _delivering = false;
};

}  // namespace dragonBones
