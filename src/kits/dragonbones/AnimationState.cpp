#include "kits/dragonbones/AnimationState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/base/Log.h"
#include "kits/dragonbones/Animation.h"
#include "kits/dragonbones/Armature.h"
#include "kits/dragonbones/Bone.h"
#include "kits/dragonbones/EventObject.h"
#include "kits/dragonbones/Slot.h"

namespace dragonBones {

namespace {
// Kinds of bad values from script, each logged once per state.
constexpr unsigned int kBadWeight = 1;
constexpr unsigned int kBadTimeScale = 2;
constexpr unsigned int kBadFadeTime = 4;
constexpr unsigned int kBadFadeOutTime = 8;
constexpr unsigned int kBadCurrentTime = 16;
}  // namespace

void AnimationState::_onClear() {
  if (_armature != nullptr) _armature->_forgetInEvents(this);
  displayControl = true;
  additiveBlending = false;
  playTimes = 1;
  timeScale = 1.0f;
  weight = 1.0f;
  autoFadeOutTime = -1.0f;
  fadeTotalTime = 0.0f;
  _armature = nullptr;
  _animationData = nullptr;
  _group.clear();
  _layer = 0;
  _boneMask.clear();
  _slotTracks.clear();
  _playing = true;
  _playheadStarted = false;
  _framesFromStart = true;
  _pauseFadeIn = true;
  _pausePlayheadOnFadeOut = true;
  _fadeState = 0;
  _fadeEventSent = false;
  _fadeDone = false;
  _fadeInCompletedNow = false;
  _fadeTime = 0.0f;
  _fadeProgress = 1.0f;
  _fadeOutFrom = 1.0f;
  _time = 0.0f;
  _currentPlayTimes = 0;
  _completeSent = false;
  _warned = 0;
}

void AnimationState::_init(Armature* armature, AnimationData* data, const AnimationConfig& config) {
  _armature = armature;
  _animationData = data;
  playTimes = config.playTimes;
  _layer = config.layer;
  _group = config.group;
  additiveBlending = config.additiveBlending;
  displayControl = config.displayControl;
  _pauseFadeIn = config.pauseFadeIn;
  // Every play fades in, an instant one over no time: its fade events come all the same.
  fadeTotalTime = config.fadeInTime > 0.0f ? config.fadeInTime : 0.0f;
  _fadeState = -1;
  _fadeProgress = fadeTotalTime > 0.0f ? 0.0f : 1.0f;
  _time = std::max(0.0f, data->position);
  // An animation of one frame (or none) plays once from its start: one frame time.
  if (data->frameCount <= 1) {
    playTimes = 1;
    _time = 0.0f;
  }
}

const std::string& AnimationState::getName() const {
  static const std::string empty;
  return _animationData != nullptr ? _animationData->name : empty;
}

bool AnimationState::isCompleted() const { return playTimes > 0 && _currentPlayTimes >= playTimes; }

float AnimationState::getTotalTime() const {
  return _animationData != nullptr ? _animationData->duration : 0.0f;
}

float AnimationState::getCurrentTime() const {
  const float duration = getTotalTime();
  if (!(duration > 0.0f) || !std::isfinite(duration)) return 0.0f;
  if (isCompleted()) return duration;
  return static_cast<float>(std::fmod(static_cast<double>(_time), static_cast<double>(duration)));
}

void AnimationState::setCurrentTime(float value) {
  if (!std::isfinite(value)) warnOnce(kBadCurrentTime, value);
  if (!(value >= 0.0f) || !std::isfinite(value)) value = 0.0f;
  const float duration = getTotalTime();
  const bool timed = duration > 0.0f && std::isfinite(duration);
  if (playTimes > 0 && timed) value = std::min(value, duration * static_cast<float>(playTimes));
  _time = value;
  _currentPlayTimes = timed ? static_cast<unsigned int>(std::min(std::floor(value / duration),
                                                                 static_cast<float>(UINT32_MAX)))
                            : 0u;
  if (playTimes > 0) _currentPlayTimes = std::min(_currentPlayTimes, playTimes);
  _completeSent = isCompleted();
}

void AnimationState::fadeOut(float fadeOutTime, bool pausePlayhead) {
  if (!(fadeOutTime >= 0.0f) || !std::isfinite(fadeOutTime)) {
    warnOnce(kBadFadeOutTime, fadeOutTime);
    fadeOutTime = 0.0f;
  }
  if (_fadeState > 0 && (_fadeDone || fadeTotalTime - _fadeTime <= fadeOutTime)) return;
  _pausePlayheadOnFadeOut = pausePlayhead;
  _fadeState = 1;
  fadeTotalTime = fadeOutTime;
  _fadeTime = 0.0f;
  _fadeOutFrom = _fadeProgress;
  _fadeEventSent = false;
  _fadeDone = false;
}

bool AnimationState::_controlsSlot(const Slot& slot) const {
  if (!displayControl || _fadeState > 0) return false;
  return slot.displayController.empty() || slot.displayController == getName() ||
         slot.displayController == _group;
}

SlotTrack& AnimationState::_slotTrack(size_t index, size_t count, const Slot* slot) {
  if (_slotTracks.size() != count) _slotTracks.resize(count);
  SlotTrack& track = _slotTracks[index];
  if (track.slot != slot) {
    track = SlotTrack();
    track.slot = slot;
  }
  return track;
}

void AnimationState::warnOnce(unsigned int kind, float value) {
  if ((_warned & kind) != 0) return;
  _warned |= kind;
  const char* what = "weight";
  const char* result = "the state counts as weight 0";
  switch (kind) {
    case kBadTimeScale:
      what = "time scale";
      result = "its play head stands still";
      break;
    case kBadFadeTime:
      what = "fade time";
      result = "the fade ends at once";
      break;
    case kBadFadeOutTime:
      what = "fade-out time";
      result = "it fades out at once";
      break;
    case kBadCurrentTime:
      what = "play time";
      result = "its play head goes to 0";
      break;
    default:
      break;
  }
  gale::log("DragonBones: animation state \"%s\": %s %g is not usable; %s", getName().c_str(), what,
            static_cast<double>(value), result);
}

float AnimationState::usableWeight() const {
  const float w = std::fabs(weight);
  return std::isfinite(w) ? w : 0.0f;
}

void AnimationState::event(const char* type, const std::string& name, Bone* bone, Slot* slot) {
  if (_armature == nullptr) return;
  auto* object = BaseObject::borrowObject<EventObject>();
  object->type = type;
  object->name = name;  // state events carry no name
  object->armature = _armature;
  object->bone = bone;
  object->slot = slot;
  object->animationState = this;
  _armature->_bufferEvent(object);
}

void AnimationState::_advanceTime(float passedTime) {
  _fadeInCompletedNow = false;
  if (_animationData == nullptr) return;
  if (!std::isfinite(weight)) warnOnce(kBadWeight, weight);
  if (_isIdle()) {
    // Nothing moves, but a fade out still runs so that the controller can let the state go.
    if (_fadeState > 0) advanceFade(passedTime, true);
    return;
  }
  advanceFade(passedTime, false);
  const bool frozenByFadeOut = _fadeState > 0 && _pausePlayheadOnFadeOut;
  if (!_playheadStarted) {
    const bool waitsForFadeIn = _fadeState < 0 && _pauseFadeIn;
    if (waitsForFadeIn || frozenByFadeOut) return;
    _playheadStarted = true;
    event(EventObject::START);
    showSetupDisplays();
  }
  float scale = timeScale;
  if (!(scale >= 0.0f) || !std::isfinite(scale)) {
    warnOnce(kBadTimeScale, scale);
    scale = 0.0f;
  }
  advancePlayhead(_playing && !frozenByFadeOut ? passedTime * scale : 0.0f);
}

void AnimationState::advanceFade(float passedTime, bool silent) {
  if (_fadeState == 0 || _fadeDone) return;
  if (!_fadeEventSent) {
    _fadeEventSent = true;
    if (!silent) event(_fadeState < 0 ? EventObject::FADE_IN : EventObject::FADE_OUT);
  }
  float total = fadeTotalTime;
  if (!(total >= 0.0f) || !std::isfinite(total)) {
    warnOnce(kBadFadeTime, total);
    total = 0.0f;
  }
  if (passedTime > 0.0f && std::isfinite(passedTime)) _fadeTime += passedTime;
  const bool done = _fadeTime >= total;
  const float ratio = done ? 1.0f : _fadeTime / total;
  if (_fadeState < 0) {
    _fadeProgress = ratio;
    if (!done) return;
    _fadeState = 0;
    _fadeEventSent = false;
    _fadeInCompletedNow = true;
    if (!silent) event(EventObject::FADE_IN_COMPLETE);
  } else {
    _fadeProgress = _fadeOutFrom * (1.0f - ratio);
    if (!done) return;
    _fadeProgress = 0.0f;
    _fadeDone = true;
    if (!silent) event(EventObject::FADE_OUT_COMPLETE);
  }
}

void AnimationState::advancePlayhead(float delta) {
  const float duration = _animationData->duration;
  const float from = _time;
  if (std::isfinite(delta) && delta > 0.0f) _time += delta;
  if (!std::isfinite(_time)) _time = from;
  if (!(duration > 0.0f) || !std::isfinite(duration)) {
    // No length (set so from script): a single pose, one play ends at once.
    if (playTimes > 0 && !_completeSent) {
      _currentPlayTimes = playTimes;
      _completeSent = true;
      event(EventObject::LOOP_COMPLETE);
      event(EventObject::COMPLETE);
    }
    return;
  }
  if (playTimes > 0) _time = std::min(_time, duration * static_cast<float>(playTimes));
  const bool includeFrom = _framesFromStart;
  _framesFromStart = false;
  if (_time > from || includeFrom) actionFramesBetween(from, _time, includeFrom);
  float plays = std::floor(_time / duration);
  if (playTimes > 0) plays = std::min(plays, static_cast<float>(playTimes));
  _currentPlayTimes = static_cast<unsigned int>(std::min(plays, static_cast<float>(UINT32_MAX)));
}

// Frame events and actions, loop ends and the completion met by the play head on (from, to]
// (and at `from` itself on the first pass), in order. The end of a play gives the frames at the
// very end, then, when another play follows, the frames at 0 of that play, then loopComplete
// (and complete after the last play); when every frame with events or actions is frame 0,
// loopComplete comes before that frame. A step past several ends of a play gives one
// loopComplete and meets each frame at most once, going from the old play head to the new one
// (see severalEnds).
void AnimationState::actionFramesBetween(float from, float to, bool includeFrom) {
  // Float arithmetic throughout, as the play head's end is computed.
  const float duration = _animationData->duration;
  const float first = std::floor(from / duration);
  const float last = std::floor(to / duration);
  if (last - first >= 2.0f) {
    severalEnds(from, to, includeFrom, first, last);
    return;
  }
  const long plays = static_cast<long>(last - first);
  for (long i = 0; i <= plays; ++i) {
    const float k = first + static_cast<float>(i);
    if (playTimes > 0 && k >= static_cast<float>(playTimes)) return;
    const float playStart = k * duration;
    // Inside the play: frames at 0 only when the play head starts on them.
    framesWithin(playStart, from, to, includeFrom);
    const float playEnd = (k + 1.0f) * duration;
    if (!(playEnd > from && playEnd <= to)) continue;
    if (playEnds(k)) return;
    // The next play's frames at 0 were met with its start.
    includeFrom = false;
  }
}

// From the old play head past two or more ends of a play: the frames after it up to the new
// one's place in its play. When that place is not past the old one, the way wraps once (the
// frames to the end, the end of a play, the frames after 0); otherwise it does not, and the one
// loopComplete comes first. Reaching the end of the last play, it goes there and completes.
void AnimationState::severalEnds(float from, float to, bool includeFrom, float first, float last) {
  const float duration = _animationData->duration;
  const float oldStart = first * duration;
  // The play head stops at the end of the last play (as advancePlayhead computes it).
  const bool completes = playTimes > 0 && to >= duration * static_cast<float>(playTimes);
  const float oldPlace = from - oldStart;
  const float newPlace = to - last * duration;
  if (completes || newPlace <= oldPlace) {
    framesWithin(oldStart, from, oldStart + duration, includeFrom);
    if (playEnds(completes ? static_cast<float>(playTimes) - 1.0f : first)) return;
    framesWithin(last * duration, last * duration, to, false);
    return;
  }
  framesWithin(oldStart, from, from, includeFrom);
  event(EventObject::LOOP_COMPLETE);
  framesWithin(last * duration, last * duration + oldPlace, to, false);
}

// The frames inside the play starting at `playStart` (not those at its very end) placed in
// (after, upTo], and at `after` itself when `includeAfter`.
void AnimationState::framesWithin(float playStart, float after, float upTo, bool includeAfter) {
  const unsigned int endFrame = _animationData->frameCount;
  for (const ActionFrame& frame : _animationData->actionFrames) {
    if (frame.frame >= endFrame) break;
    const float at = playStart + _animationData->frameTime(frame.frame);
    const bool met = (frame.frame > 0 && at > after && at <= upTo) || (includeAfter && at == after);
    if (met) frameEvents(frame);
  }
}

// The play `k` (from 0) ends: the frames at the very end, then loopComplete and complete after
// the last play (true), else the next play's frames at 0 and loopComplete (that frame after it
// when it is the only one with events or actions).
bool AnimationState::playEnds(float k) {
  const std::vector<ActionFrame>& frames = _animationData->actionFrames;
  const unsigned int endFrame = _animationData->frameCount;
  for (const ActionFrame& frame : frames) {
    if (frame.frame >= endFrame) frameEvents(frame);
  }
  if (playTimes > 0 && k + 1.0f >= static_cast<float>(playTimes)) {
    event(EventObject::LOOP_COMPLETE);
    if (!_completeSent) {
      _completeSent = true;
      event(EventObject::COMPLETE);
    }
    return true;
  }
  const bool startOnly = _animationData->actsAtStartOnly();
  if (startOnly) event(EventObject::LOOP_COMPLETE);
  for (const ActionFrame& frame : frames) {
    if (frame.frame > 0) break;
    frameEvents(frame);
  }
  if (!startOnly) event(EventObject::LOOP_COMPLETE);
  return false;
}

void AnimationState::frameEvents(const ActionFrame& frame) {
  for (const EventData& data : frame.events) {
    event(data.sound ? EventObject::SOUND_EVENT : EventObject::FRAME_EVENT, data.name,
          data.bone.empty() ? nullptr : _armature->getBone(data.bone),
          data.slot.empty() ? nullptr : _armature->getSlot(data.slot));
  }
  _armature->_bufferFrameActions(frame);
}

void AnimationState::showSetupDisplays() {
  if (!displayControl || _fadeState > 0 || _armature == nullptr) return;
  const auto& slotTimelines = _animationData->slotTimelines;
  for (Slot* slot : _armature->getSlots()) {
    const SlotData* data = slot->getSlotData();
    if (data == nullptr || !_controlsSlot(*slot)) continue;
    if (slot->getParent() != nullptr && !containsBoneMask(slot->getParent()->name)) continue;
    auto it = slotTimelines.find(slot->name);
    if (it != slotTimelines.end() && !it->second.display.empty()) continue;
    slot->_setAnimationDisplayIndex(data->displayIndex);
  }
  _armature->getAnimation()->_restoreSetupZOrder();
}

void AnimationState::addBoneMask(const std::string& name, bool recursive) {
  if (_armature == nullptr || _animationData == nullptr) return;
  Bone* bone = _armature->getBone(name);
  if (bone == nullptr) {
    gale::log(
        "DragonBones: addBoneMask: armature \"%s\" has no bone \"%s\"; the mask of \"%s\" "
        "stays as it was",
        _armature->getName().c_str(), name.c_str(), getName().c_str());
    return;
  }
  auto add = [this](const Bone* b) {
    if (_animationData->animatesBone(b->name) &&
        std::find(_boneMask.begin(), _boneMask.end(), b->name) == _boneMask.end()) {
      _boneMask.push_back(b->name);
    }
  };
  add(bone);
  if (!recursive) return;
  for (const Bone* other : _armature->getBones()) {
    if (bone->contains(other)) add(other);
  }
}

void AnimationState::removeBoneMask(const std::string& name, bool recursive) {
  _boneMask.erase(std::remove(_boneMask.begin(), _boneMask.end(), name), _boneMask.end());
  if (_armature == nullptr) return;
  const Bone* bone = _armature->getBone(name);
  if (bone == nullptr) {
    gale::log("DragonBones: removeBoneMask: armature \"%s\" has no bone \"%s\"",
              _armature->getName().c_str(), name.c_str());
    return;
  }
  if (!recursive) return;
  for (const Bone* other : _armature->getBones()) {
    if (bone->contains(other)) {
      _boneMask.erase(std::remove(_boneMask.begin(), _boneMask.end(), other->name),
                      _boneMask.end());
    }
  }
}

bool AnimationState::containsBoneMask(const std::string& name) const {
  return _boneMask.empty() ||
         std::find(_boneMask.begin(), _boneMask.end(), name) != _boneMask.end();
}

}  // namespace dragonBones
