#pragma once

// The fast layers of generated scalar methods (a method form whose parameters are all numbers
// or enumerations and whose result is a number, an enumeration, a bool or nothing):
//
// - the fast C function that V8 calls straight from optimised code: the receiver is tested by
//   the class in its internal field, each argument arrives as a double (V8 has already refused
//   anything that is not a Number) and is converted by its se::scalar rule, the engine member
//   runs inside a FastCallScope. Any check that fails sets options.fallback, so V8 runs the
//   method's ordinary entry instead;
// - the direct entry (the method's FunctionTemplate callback, which the interpreter and the
//   baseline tier call): the same receiver test, each argument taken from the call info and
//   tested by the reader's rule, the result set with the small-integer rule. Anything unexpected
//   goes to the generic body through jsb::runMethodEntry, which repeats every check and writes
//   every report exactly as it always has.
//
// Neither layer reports or converts differently from the generic body; both only skip its
// argument list and call state when nothing can go wrong.
//
// A direct entry also takes forms that add structure arguments (Vec2, Size, colours... read by
// v8_to_record, the rule of their seval_to_ readers): they have no fast C function, since
// reading them may run getters. Such a form is taken only when every number argument reads and
// every structure argument is an object; the structures are then read in order, each once. When
// one does not convert, script may already have run, so the call cannot start again: the generic
// body runs with the structure arguments as undefined (the `unread` arguments of
// jsb::runMethodEntry and jsb::runStaticEntry) and reports the failed conversion from its own
// lines.

#include <v8-fast-api-calls.h>
#include <v8.h>

#include <type_traits>
#include <utility>

#include "bindings/jsbridge/v8/fast_call.h"
#include "bindings/jsbridge/v8/helpers.h"
#include "bindings/jsbridge/v8/scalar_rules.h"
#include "bindings/jsbridge/v8/script_class.h"
#include "bindings/manual/jsb_template.h"

namespace jsb {
namespace fast {

// ---- Fast C functions ------------------------------------------------------------------------

// The receiver of a fast method call, when it is a bound instance of `cls` (or a subclass) and
// the site is on; the member then runs inside a fast-call scope.
template <typename T>
class MethodCall {
 public:
  MethodCall(v8::Local<v8::Object> self, const se::ScriptClass* cls, se::FastCallSite& site) {
    if (!site.enabled()) return;
    // A rebound object of an old class gives null, as in the generic body.
    _native = nativeThisAs<T>(se::ScriptClass::nativeOfInstanceOf(self, cls));
    if (!_native) return;
    site.countFast();
    _scope.enter(&site);
  }
  explicit operator bool() const { return _native != nullptr; }
  T* operator->() const { return _native; }

 private:
  T* _native = nullptr;
  se::FastCallScope _scope;
};

// A fast static call: only the site decides.
class StaticCall {
 public:
  explicit StaticCall(se::FastCallSite& site) {
    if (!site.enabled()) return;
    site.countFast();
    _scope.enter(&site);
    _entered = true;
  }
  explicit operator bool() const { return _entered; }

 private:
  bool _entered = false;
  se::FastCallScope _scope;
};

// Hands the call back to V8, which then runs the method's ordinary entry.
template <typename R>
R fallback(v8::FastApiCallbackOptions& options) {
  options.fallback = true;
  return R();
}

template <size_t>
using Number = double;

template <typename R, typename Counts>
struct Refuser;
template <typename R, size_t... I>
struct Refuser<R, std::index_sequence<I...>> {
  static R call(v8::Local<v8::Object>, Number<I>..., v8::FastApiCallbackOptions& options) {
    return fallback<R>(options);
  }
};

// V8 hands a call with more arguments than the longest fast form to that form, dropping the
// extra ones. One more form, longer than every real one, takes all such calls and always falls
// back, so the generic body reports the count.
template <typename R, size_t Count>
v8::CFunction tooManyArguments() {
  return v8::CFunction::Make(Refuser<R, std::make_index_sequence<Count>>::call);
}

// ---- Direct entries ---------------------------------------------------------------------------

// The receiver's native when it is a bound instance of `cls` (or a subclass) and the site is on;
// `raw` (when given) gets the native as the generic entry would hand it to the body.
template <typename T>
T* directReceiver(const v8::FunctionCallbackInfo<v8::Value>& info, const se::ScriptClass* cls,
                  const se::FastCallSite& site, void** raw = nullptr) {
  if (!site.enabled()) return nullptr;
  void* native = se::ScriptClass::nativeOfInstanceOf(info.This(), cls);
  if (raw) *raw = native;
  return nativeThisAs<T>(native);
}

// Reads one argument by the rule of its reader: a Number the rule accepts, or a Boolean as 1 or 0
// where the reader takes Booleans. False for anything else (the generic body then decides).
template <typename Rule>
bool read(v8::Local<v8::Value> value, typename Rule::Type* out) {
  if (value->IsNumber()) {
    const double number = value.As<v8::Number>()->Value();
    if (!se::scalar::accepts<Rule>(number)) return false;
    *out = Rule::read(number);
    return true;
  }
  if constexpr (Rule::kAcceptsBoolean) {
    if (value->IsBoolean()) {
      *out = Rule::read(value.As<v8::Boolean>()->Value() ? 1.0 : 0.0);
      return true;
    }
  }
  return false;
}

// The member's result through its writer's rule, handed back as the generic entry would.
template <typename Rule, typename V>
void setResult(const v8::FunctionCallbackInfo<v8::Value>& info, V value) {
  const typename Rule::Result result = Rule::result(value);
  if constexpr (std::is_same<typename Rule::Result, bool>::value)
    info.GetReturnValue().Set(result);
  else
    se::internal::setNumberResult(info.GetReturnValue(), static_cast<double>(result));
}

}  // namespace fast
}  // namespace jsb
