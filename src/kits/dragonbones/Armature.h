#pragma once

#include <string>
#include <vector>

#include "kits/dragonbones/BaseObject.h"
#include "kits/dragonbones/EventObject.h"
#include "kits/dragonbones/WorldClock.h"

namespace dragonBones {

class ActionData;
struct ActionFrame;
class Animation;
class Armature;
class ArmatureData;
class Bone;
struct CachedFrame;
struct CachedSlotPose;
class Slot;

// An armature's display on the engine side. The armature holds one reference on it (taken by
// dbInit, given back by dbClear, which also makes the display forget the armature).
class IArmatureDisplay : public IEventDispatcher {
 public:
  virtual void dbInit(Armature* armature) = 0;
  virtual void dbClear() = 0;
  // The armature's pose changed.
  virtual void dbUpdate() = 0;
  // Stops advancing by itself (the armature became a child of a slot).
  virtual void _onAdoptedBySlot() = 0;
  virtual void dispose() = 0;
  virtual Armature* getArmature() const = 0;
  virtual Animation* getAnimation() const = 0;
};

// One skeleton instance: bones (parents first), slots (in draw order), the animation controller
// and the display. An advance moves the animation, bones and slots and runs the buffered
// actions; the events met on the way are queued on the event queue of the armature's clock
// (the one it is on, else its own), which delivers them at the end of the clock's tick. An
// advance by hand is a tick of its own: it delivers that queue at its end. dispose inside the
// armature's own advance waits for the end of that advance, and inside the delivery of its
// events for the end of that pass; disposed, the armature drops its undelivered events.
//
// Child armatures are advanced by a clock, never inside their parent's advance: a slot that
// shows an armature puts it on the clock of the slot's armature (the one that armature is on,
// else the armature's own clock, which its advanceTime drives after advancing it), and takes it
// off when it hides it. A child that joins during a tick first advances on the next one. A
// shown child's time is scaled by the animation time scales of the armatures above it.
class Armature : public BaseObject, public IAnimateble {
  DRAGONBONES_TYPE_INDEX(Armature)

 public:
  Armature() = default;
  ~Armature() override;

  void* userData = nullptr;

  void dispose();
  // Advances this armature; when it is on no clock, then also the armatures on its own clock
  // (its shown children) that were there when it began. Then, unless its clock is in a tick,
  // delivers the events of its clock.
  void advanceTime(float passedTime) override;
  // Advances this armature alone by 0 so that a change of the animation shows at once; the
  // events of that step are queued for the end of the clock's tick (the next one between
  // ticks). Nothing while the armature advances.
  void _advanceAtOnce() { advance(0.0f, false); }
  // Undelivered events that at-once steps keep while nothing delivers them: at most this many
  // (the oldest go).
  static constexpr size_t kMaxHeldEvents = 256;
  // Marks every bone (or the named one) for update, and their slots' displays when asked.
  void invalidUpdate(const std::string& boneName = "", bool updateSlotDisplay = false);

  Bone* getBone(const std::string& name) const;
  Slot* getSlot(const std::string& name) const;
  const std::vector<Bone*>& getBones() const { return _bones; }
  const std::vector<Slot*>& getSlots() const { return _slots; }
  // Adds the bone (moving it from any armature it was in) under the named bone, or as a root
  // for the empty name. Null, or an unknown parent name (logged), adds nothing.
  void addBone(Bone* value, const std::string& parentName = "");
  // Takes the bone, with the bones and slots below it, out of this armature.
  void removeBone(Bone* value);
  void addSlot(Slot* value, const std::string& parentName);
  void removeSlot(Slot* value);
  // The action runs at the end of the next advance (of this one, from inside an advance), after
  // the pose; an action naming a slot goes to that slot's shown child armature instead. Null is
  // ignored. The action is not owned.
  void _bufferAction(ActionData* action);
  // The actions of an animation frame, each where _bufferAction sends it.
  void _bufferFrameActions(const ActionFrame& frame);
  // Runs the action at the end of the next advance, whatever slot it names (the action was
  // given to this armature as a child armature).
  void _takeAction(ActionData* action);
  // Queues the event on this armature's clock; the armature owns it until it is delivered.
  void _bufferEvent(EventObject* value);
  // A queue delivered or dropped one of this armature's events.
  void _eventDone(EventObject* value);
  // Who gets the event: the sound-event receiver for sound events, else the display.
  IEventDispatcher* _eventReceiver(const EventObject& event) const;
  // The pass it waited for to be disposed has ended.
  void _disposalPassEnded() {
    _disposingQueue = nullptr;
    if (_delayDispose && !isInPool()) returnToPool();
  }
  // The armature's events not delivered yet.
  size_t _undeliveredEventCount() const { return _pendingCount; }

  // Above 0: poses are computed once per frame at this rate and reused by later plays (of any
  // armature of the same data) while one animation plays alone at full weight and the bones
  // stand as the data built them; the play head shows the pose of its nearest frame.
  unsigned int getCacheFrameRate() const;
  void setCacheFrameRate(unsigned int value);
  const std::string& getName() const;
  ArmatureData* getArmatureData() const { return _armatureData; }
  Animation* getAnimation() const { return _animation; }
  IArmatureDisplay* getDisplay() const { return _display; }
  // The slot that shows this armature as its child armature.
  Slot* getParent() const { return _parent; }
  bool isLocked() const { return _lockUpdate; }
  // The clock this armature's shown children are on: the one it is on, else its own.
  WorldClock* _childClock() { return _getClocks().empty() ? &_ownClock : _getClocks().front(); }
  // Puts the armature on `clock` alone (none for null), its shown children following.
  void _moveToClock(WorldClock* clock);
  // Whether a slot has started this armature's animation on showing it (see
  // Slot::inheritAnimation).
  bool _isStartedInSlot() const { return _startedInSlot; }
  void _setStartedInSlot() { _startedInSlot = true; }

  // Set up by the factory: data, display (which gets its reference), and where sound events
  // go (null: the display).
  void _init(ArmatureData* armatureData, IArmatureDisplay* display,
             IEventDispatcher* soundEventDispatcher);
  void _setParent(Slot* slot) { _parent = slot; }
  void _bonesChanged() { _bonesDirty = true; }
  void _slotsChanged() { _slotsDirty = true; }
  // Drops references of buffered events to an object that goes.
  void _forgetInEvents(const void* object);
  // The bone made from the data's bone `index` (meshes name their bones so), or null.
  Bone* _getBoneByDataIndex(unsigned int index) const {
    return index < _dataBones.size() ? _dataBones[index] : nullptr;
  }
  void _setDataBones(std::vector<Bone*> bones) { _dataBones = std::move(bones); }
  // The slots made from the data's slots, in the data's order (null where none was made).
  void _setDataSlots(std::vector<Slot*> slots) { _dataSlots = std::move(slots); }
  // Internal lists, for bones moving between armatures.
  void _addBoneToList(Bone* bone);
  void _removeBoneFromList(Bone* bone);
  void _addSlotToList(Slot* slot);
  void _removeSlotFromList(Slot* slot);

 protected:
  void _onClear() override;
  bool _deferReturnToPool() override;
  void _forgetChild(BaseObject* child) override;
  // One clock at a time: joining one leaves the others; the shown children follow.
  void _onClocksChanged() override;

 private:
  // The shown children (and theirs) onto this armature's child clock.
  void syncChildClocks();
  // The product of the animation time scales of the armatures that show this one.
  float inheritedTimeScale() const;
  void sortBones();
  void sortSlots();
  void runActions();
  // `delivering`: an advance whose events a tick delivers (not an at-once step).
  void advance(float passedTime, bool delivering);
  // The queue this armature's events go to now: its clock's.
  EventQueue& eventQueue() { return _childClock()->_eventQueue(); }
  // Changed clocks: its undelivered events follow it to its new clock's queue, but those queued
  // in a tick still under way (or a pass) stay for the end of that tick.
  void followWithEvents();
  // The queue delivering this armature's events now, if any.
  EventQueue* deliveringQueue() const;
  // Drops the oldest undelivered events beyond kMaxHeldEvents (not those being delivered).
  void capHeldEvents();
  // Forgets the delivered events at the front of the undelivered list.
  void shedSpentEvents();
  void runAction(const ActionData& action);
  // The cached frame this advance poses from or fills, or null when the pose must be computed:
  // caching is off, several states blend, or the armature no longer stands as its data built it.
  CachedFrame* cacheFrame(float* frameTime) const;
  bool standsAsBuilt() const;
  // Whether every slot shows a display of this armature's data (or none), so that a pose
  // recorded now suits every armature of the data showing the same.
  bool showsOwnDisplays() const;

  ArmatureData* _armatureData = nullptr;
  std::vector<Bone*> _bones;
  std::vector<Slot*> _slots;
  std::vector<Bone*> _dataBones;  // by the data's bone order
  std::vector<Slot*> _dataSlots;  // by the data's slot order
  // Per data slot, the cached pose it takes this advance (null: computed); kept for its storage.
  std::vector<const CachedSlotPose*> _cachedSlotPoses;
  Animation* _animation = nullptr;
  IArmatureDisplay* _display = nullptr;
  IEventDispatcher* _soundEventDispatcher = nullptr;
  Slot* _parent = nullptr;
  std::vector<ActionData*> _actions;
  // Undelivered events in the order they were queued, from _pendingHead on (null: gone).
  std::vector<EventObject*> _pendingEvents;
  size_t _pendingHead = 0;
  size_t _pendingCount = 0;
  WorldClock _ownClock;
  unsigned int _cacheFrameRate = 0;
  bool _lockUpdate = false;
  bool _delayDispose = false;
  EventQueue* _disposingQueue = nullptr;  // pools this armature when its pass ends
  bool _bonesDirty = false;
  bool _slotsDirty = false;
  bool _heldEventsDropped = false;  // logged once
  bool _startedInSlot = false;
  bool _movingClock = false;
  bool _tickingOwnClock = false;  // disposal waits for the end of the tick
};

}  // namespace dragonBones
