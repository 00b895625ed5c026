#pragma once

#include "engine/actions/ActionFactory.h"
#include "engine/actions/ActionInterval.h"

namespace gale {

// The easing curves, for t from 0 to 1 (see ActionEase).
namespace easing {
float rateIn(float t, float rate);
float rateOut(float t, float rate);
float rateInOut(float t, float rate);
float elasticIn(float t, float period);
float elasticOut(float t, float period);
float elasticInOut(float t, float period);
float bezier(float t, float p0, float p1, float p2, float p3);
float bounceIn(float t);
float bounceOut(float t);
float bounceInOut(float t);
float exponentialIn(float t);
float exponentialOut(float t);
float exponentialInOut(float t);
float sineIn(float t);
float sineOut(float t);
float sineInOut(float t);
float backIn(float t);
float backOut(float t);
float backInOut(float t);
float quadraticIn(float t);
float quadraticOut(float t);
float quadraticInOut(float t);
float cubicIn(float t);
float cubicOut(float t);
float cubicInOut(float t);
float quarticIn(float t);
float quarticOut(float t);
float quarticInOut(float t);
float quinticIn(float t);
float quinticOut(float t);
float quinticInOut(float t);
float circleIn(float t);
float circleOut(float t);
float circleInOut(float t);
}  // namespace easing

// An interval action that reshapes the time of an inner interval action (retained): it lasts as
// long as the inner action when initialised, starts and stops it with itself, and updates it
// with easedTime(time). This base leaves the time as it is; each easing curve is a subclass that
// overrides easedTime. Without an inner action it changes nothing (an ease made by its default
// constructor lasts no time and is done at once). An eased time that is not a finite number is
// not handed on, so no curve parameter can write NaN or infinities into the target.
//
// Curves, for t from 0 to 1 (every curve but the Bezier one is exactly 0 at 0 and 1 at 1):
//   rate r        in t^r, out t^(1/r), in-out (2t)^r/2 then 1-(2-2t)^r/2
//   power n       quadratic to quintic (n = 2..5): in t^n, out 1-(1-t)^n
//   sine          in 1-cos(pi t/2), out sin(pi t/2)
//   circle        in 1-sqrt(1-t^2), out sqrt(1-(t-1)^2)
//   exponential   in 2^(10(t-1)), out 1-2^(-10t)
//   back          in t^2(2.70158t-1.70158), out its mirror
//   bounce        out: parabolas of 7.5625 over quarters of 2.75; in its mirror
//   elastic p     out 1+2^(-10t)sin((t-p/4)2pi/p); in its mirror
//   Bezier        the cubic Bernstein polynomial of its four parameters
// The mirror of f is 1-f(1-t). Every other in-out curve is in(2t)/2, then (1+out(2t-1))/2 (back's
// with the overshoot 1.70158*1.525).
//
// clone gives an ease of the same class and parameters around a clone of the inner action;
// reverse gives the ease whose curve mirrors this one's (in <-> out; in-out stays) around the
// inner action's reverse, so the reversed action retraces the eased path.
class ActionEase : public ActionInterval {
 public:
  static ActionEase* create(ActionInterval* action);
  ActionEase() = default;
  ~ActionEase() override;

  // Refuses (and logs) a null action and one that would contain this ease.
  bool initWithAction(ActionInterval* action);
  virtual ActionInterval* getInnerAction() const { return _inner; }

  // An ease never initialised clones to another one; reverse then gives null.
  ActionEase* clone() const override;
  ActionEase* reverse() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float time) override;
  bool contains(const Action* other) const override;
  int nestingDepth() const override;
  void visitChildren(ChildVisitor visit, void* context) const override;

 protected:
  // The time the inner action sees at `time` (0..1).
  virtual float easedTime(float time) const { return time; }
  // A new, uninitialised ease of this class; `mirrored`: of the class whose curve mirrors it.
  virtual ActionEase* newEase(bool mirrored) const;
  // Gives `ease` (made by newEase(mirrored)) the parameters of this ease.
  virtual void copyParameters(ActionEase* /*ease*/, bool /*mirrored*/) const {}

  ActionInterval* _inner = nullptr;

 private:
  // An ease made by newEase(mirrored) around `inner` (an ease never initialised: around none).
  ActionEase* derived(ActionInterval* inner, bool mirrored) const;
};

// The factory and the kin of an ease class Self: Mirror is the class whose curve is the mirror of
// Self's (Self itself for the symmetric in-out curves). create takes the inner action and the
// parameters of the family's initWithAction.
template <typename Self, typename Base, typename Mirror = Self>
class EaseOf : public Base {
 public:
  template <typename... Parameters>
  static Self* create(ActionInterval* action, Parameters... parameters) {
    auto* ease = new Self();
    return autoreleasedOrNull(ease, ease->initWithAction(action, parameters...));
  }

 protected:
  ActionEase* newEase(bool mirrored) const override {
    if (mirrored) return new Mirror();
    return new Self();
  }
};

// Eases with a rate (1 by default). A plain EaseRateAction leaves the time as it is.
class EaseRateAction : public ActionEase {
 public:
  static EaseRateAction* create(ActionInterval* action, float rate);
  EaseRateAction() = default;
  bool initWithAction(ActionInterval* action, float rate);
  float getRate() const { return _rate; }
  void setRate(float rate) { _rate = rate; }

 protected:
  ActionEase* newEase(bool mirrored) const override;
  void copyParameters(ActionEase* ease, bool mirrored) const override;

  float _rate = 1.0f;
};

class EaseOut;
class EaseIn final : public EaseOf<EaseIn, EaseRateAction, EaseOut> {
 protected:
  float easedTime(float time) const override { return easing::rateIn(time, _rate); }
};
class EaseOut final : public EaseOf<EaseOut, EaseRateAction, EaseIn> {
 protected:
  float easedTime(float time) const override { return easing::rateOut(time, _rate); }
};
class EaseInOut final : public EaseOf<EaseInOut, EaseRateAction> {
 protected:
  float easedTime(float time) const override { return easing::rateInOut(time, _rate); }
};

// Elastic eases: the period (0.3 by default) is the length of one swing in units of the
// duration.
class EaseElastic : public ActionEase {
 public:
  static constexpr float kDefaultPeriod = 0.3f;

  bool initWithAction(ActionInterval* action, float period = kDefaultPeriod);
  float getPeriod() const { return _period; }
  void setPeriod(float period) { _period = period; }

 protected:
  EaseElastic() = default;
  void copyParameters(ActionEase* ease, bool mirrored) const override;

  float _period = kDefaultPeriod;
};

class EaseElasticOut;
class EaseElasticIn final : public EaseOf<EaseElasticIn, EaseElastic, EaseElasticOut> {
 protected:
  float easedTime(float time) const override { return easing::elasticIn(time, _period); }
};
class EaseElasticOut final : public EaseOf<EaseElasticOut, EaseElastic, EaseElasticIn> {
 protected:
  float easedTime(float time) const override { return easing::elasticOut(time, _period); }
};
class EaseElasticInOut final : public EaseOf<EaseElasticInOut, EaseElastic> {
 protected:
  float easedTime(float time) const override { return easing::elasticInOut(time, _period); }
};

// The base of the bounce eases; it adds nothing.
class EaseBounce : public ActionEase {
 protected:
  EaseBounce() = default;
};

// The cubic Bezier ease of four parameters (0, 1/3, 2/3, 1 by default: the time unchanged). Its
// mirror has the parameters 1-p3, 1-p2, 1-p1, 1-p0.
class EaseBezierAction final : public EaseOf<EaseBezierAction, ActionEase> {
 public:
  // So named by the engine: sets the four parameters.
  virtual void setBezierParamer(float p0, float p1, float p2, float p3);

 protected:
  float easedTime(float time) const override { return easing::bezier(time, _p0, _p1, _p2, _p3); }
  void copyParameters(ActionEase* ease, bool mirrored) const override;

 private:
  float _p0 = 0.0f;
  float _p1 = 1.0f / 3.0f;
  float _p2 = 2.0f / 3.0f;
  float _p3 = 1.0f;
};

// An ease of a fixed curve (one of the easing functions above).
template <typename Self, typename Mirror, float (*Curve)(float), typename Base = ActionEase>
class FixedEase : public EaseOf<Self, Base, Mirror> {
 protected:
  float easedTime(float time) const override { return Curve(time); }
};

class EaseBounceOut;
class EaseBounceIn final
    : public FixedEase<EaseBounceIn, EaseBounceOut, easing::bounceIn, EaseBounce> {};
class EaseBounceOut final
    : public FixedEase<EaseBounceOut, EaseBounceIn, easing::bounceOut, EaseBounce> {};
class EaseBounceInOut final
    : public FixedEase<EaseBounceInOut, EaseBounceInOut, easing::bounceInOut, EaseBounce> {};

class EaseExponentialOut;
class EaseExponentialIn final
    : public FixedEase<EaseExponentialIn, EaseExponentialOut, easing::exponentialIn> {};
class EaseExponentialOut final
    : public FixedEase<EaseExponentialOut, EaseExponentialIn, easing::exponentialOut> {};
class EaseExponentialInOut final
    : public FixedEase<EaseExponentialInOut, EaseExponentialInOut, easing::exponentialInOut> {};

class EaseSineOut;
class EaseSineIn final : public FixedEase<EaseSineIn, EaseSineOut, easing::sineIn> {};
class EaseSineOut final : public FixedEase<EaseSineOut, EaseSineIn, easing::sineOut> {};
class EaseSineInOut final : public FixedEase<EaseSineInOut, EaseSineInOut, easing::sineInOut> {};

class EaseBackOut;
class EaseBackIn final : public FixedEase<EaseBackIn, EaseBackOut, easing::backIn> {};
class EaseBackOut final : public FixedEase<EaseBackOut, EaseBackIn, easing::backOut> {};
class EaseBackInOut final : public FixedEase<EaseBackInOut, EaseBackInOut, easing::backInOut> {};

class EaseQuadraticActionOut;
class EaseQuadraticActionIn final
    : public FixedEase<EaseQuadraticActionIn, EaseQuadraticActionOut, easing::quadraticIn> {};
class EaseQuadraticActionOut final
    : public FixedEase<EaseQuadraticActionOut, EaseQuadraticActionIn, easing::quadraticOut> {};
class EaseQuadraticActionInOut final
    : public FixedEase<EaseQuadraticActionInOut, EaseQuadraticActionInOut, easing::quadraticInOut> {
};

class EaseCubicActionOut;
class EaseCubicActionIn final
    : public FixedEase<EaseCubicActionIn, EaseCubicActionOut, easing::cubicIn> {};
class EaseCubicActionOut final
    : public FixedEase<EaseCubicActionOut, EaseCubicActionIn, easing::cubicOut> {};
class EaseCubicActionInOut final
    : public FixedEase<EaseCubicActionInOut, EaseCubicActionInOut, easing::cubicInOut> {};

class EaseQuarticActionOut;
class EaseQuarticActionIn final
    : public FixedEase<EaseQuarticActionIn, EaseQuarticActionOut, easing::quarticIn> {};
class EaseQuarticActionOut final
    : public FixedEase<EaseQuarticActionOut, EaseQuarticActionIn, easing::quarticOut> {};
class EaseQuarticActionInOut final
    : public FixedEase<EaseQuarticActionInOut, EaseQuarticActionInOut, easing::quarticInOut> {};

class EaseQuinticActionOut;
class EaseQuinticActionIn final
    : public FixedEase<EaseQuinticActionIn, EaseQuinticActionOut, easing::quinticIn> {};
class EaseQuinticActionOut final
    : public FixedEase<EaseQuinticActionOut, EaseQuinticActionIn, easing::quinticOut> {};
class EaseQuinticActionInOut final
    : public FixedEase<EaseQuinticActionInOut, EaseQuinticActionInOut, easing::quinticInOut> {};

class EaseCircleActionOut;
class EaseCircleActionIn final
    : public FixedEase<EaseCircleActionIn, EaseCircleActionOut, easing::circleIn> {};
class EaseCircleActionOut final
    : public FixedEase<EaseCircleActionOut, EaseCircleActionIn, easing::circleOut> {};
class EaseCircleActionInOut final
    : public FixedEase<EaseCircleActionInOut, EaseCircleActionInOut, easing::circleInOut> {};

}  // namespace gale
