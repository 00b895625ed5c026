#include "bindings/manual/jsb_event_callbacks.h"

#include <string>

#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_template.h"
#include "engine/base/Acceleration.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerAcceleration.h"
#include "engine/base/EventListenerCustom.h"

namespace {

bool isFunction(const se::Value& v) { return v.isObject() && v.toObject()->isFunction(); }

// The script object of `native` (found, or made under its class) when it is a live T; else
// undefined.
template <typename T, typename Base>
se::Value liveObjectOf(Base* native) {
  se::Value object;
  if (auto* typed = dynamic_cast<T*>(native)) native_ptr_to_seval<T>(typed, &object);
  if (!object.isObject()) object.setUndefined();
  return object;
}

}  // namespace

bool js_gale_EventDispatcher_addCustomEventListener(se::CallState& s) {
  auto* cobj = static_cast<gale::EventDispatcher*>(s.nativeThis());
  if (!cobj) {
    JSB_REPORT_INVALID_NATIVE("js_gale_EventDispatcher_addCustomEventListener");
    return false;
  }
  const auto& args = s.args();
  if (args.size() != 2) {
    JSB_REPORT_WRONG_COUNT(args.size(), 2);
    return false;
  }
  std::string eventName;
  seval_to_std_string(args[0], &eventName);
  std::function<void(gale::EventCustom*)> callback;
  if (isFunction(args[1])) {
    const uint64_t dispatcherSerial = cobj->getSerial();
    callback = [fn = args[1], dispatcherSerial](gale::EventCustom* event) {
      se::ScriptEngine* engine = se::ScriptEngine::getInstance();
      engine->flushPendingException();
      if (!engine->isValid()) return;
      v8::HandleScope scope(engine->getIsolate());
      se::ValueList eventArgs(1);
      native_ptr_to_seval<gale::EventCustom>(event, &eventArgs[0]);
      jsb::ScriptCallback call;
      call.jsFunc = fn;
      call.jsThis = liveObjectOf<gale::EventDispatcher>(
          gale::EventDispatcher::findBySerial(dispatcherSerial));
      jsb::invokeCallback(call, eventArgs, nullptr);
    };
  }
  gale::EventListenerCustom* listener = cobj->addCustomEventListener(eventName, callback);
  native_ptr_to_seval<gale::EventListenerCustom>(listener, &s.rval());
  return true;
}

std::function<void(gale::Acceleration*, gale::Event*)> jsb::makeAccelerationCallback(
    const se::Value& fn, uint64_t listenerSerial) {
  if (!isFunction(fn)) return nullptr;
  return [fn, listenerSerial](gale::Acceleration* acceleration, gale::Event* event) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->flushPendingException();
    if (!engine->isValid()) return;
    v8::HandleScope scope(engine->getIsolate());
    se::ValueList args(2);
    Acceleration_to_seval(*acceleration, &args[0]);
    native_ptr_to_seval<gale::Event>(event, &args[1]);
    jsb::ScriptCallback call;
    call.jsFunc = fn;
    call.jsThis = liveObjectOf<gale::EventListenerAcceleration>(
        gale::EventListener::findBySerial(listenerSerial));
    jsb::invokeCallback(call, args, nullptr);
  };
}

bool js_gale_EventListenerAcceleration_init(se::CallState& s) {
  auto* cobj = static_cast<gale::EventListenerAcceleration*>(s.nativeThis());
  if (!cobj) {
    JSB_REPORT_INVALID_NATIVE("js_gale_EventListenerAcceleration_init");
    return false;
  }
  const auto& args = s.args();
  if (args.size() != 1) {
    JSB_REPORT_WRONG_COUNT(args.size(), 1);
    return false;
  }
  // The listener's script object keeps the function too (the game's keep-alive links).
  if (isFunction(args[0]) && s.thisObject()) s.thisObject()->keepAlive(args[0].toObject());
  const bool result = cobj->init(jsb::makeAccelerationCallback(args[0], cobj->getSerial()));
  boolean_to_seval(result, &s.rval());
  return true;
}
