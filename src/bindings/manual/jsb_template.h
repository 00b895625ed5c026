#pragma once

// The shared mechanics of every script-visible native function: entries, reports, constructor
// entries, finalizers, accessors, creators, singletons and script callbacks. Generated units
// and hand-written bindings use only these; each binding body is the plain list of its checks,
// conversions and the engine call.

#include <v8.h>

#include <sys/types.h>
#include <cstdint>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_held_memory.h"
#include "engine/base/Log.h"
#include "engine/base/Ref.h"

namespace gale {
class Action;
class GLProgramState;
class Node;
}  // namespace gale

namespace jsb {

// jsb_action_keep.h: the script object made for an action keeps the script functions it runs.
void keepScriptCallsOf(se::Object* owner, gale::Action* action);

// Two engine-log lines: the site, then the function's name and what went wrong.
void reportFunction(const char* file, int line, const char* name, const char* what);
void reportFailedInvoke(const char* name, const char* file, int line);
// Two engine-log lines: the site, then `text` alone.
void reportDetail(const char* file, int line, const char* name, const char* text);

// Where a hand-written step of a binding body reports from: the unit, the line of the site and
// the body's name.
struct ReportSite {
  const char* file;
  int line;
  const char* name;
};
// The two report lines of `site`: the site, then the body's name followed by `what`.
inline void report(const ReportSite& site, const char* what) {
  reportFunction(site.file, site.line, site.name, what);
}

// True when the script object `self` (carrying `native`) belongs to `cls` or a subclass:
// instances of a script class carry their class in an internal field; objects of script
// subclasses carry their native through the carrier, and their bound se::Object records its
// class.
bool isReceiverOf(v8::Local<v8::Object> self, void* native, se::ScriptClass* cls);
bool classDerivesFrom(se::ScriptClass* cls, se::ScriptClass* base);

// Entry of a method: the receiver's native is handed to the body only when the receiver is
// an object of `cls` (null `cls`: no class test).
//
// A direct entry that has read structure arguments (running whatever script reading them runs)
// and found one that does not convert cannot start the call again: it passes those arguments in
// `unread` (bit i: argument i), which reach the body as undefined, so the body fails their
// conversion without reading them a second time and reports as when it reads them itself; and
// for a method the native the receiver carried before the reads (`readNative`), which the
// generic entry would have handed to the body.
void runMethodEntry(const v8::FunctionCallbackInfo<v8::Value>& info, se::BindingBody body,
                    se::ScriptClass* cls, const char* name, const char* file, int line,
                    uint32_t unread = 0, void* readNative = nullptr);
// Entry of a static function: the receiver is not looked at.
void runStaticEntry(const v8::FunctionCallbackInfo<v8::Value>& info, se::BindingBody body,
                    const char* name, const char* file, int line, uint32_t unread = 0);

// The constructor entry (and its `ctor` copy): wraps `this` as an object of `cls` with the
// class finalizer, lets `make` create and bind the native, then calls "_ctor" with the same
// arguments when it is a function. `make` returning false is reported and "_ctor" still runs.
void runConstructorEntry(const v8::FunctionCallbackInfo<v8::Value>& info, se::ScriptClass* cls,
                         se::Object::FinalizeFunction finalizer, se::BindingBody make,
                         const char* name, const char* file, int line);

// Binds a freshly made native to the call's script object. A receiver that cannot carry it
// (a non-extensible plain object given to `ctor`) fails, and the native is given back.
template <typename T>
bool bindNewNative(se::CallState& state, T* native, bool refCounted) {
  se::Object* self = state.thisObject();
  if (!native) return false;
  if (self) self->setPrivateData(native);
  if (!self || self->getPrivateData() != static_cast<void*>(native)) {
    if constexpr (std::is_base_of<gale::Ref, T>::value)
      native->release();
    else
      delete native;
    return false;
  }
  if (!refCounted) se::NonRefNativePtrMap::emplace(native);
  if constexpr (std::is_base_of<gale::Ref, T>::value) jsb::reportHeldMemory(self, native);
  return true;
}

// The default-constructor form of `make`.
template <typename T>
bool makeDefaultNative(se::CallState& state) {
  return bindNewNative(state, new (std::nothrow) T(), std::is_base_of<gale::Ref, T>::value);
}

// Whether a script object of T's class may come to carry a native of another class: the action
// helpers rebind an action's object to the action that wraps it (a repeat, a speed, an ease),
// and the object keeps its prototype. A header of such classes specialises this to true (for the
// actions: bindings/manual/jsb_gale_manual_actions.h, included by their class table).
template <typename T, typename Enable = void>
struct NativeMayBeRebound : std::false_type {};

// The native `this` of a member of T's class. Where objects may be rebound, a native that is not
// a T gives null, so a member of the object's old class reports a missing native instead of
// working on an object of the wrong type.
template <typename T>
T* nativeThisAs(void* native) {
  if constexpr (NativeMayBeRebound<T>::value) {
    return native != nullptr ? dynamic_cast<T*>(static_cast<gale::Ref*>(native)) : nullptr;
  } else {
    return static_cast<T*>(native);
  }
}

// Accessor entries.
void runGetterEntry(const v8::PropertyCallbackInfo<v8::Value>& info, se::BindingBody body,
                    se::ScriptClass* cls, const char* name, const char* file, int line);
void runSetterEntry(v8::Local<v8::Value> value, const v8::PropertyCallbackInfo<void>& info,
                    se::BindingBody body, se::ScriptClass* cls, const char* name, const char* file,
                    int line);

// Finalizer of a reference-counted class: autorelease when the script object held the last
// reference, else release.
void finalizeRefCounted(gale::Ref* native);

// The same, first running `dropped(native)`: what the native does once no script reaches it,
// inside the collection like the rest (no script runs there).
template <typename T, typename Dropped>
void finalizeRefCounted(T* native, Dropped dropped) {
  if (!native) return;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->setInGarbageCollection(true);
  dropped(native);
  engine->setInGarbageCollection(false);
  finalizeRefCounted(native);
}

// Finalizer of a class without reference count: only what a script constructor made is let go,
// by `dispose` (a function of T*).
template <typename T, typename Dispose>
void finalizeNonRefCounted(void* native, Dispose dispose) {
  if (!native) return;
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->setInGarbageCollection(true);
  auto it = se::NonRefNativePtrMap::find(native);
  if (it != se::NonRefNativePtrMap::end()) {
    se::NonRefNativePtrMap::erase(it);
    dispose(static_cast<T*>(native));
  }
  engine->setInGarbageCollection(false);
}

// The same, deleting it.
template <typename T>
void finalizeNonRefCounted(void* native) {
  finalizeNonRefCounted<T>(native, [](T* object) { delete object; });
}

// Result of a one-form creator: a new script object of `cls` owning one reference.
template <typename T>
void setCreatedResult(T* native, se::ScriptClass* cls, se::Value* out) {
  if (!native) {
    out->setNull();
    return;
  }
  if constexpr (std::is_base_of<gale::Ref, T>::value) native->retain();
  se::Object* object = se::Object::createInstanceOf(cls);
  if (!object) {
    if constexpr (std::is_base_of<gale::Ref, T>::value) native->release();
    out->setNull();
    return;
  }
  // The creation reference passes to the binding; the value takes its own.
  object->setPrivateData(native);
  out->setObject(object, false);
  if constexpr (std::is_base_of<gale::Ref, T>::value) jsb::reportHeldMemory(object, native);
  if constexpr (std::is_base_of<gale::Action, T>::value) keepScriptCallsOf(object, native);
}

// A script function kept by native code: the function (rooted by its value) and the object
// it was handed to, which is `this` when native code calls it back.
struct ScriptCallback {
  se::Value jsThis;
  se::Value jsFunc;
  explicit operator bool() const { return jsFunc.isObject(); }
};

// Reads a callback argument. A value that is not a function gives an empty callback (the
// native side's callback is cleared); this never fails. `keepAlive` links the function to
// its receiver through jsb.registerNativeRef; otherwise the function is rooted for good.
ScriptCallback readCallback(se::CallState& state, const se::Value& arg, bool keepAlive = true);

// The same for a callback whose native owner may replace it: the receiver keeps the function
// alive only while native code holds a copy of the result; the last copy dropped gives the link
// back (when the script engine still runs). Null for a value that is not a function. While
// held, the function is rooted by its copy of the argument, as a plain callback's is.
//
// `owner` is the receiver's native when it is a node (see nodeOf): then the function is not
// rooted at all but kept by the node's script object, which is rooted only while the node is
// shown (jsb_node_keep), so a callback that reaches its node back does not keep a scene that
// was left. `receiverKeeps` (see keepsCallbacksUnrooted) does the same for a receiver whose own
// script object its holders keep alive: the receiver's object keeps the function.
std::shared_ptr<const ScriptCallback> readReleasingCallback(se::CallState& state,
                                                            const se::Value& arg,
                                                            gale::Node* owner = nullptr,
                                                            bool receiverKeeps = false);

// Whether a receiver's script object keeps its callbacks without a root: a program state, whose
// object is kept by the nodes holding the state and, for a shared state, by the global object
// while the state stays in its cache (jsb_glprogram_manual).
inline bool keepsCallbacksUnrooted(const void* /*receiver*/) { return false; }
inline bool keepsCallbacksUnrooted(const gale::GLProgramState* /*receiver*/) { return true; }

// The native as a node when its class is one, else null.
template <typename T>
gale::Node* nodeOf(T* native) {
  if constexpr (std::is_base_of<gale::Node, T>::value)
    return native;
  else
    return nullptr;
}

// Reads a callback argument that the engine holds as a callable: the function is rooted by the
// callback itself, once for every copy the engine keeps, and let go with the last copy. Copies
// must be made and destroyed on the script thread, before the script engine's cleanup.
ScriptCallback readHeldCallback(se::CallState& state, const se::Value& arg);

// Keeps a value's script object alive until the caller's handle scope closes. Native code that
// makes script objects one after another (a callback's arguments) holds each as it is made:
// making the next may collect garbage, and a new object nothing else refers to would go.
inline void holdInScope(const se::Value& value) {
  if (value.isObject()) static_cast<void>(value.toObject()->v8Object());
}

// The script object bound to the native `key`, held alive until the caller's handle scope
// closes; null when it has none or V8 has already collected it.
se::Object* heldMappedObject(void* key);

// Calls a kept callback with arguments already converted; false when the call failed.
bool invokeCallback(const ScriptCallback& callback, const se::ValueList& args, se::Value* rval);

// A size argument bounded by the string it measures (length<N> in a class table): negative
// sizes give 0, sizes past the text's end its byte length.
int32_t clampedLength(const std::string& text, int32_t size);

// An element count handed to native code beside the array it counts (count<N> in a class
// table): neither negative nor past the array's end, so the engine never reads past the
// converted elements.
template <typename T>
bool countFits(T count, size_t length) {
  static_assert(std::is_integral_v<T>, "a count is an integer");
  if constexpr (std::is_signed_v<T>) {
    if (count < 0) return false;
  }
  return static_cast<std::make_unsigned_t<T>>(count) <= length;
}

// The script object of the native `key` loses its native: private data cleared, map entry
// erased, every root removed, the reference it held on `ref` (null: none) given back, and the
// binding's reference on the se::Object too. Script may keep the object; later calls on it
// report a missing native. Nothing when the native has no script object.
void cutLooseWrapper(void* key, gale::Ref* ref);

// After a static that may end the engine's instance (destroyInstance, setDelegate): when the
// instance `before` is no longer the engine's instance `after`, its script object is cut loose
// (an engine object's script object held a reference; giving it back may delete the instance).
template <typename T>
void cutLooseRetiredInstance(T* before, T* after) {
  if (before == nullptr || before == after) return;
  if constexpr (std::is_base_of<gale::Ref, T>::value) {
    gale::Ref* ref = before;
    cutLooseWrapper(static_cast<void*>(ref), ref);
  } else {
    cutLooseWrapper(static_cast<void*>(before), nullptr);
  }
}

// Engine objects of a class whose script class comes with a later module (pending<T> in a class
// table). Script can hold no such object yet, so an argument is accepted only when it is
// undefined or null (a null pointer), and a result reaches script as null, never as an object
// without a class. T may be only declared.
template <typename T>
bool seval_to_pending_ptr(const se::Value& v, T** ret) {
  *ret = nullptr;
  return v.isNullOrUndefined();
}
// Pointers to types no script class wraps (unwrapped<T> in a class table: standard containers,
// engine maps of objects): script can only pass undefined or null, a null pointer.
template <typename T>
bool seval_to_unwrapped_ptr(const se::Value& v, T** ret) {
  *ret = nullptr;
  return v.isNullOrUndefined();
}
template <typename T>
bool pending_ptr_to_seval(T* /*native*/, se::Value* ret) {
  ret->setNull();
  return true;
}

}  // namespace jsb

// Report sites: each expands at its own line.
#define JSB_REPORT_INVALID_NATIVE(name) \
  ::jsb::reportFunction(SE_SOURCE_PATH, __LINE__, name, " : Invalid Native Object")
#define JSB_REPORT_BAD_ARGUMENTS(name) \
  ::jsb::reportFunction(SE_SOURCE_PATH, __LINE__, name, " : Error processing arguments")
#define JSB_REPORT_BAD_NEW_VALUE(name) \
  ::jsb::reportFunction(SE_SOURCE_PATH, __LINE__, name, " : Error processing new value")
#define JSB_REPORT_WRONG_COUNT(argc, expected)                                 \
  ::se::logError(                                                              \
      "E/jsbridge (%d): [ERROR] (%s, %d): wrong number of arguments: %d, was " \
      "expecting %d\n",                                                        \
      __LINE__, SE_SOURCE_PATH, __LINE__, static_cast<int>(argc), static_cast<int>(expected))
#define JSB_REPORT_WRONG_COUNT_OVERLOAD(argc)                                                    \
  ::se::logError("E/jsbridge (%d): [ERROR] (%s, %d): wrong number of arguments: %d\n", __LINE__, \
                 SE_SOURCE_PATH, __LINE__, static_cast<int>(argc))
