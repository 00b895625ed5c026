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

// One playing instance of an animation: its play head (with loops), speed, weight and fading,
// and the bones it may move (the bone mask: empty means all).
class AnimationState : public BaseObject {
  DRAGONBONES_TYPE_INDEX(AnimationState)

 public:
  AnimationState() = default;
  ~AnimationState() override {
    _clearing = true;
    AnimationState::_onClear();
  }

  bool displayControl = true;
  bool additiveBlending = false;
  unsigned int playTimes = 1;  // 0: forever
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
  // Moves fades and the play head; buffers the events met on the armature.
  void _advanceTime(float passedTime);
  // The weight the state blends with now: weight times fade progress.
  float _getBlendWeight() const { return weight * _fadeProgress; }
  float _getFadeProgress() const { return _fadeProgress; }
  // Faded out completely: the controller pools it.
  bool _isFadedOut() const { return _fadeState > 0 && _fadeProgress <= 0.0f; }

 protected:
  void _onClear() override;

 private:
  void event(const char* type, const std::string& name = "", Bone* bone = nullptr,
             Slot* slot = nullptr);
  // Moves the fade; gives the time left over after a fade in completed.
  float advanceFade(float passedTime);
  void advancePlayhead(float passedTime);
  void actionFramesBetween(float from, float to, bool includeFrom);
  // The frame's events and actions.
  void frameEvents(const ActionFrame& frame);
  // When the play head starts: slots the animation shows nothing on go back to their setup
  // displays (within the mask), and the draw order to the setup one.
  void showSetupDisplays();

  Armature* _armature = nullptr;
  AnimationData* _animationData = nullptr;
  std::string _group;
  int _layer = 0;
  std::vector<std::string> _boneMask;
  bool _playing = true;
  bool _started = false;
  bool _framesFromStart = true;  // frames at the start time are met on the first pass
  bool _pauseFadeIn = true;
  bool _pausePlayheadOnFadeOut = true;
  int _fadeState = 0;  // -1 fading in, 0 steady, 1 fading out
  bool _fadeEventSent = false;
  float _fadeTime = 0.0f;
  float _fadeProgress = 1.0f;
  float _fadeOutFrom = 1.0f;
  float _time = 0.0f;  // seconds from the start of the first play
  unsigned int _currentPlayTimes = 0;
  bool _completeSent = false;
};

}  // namespace dragonBones
