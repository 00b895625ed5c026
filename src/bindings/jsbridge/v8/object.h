#pragma once

#include <v8.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bindings/jsbridge/v8/object_wrap.h"
#include "bindings/jsbridge/v8/ref_counter.h"
#include "bindings/jsbridge/v8/value.h"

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
  // The object bound to `native`, with one more reference; null when none.
  static Object* findForNative(void* native);

  bool getProperty(const char* name, Value* out);
  // Reads a function-valued property (own or inherited; accessors run) for repeated calls: when
  // `cache` already holds the function the property holds now, it is kept as it is (no new
  // wrapper); otherwise `cache` takes a new one. The cache does not root its function. False,
  // with `cache` emptied, when the property is missing or not a function. Opens no handle scope:
  // the caller's must be open, and keeps this object and the function alive while it is.
  bool getFunctionProperty(const char* name, Value* cache);
  bool setProperty(const char* name, const Value& value);
  bool defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                      v8::AccessorNameSetterCallback setter);
  bool defineFunction(const char* name, v8::FunctionCallback callback);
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
  bool isNativeFunction();
  bool getTypedArrayData(uint8_t** data, size_t* byteLength);
  bool getArrayBufferData(uint8_t** data, size_t* byteLength);

  // Calls this function object; `thisObject` null calls with undefined as receiver.
  bool call(const ValueList& args, Object* thisObject, Value* rval = nullptr);

  void setPrivateData(void* data);
  void* getPrivateData();
  void clearPrivateData(bool clearMapping = true);

  void root();
  void unroot();
  bool isRooted() const { return _rootCount > 0; }
  uint32_t rootCount() const { return _rootCount; }
  void setFinalizer(FinalizeFunction finalizer) { _finalizeCallback = finalizer; }
  FinalizeFunction getFinalizer() const { return _finalizeCallback; }

  // Links `other` to this object through the game's jsb.registerNativeRef, so it lives as
  // long as this one; releaseKept undoes it through jsb.unregisterNativeRef.
  bool keepAlive(Object* other);
  bool releaseKept(Object* other);

  ScriptClass* scriptClass() const { return _cls; }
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
  void bindHandle(ScriptClass* cls, v8::Local<v8::Object> object);
  bool runFinalizer(void* native);
  static void onCollected(void* native, Object* collected);
  static void finalizeFor(void* native, Object* collected);

  ScriptClass* _cls = nullptr;
  V8ObjectHandle _obj;
  uint32_t _rootCount = 0;
  void* _privateData = nullptr;
  FinalizeFunction _finalizeCallback = nullptr;
  PrivateData* _internalData = nullptr;
};

// Finalizer of the internal carrier class.
void privateDataFinalize(void* pair, Object* carrier);

}  // namespace se
