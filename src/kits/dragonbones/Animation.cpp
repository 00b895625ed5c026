/*
 * Runs the animations of one armature: it starts and fades states, moves their time, and blends
 * them into bone poses and slot values. The play, fade and goto calls end in addState, which puts
 * a new state into _animationStates; the order of that list decides which state claims a bone's
 * weight first. _advanceStates moves the times that _applyPoses then reads to fill the bones'
 * poses and the slots' colour, display, deform and draw order. _applyPoses can also record the
 * slot values, and _applyCachedSlots replays them. States that have faded out wait in
 * _retiredStates before they return to the pool.
 */
#include "kits/dragonbones/Animation.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/base/Log.h"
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
  // The keys must be sorted by frame. With keys at 0, 10 and 20, frame 12 finds the key at 20 and
  // steps back to index 1. A frame before the first key gives 0, and so does an empty list, so
  // callers check for that before indexing.
  auto it =
      std::upper_bound(frames.begin(), frames.end(), place.frame,
                       [](unsigned int frame, const Frame& key) { return frame < key.frame; });
  return it == frames.begin() ? 0 : static_cast<size_t>(it - frames.begin()) - 1;
}

// The eased progress towards the next key, or -1 when the key holds its value.
template <class Frame>
float tweenAt(const std::vector<Frame>& frames, size_t index, const FramePlace& place) {
  // For a key at frame 10 with span 10, position 12.5 gives 0.25 before easing. The last key has
  // nothing to move towards and holds; the clamp covers positions outside the key's span.
  const Frame& key = frames[index];
  if (!key.tweens() || index + 1 >= frames.size()) return -1.0f;
  const float progress =
      (place.position - static_cast<float>(key.frame)) / static_cast<float>(key.span);
  return key.ease(std::min(1.0f, std::max(0.0f, progress)));
}

// Negative progress is the hold sign from tweenAt and returns `a` exactly.
float mix(float a, float b, float progress) { return progress < 0.0f ? a : a + (b - a) * progress; }

// The defaults are the neutral offset from the setup pose, so a track without keys changes
// nothing.
struct BonePose {
  float x = 0.0f, y = 0.0f, rotate = 0.0f, skew = 0.0f, scaleX = 1.0f, scaleY = 1.0f;
};

// Translate, rotate and scale have separate key lists, so each finds its own key and progress for
// the same place.
BonePose sampleBone(const BoneTimelineData& timeline, const FramePlace& place) {
  BonePose pose;
  if (!timeline.translate.empty()) {
    const size_t i = frameAt(timeline.translate, place);
    const float p = tweenAt(timeline.translate, i, place);
    const TranslateFrame& f = timeline.translate[i];
    // The index of the next key is held at the last one to stay in range; there tweenAt has
    // returned -1, so `n` does not count.
    const TranslateFrame& n = timeline.translate[std::min(i + 1, timeline.translate.size() - 1)];
    pose.x = mix(f.x, n.x, p);
    pose.y = mix(f.y, n.y, p);
  }
  if (!timeline.rotate.empty()) {
    const size_t i = frameAt(timeline.rotate, place);
    const float p = tweenAt(timeline.rotate, i, place);
    const RotateFrame& f = timeline.rotate[i];
    const RotateFrame& n = timeline.rotate[std::min(i + 1, timeline.rotate.size() - 1)];
    // The distance to cover is the key's own turn, not the difference to the next key's rotate, so
    // the direction and size of the turn are free of the end angle. From 3.0 with turn 0.5, half
    // way gives 3.25.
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

// The order of the channels must match colorOf, which reads them back by position.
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
  // Offsets are whole numbers, so a mixed value goes to the nearest one: 99.6 becomes 100, where a
  // plain cast would give 99.
  c.alphaOffset = static_cast<int>(std::lround(v[4]));
  c.redOffset = static_cast<int>(std::lround(v[5]));
  c.greenOffset = static_cast<int>(std::lround(v[6]));
  c.blueOffset = static_cast<int>(std::lround(v[7]));
  return c;
}

// The list must not be empty: both the key read and the `size() - 1` below depend on it.
// applySlots checks this before calling.
ColorTransform sampleColor(const std::vector<ColorFrame>& frames, const FramePlace& place) {
  const size_t i = frameAt(frames, place);
  const float p = tweenAt(frames, i, place);
  const Channels a = channelsOf(frames[i].color);
  const Channels b = channelsOf(frames[std::min(i + 1, frames.size() - 1)].color);
  Channels out;
  for (size_t k = 0; k < out.size(); ++k) out[k] = mix(a[k], b[k], p);
  return colorOf(out);
}

// `from` moved by `amount` (0..1) of the way to `to`.
ColorTransform colorTowards(const ColorTransform& from, const ColorTransform& to, float amount) {
  // Returning the target itself makes a full step land on it exactly, without float error.
  if (amount >= 1.0f) return to;
  const Channels a = channelsOf(from);
  const Channels b = channelsOf(to);
  Channels out;
  for (size_t k = 0; k < out.size(); ++k) out[k] = a[k] + (b[k] - a[k]) * amount;
  return colorOf(out);
}

// Moves a slot's deform offsets by `amount` of the way to the deform timeline's value at frame
// `frame` and tween progress `progress`, or to no deform without a timeline.
void deformTowards(std::vector<float>& offsets, const DeformTimelineData* timeline, size_t frame,
                   float progress, float amount) {
  if (timeline == nullptr) {
    if (amount >= 1.0f) {
      offsets.clear();
    } else {
      // Each offset shrinks towards zero: 8 with amount 0.25 becomes 6. A full step empties the
      // list instead, which stands for no deform.
      for (float& value : offsets) value -= value * amount;
    }
    return;
  }
  // The timeline needs at least one frame; applySlots passes over timelines without one.
  const std::vector<float>& a = timeline->frames[frame].offsets;
  const std::vector<float>& b =
      timeline->frames[std::min(frame + 1, timeline->frames.size() - 1)].offsets;
  // A mesh with another number of offsets keeps the values that fit and starts the new ones at
  // zero. Where the next key is shorter, the current key's value is held.
  if (offsets.size() != a.size()) offsets.resize(a.size(), 0.0f);
  for (size_t k = 0; k < a.size(); ++k) {
    const float target = k < b.size() ? mix(a[k], b[k], progress) : a[k];
    offsets[k] = amount >= 1.0f ? target : offsets[k] + (target - offsets[k]) * amount;
  }
}

// Adds what `state` gives the bones it reaches to their blend: weight x offset, the weight
// taken from each bone's budget. The first state to reach a bone sets its layer and layer
// weight with a whole budget; a later one counts its weight times the budget left, and then,
// when its layer differs from the bone's, either uses the budget up (the layer's weight covers
// it) or takes what the layer used from it and opens its own layer. The last bone the state
// reaches (in bone order) skips that step.
void blendBones(const AnimationState& state, const AnimationData& data,
                const std::vector<Bone*>& bones, const FramePlace& place) {
  const float weight = state._getBlendWeight();
  const int layer = state.getLayer();
  const Bone* last = nullptr;
  // The search runs from the back so that the last reached bone is known before the main loop,
  // which treats it differently.
  for (auto it = bones.rbegin(); it != bones.rend(); ++it) {
    if (state.containsBoneMask((*it)->name)) {
      last = *it;
      break;
    }
  }
  for (Bone* bone : bones) {
    if (!state.containsBoneMask(bone->name)) continue;
    BoneBlend& blend = bone->_blend;
    float w = weight;
    if (!blend.reached) {
      blend.reached = true;
      blend.layer = layer;
      blend.layerWeight = w;
      blend.leftWeight = 1.0f;
    } else {
      // States earlier in the list have already taken their share, so this one's weight is cut to
      // what remains; with a budget of 0 it adds nothing.
      w *= blend.leftWeight;
      blend.layerWeight += w;
    }
    if (w != 0.0f) {
      // A bone the animation does not key takes part with the setup offset (zero).
      auto it = data.boneTimelines.find(bone->name);
      if (it != data.boneTimelines.end()) {
        const BonePose pose = sampleBone(it->second, place);
        Transform& sum = blend.sum;
        sum.x += pose.x * w;
        sum.y += pose.y * w;
        // Rotation goes into both skews, so without a skew key they stay equal and the bone only
        // turns; the skew key moves skewX alone.
        sum.skewY += pose.rotate * w;
        sum.skewX += (pose.rotate + pose.skew) * w;
        // Scale is summed as its distance from 1, and _applyPoses adds the 1 back. Scale 2 at
        // weight 0.5 plus scale 1 at weight 0.5 gives 1.5; summing raw scales would shrink a bone
        // whose weights total less than 1.
        sum.scaleX += (pose.scaleX - 1.0f) * w;
        sum.scaleY += (pose.scaleY - 1.0f) * w;
      }
    }
    if (bone == last || !(blend.leftWeight > 0.0f) || blend.layer == layer) continue;
    // Take weights 0.2, 0.3 and 1 on layers 2, 1 and 0. The second state raises the layer weight
    // to 0.5, which is below the budget of 1, so 0.5 is left. The third counts 1 x 0.5 and uses
    // that up, for a total of 1.
    if (blend.layerWeight >= blend.leftWeight) {
      blend.leftWeight = 0.0f;
    } else {
      blend.leftWeight -= blend.layerWeight;
      blend.layerWeight = 0.0f;
      blend.layer = layer;
    }
  }
}

bool isFinitePose(const Transform& t) {
  return std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.skewX) &&
         std::isfinite(t.skewY) && std::isfinite(t.scaleX) && std::isfinite(t.scaleY);
}

}  // namespace

// Gives back both the running and the retired states, then sets the fields to their starting
// values so that nothing carries over into a later use.
void Animation::_onClear() {
  for (AnimationState* state : _animationStates) state->returnToPool();
  _animationStates.clear();
  for (const auto& retired : _retiredStates) retired.first->returnToPool();
  _retiredStates.clear();
  _deliveries = 0;
  _lastAnimationState = nullptr;
  timeScale = 1.0f;
  _armature = nullptr;
  _isPlaying = false;
  _zOrderAnimated = false;
  _timeScaleWarned = false;
  _poseWarned = false;
}

void Animation::_init(Armature* armature) { _armature = armature; }

// Removes a child from both lists without returning it to the pool. The child is used as a bare
// address for comparison, so none of its contents are read.
void Animation::_forgetChild(BaseObject* child) {
  const void* gone = child;
  _animationStates.erase(std::remove(_animationStates.begin(), _animationStates.end(), gone),
                         _animationStates.end());
  _retiredStates.erase(
      std::remove_if(_retiredStates.begin(), _retiredStates.end(),
                     [gone](const std::pair<AnimationState*, unsigned int>& retired) {
                       return retired.first == gone;
                     }),
      _retiredStates.end());
  if (_lastAnimationState == gone) {
    // The fallback is the last entry of the list, which need not be the most recently started
    // state, since addState may insert further forward.
    _lastAnimationState = _animationStates.empty() ? nullptr : _animationStates.back();
  }
}

void Animation::reset() {
  // The lists are emptied before a state is returned, so code reached from returnToPool finds no
  // states here and cannot disturb the vector being walked. The armature and _isPlaying stay as
  // they are.
  std::vector<AnimationState*> states = std::move(_animationStates);
  _animationStates.clear();
  for (const auto& retired : _retiredStates) states.push_back(retired.first);
  _retiredStates.clear();
  _lastAnimationState = nullptr;
  for (AnimationState* state : states) state->returnToPool();
}

// Takes a state out of play but keeps the object for now, noting the current _deliveries, so a
// pointer to it still in use during that delivery does not point to a pooled object.
void Animation::retireState(AnimationState* state) {
  _animationStates.erase(std::remove(_animationStates.begin(), _animationStates.end(), state),
                         _animationStates.end());
  if (_lastAnimationState == state) {
    _lastAnimationState = _animationStates.empty() ? nullptr : _animationStates.back();
  }
  _retiredStates.emplace_back(state, _deliveries);
  // An armature that nothing advances keeps only the newest.
  if (_retiredStates.size() > kMaxRetiredStates) releaseRetired(0);
}

void Animation::releaseRetired(size_t index) {
  AnimationState* state = _retiredStates[index].first;
  // The entry goes before the state is returned, so the list does not hold a pooled object while
  // returnToPool runs.
  _retiredStates.erase(_retiredStates.begin() + static_cast<std::ptrdiff_t>(index));
  state->returnToPool();
}

void Animation::_releaseRetiredStates() {
  for (size_t i = 0; i < _retiredStates.size();) {
    // Testing for a different number, not a smaller one, keeps working if the unsigned counter
    // wraps round. After a release the next entry has moved into index i, so i stays.
    if (_retiredStates[i].second != _deliveries) {
      releaseRetired(i);
    } else {
      ++i;
    }
  }
}

// An empty name halts the whole animation through _isPlaying while its states keep their place and
// times; a name stops just the first state found under it.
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
    // Resuming reuses the existing state and returns null, so null from play does not by itself
    // mean failure. When the last state is already playing, the same animation starts again as a
    // new state instead.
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
  return showAtOnce(addState(animationName, fadeInTime, playTimes, layer, group, fadeOutMode,
                             additiveBlending, displayControl, pauseFadeOut, pauseFadeIn));
}

// Builds and inserts a state without posing the armature, which lets goTo set the time before
// showAtOnce makes the result visible.
AnimationState* Animation::addState(const std::string& animationName, float fadeInTime,
                                    int playTimes, int layer, const std::string& group,
                                    AnimationFadeOutMode fadeOutMode, bool additiveBlending,
                                    bool displayControl, bool pauseFadeOut, bool pauseFadeIn) {
  if (_armature == nullptr || _armature->getArmatureData() == nullptr) return nullptr;
  const auto& animations = _armature->getArmatureData()->animations;
  auto found = animations.find(animationName);
  // An unknown name ends here before _isPlaying or a running state is touched, so the current
  // animations carry on.
  if (found == animations.end()) return nullptr;
  AnimationData* data = found->second;
  _isPlaying = true;
  if (!std::isfinite(fadeInTime)) {
    gale::log(
        "DragonBones: fadeIn \"%s\": fade time %g is not usable; the animation's own is taken",
        animationName.c_str(), static_cast<double>(fadeInTime));
    fadeInTime = -1.0f;
  }
  // Negative: the animation's own. The first state of an armature never fades.
  if (fadeInTime < 0.0f) fadeInTime = data->fadeInTime;
  // The negated comparison also catches NaN in the animation's own fade time, which the check
  // above has not seen.
  if (!(fadeInTime >= 0.0f) || !std::isfinite(fadeInTime) || _animationStates.empty()) {
    fadeInTime = 0.0f;
  }
  const unsigned int times = playTimes < 0 ? data->playTimes : static_cast<unsigned int>(playTimes);

  // The fade outs are started before the new state joins the list, so it cannot fade itself out. A
  // mode not named in the switch leaves the others running.
  for (AnimationState* state : _animationStates) {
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
    // Even an instant play fades the others out (over no time): they report it, and go at the
    // start of the advance after.
    if (fades) state->fadeOut(fadeInTime, pauseFadeOut);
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
  // Right after the first state of a higher layer, else last.
  auto higher = std::find_if(_animationStates.begin(), _animationStates.end(),
                             [layer](const AnimationState* s) { return s->getLayer() > layer; });
  // Position matters because blendBones serves earlier states first. With layers 2 and 0 present,
  // a new layer 1 gives 2, 1, 0; a new layer 3 finds none higher and goes last, giving 2, 0, 3.
  _animationStates.insert(higher == _animationStates.end() ? higher : higher + 1, state);
  _lastAnimationState = state;
  startInChildren(animationName);
  return state;
}

// Starts the same animation in child armatures whose slots inherit it. The child's fadeIn comes
// back to this method for its own children, so the start spreads down the whole tree.
void Animation::startInChildren(const std::string& animationName) {
  for (Slot* slot : _armature->getSlots()) {
    Armature* child = slot->getChildArmature();
    if (child == nullptr || !slot->inheritAnimation) continue;
    Animation* animation = child->getAnimation();
    // A child that already has a state of this name is left alone, so its animation does not jump
    // back to the start.
    if (animation != nullptr && animation->hasAnimation(animationName) &&
        animation->getState(animationName) == nullptr) {
      animation->fadeIn(animationName);
    }
  }
}

AnimationState* Animation::showAtOnce(AnimationState* state) {
  // A state that fades in has no weight to show yet and waits for the next advance; an instant one
  // is posed now, so the old pose is not seen for another frame.
  if (state == nullptr || state->fadeTotalTime > 0.0f || _armature == nullptr) return state;
  _armature->_advanceAtOnce();
  // A program reached from that step (a child armature's events) may have disposed of this.
  return BaseObject::isLive(state) && !state->isInPool() ? state : nullptr;
}

// Starts the animation on layer 0 with everything else fading out over no time, then seeks. Time,
// stop and pose come in that order, so the first pose shown is already the one asked for.
AnimationState* Animation::goTo(const std::string& animationName, SeekBy by, float value,
                                int playTimes, bool play) {
  AnimationState* state = addState(animationName, 0.0f, play ? playTimes : 1, 0, "",
                                   AnimationFadeOutMode::All, false, true, true, true);
  if (state == nullptr) return nullptr;
  const AnimationData* data = state->getAnimationData();
  float time = value;
  if (by == SeekBy::Frame) {
    // Frame 15 of 60 in an animation lasting 2 gives 0.5. Without frames the start is used, which
    // avoids a division by zero.
    time =
        data->frameCount > 0 ? value * data->duration / static_cast<float>(data->frameCount) : 0.0f;
  } else if (by == SeekBy::Progress) {
    // Negative progress and NaN both fail the comparison and give the start; half of a total time
    // of 3 gives 1.5.
    time = (value > 0.0f ? value : 0.0f) * state->getTotalTime();
  }
  state->setCurrentTime(time);
  if (!play) state->stop();
  return showAtOnce(state);
}

AnimationState* Animation::gotoAndPlayByTime(const std::string& animationName, float time,
                                             int playTimes) {
  return goTo(animationName, SeekBy::Time, time, playTimes, true);
}

AnimationState* Animation::gotoAndPlayByFrame(const std::string& animationName, unsigned int frame,
                                              int playTimes) {
  return goTo(animationName, SeekBy::Frame, static_cast<float>(frame), playTimes, true);
}

AnimationState* Animation::gotoAndPlayByProgress(const std::string& animationName, float progress,
                                                 int playTimes) {
  return goTo(animationName, SeekBy::Progress, progress, playTimes, true);
}

AnimationState* Animation::gotoAndStopByTime(const std::string& animationName, float time) {
  return goTo(animationName, SeekBy::Time, time, 1, false);
}

AnimationState* Animation::gotoAndStopByFrame(const std::string& animationName,
                                              unsigned int frame) {
  return goTo(animationName, SeekBy::Frame, static_cast<float>(frame), 1, false);
}

AnimationState* Animation::gotoAndStopByProgress(const std::string& animationName, float progress) {
  return goTo(animationName, SeekBy::Progress, progress, 1, false);
}

// Names need not be unique, as an old state can still be fading out beside its replacement; the
// first in list order is returned. Retired states are not searched.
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

// Without states there is nothing to complete, so the result is false instead of the true that the
// loop alone would give.
bool Animation::isCompleted() const {
  if (_animationStates.empty()) return false;
  for (const AnimationState* state : _animationStates) {
    if (!state->isCompleted()) return false;
  }
  return true;
}

const std::string& Animation::getLastAnimationName() const {
  // The static string gives the returned reference something that outlives the call.
  static const std::string empty;
  return _lastAnimationState != nullptr ? _lastAnimationState->getName() : empty;
}

std::vector<std::string> Animation::getAnimationNames() const {
  if (_armature == nullptr || _armature->getArmatureData() == nullptr) return {};
  return _armature->getArmatureData()->animationNames;
}

void Animation::_advanceStates(float passedTime) {
  if (_armature == nullptr) return;
  float scale = timeScale;
  // A negative, infinite or NaN scale counts as 0. The flag limits the log to one line per run of
  // bad values and clears once the scale is usable again.
  if (!(scale >= 0.0f) || !std::isfinite(scale)) {
    if (!_timeScaleWarned) {
      gale::log(
          "DragonBones: armature \"%s\": animation time scale %g is not usable; its "
          "animations stand still",
          _armature->getName().c_str(), static_cast<double>(scale));
    }
    _timeScaleWarned = true;
    scale = 0.0f;
  } else {
    _timeScaleWarned = false;
  }
  float delta = passedTime * scale;
  // A stopped animation and a negative or NaN time give 0, so states do not run backwards; they
  // are still advanced, just by no time.
  if (!_isPlaying || !(delta > 0.0f) || !std::isfinite(delta)) delta = 0.0f;
  // States whose fade out completed in the last advance leave the list first.
  for (size_t i = 0; i < _animationStates.size();) {
    AnimationState* state = _animationStates[i];
    if (state->_isFadedOut()) {
      // retireState erases the entry, which moves the next state into index i, so i must not step
      // on.
      retireState(state);
    } else {
      ++i;
    }
  }
  // Advancing a state adds or removes none.
  for (AnimationState* state : _animationStates) {
    state->_advanceTime(delta);
    // A negative autoFadeOutTime means no automatic fade. The isFadeOut test keeps a fade already
    // under way from being started again at each advance.
    if (state->autoFadeOutTime >= 0.0f && state->isCompleted() && !state->isFadeOut()) {
      state->fadeOut(state->autoFadeOutTime);
    }
  }
}

// Sums the states into each bone's blend first and writes the poses afterwards, since a pose is
// final only when each state has added its part. `record`, when given, needs an entry for each
// slot, in the same order as `slots`.
void Animation::_applyPoses(const std::vector<Slot*>& slots, float frameTime, CachedFrame* record) {
  if (_armature == nullptr) return;
  const std::vector<Bone*>& bones = _armature->getBones();
  // The blends are added to with +=, so values left from the previous pose would count twice.
  for (Bone* bone : bones) bone->_blend.reset();
  const AnimationState* zOrderState = nullptr;
  FramePlace zOrderPlace;
  bool displaysDriven = false;
  for (AnimationState* state : _animationStates) {
    if (state->_isIdle()) continue;
    const AnimationData* data = state->getAnimationData();
    // NaN for frameTime means that each state uses its own time; a real value puts them all at
    // that one moment.
    const FramePlace place =
        data->placeAt(std::isnan(frameTime) ? state->getCurrentTime() : frameTime);
    blendBones(*state, *data, bones, place);
    applySlots(state, slots, place, record);
    if (state->displayControl && !state->isFadeOut() && state->_drivesDisplays()) {
      displaysDriven = true;
      if (!data->zOrderFrames.empty()) {
        // Later states overwrite earlier ones, so the last suitable state in the list sets the
        // draw order. One that is fading out no longer takes part.
        zOrderState = state;
        zOrderPlace = place;
      }
    }
  }
  for (Bone* bone : bones) {
    const Transform& sum = bone->_blend.sum;
    Transform& pose = bone->_animationPose;
    pose.x = sum.x;
    pose.y = sum.y;
    pose.skewX = sum.skewX;
    pose.skewY = sum.skewY;
    pose.scaleX = 1.0f + sum.scaleX;
    pose.scaleY = 1.0f + sum.scaleY;
    if (!isFinitePose(pose)) {
      if (!_poseWarned) {
        gale::log(
            "DragonBones: armature \"%s\": bone \"%s\" blends to no finite pose (weights "
            "too large); it takes its setup pose",
            _armature->getName().c_str(), bone->name.c_str());
      }
      _poseWarned = true;
      // A bone that cannot be posed falls back to its setup pose, which keeps infinities and NaN
      // out of the transforms. _poseWarned is not cleared here, so later cases go unlogged until
      // _onClear.
      pose = Transform();
    }
  }
  // Draw order: the last state driving displays that has a z order timeline; without one, the
  // order holds until a state drives displays, then it is the setup order.
  const ArmatureData* armatureData = _armature->getArmatureData();
  if (zOrderState != nullptr && armatureData != nullptr) {
    const auto& frames = zOrderState->getAnimationData()->zOrderFrames;
    const ZOrderFrame& frame = frames[frameAt(frames, zOrderPlace)];
    const auto& dataSlots = armatureData->sortedSlots;
    for (Slot* slot : slots) {
      // The key's values are indexed by position in the armature data's sortedSlots, which can
      // differ from the order of `slots`, so the place is looked up. A slot that is not in that
      // list keeps its order.
      auto it = std::find(dataSlots.begin(), dataSlots.end(), slot->getSlotData());
      if (it == dataSlots.end()) continue;
      const size_t index = static_cast<size_t>(it - dataSlots.begin());
      // A key with too few entries leaves the remaining slots at their setup order.
      const int zOrder = index < frame.zOrder.size() ? frame.zOrder[index] : (*it)->zOrder;
      if (zOrder != slot->getZOrder()) {
        slot->_setZOrder(zOrder);
        _armature->_slotsChanged();
      }
    }
    // Remembers that the order was changed, so that it can be put back once no timeline sets it.
    _zOrderAnimated = true;
  } else if (_zOrderAnimated && displaysDriven) {
    restoreSetupZOrder(slots);
  }
  if (record != nullptr) {
    // The orders are stored even when no timeline set them; this flag tells _applyCachedSlots
    // whether to use them.
    record->ordersSlots = zOrderState != nullptr;
    for (size_t i = 0; i < slots.size(); ++i) record->slots[i].zOrder = slots[i]->getZOrder();
  }
}

// Writes one state's slot values. States are applied in list order, so a later one builds on or
// replaces what an earlier one wrote to the same slot.
void Animation::applySlots(AnimationState* state, const std::vector<Slot*>& slots,
                           const FramePlace& place, CachedFrame* record) {
  const AnimationData* data = state->getAnimationData();
  // While fading in, colour moves by progress^4 of the way and deform by progress^2; otherwise a
  // value is set when it changes.
  const float fade = state->_getFadeProgress();
  const bool fadingIn = state->_blendsSlotsIn();
  // Half way through a fade in, colour moves by 0.0625 of the way and deform by 0.25.
  const float colorAmount = fadingIn ? fade * fade * fade * fade : 1.0f;
  const float deformAmount = fadingIn ? fade * fade : 1.0f;
  for (size_t i = 0; i < slots.size(); ++i) {
    Slot* slot = slots[i];
    if (!state->_controlsSlot(*slot)) continue;
    // The track holds what this state last set on this slot; comparing with it tells whether a
    // value has changed since.
    SlotTrack& track = state->_slotTrack(i, slots.size(), slot);
    CachedSlotPose* recorded = record != nullptr ? &record->slots[i] : nullptr;
    auto found = data->slotTimelines.find(slot->name);
    const SlotTimelineData* timeline =
        found != data->slotTimelines.end() ? &found->second : nullptr;

    // Colour: the keyed one, else the setup colour.
    if (slot->getSlotData() != nullptr) {
      const ColorTransform target = timeline != nullptr && !timeline->color.empty()
                                        ? sampleColor(timeline->color, place)
                                        : slot->getSlotData()->color;
      if (fadingIn) {
        // The start is the slot's present colour, including what earlier states wrote in this
        // pass, so the fade moves on from whatever is showing.
        slot->_setColor(colorTowards(slot->getColor(), target, colorAmount));
      } else if (!track.colorSet || track.color != target) {
        // A colour set by other code stays until the target changes, because an unchanged target
        // is not written again.
        slot->_setColor(target);
      }
      track.colorSet = true;
      track.color = target;
      if (recorded != nullptr) {
        recorded->setsColor = true;
        // The slot's resulting colour is recorded, not the target, so a part-way mix is kept as
        // shown.
        recorded->color = slot->getColor();
      }
    }

    // Display: set when the play head arrives at a keyframe.
    if (state->_drivesDisplays() && timeline != nullptr && !timeline->display.empty()) {
      const size_t f = frameAt(timeline->display, place);
      const int index = timeline->display[f].displayIndex;
      // Comparing key indices, not display indices, means that a display chosen by other code
      // holds until the play head reaches another key.
      if (track.displayFrame != static_cast<int>(f)) {
        track.displayFrame = static_cast<int>(f);
        slot->_setAnimationDisplayIndex(index);
      }
      if (recorded != nullptr) {
        recorded->setsDisplay = true;
        // Recorded even when the key was set earlier, because a replay may begin at this frame and
        // still needs the display.
        recorded->displayIndex = index;
      }
    }

    // Deform of the mesh shown: the keyed one, else none.
    const DeformTimelineData* deform = nullptr;
    for (const DeformTimelineData& candidate : data->deformTimelines) {
      // The mesh is compared with the display now showing, so this search must come after the
      // display step above; otherwise a new display would get the deform of the old one.
      if (candidate.mesh == slot->getDisplayData() && candidate.slot == slot->name &&
          !candidate.frames.empty()) {
        deform = &candidate;
        break;
      }
    }
    size_t frame = 0;
    float progress = -1.0f;
    if (deform != nullptr) {
      frame = frameAt(deform->frames, place);
      progress = tweenAt(deform->frames, frame, place);
    }
    // A switch from a timeline to none also counts as a change, which clears the old mesh's
    // deform.
    const bool changed = !track.deformSet || track.deformTimeline != deform ||
                         track.deformFrame != frame || track.deformProgress != progress;
    if (fadingIn || changed) {
      deformTowards(slot->_deformVertices, deform, frame, progress, deformAmount);
    }
    track.deformSet = true;
    track.deformTimeline = deform;
    track.deformFrame = frame;
    track.deformProgress = progress;
    if (recorded != nullptr) {
      recorded->setsDeform = true;
      recorded->deform = slot->_deformVertices;
    }
  }
}

void Animation::_restoreSetupZOrder() {
  if (_armature != nullptr) restoreSetupZOrder(_armature->getSlots());
}

// Needs a non-null _armature; _restoreSetupZOrder checks that for outside callers. Slots without
// data have no setup order and are left as they are.
void Animation::restoreSetupZOrder(const std::vector<Slot*>& slots) {
  for (Slot* slot : slots) {
    if (slot->getSlotData() != nullptr && slot->getZOrder() != slot->getSlotData()->zOrder) {
      slot->_setZOrder(slot->getSlotData()->zOrder);
      _armature->_slotsChanged();
    }
  }
  _zOrderAnimated = false;
}

// Replays a recorded frame into the slots and fills `poses` with the entry used for each, or null
// for a slot the state does not control. On false, some displays may already be set and `poses`
// may be partly filled, so the slots still need a computed pose.
bool Animation::_applyCachedSlots(const CachedFrame& frame, const std::vector<Slot*>& slots,
                                  std::vector<const CachedSlotPose*>& poses) {
  // A record is used with exactly one state, and its entries are matched to slots by index, so the
  // counts must agree.
  if (_armature == nullptr || _animationStates.size() != 1 || frame.slots.size() != slots.size()) {
    return false;
  }
  AnimationState* state = _animationStates.front();
  // The slots take the recorded values now; a pose computed later must set its own afresh.
  state->_forgetSlotTracks();
  poses.assign(slots.size(), nullptr);
  for (size_t i = 0; i < slots.size(); ++i) {
    const CachedSlotPose& recorded = frame.slots[i];
    if (!state->_controlsSlot(*slots[i])) continue;
    if (recorded.setsDisplay) slots[i]->_setAnimationDisplayIndex(recorded.displayIndex);
    // The display is set first and then compared, since recorded offsets fit just the display they
    // were taken from. Colours and deforms wait for the second loop, so a mismatch leaves them
    // untouched.
    if (slots[i]->getDisplayData() != recorded.display) return false;
    poses[i] = &recorded;
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    if (poses[i] == nullptr) continue;
    Slot* slot = slots[i];
    const CachedSlotPose& recorded = frame.slots[i];
    if (recorded.setsColor) slot->_setColor(recorded.color);
    if (recorded.setsDeform) slot->_deformVertices = recorded.deform;
  }
  // Draw order is replayed for slots the state does not control too, as _applyPoses also orders
  // them without that test.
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

// One uncontrolled slot in one state is enough for false; with no states or no slots the result is
// true.
bool Animation::_controlsEverySlot(const std::vector<Slot*>& slots) const {
  for (const AnimationState* state : _animationStates) {
    for (const Slot* slot : slots) {
      if (!state->_controlsSlot(*slot)) return false;
    }
  }
  return true;
}

}  // namespace dragonBones
