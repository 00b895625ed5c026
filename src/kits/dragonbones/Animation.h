#pragma once

#include <string>
#include <vector>

#include "kits/dragonbones/BaseObject.h"

namespace dragonBones {

class AnimationState;
class Armature;
class Slot;
struct CachedFrame;
struct CachedSlotPose;
struct FramePlace;

// Which states fade out when a new one fades in. Other numbers fade none out.
enum class AnimationFadeOutMode : int {
  None = 0,
  SameLayer = 1,
  SameGroup = 2,
  SameLayerAndGroup = 3,
  All = 4,
};

// An armature's animation controller: starts, blends, seeks and stops its animations.
//
// States are kept in visiting order: a new state goes right after the first state of a higher
// layer, else at the end. Each advance, every bone gets the sum of weight x offset of the states
// that reach it (un-keyed bones within a state's mask count with the setup offset, so they pull
// towards the setup pose), never divided by the total weight; a per-bone budget (see
// blendBone) lets the first two states count in full and cuts later ones of other layers.
// Slot colour, deform, displays and the draw order are not weighted: the states with display
// control set them (see AnimationState).
//
// A play with no fade time takes effect at once: the armature is advanced by 0 inside the call
// (unless it is advancing), and the events of that step are queued on its clock, delivered at
// the end of the clock's tick under way (a play from a listener: in the same pass), else of the
// next one.
//
// A state whose fade out has completed leaves the list at the start of the next advance, and
// stays whole (name, times) until the events it sent have been delivered: it is pooled at the
// start of the first delivering advance after the one that delivered them. When the last state
// leaves, the last state still in the list takes its place.
class Animation : public BaseObject {
  DRAGONBONES_TYPE_INDEX(Animation)

 public:
  Animation() = default;
  ~Animation() override {
    _clearing = true;
    Animation::_onClear();
  }

  float timeScale = 1.0f;

  // Pools every state (those that left the list too) and forgets the last one.
  void reset();
  // A name stops the first state of that name; the empty name stops the controller.
  void stop(const std::string& animationName);
  AnimationState* play(const std::string& animationName = "", int playTimes = -1);
  AnimationState* fadeIn(const std::string& animationName, float fadeInTime = -1.0f,
                         int playTimes = -1, int layer = 0, const std::string& group = "",
                         AnimationFadeOutMode fadeOutMode = AnimationFadeOutMode::SameLayerAndGroup,
                         bool additiveBlending = false, bool displayControl = true,
                         bool pauseFadeOut = true, bool pauseFadeIn = true);
  AnimationState* gotoAndPlayByTime(const std::string& animationName, float time = 0.0f,
                                    int playTimes = -1);
  AnimationState* gotoAndPlayByFrame(const std::string& animationName, unsigned int frame = 0,
                                     int playTimes = -1);
  AnimationState* gotoAndPlayByProgress(const std::string& animationName, float progress = 0.0f,
                                        int playTimes = -1);
  AnimationState* gotoAndStopByTime(const std::string& animationName, float time = 0.0f);
  AnimationState* gotoAndStopByFrame(const std::string& animationName, unsigned int frame = 0);
  AnimationState* gotoAndStopByProgress(const std::string& animationName, float progress = 0.0f);
  AnimationState* getState(const std::string& animationName) const;
  bool hasAnimation(const std::string& animationName) const;
  bool isPlaying() const;
  bool isCompleted() const;
  const std::string& getLastAnimationName() const;
  AnimationState* getLastAnimationState() const { return _lastAnimationState; }
  std::vector<std::string> getAnimationNames() const;
  const std::vector<AnimationState*>& getStates() const { return _animationStates; }

  void _init(Armature* armature);
  // Moves the states: fades, play heads, the events they meet.
  void _advanceStates(float passedTime);
  // At the start of a delivering advance: pools the states that left the list before the last
  // delivery of events.
  void _releaseRetiredStates();
  // The armature has delivered the events of an advance.
  void _eventsDelivered() { ++_deliveries; }
  // States kept after leaving the list while no delivery comes: beyond this many, the oldest
  // are pooled.
  static constexpr size_t kMaxRetiredStates = 64;
  size_t _retiredStateCount() const { return _retiredStates.size(); }
  // Sets the bones' animation pose and what the states give `slots` (display, colour, deform,
  // draw order). A `frameTime` other than NaN samples the only state there; `record`, when
  // given, keeps what each slot got, by the order of `slots`.
  void _applyPoses(const std::vector<Slot*>& slots, float frameTime, CachedFrame* record);
  // Gives `slots` (in the data's order) what a filled frame recorded, each slot only as far as
  // the playing state controls it (see AnimationState::_controlsSlot), and sets `poses[i]` to
  // the recorded pose slot i takes, or null where the slot computes its own. False, with the
  // frame's displays shown but nothing else given, when a controlled slot shows another
  // display than the recording one did.
  bool _applyCachedSlots(const CachedFrame& frame, const std::vector<Slot*>& slots,
                         std::vector<const CachedSlotPose*>& poses);
  // Whether the states control every slot of `slots` (no slot names another state or group as
  // its controller): only then does what they give the slots suit every armature of the data.
  bool _controlsEverySlot(const std::vector<Slot*>& slots) const;
  // Puts the armature's slots back in their setup draw order.
  void _restoreSetupZOrder();

 protected:
  void _onClear() override;
  void _forgetChild(BaseObject* child) override;

 private:
  enum class SeekBy { Time, Frame, Progress };
  // Adds a state (fading out the others as the mode says) without advancing the armature.
  AnimationState* addState(const std::string& animationName, float fadeInTime, int playTimes,
                           int layer, const std::string& group, AnimationFadeOutMode fadeOutMode,
                           bool additiveBlending, bool displayControl, bool pauseFadeOut,
                           bool pauseFadeIn);
  // An instant state shows at once: the armature advances by 0.
  AnimationState* showAtOnce(AnimationState* state);
  AnimationState* goTo(const std::string& animationName, SeekBy by, float value, int playTimes,
                       bool play);
  // Sets the slots what `state` gives them at `place`; `record` keeps it for the pose cache.
  void applySlots(AnimationState* state, const std::vector<Slot*>& slots, const FramePlace& place,
                  CachedFrame* record);
  // Takes a faded-out state off the list; it is kept until its events are delivered.
  void retireState(AnimationState* state);
  void releaseRetired(size_t index);
  // Shown child armatures that follow this armature's animation and have an animation of that
  // name but no state of it fade it in.
  void startInChildren(const std::string& animationName);
  // Puts back the setup draw order after an animation that set another.
  void restoreSetupZOrder(const std::vector<Slot*>& slots);

  Armature* _armature = nullptr;
  std::vector<AnimationState*> _animationStates;  // by layer, then age
  // States off the list, with the delivery count when they left.
  std::vector<std::pair<AnimationState*, unsigned int>> _retiredStates;
  unsigned int _deliveries = 0;
  AnimationState* _lastAnimationState = nullptr;
  bool _isPlaying = false;
  bool _zOrderAnimated = false;
  bool _timeScaleWarned = false;
  bool _poseWarned = false;  // logged once per armature
};

}  // namespace dragonBones
