/*
 * Turns elapsed time into gradual changes of a node's position, rotation, scale, skew, colour,
 * opacity or visibility. The base class keeps the clock: each step becomes a fraction from 0 to 1,
 * handed to the concrete action's update by way of runUpdate. startWithTarget has to come before
 * stepping, because it resets the clock and records the target's current values, from which update
 * works. Actions with a fixed destination work out their delta from those values, so a restart
 * adapts to wherever the target is then. Clones are built from the init parameters alone and carry
 * no progress.
 */
#include "engine/actions/ActionInterval.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/actions/ActionFactory.h"
#include "engine/base/Log.h"

namespace gale {

namespace {

float lerp(float from, float delta, float time) { return from + delta * time; }

// The turn from `from` to `to` the shorter way, in -180..180 degrees.
float shorterTurn(float from, float to) {
  // std::remainder rounds to the nearest whole number of turns, which makes the result signed:
  // from 350 to 10 the difference is -340, and the turn comes out as +20 rather than -340.
  const float turn = std::remainder(to - from, 360.0f);
  // A NaN or infinite angle makes the remainder NaN; turning by 0 keeps that out of the node's
  // rotation or skew.
  return std::isfinite(turn) ? turn : 0.0f;
}

// A colour or opacity channel at `time` between `from` and `from + delta`, kept in 0..255.
uint8_t channelAt(int from, int delta, float time) {
  // The sum is made in float so that it may leave the byte range before it is clamped: from 200
  // with delta 100, time 0.25 gives 225, while time 0.75 gives 275 and is returned as 255.
  const float value = static_cast<float>(from) + static_cast<float>(delta) * time;
  // Written as a negated comparison so that NaN, for which every comparison is false, also ends up
  // as 0. Both range checks must precede the cast, since converting an out-of-range float to
  // uint8_t is undefined.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<uint8_t>(value);
}

// Negates a tint delta without leaving int16_t: -32768 has no positive counterpart in the type, so
// it becomes 32767.
int16_t negated(int16_t value) {
  return value == std::numeric_limits<int16_t>::min() ? std::numeric_limits<int16_t>::max()
                                                      : static_cast<int16_t>(-value);
}

}  // namespace

// --- ActionInterval -----------------------------------------------------------------------------

ActionInterval::ActionInterval() { setSendsUpdateEvents(true); }

// Also sets the flag that isInitialised() reports, without which the actions with a destination
// leave the target alone. Calling this on a running action restarts its clock but does not record
// the target's values again; only startWithTarget does that.
bool ActionInterval::initWithDuration(float duration) {
  _initialised = true;
  _duration = duration;
  _elapsed = 0.0f;
  _firstTick = true;
  return true;
}

// Without a positive duration there is no time to compare with, so having taken the first step is
// what counts as finished.
bool ActionInterval::isDone() const { return hasDuration() ? _elapsed >= _duration : !_firstTick; }

void ActionInterval::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  _elapsed = 0.0f;
  _firstTick = true;
}

// With duration 1 and three steps of 0.5, the updates get 0, 0.5 and 1, and the action is done
// after the third. The dt of the first step is dropped, so a long frame just before the start
// cannot skip the beginning.
void ActionInterval::step(float dt) {
  if (_firstTick) {
    _firstTick = false;
    _elapsed = 0.0f;
  } else {
    _elapsed += sanitizedStep(dt);
  }
  // The test for a duration comes first because it keeps a zero or NaN duration out of the
  // division. The clamp makes a step that overshoots land exactly on the end state.
  const float time = hasDuration() ? std::min(1.0f, std::max(0.0f, _elapsed / _duration)) : 1.0f;
  runUpdate(time);
}

// --- DelayTime ----------------------------------------------------------------------------------

DelayTime* DelayTime::create(float duration) { return createWithDuration<DelayTime>(duration); }

// A wait changes nothing on the target, so both its copy and its reverse are simply a wait of
// equal length.
DelayTime* DelayTime::clone() const { return create(_duration); }
DelayTime* DelayTime::reverse() const { return create(_duration); }

// --- Blink --------------------------------------------------------------------------------------

Blink* Blink::create(float duration, int times) {
  return createWithDuration<Blink>(duration, times);
}

bool Blink::initWithDuration(float duration, int times) {
  ActionInterval::initWithDuration(duration);
  _times = times;
  return true;
}

Blink* Blink::clone() const { return create(_duration, _times); }
Blink* Blink::reverse() const { return create(_duration, _times); }

// Records the visibility that update and stop put back; a null target leaves the default of
// visible.
void Blink::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  _originalVisible = target != nullptr ? target->isVisible() : true;
}

// Stopping may fall in a hidden half, so the visibility is put back here too. This comes before
// the base stop so as not to depend on what that does with the target.
void Blink::stop() {
  if (Node* target = getTarget()) target->setVisible(_originalVisible);
  ActionInterval::stop();
}

void Blink::update(float time) {
  Node* target = getTarget();
  if (target == nullptr) return;
  // The end needs its own case because the pattern below would hide the target there: at time 1
  // with 2 blinks, the remainder is 0. The same branch keeps a count of 0 or less out of the
  // division.
  if (time >= 1.0f || _times <= 0) {
    target->setVisible(_originalVisible);
    return;
  }
  const float slice = 1.0f / static_cast<float>(_times);
  // With 2 blinks a slice is 0.5: time 0.1 is hidden, 0.3 lies past the half at 0.25 and is shown,
  // and 0.6 leaves a remainder of 0.1 and is hidden again.
  target->setVisible(std::fmod(time, slice) > slice / 2.0f);
}

// --- MoveBy, MoveTo -----------------------------------------------------------------------------

MoveBy* MoveBy::create(float duration, const Vec2& deltaPosition) {
  return createWithDuration<MoveBy>(duration, deltaPosition);
}

bool MoveBy::initWithDuration(float duration, const Vec2& deltaPosition) {
  ActionInterval::initWithDuration(duration);
  _positionDelta = deltaPosition;
  return true;
}

MoveBy* MoveBy::clone() const { return create(_duration, _positionDelta); }
MoveBy* MoveBy::reverse() const { return create(_duration, -_positionDelta); }

void MoveBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // Both positions start out equal so that the first update sees no outside movement.
  if (target != nullptr) _previousPosition = _startPosition = target->getPosition();
}

void MoveBy::update(float time) {
  Node* target = getTarget();
  if (target == nullptr) return;
  // What moved the target since the last update (another action, a script) is kept.
  _startPosition += target->getPosition() - _previousPosition;
  // With start x 0 and delta 100, time 0.5 puts the target at 50. If something else then moves it
  // to 60, the start becomes 10, and time 0.6 gives 70: the outside 10 is kept.
  const Vec2 position = _startPosition + _positionDelta * time;
  target->setPosition(position);
  // Must hold what this action last wrote; otherwise the next update would take the action's own
  // progress for outside movement and add it twice.
  _previousPosition = position;
}

MoveTo* MoveTo::create(float duration, const Vec2& position) {
  return createWithDuration<MoveTo>(duration, position);
}

bool MoveTo::initWithDuration(float duration, const Vec2& position) {
  ActionInterval::initWithDuration(duration);
  _endPosition = position;
  return true;
}

MoveTo* MoveTo::clone() const { return create(_duration, _endPosition); }

// The base call records the start position, then the distance is worked out from it. Updates stay
// additive, so anything else that moves the target during the run shifts the final position by the
// same amount. Before any init the delta stays zero and the target is not sent to the origin.
void MoveTo::startWithTarget(Node* target) {
  MoveBy::startWithTarget(target);
  if (target != nullptr && isInitialised()) _positionDelta = _endPosition - target->getPosition();
}

// --- JumpBy, JumpTo -----------------------------------------------------------------------------

JumpBy* JumpBy::create(float duration, const Vec2& position, float height, int jumps) {
  return createWithDuration<JumpBy>(duration, position, height, jumps);
}

bool JumpBy::initWithDuration(float duration, const Vec2& position, float height, int jumps) {
  ActionInterval::initWithDuration(duration);
  _delta = position;
  _height = height;
  // With 0 jumps the hop term in update is 0 at all times, so the target glides in a straight
  // line; negative counts are treated the same way.
  _jumps = std::max(jumps, 0);
  return true;
}

JumpBy* JumpBy::clone() const { return create(_duration, _delta, _height, _jumps); }
// Only the travel is negated. The height keeps its sign, so the way back hops in the same
// direction as the way out.
JumpBy* JumpBy::reverse() const { return create(_duration, -_delta, _height, _jumps); }

void JumpBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (target != nullptr) _previousPosition = _startPosition = target->getPosition();
}

void JumpBy::update(float time) {
  Node* target = getTarget();
  if (target == nullptr) return;
  // Each hop is a parabola over its share of time: 0 at both ends, the height in the middle.
  const float hop = std::fmod(time * static_cast<float>(_jumps), 1.0f);
  // hop * (1 - hop) peaks at 1/4, hence the factor 4. With 2 jumps and height 10, time 0.25 gives
  // hop 0.5 and a lift of 10, on top of a quarter of the y travel. At time 1 hop is 0, leaving
  // just the full travel.
  const float y = _height * 4.0f * hop * (1.0f - hop) + _delta.y * time;
  const float x = _delta.x * time;
  _startPosition += target->getPosition() - _previousPosition;
  const Vec2 position = _startPosition + Vec2(x, y);
  target->setPosition(position);
  _previousPosition = position;
}

JumpTo* JumpTo::create(float duration, const Vec2& position, float height, int jumps) {
  return createWithDuration<JumpTo>(duration, position, height, jumps);
}

bool JumpTo::initWithDuration(float duration, const Vec2& position, float height, int jumps) {
  // The base stores the destination as its delta for now; startWithTarget replaces it with the
  // real distance. The destination is kept separately, since clone needs it after a start has
  // overwritten the delta.
  JumpBy::initWithDuration(duration, position, height, jumps);
  _endPosition = position;
  return true;
}

JumpTo* JumpTo::clone() const { return create(_duration, _endPosition, _height, _jumps); }

void JumpTo::startWithTarget(Node* target) {
  JumpBy::startWithTarget(target);
  if (target != nullptr && isInitialised()) _delta = _endPosition - target->getPosition();
}

// --- RotateBy, RotateTo -------------------------------------------------------------------------

RotateBy* RotateBy::create(float duration, float deltaAngle) {
  return createWithDuration<RotateBy>(duration, deltaAngle);
}

RotateBy* RotateBy::create(float duration, float deltaAngleX, float deltaAngleY) {
  return createWithDuration<RotateBy>(duration, deltaAngleX, deltaAngleY);
}

bool RotateBy::initWithDuration(float duration, float deltaAngle) {
  return initWithDuration(duration, deltaAngle, deltaAngle);
}

bool RotateBy::initWithDuration(float duration, float deltaAngleX, float deltaAngleY) {
  ActionInterval::initWithDuration(duration);
  _deltaAngle = Vec2(deltaAngleX, deltaAngleY);
  return true;
}

RotateBy* RotateBy::clone() const { return create(_duration, _deltaAngle.x, _deltaAngle.y); }
RotateBy* RotateBy::reverse() const { return create(_duration, -_deltaAngle.x, -_deltaAngle.y); }

void RotateBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (target != nullptr) _startAngle = Vec2(target->getRotationSkewX(), target->getRotationSkewY());
}

// Writes absolute angles computed from the recorded start, so unlike MoveBy it overwrites whatever
// else changed these angles since then. Two such actions on one target do not add up.
void RotateBy::update(float time) {
  Node* target = getTarget();
  if (target == nullptr) return;
  target->setRotationSkewX(lerp(_startAngle.x, _deltaAngle.x, time));
  target->setRotationSkewY(lerp(_startAngle.y, _deltaAngle.y, time));
}

RotateTo* RotateTo::create(float duration, float dstAngle) {
  return createWithDuration<RotateTo>(duration, dstAngle);
}

RotateTo* RotateTo::create(float duration, float dstAngleX, float dstAngleY) {
  return createWithDuration<RotateTo>(duration, dstAngleX, dstAngleY);
}

bool RotateTo::initWithDuration(float duration, float dstAngle) {
  return initWithDuration(duration, dstAngle, dstAngle);
}

bool RotateTo::initWithDuration(float duration, float dstAngleX, float dstAngleY) {
  ActionInterval::initWithDuration(duration);
  _dstAngle = Vec2(dstAngleX, dstAngleY);
  return true;
}

RotateTo* RotateTo::clone() const { return create(_duration, _dstAngle.x, _dstAngle.y); }

// The base call must come first, as it fills in _startAngle, which the turn is measured from. Each
// axis picks its shorter way separately, so x and y may turn in opposite directions.
void RotateTo::startWithTarget(Node* target) {
  RotateBy::startWithTarget(target);
  if (target == nullptr || !isInitialised()) return;
  _deltaAngle =
      Vec2(shorterTurn(_startAngle.x, _dstAngle.x), shorterTurn(_startAngle.y, _dstAngle.y));
}

// --- ScaleTo, ScaleBy ---------------------------------------------------------------------------

ScaleTo* ScaleTo::create(float duration, float scale) {
  return createWithDuration<ScaleTo>(duration, scale);
}

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
  return createWithDuration<ScaleTo>(duration, scaleX, scaleY);
}

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY, float scaleZ) {
  return createWithDuration<ScaleTo>(duration, scaleX, scaleY, scaleZ);
}

bool ScaleTo::initWithDuration(float duration, float scale) {
  return initWithDuration(duration, scale, scale, scale);
}

bool ScaleTo::initWithDuration(float duration, float scaleX, float scaleY) {
  return initWithDuration(duration, scaleX, scaleY, 1.0f);
}

bool ScaleTo::initWithDuration(float duration, float scaleX, float scaleY, float scaleZ) {
  ActionInterval::initWithDuration(duration);
  _endScaleX = scaleX;
  _endScaleY = scaleY;
  _endScaleZ = scaleZ;
  return true;
}

ScaleTo* ScaleTo::clone() const { return create(_duration, _endScaleX, _endScaleY, _endScaleZ); }

void ScaleTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (target == nullptr) return;
  _startScaleX = target->getScaleX();
  _startScaleY = target->getScaleY();
  _startScaleZ = target->getScaleZ();
  _deltaX = _endScaleX - _startScaleX;
  _deltaY = _endScaleY - _startScaleY;
  _deltaZ = _endScaleZ - _startScaleZ;
}

void ScaleTo::update(float time) {
  Node* target = getTarget();
  // The end scales default to 1, so without the initialised check an action that never had an init
  // would pull the target's scale to 1.
  if (target == nullptr || !isInitialised()) return;
  target->setScaleX(lerp(_startScaleX, _deltaX, time));
  target->setScaleY(lerp(_startScaleY, _deltaY, time));
  target->setScaleZ(lerp(_startScaleZ, _deltaZ, time));
}

ScaleBy* ScaleBy::create(float duration, float scale) {
  return createWithDuration<ScaleBy>(duration, scale);
}

ScaleBy* ScaleBy::create(float duration, float scaleX, float scaleY) {
  return createWithDuration<ScaleBy>(duration, scaleX, scaleY);
}

ScaleBy* ScaleBy::create(float duration, float scaleX, float scaleY, float scaleZ) {
  return createWithDuration<ScaleBy>(duration, scaleX, scaleY, scaleZ);
}

ScaleBy* ScaleBy::clone() const { return create(_duration, _endScaleX, _endScaleY, _endScaleZ); }

ScaleBy* ScaleBy::reverse() const {
  // One zero factor is enough to refuse, since its reciprocal would be infinite. Callers have to
  // handle the null; otherwise a factor of 2 is reversed by 0.5.
  if (_endScaleX == 0.0f || _endScaleY == 0.0f || _endScaleZ == 0.0f) return nullptr;
  return create(_duration, 1.0f / _endScaleX, 1.0f / _endScaleY, 1.0f / _endScaleZ);
}

// The base call records the start scales but treats the factors as destinations, so its deltas are
// replaced here. Start 2 with factor 3 gives delta 4 and ends at 6, where the base's delta of 1
// would end at 3.
void ScaleBy::startWithTarget(Node* target) {
  ScaleTo::startWithTarget(target);
  if (target == nullptr) return;
  _deltaX = _startScaleX * _endScaleX - _startScaleX;
  _deltaY = _startScaleY * _endScaleY - _startScaleY;
  _deltaZ = _startScaleZ * _endScaleZ - _startScaleZ;
}

// --- SkewTo, SkewBy -----------------------------------------------------------------------------

SkewTo* SkewTo::create(float duration, float skewX, float skewY) {
  return createWithDuration<SkewTo>(duration, skewX, skewY);
}

bool SkewTo::initWithDuration(float duration, float skewX, float skewY) {
  ActionInterval::initWithDuration(duration);
  _skewX = skewX;
  _skewY = skewY;
  return true;
}

SkewTo* SkewTo::clone() const { return create(_duration, _skewX, _skewY); }

void SkewTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (target == nullptr) return;
  _startSkewX = target->getSkewX();
  _startSkewY = target->getSkewY();
  _deltaX = shorterTurn(_startSkewX, _skewX);
  _deltaY = shorterTurn(_startSkewY, _skewY);
}

void SkewTo::update(float time) {
  Node* target = getTarget();
  if (target == nullptr || !isInitialised()) return;
  target->setSkewX(lerp(_startSkewX, _deltaX, time));
  target->setSkewY(lerp(_startSkewY, _deltaY, time));
}

SkewBy* SkewBy::create(float duration, float deltaSkewX, float deltaSkewY) {
  return createWithDuration<SkewBy>(duration, deltaSkewX, deltaSkewY);
}

bool SkewBy::initWithDuration(float duration, float deltaSkewX, float deltaSkewY) {
  return SkewTo::initWithDuration(duration, deltaSkewX, deltaSkewY);
}

SkewBy* SkewBy::clone() const { return create(_duration, _skewX, _skewY); }
SkewBy* SkewBy::reverse() const { return create(_duration, -_skewX, -_skewY); }

// Replaces the base's deltas, which treat the angles as destinations and shorten them to at most
// half a turn. Here the full amount is applied, so a skew by 270 stays 270 instead of becoming
// -90.
void SkewBy::startWithTarget(Node* target) {
  SkewTo::startWithTarget(target);
  _deltaX = _skewX;
  _deltaY = _skewY;
}

// --- TintBy, TintTo -----------------------------------------------------------------------------

TintBy* TintBy::create(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue) {
  return createWithDuration<TintBy>(duration, deltaRed, deltaGreen, deltaBlue);
}

bool TintBy::initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen,
                              int16_t deltaBlue) {
  ActionInterval::initWithDuration(duration);
  _deltaR = deltaRed;
  _deltaG = deltaGreen;
  _deltaB = deltaBlue;
  return true;
}

TintBy* TintBy::clone() const { return create(_duration, _deltaR, _deltaG, _deltaB); }

TintBy* TintBy::reverse() const {
  return create(_duration, negated(_deltaR), negated(_deltaG), negated(_deltaB));
}

void TintBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (target != nullptr) _from = target->getColor();
}

// Works from the recorded colour rather than the current one, so clamping does not build up from
// step to step; other colour changes made during the run are overwritten.
void TintBy::update(float time) {
  Node* target = getTarget();
  if (target == nullptr) return;
  target->setColor(Color3B(channelAt(_from.r, _deltaR, time), channelAt(_from.g, _deltaG, time),
                           channelAt(_from.b, _deltaB, time)));
}

TintTo* TintTo::create(float duration, uint8_t red, uint8_t green, uint8_t blue) {
  return createWithDuration<TintTo>(duration, red, green, blue);
}

TintTo* TintTo::create(float duration, const Color3B& color) {
  return create(duration, color.r, color.g, color.b);
}

bool TintTo::initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue) {
  ActionInterval::initWithDuration(duration);
  _to = Color3B(red, green, blue);
  return true;
}

TintTo* TintTo::clone() const { return create(_duration, _to); }

void TintTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (target != nullptr) _from = target->getColor();
}

void TintTo::update(float time) {
  Node* target = getTarget();
  if (target == nullptr || !isInitialised()) return;
  // The channels are promoted to int before subtracting, so going from 200 to 50 gives -150 rather
  // than wrapping round.
  target->setColor(Color3B(channelAt(_from.r, _to.r - _from.r, time),
                           channelAt(_from.g, _to.g - _from.g, time),
                           channelAt(_from.b, _to.b - _from.b, time)));
}

// --- FadeTo, FadeIn, FadeOut --------------------------------------------------------------------

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
  return createWithDuration<FadeTo>(duration, opacity);
}

bool FadeTo::initWithDuration(float duration, uint8_t opacity) {
  ActionInterval::initWithDuration(duration);
  _toOpacity = opacity;
  return true;
}

FadeTo* FadeTo::clone() const { return create(_duration, _toOpacity); }

void FadeTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (target == nullptr) return;
  _fromOpacity = target->getOpacity();
  // Lets startOpacity tell a recorded opacity of 0 from never having started. A start without a
  // target does not count.
  _started = true;
}

void FadeTo::update(float time) {
  Node* target = getTarget();
  if (target == nullptr || !isInitialised()) return;
  target->setOpacity(channelAt(_fromOpacity, _toOpacity - _fromOpacity, time));
}

ReversibleFade::~ReversibleFade() {
  if (_reverseAction != nullptr) _reverseAction->release();
}

void ReversibleFade::setReverseAction(FadeTo* action) {
  // Retaining itself would keep the reference count from ever reaching zero, so the request is
  // logged and the current reverse action stays in place.
  if (action == this) {
    log("setReverseAction: a fade cannot be its own reverse action");
    return;
  }
  if (action == _reverseAction) return;
  // The new action is retained before the old one is released, because the old one may hold the
  // last reference to it. Passing null just drops the current one.
  if (action != nullptr) action->retain();
  if (_reverseAction != nullptr) _reverseAction->release();
  _reverseAction = action;
}

// The destination is chosen at each start, before the base records the current opacity, and
// replaces whatever init stored. If a FadeOut started at opacity 180, the FadeIn from its
// reverse() goes back to 180; had the FadeOut never started, it would go to 255.
void ReversibleFade::startWithTarget(Node* target) {
  _toOpacity = _reverseAction != nullptr ? _reverseAction->startOpacity(_ownOpacity) : _ownOpacity;
  FadeTo::startWithTarget(target);
}

FadeIn* FadeIn::create(float duration) { return createWithDuration<FadeIn>(duration, 255); }

FadeIn* FadeIn::clone() const { return create(_duration); }

FadeTo* FadeIn::reverse() const {
  FadeOut* action = FadeOut::create(_duration);
  // The cast is needed because setReverseAction takes a non-const pointer and retains it, which
  // changes this action's reference count. The link keeps this fade alive and lets the new one
  // read its start opacity later, even if this one starts only after reverse() was called.
  action->setReverseAction(const_cast<FadeIn*>(this));
  return action;
}

FadeOut* FadeOut::create(float duration) { return createWithDuration<FadeOut>(duration, 0); }

// The copy does not take over a reverse action, so it fades to 0 even when this one would return
// to a recorded opacity.
FadeOut* FadeOut::clone() const { return create(_duration); }

FadeTo* FadeOut::reverse() const {
  FadeIn* action = FadeIn::create(_duration);
  action->setReverseAction(const_cast<FadeOut*>(this));
  return action;
}

}  // namespace gale
