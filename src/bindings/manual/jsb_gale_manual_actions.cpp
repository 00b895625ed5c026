/*
 * Gives script the action calls that need more than a plain forward to the engine: wrapping an
 * action in place, binding a script function to an action, and building moves from arrays of
 * points. A call comes in through an entry made by one of two macros, which hands a body the
 * native object and the arguments. The wrapping calls make a new native around the old one and put
 * it into the same script object, while the create functions make a new object. Both rest on one
 * ownership rule: the reference from new passes to the script object or is released on the failing
 * path.
 */
#include "bindings/manual/jsb_gale_manual_actions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_action_keep.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "bindings/manual/jsb_global.h"
#include "engine/actions/ActionComposite.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionPath.h"

namespace {

// ---- Message lines ------------------------------------------------------------------------
// The number inside each report is fixed: it is part of the message. Those named "Native" of
// initWithFunction and the six initWithDuration members are this host's own.

constexpr int kRepeatNativeLine = 1133;
constexpr int kRepeatTimesLine = 1143;
constexpr int kRepeatCountLine = 1156;
constexpr int kRepeatInvokeLine = 1159;
constexpr int kRepeatForeverNativeLine = 1166;
constexpr int kRepeatForeverCountLine = 1179;
constexpr int kRepeatForeverInvokeLine = 1182;
constexpr int kSpeedNativeLine = 1189;
constexpr int kSpeedNegativeLine = 1198;
constexpr int kSpeedCountLine = 1212;
constexpr int kSpeedInvokeLine = 1215;
constexpr int kEasingNativeLine = 1260;
constexpr int kEasingParameterLine = 1509;
constexpr int kEasingInvokeLine = 1519;
constexpr int kCallFuncFunctionLine = 1533;
constexpr int kCallFuncThisLine = 1543;
constexpr int kCallFuncCreateInitLine = 1622;
constexpr int kCallFuncCreateCountLine = 1625;
constexpr int kCallFuncCreateInvokeLine = 1628;
constexpr int kCallFuncInitNativeLine = 1636;
constexpr int kCallFuncInitInitLine = 1644;
constexpr int kCallFuncInitCountLine = 1647;
constexpr int kCallFuncInitInvokeLine = 1650;

// The first five belong to js_BezierActions_init, which the By and To classes share, so a report
// carrying one of them does not tell which class was called. The native and invoke numbers after
// them are separate for each class.
constexpr int kBezierDurationLine = 1662;
constexpr int kBezierPointsLine = 1666;
constexpr int kBezierThreePointsLine = 1667;
constexpr int kBezierInitLine = 1675;
constexpr int kBezierCountLine = 1679;
constexpr int kBezierByCreateInvokeLine = 1696;
constexpr int kBezierByNativeLine = 1700;
constexpr int kBezierByInitInvokeLine = 1704;
constexpr int kBezierToCreateInvokeLine = 1718;
constexpr int kBezierToNativeLine = 1722;
constexpr int kBezierToInitInvokeLine = 1726;

// Shared and separate numbers are split as for the Bezier moves: the first five serve both spline
// classes.
constexpr int kSplineDurationLine = 1738;
constexpr int kSplinePointsLine = 1742;
constexpr int kSplineTensionLine = 1746;
constexpr int kSplineInitLine = 1756;
constexpr int kSplineCountLine = 1759;
constexpr int kSplineByCreateInvokeLine = 1775;
constexpr int kSplineByNativeLine = 1779;
constexpr int kSplineByInitInvokeLine = 1783;
constexpr int kSplineToCreateInvokeLine = 1797;
constexpr int kSplineToNativeLine = 1801;
constexpr int kSplineToInitInvokeLine = 1805;

constexpr int kCatmullRomDurationLine = 1817;
constexpr int kCatmullRomPointsLine = 1821;
constexpr int kCatmullRomInitLine = 1831;
constexpr int kCatmullRomCountLine = 1834;
constexpr int kCatmullRomByCreateInvokeLine = 1850;
constexpr int kCatmullRomByNativeLine = 1854;
constexpr int kCatmullRomByInitInvokeLine = 1858;
constexpr int kCatmullRomToCreateInvokeLine = 1872;
constexpr int kCatmullRomToNativeLine = 1876;
constexpr int kCatmullRomToInitInvokeLine = 1880;

constexpr const char* kErrorProcessingArguments = "Error processing arguments";
constexpr const char* kInitWithDurationFailed = "initWithDuration failed!";

// ---- Reports ------------------------------------------------------------------------------

// The two engine-log lines: the site, then the text.
void reportAt(int line, const char* function, const char* text) {
  jsb::reportDetail(kGaleManualSourcePath, line, function, text);
}

void reportNoNative(int line, const char* body) {
  jsb::reportFunction(kGaleManualSourcePath, line, body, " : Invalid Native Object");
}

// An error line with the source location.
void reportError(int line, const char* text) {
  // The line goes into the message twice, once after the tag and once beside the source path.
  se::logError("E/jsbridge (%d): [ERROR] (%s, %d): %s\n", line, kGaleManualSourcePath, line, text);
}

// `prefix` stands before the text ("js_gale_ActionInterval_repeat : " or nothing).
void reportWrongCount(int line, const char* prefix, size_t argc, int expected) {
  // The count is cast because %d reads an int, and a size_t passed through variable arguments may
  // be wider. repeat called with two arguments ends its line with "js_gale_ActionInterval_repeat :
  // wrong number of arguments: 2, was expecting 1".
  se::logError(
      "E/jsbridge (%d): [ERROR] (%s, %d): %swrong number of arguments: %d, was expecting %d\n",
      line, kGaleManualSourcePath, line, prefix, static_cast<int>(argc), expected);
}

// ---- Binding new actions, rebinding wrapped ones -----------------------------------------

// A new script object of `cls` for `action`, made here with `new`: the object takes over the
// action's one reference and is the call's result. Without an object the action is given back.
bool bindNewAction(gale::Action* action, se::ScriptClass* cls, se::Value* result) {
  // A null class, as when the class was not registered, takes the same path as an object that
  // could not be made. After a false return the caller must not touch the action again, since its
  // reference has been given back.
  se::Object* object = cls != nullptr ? se::Object::createInstanceOf(cls) : nullptr;
  if (object == nullptr) {
    action->release();
    return false;
  }
  // The creation reference passes to the binding; the result holds its own.
  object->setPrivateData(native_ptr_key(action));
  result->setObject(object);
  return true;
}

// The script object `object` stands for `wrapper` (made with `new`, so with one reference, which
// the object takes over) in place of `old`, whose reference it gives back (the wrapper holds its
// own). The object keeps its prototype, so the members of its old class stay in reach; they find
// no native unless the wrapper is of their class. Members of the wrapper's class take the object
// from now on. An object that cannot carry the new native (a frozen object of a script subclass)
// loses its native and the call fails.
bool js_replaceActionWithEase(se::Object* object, gale::Action* old, gale::Action* wrapper) {
  // Callers come here only after the wrapper's initWithAction succeeded, so the wrapper already
  // holds the old action and this release is not the last one. With a wrapper that had not been
  // initialised, the old action could end here.
  old->release();
  object->clearPrivateData();
  object->setPrivateData(native_ptr_key(wrapper));
  // The key is read back to learn whether the object took the wrapper. If it did not, releasing
  // the wrapper also lets go of its hold on the old action, so the caller must use neither pointer
  // afterwards.
  if (object->getPrivateData() != native_ptr_key(wrapper)) {
    wrapper->release();
    return false;
  }
  // When no class is found for the wrapper, the object keeps the script class it had and the call
  // still succeeds.
  if (se::ScriptClass* cls = ClassTypeMap::find(wrapper)) object->setScriptClass(cls);
  return true;
}

// Ends repeat, repeatForever and _speed: the initialised wrapper takes the this object's place,
// which is the result; a wrapper that did not initialise is given back.
bool rebindToWrapper(se::CallState& s, gale::Action* old, gale::Action* wrapper, bool initialised) {
  // A null wrapper means the allocation failed. This return and the next one come before the swap,
  // so the script object still stands for its old action and can be used again.
  if (wrapper == nullptr) return false;
  se::Object* self = s.thisObject();
  if (!initialised || self == nullptr) {
    wrapper->release();
    return false;
  }
  // From here on a failure can no longer be undone: the script object has already given up its old
  // action.
  if (!js_replaceActionWithEase(self, old, wrapper)) return false;
  // The result is the very object the call was made on: after b = a.repeat(3), b and a are the
  // same object, and other variables that hold it see the wrapped action too.
  s.rval().setObject(self);
  return true;
}

// ---- repeat, repeatForever, _speed ---------------------------------------------------------

bool js_gale_ActionInterval_repeat(se::CallState& s) {
  auto* action = jsb::nativeThisAs<gale::ActionInterval>(s.nativeThis());
  // An object whose native was replaced by a wrapper of an unrelated class also ends here, because
  // its prototype still offers this member.
  if (action == nullptr) {
    reportNoNative(kRepeatNativeLine, "js_gale_ActionInterval_repeat");
    return false;
  }
  const se::ValueList& args = s.args();
  if (args.size() != 1) {
    reportWrongCount(kRepeatCountLine, "js_gale_ActionInterval_repeat : ", args.size(), 1);
    return false;
  }
  // Only a real number is taken; a string such as "3" is not converted. This refusal writes no
  // report of its own.
  if (!args[0].isNumber()) return false;
  // The count is the number truncated to a 32-bit int; NaN, infinities and larger counts are
  // refused like counts below 1.
  const double times = std::trunc(args[0].toNumber());
  // The range is checked as a double before the cast, since converting an out-of-range value to an
  // integer is undefined. The test is a negated "in range", so NaN, for which both comparisons are
  // false, is refused. For example 2.9 becomes 2 and passes, 0.9 becomes 0 and fails, and
  // 2147483648 fails as one above the largest int.
  if (!(times >= 1.0 && times <= static_cast<double>(std::numeric_limits<int32_t>::max()))) {
    reportError(kRepeatTimesLine,
                "js_gale_ActionInterval_repeat : Repeat times must be greater than 0");
    return false;
  }
  auto* repeat = new (std::nothrow) gale::Repeat();
  // The null test stands before initWithAction in the same expression, so a failed allocation
  // arrives as a null wrapper with false and is handled in rebindToWrapper.
  return rebindToWrapper(
      s, action, repeat,
      repeat != nullptr && repeat->initWithAction(action, static_cast<unsigned int>(times)));
}

bool js_gale_ActionInterval_repeatForever(se::CallState& s) {
  auto* action = jsb::nativeThisAs<gale::ActionInterval>(s.nativeThis());
  if (action == nullptr) {
    reportNoNative(kRepeatForeverNativeLine, "js_gale_ActionInterval_repeatForever");
    return false;
  }
  // Extra arguments are refused rather than ignored: repeatForever(1) reports 1 where 0 was
  // expected and leaves the action as it was.
  if (!s.args().empty()) {
    reportWrongCount(kRepeatForeverCountLine,
                     "js_gale_ActionInterval_repeatForever : ", s.args().size(), 0);
    return false;
  }
  auto* forever = new (std::nothrow) gale::RepeatForever();
  return rebindToWrapper(s, action, forever, forever != nullptr && forever->initWithAction(action));
}

bool js_gale_ActionInterval_speed(se::CallState& s) {
  auto* action = jsb::nativeThisAs<gale::ActionInterval>(s.nativeThis());
  if (action == nullptr) {
    reportNoNative(kSpeedNativeLine, "js_gale_ActionInterval_speed");
    return false;
  }
  const se::ValueList& args = s.args();
  if (args.size() != 1) {
    reportWrongCount(kSpeedCountLine, "js_gale_ActionInterval_speed : ", args.size(), 1);
    return false;
  }
  double rate = 0;
  if (!seval_to_double(args[0], &rate)) return false;
  // A rate of 0 passes. NaN passes this test as well, because it does not compare below 0, and is
  // left to initWithAction.
  if (rate < 0) {
    reportError(kSpeedNegativeLine, "js_gale_ActionInterval_speed : Speed must not be negative");
    return false;
  }
  // The engine's Speed refuses a rate that is not finite (NaN included).
  auto* speed = new (std::nothrow) gale::Speed();
  return rebindToWrapper(
      s, action, speed,
      speed != nullptr && speed->initWithAction(action, static_cast<float>(rate)));
}

// ---- easing -------------------------------------------------------------------------------

// What an easing tag makes and which parameter it takes.
struct EaseTag {
  // The kind steers both the argument checks and the casts in easing, so a row must match its
  // class: kRate needs an EaseRateAction, kPeriod an EaseElastic and kBezier an EaseBezierAction.
  // A wrong kind would cast the ease to a class it is not. kRate insists on "param", kPeriod falls
  // back to 0.3, kBezier reads three further numbers and kNone uses no parameter.
  enum Parameter { kNone, kRate, kPeriod, kBezier };
  // Returns a new ease that carries one reference and is not yet initialised, or null when memory
  // ran out.
  gale::ActionEase* (*make)();
  Parameter parameter;
};

// Turns each ease class into a plain function of one type, so that the table can hold them side by
// side. T must derive from ActionEase.
template <typename T>
gale::ActionEase* makeEase() {
  return new (std::nothrow) T();
}

// Tags 0 to 33; in, out and in-out in every triple.
const EaseTag kEaseTags[] = {
    {makeEase<gale::EaseIn>, EaseTag::kRate},
    {makeEase<gale::EaseOut>, EaseTag::kRate},
    {makeEase<gale::EaseInOut>, EaseTag::kRate},
    {makeEase<gale::EaseExponentialIn>, EaseTag::kNone},
    {makeEase<gale::EaseExponentialOut>, EaseTag::kNone},
    {makeEase<gale::EaseExponentialInOut>, EaseTag::kNone},
    {makeEase<gale::EaseSineIn>, EaseTag::kNone},
    {makeEase<gale::EaseSineOut>, EaseTag::kNone},
    {makeEase<gale::EaseSineInOut>, EaseTag::kNone},
    {makeEase<gale::EaseElasticIn>, EaseTag::kPeriod},
    {makeEase<gale::EaseElasticOut>, EaseTag::kPeriod},
    {makeEase<gale::EaseElasticInOut>, EaseTag::kPeriod},
    {makeEase<gale::EaseBounceIn>, EaseTag::kNone},
    {makeEase<gale::EaseBounceOut>, EaseTag::kNone},
    {makeEase<gale::EaseBounceInOut>, EaseTag::kNone},
    {makeEase<gale::EaseBackIn>, EaseTag::kNone},
    {makeEase<gale::EaseBackOut>, EaseTag::kNone},
    {makeEase<gale::EaseBackInOut>, EaseTag::kNone},
    {makeEase<gale::EaseBezierAction>, EaseTag::kBezier},
    {makeEase<gale::EaseQuadraticActionIn>, EaseTag::kNone},
    {makeEase<gale::EaseQuadraticActionOut>, EaseTag::kNone},
    {makeEase<gale::EaseQuadraticActionInOut>, EaseTag::kNone},
    {makeEase<gale::EaseQuarticActionIn>, EaseTag::kNone},
    {makeEase<gale::EaseQuarticActionOut>, EaseTag::kNone},
    {makeEase<gale::EaseQuarticActionInOut>, EaseTag::kNone},
    {makeEase<gale::EaseQuinticActionIn>, EaseTag::kNone},
    {makeEase<gale::EaseQuinticActionOut>, EaseTag::kNone},
    {makeEase<gale::EaseQuinticActionInOut>, EaseTag::kNone},
    {makeEase<gale::EaseCircleActionIn>, EaseTag::kNone},
    {makeEase<gale::EaseCircleActionOut>, EaseTag::kNone},
    {makeEase<gale::EaseCircleActionInOut>, EaseTag::kNone},
    {makeEase<gale::EaseCubicActionIn>, EaseTag::kNone},
    {makeEase<gale::EaseCubicActionOut>, EaseTag::kNone},
    {makeEase<gale::EaseCubicActionInOut>, EaseTag::kNone},
};
// A tag is the row's position in the table, so rows must not be reordered and a new one belongs at
// the end. Tag 9 is EaseElasticIn, tag 18 is EaseBezierAction and tag 33 is the last. The count
// follows the table by itself.
constexpr int kEaseTagCount = static_cast<int>(sizeof(kEaseTags) / sizeof(kEaseTags[0]));

// A number property of `object`; false when it is missing, not a number or its read threw.
bool readNumberProperty(se::Object* object, const char* name, double* out) {
  // When the property is missing or its read threw, *out is not written, so the caller's starting
  // value stands.
  se::Value value;
  return object->readProperty(name, &value) == se::Object::PropertyRead::kFound &&
         seval_to_double(value, out);
}

// The eases one easing call makes; those not kept are given back.
class MadeEases {
 public:
  // Runs on every way out of easing, so its early returns need no release of their own.
  ~MadeEases() {
    for (gale::ActionEase* ease : _eases) ease->release();
  }
  // Takes over the reference the ease was made with. easing adds an ease before initialising it,
  // so one that fails to initialise is given back as well.
  void add(gale::ActionEase* ease) { _eases.push_back(ease); }
  // The last ease made, which the caller keeps; the others are given back at the end.
  gale::ActionEase* takeLast() {
    // Null when no argument described a usable ease; easing then leaves the object's action as it
    // is.
    if (_eases.empty()) return nullptr;
    gale::ActionEase* last = _eases.back();
    _eases.pop_back();
    return last;
  }

 private:
  // Holds one reference for each ease in it; takeLast removes an entry so that the destructor does
  // not release what the caller took.
  std::vector<gale::ActionEase*> _eases;
};

// Makes one ease for each usable description, each around the same original action and not around
// the ease before it, and then puts the last one into the script object. easing({tag: 0, param:
// 2}, {tag: 3}) makes an EaseIn with 2 and an EaseExponentialIn; the second takes the action's
// place and the first is released. The swap waits until the loop is over, so a description that
// fails the call leaves the object unchanged.
bool js_gale_ActionInterval_easing(se::CallState& s) {
  auto* action = jsb::nativeThisAs<gale::ActionInterval>(s.nativeThis());
  if (action == nullptr) {
    reportNoNative(kEasingNativeLine, "js_gale_ActionInterval_easing");
    return false;
  }
  // Also used when an ease could not be allocated or did not initialise, so this text does not
  // always mean that a parameter was missing. It returns false so that the caller can report and
  // leave in one statement.
  auto expectingParameter = [] {
    reportError(kEasingParameterLine,
                "js_gale_ActionInterval_easing : Invalid action: At least one action was "
                "expecting parameter");
    return false;
  };
  // One parameter serves the whole call: an argument without "param" sees the last one read.
  double parameter = 0;
  MadeEases made;
  for (const se::Value& argument : s.args()) {
    // Arguments that are not objects are passed over without a report. With nothing usable at all,
    // easing() still succeeds and returns the same object.
    if (!argument.isObject()) continue;
    se::Object* description = argument.toObject();
    // Outside the table on purpose: a description without a tag can never pick a row.
    double tag = -1;
    const bool hasTag = readNumberProperty(description, "tag", &tag);
    se::Value value;
    // Records only that the property was found, not that it is a number. A value that does not
    // convert counts as given and sets the parameter to 0, so a rate ease goes on with 0 instead
    // of failing.
    const bool hasParameter =
        description->readProperty("param", &value) == se::Object::PropertyRead::kFound;
    if (hasParameter && !seval_to_double(value, &parameter)) parameter = 0;
    // An unknown tag skips its description without failing the call. -1, 34 and 2.5 are skipped,
    // and NaN too, since it fails the inner range test. All this must come before the cast that
    // turns the tag into an index. The parameter was read earlier, so a skipped description can
    // still change it for a later one.
    if (!hasTag || !(tag >= 0 && tag < kEaseTagCount) || tag != std::floor(tag)) continue;
    const EaseTag& kind = kEaseTags[static_cast<int>(tag)];
    double bezier[3] = {0, 0, 0};
    // A Bezier ease lacking one of these three numbers is skipped, while a rate ease lacking its
    // one parameter fails the whole call. "param" itself is not checked here: without it the
    // curve's first value is the one carried over from an earlier argument.
    if (kind.parameter == EaseTag::kBezier &&
        !(readNumberProperty(description, "param2", &bezier[0]) &&
          readNumberProperty(description, "param3", &bezier[1]) &&
          readNumberProperty(description, "param4", &bezier[2])))
      continue;
    if (kind.parameter == EaseTag::kRate && !hasParameter) return expectingParameter();
    // The default is stored in the shared variable, so it carries on: a later Bezier description
    // without "param" would start its curve with 0.3. An elastic ease never takes over an earlier
    // argument's value.
    if (kind.parameter == EaseTag::kPeriod && !hasParameter) parameter = 0.3;
    gale::ActionEase* ease = kind.make();
    if (ease == nullptr) return expectingParameter();
    made.add(ease);
    const auto value32 = static_cast<float>(parameter);
    bool initialised = false;
    // The static casts have no check at run time; they are valid only because the kind was read
    // from the same table row that made the ease.
    switch (kind.parameter) {
      case EaseTag::kRate:
        initialised = static_cast<gale::EaseRateAction*>(ease)->initWithAction(action, value32);
        break;
      case EaseTag::kPeriod:
        initialised = static_cast<gale::EaseElastic*>(ease)->initWithAction(action, value32);
        break;
      case EaseTag::kBezier:
        // The base initWithAction takes no curve, so the four values are set in a second step.
        // {tag: 18, param: 0.1, param2: 0.5, param3: 0.8, param4: 1} hands over 0.1, 0.5, 0.8 and
        // 1 in that order. The result of the initialising is looked at after the switch, as for
        // the other kinds.
        initialised = ease->initWithAction(action);
        static_cast<gale::EaseBezierAction*>(ease)->setBezierParamer(
            value32, static_cast<float>(bezier[0]), static_cast<float>(bezier[1]),
            static_cast<float>(bezier[2]));
        break;
      case EaseTag::kNone:
        initialised = ease->initWithAction(action);
        break;
    }
    if (!initialised) return expectingParameter();
  }
  se::Object* self = s.thisObject();
  if (self == nullptr) return false;
  // Every ease still in the list has been initialised by now, as a failed one would have ended the
  // call inside the loop. The kept one leaves the list, and its reference passes to the script
  // object.
  if (gale::ActionEase* kept = made.takeLast()) {
    if (!js_replaceActionWithEase(self, action, kept)) return false;
  }
  s.rval().setObject(self);
  return true;
}

// ---- ge.CallFunc --------------------------------------------------------------------------

// Binds a script function to `action` (a ge.CallFunc's CallFuncN), for create and
// initWithFunction: args are the function, then optionally its `this` object and a data value.
// Nothing roots them (jsb_action_keep.h): `owner` (the action's script object) keeps them, as do
// the objects of the actions around it and the node it runs on.
bool js_gale_CallFunc_init(gale::CallFuncN* action, se::Object* owner, const se::ValueList& args) {
  // Reads args[0] without a count check: both callers refuse an empty list first. The checks come
  // before the action is touched, so wrong arguments leave a function set earlier in place.
  if (!args[0].isObject() || !args[0].toObject()->isFunction()) {
    reportAt(kCallFuncFunctionLine, "js_gale_CallFunc_init",
             "js_gale_CallFunc_create, args[0](func) isn't a function object");
    return false;
  }
  // A second argument that is given must be an object; null and undefined are refused as well. To
  // pass a data value, script therefore has to pass a this object too.
  if (args.size() >= 2 && !args[1].isObject()) {
    reportAt(kCallFuncThisLine, "js_gale_CallFunc_init",
             "js_gale_CallFunc_create, args[1](this) isn't an object");
    return false;
  }
  // Stands in for whichever of the two optional arguments was not given.
  const se::Value none;
  // The engine's CallFuncN hands the node it runs on (its own target), so a missing sender means
  // the action has none: the function then gets undefined.
  if (!action->initWithFunction(jsb::ScriptCall(args[0], args.size() >= 2 ? args[1] : none,
                                                args.size() >= 3 ? args[2] : none)))
    return false;
  // Done only after initWithFunction succeeded, when the action holds the call whose values the
  // owner is to keep.
  jsb::keepScriptCallsOf(owner, action);
  return true;
}

// Binds the action to its script object before setting the function, because js_gale_CallFunc_init
// needs that object as the owner. This is the reverse of createPathAction, whose set-up needs no
// script object.
bool js_gale_CallFunc_create(se::CallState& s) {
  const se::ValueList& args = s.args();
  if (args.empty() || args.size() > 3) {
    reportError(kCallFuncCreateCountLine, "js_gale_CallFunc_create: Invalid number of arguments");
    return false;
  }
  auto* action = new (std::nothrow) gale::CallFuncN();
  if (action == nullptr) return false;
  // On failure bindNewAction has already released the action, so nothing is left to give back.
  if (!bindNewAction(action, js_gale_CallFuncN_class, &s.rval())) return false;
  if (!js_gale_CallFunc_init(action, s.rval().toObject(), args)) {
    // The object stays bound to the action; the collector takes both.
    s.rval().setUndefined();
    // For a bad argument this is the second report, after the one naming the argument. When the
    // engine's initWithFunction refuses, it is the only one from these two functions.
    reportError(kCallFuncCreateInitLine, "js_gale_CallFunc_create: initWithFunction failed!");
    return false;
  }
  return true;
}

// Sets the function on an action that already has its script object, so the this object is the
// owner. Success is answered with true, where create answers with the new object.
bool js_gale_CallFunc_initWithFunction(se::CallState& s) {
  auto* action = jsb::nativeThisAs<gale::CallFuncN>(s.nativeThis());
  if (action == nullptr) {
    reportNoNative(kCallFuncInitNativeLine, "js_gale_CallFunc_initWithFunction");
    return false;
  }
  const se::ValueList& args = s.args();
  if (args.empty() || args.size() > 3) {
    reportError(kCallFuncInitCountLine,
                "js_gale_CallFunc_initWithFunction: Invalid number of arguments");
    return false;
  }
  if (!js_gale_CallFunc_init(action, s.thisObject(), args)) {
    reportError(kCallFuncInitInitLine,
                "js_gale_CallFunc_initWithFunction: initWithFunction failed!");
    return false;
  }
  s.rval().setBoolean(true);
  return true;
}

// ---- Bezier moves and splines -------------------------------------------------------------

// (duration, [control point 1, control point 2, end point, ...]): further points are ignored.
template <typename T>
bool js_BezierActions_init(const se::ValueList& args, T* action) {
  // The reports name this shared function rather than the class or method that script called.
  constexpr const char* kName = "js_BezierActions_init";
  if (args.size() != 2) {
    reportWrongCount(kBezierCountLine, "", args.size(), 2);
    return false;
  }
  double duration = 0;
  if (!seval_to_double(args[0], &duration)) {
    reportAt(kBezierDurationLine, kName, kErrorProcessingArguments);
    return false;
  }
  std::vector<gale::Vec2> points;
  if (!seval_to_std_vector_Vec2(args[1], &points)) {
    reportAt(kBezierPointsLine, kName, kErrorProcessingArguments);
    return false;
  }
  // Checked before the points are indexed below; two points or an empty array stop here.
  if (points.size() < 3) {
    reportAt(kBezierThreePointsLine, kName, "args[1] isn't an array with 3 elements");
    return false;
  }
  // The braces fill the config by position, so the order of BezierConfig's own fields decides what
  // each point means.
  const gale::BezierConfig config{points[0], points[1], points[2]};
  if (!action->initWithDuration(static_cast<float>(duration), config)) {
    reportAt(kBezierInitLine, kName, kInitWithDurationFailed);
    return false;
  }
  return true;
}

// The points of a spline: a new engine array filled in order.
gale::PointArray* pointArrayOf(const std::vector<gale::Vec2>& points) {
  // No minimum is set here, unlike for the Bezier moves: an empty list gives an array without
  // control points, and initWithDuration decides whether to take it.
  gale::PointArray* array = gale::PointArray::create(points.size());
  for (const gale::Vec2& point : points) array->addControlPoint(point);
  return array;
}

// (duration, points, tension).
template <typename T>
bool js_CardinalSplineActions_init(const se::ValueList& args, T* action) {
  constexpr const char* kName = "js_CardinalSplineActions_init";
  if (args.size() != 3) {
    reportWrongCount(kSplineCountLine, "", args.size(), 3);
    return false;
  }
  double duration = 0;
  if (!seval_to_double(args[0], &duration)) {
    reportAt(kSplineDurationLine, kName, kErrorProcessingArguments);
    return false;
  }
  std::vector<gale::Vec2> points;
  if (!seval_to_std_vector_Vec2(args[1], &points)) {
    reportAt(kSplinePointsLine, kName, kErrorProcessingArguments);
    return false;
  }
  // The tension has no default: a call with two arguments has already failed the count check.
  double tension = 0;
  if (!seval_to_double(args[2], &tension)) {
    reportAt(kSplineTensionLine, kName, kErrorProcessingArguments);
    return false;
  }
  // The qualified name calls the CardinalSplineTo version directly, without virtual dispatch, and
  // finds it even where T declares an initWithDuration of its own. T must therefore be that class
  // or derive from it.
  if (!action->gale::CardinalSplineTo::initWithDuration(
          static_cast<float>(duration), pointArrayOf(points), static_cast<float>(tension))) {
    reportAt(kSplineInitLine, kName, kInitWithDurationFailed);
    return false;
  }
  return true;
}

// (duration, points).
template <typename T>
bool js_CatmullRomActions_init(const se::ValueList& args, T* action) {
  constexpr const char* kName = "js_CatmullRomActions_init";
  if (args.size() != 2) {
    reportWrongCount(kCatmullRomCountLine, "", args.size(), 2);
    return false;
  }
  double duration = 0;
  if (!seval_to_double(args[0], &duration)) {
    reportAt(kCatmullRomDurationLine, kName, kErrorProcessingArguments);
    return false;
  }
  std::vector<gale::Vec2> points;
  if (!seval_to_std_vector_Vec2(args[1], &points)) {
    reportAt(kCatmullRomPointsLine, kName, kErrorProcessingArguments);
    return false;
  }
  // Called by its plain name, so T's own two-argument version is used; no tension is read from
  // script.
  if (!action->initWithDuration(static_cast<float>(duration), pointArrayOf(points))) {
    reportAt(kCatmullRomInitLine, kName, kInitWithDurationFailed);
    return false;
  }
  return true;
}

// create: a new action of class T initialised by `init`, bound to a new object of `cls`.
template <typename T>
bool createPathAction(se::CallState& s, bool (*init)(const se::ValueList&, T*),
                      se::ScriptClass* cls) {
  // The action is initialised before any script object exists, so a failure needs only the release
  // below and script never sees a half-made action. Argument errors are reported by init.
  auto* action = new (std::nothrow) T();
  if (action == nullptr) return false;
  if (!init(s.args(), action)) {
    action->release();
    return false;
  }
  // The action's reference passes on with this call, whether it succeeds or not.
  return bindNewAction(action, cls, &s.rval());
}

// initWithDuration: `init` on the this object's action; true when it initialised.
template <typename T>
bool initPathAction(se::CallState& s, bool (*init)(const se::ValueList&, T*), const char* body,
                    int nativeLine) {
  // T must be the class whose prototype carries the member. The arguments are read in full before
  // the action is touched, so one that cannot be read leaves its earlier settings alone; the
  // result is set only on success.
  auto* action = jsb::nativeThisAs<T>(s.nativeThis());
  if (action == nullptr) {
    reportNoNative(nativeLine, body);
    return false;
  }
  if (!init(s.args(), action)) return false;
  s.rval().setBoolean(true);
  return true;
}

// Naming the action type picks the matching version of the shared init template. The script class
// passed beside it has to belong to the same type, or the new object would offer members that do
// not fit its native.
bool js_gale_BezierBy_create(se::CallState& s) {
  return createPathAction<gale::BezierBy>(s, js_BezierActions_init, js_gale_BezierBy_class);
}
bool js_gale_BezierBy_initWithDuration(se::CallState& s) {
  return initPathAction<gale::BezierBy>(s, js_BezierActions_init,
                                        "js_gale_BezierBy_initWithDuration", kBezierByNativeLine);
}
bool js_gale_BezierTo_create(se::CallState& s) {
  return createPathAction<gale::BezierTo>(s, js_BezierActions_init, js_gale_BezierTo_class);
}
bool js_gale_BezierTo_initWithDuration(se::CallState& s) {
  return initPathAction<gale::BezierTo>(s, js_BezierActions_init,
                                        "js_gale_BezierTo_initWithDuration", kBezierToNativeLine);
}
// The spline classes follow the same pattern with the three-argument init; By and To differ only
// in the action type and script class.
bool js_gale_CardinalSplineBy_create(se::CallState& s) {
  return createPathAction<gale::CardinalSplineBy>(s, js_CardinalSplineActions_init,
                                                  js_gale_CardinalSplineBy_class);
}
bool js_gale_CardinalSplineBy_initWithDuration(se::CallState& s) {
  return initPathAction<gale::CardinalSplineBy>(s, js_CardinalSplineActions_init,
                                                "js_gale_CardinalSplineBy_initWithDuration",
                                                kSplineByNativeLine);
}
bool js_gale_CardinalSplineTo_create(se::CallState& s) {
  return createPathAction<gale::CardinalSplineTo>(s, js_CardinalSplineActions_init,
                                                  js_gale_CardinalSplineTo_class);
}
bool js_gale_CardinalSplineTo_initWithDuration(se::CallState& s) {
  return initPathAction<gale::CardinalSplineTo>(s, js_CardinalSplineActions_init,
                                                "js_gale_CardinalSplineTo_initWithDuration",
                                                kSplineToNativeLine);
}
// These go through the two-argument init, so a script that passes a tension here fails the count
// check.
bool js_gale_CatmullRomBy_create(se::CallState& s) {
  return createPathAction<gale::CatmullRomBy>(s, js_CatmullRomActions_init,
                                              js_gale_CatmullRomBy_class);
}
bool js_gale_CatmullRomBy_initWithDuration(se::CallState& s) {
  return initPathAction<gale::CatmullRomBy>(s, js_CatmullRomActions_init,
                                            "js_gale_CatmullRomBy_initWithDuration",
                                            kCatmullRomByNativeLine);
}
bool js_gale_CatmullRomTo_create(se::CallState& s) {
  return createPathAction<gale::CatmullRomTo>(s, js_CatmullRomActions_init,
                                              js_gale_CatmullRomTo_class);
}
bool js_gale_CatmullRomTo_initWithDuration(se::CallState& s) {
  return initPathAction<gale::CatmullRomTo>(s, js_CatmullRomActions_init,
                                            "js_gale_CatmullRomTo_initWithDuration",
                                            kCatmullRomToNativeLine);
}

// ---- Entries and registration -------------------------------------------------------------

#define JSB_ACTIONS_METHOD_ENTRY(body, cls, line)                             \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {        \
    jsb::runMethodEntry(info, body, cls, #body, kGaleManualSourcePath, line); \
  }
// For functions called on the constructor, where there is no native object, hence no class
// argument. Both macros paste "_entry" to the body's name, which is the name the registration
// below uses, and pass the body's name as text for the reports.
#define JSB_ACTIONS_STATIC_ENTRY(body, line)                             \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {   \
    jsb::runStaticEntry(info, body, #body, kGaleManualSourcePath, line); \
  }

// The class variable is expanded inside the entry, so it is read when a call arrives and may be
// filled in after this unit was loaded. Each entry must keep the invoke line of its own body.
JSB_ACTIONS_METHOD_ENTRY(js_gale_ActionInterval_repeat, js_gale_ActionInterval_class,
                         kRepeatInvokeLine)
JSB_ACTIONS_METHOD_ENTRY(js_gale_ActionInterval_repeatForever, js_gale_ActionInterval_class,
                         kRepeatForeverInvokeLine)
JSB_ACTIONS_METHOD_ENTRY(js_gale_ActionInterval_speed, js_gale_ActionInterval_class,
                         kSpeedInvokeLine)
JSB_ACTIONS_METHOD_ENTRY(js_gale_ActionInterval_easing, js_gale_ActionInterval_class,
                         kEasingInvokeLine)
JSB_ACTIONS_STATIC_ENTRY(js_gale_CallFunc_create, kCallFuncCreateInvokeLine)
JSB_ACTIONS_METHOD_ENTRY(js_gale_CallFunc_initWithFunction, js_gale_CallFuncN_class,
                         kCallFuncInitInvokeLine)
JSB_ACTIONS_STATIC_ENTRY(js_gale_BezierBy_create, kBezierByCreateInvokeLine)
JSB_ACTIONS_METHOD_ENTRY(js_gale_BezierBy_initWithDuration, js_gale_BezierBy_class,
                         kBezierByInitInvokeLine)
JSB_ACTIONS_STATIC_ENTRY(js_gale_BezierTo_create, kBezierToCreateInvokeLine)
JSB_ACTIONS_METHOD_ENTRY(js_gale_BezierTo_initWithDuration, js_gale_BezierTo_class,
                         kBezierToInitInvokeLine)
JSB_ACTIONS_STATIC_ENTRY(js_gale_CardinalSplineBy_create, kSplineByCreateInvokeLine)
JSB_ACTIONS_METHOD_ENTRY(js_gale_CardinalSplineBy_initWithDuration, js_gale_CardinalSplineBy_class,
                         kSplineByInitInvokeLine)
JSB_ACTIONS_STATIC_ENTRY(js_gale_CardinalSplineTo_create, kSplineToCreateInvokeLine)
JSB_ACTIONS_METHOD_ENTRY(js_gale_CardinalSplineTo_initWithDuration, js_gale_CardinalSplineTo_class,
                         kSplineToInitInvokeLine)
JSB_ACTIONS_STATIC_ENTRY(js_gale_CatmullRomBy_create, kCatmullRomByCreateInvokeLine)
JSB_ACTIONS_METHOD_ENTRY(js_gale_CatmullRomBy_initWithDuration, js_gale_CatmullRomBy_class,
                         kCatmullRomByInitInvokeLine)
JSB_ACTIONS_STATIC_ENTRY(js_gale_CatmullRomTo_create, kCatmullRomToCreateInvokeLine)
JSB_ACTIONS_METHOD_ENTRY(js_gale_CatmullRomTo_initWithDuration, js_gale_CatmullRomTo_class,
                         kCatmullRomToInitInvokeLine)

// The classes that get a create static and a prototype member, in their order.
struct HelperClass {
  // The property of ge that holds the constructor. It can differ from the native class: "CallFunc"
  // goes with the CallFuncN prototype.
  const char* name;
  // The address of the global variable, so that the loop can test for null before defining the
  // member.
  se::Object** prototype;
  // Defined on the constructor, while memberEntry goes on the prototype under the name in member.
  v8::FunctionCallback create;
  const char* member;
  v8::FunctionCallback memberEntry;
};

}  // namespace

// Has to run after the generated classes are registered, since it only adds to constructors and
// prototypes that exist. Only a missing namespace makes it fail; a missing class is passed over
// and the others still get their functions.
bool js_gale_manual_registerActions(se::Object* global) {
  se::Object* ns = getOrCreateNamespace(global, "ge");
  if (ns == nullptr) return false;
  // Comes before any of the functions below is within script's reach.
  jsb::installActionKeeps();
  // Null when the class is not registered: its four members are then left out and the rest goes
  // on.
  if (se::Object* proto = js_gale_ActionInterval_prototype) {
    proto->defineFunction("repeat", js_gale_ActionInterval_repeat_entry);
    proto->defineFunction("repeatForever", js_gale_ActionInterval_repeatForever_entry);
    proto->defineFunction("_speed", js_gale_ActionInterval_speed_entry);
    proto->defineFunction("easing", js_gale_ActionInterval_easing_entry);
  }
  const HelperClass classes[] = {
      {"CallFunc", &js_gale_CallFuncN_prototype, js_gale_CallFunc_create_entry, "initWithFunction",
       js_gale_CallFunc_initWithFunction_entry},
      {"BezierBy", &js_gale_BezierBy_prototype, js_gale_BezierBy_create_entry, "initWithDuration",
       js_gale_BezierBy_initWithDuration_entry},
      {"BezierTo", &js_gale_BezierTo_prototype, js_gale_BezierTo_create_entry, "initWithDuration",
       js_gale_BezierTo_initWithDuration_entry},
      {"CardinalSplineBy", &js_gale_CardinalSplineBy_prototype,
       js_gale_CardinalSplineBy_create_entry, "initWithDuration",
       js_gale_CardinalSplineBy_initWithDuration_entry},
      {"CardinalSplineTo", &js_gale_CardinalSplineTo_prototype,
       js_gale_CardinalSplineTo_create_entry, "initWithDuration",
       js_gale_CardinalSplineTo_initWithDuration_entry},
      {"CatmullRomBy", &js_gale_CatmullRomBy_prototype, js_gale_CatmullRomBy_create_entry,
       "initWithDuration", js_gale_CatmullRomBy_initWithDuration_entry},
      {"CatmullRomTo", &js_gale_CatmullRomTo_prototype, js_gale_CatmullRomTo_create_entry,
       "initWithDuration", js_gale_CatmullRomTo_initWithDuration_entry},
  };
  for (const HelperClass& helper : classes) {
    se::Value constructor;
    // Without a constructor neither function is added, even if the prototype exists. With a
    // constructor but no prototype, only create is.
    if (!ns->getProperty(helper.name, &constructor) || !constructor.isObject()) continue;
    constructor.toObject()->defineFunction("create", helper.create);
    if (*helper.prototype != nullptr)
      (*helper.prototype)->defineFunction(helper.member, helper.memberEntry);
  }
  // Gives back the reference that came with the namespace object; the failing return above had
  // none to give back.
  ns->decRef();
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
