#include "kits/dragonbones/AnimationState.h"

#include <algorithm>
#include <cmath>

#include "kits/dragonbones/Animation.h"
#include "kits/dragonbones/Armature.h"
#include "kits/dragonbones/Bone.h"
#include "kits/dragonbones/EventObject.h"
#include "kits/dragonbones/Slot.h"

namespace dragonBones {

namespace {
// One advance reports the events of at most this many plays (a huge step of a looping state
// must not take a long walk).
constexpr float kMaxPlaysPerAdvance = 64.0f;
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
  _playing = true;
  _started = false;
  _framesFromStart = true;
  _pauseFadeIn = true;
  _pausePlayheadOnFadeOut = true;
  _fadeState = 0;
  _fadeEventSent = false;
  _fadeTime = 0.0f;
  _fadeProgress = 1.0f;
  _fadeOutFrom = 1.0f;
  _time = 0.0f;
  _currentPlayTimes = 0;
  _completeSent = false;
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
  fadeTotalTime = config.fadeInTime > 0.0f ? config.fadeInTime : 0.0f;
  if (fadeTotalTime > 0.0f) {
    _fadeState = -1;
    _fadeProgress = 0.0f;
  } else {
    _fadeState = 0;
    _fadeProgress = 1.0f;
  }
  _time = std::max(0.0f, data->position);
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
  if (duration <= 0.0f) return 0.0f;
  if (isCompleted()) return duration;
  return static_cast<float>(std::fmod(static_cast<double>(_time), static_cast<double>(duration)));
}

void AnimationState::setCurrentTime(float value) {
  if (!(value >= 0.0f) || !std::isfinite(value)) value = 0.0f;
  const float duration = getTotalTime();
  if (playTimes > 0 && duration > 0.0f) value = std::min(value, duration * playTimes);
  _time = value;
  _currentPlayTimes =
      duration > 0.0f ? static_cast<unsigned int>(std::floor(value / duration)) : 0u;
  if (playTimes > 0) _currentPlayTimes = std::min(_currentPlayTimes, playTimes);
  _completeSent = isCompleted();
}

void AnimationState::fadeOut(float fadeOutTime, bool pausePlayhead) {
  if (!(fadeOutTime >= 0.0f) || !std::isfinite(fadeOutTime)) fadeOutTime = 0.0f;
  if (_fadeState > 0 && fadeTotalTime - _fadeTime <= fadeOutTime) return;  // already sooner
  _pausePlayheadOnFadeOut = pausePlayhead;
  _fadeState = 1;
  fadeTotalTime = fadeOutTime;
  _fadeTime = 0.0f;
  _fadeOutFrom = _fadeProgress;
  _fadeEventSent = false;
  if (fadeOutTime <= 0.0f) _fadeProgress = 0.0f;
}

void AnimationState::event(const char* type, const std::string& name, Bone* bone, Slot* slot) {
  if (_armature == nullptr) return;
  auto* object = BaseObject::borrowObject<EventObject>();
  object->type = type;
  object->name = name.empty() ? getName() : name;
  object->armature = _armature;
  object->bone = bone;
  object->slot = slot;
  object->animationState = this;
  _armature->_bufferEvent(object);
}

void AnimationState::_advanceTime(float passedTime) {
  if (_animationData == nullptr) return;
  if (!_started) {
    _started = true;
    event(EventObject::START);
    showSetupDisplays();
  }
  // A play head that waits for the fade in moves only by the time left after it.
  const bool waitsForFadeIn = _fadeState < 0 && _pauseFadeIn;
  const float afterFadeIn = advanceFade(passedTime);
  const float moved = waitsForFadeIn ? afterFadeIn : passedTime;
  const bool moving = _playing && !(_fadeState > 0 && _pausePlayheadOnFadeOut);
  advancePlayhead(moving ? moved * timeScale : 0.0f);
}

float AnimationState::advanceFade(float passedTime) {
  float left = 0.0f;
  if (_fadeState < 0) {
    if (!_fadeEventSent) {
      _fadeEventSent = true;
      event(EventObject::FADE_IN);
    }
    _fadeTime += passedTime;
    _fadeProgress = fadeTotalTime > 0.0f ? std::min(1.0f, _fadeTime / fadeTotalTime) : 1.0f;
    if (_fadeProgress >= 1.0f) {
      left = std::max(0.0f, _fadeTime - fadeTotalTime);
      _fadeState = 0;
      _fadeProgress = 1.0f;
      _fadeEventSent = false;
      event(EventObject::FADE_IN_COMPLETE);
    }
  } else if (_fadeState > 0 && _fadeProgress > 0.0f) {
    if (!_fadeEventSent) {
      _fadeEventSent = true;
      event(EventObject::FADE_OUT);
    }
    _fadeTime += passedTime;
    _fadeProgress = _fadeOutFrom * std::max(0.0f, 1.0f - _fadeTime / fadeTotalTime);
    if (_fadeProgress <= 0.0f) {
      _fadeProgress = 0.0f;
      event(EventObject::FADE_OUT_COMPLETE);
    }
  }
  return left;
}

void AnimationState::advancePlayhead(float delta) {
  const float duration = _animationData->duration;
  const float from = _time;
  if (std::isfinite(delta) && delta > 0.0f) _time += delta;
  if (!std::isfinite(_time)) _time = from;
  if (duration <= 0.0f) {
    // A single pose: one play ends at once.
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
  unsigned int plays = static_cast<unsigned int>(std::floor(_time / duration));
  if (playTimes > 0) plays = std::min(plays, playTimes);
  _currentPlayTimes = plays;
}

// Frame events and actions, loop ends and the completion met by the play head on (from, to]
// (and at `from` itself on the first pass), in order. The end of a play gives the frames at the
// very end, then, when another play follows, the frames at 0 of that play, then loopComplete
// (and complete after the last play).
void AnimationState::actionFramesBetween(float from, float to, bool includeFrom) {
  // Float arithmetic throughout, as the play head's end is computed.
  const float duration = _animationData->duration;
  const std::vector<ActionFrame>& frames = _animationData->actionFrames;  // in frame order
  const unsigned int endFrame = _animationData->frameCount;
  float first = std::floor(from / duration);
  const float last = std::floor(to / duration);
  if (last - first > kMaxPlaysPerAdvance) {
    first = last - kMaxPlaysPerAdvance;
    from = first * duration;
    includeFrom = false;
  }
  const long plays = static_cast<long>(last - first);
  for (long i = 0; i <= plays; ++i) {
    const float k = first + static_cast<float>(i);
    if (playTimes > 0 && k >= static_cast<float>(playTimes)) return;
    const float playStart = k * duration;
    // Inside the play: frames at 0 only when the play head starts on them.
    for (const ActionFrame& frame : frames) {
      if (frame.frame >= endFrame) break;
      const float at = playStart + _animationData->frameTime(frame.frame);
      const bool met = (frame.frame > 0 && at > from && at <= to) || (includeFrom && at == from);
      if (met) frameEvents(frame);
    }
    const float playEnd = (k + 1.0f) * duration;
    if (!(playEnd > from && playEnd <= to)) continue;
    for (const ActionFrame& frame : frames) {
      if (frame.frame >= endFrame) frameEvents(frame);
    }
    const bool lastPlay = playTimes > 0 && k + 1.0f >= static_cast<float>(playTimes);
    if (lastPlay) {
      event(EventObject::LOOP_COMPLETE);
      if (!_completeSent) {
        _completeSent = true;
        event(EventObject::COMPLETE);
      }
      return;
    }
    for (const ActionFrame& frame : frames) {
      if (frame.frame > 0) break;
      frameEvents(frame);
    }
    event(EventObject::LOOP_COMPLETE);
    // The next play's frames at 0 were met with its start.
    includeFrom = false;
  }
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
  if (!displayControl || _armature == nullptr) return;
  const auto& slotTimelines = _animationData->slotTimelines;
  for (Slot* slot : _armature->getSlots()) {
    const SlotData* data = slot->getSlotData();
    if (data == nullptr) continue;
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
  if (bone == nullptr) return;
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
  if (!recursive || _armature == nullptr) return;
  const Bone* bone = _armature->getBone(name);
  if (bone == nullptr) return;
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
