/*
 * Gives script a WebSocket class over the engine's socket. The constructor checks its arguments,
 * starts the socket with a JSB_WebSocketDelegate and binds it to the script object; send, close
 * and readyState then reach the socket through that object's private data. Engine events come back
 * through the delegate, which looks the script object up by the socket pointer and calls the
 * handler kept on it. Socket and delegate each carry one reference for the script object, dropped
 * by the finalizer, and one dropped by onClose. A function handler, or a close under way, keeps
 * the script object alive until the close event.
 */
#include "bindings/manual/jsb_websocket.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bindings/jsbridge/v8/helpers.h"
#include "bindings/manual/jsb_classtype.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_template.h"
#include "engine/base/ScriptSupport.h"

using gale::network::WebSocket;

// Null until js_websocket_register_all has succeeded. The entries hand it on with their bodies,
// and socketObjectOf compares against it before it takes a receiver for a socket.
se::ScriptClass* js_websocket_class = nullptr;

// Every message below carries its fixed number: the number is part of the message's text.

namespace {

constexpr int kOpenMissingLine = 112;
constexpr int kMessageMissingLine = 174;
constexpr int kCloseMissingLine = 212;
constexpr int kErrorMissingLine = 254;
constexpr int kFinalizeInvokeLine = 286;
constexpr int kArrayLengthLine = 319;
// One message with two numbers: this one is used when the constructor had a protocol argument (two
// or three arguments), the next one when it had the URL alone.
constexpr int kInitFailedWithListLine = 352;
constexpr int kInitFailedLine = 370;
constexpr int kConstructorCountLine = 388;
constexpr int kConstructorUrlLine = 389;
constexpr int kProtocolCountLine = 320;
// More sub-protocols than any server could choose among; the list is refused before it is read.
constexpr uint32_t kMaxProtocols = 256;
constexpr int kConstructorInvokeLine = 391;
constexpr int kSendArrayBufferLine = 426;
constexpr int kSendTypedArrayLine = 431;
constexpr int kSendCountLine = 447;
constexpr int kSendInvokeLine = 450;

// The private data is written as native_ptr_key(ws) and read back as a gale::Ref*, so the pointer
// goes through that base first. A direct cast from void* to WebSocket* would skip the
// base-to-derived adjustment that a class can need.
WebSocket* socketOf(void* native) {
  return static_cast<WebSocket*>(static_cast<gale::Ref*>(native));
}

// The four events share one frame: the event object {type, target}, the handler read by name
// from the delegate's script object, `this` the socket's mapped script object.
template <typename AddData>
void raiseEvent(const se::Value& jsDelegate, WebSocket* ws, const char* type,
                const char* handlerName, int missingLine, AddData addData) {
  // This lookup also tests the engine, so it has to stay ahead of the engine calls below. An event
  // for a socket that has lost its script object is dropped without a message.
  se::Object* mapped = jsb_mappedScriptObject(ws);
  if (!mapped) return;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->flushPendingException();
  // Events are raised from native code, where no handle scope need be open, so the handles made
  // below get their own.
  v8::HandleScope scope(engine->getIsolate());
  // Rooted until the function returns, because the property writes, the handler lookup and the
  // handler itself can all allocate and so start a collection.
  se::RootedObjectHolder event(se::Object::createPlainObject());
  if (!event) return;
  event->setProperty("type", se::Value(type));
  se::Value target;
  native_ptr_to_seval<WebSocket>(ws, &target);
  event->setProperty("target", target);

  jsb::ScriptCallback handler;
  // The chain stops at the first failed test, so toObject() is called on objects only. The read
  // ends in WebSocket_getHandler, which answers null for a handler that was not set; such an event
  // is logged under missingLine and goes no further.
  if (!jsDelegate.isObject() || !jsDelegate.toObject()->getProperty(handlerName, &handler.jsFunc) ||
      !handler.jsFunc.isObject() || !handler.jsFunc.toObject()->isFunction()) {
    SE_LOGE_AT(missingLine, "Can't get %s function!\n", handlerName);
    return;
  }
  // Runs only after a function was found, so a message that has no onmessage handler costs neither
  // a buffer nor a string.
  addData(event.get());
  handler.jsThis.setObject(mapped, false);
  se::ValueList args;
  args.emplace_back(event.get(), false);
  jsb::invokeCallback(handler, args, nullptr);
}

void noData(se::Object*) {}

}  // namespace

se::Object* jsb_mappedScriptObject(gale::Ref* native) {
  // The engine is tested before the map is searched, with hasInstance ahead of getInstance. The
  // key is built the same way as the one the constructor stores as private data.
  if (!gale::ScriptEngineManager::hasInstance() || !se::ScriptEngine::getInstance()->isValid())
    return nullptr;
  auto it = se::NativePtrToObjectMap::find(native_ptr_key(native));
  return it == se::NativePtrToObjectMap::end() ? nullptr : it->second;
}

// ---- Delegate ----------------------------------------------------------------------------------

void JSB_WebSocketDelegate::onOpen(WebSocket* ws) {
  // Written before the handler runs, so that onopen can already read the agreed protocol from the
  // socket object.
  if (se::Object* mapped = jsb_mappedScriptObject(ws))
    mapped->setProperty("protocol", se::Value(ws->getProtocol()));
  raiseEvent(_JSDelegate, ws, "open", "onopen", kOpenMissingLine, noData);
}

void JSB_WebSocketDelegate::onMessage(WebSocket* ws, const WebSocket::Data& data) {
  raiseEvent(_JSDelegate, ws, "message", "onmessage", kMessageMissingLine, [&](se::Object* event) {
    if (data.isBinary) {
      // If no buffer can be made, the handler still runs, with an event that has no data property.
      se::RootedObjectHolder buffer(se::Object::createArrayBufferObject(data.bytes, data.len));
      if (buffer) event->setProperty("data", se::Value(buffer.get(), false));
      return;
    }
    // Text is cut at its first zero byte, unless it begins with one.
    std::string text;
    // strnlen keeps the search inside data.len, so the bytes need no terminator. Five bytes "ab",
    // zero, "cd" arrive as "ab"; three bytes zero, "ab" arrive whole, with length 3; a message of
    // length 0 arrives as an empty string.
    if (data.len > 0 && data.bytes[0] != '\0')
      text.assign(data.bytes, strnlen(data.bytes, data.len));
    else if (data.len > 0)
      text.assign(data.bytes, data.len);
    event->setProperty("data", se::Value(text));
  });
}

// The flag lets any number of calls add up to one root at most. Setting onopen roots the object,
// setting onmessage as well changes nothing, clearing onopen leaves it rooted for onmessage, and
// clearing that one unroots it. Once the close event has been delivered, setting a handler no
// longer roots anything.
void JSB_WebSocketDelegate::holdForHandlers(se::Object* self, bool hasHandlers) {
  const bool wanted = hasHandlers && !_closeDelivered;
  if (wanted == _heldForHandlers) return;
  _heldForHandlers = wanted;
  if (wanted)
    self->root();
  else
    self->unroot();
}

void JSB_WebSocketDelegate::onClose(WebSocket* ws) {
  // The script may release what calls it: both stay until the end of this call.
  retain();
  // _closeDelivered is still false while onclose runs, so a handler set in there can root the
  // object; the call to holdForHandlers below undoes that root too.
  raiseEvent(_JSDelegate, ws, "close", "onclose", kCloseMissingLine, noData);
  _closeDelivered = true;
  // Looked up after the handler has run, because script may have changed what is alive. Two
  // separate holds end here: the root for handlers and the one WebSocket_close took through
  // keepAlive.
  se::Object* mapped = jsb_mappedScriptObject(ws);
  if (mapped) {
    holdForHandlers(mapped, false);
    se::ScriptEngine::getInstance()->getGlobalObject()->releaseKept(mapped);
  }
  // Without a script object (a restart of the script engine took it) there is no root to undo.
  _heldForHandlers = false;
  // The references onClose owns go whether or not script is still there to see the event.
  ws->release();
  // One release answers the retain at the top, the other drops the reference the constructor took
  // for onClose. If the finalizer has already dropped its own, the second one destroys this
  // delegate, so no member may be touched afterwards.
  release();
  release();
}

// The error code stays on the native side: script is given the type and the target only.
void JSB_WebSocketDelegate::onError(WebSocket* ws, const WebSocket::ErrorCode&) {
  raiseEvent(_JSDelegate, ws, "error", "onerror", kErrorMissingLine, noData);
}

namespace {

// ---- Constructor and finalizer -----------------------------------------------------------------

bool WebSocket_finalize(se::CallState& state) {
  // Drops the script object's references. If the close event is still to come, the references
  // meant for onClose keep socket and delegate alive until it has run; closeAsync is what brings
  // that event about.
  WebSocket* ws = socketOf(state.nativeThis());
  if (ws->getReadyState() != WebSocket::State::CLOSED) ws->closeAsync();
  // The delegate is fetched from the socket, so this has to come before the socket's own release.
  static_cast<JSB_WebSocketDelegate*>(ws->getDelegate())->release();
  // A count of 1 means this is the last reference: autorelease then puts the destruction off to
  // the pool instead of running it inside the finalizer. With more holders a plain release is
  // enough.
  if (ws->getReferenceCount() == 1)
    ws->autorelease();
  else
    ws->release();
  return true;
}

void WebSocket_finalize_entry(void* native) {
  if (!native) return;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  // The flag marks the time in which the finalizer runs. It has to be cleared on every way out, so
  // an early return must not be added between the two calls.
  engine->setInGarbageCollection(true);
  se::CallState state(native);
  if (!WebSocket_finalize(state))
    jsb::reportFailedInvoke("WebSocket_finalize", SE_SOURCE_PATH, kFinalizeInvokeLine);
  engine->setInGarbageCollection(false);
}

// The protocol list of a constructor with two or three arguments.
bool readProtocols(const se::Value& arg, std::vector<std::string>* protocols) {
  // A string counts as a list of one. Anything else that is not an array, such as undefined or a
  // number, leaves the list empty and is no error; false is kept for an array that cannot be
  // measured or is too long.
  if (arg.isString()) {
    protocols->push_back(arg.toString());
    return true;
  }
  if (!arg.isObject() || !arg.toObject()->isArray()) return true;
  se::Object* array = arg.toObject();
  uint32_t length = 0;
  if (!array->getArrayLength(&length)) {
    jsb::reportDetail(SE_SOURCE_PATH, kArrayLengthLine, "WebSocket_constructor",
                      "getArrayLength failed!");
    return false;
  }
  // A length of 256 still passes, 257 is refused.
  if (length > kMaxProtocols) {
    SE_LOGE_AT(kProtocolCountLine, "%u sub-protocols offered, at most %u are taken\n", length,
               kMaxProtocols);
    return false;
  }
  for (uint32_t i = 0; i < length; ++i) {
    se::Value element;
    // An element that cannot be read is left out, so the result can be shorter than the array.
    // Order and duplicates are kept.
    if (!array->getArrayElement(i, &element)) continue;
    std::string text;
    seval_to_std_string(element, &text);
    protocols->push_back(std::move(text));
  }
  return true;
}

// Everything that can be refused from the arguments alone is refused before the allocations, so
// those exits have nothing to release. Returning false leaves the script object without private
// data, which is how the members recognise a failed construction.
bool WebSocket_constructor(se::CallState& state) {
  const se::ValueList& args = state.args();
  const size_t argc = args.size();
  if (argc < 1 || argc > 3) {
    SE_LOGE_AT(kConstructorCountLine, "wrong number of arguments: %d, was expecting 1<= and <=3\n",
               static_cast<int>(argc));
    return false;
  }
  std::string url;
  if (!seval_to_url(args[0], &url)) {
    SE_LOGE_AT(kConstructorUrlLine, "%s", "the URL is not a string: nothing is requested\n");
    return false;
  }
  std::vector<std::string> protocols;
  std::string caFile;
  if (argc >= 2) {
    if (!readProtocols(args[1], &protocols)) return false;
    if (argc == 3) seval_to_std_string(args[2], &caFile);
  }

  auto* ws = new (std::nothrow) WebSocket();
  auto* delegate = new (std::nothrow) JSB_WebSocketDelegate();
  // The tests run left to right, so init is not called unless both allocations succeeded. With two
  // or more arguments it gets a list even if that list is empty; with the URL alone it gets null.
  if (!ws || !delegate || !ws->init(*delegate, url, argc >= 2 ? &protocols : nullptr, caFile)) {
    if (ws) ws->release();
    if (delegate) delegate->release();
    SE_LOGE_AT(argc >= 2 ? kInitFailedWithListLine : kInitFailedLine, "%s",
               "WebSocket init failed!\n");
    return false;
  }
  se::Object* self = state.thisObject();
  // The value is stored without a root. A root here would tie the script object to its own
  // delegate, and the finalizer that lets the delegate go could not run.
  delegate->setJSDelegate(se::Value(self, false));
  // These second references are the ones onClose drops. They are taken after init has succeeded,
  // so the failure path above has one reference each to give back.
  ws->retain();
  delegate->retain();
  // Both spellings receive the argument as script passed it, not the converted string.
  self->setProperty("url", args[0]);
  self->setProperty("URL", args[0]);
  self->setProperty("protocol", se::Value(""));
  self->setPrivateData(native_ptr_key(ws));
  return true;
}

void WebSocket_constructor_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runConstructorEntry(info, js_websocket_class, WebSocket_finalize_entry,
                           WebSocket_constructor, "WebSocket_constructor", SE_SOURCE_PATH,
                           kConstructorInvokeLine);
}

// ---- Members -----------------------------------------------------------------------------------

// The body's socket; an object without one (a failed construction, another class) is reported.
#define WS_NATIVE_OR_FAIL(name)      \
  if (!state.nativeThis()) {         \
    JSB_REPORT_INVALID_NATIVE(name); \
    return false;                    \
  }                                  \
  WebSocket* ws = socketOf(state.nativeThis());

// Strings and binary data take different overloads of send. A buffer whose bytes cannot be reached
// fails the call before anything is sent, under a number that tells the two kinds of buffer apart.
bool WebSocket_send(se::CallState& state) {
  WS_NATIVE_OR_FAIL("WebSocket_send")
  const se::ValueList& args = state.args();
  if (args.size() != 1) {
    SE_LOGE_AT(kSendCountLine, "wrong number of arguments: %d, was expecting 1\n",
               static_cast<int>(args.size()));
    return false;
  }
  const se::Value& message = args[0];
  if (message.isString()) {
    ws->send(message.toString());
    return true;
  }
  if (!message.isObject()) return true;  // undefined, null, numbers and booleans send nothing
  se::Object* object = message.toObject();
  uint8_t* bytes = nullptr;
  size_t length = 0;
  if (object->isArrayBuffer()) {
    if (!object->getArrayBufferData(&bytes, &length)) {
      jsb::reportDetail(SE_SOURCE_PATH, kSendArrayBufferLine, "WebSocket_send",
                        "getArrayBufferData failed!");
      return false;
    }
  } else if (object->isTypedArray()) {
    if (!object->getTypedArrayData(&bytes, &length)) {
      jsb::reportDetail(SE_SOURCE_PATH, kSendTypedArrayLine, "WebSocket_send",
                        "getTypedArrayData failed!");
      return false;
    }
  }
  ws->send(bytes, static_cast<unsigned int>(length));
  return true;
}

// Unlike the fixed numbers at the top, this one follows the source: it names the line of the
// signature below, so the two lines must stay together.
constexpr int kCloseInvokeLine = __LINE__ + 1;
bool WebSocket_close(se::CallState& state) {
  WS_NATIVE_OR_FAIL("WebSocket_close")
  // Only a socket whose onClose is still to come is kept alive until then: a second close, or
  // one after the end, would otherwise keep the object for good.
  const WebSocket::State before = ws->getReadyState();
  // The state was read before this call because closeAsync can change it. A first close on an open
  // socket therefore keeps the object once, and a later one that finds CLOSING adds nothing for
  // onClose to undo.
  ws->closeAsync();
  if (before == WebSocket::State::CONNECTING || before == WebSocket::State::OPEN) {
    if (se::Object* self = state.thisObject())
      se::ScriptEngine::getInstance()->getGlobalObject()->keepAlive(self);
  }
  return true;
}

// As for close, the number is that of the signature directly below, and nothing may come between
// them.
constexpr int kReadyStateInvokeLine = __LINE__ + 1;
bool WebSocket_getReadyState(se::CallState& state) {
  WS_NATIVE_OR_FAIL("WebSocket_getReadyState")
  state.rval().setInt32(static_cast<int32_t>(ws->getReadyState()));
  return true;
}

// ---- Event handler properties ------------------------------------------------------------------

// onopen, onmessage, onclose and onerror are accessors of the prototype, so that setting one can
// keep the socket alive (see JSB_WebSocketDelegate::holdForHandlers). Their values live on the
// receiver under private keys: the object owns its handlers as it would own data properties.
constexpr const char* kHandlerNames[] = {"onopen", "onmessage", "onclose", "onerror"};

// ForApi gives the same private symbol for the same text throughout the isolate, so the getter,
// the setter and the scan below all meet at one slot. The prefix keeps the slot apart from other
// users of that registry.
v8::Local<v8::Private> handlerKey(v8::Isolate* isolate, const char* name) {
  const std::string key = std::string("velquist.WebSocket.") + name;
  return v8::Private::ForApi(isolate,
                             v8::String::NewFromUtf8(isolate, key.c_str()).ToLocalChecked());
}

// A symbol, or a name that cannot be converted, gives an empty string. The getter then answers
// null and the setter stores nothing.
std::string propertyName(v8::Isolate* isolate, v8::Local<v8::Name> property) {
  if (!property->IsString()) return std::string();
  v8::String::Utf8Value text(isolate, property);
  return *text ? std::string(*text, text.length()) : std::string();
}

// All four slots are looked at, because clearing one handler must not let go of a socket that
// another still listens to. Values that are not functions do not count, since raiseEvent would not
// call them.
bool holdsFunctionHandler(v8::Isolate* isolate, v8::Local<v8::Context> context,
                          v8::Local<v8::Object> receiver) {
  for (const char* name : kHandlerNames) {
    v8::Local<v8::Value> value;
    if (receiver->GetPrivate(context, handlerKey(isolate, name)).ToLocal(&value) &&
        value->IsFunction())
      return true;
  }
  return false;
}

// The receiver's socket script object when the receiver is a WebSocket with its socket.
se::Object* socketObjectOf(v8::Isolate* isolate, v8::Local<v8::Object> receiver) {
  // Being found in the map is not enough: the entry must be of this class and must lead back to
  // this very receiver, so that the root lands on the object whose handlers changed.
  void* native = se::internal::getPrivate(isolate, receiver);
  if (!native) return nullptr;
  se::Object* mapped = jsb_mappedScriptObject(static_cast<gale::Ref*>(native));
  if (!mapped || mapped->scriptClass() != js_websocket_class || mapped->v8Object() != receiver)
    return nullptr;
  return mapped;
}

// A handler that was not set reads as null, and so does one set to undefined. Any other stored
// value is returned as it is, even if it cannot be called.
void WebSocket_getHandler(v8::Local<v8::Name> property,
                          const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::HandleScope scope(isolate);
  const std::string name = propertyName(isolate, property);
  v8::Local<v8::Value> value;
  if (!name.empty() &&
      info.This()
          ->GetPrivate(isolate->GetCurrentContext(), handlerKey(isolate, name.c_str()))
          .ToLocal(&value) &&
      !value->IsUndefined())
    info.GetReturnValue().Set(value);
  else
    info.GetReturnValue().SetNull();
}

void WebSocket_setHandler(v8::Local<v8::Name> property, v8::Local<v8::Value> value,
                          const v8::PropertyCallbackInfo<void>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::HandleScope scope(isolate);
  const std::string name = propertyName(isolate, property);
  v8::Local<v8::Object> receiver = info.This();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  // A Proxy or another object that cannot take private keys keeps nothing.
  if (name.empty() || receiver->IsProxy() ||
      receiver->SetPrivate(context, handlerKey(isolate, name.c_str()), value).IsNothing())
    return;
  // The value is already stored by now, and has to be, because the scan below reads it back. A
  // receiver without a socket keeps its value but is not rooted.
  se::Object* self = socketObjectOf(isolate, receiver);
  if (!self) return;
  // The cast holds because the constructor passes a JSB_WebSocketDelegate to init.
  auto* delegate = static_cast<JSB_WebSocketDelegate*>(
      socketOf(se::internal::getPrivate(isolate, receiver))->getDelegate());
  delegate->holdForHandlers(self, holdsFunctionHandler(isolate, context, receiver));
}

// Makes the V8 callback for a body; the body's name also becomes the text used in failure
// messages.
#define WS_METHOD(body, line)                                                         \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {                \
    jsb::runMethodEntry(info, body, js_websocket_class, #body, SE_SOURCE_PATH, line); \
  }

WS_METHOD(WebSocket_send, kSendInvokeLine)
WS_METHOD(WebSocket_close, kCloseInvokeLine)

void WebSocket_getReadyState_entry(v8::Local<v8::Name>,
                                   const v8::PropertyCallbackInfo<v8::Value>& info) {
  jsb::runGetterEntry(info, WebSocket_getReadyState, js_websocket_class, "WebSocket_getReadyState",
                      SE_SOURCE_PATH, kReadyStateInvokeLine);
}

}  // namespace

// Members are defined before install, and the class pointer is set near the end. If the class
// cannot be created, the function returns false and leaves the pointer as it was.
bool js_websocket_register_all(se::Object* global) {
  se::ScriptClass* cls =
      se::ScriptClass::create("WebSocket", global, nullptr, WebSocket_constructor_entry);
  if (!cls) return false;
  cls->defineFinalizeFunction(WebSocket_finalize_entry);
  cls->defineFunction("send", WebSocket_send_entry);
  cls->defineFunction("close", WebSocket_close_entry);
  cls->defineProperty("readyState", WebSocket_getReadyState_entry, nullptr);
  for (const char* name : kHandlerNames)
    cls->defineProperty(name, WebSocket_getHandler, WebSocket_setHandler);
  cls->install();

  // The ready states live on the constructor only.
  se::Value constructor;
  // The constructor is read back from the global object, so this has to follow install. The
  // numbers come from the engine's State enum and therefore match what readyState returns.
  if (global->getProperty("WebSocket", &constructor) && constructor.isObject()) {
    se::Object* object = constructor.toObject();
    object->setProperty("CONNECTING",
                        se::Value(static_cast<int32_t>(WebSocket::State::CONNECTING)));
    object->setProperty("OPEN", se::Value(static_cast<int32_t>(WebSocket::State::OPEN)));
    object->setProperty("CLOSING", se::Value(static_cast<int32_t>(WebSocket::State::CLOSING)));
    object->setProperty("CLOSED", se::Value(static_cast<int32_t>(WebSocket::State::CLOSED)));
  }
  ClassTypeMap::registerClass<WebSocket>(cls);
  js_websocket_class = cls;
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
