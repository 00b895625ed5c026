#include "bindings/manual/jsb_event_callbacks.h"

#include <memory>
#include <string>

#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_node_keep.h"
#include "bindings/manual/jsb_template.h"
#include "engine/base/Acceleration.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerAcceleration.h"
#include "engine/base/EventListenerCustom.h"

namespace {

bool isFunction(const se::Value& v) { return v.isObject() && v.toObject()->isFunction(); }

// A script function that an engine callback keeps, called with `this` = the script object of the
// native T of a serial. A rooted function stays for as long as the callback (and so every copy
// of it) lives; one that is not is kept by the native's script object, and is not called once
// collected with it. That object is looked up when a call happens and remembered without a root
// for the next one; once script dropped it, a new one is made; once the native is gone, there is
// no `this`.
template <typename T, typename Base>
class KeptFunction {
 public:
  KeptFunction(const se::Value& function, bool rooted, uint64_t serial, Base* (*find)(uint64_t))
      : _function(function.toObject(), rooted), _serial(serial), _find(find) {}

  // Calls the function with `args` (converted by the caller, in a handle scope).
  void operator()(const se::ValueList& args) const {
    if (_function.toObject()->isReleased()) return;
    se::Value& self = *_self;
    if (!self.isObject() || self.toObject()->isReleased()) {
      se::Value found;
      if (auto* native = dynamic_cast<T*>(_find(_serial))) native_ptr_to_seval<T>(native, &found);
      if (found.isObject()) {
        self.setObject(found.toObject(), false);
      } else {
        self.setUndefined();
      }
    }
    if (!_function.toObject()->call(args, self.isObject() ? self.toObject() : nullptr, nullptr))
      se::ScriptEngine::getInstance()->flushPendingException();
  }

 private:
  se::Value _function;
  uint64_t _serial;
  Base* (*_find)(uint64_t);
  std::shared_ptr<se::Value> _self = std::make_shared<se::Value>();
};

// The template's first checks of a hand-written member: a native `this` and exactly `count`
// arguments; each failure is reported as a generated member reports it, under `name`.
template <typename T>
T* checkedThis(se::CallState& s, const char* name, size_t count) {
  auto* cobj = static_cast<T*>(s.nativeThis());
  if (!cobj) {
    JSB_REPORT_INVALID_NATIVE(name);
    return nullptr;
  }
  if (s.args().size() != count) {
    JSB_REPORT_WRONG_COUNT(s.args().size(), count);
    return nullptr;
  }
  return cobj;
}

// Flushes pending script exceptions; false when the engine cannot run script now.
bool engineUsable() {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->flushPendingException();
  return engine->isValid();
}

}  // namespace

bool js_gale_EventDispatcher_addCustomEventListener(se::CallState& s) {
  auto* cobj =
      checkedThis<gale::EventDispatcher>(s, "js_gale_EventDispatcher_addCustomEventListener", 2);
  if (!cobj) return false;
  const auto& args = s.args();
  std::string eventName;
  seval_to_std_string(args[0], &eventName);
  std::function<void(gale::EventCustom*)> callback;
  if (isFunction(args[1])) {
    KeptFunction<gale::EventDispatcher, gale::EventDispatcher> call(
        args[1], true, cobj->getSerial(), &gale::EventDispatcher::findBySerial);
    callback = [call](gale::EventCustom* event) {
      if (!engineUsable()) return;
      v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
      se::ArgumentList pooled;  // from the pool: no allocation per event
      se::ValueList& eventArgs = pooled.get();
      eventArgs.resize(1);
      native_ptr_to_seval<gale::EventCustom>(event, &eventArgs[0]);
      call(eventArgs);
    };
  }
  gale::EventListenerCustom* listener = cobj->addCustomEventListener(eventName, callback);
  native_ptr_to_seval<gale::EventListenerCustom>(listener, &s.rval());
  return true;
}

std::function<void(gale::Acceleration*, gale::Event*)> jsb::makeAccelerationCallback(
    const se::Value& fn, uint64_t listenerSerial) {
  if (!isFunction(fn)) return nullptr;
  KeptFunction<gale::EventListenerAcceleration, gale::EventListener> call(
      fn, false, listenerSerial, &gale::EventListener::findBySerial);
  return [call](gale::Acceleration* acceleration, gale::Event* event) {
    if (!engineUsable()) return;
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    se::ArgumentList pooled;
    se::ValueList& args = pooled.get();
    args.resize(2);
    Acceleration_to_seval(*acceleration, &args[0]);
    native_ptr_to_seval<gale::Event>(event, &args[1]);
    call(args);
  };
}

bool js_gale_EventListenerAcceleration_init(se::CallState& s) {
  auto* cobj =
      checkedThis<gale::EventListenerAcceleration>(s, "js_gale_EventListenerAcceleration_init", 1);
  if (!cobj) return false;
  const auto& args = s.args();
  // The listener's script object keeps the function (the engine holds it without a root: the
  // listener may be kept by a node the function reaches), and the game's keep-alive links too.
  if (isFunction(args[0]) && s.thisObject()) {
    jsb::keepWithObject(s.thisObject(), args[0].toObject());
    s.thisObject()->keepAlive(args[0].toObject());
  }
  const bool result = cobj->init(jsb::makeAccelerationCallback(args[0], cobj->getSerial()));
  boolean_to_seval(result, &s.rval());
  return true;
}
