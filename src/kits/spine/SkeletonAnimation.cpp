/*
 * Plays animations on a skeleton node through two raw-pointer objects, the state data with its mix
 * times and the state built from it, which are made and freed as a pair. initialize() and
 * setAnimationStateData() build the pair, update() drives it, and the track methods look
 * animations up by name before they touch it. Events come back through onStateEvent(), which finds
 * the node again in the state's rendererObject. Calls that may raise events hold a Delivering
 * guard, and isDeliveringEvents() reports its counter so that a replacement from inside a listener
 * can be refused.
 */
#include "kits/spine/SkeletonAnimation.h"

#include <cmath>

#include "engine/base/Log.h"

namespace spine {

namespace {

// The track list grows to the highest track asked for: a stray number must not make it huge.
bool isTrack(int trackIndex, const char* member) {
  // The upper bound is exclusive, so kMaxTracks itself is refused; `member` only names the calling
  // method in the log.
  if (trackIndex >= 0 && trackIndex < kMaxTracks) return true;
  gale::log("Spine: %s: track %d is not one of 0 to %d", member, trackIndex, kMaxTracks - 1);
  return false;
}

}  // namespace

SkeletonAnimation* SkeletonAnimation::create() {
  auto* node = new SkeletonAnimation();
  node->init();
  node->autorelease();
  return node;
}

SkeletonAnimation* SkeletonAnimation::createWithJsonFile(const std::string& skeletonDataFile,
                                                         const std::string& atlasFile,
                                                         float scale) {
  auto* node = new SkeletonAnimation(skeletonDataFile, atlasFile, scale);
  node->autorelease();
  return node;
}

SkeletonAnimation* SkeletonAnimation::createWithBinaryFile(const std::string& skeletonDataFile,
                                                           const std::string& atlasFile,
                                                           float scale) {
  auto* node = new SkeletonAnimation();
  node->initWithBinaryFile(skeletonDataFile, atlasFile, scale);
  node->autorelease();
  return node;
}

// The other constructor delegates here, so both kinds of node are scheduled. Updates that come
// before there is a state return at once.
SkeletonAnimation::SkeletonAnimation() { scheduleUpdate(); }

SkeletonAnimation::SkeletonAnimation(const std::string& skeletonDataFile,
                                     const std::string& atlasFile, float scale)
    : SkeletonAnimation() {
  // By now the delegated constructor has finished: the pointers are null, and virtual calls reach
  // this class's initialize() rather than the base's.
  initWithJsonFile(skeletonDataFile, atlasFile, scale);
}

SkeletonAnimation::~SkeletonAnimation() { disposeState(); }

// The state was created from the state data, so it is disposed first. Both pointers are then
// nulled because initialize() leads here twice in a row, the second time through
// setAnimationStateData().
void SkeletonAnimation::disposeState() {
  // Every entry still held is freed (and its free hook told) without listener calls.
  spAnimationState_dispose(_state);
  _state = nullptr;
  spAnimationStateData_dispose(_stateData);
  _stateData = nullptr;
}

void SkeletonAnimation::initialize() {
  if (!mayReplaceData("initialize")) return;
  // The old state refers to the old data: it goes first.
  disposeState();
  SkeletonRenderer::initialize();
  // Without skeleton data the node stays without a state, and update() does nothing.
  if (_skeletonData == nullptr) return;
  setAnimationStateData(spAnimationStateData_create(_skeletonData));
}

void SkeletonAnimation::setAnimationStateData(spAnimationStateData* stateData) {
  if (!mayReplaceData("setAnimationStateData")) {
    // Ownership passed to the node with the call, so a refused object is freed here and the caller
    // must not use it again.
    spAnimationStateData_dispose(stateData);
    return;
  }
  if (stateData == nullptr) {
    // Leaves before disposeState(), so a refused call keeps the old state and its tracks.
    if (!requireData("setAnimationStateData")) return;
    stateData = spAnimationStateData_create(_skeletonData);
  }
  disposeState();
  _stateData = stateData;
  _state = spAnimationState_create(stateData);
  // onStateEvent() casts this pointer back to the node, so it is set before the state can raise an
  // event.
  _state->rendererObject = this;
  _state->listener = onStateEvent;
}

void SkeletonAnimation::update(float deltaTime) {
  if (_state == nullptr) return;
  // A listener may drop the last reference to this node.
  retain();
  {
    // The guard lives in its own block because its destructor writes to the node: it must end
    // before release(), which may delete the node.
    Delivering delivering(this);
    deltaTime *= _timeScale;
    spSkeleton_update(_skeleton, deltaTime);
    spAnimationState_update(_state, deltaTime);
    // Applying writes the pose into the skeleton, and the world transforms are computed from that
    // pose, so the order of these two calls matters.
    spAnimationState_apply(_state, _skeleton);
    spSkeleton_updateWorldTransform(_skeleton);
  }
  release();
}

void SkeletonAnimation::onStateEvent(spAnimationState* state, spEventType type, spTrackEntry* entry,
                                     spEvent* event) {
  auto* self = static_cast<SkeletonAnimation*>(state->rendererObject);
  // Copies: a listener may replace its own slot while it runs.
  switch (type) {
    case SP_ANIMATION_EVENT:
      if (EventListener listener = self->_event) listener(entry, event);
      return;
    case SP_ANIMATION_START:
      if (EntryListener listener = self->_start) listener(entry);
      return;
    case SP_ANIMATION_INTERRUPT:
      if (EntryListener listener = self->_interrupt) listener(entry);
      return;
    case SP_ANIMATION_END:
      if (EntryListener listener = self->_end) listener(entry);
      return;
    case SP_ANIMATION_COMPLETE:
      if (EntryListener listener = self->_complete) listener(entry);
      return;
    case SP_ANIMATION_DISPOSE:
      if (EntryListener listener = self->_dispose) listener(entry);
      return;
  }
}

spTrackEntry* SkeletonAnimation::setAnimation(int trackIndex, const std::string& name, bool loop) {
  if (!requireData("setAnimation")) return nullptr;
  if (!isTrack(trackIndex, "setAnimation")) return nullptr;
  spAnimation* animation = spSkeletonData_findAnimation(_skeletonData, name.c_str());
  if (animation == nullptr) {
    gale::log("Spine: Animation not found: %s", name.c_str());
    return nullptr;
  }
  // Starting an animation can call listeners before this returns, so the guard covers the call.
  // The returned entry belongs to the state.
  Delivering delivering(this);
  return spAnimationState_setAnimation(_state, trackIndex, animation, loop);
}

spTrackEntry* SkeletonAnimation::addAnimation(int trackIndex, const std::string& name, bool loop,
                                              float delay) {
  if (!requireData("addAnimation")) return nullptr;
  if (!isTrack(trackIndex, "addAnimation")) return nullptr;
  spAnimation* animation = spSkeletonData_findAnimation(_skeletonData, name.c_str());
  if (animation == nullptr) {
    gale::log("Spine: Animation not found: %s", name.c_str());
    return nullptr;
  }
  // A finite delay, negative ones included, is passed on unchanged.
  if (!std::isfinite(delay)) {
    gale::log("Spine: addAnimation: the delay must be a finite number, not %g; 0 is used", delay);
    delay = 0;
  }
  Delivering delivering(this);
  return spAnimationState_addAnimation(_state, trackIndex, animation, loop, delay);
}

spAnimation* SkeletonAnimation::findAnimation(const std::string& name) const {
  return requireData("findAnimation") ? spSkeletonData_findAnimation(_skeletonData, name.c_str())
                                      : nullptr;
}

void SkeletonAnimation::setMix(const std::string& fromAnimation, const std::string& toAnimation,
                               float duration) {
  if (!requireData("setMix")) return;
  // A mix cannot last a negative, infinite or undefined time: it becomes a cut.
  if (!(std::isfinite(duration) && duration >= 0)) {
    gale::log("Spine: setMix: the mix duration must be a number of seconds >= 0, not %g; 0 is used",
              duration);
    duration = 0;
  }
  // A zero result means that one of the names is unknown; it does not tell which, so the log gives
  // both.
  if (!spAnimationStateData_setMixByName(_stateData, fromAnimation.c_str(), toAnimation.c_str(),
                                         duration))
    gale::log("Spine: setMix: animation not found: %s or %s", fromAnimation.c_str(),
              toAnimation.c_str());
}

spTrackEntry* SkeletonAnimation::getCurrent(int trackIndex) {
  return requireData("getCurrent") ? spAnimationState_getCurrent(_state, trackIndex) : nullptr;
}

void SkeletonAnimation::clearTracks() {
  if (!requireData("clearTracks")) return;
  Delivering delivering(this);
  spAnimationState_clearTracks(_state);
}

void SkeletonAnimation::clearTrack(int trackIndex) {
  if (!requireData("clearTrack")) return;
  Delivering delivering(this);
  spAnimationState_clearTrack(_state, trackIndex);
}

}  // namespace spine
