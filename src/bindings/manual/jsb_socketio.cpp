/*
 * Gives script the class SocketIO. `connect` makes a native client together with a delegate and
 * hands the client to script, `on` stores handlers in that delegate, and the delegate turns the
 * client's events into calls of those handlers. The member functions reach the client through the
 * script object's native pointer and the delegate through the client. Lifetimes meet in three
 * places: `connect` sets up the delegate's two references, onClose gives up one and the finalizer
 * the other, while updateHold decides whether the script object is rooted meanwhile.
 */
#include "bindings/manual/jsb_socketio.h"

#include <new>
#include <string>

#include "bindings/manual/jsb_classtype.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_template.h"
#include "bindings/manual/jsb_websocket.h"
#include "engine/base/Log.h"

using gale::network::SIOClient;
using gale::network::SocketIO;

// Null until registration has succeeded. The generated entries read it at each call, so they may
// be defined before it is set.
se::ScriptClass* js_socketio_class = nullptr;

// Every message below carries its fixed number: the number is part of the message's text.

namespace {

// The Invoke numbers go to the entry wrappers, the others to the messages logged by the bodies.
// They are constants and do not follow this source, so moving code must not change them.
constexpr int kFinalizeInvokeLine = 162;
constexpr int kSendCountLine = 197;
constexpr int kSendInvokeLine = 200;
constexpr int kEmitCountLine = 234;
constexpr int kEmitInvokeLine = 237;
constexpr int kDisconnectCountLine = 251;
constexpr int kDisconnectInvokeLine = 254;
constexpr int kOnCountLine = 275;
constexpr int kOnInvokeLine = 278;
constexpr int kConnectFailedLine = 341;
constexpr int kConnectCountLine = 345;
constexpr int kConnectUrlLine = 346;
constexpr int kConnectInvokeLine = 348;
constexpr int kCloseCountLine = 360;
constexpr int kCloseInvokeLine = 363;

// The native pointer is taken as a Ref* first, because a void* carries no type: going straight to
// SIOClient* would skip any pointer adjustment between the base and the derived class.
SIOClient* clientOf(void* native) {
  return static_cast<SIOClient*>(static_cast<gale::Ref*>(native));
}

// Valid only for clients made by SocketIO_connect, which passes a JSB_SocketIODelegate; the cast
// itself checks nothing.
JSB_SocketIODelegate* delegateOf(SIOClient* client) {
  return static_cast<JSB_SocketIODelegate*>(client->getDelegate());
}

// Autorelease when this is the last reference, else release.
void dropReference(gale::Ref* object) {
  // With a count of 1 a plain release would destroy the object at once, perhaps under a caller
  // still using it; autorelease puts that off. With a count of 2 release just leaves 1.
  if (object->getReferenceCount() == 1)
    object->autorelease();
  else
    object->release();
}

// Logs a mismatch under the caller's own number and returns false, which the bodies pass on as
// their failure. For example `send()` logs 0 arguments with 1 expected and sends nothing.
bool countIs(const se::ValueList& args, size_t expected, int line) {
  if (args.size() == expected) return true;
  SE_LOGE_AT(line, "Wrong number of arguments: %d, expected: %d\n", static_cast<int>(args.size()),
             static_cast<int>(expected));
  return false;
}

}  // namespace

// ---- Delegate ----------------------------------------------------------------------------------

void JSB_SocketIODelegate::onConnect(SIOClient*) {}

// Plain messages reach no handler: script events come in through dispatchScriptEvent.
void JSB_SocketIODelegate::onMessage(SIOClient*, const std::string&) {}

void JSB_SocketIODelegate::onClose(SIOClient* client) {
  // The handler may release what calls it: the delegate stays until the end of this call.
  retain();
  // Runs before _closed is set, so a hold on the script object still stands while the "disconnect"
  // handler runs.
  dispatchScriptEvent(client, "disconnect", "");
  // From here updateHold can only unroot, even if script calls `on` again later.
  _closed = true;
  if (se::Object* mapped = jsb_mappedScriptObject(client)) updateHold(mapped);
  // Without a script object (a restart of the script engine took it) there is no root to undo.
  _held = false;
  // The first call gives up the reference that lasts until closing, the second undoes the retain
  // above. If the finalizer has already dropped its own, the count goes 2, 1, 0 and the last
  // release destroys the delegate, so no member may be touched after it.
  dropReference(this);
  release();
}

// Handlers for any event name count. An entry whose callback is null or not a function stays in
// the table but holds nothing alive.
bool JSB_SocketIODelegate::hasFunctionHandler() const {
  for (const auto& [name, entry] : _eventRegistry) {
    if (!entry.empty() && entry[0].isObject() && entry[0].toObject()->isFunction()) return true;
  }
  return false;
}

// Roots and unroots in pairs by acting only on a change. With `on("a", f)` the object is rooted,
// `on("b", g)` changes nothing, `on("a", null)` still leaves g, and `on("b", null)` unroots it.
void JSB_SocketIODelegate::updateHold(se::Object* self) {
  const bool wanted = !_closed && hasFunctionHandler();
  if (wanted == _held) return;
  _held = wanted;
  if (wanted)
    self->root();
  else
    self->unroot();
}

void JSB_SocketIODelegate::onError(SIOClient* client, const std::string& data) {
  dispatchScriptEvent(client, "error", data);
}

void JSB_SocketIODelegate::dispatchScriptEvent(SIOClient* client, const std::string& eventName,
                                               const std::string& data) {
  // Without a script object there is no `this` to call with, so the event is dropped, log line
  // included.
  if (!jsb_mappedScriptObject(client)) return;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->flushPendingException();
  // The event may arrive from native code with no script call on the stack, so the local handles
  // made below need a scope of their own.
  v8::HandleScope scope(engine->getIsolate());
  se::Value dataValue;
  if (data.empty())
    dataValue.setNull();
  else
    dataValue.setString(data);

  auto it = _eventRegistry.find(eventName);
  // Looked up with find, so an event nobody listens to adds no entry. A filled entry has two
  // values: the callback at 0 and the `this` object at 1.
  if (it != _eventRegistry.end() && it->second.size() == 2) {
    // A copy: the handler may replace itself (or others) while it runs.
    jsb::ScriptCallback handler;
    handler.jsFunc = it->second[0];
    handler.jsThis = it->second[1];
    // A callback that was replaced by null or another non-function ends here, which is how script
    // silences an event.
    if (handler.jsFunc.isObject() && handler.jsFunc.toObject()->isFunction() &&
        handler.jsThis.isObject()) {
      se::ValueList args;
      args.push_back(dataValue);
      jsb::invokeCallback(handler, args, nullptr);
    }
  }
  if (eventName == "disconnect") gale::log("disconnect ... ");
}

void JSB_SocketIODelegate::setEventHandler(const std::string& eventName, const se::Value& callback,
                                           const se::Value& target) {
  // Creates the entry on first use; clearing it means a second `on` for the same name replaces the
  // handler instead of adding one.
  std::vector<se::Value>& entry = _eventRegistry[eventName];
  entry.clear();
  if (callback.isObject())
    entry.emplace_back(callback.toObject(), false);
  else
    entry.push_back(callback);
  entry.push_back(target);
  if (!target.isObject()) return;
  // The table does not root the function, so this link is what keeps it from being collected while
  // the target lives.
  if (callback.isObject()) target.toObject()->keepAlive(callback.toObject());
  // Must follow the filling of the entry, since the hold is worked out from the table.
  updateHold(target.toObject());
}

namespace {

// ---- Static functions --------------------------------------------------------------------------

bool SocketIO_connect(se::CallState& state) {
  const se::ValueList& args = state.args();
  if (args.empty() || args.size() > 3) {
    SE_LOGE_AT(kConnectCountLine, "%s", "JSB SocketIO.connect: Wrong number of arguments\n");
    return false;
  }
  std::string url;
  if (!seval_to_url(args[0], &url)) {
    SE_LOGE_AT(kConnectUrlLine, "%s", "the URL is not a string: nothing is requested\n");
    return false;
  }
  // The certificate file: the second argument when it is a string (an options object is not),
  // or with three arguments the third.
  std::string caFile;
  const se::Value& caArg = args.size() == 3   ? args[2]
                           : args.size() == 2 ? args[1]
                                              : se::Value::Undefined;
  // `connect(url, {})` leaves the file name empty, `connect(url, "ca.pem")` uses the second
  // argument, and `connect(url, {}, "ca.pem")` the third.
  if (caArg.isString()) caFile = caArg.toString();

  auto* delegate = new (std::nothrow) JSB_SocketIODelegate();
  if (!delegate) return false;
  SIOClient* client = SocketIO::connect(url, *delegate, caFile);
  if (!client) {
    // No client took the delegate, so the reference it was created with is the only one to give
    // back.
    delegate->release();
    SE_LOGE_AT(kConnectFailedLine, "%s", "SocketIO.connect return nullptr!\n");
    return false;
  }
  // Together with the reference from creation this makes the two that onClose and the finalizer
  // drop separately, in whichever order they come.
  delegate->retain();
  jsb::setCreatedResult(client, js_socketio_class, &state.rval());
  return true;
}

// Only the argument count is checked; no client is touched.
bool SocketIO_close(se::CallState& state) { return countIs(state.args(), 0, kCloseCountLine); }

// ---- Finalizer ---------------------------------------------------------------------------------

bool SocketIO_finalize(se::CallState& state) {
  SIOClient* client = clientOf(state.nativeThis());
  // The order matters: the client disconnects while its delegate is still referenced, and the
  // delegate is fetched from the client before the client's own reference goes.
  client->disconnect();
  dropReference(delegateOf(client));
  client->release();
  return true;
}

// Objects without a client have nothing to free. For the others the engine is marked as collecting
// garbage for as long as the native side is being released.
void SocketIO_finalize_entry(void* native) {
  if (!native) return;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->setInGarbageCollection(true);
  se::CallState state(native);
  if (!SocketIO_finalize(state))
    jsb::reportFailedInvoke("SocketIO_finalize", SE_SOURCE_PATH, kFinalizeInvokeLine);
  engine->setInGarbageCollection(false);
}

// ---- Members -----------------------------------------------------------------------------------

// The body's client; an object without one (new SocketIO(), another class) is reported.
#define SIO_NATIVE_OR_FAIL(name)     \
  if (!state.nativeThis()) {         \
    JSB_REPORT_INVALID_NATIVE(name); \
    return false;                    \
  }                                  \
  SIOClient* client = clientOf(state.nativeThis());

bool SocketIO_send(se::CallState& state) {
  SIO_NATIVE_OR_FAIL("SocketIO_send")
  const se::ValueList& args = state.args();
  if (!countIs(args, 1, kSendCountLine)) return false;
  std::string text;
  seval_to_std_string(args[0], &text);
  client->send(text);
  return true;
}

bool SocketIO_emit(se::CallState& state) {
  SIO_NATIVE_OR_FAIL("SocketIO_emit")
  const se::ValueList& args = state.args();
  if (args.empty()) {
    SE_LOGE_AT(kEmitCountLine, "Wrong number of arguments: %d, expected: %d\n", 0, 2);
    return false;
  }
  std::string name, payload;
  seval_to_std_string(args[0], &name);
  // One argument is enough: a missing, null or undefined payload is emitted as an empty text.
  if (args.size() >= 2 && !args[1].isNullOrUndefined()) seval_to_std_string(args[1], &payload);
  client->emit(name, payload);
  return true;
}

bool SocketIO_disconnect(se::CallState& state) {
  SIO_NATIVE_OR_FAIL("SocketIO_disconnect")
  if (!countIs(state.args(), 0, kDisconnectCountLine)) return false;
  // The hold on the script object is left alone here; onClose ends it.
  client->disconnect();
  return true;
}

bool SocketIO_on(se::CallState& state) {
  SIO_NATIVE_OR_FAIL("SocketIO_on")
  const se::ValueList& args = state.args();
  if (!countIs(args, 2, kOnCountLine)) return false;
  std::string name;
  seval_to_std_string(args[0], &name);
  // The script object itself becomes the handler's `this` and is passed unrooted, so the table
  // alone does not keep the client alive.
  delegateOf(client)->setEventHandler(name, args[1], se::Value(state.thisObject(), false));
  return true;
}

// Unlike the numbers at the top, this one follows the source: it is the line of the function
// below, so the two must stay adjacent.
constexpr int kGetTagInvokeLine = __LINE__ + 1;
bool SocketIO_getTag(se::CallState& state) {
  SIO_NATIVE_OR_FAIL("SocketIO_getTag")
  if (const char* tag = client->getTag())
    state.rval().setString(tag);
  else
    state.rval().setNull();
  return true;
}

constexpr int kSetTagInvokeLine = __LINE__ + 1;
bool SocketIO_setTag(se::CallState& state) {
  SIO_NATIVE_OR_FAIL("SocketIO_setTag")
  const se::ValueList& args = state.args();
  // The tag is a text: a value of another kind is stored as its text form.
  std::string tag;
  if (!args.empty()) seval_to_std_string(args[0], &tag);
  client->setTag(tag);
  return true;
}

// Makes the V8 callback `body_entry` around a body and uses the body's name as text in reports.
// Methods also pass the class; the static form has no instance and passes none.
#define SIO_METHOD(body, line)                                                       \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {               \
    jsb::runMethodEntry(info, body, js_socketio_class, #body, SE_SOURCE_PATH, line); \
  }
#define SIO_STATIC(body, line)                                         \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) { \
    jsb::runStaticEntry(info, body, #body, SE_SOURCE_PATH, line);      \
  }

SIO_STATIC(SocketIO_connect, kConnectInvokeLine)
SIO_STATIC(SocketIO_close, kCloseInvokeLine)
SIO_METHOD(SocketIO_send, kSendInvokeLine)
SIO_METHOD(SocketIO_emit, kEmitInvokeLine)
SIO_METHOD(SocketIO_disconnect, kDisconnectInvokeLine)
SIO_METHOD(SocketIO_on, kOnInvokeLine)

void SocketIO_getTag_entry(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  jsb::runGetterEntry(info, SocketIO_getTag, js_socketio_class, "SocketIO_getTag", SE_SOURCE_PATH,
                      kGetTagInvokeLine);
}

void SocketIO_setTag_entry(v8::Local<v8::Name>, v8::Local<v8::Value> value,
                           const v8::PropertyCallbackInfo<void>& info) {
  jsb::runSetterEntry(value, info, SocketIO_setTag, js_socketio_class, "SocketIO_setTag",
                      SE_SOURCE_PATH, kSetTagInvokeLine);
}

}  // namespace

bool js_socketio_register_all(se::Object* global) {
  // The null constructor means that clients come from `connect`, not from `new`.
  se::ScriptClass* cls = se::ScriptClass::create("SocketIO", global, nullptr, nullptr);
  if (!cls) return false;
  cls->defineFinalizeFunction(SocketIO_finalize_entry);
  cls->defineProperty("tag", SocketIO_getTag_entry, SocketIO_setTag_entry);
  cls->defineFunction("send", SocketIO_send_entry);
  cls->defineFunction("emit", SocketIO_emit_entry);
  cls->defineFunction("disconnect", SocketIO_disconnect_entry);
  cls->defineFunction("on", SocketIO_on_entry);
  cls->install();
  ClassTypeMap::registerClass<SIOClient>(cls);

  se::Value constructor;
  // The static functions belong on the constructor object, which is read back from the global
  // object once install has run.
  if (global->getProperty("SocketIO", &constructor) && constructor.isObject()) {
    constructor.toObject()->defineFunction("connect", SocketIO_connect_entry);
    constructor.toObject()->defineFunction("close", SocketIO_close_entry);
  }
  js_socketio_class = cls;
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
