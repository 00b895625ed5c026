#pragma once

#include <v8.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bindings/jsbridge/v8/object_wrap.h"
#include "bindings/jsbridge/v8/ref_counter.h"
#include "bindings/jsbridge/v8/value.h"

namespace v8 {
class CFunction;
}

namespace se {

class ScriptClass;
class Object;

// Binds a native pointer to a script object that has no internal field: the carrier is an
// instance of the internal class __PrivateData stored under "__ge_private_data".
struct PrivateData {
  void* data;
  Object* seObj;  // the carrier
  Object* owner;  // the object the pointer is bound to
};

// A script object seen from native code. A new object carries one reference owned by its
// creator; binding a native pointer hands that reference to the binding, which gives it back
// when V8 collects the object or when the engine cleans up.
class Object final : public RefCounter {
 public:
  enum class TypedArrayType {
    NONE = 0,
    INT8,
    INT16,
    INT32,
    UINT8,
    UINT8_CLAMPED,
    UINT16,
    UINT32,
    FLOAT32,
    FLOAT64
  };
  using FinalizeFunction = void (*)(void* native);

  static Object* wrapNewScriptObject(ScriptClass* cls, v8::Local<v8::Object> object);
  static Object* createPlainObject();
  static Object* createArrayObject(size_t length);
  static Object* createArrayBufferObject(const void* data, size_t byteLength);
  static Object* createTypedArray(TypedArrayType type, const void* data, size_t byteLength);
  static Object* createJSONObject(const std::string& text);
  static Object* createInstanceOf(ScriptClass* cls);
  // The same, rooted once (as root() right after would leave it).
  static Object* createRootedInstanceOf(ScriptClass* cls);
  // The object bound to `native`, with one more reference; null when none.
  static Object* findForNative(void* native);

  // Every operation that can run script (getters, setters, Proxy traps, toString) runs it
  // contained: a throw there makes the operation fail and is cleared, never left pending.
  enum class PropertyRead { kFound, kMissing, kThrew };
  // Reads a property (the prototype chain included); a getter or trap that throws gives kThrew.
  PropertyRead readProperty(const char* name, Value* out);
  // True only for kFound; *out is untouched otherwise.
  bool getProperty(const char* name, Value* out);
  // Reads a function-valued property (own or inherited; accessors run) for repeated calls: when
  // `cache` already holds the function the property holds now, it is kept as it is (no new
  // wrapper); otherwise `cache` takes a new one. The cache does not root its function. False,
  // with `cache` emptied, when the property is missing, not a function, or its getter threw (the
  // throw is cleared). Opens no handle scope: the caller's must be open, and keeps this object
  // and the function alive while it is.
  bool getFunctionProperty(const char* name, Value* cache);
  bool setProperty(const char* name, const Value& value);
  bool defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                      v8::AccessorNameSetterCallback setter);
  // `fastForms` (optional, `fastCount` entries): the function's V8 fast C functions, as for
  // ScriptClass::defineFunction; such a function cannot be called with `new`.
  bool defineFunction(const char* name, v8::FunctionCallback callback,
                      const v8::CFunction* fastForms = nullptr, size_t fastCount = 0);
  bool deleteProperty(const char* name);

  bool getArrayLength(uint32_t* length);
  bool getArrayElement(uint32_t index, Value* out);
  bool setArrayElement(uint32_t index, const Value& value);
  bool getAllKeys(std::vector<std::string>* keys);

  bool isArray();
  bool isArrayBuffer();
  bool isTypedArray();
  TypedArrayType getTypedArrayType();
  bool isFunction();
  bool isProxy();
  bool isNativeFunction();
  bool getTypedArrayData(uint8_t** data, size_t* byteLength);
  bool getArrayBufferData(uint8_t** data, size_t* byteLength);

  // Calls this function object; `thisObject` null calls with undefined as receiver. Goes through
  // callScriptFunction, so what the function throws is reported and cleared here.
  bool call(const ValueList& args, Object* thisObject, Value* rval = nullptr);

  // Binds `data`; an object that cannot carry it (a Proxy, a non-extensible plain object) stays
  // unbound, and getPrivateData() then gives null.
  void setPrivateData(void* data);
  void* getPrivateData();
  void clearPrivateData(bool clearMapping = true);

  void root();
  void unroot();
  // unroot() then decRef(), the usual end of a rooted binding. When that reference is the last,
  // the object goes at once without its handle being made weak first.
  void unrootAndRelease();
  bool isRooted() const { return _rootCount > 0; }
  uint32_t rootCount() const { return _rootCount; }
  void setFinalizer(FinalizeFunction finalizer) { _finalizeCallback = finalizer; }
  FinalizeFunction getFinalizer() const { return _finalizeCallback; }

  // The native memory this object's binding keeps alive beyond the small script object (decoded
  // pixels, a texture's storage, a response body), in bytes. V8 only sees the script object, so
  // without this it would let such objects pile up before collecting; the amount goes into its
  // external-memory accounting, is changed when the binding's native grows or shrinks, and is
  // given back when the binding ends (collection, clearPrivateData, engine cleanup). Inside a
  // fast call, where V8 may not collect, a growth waits for the next pumpMessageLoop.
  void setExternalMemory(size_t bytes);
  size_t externalMemory() const { return _externalMemory; }
  // What every object reports now, in bytes (the figure V8 was told, once a growth held back in
  // a fast call has been passed on).
  static size_t externalMemoryTotal();
  // Passes on what fast calls held back (ScriptEngine::pumpMessageLoop).
  static void reportDeferredExternalMemory();

  // Links `other` to this object through the game's jsb.registerNativeRef, so it lives as
  // long as this one; releaseKept undoes it through jsb.unregisterNativeRef.
  bool keepAlive(Object* other);
  bool releaseKept(Object* other);

  ScriptClass* scriptClass() const { return _cls; }
  // The class whose members take this object as their receiver: an object rebound to a native of
  // another class stands for that class from then on (its script prototype stays as it was).
  void setScriptClass(ScriptClass* cls) { _cls = cls; }
  v8::Local<v8::Object> v8Object() const;
  V8ObjectHandle* handleWrapper() { return &_obj; }
  // True once V8 collected the object or cleanup disposed it.
  bool isReleased() const { return _obj.isEmpty(); }
  std::string toString();

  // Finalization when V8 collected an object bound to `native`.
  static void onNativeFinalize(void* native);
  static void cleanup();
  static void setIsolate(v8::Isolate* isolate);
  static v8::Isolate* isolate();
  static size_t liveObjectCount();

 private:
  friend void privateDataFinalize(void* pair, Object* carrier);
  friend class ScriptEngine;

  Object();
  ~Object() override;
  // `instanceReady`: an instance from ScriptClass::newInstanceObject, fields already set.
  // `rooted`: bound rooted once.
  void bindHandle(ScriptClass* cls, v8::Local<v8::Object> object, bool instanceReady = false,
                  bool rooted = false);
  static Object* createInstance(ScriptClass* cls, bool rooted);
  bool runFinalizer(void* native);
  static void adjustExternalMemory(int64_t change);
  static void onCollected(void* native, Object* collected);
  static void finalizeFor(void* native, Object* collected);

  ScriptClass* _cls = nullptr;
  V8ObjectHandle _obj;
  uint32_t _rootCount = 0;
  void* _privateData = nullptr;
  FinalizeFunction _finalizeCallback = nullptr;
  PrivateData* _internalData = nullptr;
  size_t _externalMemory = 0;
};

// Finalizer of the internal carrier class.
void privateDataFinalize(void* pair, Object* carrier);

// The one way native code runs a script function: se::Object::call, and through it every
// callback, listener and script override, ends here. What the function throws is contained:
// it is reported once as an uncaught error (the error line with its stack, the exception
// callback, __errorHandler), then "Invoking function (%p) failed!" names `caller`, and the
// exception is cleared, so it never reaches the native code or the script that called it.
// False when the function threw, and, without any report, when script may not run (no valid
// engine, script stopped after the heap ran out, execution terminating). The caller holds a
// handle scope; *result (optional) is a handle in it.
bool callScriptFunction(v8::Local<v8::Object> function, v8::Local<v8::Value> receiver, int argc,
                        v8::Local<v8::Value>* argv, v8::Local<v8::Value>* result,
                        const void* caller);

}  // namespace se
