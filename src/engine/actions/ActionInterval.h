#pragma once

#include <cstdint>

#include "engine/actions/Action.h"
#include "engine/base/Types.h"
#include "engine/math/Vec2.h"

namespace gale {

// An action that runs over its duration.
//
// Timing: the first step after startWithTarget counts as elapsed time 0, every later step adds
// its dt; each step applies update(elapsed / duration), clamped to 0..1, and the action is done
// once the elapsed time reaches the duration. A duration of 0, below 0 or NaN makes the action
// instant: its first step applies the end state (update(1)) and it is done.
//
// Updates go through runUpdate, so the script side hears of each one (the action-update event).
class ActionInterval : public FiniteTimeAction {
 public:
  // Sets the duration and starts the clock afresh; always true.
  bool initWithDuration(float duration);
  float getElapsed() const { return _elapsed; }
  // A strength factor for effects that scale their amplitude; stored for them (1 by default).
  float getAmplitudeRate() const { return _amplitudeRate; }
  void setAmplitudeRate(float rate) { _amplitudeRate = rate; }

  ActionInterval* clone() const override = 0;
  ActionInterval* reverse() const override { return nullptr; }
  bool isDone() const override;
  void startWithTarget(Node* target) override;
  void step(float dt) override;

 protected:
  ActionInterval();
  // Whether the duration is a positive number (otherwise the action is instant).
  bool hasDuration() const { return _duration > 0.0f; }
  // Whether an init member has run. Actions that go to a value change nothing before: an action
  // made by the default constructor (as script's `new`) has no value to go to.
  bool isInitialised() const { return _initialised; }

  float _elapsed = 0.0f;
  bool _initialised = false;
  bool _firstTick = true;
  float _amplitudeRate = 1.0f;
};

// Waits for its duration.
class DelayTime : public ActionInterval {
 public:
  static DelayTime* create(float duration);
  DelayTime() = default;
  DelayTime* clone() const override;
  DelayTime* reverse() const override;
};

// Makes the target blink `times` times over the duration: each blink is hidden for the first half
// of its share of time and shown for the second; the target's visibility at start comes back at
// the end and when the action stops.
class Blink : public ActionInterval {
 public:
  static Blink* create(float duration, int times);
  Blink() = default;
  bool initWithDuration(float duration, int times);
  Blink* clone() const override;
  Blink* reverse() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float time) override;

 private:
  int _times = 0;
  bool _originalVisible = true;
};

// Moves the target by a distance. Moves are additive: several running moves (a Spawn, or actions
// run side by side) add up, since each one applies only its own progress to wherever the target
// is.
class MoveBy : public ActionInterval {
 public:
  static MoveBy* create(float duration, const Vec2& deltaPosition);
  MoveBy() = default;
  bool initWithDuration(float duration, const Vec2& deltaPosition);
  MoveBy* clone() const override;
  MoveBy* reverse() const override;
  void startWithTarget(Node* target) override;
  void update(float time) override;

 protected:
  Vec2 _positionDelta;
  Vec2 _startPosition;
  Vec2 _previousPosition;
};

// Moves the target to a position (the distance is taken when it starts).
class MoveTo : public MoveBy {
 public:
  static MoveTo* create(float duration, const Vec2& position);
  MoveTo() = default;
  bool initWithDuration(float duration, const Vec2& position);
  MoveTo* clone() const override;
  MoveTo* reverse() const override { return nullptr; }
  void startWithTarget(Node* target) override;

 private:
  Vec2 _endPosition;
};

// Moves the target by a distance in `jumps` parabolic hops of the given height (additive, as
// MoveBy).
class JumpBy : public ActionInterval {
 public:
  static JumpBy* create(float duration, const Vec2& position, float height, int jumps);
  JumpBy() = default;
  bool initWithDuration(float duration, const Vec2& position, float height, int jumps);
  JumpBy* clone() const override;
  JumpBy* reverse() const override;
  void startWithTarget(Node* target) override;
  void update(float time) override;

 protected:
  Vec2 _delta;
  float _height = 0.0f;
  int _jumps = 0;
  Vec2 _startPosition;
  Vec2 _previousPosition;
};

// Jumps the target to a position (the distance is taken when it starts).
class JumpTo : public JumpBy {
 public:
  static JumpTo* create(float duration, const Vec2& position, float height, int jumps);
  JumpTo() = default;
  bool initWithDuration(float duration, const Vec2& position, float height, int jumps);
  JumpTo* clone() const override;
  JumpTo* reverse() const override { return nullptr; }
  void startWithTarget(Node* target) override;

 private:
  Vec2 _endPosition;
};

// Turns the target by an angle in degrees (clockwise); the two-angle form turns the rotation
// skews (x and y) apart.
class RotateBy : public ActionInterval {
 public:
  static RotateBy* create(float duration, float deltaAngle);
  static RotateBy* create(float duration, float deltaAngleX, float deltaAngleY);
  RotateBy() = default;
  bool initWithDuration(float duration, float deltaAngle);
  bool initWithDuration(float duration, float deltaAngleX, float deltaAngleY);
  RotateBy* clone() const override;
  RotateBy* reverse() const override;
  void startWithTarget(Node* target) override;
  void update(float time) override;

 protected:
  Vec2 _deltaAngle;
  Vec2 _startAngle;
};

// Turns the target to an angle the shorter way: it ends at an angle that differs from the one
// asked for by whole turns, having turned at most 180 degrees (the turn is taken when it starts).
class RotateTo : public RotateBy {
 public:
  static RotateTo* create(float duration, float dstAngle);
  static RotateTo* create(float duration, float dstAngleX, float dstAngleY);
  RotateTo() = default;
  bool initWithDuration(float duration, float dstAngle);
  bool initWithDuration(float duration, float dstAngleX, float dstAngleY);
  RotateTo* clone() const override;
  RotateTo* reverse() const override { return nullptr; }
  void startWithTarget(Node* target) override;

 private:
  Vec2 _dstAngle;
};

// Scales the target to the given scales (x, y and z; the one-scale form sets all three, the
// two-scale form leaves z at 1).
class ScaleTo : public ActionInterval {
 public:
  static ScaleTo* create(float duration, float scale);
  static ScaleTo* create(float duration, float scaleX, float scaleY);
  static ScaleTo* create(float duration, float scaleX, float scaleY, float scaleZ);
  ScaleTo() = default;
  bool initWithDuration(float duration, float scale);
  bool initWithDuration(float duration, float scaleX, float scaleY);
  bool initWithDuration(float duration, float scaleX, float scaleY, float scaleZ);
  ScaleTo* clone() const override;
  ScaleTo* reverse() const override { return nullptr; }
  void startWithTarget(Node* target) override;
  void update(float time) override;

 protected:
  // The scales to reach (ScaleTo) or the factors to multiply by (ScaleBy).
  float _endScaleX = 1.0f;
  float _endScaleY = 1.0f;
  float _endScaleZ = 1.0f;
  float _startScaleX = 1.0f;
  float _startScaleY = 1.0f;
  float _startScaleZ = 1.0f;
  float _deltaX = 0.0f;
  float _deltaY = 0.0f;
  float _deltaZ = 0.0f;
};

// Multiplies the target's scales by the given factors.
class ScaleBy : public ScaleTo {
 public:
  static ScaleBy* create(float duration, float scale);
  static ScaleBy* create(float duration, float scaleX, float scaleY);
  static ScaleBy* create(float duration, float scaleX, float scaleY, float scaleZ);
  ScaleBy() = default;
  ScaleBy* clone() const override;
  // Null when a factor is 0 (nothing undoes it).
  ScaleBy* reverse() const override;
  void startWithTarget(Node* target) override;
};

// Skews the target to the given angles in degrees, the shorter way (as RotateTo).
class SkewTo : public ActionInterval {
 public:
  static SkewTo* create(float duration, float skewX, float skewY);
  SkewTo() = default;
  bool initWithDuration(float duration, float skewX, float skewY);
  SkewTo* clone() const override;
  SkewTo* reverse() const override { return nullptr; }
  void startWithTarget(Node* target) override;
  void update(float time) override;

 protected:
  // The angles to reach (SkewTo) or to add (SkewBy).
  float _skewX = 0.0f;
  float _skewY = 0.0f;
  float _startSkewX = 0.0f;
  float _startSkewY = 0.0f;
  float _deltaX = 0.0f;
  float _deltaY = 0.0f;
};

// Skews the target by the given angles.
class SkewBy : public SkewTo {
 public:
  static SkewBy* create(float duration, float deltaSkewX, float deltaSkewY);
  SkewBy() = default;
  bool initWithDuration(float duration, float deltaSkewX, float deltaSkewY);
  SkewBy* clone() const override;
  SkewBy* reverse() const override;
  void startWithTarget(Node* target) override;
};

// Changes the target's colour by signed amounts per channel (each channel stays in 0..255).
class TintBy : public ActionInterval {
 public:
  static TintBy* create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
  TintBy() = default;
  bool initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
  TintBy* clone() const override;
  TintBy* reverse() const override;
  void startWithTarget(Node* target) override;
  void update(float time) override;

 private:
  int16_t _deltaR = 0;
  int16_t _deltaG = 0;
  int16_t _deltaB = 0;
  Color3B _from;
};

// Changes the target's colour to the given one.
class TintTo : public ActionInterval {
 public:
  static TintTo* create(float duration, uint8_t red, uint8_t green, uint8_t blue);
  static TintTo* create(float duration, const Color3B& color);
  TintTo() = default;
  bool initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue);
  TintTo* clone() const override;
  TintTo* reverse() const override { return nullptr; }
  void startWithTarget(Node* target) override;
  void update(float time) override;

 private:
  Color3B _to;
  Color3B _from;
};

// Changes the target's opacity to the given value.
class FadeTo : public ActionInterval {
 public:
  static FadeTo* create(float duration, uint8_t opacity);
  FadeTo() = default;
  bool initWithDuration(float duration, uint8_t opacity);
  FadeTo* clone() const override;
  FadeTo* reverse() const override { return nullptr; }
  void startWithTarget(Node* target) override;
  void update(float time) override;
  // The opacity the target had when this action last started, or `fallback` before any start.
  uint8_t startOpacity(uint8_t fallback) const { return _started ? _fromOpacity : fallback; }

 protected:
  uint8_t _toOpacity = 0;
  uint8_t _fromOpacity = 0;
  bool _started = false;
};

// What FadeIn and FadeOut share: a fade to their own opacity (full or none) or, with a reverse
// action set, back to the opacity at which that action last started. The reverse action is
// retained; a fade cannot be its own.
class ReversibleFade : public FadeTo {
 public:
  ~ReversibleFade() override;
  void setReverseAction(FadeTo* action);
  void startWithTarget(Node* target) override;

 protected:
  explicit ReversibleFade(uint8_t ownOpacity) : _ownOpacity(ownOpacity) {}

 private:
  uint8_t _ownOpacity;
  FadeTo* _reverseAction = nullptr;
};

// Fades the target in (to full opacity) or out (to none). reverse() gives the opposite fade with
// this one as its reverse action.
class FadeIn : public ReversibleFade {
 public:
  static FadeIn* create(float duration);
  FadeIn() : ReversibleFade(255) {}
  FadeIn* clone() const override;
  FadeTo* reverse() const override;
};

class FadeOut : public ReversibleFade {
 public:
  static FadeOut* create(float duration);
  FadeOut() : ReversibleFade(0) {}
  FadeOut* clone() const override;
  FadeTo* reverse() const override;
};

}  // namespace gale
