#include "kits/dragonbones/Animation.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kits/dragonbones/AnimationState.h"
#include "kits/dragonbones/Armature.h"
#include "kits/dragonbones/Bone.h"
#include "kits/dragonbones/DragonBonesData.h"
#include "kits/dragonbones/Slot.h"

namespace dragonBones {

namespace {

// The key in force at `place`: the last one that starts at or before its frame.
template <class Frame>
size_t frameAt(const std::vector<Frame>& frames, const FramePlace& place) {
  auto it =
      std::upper_bound(frames.begin(), frames.end(), place.frame,
                       [](unsigned int frame, const Frame& key) { return frame < key.frame; });
  return it == frames.begin() ? 0 : static_cast<size_t>(it - frames.begin()) - 1;
}

// The eased progress towards the next key, or -1 when the key holds its value.
template <class Frame>
float tweenAt(const std::vector<Frame>& frames, size_t index, const FramePlace& place) {
  const Frame& key = frames[index];
  if (!key.tweens() || index + 1 >= frames.size()) return -1.0f;
  const float progress =
      (place.position - static_cast<float>(key.frame)) / static_cast<float>(key.span);
  return key.ease(std::min(1.0f, std::max(0.0f, progress)));
}

float mix(float a, float b, float progress) { return progress < 0.0f ? a : a + (b - a) * progress; }

struct BonePose {
  float x = 0.0f, y = 0.0f, rotate = 0.0f, skew = 0.0f, scaleX = 1.0f, scaleY = 1.0f;
};

BonePose sampleBone(const BoneTimelineData& timeline, const FramePlace& place) {
  BonePose pose;
  if (!timeline.translate.empty()) {
    const size_t i = frameAt(timeline.translate, place);
    const float p = tweenAt(timeline.translate, i, place);
    const TranslateFrame& f = timeline.translate[i];
    const TranslateFrame& n = timeline.translate[std::min(i + 1, timeline.translate.size() - 1)];
    pose.x = mix(f.x, n.x, p);
    pose.y = mix(f.y, n.y, p);
  }
  if (!timeline.rotate.empty()) {
    const size_t i = frameAt(timeline.rotate, place);
    const float p = tweenAt(timeline.rotate, i, place);
    const RotateFrame& f = timeline.rotate[i];
    const RotateFrame& n = timeline.rotate[std::min(i + 1, timeline.rotate.size() - 1)];
    pose.rotate = p < 0.0f ? f.rotate : f.rotate + f.turn * p;
    pose.skew = mix(f.skew, n.skew, p);
  }
  if (!timeline.scale.empty()) {
    const size_t i = frameAt(timeline.scale, place);
    const float p = tweenAt(timeline.scale, i, place);
    const ScaleFrame& f = timeline.scale[i];
    const ScaleFrame& n = timeline.scale[std::min(i + 1, timeline.scale.size() - 1)];
    pose.scaleX = mix(f.x, n.x, p);
    pose.scaleY = mix(f.y, n.y, p);
  }
  return pose;
}

// A colour's eight channels as one vector, for mixing and weighted sums.
using Channels = std::array<float, 8>;

Channels channelsOf(const ColorTransform& c) {
  return {c.alphaMultiplier,
          c.redMultiplier,
          c.greenMultiplier,
          c.blueMultiplier,
          static_cast<float>(c.alphaOffset),
          static_cast<float>(c.redOffset),
          static_cast<float>(c.greenOffset),
          static_cast<float>(c.blueOffset)};
}

ColorTransform colorOf(const Channels& v) {
  ColorTransform c;
  c.alphaMultiplier = v[0];
  c.redMultiplier = v[1];
  c.greenMultiplier = v[2];
  c.blueMultiplier = v[3];
  c.alphaOffset = static_cast<int>(std::lround(v[4]));
  c.redOffset = static_cast<int>(std::lround(v[5]));
  c.greenOffset = static_cast<int>(std::lround(v[6]));
  c.blueOffset = static_cast<int>(std::lround(v[7]));
  return c;
}

ColorTransform sampleColor(const std::vector<ColorFrame>& frames, const FramePlace& place) {
  const size_t i = frameAt(frames, place);
  const float p = tweenAt(frames, i, place);
  const Channels a = channelsOf(frames[i].color);
  const Channels b = channelsOf(frames[std::min(i + 1, frames.size() - 1)].color);
  Channels out;
  for (size_t k = 0; k < out.size(); ++k) out[k] = mix(a[k], b[k], p);
  return colorOf(out);
}

// Weighted colours; below a total weight of 1 the rest is the setup colour.
struct ColorSum {
  float weight = 0.0f;
  Channels v = {};
  void add(const ColorTransform& c, float w) {
    const Channels values = channelsOf(c);
    for (size_t i = 0; i < v.size(); ++i) v[i] += values[i] * w;
    weight += w;
  }
  ColorTransform result(const ColorTransform& setup) const {
    const float rest = weight < 1.0f ? 1.0f - weight : 0.0f;
    const float norm = weight > 1.0f ? weight : 1.0f;
    const Channels s = channelsOf(setup);
    Channels out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = v[i] / norm + s[i] * rest;
    return colorOf(out);
  }
};

}  // namespace

void Animation::_onClear() {
  for (AnimationState* state : _animationStates) state->returnToPool();
  _animationStates.clear();
  _lastAnimationState = nullptr;
  timeScale = 1.0f;
  _armature = nullptr;
  _isPlaying = false;
  _zOrderAnimated = false;
}

void Animation::_init(Armature* armature) { _armature = armature; }

void Animation::_forgetChild(BaseObject* child) {
  const void* gone = child;
  _animationStates.erase(std::remove(_animationStates.begin(), _animationStates.end(), gone),
                         _animationStates.end());
  if (_lastAnimationState == gone) _lastAnimationState = nullptr;
}

void Animation::reset() {
  const std::vector<AnimationState*> states = std::move(_animationStates);
  _animationStates.clear();
  _lastAnimationState = nullptr;
  for (AnimationState* state : states) state->returnToPool();
}

void Animation::removeState(AnimationState* state) {
  _animationStates.erase(std::remove(_animationStates.begin(), _animationStates.end(), state),
                         _animationStates.end());
  if (_lastAnimationState == state) _lastAnimationState = nullptr;
  state->returnToPool();
}

void Animation::stop(const std::string& animationName) {
  if (animationName.empty()) {
    _isPlaying = false;
    return;
  }
  if (AnimationState* state = getState(animationName)) state->stop();
}

AnimationState* Animation::play(const std::string& animationName, int playTimes) {
  if (_armature == nullptr) return nullptr;
  if (!animationName.empty()) {
    return fadeIn(animationName, 0.0f, playTimes, 0, "", AnimationFadeOutMode::All);
  }
  if (_lastAnimationState != nullptr) {
    if (!_isPlaying || !_lastAnimationState->isPlaying()) {
      _isPlaying = true;
      _lastAnimationState->play();
      return nullptr;
    }
    return fadeIn(_lastAnimationState->getName(), 0.0f, playTimes, 0, "",
                  AnimationFadeOutMode::All);
  }
  const ArmatureData* data = _armature->getArmatureData();
  if (data == nullptr || data->defaultAnimation == nullptr) return nullptr;
  return fadeIn(data->defaultAnimation->name, 0.0f, playTimes, 0, "", AnimationFadeOutMode::All);
}

AnimationState* Animation::fadeIn(const std::string& animationName, float fadeInTime, int playTimes,
                                  int layer, const std::string& group,
                                  AnimationFadeOutMode fadeOutMode, bool additiveBlending,
                                  bool displayControl, bool pauseFadeOut, bool pauseFadeIn) {
  if (_armature == nullptr || _armature->getArmatureData() == nullptr) return nullptr;
  const auto& animations = _armature->getArmatureData()->animations;
  auto found = animations.find(animationName);
  if (found == animations.end()) return nullptr;
  AnimationData* data = found->second;
  _isPlaying = true;
  if (!(fadeInTime >= 0.0f) || !std::isfinite(fadeInTime)) {
    fadeInTime = _lastAnimationState != nullptr ? data->fadeInTime : 0.0f;
  }
  const unsigned int times = playTimes < 0 ? data->playTimes : static_cast<unsigned int>(playTimes);

  const std::vector<AnimationState*> existing = _animationStates;
  for (AnimationState* state : existing) {
    bool fades = false;
    switch (fadeOutMode) {
      case AnimationFadeOutMode::SameLayer:
        fades = state->getLayer() == layer;
        break;
      case AnimationFadeOutMode::SameGroup:
        fades = state->getGroup() == group;
        break;
      case AnimationFadeOutMode::SameLayerAndGroup:
        fades = state->getLayer() == layer && state->getGroup() == group;
        break;
      case AnimationFadeOutMode::All:
        fades = true;
        break;
      default:
        break;
    }
    if (!fades) continue;
    if (fadeOutMode == AnimationFadeOutMode::All && fadeInTime == 0.0f) {
      removeState(state);
    } else {
      state->fadeOut(fadeInTime, pauseFadeOut);
    }
  }

  AnimationConfig config;
  config.fadeInTime = fadeInTime;
  config.playTimes = times;
  config.layer = layer;
  config.group = group;
  config.additiveBlending = additiveBlending;
  config.displayControl = displayControl;
  config.pauseFadeIn = pauseFadeIn;
  auto* state = BaseObject::borrowObject<AnimationState>();
  state->_setOwner(this);
  state->_init(_armature, data, config);
  auto at = std::find_if(_animationStates.begin(), _animationStates.end(),
                         [layer](const AnimationState* s) { return s->getLayer() > layer; });
  _animationStates.insert(at, state);
  _lastAnimationState = state;
  startInChildren(animationName);
  return state;
}

void Animation::startInChildren(const std::string& animationName) {
  for (Slot* slot : _armature->getSlots()) {
    Armature* child = slot->getChildArmature();
    if (child == nullptr || !child->inheritAnimation) continue;
    Animation* animation = child->getAnimation();
    if (animation != nullptr && animation->hasAnimation(animationName) &&
        animation->getState(animationName) == nullptr) {
      animation->fadeIn(animationName);
    }
  }
}

AnimationState* Animation::gotoAndPlayByTime(const std::string& animationName, float time,
                                             int playTimes) {
  AnimationState* state = fadeIn(animationName, 0.0f, playTimes, 0, "", AnimationFadeOutMode::All);
  if (state != nullptr) state->setCurrentTime(time);
  return state;
}

AnimationState* Animation::gotoAndPlayByFrame(const std::string& animationName, unsigned int frame,
                                              int playTimes) {
  AnimationState* state = fadeIn(animationName, 0.0f, playTimes, 0, "", AnimationFadeOutMode::All);
  if (state != nullptr) {
    const AnimationData* data = state->getAnimationData();
    const float time = data->frameCount > 0 ? static_cast<float>(frame) * data->duration /
                                                  static_cast<float>(data->frameCount)
                                            : 0.0f;
    state->setCurrentTime(time);
  }
  return state;
}

AnimationState* Animation::gotoAndPlayByProgress(const std::string& animationName, float progress,
                                                 int playTimes) {
  AnimationState* state = fadeIn(animationName, 0.0f, playTimes, 0, "", AnimationFadeOutMode::All);
  if (state != nullptr) {
    if (!(progress > 0.0f)) progress = 0.0f;
    state->setCurrentTime(progress * state->getTotalTime());
  }
  return state;
}

AnimationState* Animation::gotoAndStopByTime(const std::string& animationName, float time) {
  AnimationState* state = gotoAndPlayByTime(animationName, time, 1);
  if (state != nullptr) state->stop();
  return state;
}

AnimationState* Animation::gotoAndStopByFrame(const std::string& animationName,
                                              unsigned int frame) {
  AnimationState* state = gotoAndPlayByFrame(animationName, frame, 1);
  if (state != nullptr) state->stop();
  return state;
}

AnimationState* Animation::gotoAndStopByProgress(const std::string& animationName, float progress) {
  AnimationState* state = gotoAndPlayByProgress(animationName, progress, 1);
  if (state != nullptr) state->stop();
  return state;
}

AnimationState* Animation::getState(const std::string& animationName) const {
  for (AnimationState* state : _animationStates) {
    if (state->getName() == animationName) return state;
  }
  return nullptr;
}

bool Animation::hasAnimation(const std::string& animationName) const {
  return _armature != nullptr && _armature->getArmatureData() != nullptr &&
         _armature->getArmatureData()->animations.count(animationName) != 0;
}

bool Animation::isPlaying() const {
  if (!_isPlaying) return false;
  for (const AnimationState* state : _animationStates) {
    if (state->isPlaying()) return true;
  }
  return false;
}

bool Animation::isCompleted() const {
  if (_animationStates.empty()) return false;
  for (const AnimationState* state : _animationStates) {
    if (!state->isCompleted()) return false;
  }
  return true;
}

const std::string& Animation::getLastAnimationName() const {
  static const std::string empty;
  return _lastAnimationState != nullptr ? _lastAnimationState->getName() : empty;
}

std::vector<std::string> Animation::getAnimationNames() const {
  if (_armature == nullptr || _armature->getArmatureData() == nullptr) return {};
  return _armature->getArmatureData()->animationNames;
}

void Animation::_advanceStates(float passedTime) {
  if (_armature == nullptr) return;
  float delta = passedTime * timeScale;
  if (!_isPlaying || !(delta > 0.0f) || !std::isfinite(delta)) delta = 0.0f;
  // States that finished fading out go first.
  const std::vector<AnimationState*> before = _animationStates;
  for (AnimationState* state : before) {
    if (state->_isFadedOut()) removeState(state);
  }
  for (AnimationState* state : std::vector<AnimationState*>(_animationStates)) {
    state->_advanceTime(delta);
    if (state->autoFadeOutTime >= 0.0f && state->isCompleted() && !state->isFadeOut()) {
      state->fadeOut(state->autoFadeOutTime);
    }
  }
}

void Animation::_applyPoses(const std::vector<Slot*>& slots, float frameTime, CachedFrame* record) {
  if (_armature == nullptr) return;
  const std::vector<Bone*>& bones = _armature->getBones();
  for (Bone* bone : bones) {
    bone->_blendWeight = 0.0f;
    bone->_blendSum = Transform();
    bone->_blendSum.scaleX = bone->_blendSum.scaleY = 0.0f;
    bone->_additiveSum = Transform();
    bone->_additiveSum.scaleX = bone->_additiveSum.scaleY = 0.0f;
  }
  const ArmatureData* armatureData = _armature->getArmatureData();
  std::vector<ColorSum> colors(slots.size());
  std::vector<float> deformWeights(slots.size(), 0.0f);
  std::vector<std::vector<float>> deforms(slots.size());
  std::vector<bool> displaySet(slots.size(), false);
  std::vector<int> displayIndices(slots.size(), -1);
  const AnimationState* zOrderState = nullptr;
  auto timeOf = [frameTime](const AnimationState* state) {
    return std::isnan(frameTime) ? state->getCurrentTime() : frameTime;
  };

  for (AnimationState* state : _animationStates) {
    const float w = state->_getBlendWeight();
    if (!(w > 0.0f)) continue;
    const AnimationData* data = state->getAnimationData();
    const FramePlace time = data->placeAt(timeOf(state));
    for (Bone* bone : bones) {
      auto it = data->boneTimelines.find(bone->name);
      if (it == data->boneTimelines.end() || !state->containsBoneMask(bone->name)) continue;
      const BonePose pose = sampleBone(it->second, time);
      Transform& sum = state->additiveBlending ? bone->_additiveSum : bone->_blendSum;
      sum.x += pose.x * w;
      sum.y += pose.y * w;
      sum.skewY += pose.rotate * w;
      sum.skewX += (pose.rotate + pose.skew) * w;
      sum.scaleX += (pose.scaleX - 1.0f) * w;
      sum.scaleY += (pose.scaleY - 1.0f) * w;
      if (!state->additiveBlending) bone->_blendWeight += w;
    }
    for (size_t i = 0; i < slots.size(); ++i) {
      Slot* slot = slots[i];
      auto it = data->slotTimelines.find(slot->name);
      if (it != data->slotTimelines.end()) {
        if (!it->second.color.empty()) colors[i].add(sampleColor(it->second.color, time), w);
        // The display follows the newest controlling state of the highest layer.
        if (state->displayControl && !it->second.display.empty()) {
          const size_t f = frameAt(it->second.display, time);
          displayIndices[i] = it->second.display[f].displayIndex;
          slot->_setAnimationDisplayIndex(displayIndices[i]);
          displaySet[i] = true;
        }
      }
      for (const DeformTimelineData& deform : data->deformTimelines) {
        if (deform.mesh != slot->getDisplayData() || deform.slot != slot->name ||
            deform.frames.empty()) {
          continue;
        }
        const size_t f = frameAt(deform.frames, time);
        const float p = tweenAt(deform.frames, f, time);
        const std::vector<float>& a = deform.frames[f].offsets;
        const std::vector<float>& b =
            deform.frames[std::min(f + 1, deform.frames.size() - 1)].offsets;
        std::vector<float>& out = deforms[i];
        out.resize(a.size(), 0.0f);
        for (size_t k = 0; k < a.size() && k < b.size(); ++k) out[k] += mix(a[k], b[k], p) * w;
        deformWeights[i] += w;
      }
    }
    if (!data->zOrderFrames.empty()) zOrderState = state;
  }

  for (Bone* bone : bones) {
    const float norm = bone->_blendWeight > 1.0f ? bone->_blendWeight : 1.0f;
    Transform& pose = bone->_animationPose;
    const Transform& s = bone->_blendSum;
    const Transform& a = bone->_additiveSum;
    pose.x = s.x / norm + a.x;
    pose.y = s.y / norm + a.y;
    pose.skewX = s.skewX / norm + a.skewX;
    pose.skewY = s.skewY / norm + a.skewY;
    pose.scaleX = (1.0f + s.scaleX / norm) * (1.0f + a.scaleX);
    pose.scaleY = (1.0f + s.scaleY / norm) * (1.0f + a.scaleY);
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    Slot* slot = slots[i];
    CachedSlotPose* recorded = record != nullptr ? &record->slots[i] : nullptr;
    if (colors[i].weight > 0.0f && slot->getSlotData() != nullptr) {
      slot->_setColor(colors[i].result(slot->getSlotData()->color));
      if (recorded != nullptr) {
        recorded->setsColor = true;
        recorded->color = slot->getColor();
      }
    }
    if (recorded != nullptr) {
      recorded->setsDisplay = displaySet[i];
      recorded->displayIndex = displayIndices[i];
    }
    if (deformWeights[i] > 0.0f) {
      const float norm = deformWeights[i] > 1.0f ? deformWeights[i] : 1.0f;
      for (float& value : deforms[i]) value /= norm;
      slot->_deformVertices = std::move(deforms[i]);
      if (recorded != nullptr) {
        recorded->setsDeform = true;
        recorded->deform = slot->_deformVertices;
      }
    } else if (!slot->_deformVertices.empty()) {
      slot->_deformVertices.clear();
    }
  }
  // Draw order: the newest state with a z order timeline, else the setup order.
  if (zOrderState != nullptr && armatureData != nullptr) {
    const auto& frames = zOrderState->getAnimationData()->zOrderFrames;
    const FramePlace place = zOrderState->getAnimationData()->placeAt(timeOf(zOrderState));
    const ZOrderFrame& frame = frames[frameAt(frames, place)];
    const auto& dataSlots = armatureData->sortedSlots;
    for (Slot* slot : slots) {
      auto it = std::find(dataSlots.begin(), dataSlots.end(), slot->getSlotData());
      if (it == dataSlots.end()) continue;
      const size_t index = static_cast<size_t>(it - dataSlots.begin());
      const int zOrder = index < frame.zOrder.size() ? frame.zOrder[index] : (*it)->zOrder;
      if (zOrder != slot->getZOrder()) {
        slot->_setZOrder(zOrder);
        _armature->_slotsChanged();
      }
    }
    _zOrderAnimated = true;
  } else if (_zOrderAnimated) {
    restoreSetupZOrder(slots);
  }
  if (record != nullptr) {
    record->ordersSlots = zOrderState != nullptr;
    for (size_t i = 0; i < slots.size(); ++i) record->slots[i].zOrder = slots[i]->getZOrder();
  }
}

void Animation::_restoreSetupZOrder() {
  if (_armature != nullptr) restoreSetupZOrder(_armature->getSlots());
}

void Animation::restoreSetupZOrder(const std::vector<Slot*>& slots) {
  for (Slot* slot : slots) {
    if (slot->getSlotData() != nullptr && slot->getZOrder() != slot->getSlotData()->zOrder) {
      slot->_setZOrder(slot->getSlotData()->zOrder);
      _armature->_slotsChanged();
    }
  }
  _zOrderAnimated = false;
}

bool Animation::_applyCachedSlots(const CachedFrame& frame, const std::vector<Slot*>& slots) {
  if (_armature == nullptr || frame.slots.size() != slots.size()) return false;
  for (size_t i = 0; i < slots.size(); ++i) {
    const CachedSlotPose& recorded = frame.slots[i];
    if (recorded.setsDisplay) slots[i]->_setAnimationDisplayIndex(recorded.displayIndex);
    if (slots[i]->getDisplayData() != recorded.display) return false;
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    Slot* slot = slots[i];
    const CachedSlotPose& recorded = frame.slots[i];
    if (recorded.setsColor) slot->_setColor(recorded.color);
    if (recorded.setsDeform) {
      slot->_deformVertices = recorded.deform;
    } else if (!slot->_deformVertices.empty()) {
      slot->_deformVertices.clear();
    }
  }
  if (frame.ordersSlots) {
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i]->getZOrder() != frame.slots[i].zOrder) {
        slots[i]->_setZOrder(frame.slots[i].zOrder);
        _armature->_slotsChanged();
      }
    }
    _zOrderAnimated = true;
  } else if (_zOrderAnimated) {
    restoreSetupZOrder(slots);
  }
  return true;
}

}  // namespace dragonBones
