/*
 * Keeps one skeleton instance running: an advance moves the animation states, takes the pose from
 * a cached frame or computes it, updates bones and then slots, runs buffered actions and refreshes
 * the display. Events met on the way stand both in a pending list here and in the queue of the
 * current clock, so the two must stay in step when an event is delivered, dropped or moved. The
 * flags for the lock, the own-clock tick and the delayed disposal together put off pooling until
 * nothing up the call stack still uses the armature. Structure changes mark the lists dirty, and
 * the next advance sorts them. Until _init has set the data, an advance does nothing.
 */
#include "kits/dragonbones/Armature.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "engine/base/Log.h"
#include "kits/dragonbones/Animation.h"
#include "kits/dragonbones/AnimationState.h"
#include "kits/dragonbones/Bone.h"
#include "kits/dragonbones/DragonBonesData.h"
#include "kits/dragonbones/Slot.h"

namespace dragonBones {

// _clearing goes up first so that leaving the clocks below does not make _onClocksChanged move
// events and children of an armature that is being destroyed.
Armature::~Armature() {
  _clearing = true;
  Armature::_onClear();
}

// True means the return to the pool is put off. _delayDispose then gets it done later, by advance,
// by advanceTime or by _disposalPassEnded, whichever ends the use that blocked it.
bool Armature::_deferReturnToPool() {
  if (_lockUpdate || _tickingOwnClock) {
    _delayDispose = true;
    return true;
  }
  // Inside the delivery of its events: it goes when that pass ends, its events delivered.
  EventQueue* pass = deliveringQueue();
  if (pass == nullptr) return false;
  _delayDispose = true;
  // A second dispose during the same pass finds the queue already noted and does not register the
  // armature twice.
  if (_disposingQueue == nullptr) {
    _disposingQueue = pass;
    pass->disposeAfterPass(this);
  }
  return true;
}

// After a change of clock some events may still sit in the old clock's busy queue, so the pending
// events are asked one by one instead of looking only at the present clock's queue.
EventQueue* Armature::deliveringQueue() const {
  for (size_t i = _pendingHead; i < _pendingEvents.size(); ++i) {
    const EventObject* event = _pendingEvents[i];
    if (event != nullptr && event->_queue != nullptr && event->_queue->isDelivering()) {
      return event->_queue;
    }
  }
  return nullptr;
}

// The child is compared by address alone and nothing is read through it; the cast to EventObject
// below also serves only such a comparison.
void Armature::_forgetChild(BaseObject* child) {
  const void* gone = child;
  _bones.erase(std::remove(_bones.begin(), _bones.end(), gone), _bones.end());
  // The data lists get a null instead of losing the entry, because their indexes must keep
  // matching the data's order for _getBoneByDataIndex and the cached poses.
  for (Bone*& bone : _dataBones) {
    if (bone == gone) bone = nullptr;
  }
  for (Slot*& slot : _dataSlots) {
    if (slot == gone) slot = nullptr;
  }
  _slots.erase(std::remove(_slots.begin(), _slots.end(), gone), _slots.end());
  // An event deleted directly took itself out of its queue.
  _eventDone(static_cast<EventObject*>(child));
  if (_animation == gone) _animation = nullptr;
  for (Bone* bone : _bones) {
    if (bone->getParent() == gone) bone->_setParent(nullptr);
    if (bone->getIK() == gone) bone->_setIK(nullptr, 0, 0, true, 1.0f);
  }
  for (Slot* slot : _slots) {
    if (slot->getParent() == gone) slot->_setParent(nullptr);
  }
  _forgetInEvents(gone);
}

// Runs both on pooling and from the destructor. It cuts the links to queue, clocks and parent slot
// first, then lets go of events, animation, slots and bones, and turns to the display and the
// shared data last.
void Armature::_onClear() {
  if (_disposingQueue != nullptr) _disposingQueue->forgetDisposal(this);
  _disposingQueue = nullptr;
  _leaveClocks();
  if (_parent != nullptr) {
    // The link is cut before the slot is told, so whatever the slot does in answer meets an
    // armature that has no parent any more.
    Slot* parent = _parent;
    _parent = nullptr;
    parent->_forgetChildArmature(this);
  }
  // Undelivered events go; the one being delivered now is only cut off from this armature (its
  // queue pools it when its listeners return).
  for (size_t i = _pendingHead; i < _pendingEvents.size(); ++i) {
    EventObject* event = _pendingEvents[i];
    if (event == nullptr) continue;
    if (event->_queue != nullptr && event->_queue->isDelivering(event)) {
      // The listeners may still read this event, while the bones, slots and states it points to go
      // back to the pool further down; hence the nulls.
      event->_orphaned = true;
      event->bone = nullptr;
      event->slot = nullptr;
      event->animationState = nullptr;
      continue;
    }
    event->_setOwner(nullptr);
    event->returnToPool();
  }
  _pendingEvents.clear();
  _pendingHead = _pendingCount = 0;
  _actions.clear();
  if (_animation != nullptr) {
    _animation->returnToPool();
    _animation = nullptr;
  }
  // Slots first: they may hold child armatures and engine displays.
  const std::vector<Slot*> slots = std::move(_slots);
  _slots.clear();
  for (Slot* slot : slots) slot->returnToPool();
  const std::vector<Bone*> bones = std::move(_bones);
  _bones.clear();
  for (Bone* bone : bones) bone->returnToPool();
  _dataBones.clear();
  _dataSlots.clear();
  _cachedSlotPoses.clear();
  _ownClock.clear();
  // Data and display are kept in locals so that the two outward calls at the end run when this
  // armature's own fields are already reset.
  ArmatureData* data = _armatureData;
  _armatureData = nullptr;
  IArmatureDisplay* display = _display;
  _display = nullptr;
  _soundEventDispatcher = nullptr;
  userData = nullptr;
  _startedInSlot = false;
  _cacheFrameRate = 0;
  _lockUpdate = _delayDispose = _bonesDirty = _slotsDirty = false;
  _movingClock = _tickingOwnClock = false;
  _heldEventsDropped = false;
  if (display != nullptr) display->dbClear();
  // Gives back the use counted by _addUser in _init; the two calls must stay paired.
  if (data != nullptr && data->parent != nullptr) data->parent->_releaseUser();
}

// The data must not be null, but the display may be. The display is told last, so that in dbInit
// it already finds the data and a working animation.
void Armature::_init(ArmatureData* armatureData, IArmatureDisplay* display,
                     IEventDispatcher* soundEventDispatcher) {
  _armatureData = armatureData;
  if (armatureData->parent != nullptr) armatureData->parent->_addUser();
  _cacheFrameRate = armatureData->cacheFrameRate;
  _soundEventDispatcher = soundEventDispatcher;
  _animation = BaseObject::borrowObject<Animation>();
  _animation->_setOwner(this);
  _animation->_init(this);
  _display = display;
  if (_display != nullptr) _display->dbInit(this);
}

void Armature::dispose() {
  if (isInPool()) return;
  returnToPool();  // or later (see _deferReturnToPool)
}

// An action that names a slot this armature does not have is dropped without a message.
void Armature::_bufferAction(ActionData* action) {
  if (action == nullptr) return;
  if (action->slot.empty()) {
    _actions.push_back(action);
  } else if (Slot* slot = getSlot(action->slot)) {
    slot->_bufferChildAction(action);
  }
}

// Pushes directly instead of going through _bufferAction, which would read the slot name again and
// look for that slot in this armature.
void Armature::_takeAction(ActionData* action) {
  if (action != nullptr) _actions.push_back(action);
}

// _pendingCount counts the live entries only, while the vector may also hold nulls; every place
// that nulls an entry has to lower the count as well.
void Armature::_bufferEvent(EventObject* value) {
  if (value == nullptr) return;
  value->_setOwner(this);
  _pendingEvents.push_back(value);
  ++_pendingCount;
  eventQueue().push(value);
}

// The entry is nulled, not erased, so the indexes of later events hold while a loop runs. An event
// that is not in the list leaves the count alone.
void Armature::_eventDone(EventObject* value) {
  for (size_t i = _pendingHead; value != nullptr && i < _pendingEvents.size(); ++i) {
    if (_pendingEvents[i] != value) continue;
    _pendingEvents[i] = nullptr;
    --_pendingCount;
    break;
  }
  shedSpentEvents();
}

void Armature::shedSpentEvents() {
  while (_pendingHead < _pendingEvents.size() && _pendingEvents[_pendingHead] == nullptr) {
    ++_pendingHead;
  }
  // Usually delivered in order, from the front: the list empties, or sheds its spent front.
  if (_pendingHead == _pendingEvents.size()) {
    _pendingEvents.clear();
    _pendingHead = 0;
  } else if (_pendingHead > 64 && _pendingHead * 2 > _pendingEvents.size()) {
    _pendingEvents.erase(_pendingEvents.begin(),
                         _pendingEvents.begin() + static_cast<std::ptrdiff_t>(_pendingHead));
    _pendingHead = 0;
  }
}

// The result is null when the armature has no display and no sound receiver applies.
IEventDispatcher* Armature::_eventReceiver(const EventObject& event) const {
  if (event.type == EventObject::SOUND_EVENT && _soundEventDispatcher != nullptr) {
    return _soundEventDispatcher;
  }
  return _display;
}

// The events stay queued; their listeners just find null where the object was.
void Armature::_forgetInEvents(const void* object) {
  for (size_t i = _pendingHead; i < _pendingEvents.size(); ++i) {
    EventObject* event = _pendingEvents[i];
    if (event == nullptr) continue;
    if (event->bone == object) event->bone = nullptr;
    if (event->slot == object) event->slot = nullptr;
    if (event->animationState == object) event->animationState = nullptr;
  }
}

void Armature::followWithEvents() {
  if (_clearing || isInPool() || _pendingCount == 0) return;
  EventQueue& target = eventQueue();
  // Going from the front keeps moved events in the order they were queued.
  for (size_t i = _pendingHead; i < _pendingEvents.size(); ++i) {
    EventObject* event = _pendingEvents[i];
    if (event == nullptr || event->_queue == nullptr || event->_queue == &target ||
        event->_queue->isBusy()) {
      continue;
    }
    event->_queue->remove(event);
    target.push(event);
  }
}

// With 260 events pending and a limit of 256, the four oldest that are not in a pass are dropped.
// If too many belong to a pass, the count may stay above the limit.
void Armature::capHeldEvents() {
  if (_pendingCount <= kMaxHeldEvents) return;
  if (!_heldEventsDropped) {
    gale::log(
        "DragonBones: armature \"%s\" is not advanced; the oldest events of its plays "
        "are dropped",
        getName().c_str());
  }
  // Stays set until the armature is cleared, so the message appears once per use of the object and
  // not once per step.
  _heldEventsDropped = true;
  for (size_t i = _pendingHead; i < _pendingEvents.size() && _pendingCount > kMaxHeldEvents; ++i) {
    EventObject* event = _pendingEvents[i];
    // Those of a pass under way are its to deliver.
    if (event == nullptr || (event->_queue != nullptr && event->_queue->isDelivering())) continue;
    // Entry and count are settled before the event is pooled, so a report of the same event
    // through _eventDone finds nothing to count a second time.
    _pendingEvents[i] = nullptr;
    --_pendingCount;
    event->_setOwner(nullptr);
    event->returnToPool();
  }
  shedSpentEvents();
}

void Armature::_moveToClock(WorldClock* clock) {
  const std::vector<WorldClock*>& clocks = _getClocks();
  if (clock != nullptr && clocks.size() == 1 && clocks.front() == clock) return;
  if (clock == nullptr && clocks.empty()) return;
  // Silences _onClocksChanged between leaving and joining. Otherwise events and children would
  // first move to the armature's own clock and then again to the new one.
  _movingClock = true;
  _leaveClocks();
  if (clock != nullptr) clock->add(this);
  _movingClock = false;
  followWithEvents();
  syncChildClocks();
}

void Armature::_onClocksChanged() {
  if (_movingClock || _clearing || isInPool()) return;
  // An armature on clock A that is added to clock B has the list A, B for a moment; A is removed
  // from the front until B stands there.
  if (_getClocks().size() > 1) {
    // The clock joined last keeps it.
    WorldClock* joined = _getClocks().back();
    // Each removal changes the clocks again, and the flag keeps that from starting this method
    // anew.
    _movingClock = true;
    while (_getClocks().front() != joined) _getClocks().front()->remove(this);
    _movingClock = false;
  }
  followWithEvents();
  syncChildClocks();
}

// _moveToClock calls this method on the child in turn, so the change reaches grandchildren. It
// stops at a child that is already on the right clock alone.
void Armature::syncChildClocks() {
  if (_clearing || isInPool()) return;
  WorldClock* clock = _childClock();
  for (size_t i = 0; i < _slots.size(); ++i) {
    if (Armature* child = _slots[i]->getChildArmature()) child->_moveToClock(clock);
  }
}

// The armature's own scale is not included. A parent at 0.5 under a grandparent at 3 gives 1.5.
// The walk ends where a slot no longer shows the armature that names it as parent.
float Armature::inheritedTimeScale() const {
  float scale = 1.0f;
  for (const Armature* child = this; child->_parent != nullptr;) {
    const Armature* parent = child->_parent->getArmature();
    if (parent == nullptr || child->_parent->getChildArmature() != child) break;
    if (parent->_animation != nullptr) scale *= parent->_animation->timeScale;
    child = parent;
  }
  return scale;
}

void Armature::_bufferFrameActions(const ActionFrame& frame) {
  for (ActionData* action : frame.actions) _bufferAction(action);
}

void Armature::runActions() {
  if (_actions.empty()) return;
  // Actions that these cause wait for the next advance.
  std::vector<ActionData*> actions;
  // Running an action can buffer new ones, which would upset a loop over the member list.
  actions.swap(_actions);
  for (const ActionData* action : actions) {
    // The buffer does not own its actions, so their data may have been released since they were
    // buffered.
    if (BaseObject::isLive(action) && !action->isInPool()) runAction(*action);
  }
  // Keep the buffer's storage for the next advance.
  actions.clear();
  // Skipped when new actions have arrived, since the swap would carry them off into the local list
  // and lose them.
  if (_actions.empty()) _actions.swap(actions);
}

void Armature::runAction(const ActionData& action) {
  Animation* animation = _animation;
  if (animation == nullptr) return;
  // Stop and FadeOut work on what is already playing, so they need no animation of that name in
  // the data; the other types do.
  const bool plays = action.type != ActionType::Stop && action.type != ActionType::FadeOut;
  if (plays && !animation->hasAnimation(action.name)) {
    // The mark sits on the action itself, so armatures sharing the data report it once between
    // them.
    if (!action._reported) {
      action._reported = true;
      gale::log(
          "DragonBones: an action plays animation \"%s\", which armature \"%s\" lacks; it "
          "is skipped",
          action.name.c_str(), getName().c_str());
    }
    return;
  }
  switch (action.type) {
    case ActionType::Stop:
      animation->stop(action.name);
      return;
    case ActionType::FadeOut:
      // The states of that animation, or every state for no name.
      for (AnimationState* state : std::vector<AnimationState*>(animation->getStates())) {
        // The loop walks a copy of the state list, so a fade-out that alters the list does not
        // disturb it.
        if (action.name.empty() || state->getName() == action.name) {
          state->fadeOut(std::max(0.0f, action.fadeTime));
        }
      }
      return;
    case ActionType::FadeIn:
      animation->fadeIn(action.name, action.fadeTime, action.playTimes, action.layer, action.group,
                        static_cast<AnimationFadeOutMode>(action.fadeOutMode));
      return;
    default:
      break;
  }
  // Plays from data fade in as the animation says, over the states of their layer and group.
  AnimationState* state = animation->fadeIn(action.name, -1.0f, action.playTimes);
  if (state == nullptr || action.type == ActionType::Play) return;
  const AnimationData* data = state->getAnimationData();
  float time = action.time;
  // A frame goes before progress, and progress before time; a negative value counts as not given.
  // In a 2 second animation of 24 frames, frame 12 gives 12 * 2 / 24 = 1 second, and progress 0.25
  // gives 0.5 seconds.
  if (action.frame >= 0) {
    time = data->frameCount > 0 ? static_cast<float>(action.frame) * data->duration /
                                      static_cast<float>(data->frameCount)
                                : 0.0f;
  } else if (action.progress >= 0.0f) {
    time = action.progress * data->duration;
  }
  state->setCurrentTime(time);
  // The state is started like any play and stopped only after its time is set, so that it holds
  // the wanted position.
  if (action.type == ActionType::GotoAndStop) state->stop();
}

void Armature::advanceTime(float passedTime) {
  if (_armatureData == nullptr || _lockUpdate || isInPool()) return;
  if (!_getClocks().empty()) {
    // Advanced by hand outside its clock's tick, it delivers that clock's events as a tick would.
    WorldClock* clock = _getClocks().front();
    // The clock was fetched before this call because the advance can pool the armature or change
    // its clocks; after it, only the local pointer is used.
    advance(passedTime, true);
    if (!clock->_isTicking()) clock->_eventQueue().deliver();
    return;
  }
  // On no clock, this advance is the tick of the armature's own clock: this armature first,
  // then the shown children that were on it when the tick began, then their events.
  const bool outer = !_tickingOwnClock;
  _tickingOwnClock = true;
  const size_t held = _ownClock._holdEntries();
  EventQueue& events = _ownClock._eventQueue();
  // The tick spans this armature and its children, so nothing may return between here and
  // _leaveTick.
  events._enterTick();
  advance(passedTime, true);
  if (!_delayDispose) _ownClock._advanceHeld(held, passedTime);
  events._leaveTick();
  if (!outer) return;
  // A listener may dispose the armature during this delivery, which is why _delayDispose is tested
  // again below.
  if (!_delayDispose) events.deliver();
  // Must be cleared before returnToPool, or _deferReturnToPool would put the disposal off again
  // with nobody left to finish it.
  _tickingOwnClock = false;
  if (_delayDispose) returnToPool();
}

// The lock makes a nested call return at once, so callbacks from states, actions or the display
// cannot start a second advance halfway through this one.
void Armature::advance(float passedTime, bool delivering) {
  if (_armatureData == nullptr || _lockUpdate || isInPool()) return;
  // The comparison is written negated because NaN fails every comparison: NaN, negative and
  // infinite times all become 0.
  if (!(passedTime >= 0.0f) || !std::isfinite(passedTime)) passedTime = 0.0f;
  // A shown child goes by the animation time scales of the armatures above it.
  if (_parent != nullptr && passedTime > 0.0f) {
    passedTime *= inheritedTimeScale();
    // Checked again because the scales can spoil a good value: 0.02 seconds under a parent at -1
    // gives -0.02, so the child stands still instead of running backwards.
    if (!(passedTime >= 0.0f) || !std::isfinite(passedTime)) passedTime = 0.0f;
  }
  _lockUpdate = true;
  // Poses: from a filled cached frame, or computed (at the frame's time when caching, then
  // recorded in the frame).
  float frameTime = 0.0f;
  CachedFrame* cached = nullptr;
  bool fromCache = false;
  if (_animation != nullptr) {
    // States that left the list before the last delivery of events are let go now.
    if (delivering) _animation->_releaseRetiredStates();
    // Comes before cacheFrame, which picks the frame by the time the state has just reached.
    _animation->_advanceStates(passedTime);
    cached = cacheFrame(&frameTime);
    if (cached != nullptr && cached->filled) {
      fromCache = _animation->_applyCachedSlots(*cached, _dataSlots, _cachedSlotPoses);
      // The filled frame could not be applied, so this pose is computed without one and the stored
      // frame is not overwritten.
      if (!fromCache) cached = nullptr;
    }
    if (!fromCache) {
      if (cached != nullptr) {
        cached->bones.assign(_dataBones.size(), CachedBonePose());
        cached->slots.assign(_dataSlots.size(), CachedSlotPose());
        _animation->_applyPoses(_dataSlots, frameTime, cached);
      } else {
        // Takes the live list, which also holds slots added by hand; the data list is enough only
        // when the armature stands as built.
        _animation->_applyPoses(_slots, std::numeric_limits<float>::quiet_NaN(), nullptr);
      }
    }
  }
  // Sorting waits until the states have run, so that changes they make count in this advance.
  // Bones are updated in list order, so a parent has to come before its children.
  if (_bonesDirty) sortBones();
  if (_slotsDirty) sortSlots();
  if (fromCache) {
    // The data lists can be used without null checks, because cacheFrame returns a frame only
    // after standsAsBuilt has gone through them.
    for (size_t i = 0; i < _dataBones.size(); ++i) _dataBones[i]->_restorePose(cached->bones[i]);
    for (size_t i = 0; i < _dataSlots.size(); ++i) _dataSlots[i]->_updatePose(_cachedSlotPoses[i]);
  } else {
    for (Bone* bone : _bones) bone->_update();
    for (Slot* slot : _slots) slot->_updatePose(nullptr);
    // A slot whose controller keeps the state off would record its own values, not the
    // animation's: such a frame is left for an armature whose slots all follow the state.
    if (cached != nullptr && showsOwnDisplays() && _animation->_controlsEverySlot(_dataSlots)) {
      for (size_t i = 0; i < _dataBones.size(); ++i) _dataBones[i]->_recordPose(cached->bones[i]);
      for (size_t i = 0; i < _dataSlots.size(); ++i) _dataSlots[i]->_recordPose(cached->slots[i]);
      // Set last, once all poses are recorded; a frame left unfilled is simply computed again the
      // next time it is met.
      cached->filled = true;
    }
  }
  // Actions met or given before now run on the pose of this advance; what they start shows
  // from the next one.
  runActions();
  // The lock is still held here, so an advance asked for by the display does nothing.
  if (_display != nullptr) _display->dbUpdate();
  // The events of this step wait on the clock's queue; an at-once step's, when nothing
  // delivers them, are kept within bounds.
  if (!delivering && !eventQueue().isDelivering()) capHeldEvents();
  // This tick delivers what the states sent so far (see Animation::_releaseRetiredStates).
  if (delivering && _animation != nullptr) _animation->_eventsDelivered();
  // Opened before the return to the pool, which would otherwise be deferred again. During a tick
  // of the own clock, advanceTime does the pooling instead.
  _lockUpdate = false;
  if (_delayDispose && !_tickingOwnClock) returnToPool();
}

// Only slots hanging directly on a marked bone are marked, not those of the bones below it.
void Armature::invalidUpdate(const std::string& boneName, bool updateSlotDisplay) {
  for (Bone* bone : _bones) {
    if (!boneName.empty() && bone->name != boneName) continue;
    bone->invalidUpdate();
    if (!updateSlotDisplay) continue;
    for (Slot* slot : _slots) {
      if (slot->getParent() == bone) slot->invalidUpdate();
    }
  }
}

// If several bones share a name, the first in the current list order is returned, and sorting can
// change that order.
Bone* Armature::getBone(const std::string& name) const {
  for (Bone* bone : _bones) {
    if (bone->name == name) return bone;
  }
  return nullptr;
}

Slot* Armature::getSlot(const std::string& name) const {
  for (Slot* slot : _slots) {
    if (slot->name == name) return slot;
  }
  return nullptr;
}

void Armature::addBone(Bone* value, const std::string& parentName) {
  if (value == nullptr || value->isInPool()) return;
  Bone* parent = nullptr;
  if (!parentName.empty()) {
    parent = getBone(parentName);
    // Refuses a parent that is the bone itself or lies below it, which would close a loop. All
    // checks come before the first change, so a refused bone stays where it was.
    if (parent == nullptr || parent == value || value->contains(parent)) {
      gale::log("DragonBones: addBone: armature \"%s\" has no bone \"%s\" to carry \"%s\"",
                getName().c_str(), parentName.c_str(), value->name.c_str());
      return;
    }
  }
  if (value->getArmature() != nullptr && value->getArmature() != this) {
    value->getArmature()->removeBone(value);
  }
  value->_setParent(parent);
  value->_setArmature(this);
  _bonesDirty = true;
}

// Only unlinks the bone; nothing here sends it back to the pool.
void Armature::removeBone(Bone* value) {
  if (value == nullptr || value->getArmature() != this) return;
  value->_setParent(nullptr);
  value->_setArmature(nullptr);
}

// A slot always needs a bone, so unlike in addBone an empty parent name does not mean the root: it
// is looked up like any other name.
void Armature::addSlot(Slot* value, const std::string& parentName) {
  if (value == nullptr || value->isInPool()) return;
  Bone* parent = getBone(parentName);
  if (parent == nullptr) {
    gale::log("DragonBones: addSlot: armature \"%s\" has no bone \"%s\" to carry \"%s\"",
              getName().c_str(), parentName.c_str(), value->name.c_str());
    return;
  }
  if (value->getArmature() != nullptr && value->getArmature() != this) {
    value->getArmature()->removeSlot(value);
  }
  value->_setParent(parent);
  value->_setArmature(this);
}

void Armature::removeSlot(Slot* value) {
  if (value == nullptr || value->getArmature() != this) return;
  value->_setArmature(nullptr);
  value->_setParent(nullptr);
}

// Adding a bone that is already listed changes nothing, so it can never be updated twice in one
// advance.
void Armature::_addBoneToList(Bone* bone) {
  if (std::find(_bones.begin(), _bones.end(), bone) != _bones.end()) return;
  _bones.push_back(bone);
  bone->_setOwner(this);
  _bonesDirty = true;
}

void Armature::_removeBoneFromList(Bone* bone) {
  _bones.erase(std::remove(_bones.begin(), _bones.end(), bone), _bones.end());
  // The null stays even if the bone is added back later. standsAsBuilt then fails, and poses are
  // computed without the cache until _setDataBones gives a new list.
  std::replace(_dataBones.begin(), _dataBones.end(), bone, static_cast<Bone*>(nullptr));
  // Bones aimed at it lose their target.
  for (Bone* other : _bones) {
    if (other->getIK() == bone) other->_setIK(nullptr, 0, 0, true, 1.0f);
  }
  bone->_setOwner(nullptr);
  _forgetInEvents(bone);
}

void Armature::_addSlotToList(Slot* slot) {
  if (std::find(_slots.begin(), _slots.end(), slot) != _slots.end()) return;
  _slots.push_back(slot);
  slot->_setOwner(this);
  _slotsDirty = true;
}

// As with bones, the null left in the data list keeps the indexes in place and turns cached poses
// off for this armature.
void Armature::_removeSlotFromList(Slot* slot) {
  _slots.erase(std::remove(_slots.begin(), _slots.end(), slot), _slots.end());
  std::replace(_dataSlots.begin(), _dataSlots.end(), slot, static_cast<Slot*>(nullptr));
  slot->_setOwner(nullptr);
  _forgetInEvents(slot);
}

// Parents and IK targets before the bones that depend on them; a loop of dependencies is
// broken at the bone first met.
void Armature::sortBones() {
  _bonesDirty = false;
  std::vector<Bone*> sorted;
  sorted.reserve(_bones.size());
  std::map<Bone*, int> state;  // 1 visiting, 2 placed
  // Depth first: a bone is placed after its parent and IK target. From hand, arm, root, with each
  // bone the child of the next, the result is root, arm, hand. A bone met again while being
  // visited is passed over, which ends loops.
  std::function<void(Bone*)> visit = [&](Bone* bone) {
    if (bone == nullptr || bone->getArmature() != this || state[bone] != 0) return;
    state[bone] = 1;
    visit(bone->getParent());
    if (bone->getIK() != nullptr) visit(bone->getIK());
    state[bone] = 2;
    sorted.push_back(bone);
  };
  for (Bone* bone : _bones) visit(bone);
  _bones = std::move(sorted);
}

void Armature::sortSlots() {
  _slotsDirty = false;
  // Slots with equal z-order keep their present order, so they do not swap places on screen from
  // one sort to the next.
  std::stable_sort(_slots.begin(), _slots.end(),
                   [](const Slot* a, const Slot* b) { return a->getZOrder() < b->getZOrder(); });
}

namespace {

// Compares exactly, without a tolerance, so that even a tiny change made by hand rules out shared
// poses.
bool sameTransform(const Transform& a, const Transform& b) {
  return a.x == b.x && a.y == b.y && a.skewX == b.skewX && a.skewY == b.skewY &&
         a.scaleX == b.scaleX && a.scaleY == b.scaleY;
}

}  // namespace

CachedFrame* Armature::cacheFrame(float* frameTime) const {
  if (_cacheFrameRate == 0 || _animation == nullptr) return nullptr;
  const std::vector<AnimationState*>& states = _animation->getStates();
  if (states.size() != 1) return nullptr;
  const AnimationState* state = states.front();
  // Each of these would make the pose depend on more than the animation and its time, and a shared
  // frame could then be wrong for another play. The walk over all bones comes last because it
  // costs the most.
  if (state->additiveBlending || !state->displayControl || state->hasBoneMask() ||
      state->_getBlendWeight() != 1.0f || state->isFadeIn() || state->isFadeOut() ||
      !state->_isPlayheadStarted() || !standsAsBuilt()) {
    return nullptr;
  }
  // The cache hangs on the animation data, one for each rate, which is how armatures of the same
  // data share frames.
  AnimationCache* cache = state->getAnimationData()->_getCache(_cacheFrameRate);
  return cache != nullptr ? &cache->frameAt(state->getCurrentTime(), frameTime) : nullptr;
}

bool Armature::standsAsBuilt() const {
  // The sizes are compared first, so that one index fits all the lists in the loop below.
  if (_armatureData == nullptr || _bones.size() != _dataBones.size() ||
      _dataBones.size() != _armatureData->sortedBones.size() ||
      _slots.size() != _dataSlots.size() ||
      _dataSlots.size() != _armatureData->sortedSlots.size()) {
    return false;
  }
  static const Transform kNoOffset;
  for (size_t i = 0; i < _dataBones.size(); ++i) {
    const Bone* bone = _dataBones[i];
    const BoneData* data = _armatureData->sortedBones[i];
    if (bone == nullptr || bone->_boneData != data || bone->getArmature() != this) return false;
    // Parents and IK targets are compared through their data, since the bones themselves differ
    // from one armature to the next.
    const BoneData* parent = bone->getParent() != nullptr ? bone->getParent()->_boneData : nullptr;
    const BoneData* ik = bone->getIK() != nullptr ? bone->getIK()->_boneData : nullptr;
    if (parent != data->parent || ik != data->ik || !sameTransform(bone->offset, kNoOffset) ||
        !sameTransform(bone->origin, data->transform) || bone->length != data->length ||
        bone->inheritTranslation != data->inheritTranslation ||
        bone->inheritRotation != data->inheritRotation ||
        bone->inheritScale != data->inheritScale ||
        bone->inheritReflection != data->inheritReflection) {
      return false;
    }
  }
  // Slots are checked only for being present here; what they display matters when a frame is
  // recorded, and showsOwnDisplays looks at it then.
  for (const Slot* slot : _dataSlots) {
    if (slot == nullptr || slot->getArmature() != this) return false;
  }
  return true;
}

// Expects a data slot list without nulls, which holds because advance asks only after cacheFrame
// has returned a frame.
bool Armature::showsOwnDisplays() const {
  for (const Slot* slot : _dataSlots) {
    const DisplayData* display = slot->getDisplayData();
    if (display == nullptr) continue;
    const BaseObject* skin = display->getOwner();
    if (skin == nullptr || skin->getOwner() != _armatureData) return false;
  }
  return true;
}

unsigned int Armature::getCacheFrameRate() const { return _cacheFrameRate; }

// The first rate above 0 also becomes the data's default, which _init hands to later armatures.
// With the data at 0, setting 24 starts later ones at 24; setting 30 afterwards changes this
// armature alone.
void Armature::setCacheFrameRate(unsigned int value) {
  _cacheFrameRate = value;
  if (_armatureData != nullptr && value != 0 && _armatureData->cacheFrameRate == 0) {
    _armatureData->cacheFrameRate = value;
  }
}

// The static string lets a reference be returned even when the armature has no data, as after
// clearing.
const std::string& Armature::getName() const {
  static const std::string empty;
  return _armatureData != nullptr ? _armatureData->name : empty;
}

}  // namespace dragonBones
