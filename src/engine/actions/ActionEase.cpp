/*
 * Computes the easing curves and wraps an interval action so that its progress follows one of
 * them. ActionEase::update maps the linear time through the virtual easedTime and hands the result
 * to the inner action's runUpdate, so subclasses differ in that mapping and in the parameters they
 * carry. Both clone and reverse go through derived, which gets an empty ease from newEase, copies
 * the parameters into it and then initialises it around the new inner action. The inner action
 * stays retained until another replaces it or the ease is destroyed.
 */
#include "engine/actions/ActionEase.h"

#include <cmath>

namespace gale {

// --- The curves ---------------------------------------------------------------------------------

namespace easing {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBackOvershoot = 1.70158;
// inOut halves the height of each half, which would also halve the dip of the back curve. With
// about 2.595 the dip is about 0.2 before halving and 0.1 after it, the same as backInCurve
// reaches with 1.70158.
constexpr double kBackInOutOvershoot = kBackOvershoot * 1.525;

// A curve computed in double precision, exactly 0 at 0 and 1 at 1 (and held there outside).
template <typename Curve>
float withExactEnds(float t, Curve curve) {
  // The ends are forced because some formulas miss them: exponentialInCurve(0) is 2^-10, about
  // 0.001, and elasticOutCurve is still slightly off 1 at t = 1.
  if (t <= 0.0f) return 0.0f;
  if (t >= 1.0f) return 1.0f;
  return static_cast<float>(curve(static_cast<double>(t)));
}

// The in-out curve made of an in curve and its out curve, each over half of the time.
template <typename In, typename Out>
double inOut(double t, In in, Out out) {
  // With the quadratic curves, t = 0.25 gives in(0.5)/2 = 0.125 and t = 0.75 gives (1 +
  // out(0.5))/2 = 0.875. The halves meet at 0.5 because in(1) is 1 and out(0) is 0, which a new
  // pair of curves must keep or the motion jumps midway.
  return t < 0.5 ? in(2.0 * t) / 2.0 : (1.0 + out(2.0 * t - 1.0)) / 2.0;
}

// The mirror of a curve: 1 - f(1 - t).
template <typename Curve>
double mirror(double t, Curve curve) {
  return 1.0 - curve(1.0 - t);
}

double powerIn(double t, int n) { return std::pow(t, n); }
double powerOut(double t, int n) { return 1.0 - std::pow(1.0 - t, n); }

double exponentialInCurve(double t) { return std::exp2(10.0 * (t - 1.0)); }
double exponentialOutCurve(double t) { return 1.0 - std::exp2(-10.0 * t); }
double sineInCurve(double t) { return 1.0 - std::cos(t * kPi / 2.0); }
double sineOutCurve(double t) { return std::sin(t * kPi / 2.0); }
// The root needs t within 0..1, which withExactEnds and inOut ensure; beyond 1 its argument turns
// negative and the result is NaN.
double circleInCurve(double t) { return 1.0 - std::sqrt(1.0 - t * t); }
double circleOutCurve(double t) { return std::sqrt(1.0 - (t - 1.0) * (t - 1.0)); }

double backInCurve(double t, double overshoot) {
  // Negative while t is below overshoot/(overshoot + 1), about 0.63 for 1.70158, with the lowest
  // point of about -0.1 near t = 0.42. The result is deliberately not clamped, since this pull
  // back below the start is the effect.
  return t * t * ((overshoot + 1.0) * t - overshoot);
}
double backOutCurve(double t, double overshoot) {
  return mirror(t, [overshoot](double u) { return backInCurve(u, overshoot); });
}

double bounceOutCurve(double t) {
  constexpr double k = 7.5625;
  constexpr double d = 2.75;
  // Because k equals d squared, every piece reaches 1 where it meets the next, so the curve has no
  // jumps: the first ends at k/d^2 = 1, the second at 0.25 + 0.75. Changing one constant alone
  // breaks this. For t = 0.5 the second piece applies: 0.5 - 1.5/2.75 is about -0.0455, which
  // gives 0.0156 + 0.75 = 0.7656.
  if (t < 1.0 / d) return k * t * t;
  if (t < 2.0 / d) {
    t -= 1.5 / d;
    return k * t * t + 0.75;
  }
  if (t < 2.5 / d) {
    t -= 2.25 / d;
    return k * t * t + 0.9375;
  }
  t -= 2.625 / d;
  return k * t * t + 0.984375;
}
double bounceInCurve(double t) { return mirror(t, bounceOutCurve); }

double elasticOutCurve(double t, double period) {
  // The shift by a quarter period makes the sine -1 at t = 0, so the curve starts at 0. With
  // period 0.3 it first crosses 1 at t = 0.075 and is about 1.35 at t = 0.15. A period of 0 makes
  // the sine's argument infinite and the result NaN, which ActionEase::update drops.
  return 1.0 + std::exp2(-10.0 * t) * std::sin((t - period / 4.0) * 2.0 * kPi / period);
}
double elasticInCurve(double t, double period) {
  return mirror(t, [period](double u) { return elasticOutCurve(u, period); });
}

}  // namespace

float rateIn(float t, float rate) {
  return withExactEnds(t, [rate](double u) { return std::pow(u, rate); });
}
float rateOut(float t, float rate) {
  // The inverse function of rateIn at the same rate: rateIn(0.5, 2) is 0.25 and rateOut(0.25, 2)
  // is 0.5.
  return withExactEnds(t, [rate](double u) { return std::pow(u, 1.0 / rate); });
}
float rateInOut(float t, float rate) {
  return withExactEnds(t, [rate](double u) {
    // The second half is the first one turned about the middle, not rateOut's root, so inOut is
    // not used here. With rate 2, 0.25 gives 0.125 and 0.75 gives 0.875, which makes the curve its
    // own mirror.
    return u < 0.5 ? std::pow(2.0 * u, rate) / 2.0 : 1.0 - std::pow(2.0 - 2.0 * u, rate) / 2.0;
  });
}

float elasticIn(float t, float period) {
  return withExactEnds(t, [period](double u) { return elasticInCurve(u, period); });
}
float elasticOut(float t, float period) {
  return withExactEnds(t, [period](double u) { return elasticOutCurve(u, period); });
}
float elasticInOut(float t, float period) {
  return withExactEnds(t, [period](double u) {
    return inOut(
        u, [period](double v) { return elasticInCurve(v, period); },
        [period](double v) { return elasticOutCurve(v, period); });
  });
}

float bezier(float t, float p0, float p1, float p2, float p3) {
  // There is no withExactEnds here: the curve starts at p0 and ends at p3, whatever these are.
  const double u = t;
  const double v = 1.0 - u;
  return static_cast<float>(v * v * v * p0 + 3.0 * v * v * u * p1 + 3.0 * v * u * u * p2 +
                            u * u * u * p3);
}

float bounceIn(float t) { return withExactEnds(t, bounceInCurve); }
float bounceOut(float t) { return withExactEnds(t, bounceOutCurve); }
float bounceInOut(float t) {
  return withExactEnds(t, [](double u) { return inOut(u, bounceInCurve, bounceOutCurve); });
}

float exponentialIn(float t) { return withExactEnds(t, exponentialInCurve); }
float exponentialOut(float t) { return withExactEnds(t, exponentialOutCurve); }
float exponentialInOut(float t) {
  return withExactEnds(t,
                       [](double u) { return inOut(u, exponentialInCurve, exponentialOutCurve); });
}

float sineIn(float t) { return withExactEnds(t, sineInCurve); }
float sineOut(float t) { return withExactEnds(t, sineOutCurve); }
float sineInOut(float t) {
  return withExactEnds(t, [](double u) { return inOut(u, sineInCurve, sineOutCurve); });
}

float backIn(float t) {
  return withExactEnds(t, [](double u) { return backInCurve(u, kBackOvershoot); });
}
float backOut(float t) {
  return withExactEnds(t, [](double u) { return backOutCurve(u, kBackOvershoot); });
}
float backInOut(float t) {
  return withExactEnds(t, [](double u) {
    return inOut(
        u, [](double v) { return backInCurve(v, kBackInOutOvershoot); },
        [](double v) { return backOutCurve(v, kBackInOutOvershoot); });
  });
}

float circleIn(float t) { return withExactEnds(t, circleInCurve); }
float circleOut(float t) { return withExactEnds(t, circleOutCurve); }
float circleInOut(float t) {
  return withExactEnds(t, [](double u) { return inOut(u, circleInCurve, circleOutCurve); });
}

namespace {
// The power curves of degree N.
template <int N>
float powerInOf(float t) {
  return withExactEnds(t, [](double u) { return powerIn(u, N); });
}
template <int N>
float powerOutOf(float t) {
  return withExactEnds(t, [](double u) { return powerOut(u, N); });
}
template <int N>
float powerInOutOf(float t) {
  return withExactEnds(t, [](double u) {
    return inOut(
        u, [](double v) { return powerIn(v, N); }, [](double v) { return powerOut(v, N); });
  });
}
}  // namespace

float quadraticIn(float t) { return powerInOf<2>(t); }
float quadraticOut(float t) { return powerOutOf<2>(t); }
float quadraticInOut(float t) { return powerInOutOf<2>(t); }
float cubicIn(float t) { return powerInOf<3>(t); }
float cubicOut(float t) { return powerOutOf<3>(t); }
float cubicInOut(float t) { return powerInOutOf<3>(t); }
float quarticIn(float t) { return powerInOf<4>(t); }
float quarticOut(float t) { return powerOutOf<4>(t); }
float quarticInOut(float t) { return powerInOutOf<4>(t); }
float quinticIn(float t) { return powerInOf<5>(t); }
float quinticOut(float t) { return powerOutOf<5>(t); }
float quinticInOut(float t) { return powerInOutOf<5>(t); }

}  // namespace easing

// --- ActionEase ---------------------------------------------------------------------------------

ActionEase* ActionEase::create(ActionInterval* action) {
  auto* ease = new ActionEase();
  return autoreleasedOrNull(ease, ease->initWithAction(action));
}

ActionEase::~ActionEase() {
  if (_inner != nullptr) _inner->release();
}

bool ActionEase::initWithAction(ActionInterval* action) {
  // A refusal comes before any change, so the ease keeps its former inner action and duration.
  if (!acceptsChild(this, action, "ActionEase::initWithAction")) return false;
  if (action != _inner) {
    // The new action is retained before the old one is released, since the old one may hold the
    // only reference to it. Passing the current inner action again skips the exchange and just
    // takes over its duration.
    action->retain();
    if (_inner != nullptr) {
      // An ease that has a target stops the old inner action before letting go of it. The new one
      // is not started here; that happens in startWithTarget.
      if (getTarget() != nullptr) _inner->stop();
      _inner->release();
    }
    _inner = action;
    setSteppedAction(action);
  }
  return ActionInterval::initWithDuration(action->getDuration());
}

ActionEase* ActionEase::newEase(bool /*mirrored*/) const { return new ActionEase(); }

ActionEase* ActionEase::derived(ActionInterval* inner, bool mirrored) const {
  ActionEase* ease = newEase(mirrored);
  // copyParameters casts without a check, so newEase must return an ease of the same parameter
  // family. The call to initWithAction below goes through ActionEase and therefore takes the
  // one-argument version, which leaves the copied rate or period alone.
  copyParameters(ease, mirrored);
  if (_inner == nullptr) return autoreleasedOrNull(ease, true);
  // A null `inner` here means that the inner action could not be cloned or reversed; the new ease
  // is then released and the result is null.
  return autoreleasedOrNull(ease, inner != nullptr && ease->initWithAction(inner));
}

ActionEase* ActionEase::clone() const {
  return derived(_inner != nullptr ? _inner->clone() : nullptr, false);
}

ActionEase* ActionEase::reverse() const {
  if (_inner == nullptr) return nullptr;
  return derived(_inner->reverse(), true);
}

void ActionEase::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  if (_inner != nullptr && target != nullptr) _inner->startWithTarget(target);
}

void ActionEase::stop() {
  // The inner action is started after the ease and stopped before it, so it runs only within the
  // ease's own run.
  if (_inner != nullptr) _inner->stop();
  ActionInterval::stop();
}

void ActionEase::update(float time) {
  if (_inner == nullptr) return;
  const float eased = easedTime(time);
  // Back and elastic curves pass values below 0 or above 1 to the inner action. When the value is
  // not finite, the inner action keeps the state of its last update.
  if (std::isfinite(eased)) _inner->runUpdate(eased);
}

void ActionEase::visitChildren(ChildVisitor visit, void* context) const {
  if (_inner != nullptr) visit(_inner, context);
}

bool ActionEase::contains(const Action* other) const {
  return other == this || (_inner != nullptr && _inner->contains(other));
}

// Each ease adds one level, so an ease around an empty ease has depth 2.
int ActionEase::nestingDepth() const { return _inner != nullptr ? 1 + _inner->nestingDepth() : 1; }

// --- EaseRateAction -----------------------------------------------------------------------------

EaseRateAction* EaseRateAction::create(ActionInterval* action, float rate) {
  auto* ease = new EaseRateAction();
  return autoreleasedOrNull(ease, ease->initWithAction(action, rate));
}

bool EaseRateAction::initWithAction(ActionInterval* action, float rate) {
  // The rate is stored only after the base has accepted the action, so a refused call leaves the
  // old rate in place.
  if (!ActionEase::initWithAction(action)) return false;
  _rate = rate;
  return true;
}

ActionEase* EaseRateAction::newEase(bool /*mirrored*/) const { return new EaseRateAction(); }

void EaseRateAction::copyParameters(ActionEase* ease, bool /*mirrored*/) const {
  static_cast<EaseRateAction*>(ease)->_rate = _rate;
}

// --- EaseElastic --------------------------------------------------------------------------------

bool EaseElastic::initWithAction(ActionInterval* action, float period) {
  if (!ActionEase::initWithAction(action)) return false;
  _period = period;
  return true;
}

void EaseElastic::copyParameters(ActionEase* ease, bool /*mirrored*/) const {
  // EaseElastic cannot be created by itself, and its subclasses get newEase from EaseOf with
  // elastic mirrors, so the cast holds.
  static_cast<EaseElastic*>(ease)->_period = _period;
}

// --- EaseBezierAction ---------------------------------------------------------------------------

void EaseBezierAction::setBezierParamer(float p0, float p1, float p2, float p3) {
  _p0 = p0;
  _p1 = p1;
  _p2 = p2;
  _p3 = p3;
}

void EaseBezierAction::copyParameters(ActionEase* ease, bool mirrored) const {
  auto* other = static_cast<EaseBezierAction*>(ease);
  // Mirroring a Bezier curve reverses the order of its parameters and subtracts each from 1: (0,
  // 0, 0.5, 1) becomes (0, 0.5, 1, 1). At t = 0.5 the first gives 0.3125 and the second 0.6875,
  // which is 1 - 0.3125.
  if (mirrored)
    other->setBezierParamer(1.0f - _p3, 1.0f - _p2, 1.0f - _p1, 1.0f - _p0);
  else
    other->setBezierParamer(_p0, _p1, _p2, _p3);
}

}  // namespace gale
