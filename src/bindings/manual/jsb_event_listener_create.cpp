#include "bindings/manual/jsb_event_listener_create.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_event_callbacks.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_node_keep.h"
#include "bindings/manual/jsb_template.h"
#include "engine/base/Director.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerAcceleration.h"
#include "engine/base/EventListenerCustom.h"
#include "engine/base/EventListenerFocus.h"
#include "engine/base/EventListenerKeyboard.h"
#include "engine/base/EventListenerMouse.h"
#include "engine/base/EventListenerTouch.h"
#include "engine/base/EventMouse.h"
#include "engine/base/Log.h"
#include "engine/base/Touch.h"
#include "engine/ui/UIWidget.h"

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
  Handler(uint64_t listenerSerial, const char* handlerName);
  uint64_t listener;
  const char* name;
  int caller;  // its handler caller (see below), -1 when it has none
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
bool findListenerObject(const Handler& handler, HandlerCall* call) {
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
  return true;
}

// The function under the handler's name on call->self (found by findListenerObject).
bool findHandlerFunction(const Handler& handler, HandlerCall* call) {
  HandlerRecord& last = *handler.last;
  if (!call->self->getFunctionProperty(handler.name, &last.function)) return false;
  call->function = last.function.toObject();
  call->function->incRef();
  return true;
}

template <typename Listener>
bool findHandler(const Handler& handler, HandlerCall* call) {
  return findListenerObject<Listener>(handler, call) && findHandlerFunction(handler, call);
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

// ---- Handler callers --------------------------------------------------------------------------

// Reading a handler through the V8 API finds it without an inline cache, at about half the cost
// of the call itself, at every event for every listener. So the handlers of the frequent events
// are called through small functions of the engine's own code, one per handler name:
// `(self, a[, b])` reads the handler from `self` (where V8 caches the lookup) and calls it with
// `self` as this, or gives a marker object when there is no function under that name (a getter
// that throws counts as none, as with the lookup from native code). Their frames are left out of
// error stacks, so a handler's error reports as before. `call` is bound once, at registration,
// so script that replaces Function.prototype.call or gives a handler its own `call` changes
// nothing.
struct CallerName {
  const char* name;
  int arguments;
};
constexpr CallerName kCallerNames[] = {
    {"onMouseDown", 1},   {"onMouseUp", 1},      {"onMouseMove", 1},  {"onMouseScroll", 1},
    {"onTouchBegan", 2},  {"onTouchMoved", 2},   {"onTouchEnded", 2}, {"onTouchCancelled", 2},
    {"_onKeyPressed", 2}, {"_onKeyReleased", 2},
};
constexpr int kCallerCount = static_cast<int>(sizeof kCallerNames / sizeof kCallerNames[0]);

struct HandlerCallers {
  v8::Global<v8::Object> none;
  v8::Global<v8::Function> callers[kCallerCount];
  void reset() {
    none.Reset();
    for (auto& caller : callers) caller.Reset();
  }
};

HandlerCallers& handlerCallers() {
  static HandlerCallers callers;
  return callers;
}

int callerIndex(const char* name) {
  for (int i = 0; i < kCallerCount; ++i) {
    if (std::strcmp(kCallerNames[i].name, name) == 0) return i;
  }
  return -1;
}

Handler::Handler(uint64_t listenerSerial, const char* handlerName)
    : listener(listenerSerial), name(handlerName), caller(callerIndex(handlerName)) {}

// Makes the callers of this engine run (the registration does it before any game script runs).
void makeHandlerCallers() {
  HandlerCallers& callers = handlerCallers();
  callers.reset();
  std::string source =
      "(function () {\n"
      "  var call = Function.prototype.call.bind(Function.prototype.call), none = {};\n"
      "  return [none";
  for (const CallerName& caller : kCallerNames) {
    const std::string name = caller.name;
    const std::string arguments = caller.arguments == 1 ? "a" : "a, b";
    source +=
        ",\n    function (self, " + arguments + ") {\n      var f;\n      try { f = self." + name +
        "; } catch (e) { return none; }\n      return typeof f === 'function' ? call(f, self, " +
        arguments + ") : none;\n    }";
  }
  source += "];\n})()";
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  v8::Isolate* isolate = engine->getIsolate();
  v8::HandleScope handles(isolate);
  v8::Local<v8::Value> made;
  if (!engine->runInternalScript(source.c_str()).ToLocal(&made) || !made->IsArray()) return;
  v8::Local<v8::Context> context = engine->getContext();
  v8::Local<v8::Array> list = made.As<v8::Array>();
  v8::Local<v8::Value> value;
  if (!list->Get(context, 0).ToLocal(&value) || !value->IsObject()) return;
  callers.none.Reset(isolate, value.As<v8::Object>());
  for (int i = 0; i < kCallerCount; ++i) {
    if (list->Get(context, static_cast<uint32_t>(i + 1)).ToLocal(&value) && value->IsFunction())
      callers.callers[i].Reset(isolate, value.As<v8::Function>());
  }
  // Handles must go before the isolate does.
  engine->addBeforeCleanupHook([] { handlerCallers().reset(); });
}

// The existing script object of `native` (null for null), without making one: false when it has
// none yet.
template <typename T>
bool existingArgument(T* native, v8::Local<v8::Value>* out) {
  if (native == nullptr) {
    *out = v8::Null(se::ScriptEngine::getInstance()->getIsolate());
    return true;
  }
  auto it = se::NativePtrToObjectMap::find(native_ptr_key(native));
  if (it == se::NativePtrToObjectMap::end()) return false;
  v8::Local<v8::Object> object = it->second->v8Object();
  if (object.IsEmpty()) return false;
  *out = object;
  return true;
}

enum class CallerResult { kCalled, kNoHandler, kFailed, kUnavailable };

// Calls the handler through its caller with the arguments `first` and `second` (the second
// only for handlers of two). kUnavailable when the handler has no caller; kFailed when the call
// threw (reported).
CallerResult callThroughCaller(const Handler& handler, se::Object* self, v8::Local<v8::Value> first,
                               v8::Local<v8::Value> second, se::Value* result) {
  if (handler.caller < 0) return CallerResult::kUnavailable;
  HandlerCallers& callers = handlerCallers();
  const v8::Global<v8::Function>& global = callers.callers[handler.caller];
  if (global.IsEmpty()) return CallerResult::kUnavailable;
  v8::Isolate* isolate = se::ScriptEngine::getInstance()->getIsolate();
  v8::Local<v8::Object> receiver = self->v8Object();
  if (receiver.IsEmpty()) return CallerResult::kUnavailable;
  v8::Local<v8::Value> argv[3] = {receiver, first, second};
  v8::Local<v8::Value> value;
  if (!se::callScriptFunction(global.Get(isolate), v8::Undefined(isolate),
                              1 + kCallerNames[handler.caller].arguments, argv, &value, self))
    return CallerResult::kFailed;
  if (value->IsObject() && value.As<v8::Object>() == callers.none.Get(isolate))
    return CallerResult::kNoHandler;
  if (result) se::internal::toValue(isolate, value, result);
  return CallerResult::kCalled;
}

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
// `index` (0, then 1). The result goes to `result` when asked for. `existing(&first, &second)`
// gives the two arguments when they need no new script object: then the handler's caller is
// used; else (or without a caller) the handler is looked up from here and the arguments made
// only when there is one.
template <typename Listener, typename Convert, typename Existing>
bool invokeHandler(const Handler& handler, const InvokeReports& reports, Convert&& convert,
                   Existing&& existing, se::Value* result) {
  if (!engineUsable()) return false;
  v8::HandleScope handles(isolate());
  HandlerCall call;
  if (!findListenerObject<Listener>(handler, &call)) return false;
  v8::Local<v8::Value> first, second;
  if (existing(&first, &second)) {
    switch (callThroughCaller(handler, call.self, first, second, result)) {
      case CallerResult::kCalled:
        return true;
      case CallerResult::kNoHandler:
        return false;
      case CallerResult::kFailed:
        reportAt(reports.callLine, reports.function, reports.call);
        return false;
      case CallerResult::kUnavailable:
        break;
    }
  }
  if (!findHandlerFunction(handler, &call)) return false;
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
  if (!findListenerObject<gale::EventListenerMouse>(listener, &call)) return false;
  v8::Local<v8::Value> argument;
  if (existingArgument<gale::EventMouse>(event, &argument)) {
    switch (callThroughCaller(listener, call.self, argument, {}, nullptr)) {
      case CallerResult::kCalled:
        return true;
      case CallerResult::kNoHandler:
        return false;
      case CallerResult::kFailed:
        reportAt(kMouseCallLine, "invokeJSMouseCallback",
                 "invokeJSMouseCallback call function failed!");
        return false;
      case CallerResult::kUnavailable:
        break;
    }
  }
  if (!findHandlerFunction(listener, &call)) return false;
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
      [&](v8::Local<v8::Value>* first, v8::Local<v8::Value>* second) {
        return existingArgument<gale::Touch>(touch, first) &&
               existingArgument<gale::Event>(event, second);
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
      [](v8::Local<v8::Value>*, v8::Local<v8::Value>*) { return false; }, nullptr);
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
      [&](v8::Local<v8::Value>* first, v8::Local<v8::Value>* second) {
        *first = v8::Integer::New(isolate(), keyCode);
        return existingArgument<gale::Event>(event, second);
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
  se::ArgumentList pooled;
  se::ValueList& args = pooled.get();
  args.resize(2);
  native_ptr_to_seval<gale::ui::Widget>(losing, &args[0]);
  native_ptr_to_seval<gale::ui::Widget>(getting, &args[1]);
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
  if (fn.isObject() && fn.toObject()->isFunction()) {
    // The callback holds it without a root; the listener's object keeps it.
    jsb::keepWithObject(object, fn.toObject());
    object->keepAlive(fn.toObject());
  }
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
  // Held without a root: the listener's object keeps it (a scene-graph listener's object is kept
  // by its node, which the function may reach).
  if (fn.isObject() && fn.toObject()->isFunction()) {
    callback = [serial = listener->getSerial(), function = se::Value(fn.toObject(), false)](
                   gale::EventCustom* event) { invokeJSCustomCallback(serial, function, event); };
  }
  listener->init(eventName, callback);
  object->setPrivateData(native_ptr_key(listener));
  s.rval().setObject(object, false);
  if (callback) {
    jsb::keepWithObject(object, fn.toObject());
    object->keepAlive(fn.toObject());
  }
  return true;
}

// ---- Registered listeners stay alive -------------------------------------------------------

// A listener's handlers live on its script object, and a game often keeps no variable for a
// listener it registered: so while a dispatcher holds a listener, its script object (if it has
// one) is kept. A scene-graph listener is kept by its node's script object (jsb_node_keep): its
// handlers usually reach the node, and a root would keep every scene left behind. Any other
// listener is rooted. Both end when the listener is removed, dropped with its node or its
// dispatcher goes. Each record holds a reference on the objects it names.
struct KeptListener {
  se::Object* listener;
  se::Object* node;  // null: the listener is rooted
};

std::unordered_map<gale::EventListener*, KeptListener>& keptListeners() {
  static std::unordered_map<gale::EventListener*, KeptListener> listeners;
  return listeners;
}

void letListenerGo(const KeptListener& kept) {
  if (kept.node) {
    jsb::releaseForNode(kept.node, kept.listener);
    kept.node->decRef();
  } else {
    kept.listener->unroot();
  }
  kept.listener->decRef();
}

void onListenerRegistration(gale::EventListener* listener, bool registered) {
  auto& records = keptListeners();
  if (!registered) {
    auto it = records.find(listener);
    if (it == records.end()) return;
    const KeptListener kept = it->second;
    records.erase(it);
    letListenerGo(kept);
    return;
  }
  // Nor is a listener registered during the cleanup kept: the cleanup is giving its object back
  // (it may be freed already), and the record would never be let go.
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (records.count(listener) || !engine->isValid() || engine->isInCleanup()) return;
  auto it = se::NativePtrToObjectMap::find(native_ptr_key(listener));
  // One the engine made and registered alone has nothing of script to keep.
  if (it == se::NativePtrToObjectMap::end()) return;
  KeptListener kept{it->second, nullptr};
  gale::Node* node = listener->getAssociatedNode();
  auto nodeIt =
      node ? se::NativePtrToObjectMap::find(native_ptr_key(node)) : se::NativePtrToObjectMap::end();
  kept.listener->incRef();
  if (nodeIt != se::NativePtrToObjectMap::end()) {
    kept.node = nodeIt->second;
    kept.node->incRef();
    jsb::keepForNode(node, kept.node, kept.listener);
  } else {
    kept.listener->root();
  }
  records.emplace(listener, kept);
}

// At the start of the engine's cleanup, which gives every script object back itself: a node
// destroyed later in the cleanup finds no record.
void forgetKeptListeners() {
  auto& records = keptListeners();
  for (auto& entry : records) {
    if (!entry.second.node) entry.second.listener->unroot();
    if (entry.second.node) entry.second.node->decRef();
    entry.second.listener->decRef();
  }
  records.clear();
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
  makeHandlerCallers();
  gale::EventDispatcher::setRegistrationObserver(onListenerRegistration);
  se::ScriptEngine::getInstance()->addBeforeCleanupHook(forgetKeptListeners);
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
