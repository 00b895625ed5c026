/*
 * Gives script an XMLHttpRequest class over the native one. A script call passes through a
 * generated _entry function to a body, which finds the native object, checks the arguments and
 * returns false when the call failed. Results travel the other way: the constructor fills the
 * native object's callbacks with lambdas that call the script handler of the same name. Those
 * lambdas hold the script object without a root, so onloadstart roots it and onloadend unroots it
 * around a running request. js_xmlhttprequest_register_all has to run first, as it sets the class
 * the entries pass on.
 */
#include "bindings/manual/jsb_xmlhttprequest.h"

#include <cstdio>
#include <new>
#include <string>

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/XMLHttpRequest.h"
#include "bindings/manual/jsb_classtype.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_template.h"
#include "engine/network/WebUrl.h"

// Null until js_xmlhttprequest_register_all has succeeded; the entries hand it on together with
// their bodies.
se::ScriptClass* js_xmlhttprequest_class = nullptr;

// Every message below carries its fixed number: the number is part of the message's text.

namespace {

// Invoke-failure lines of the bodies.
constexpr int kConstructorInvokeLine = 646;
// These numbers go with a body that returned false; the body's own message has a separate one. An
// open with a single argument logs its count under 667 and then fails under 670.
constexpr int kOpenInvokeLine = 670;
constexpr int kSendInvokeLine = 758;
constexpr int kSetRequestHeaderInvokeLine = 781;
constexpr int kGetResponseHeaderInvokeLine = 810;
constexpr int kGetResponseInvokeLine = 910;
constexpr int kSetTimeoutInvokeLine = 941;
constexpr int kSetResponseTypeInvokeLine = 998;
// Bodies that never fail: their invoke-failure line is never printed.
constexpr int kNeverFailsLine = 0;

constexpr int kOpenCountLine = 667;
constexpr int kOpenUrlLine = 668;
constexpr int kSendTypedArrayLine = 717;
constexpr int kSendArrayBufferLine = 733;
constexpr int kSendObjectLine = 739;
constexpr int kSendKindLine = 751;
constexpr int kSendStateLine = 755;
constexpr int kSetRequestHeaderCountLine = 778;
// Shared by the three header messages; their text tells them apart.
constexpr int kSetRequestHeaderTextLine = 779;
constexpr int kGetResponseHeaderCountLine = 807;
constexpr int kTimeoutNumberLine = 929;
constexpr int kTimeoutCountLine = 938;
constexpr int kResponseTypeTextLine = 990;
constexpr int kResponseTypeCountLine = 995;

// A header name for an error line: line breaks and NUL are shown escaped, so the line stays
// one line.
std::string escaped(const std::string& text) {
  // A name made of "A", CR, LF, "B" comes out as the six characters A\r\nB. Backslashes already in
  // the text are not doubled, so the result is for reading and cannot be turned back.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      // Without this case the %s that prints the result would stop at the NUL and lose the rest of
      // the name.
      case '\0':
        out += "\\0";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Null when the receiver has no native object. Bodies that use XHR_NATIVE_OR_FAIL report that;
// abort and the simple getters let it pass quietly.
XMLHttpRequest* nativeOf(se::CallState& state) {
  return static_cast<XMLHttpRequest*>(state.nativeThis());
}

// The body's native object; a receiver that is not an XMLHttpRequest is reported and fails.
#define XHR_NATIVE_OR_FAIL(name)         \
  XMLHttpRequest* xhr = nativeOf(state); \
  if (!xhr) {                            \
    JSB_REPORT_INVALID_NATIVE(name);     \
    return false;                        \
  }

// At least `least` arguments, else the count message at `line`.
bool enoughArguments(const se::ValueList& args, size_t least, int line) {
  // Surplus arguments are accepted and ignored. One argument where two are needed prints "1, was
  // expecting >=2"; a minimum of 1 is worded as "> 0" instead.
  if (args.size() >= least) return true;
  const int count = static_cast<int>(args.size());
  if (least == 1)
    SE_LOGE_AT(line, "wrong number of arguments: %d, was expecting > 0\n", count);
  else
    SE_LOGE_AT(line, "wrong number of arguments: %d, was expecting >=%d\n", count,
               static_cast<int>(least));
  return false;
}

// Calls the script object's property `name` when it holds a function, with the object as
// `this` and no arguments. Anything else there is skipped without a message.
void callXMLHttpRequestHandler(const se::Value& value, const char* name) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->flushPendingException();
  // The engine is tested before the object is touched, and isReleased before its properties are
  // read, because the callbacks hold the object without a root and may be called late.
  if (!engine->isValid() || !value.isObject() || value.toObject()->isReleased()) return;
  v8::HandleScope scope(engine->getIsolate());
  jsb::ScriptCallback handler;
  // The property is read at the time of the event, so a handler that script replaces during a
  // request takes effect from the next event on.
  if (!value.toObject()->getProperty(name, &handler.jsFunc) || !handler.jsFunc.isObject() ||
      !handler.jsFunc.toObject()->isFunction())
    return;
  handler.jsThis = value;
  jsb::invokeCallback(handler, se::EmptyValueList, nullptr);
}

// ---- Constructor and finalizer -----------------------------------------------------------------

void XMLHttpRequest_finalize(void* native) {
  // Drops the native side's reference through the shared helper; a script object that was never
  // bound has nothing to drop.
  if (!native) return;
  se::logDebug("D/jsbridge (560): XMLHttpRequest_finalize, %p ... \n", native);
  jsb::finalizeRefCounted(static_cast<XMLHttpRequest*>(native));
}

bool XMLHttpRequest_constructor(se::CallState& state) {
  auto* xhr = new (std::nothrow) XMLHttpRequest();
  // The tests run left to right, so binding is tried only with an object in hand. If binding
  // fails, the new object is released here, since no finalizer will do it.
  if (!xhr || !jsb::bindNewNative(state, xhr, true)) {
    if (xhr) xhr->release();
    return false;
  }
  // Held without a root: the object stays collectable except while a request runs.
  const se::Value self(state.thisObject(), false);
  // Builds one callback per event name. The name is captured as a bare pointer, which works
  // because the callers pass string literals. The native pointer is captured without a reference:
  // the lambdas are stored in that same object, and a reference would make it keep itself alive.
  auto forwarder = [xhr, self](const char* name) {
    return [xhr, self, name] {
      // Asked at each event, not when the callback is made, so a request discarded later on falls
      // silent from then on.
      if (!xhr->isDiscardedByReset()) callXMLHttpRequestHandler(self, name);
    };
  };
  xhr->onload = forwarder("onload");
  xhr->onerror = forwarder("onerror");
  xhr->onabort = forwarder("onabort");
  xhr->ontimeout = forwarder("ontimeout");
  xhr->onreadystatechange = forwarder("onreadystatechange");
  // Each accepted send roots the script object once (its onloadstart comes exactly once) and its
  // onloadend unroots it once, after the handler. Roots count, so a retry sent from onloadend
  // (rooted before the ended request's unroot) stays rooted until its own end.
  const se::Value rooted = self;
  // The root is taken before the handler runs, so the object is already held if script drops its
  // last reference inside onloadstart. A discarded request takes no root and calls nothing.
  xhr->onloadstart = [xhr, self, rooted] {
    if (xhr->isDiscardedByReset()) return;
    if (!rooted.toObject()->isReleased()) rooted.toObject()->root();
    callXMLHttpRequestHandler(self, "onloadstart");
  };
  xhr->onloadend = [xhr, self, rooted] {
    // A discarded request is ended by endAfterReset alone: no handler is called and no unroot is
    // made in this callback.
    if (xhr->isDiscardedByReset()) {
      xhr->endAfterReset();
      return;
    }
    callXMLHttpRequestHandler(self, "onloadend");
    // Comes last because the object may become collectable here. With a retry sent from onloadend
    // the count goes from 1 to 2, back to 1 at this line, and to 0 when the retry ends.
    rooted.toObject()->unroot();
  };
  return true;
}

void XMLHttpRequest_constructor_entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
  jsb::runConstructorEntry(info, js_xmlhttprequest_class, XMLHttpRequest_finalize,
                           XMLHttpRequest_constructor, "XMLHttpRequest_constructor", SE_SOURCE_PATH,
                           kConstructorInvokeLine);
}

// ---- Functions -----------------------------------------------------------------------------

bool XMLHttpRequest_open(se::CallState& state) {
  // The URL is checked before the native open is called, so a refused one leaves the request as it
  // was. What the native open answers is returned to script as a boolean; a false there is a
  // result and not a failed call.
  XHR_NATIVE_OR_FAIL("XMLHttpRequest_open")
  const se::ValueList& args = state.args();
  if (!enoughArguments(args, 2, kOpenCountLine)) return false;
  std::string method, url;
  seval_to_std_string(args[0], &method);
  if (!seval_to_url(args[1], &url)) {
    SE_LOGE_AT(kOpenUrlLine, "%s", "the URL is not a string: nothing is requested\n");
    return false;
  }
  state.rval().setBoolean(xhr->open(method, url));
  return true;
}

// Without a native object there is nothing to stop, and the call still counts as done.
bool XMLHttpRequest_abort(se::CallState& state) {
  if (XMLHttpRequest* xhr = nativeOf(state)) xhr->abort();
  return true;
}

// Works in three steps: sort the body into none, text or bytes, ask whether the request may be
// sent now, then start it. Each failure returns before the last step, so a refused call sends
// nothing.
bool XMLHttpRequest_send(se::CallState& state) {
  XHR_NATIVE_OR_FAIL("XMLHttpRequest_send")
  const se::ValueList& args = state.args();
  // A missing argument is treated like an explicit undefined, and both, like null, send no body.
  const se::Value& body = args.empty() ? se::Value::Undefined : args[0];

  // The body first: an unsupported one is reported whatever the object's state.
  enum class Body { None, Text, Bytes } kind = Body::None;
  gale::Data bytes;
  if (body.isString()) {
    kind = Body::Text;
  } else if (body.isObject()) {
    se::Object* object = body.toObject();
    uint8_t* data = nullptr;
    size_t length = 0;
    // Typed arrays and array buffers differ only in how their memory is reached; both end up in
    // data and length. Any other object, a plain {} for instance, is refused and not turned into
    // text.
    if (object->isTypedArray()) {
      if (!object->getTypedArrayData(&data, &length)) {
        SE_LOGE_AT(kSendTypedArrayLine, "%s", "Failed to get data of TypedArray!\n");
        return false;
      }
    } else if (object->isArrayBuffer()) {
      if (!object->getArrayBufferData(&data, &length)) {
        SE_LOGE_AT(kSendArrayBufferLine, "%s", "Failed to get data of ArrayBufferObject!\n");
        return false;
      }
    } else {
      SE_LOGE_AT(kSendObjectLine, "%s", "args[0] isn't a typed array or an array buffer\n");
      return false;
    }
    // data points into memory owned by the script object, so the bytes are copied into native
    // storage before they are handed on.
    bytes.copy(data, static_cast<ssize_t>(length));
    kind = Body::Bytes;
  } else if (!body.isNullOrUndefined()) {
    // Numbers and booleans are refused, not converted: send(5) logs the type "number" and fails.
    // Whatever is none of the kinds tested is logged as UNKNOWN.
    const char* type = body.isBoolean() ? "boolean" : body.isNumber() ? "number" : "UNKNOWN";
    SE_LOGE_AT(kSendKindLine, "args[0] type: %s isn't supported!\n", type);
    return false;
  }

  // A non-null result is the reason as text. It is asked before the switch so that one test covers
  // all three ways of sending.
  if (const char* refusal = xhr->sendRefusal()) {
    SE_LOGE_AT(kSendStateLine, "XMLHttpRequest.send refused: %s\n", refusal);
    return false;
  }
  switch (kind) {
    case Body::None:
      xhr->sendRequest();
      break;
    case Body::Text:
      xhr->sendString(body.toString());
      break;
    case Body::Bytes:
      xhr->sendBinary(bytes);
      break;
  }
  return true;
}

// The native side judges the header and this body turns the verdict into a message. A name or
// value that cannot be used fails the call, while a header the transfer sets itself is only logged
// and the call succeeds.
bool XMLHttpRequest_setRequestHeader(se::CallState& state) {
  XHR_NATIVE_OR_FAIL("XMLHttpRequest_setRequestHeader")
  const se::ValueList& args = state.args();
  if (!enoughArguments(args, 2, kSetRequestHeaderCountLine)) return false;
  std::string name, value;
  seval_to_std_string(args[0], &name);
  seval_to_std_string(args[1], &value);
  switch (xhr->setRequestHeader(name, value)) {
    case XMLHttpRequest::HeaderRefusal::NONE:
      break;
    // This message prints the name through escaped(), so the characters it complains about can be
    // seen. The value is not printed, even if it is the part that was refused.
    case XMLHttpRequest::HeaderRefusal::LINE_BREAK:
      SE_LOGE_AT(kSetRequestHeaderTextLine,
                 "the request header \"%s\" holds CR, LF or NUL in its name or value and is not "
                 "set\n",
                 escaped(name).c_str());
      return false;
    case XMLHttpRequest::HeaderRefusal::NOT_A_TOKEN:
      SE_LOGE_AT(kSetRequestHeaderTextLine,
                 "the request header name \"%s\" is not an HTTP token; the request goes without "
                 "it\n",
                 gale::network::printableText(name, 100).c_str());
      return false;
    // Leaves the switch with break and not with return false: script that sets such a header goes
    // on running and finds only a line in the log.
    case XMLHttpRequest::HeaderRefusal::SET_BY_TRANSFER:
      SE_LOGE_AT(kSetRequestHeaderTextLine,
                 "the request header \"%s\" is set by the transfer alone; the value is ignored\n",
                 gale::network::printableText(name, 100).c_str());
      break;
  }
  return true;
}

bool XMLHttpRequest_getAllResponseHeaders(se::CallState& state) {
  if (XMLHttpRequest* xhr = nativeOf(state)) state.rval().setString(xhr->getAllResponseHeaders());
  return true;
}

// The name is not checked further here; whatever the native lookup gives becomes the string
// result. Script sees this body as getResponseHeader, and the name used here shows up in messages.
bool XMLHttpRequest_getResonpseHeader(se::CallState& state) {
  XHR_NATIVE_OR_FAIL("XMLHttpRequest_getResonpseHeader")
  const se::ValueList& args = state.args();
  if (!enoughArguments(args, 1, kGetResponseHeaderCountLine)) return false;
  std::string name;
  seval_to_std_string(args[0], &name);
  state.rval().setString(xhr->getResponseHeader(name));
  return true;
}

// Only writes a log line: the argument is not read, and the response is handled as before.
bool XMLHttpRequest_overrideMimeType(se::CallState&) {
  se::logDebug("D/jsbridge (814): XMLHttpRequest.overrideMimeType isn't implemented on JSB!");
  return true;
}

// ---- Properties ----------------------------------------------------------------------------

bool XMLHttpRequest_getReadyState(se::CallState& state) {
  // As in the other simple getters, a receiver without a native object leaves the return value
  // unset and is not an error.
  if (XMLHttpRequest* xhr = nativeOf(state))
    state.rval().setNumber(static_cast<double>(xhr->getReadyState()));
  return true;
}

bool XMLHttpRequest_getStatus(se::CallState& state) {
  if (XMLHttpRequest* xhr = nativeOf(state)) state.rval().setNumber(xhr->getStatus());
  return true;
}

bool XMLHttpRequest_getStatusText(se::CallState& state) {
  if (XMLHttpRequest* xhr = nativeOf(state)) state.rval().setString(xhr->getStatusText());
  return true;
}

bool XMLHttpRequest_getResponseText(se::CallState& state) {
  if (XMLHttpRequest* xhr = nativeOf(state)) state.rval().setString(xhr->getResponseText());
  return true;
}

// The answer is null whatever the response holds; no XML is parsed.
bool XMLHttpRequest_getResponseXML(se::CallState& state) {
  state.rval().setNull();
  return true;
}

// What is returned depends on responseType. Text is handed out in any state, so it can be read
// while the request still runs; JSON and array buffers are null until DONE. Those two are built
// anew at each read, so script that needs the same object twice should keep it.
bool XMLHttpRequest_getResponse(se::CallState& state) {
  XHR_NATIVE_OR_FAIL("XMLHttpRequest_getResponse")
  using Type = XMLHttpRequest::ResponseType;
  if (xhr->getResponseType() == Type::TEXT) {
    state.rval().setString(xhr->getResponseText());
    return true;
  }
  // Set before the checks, so that leaving early, or failing to build the object, gives null.
  state.rval().setNull();
  if (xhr->getReadyState() != XMLHttpRequest::ReadyState::DONE) return true;
  se::Object* made = nullptr;
  if (xhr->getResponseType() == Type::JSON) {
    made = se::Object::createJSONObject(xhr->getResponseText());
  } else {
    const gale::Data& bytes = xhr->getResponseBytes();
    made =
        se::Object::createArrayBufferObject(bytes.getBytes(), static_cast<size_t>(bytes.getSize()));
  }
  if (made) {
    // A newly made object has no other holder yet. The holder keeps it rooted until the return
    // value has taken it over.
    se::RootedObjectHolder holder(made);
    state.rval().setObject(holder.get(), false);
  }
  return true;
}

bool XMLHttpRequest_getTimeout(se::CallState& state) {
  if (XMLHttpRequest* xhr = nativeOf(state)) state.rval().setNumber(xhr->getTimeout());
  return true;
}

// Anything that cannot be read as a number is refused, and the earlier timeout stays in force.
bool XMLHttpRequest_setTimeout(se::CallState& state) {
  XHR_NATIVE_OR_FAIL("XMLHttpRequest_setTimeout")
  const se::ValueList& args = state.args();
  if (!enoughArguments(args, 1, kTimeoutCountLine)) return false;
  unsigned long ms = 0;
  if (!seval_to_ulong(args[0], &ms)) {
    jsb::reportDetail(SE_SOURCE_PATH, kTimeoutNumberLine, "XMLHttpRequest_setTimeout",
                      "args[0] isn't a number");
    return false;
  }
  // 0 asks for no timeout (what many libraries set by default), not for a small one.
  if (ms > 0 && ms < 50) {
    se::logError(
        "E/jsbridge (932): The timeout value (%lu ms) is too small, please note that timeout "
        "unit is milliseconds!\n",
        ms);
  }
  xhr->setTimeout(ms);
  return true;
}

// The one table of names, used by the getter and by the setter, so both agree on the spelling.
// TEXT leaves the switch and shares the final return, which also gives a result for a value
// outside the enum.
const char* responseTypeName(XMLHttpRequest::ResponseType type) {
  switch (type) {
    case XMLHttpRequest::ResponseType::ARRAY_BUFFER:
      return "arraybuffer";
    case XMLHttpRequest::ResponseType::JSON:
      return "json";
    case XMLHttpRequest::ResponseType::TEXT:
      break;
  }
  return "text";
}

bool XMLHttpRequest_getResponseType(se::CallState& state) {
  if (XMLHttpRequest* xhr = nativeOf(state))
    state.rval().setString(responseTypeName(xhr->getResponseType()));
  return true;
}

bool XMLHttpRequest_setResponseType(se::CallState& state) {
  XHR_NATIVE_OR_FAIL("XMLHttpRequest_setResponseType")
  const se::ValueList& args = state.args();
  if (!enoughArguments(args, 1, kResponseTypeCountLine)) return false;
  std::string text;
  seval_to_std_string(args[0], &text);
  using Type = XMLHttpRequest::ResponseType;
  // Compares against the names responseTypeName gives, letter for letter: "json" is accepted,
  // "JSON" is not. A new response type has to be added to this list as well as to that switch, or
  // script could not select it.
  for (Type type : {Type::TEXT, Type::ARRAY_BUFFER, Type::JSON}) {
    if (text == responseTypeName(type)) {
      xhr->setResponseType(type);
      return true;
    }
  }
  // Reached when no name matched. The native object has not been touched, so the earlier response
  // type stays.
  const std::string message = "The response type (" + text + ") isn't supported!";
  jsb::reportDetail(SE_SOURCE_PATH, kResponseTypeTextLine, "XMLHttpRequest_setResponseType",
                    message.c_str());
  return false;
}

// Logs and leaves the return value unset. The property is registered without a setter, so an
// assignment does not reach the native object.
bool XMLHttpRequest_getWithCredentials(se::CallState&) {
  se::logDebug("D/jsbridge (1002): XMLHttpRequest.withCredentials isn't implemented on JSB!");
  return true;
}

// ---- Entries -------------------------------------------------------------------------------

template <se::BindingBody Body>
void methodEntry(const v8::FunctionCallbackInfo<v8::Value>& info, const char* name, int line) {
  // The body is a template argument, which gives each method an instance with its body fixed at
  // compile time; the name and number are passed at run time.
  jsb::runMethodEntry(info, Body, js_xmlhttprequest_class, name, SE_SOURCE_PATH, line);
}

// These three macros make the V8 callback for a body under the name body##_entry, in the signature
// V8 asks of a method, a getter or a setter. #body supplies the name for messages, so renaming a
// body changes what is logged.
#define XHR_METHOD(body, line)                                         \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info) { \
    methodEntry<body>(info, #body, line);                              \
  }
#define XHR_GETTER(body, line)                                                              \
  void body##_entry(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) { \
    jsb::runGetterEntry(info, body, js_xmlhttprequest_class, #body, SE_SOURCE_PATH, line);  \
  }
#define XHR_SETTER(body, line)                                                                    \
  void body##_entry(v8::Local<v8::Name>, v8::Local<v8::Value> value,                              \
                    const v8::PropertyCallbackInfo<void>& info) {                                 \
    jsb::runSetterEntry(value, info, body, js_xmlhttprequest_class, #body, SE_SOURCE_PATH, line); \
  }

// kNeverFailsLine belongs only to bodies that return true on each path. A body that gains a return
// false needs a number of its own here, or its failure would be logged under 0.
XHR_METHOD(XMLHttpRequest_open, kOpenInvokeLine)
XHR_METHOD(XMLHttpRequest_abort, kNeverFailsLine)
XHR_METHOD(XMLHttpRequest_send, kSendInvokeLine)
XHR_METHOD(XMLHttpRequest_setRequestHeader, kSetRequestHeaderInvokeLine)
XHR_METHOD(XMLHttpRequest_getAllResponseHeaders, kNeverFailsLine)
XHR_METHOD(XMLHttpRequest_getResonpseHeader, kGetResponseHeaderInvokeLine)
XHR_METHOD(XMLHttpRequest_overrideMimeType, kNeverFailsLine)
XHR_GETTER(XMLHttpRequest_getReadyState, kNeverFailsLine)
XHR_GETTER(XMLHttpRequest_getStatus, kNeverFailsLine)
XHR_GETTER(XMLHttpRequest_getStatusText, kNeverFailsLine)
XHR_GETTER(XMLHttpRequest_getResponseText, kNeverFailsLine)
XHR_GETTER(XMLHttpRequest_getResponseXML, kNeverFailsLine)
XHR_GETTER(XMLHttpRequest_getResponse, kGetResponseInvokeLine)
XHR_GETTER(XMLHttpRequest_getTimeout, kNeverFailsLine)
XHR_SETTER(XMLHttpRequest_setTimeout, kSetTimeoutInvokeLine)
XHR_GETTER(XMLHttpRequest_getResponseType, kNeverFailsLine)
XHR_SETTER(XMLHttpRequest_setResponseType, kSetResponseTypeInvokeLine)
XHR_GETTER(XMLHttpRequest_getWithCredentials, kNeverFailsLine)

}  // namespace

// Fills the class, installs it, then makes it known to the type map and to the entries. If the
// class cannot be created, it returns false before any of that, and js_xmlhttprequest_class stays
// as it was.
bool js_xmlhttprequest_register_all(se::Object* global) {
  se::ScriptClass* cls =
      se::ScriptClass::create("XMLHttpRequest", global, nullptr, XMLHttpRequest_constructor_entry);
  if (!cls) return false;
  cls->defineFinalizeFunction(XMLHttpRequest_finalize);

  cls->defineFunction("open", XMLHttpRequest_open_entry);
  cls->defineFunction("abort", XMLHttpRequest_abort_entry);
  cls->defineFunction("send", XMLHttpRequest_send_entry);
  cls->defineFunction("setRequestHeader", XMLHttpRequest_setRequestHeader_entry);
  cls->defineFunction("getAllResponseHeaders", XMLHttpRequest_getAllResponseHeaders_entry);
  cls->defineFunction("getResponseHeader", XMLHttpRequest_getResonpseHeader_entry);
  cls->defineFunction("overrideMimeType", XMLHttpRequest_overrideMimeType_entry);

  // A null setter means the class offers no way to write the property; timeout and responseType
  // are the two that have one.
  cls->defineProperty("readyState", XMLHttpRequest_getReadyState_entry, nullptr);
  cls->defineProperty("status", XMLHttpRequest_getStatus_entry, nullptr);
  cls->defineProperty("statusText", XMLHttpRequest_getStatusText_entry, nullptr);
  cls->defineProperty("responseText", XMLHttpRequest_getResponseText_entry, nullptr);
  cls->defineProperty("responseXML", XMLHttpRequest_getResponseXML_entry, nullptr);
  cls->defineProperty("response", XMLHttpRequest_getResponse_entry, nullptr);
  cls->defineProperty("timeout", XMLHttpRequest_getTimeout_entry, XMLHttpRequest_setTimeout_entry);
  cls->defineProperty("responseType", XMLHttpRequest_getResponseType_entry,
                      XMLHttpRequest_setResponseType_entry);
  cls->defineProperty("withCredentials", XMLHttpRequest_getWithCredentials_entry, nullptr);

  // Comes after the definitions above, so that the installed class carries them all.
  cls->install();
  ClassTypeMap::registerClass<XMLHttpRequest>(cls);
  js_xmlhttprequest_class = cls;
  se::ScriptEngine::getInstance()->flushPendingException();
  return true;
}
