#include "bindings/manual/jsb_event_listener_create.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_event_callbacks.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_template.h"
#include "engine/base/Director.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventListenerAcceleration.h"
#include "engine/base/EventListenerCustom.h"
#include "engine/base/EventListenerFocus.h"
#include "engine/base/EventListenerKeyboard.h"
#include "engine/base/EventListenerMouse.h"
#include "engine/base/EventListenerTouch.h"
#include "engine/base/EventMouse.h"
#include "engine/base/Log.h"
#include "engine/base/Touch.h"

namespace gale::ui {
class Widget;
}

namespace {

// ---- Message lines --------------------------------------------------------------------------
// The number inside each report is fixed: it is part of the message.

constexpr int kMouseConvertLine = 369;
constexpr int kMouseCallLine = 380;
constexpr int kMouseCountLine = 417;
constexpr int kMouseEntryLine = 420;
constexpr int kOneByOneTouchLine = 468;
constexpr int kOneByOneEventLine = 474;
constexpr int kOneByOneCallLine = 487;
constexpr int kOneByOneCountLine = 532;
constexpr int kOneByOneEntryLine = 535;
constexpr int kAllAtOnceTouchesLine = 561;
constexpr int kAllAtOnceEventLine = 567;
constexpr int kAllAtOnceCallLine = 577;
constexpr int kAllAtOnceCountLine = 615;
constexpr int kAllAtOnceEntryLine = 618;
constexpr int kKeyboardCodeLine = 643;
constexpr int kKeyboardEventLine = 649;
constexpr int kKeyboardCallLine = 653;
constexpr int kKeyboardCountLine = 683;
constexpr int kKeyboardEntryLine = 686;
constexpr int kAccelerationCountLine = 738;
constexpr int kAccelerationEntryLine = 741;
constexpr int kFocusCountLine = 780;
constexpr int kFocusEntryLine = 783;
constexpr int kCustomNameLine = 795;
constexpr int kCustomConvertLine = 828;
constexpr int kCustomCountLine = 844;
constexpr int kCustomEntryLine = 847;

// ---- Reports ----------------------------------------------------------------------------------

void reportAt(int line, const char* function, const char* text) {
  jsb::reportDetail(kGaleManualSourcePath, line, function, text);
}

bool checkCount(const se::CallState& s, size_t expected, int line) {
  const size_t argc = s.args().size();
  if (argc == expected) return true;
  se::logError(
      "E/jsbridge (%d): [ERROR] (%s, %d): wrong number of arguments: %d, was expecting %d\n", line,
      kGaleManualSourcePath, line, static_cast<int>(argc), static_cast<int>(expected));
  return false;
}

// ---- Handler lookup ---------------------------------------------------------------------------

// A script handler of a listener, looked up by name on the listener's script object at each
// event. The listener's script object and the function found last are remembered (without
// roots), so an unchanged handler costs no new wrapper and no search; clones of the listener
// share the record.
struct HandlerRecord {
  se::Value listenerObject;
  se::Value function;
};
struct Handler {
  uint64_t listener;
  const char* name;
  std::shared_ptr<HandlerRecord> last = std::make_shared<HandlerRecord>();
};

// The receiver and the function of one handler call, each held by a reference for the call.
struct HandlerCall {
  HandlerCall() = default;
  HandlerCall(const HandlerCall&) = delete;
  HandlerCall& operator=(const HandlerCall&) = delete;
  ~HandlerCall() {
    if (self) self->decRef();
    if (function) function->decRef();
  }
  se::Value fresh;  // a listener object made for this call (rooted while held)
  se::Object* self = nullptr;
  se::Object* function = nullptr;
};

// The listener's script object (the one remembered while it lives, else found, or made anew
// without handlers) and the function under the handler's name; false when the listener is gone
// or there is no such function. The caller holds a handle scope: the lookup's locals in it keep
// both alive while the arguments are made (which may run the collector).
template <typename Listener>
bool findHandler(const Handler& handler, HandlerCall* call) {
  HandlerRecord& last = *handler.last;
  if (last.listenerObject.isObject() && !last.listenerObject.toObject()->isReleased()) {
    call->self = last.listenerObject.toObject();
  } else {
    auto* listener = dynamic_cast<Listener*>(gale::EventListener::findBySerial(handler.listener));
    if (!listener) return false;
    native_ptr_to_seval<Listener>(listener, &call->fresh);
    if (!call->fresh.isObject()) return false;
    call->self = call->fresh.toObject();
    last.listenerObject.setObject(call->self, false);
  }
  call->self->incRef();
  if (!call->self->getFunctionProperty(handler.name, &last.function)) return false;
  call->function = last.function.toObject();
  call->function->incRef();
  return true;
}

// The event as an argument; its script object, when made now, stays rooted with the event.
template <typename T>
bool eventArgument(T* event, se::Value* out, bool rootNew) {
  bool reused = false;
  if (!native_ptr_to_seval<T>(event, out, &reused)) return false;
  if (rootNew && !reused && out->isObject()) out->toObject()->root();
  return true;
}

bool callHandler(const HandlerCall& call, const se::ValueList& args, se::Value* result) {
  if (call.function->call(args, call.self, result)) return true;
  se::ScriptEngine::getInstance()->flushPendingException();
  return false;
}

// Flushes pending script exceptions; false when the engine cannot run script now.
bool engineUsable() {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->flushPendingException();
  return engine->isValid();
}

v8::Isolate* isolate() { return se::ScriptEngine::getInstance()->getIsolate(); }

// ---- Invoke functions -------------------------------------------------------------------------

// What an invoke function reports, and where: a failed conversion of the first or the second
// argument, a failed call.
struct InvokeReports {
  const char* function;
  int arg1Line;
  const char* arg1;
  int arg2Line;
  const char* arg2;
  int callLine;
  const char* call;
};

// Calls a handler of a Listener with two arguments: `convert(index, &value)` makes argument
// `index` (0, then 1). The result goes to `result` when asked for.
template <typename Listener, typename Convert>
bool invokeHandler(const Handler& handler, const InvokeReports& reports, Convert&& convert,
                   se::Value* result) {
  if (!engineUsable()) return false;
  v8::HandleScope handles(isolate());
  HandlerCall call;
  if (!findHandler<Listener>(handler, &call)) return false;
  se::ArgumentList pooled;  // from the pool: no allocation per event
  se::ValueList& args = pooled.get();
  args.resize(2);
  if (!convert(0, &args[0])) {
    reportAt(reports.arg1Line, reports.function, reports.arg1);
    return false;
  }
  if (!convert(1, &args[1])) {
    reportAt(reports.arg2Line, reports.function, reports.arg2);
    return false;
  }
  if (!callHandler(call, args, result)) {
    reportAt(reports.callLine, reports.function, reports.call);
    return false;
  }
  return true;
}

bool invokeJSMouseCallback(const Handler& listener, gale::EventMouse* event) {
  if (!engineUsable()) return false;
  v8::HandleScope handles(isolate());
  HandlerCall call;
  if (!findHandler<gale::EventListenerMouse>(listener, &call)) return false;
  se::ArgumentList pooled;
  se::ValueList& args = pooled.get();
  args.resize(1);
  if (!eventArgument(event, &args.back(), true)) {
    reportAt(kMouseConvertLine, "invokeJSMouseCallback",
             "invokeJSMouseCallback convert arg1 failed!");
    return false;
  }
  if (!callHandler(call, args, nullptr)) {
    reportAt(kMouseCallLine, "invokeJSMouseCallback",
             "invokeJSMouseCallback call function failed!");
    return false;
  }
  return true;
}

constexpr const char* kOneByOneHandlers[] = {"onTouchBegan", "onTouchMoved", "onTouchEnded",
                                             "onTouchCancelled"};

constexpr InvokeReports kOneByOneReports = {"invokeJSTouchOneByOneCallback",
                                            kOneByOneTouchLine,
                                            "invokeJSTouchOneByOneCallback convert arg1 failed!",
                                            kOneByOneEventLine,
                                            "invokeJSTouchOneByOneCallback convert arg2 failed!",
                                            kOneByOneCallLine,
                                            "invokeJSTouchOneByOneCallback call function failed!"};

// `handlers` holds the four handlers of kOneByOneHandlers; `kind` (0 began .. 3 cancelled)
// picks one.
bool invokeJSTouchOneByOneCallback(const Handler* handlers, int kind, gale::Touch* touch,
                                   gale::Event* event, se::Value* result) {
  if (kind < 0 || kind > 3) return false;
  return invokeHandler<gale::EventListenerTouchOneByOne>(
      handlers[kind], kOneByOneReports,
      [&](int index, se::Value* out) {
        return index == 0 ? native_ptr_to_seval<gale::Touch>(touch, out)
                          : eventArgument(event, out, true);
      },
      result);
}

constexpr InvokeReports kAllAtOnceReports = {
    "invokeJSTouchAllAtOnceCallback",
    kAllAtOnceTouchesLine,
    "invokeJSTouchAllAtOnceCallback convert arg1 failed!",
    kAllAtOnceEventLine,
    "invokeJSTouchAllAtOnceCallback convert arg2 failed!",
    kAllAtOnceCallLine,
    "invokeJSTouchAllAtOnceCallback call function failed!"};

bool invokeJSTouchAllAtOnceCallback(const Handler& listener,
                                    const std::vector<gale::Touch*>& touches, gale::Event* event) {
  return invokeHandler<gale::EventListenerTouchAllAtOnce>(
      listener, kAllAtOnceReports,
      [&](int index, se::Value* out) {
        return index == 0 ? std_vector_Touch_to_seval(touches, out)
                          : eventArgument(event, out, true);
      },
      nullptr);
}

constexpr InvokeReports kKeyboardReports = {"invokeJSKeyboardCallback",
                                            kKeyboardCodeLine,
                                            "invokeJSKeyboardCallback convert arg1 failed!",
                                            kKeyboardEventLine,
                                            "invokeJSKeyboardCallback convert arg2 failed!",
                                            kKeyboardCallLine,
                                            "invokeJSKeyboardCallback call function failed!"};

bool invokeJSKeyboardCallback(const Handler& listener, int keyCode, gale::Event* event) {
  return invokeHandler<gale::EventListenerKeyboard>(
      listener, kKeyboardReports,
      [&](int index, se::Value* out) {
        return index == 0 ? int32_to_seval(keyCode, out) : eventArgument(event, out, false);
      },
      nullptr);
}

// Focus changes report nothing: a missing handler or a failed call is simply no call.
void invokeJSFocusCallback(const Handler& listener, gale::ui::Widget* losing,
                           gale::ui::Widget* getting) {
  if (!engineUsable()) return;
  v8::HandleScope handles(isolate());
  HandlerCall call;
  if (!findHandler<gale::EventListenerFocus>(listener, &call)) return;
  // Widgets have no script class yet: they reach script as null.
  se::ArgumentList pooled;
  se::ValueList& args = pooled.get();
  args.resize(2);
  jsb::pending_ptr_to_seval(losing, &args[0]);
  jsb::pending_ptr_to_seval(getting, &args[1]);
  callHandler(call, args, nullptr);
}

// ---- create -----------------------------------------------------------------------------------

// The new listener's script object of class `cls` as the call's result (not rooted); the object
// takes over the listener's creation reference, the binding the object's.
bool bindCreated(se::CallState& s, gale::EventListener* listener, se::ScriptClass* cls) {
  se::Object* object = cls ? se::Object::createInstanceOf(cls) : nullptr;
  if (!object) {
    listener->release();
    return false;
  }
  object->setPrivateData(native_ptr_key(listener));
  s.rval().setObject(object, false);
  return true;
}

bool js_EventListenerMouse_create(se::CallState& s) {
  if (!checkCount(s, 0, kMouseCountLine)) return false;
  auto* listener = new gale::EventListenerMouse();
  listener->init();
  const uint64_t serial = listener->getSerial();
  auto handler = [serial](const char* name) {
    return
        [h = Handler{serial, name}](gale::EventMouse* event) { invokeJSMouseCallback(h, event); };
  };
  listener->onMouseDown = handler("onMouseDown");
  listener->onMouseUp = handler("onMouseUp");
  listener->onMouseMove = handler("onMouseMove");
  listener->onMouseScroll = handler("onMouseScroll");
  return bindCreated(s, listener, js_gale_EventListenerMouse_class);
}

bool js_EventListenerTouchOneByOne_create(se::CallState& s) {
  if (!checkCount(s, 0, kOneByOneCountLine)) return false;
  auto* listener = new gale::EventListenerTouchOneByOne();
  listener->init();
  const uint64_t serial = listener->getSerial();
  auto handlers = std::make_shared<std::array<Handler, 4>>(std::array<Handler, 4>{
      Handler{serial, kOneByOneHandlers[0]}, Handler{serial, kOneByOneHandlers[1]},
      Handler{serial, kOneByOneHandlers[2]}, Handler{serial, kOneByOneHandlers[3]}});
  listener->onTouchBegan = [handlers](gale::Touch* touch, gale::Event* event) {
    se::Value result;
    invokeJSTouchOneByOneCallback(handlers->data(), 0, touch, event, &result);
    // Only the Boolean true claims the touch.
    return result.isBoolean() && result.toBoolean();
  };
  auto phase = [handlers](int kind) {
    return [handlers, kind](gale::Touch* touch, gale::Event* event) {
      invokeJSTouchOneByOneCallback(handlers->data(), kind, touch, event, nullptr);
    };
  };
  listener->onTouchMoved = phase(1);
  listener->onTouchEnded = phase(2);
  listener->onTouchCancelled = phase(3);
  return bindCreated(s, listener, js_gale_EventListenerTouchOneByOne_class);
}

bool js_EventListenerTouchAllAtOnce_create(se::CallState& s) {
  if (!checkCount(s, 0, kAllAtOnceCountLine)) return false;
  auto* listener = new gale::EventListenerTouchAllAtOnce();
  listener->init();
  const uint64_t serial = listener->getSerial();
  auto handler = [serial](const char* name) {
    return
        [h = Handler{serial, name}](const std::vector<gale::Touch*>& touches, gale::Event* event) {
          invokeJSTouchAllAtOnceCallback(h, touches, event);
        };
  };
  listener->onTouchesBegan = handler("onTouchesBegan");
  listener->onTouchesMoved = handler("onTouchesMoved");
  listener->onTouchesEnded = handler("onTouchesEnded");
  listener->onTouchesCancelled = handler("onTouchesCancelled");
  return bindCreated(s, listener, js_gale_EventListenerTouchAllAtOnce_class);
}

bool js_EventListenerKeyboard_create(se::CallState& s) {
  if (!checkCount(s, 0, kKeyboardCountLine)) return false;
  auto* listener = new gale::EventListenerKeyboard();
  listener->init();
  const uint64_t serial = listener->getSerial();
  auto handler = [serial](const char* name) {
    return [h = Handler{serial, name}](gale::KeyCode code, gale::Event* event) {
      invokeJSKeyboardCallback(h, static_cast<int>(code), event);
    };
  };
  listener->onKeyPressed = handler("_onKeyPressed");
  listener->onKeyReleased = handler("_onKeyReleased");
  return bindCreated(s, listener, js_gale_EventListenerKeyboard_class);
}

bool js_EventListenerAcceleration_create(se::CallState& s) {
  if (!checkCount(s, 1, kAccelerationCountLine)) return false;
  se::Object* object = js_gale_EventListenerAcceleration_class
                           ? se::Object::createInstanceOf(js_gale_EventListenerAcceleration_class)
                           : nullptr;
  if (!object) return false;
  s.rval().setObject(object, false);
  const se::Value& fn = s.args()[0];
  if (fn.isObject() && fn.toObject()->isFunction()) object->keepAlive(fn.toObject());
  auto* listener = new gale::EventListenerAcceleration();
  listener->init(jsb::makeAccelerationCallback(fn, listener->getSerial()));
  object->setPrivateData(native_ptr_key(listener));
  return true;
}

bool js_EventListenerFocus_create(se::CallState& s) {
  if (!checkCount(s, 0, kFocusCountLine)) return false;
  auto* listener = new gale::EventListenerFocus();
  listener->init();
  const uint64_t serial = listener->getSerial();
  listener->onFocusChanged = [h = Handler{serial, "onFocusChanged"}](gale::ui::Widget* losing,
                                                                     gale::ui::Widget* getting) {
    invokeJSFocusCallback(h, losing, getting);
  };
  return bindCreated(s, listener, js_gale_EventListenerFocus_class);
}

// The director's own events carry nothing for script.
bool isDirectorEvent(const std::string& name) {
  return name == gale::Director::EVENT_BEFORE_UPDATE ||
         name == gale::Director::EVENT_AFTER_UPDATE || name == gale::Director::EVENT_AFTER_VISIT ||
         name == gale::Director::EVENT_AFTER_DRAW;
}

void invokeJSCustomCallback(uint64_t serial, const se::Value& fn, gale::EventCustom* event) {
  // Only while the listener's script object lives.
  gale::EventListener* listener = gale::EventListener::findBySerial(serial);
  if (!listener ||
      se::NativePtrToObjectMap::find(native_ptr_key(listener)) == se::NativePtrToObjectMap::end())
    return;
  if (!engineUsable()) return;
  v8::HandleScope handles(isolate());
  se::ArgumentList pooled;
  se::ValueList& args = pooled.get();
  if (!isDirectorEvent(event->getEventName())) {
    args.emplace_back();
    if (!native_ptr_to_seval<gale::EventCustom>(event, &args.back())) {
      reportAt(kCustomConvertLine, "js_EventListenerCustom_create",
               "EventListenerCustom::create callback: convert arg1 failed!");
      return;
    }
  }
  jsb::ScriptCallback call;
  call.jsFunc = fn;  // `this` is undefined
  jsb::invokeCallback(call, args, nullptr);
}

bool js_EventListenerCustom_create(se::CallState& s) {
  if (!checkCount(s, 2, kCustomCountLine)) return false;
  const auto& args = s.args();
  std::string eventName;
  if (!seval_to_std_string(args[0], &eventName) || eventName.empty()) {
    reportAt(kCustomNameLine, "js_EventListenerCustom_create", "Convert event name failed!");
    return false;
  }
  se::Object* object = js_gale_EventListenerCustom_class
                           ? se::Object::createInstanceOf(js_gale_EventListenerCustom_class)
                           : nullptr;
  if (!object) return false;
  auto* listener = new gale::EventListenerCustom();
  // A handler that is not a function makes a listener that calls nothing.
  gale::EventListenerCustom::Callback callback;
  const se::Value& fn = args[1];
  if (fn.isObject() && fn.toObject()->isFunction()) {
    callback = [serial = listener->getSerial(), fn](gale::EventCustom* event) {
      invokeJSCustomCallback(serial, fn, event);
    };
  }
  listener->init(eventName, callback);
  object->setPrivateData(native_ptr_key(listener));
  s.rval().setObject(object, false);
  if (callback) object->keepAlive(fn.toObject());
  return true;
}

#define JSB_LISTENER_CREATE_ENTRY(body, line)                            \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {   \
    jsb::runStaticEntry(info, body, #body, kGaleManualSourcePath, line); \
  }

JSB_LISTENER_CREATE_ENTRY(js_EventListenerMouse_create, kMouseEntryLine)
JSB_LISTENER_CREATE_ENTRY(js_EventListenerTouchOneByOne_create, kOneByOneEntryLine)
JSB_LISTENER_CREATE_ENTRY(js_EventListenerTouchAllAtOnce_create, kAllAtOnceEntryLine)
JSB_LISTENER_CREATE_ENTRY(js_EventListenerKeyboard_create, kKeyboardEntryLine)
JSB_LISTENER_CREATE_ENTRY(js_EventListenerAcceleration_create, kAccelerationEntryLine)
JSB_LISTENER_CREATE_ENTRY(js_EventListenerFocus_create, kFocusEntryLine)
JSB_LISTENER_CREATE_ENTRY(js_EventListenerCustom_create, kCustomEntryLine)

}  // namespace

bool js_gale_manual_registerEventListeners(se::Object* global) {
  static const struct {
    const char* className;
    v8::FunctionCallback create;
  } kCreates[] = {
      {"EventListenerMouse", js_EventListenerMouse_create_entry},
      {"EventListenerTouchOneByOne", js_EventListenerTouchOneByOne_create_entry},
      {"EventListenerTouchAllAtOnce", js_EventListenerTouchAllAtOnce_create_entry},
      {"EventListenerKeyboard", js_EventListenerKeyboard_create_entry},
      {"EventListenerAcceleration", js_EventListenerAcceleration_create_entry},
      {"EventListenerFocus", js_EventListenerFocus_create_entry},
      {"EventListenerCustom", js_EventListenerCustom_create_entry},
  };
  se::Object* ns = getOrCreateNamespace(global, "ge");
  if (!ns) return false;
  for (const auto& entry : kCreates) {
    se::Value constructor;
    if (ns->getProperty(entry.className, &constructor) && constructor.isObject())
      constructor.toObject()->defineFunction("create", entry.create);
  }
  ns->decRef();
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
