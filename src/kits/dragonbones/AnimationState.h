#pragma once

#include <string>
#include <vector>

#include "kits/dragonbones/BaseObject.h"
#include "kits/dragonbones/DragonBonesData.h"

namespace dragonBones {

class Armature;
class Bone;
class Slot;

// How a state was started (Animation::fadeIn's arguments).
struct AnimationConfig {
  float fadeInTime = 0.0f;
  unsigned int playTimes = 1;
  int layer = 0;
  std::string group;
  bool additiveBlending = false;
  bool displayControl = true;
  bool pauseFadeIn = true;
};

// What a state last gave one slot, so that it sets a value again only when that value
// changes (the slot keeps what was set until then).
struct SlotTrack {
  const Slot* slot = nullptr;
  int displayFrame = -1;  // the display keyframe the play head last arrived at
  bool colorSet = false;
  ColorTransform color;
  bool deformSet = false;
  const void* deformTimeline = nullptr;  // null: the slot's un-keyed value (none)
  size_t deformFrame = 0;
  float deformProgress = 0.0f;
};

// One playing instance of an animation: its play head (with loops), speed, weight and fading,
// and the bones it may move (the bone mask: empty means all).
//
// A state fading in waits with its play head (unless started with pauseFadeIn off): the fade
// time accumulates the passed time (after the controller's time scale, not the state's), and on
// the advance the fade completes the play head starts and moves by that advance's whole passed
// time; `start` comes then. Each advance emits the state's events in the order fade start, fade
// complete, start, frames. A state that fades out loses display control at once; it is pooled
// at the start of the advance after the one that completed its fade. A state of weight 0 does
// nothing (but a fade out still runs, silently, so that it goes).
class AnimationState : public BaseObject {
  DRAGONBONES_TYPE_INDEX(AnimationState)

 public:
  AnimationState() = default;
  ~AnimationState() override {
    _clearing = true;
    AnimationState::_onClear();
  }

  bool displayControl = true;
  bool additiveBlending = false;  // kept for scripts; blending is the same either way
  unsigned int playTimes = 1;     // 0: forever
  float timeScale = 1.0f;
  float weight = 1.0f;
  // When not negative: fade out over this time once the state completes.
  float autoFadeOutTime = -1.0f;
  float fadeTotalTime = 0.0f;

  void play() { _playing = true; }
  void stop() { _playing = false; }
  // Fades the state out over `fadeOutTime` (0: at once); the controller pools it when done.
  void fadeOut(float fadeOutTime, bool pausePlayhead = true);
  bool isPlaying() const { return _playing && !isCompleted(); }
  bool isCompleted() const;
  bool isFadeIn() const { return _fadeState < 0; }
  bool isFadeOut() const { return _fadeState > 0; }
  unsigned int getCurrentPlayTimes() const { return _currentPlayTimes; }
  // The play head within the current play.
  float getCurrentTime() const;
  // Negative counts as 0.
  void setCurrentTime(float value);
  float getTotalTime() const;
  const std::string& getName() const;
  const std::string& getGroup() const { return _group; }
  int getLayer() const { return _layer; }
  AnimationData* getAnimationData() const { return _animationData; }

  // Adds the bone, and when recursive the bones below it, as far as the animation moves them.
  void addBoneMask(const std::string& name, bool recursive = true);
  void removeBoneMask(const std::string& name, bool recursive = true);
  void removeAllBoneMask() { _boneMask.clear(); }
  bool hasBoneMask() const { return !_boneMask.empty(); }
  bool containsBoneMask(const std::string& name) const;

  void _init(Armature* armature, AnimationData* data, const AnimationConfig& config);
  // Moves fades and the play head by `passedTime` (already scaled by the controller); buffers
  // the events met on the armature.
  void _advanceTime(float passedTime);
  // The weight the state blends with now: |weight| times fade progress (0 for a weight that is
  // not a finite number).
  float _getBlendWeight() const { return usableWeight() * _fadeProgress; }
  float _getFadeProgress() const { return _fadeProgress; }
  // Weight 0: the state gives no pose, sets no slot and sends no event.
  bool _isIdle() const { return usableWeight() == 0.0f; }
  // Faded out completely and reported so: the controller pools it.
  bool _isFadedOut() const { return _fadeState > 0 && _fadeDone; }
  bool _isPlayheadStarted() const { return _playheadStarted; }
  // Whether the state sets the slot's colour and deform: display control, not fading out, and
  // the slot's controller (when it names one) is this state's name or group.
  bool _controlsSlot(const Slot& slot) const;
  // Whether it also sets the slot's display (and the draw order): only once its play head runs.
  bool _drivesDisplays() const { return _playheadStarted; }
  // Fading in during this advance (the advance that completes the fade included): colour and
  // deform move part of the way towards the state's values.
  bool _blendsSlotsIn() const { return _fadeState < 0 || _fadeInCompletedNow; }
  // What the state last gave `slot`, the entry at `index` of a list of `count` slots.
  SlotTrack& _slotTrack(size_t index, size_t count, const Slot* slot);
  // The slots took values from elsewhere (a cached frame): the next computed pose sets every
  // value afresh.
  void _forgetSlotTracks() { _slotTracks.clear(); }

 protected:
  void _onClear() override;

 private:
  void event(const char* type, const std::string& name = "", Bone* bone = nullptr,
             Slot* slot = nullptr);
  float usableWeight() const;
  // Moves the fade; `silent` sends no fade events.
  void advanceFade(float passedTime, bool silent);
  void advancePlayhead(float passedTime);
  void actionFramesBetween(float from, float to, bool includeFrom);
  void severalEnds(float from, float to, bool includeFrom, float first, float last);
  void framesWithin(float playStart, float after, float upTo, bool includeAfter);
  // Returns true when it was the last play.
  bool playEnds(float k);
  // The frame's events and actions.
  void frameEvents(const ActionFrame& frame);
  // When the play head starts: slots the animation shows nothing on go back to their setup
  // displays (within the mask), and the draw order to the setup one.
  void showSetupDisplays();
  // Logs a bad value set from script, once per state and kind.
  void warnOnce(unsigned int kind, float value);

  Armature* _armature = nullptr;
  AnimationData* _animationData = nullptr;
  std::string _group;
  int _layer = 0;
  std::vector<std::string> _boneMask;
  std::vector<SlotTrack> _slotTracks;
  bool _playing = true;
  bool _playheadStarted = false;
  bool _framesFromStart = true;  // frames at the start time are met on the first pass
  bool _pauseFadeIn = true;
  bool _pausePlayheadOnFadeOut = true;
  int _fadeState = 0;  // -1 fading in, 0 steady, 1 fading out
  bool _fadeEventSent = false;
  bool _fadeDone = false;  // a fade out that completed
  bool _fadeInCompletedNow = false;
  float _fadeTime = 0.0f;
  float _fadeProgress = 1.0f;
  float _fadeOutFrom = 1.0f;
  float _time = 0.0f;  // seconds from the start of the first play
  unsigned int _currentPlayTimes = 0;
  bool _completeSent = false;
  unsigned int _warned = 0;  // kinds of bad values logged
};

}  // namespace dragonBones
