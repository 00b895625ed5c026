#include "bindings/jsbridge/v8/object.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "bindings/jsbridge/v8/fast_call.h"
#include "bindings/jsbridge/v8/helpers.h"
#include "bindings/jsbridge/v8/log.h"
#include "bindings/jsbridge/v8/mapping.h"
#include "bindings/jsbridge/v8/script_class.h"
#include "bindings/jsbridge/v8/script_engine.h"

namespace se {

namespace {

v8::Isolate* g_isolate = nullptr;

// What bound objects report holding (Object::setExternalMemory), and the part of it V8 has not
// been told yet because the change came inside a fast call.
size_t g_externalTotal = 0;
int64_t g_externalDeferred = 0;

// Every live se::Object bound to V8, from its binding until its destruction.
std::unordered_map<Object*, void*>& allObjects() {
  static std::unordered_map<Object*, void*> map = [] {
    std::unordered_map<Object*, void*> m(8);
    m.max_load_factor(1.0f);
    return m;
  }();
  return map;
}

v8::Local<v8::Context> currentContext() { return g_isolate->GetCurrentContext(); }

bool toKey(const char* name, v8::Local<v8::String>* key) {
  return internal::propertyKey(g_isolate, name, key);
}

}  // namespace

Object::Object() : _obj(this) {}

// A rooted object's strong handle goes with _obj, so it is not made weak first.
Object::~Object() {
  setExternalMemory(0);
  allObjects().erase(this);
}

void Object::setExternalMemory(size_t bytes) {
  if (bytes == _externalMemory) return;
  const int64_t change = static_cast<int64_t>(bytes) - static_cast<int64_t>(_externalMemory);
  _externalMemory = bytes;
  if (change > 0 && g_isolate && !_obj.isEmpty() && internal::g_fastCallSite == nullptr) {
    // V8 may collect at once when told of a growth; this object may be new, with nothing but
    // its weak handle yet, and must not go with it.
    v8::HandleScope scope(g_isolate);
    static_cast<void>(v8Object());
    adjustExternalMemory(change);
    return;
  }
  adjustExternalMemory(change);
}

size_t Object::externalMemoryTotal() { return g_externalTotal; }

void Object::adjustExternalMemory(int64_t change) {
  g_externalTotal = static_cast<size_t>(static_cast<int64_t>(g_externalTotal) + change);
  if (!g_isolate) return;
  g_externalDeferred += change;
  // A growth may make V8 collect at once, which a fast call's frame does not allow; a shrink
  // never does, so it goes on (net of what waits) at once.
  if (g_externalDeferred > 0 && internal::g_fastCallSite != nullptr) return;
  if (g_externalDeferred != 0) {
    const int64_t told = g_externalDeferred;
    g_externalDeferred = 0;
    g_isolate->AdjustAmountOfExternalAllocatedMemory(told);
  }
}

void Object::reportDeferredExternalMemory() {
  if (g_externalDeferred != 0) adjustExternalMemory(0);
}

void Object::setIsolate(v8::Isolate* isolate) { g_isolate = isolate; }
v8::Isolate* Object::isolate() { return g_isolate; }
size_t Object::liveObjectCount() { return allObjects().size(); }

void Object::bindHandle(ScriptClass* cls, v8::Local<v8::Object> object, bool instanceReady,
                        bool rooted) {
  _cls = cls;
  _obj.init(g_isolate, object, rooted);
  if (rooted) _rootCount = 1;
  _obj.setFinalizeCallback(onCollected);
  if (instanceReady) {
    allObjects().emplace(this, nullptr);
    return;
  }
  // A class instance's fields must hold pointers before anything reads them. A field that
  // already holds one (a bound instance, a carrier) is kept: wrapping an existing script
  // object again must not unbind it.
  const int fields = object->InternalFieldCount();
  if (fields > ScriptClass::kNativeField &&
      object->GetInternalField(ScriptClass::kNativeField)->IsUndefined())
    object->SetAlignedPointerInInternalField(ScriptClass::kNativeField, nullptr);
  // An instance that a class's constructor made learns its class here (once).
  if (cls && fields > ScriptClass::kClassField &&
      object->GetInternalField(ScriptClass::kClassField)->IsUndefined())
    object->SetAlignedPointerInInternalField(ScriptClass::kClassField, cls);
  allObjects().emplace(this, nullptr);
}

Object* Object::wrapNewScriptObject(ScriptClass* cls, v8::Local<v8::Object> object) {
  if (object.IsEmpty() || !g_isolate) return nullptr;
  auto* result = new Object();
  result->bindHandle(cls, object);
  return result;
}

Object* Object::createPlainObject() {
  if (!g_isolate || internal::refuseInFastCall()) return nullptr;
  v8::HandleScope scope(g_isolate);
  return wrapNewScriptObject(nullptr, v8::Object::New(g_isolate));
}

Object* Object::createArrayObject(size_t length) {
  if (!g_isolate || internal::refuseInFastCall()) return nullptr;
  v8::HandleScope scope(g_isolate);
  return wrapNewScriptObject(nullptr, v8::Array::New(g_isolate, static_cast<int>(length)));
}

namespace {
// A new buffer holding a copy of `data`, or zeros when there is none.
v8::Local<v8::ArrayBuffer> newFilledArrayBuffer(const void* data, size_t byteLength) {
  v8::Local<v8::ArrayBuffer> buffer = v8::ArrayBuffer::New(g_isolate, byteLength);
  if (byteLength > 0) {
    void* contents = buffer->GetBackingStore()->Data();
    if (data)
      std::memcpy(contents, data, byteLength);
    else
      std::memset(contents, 0, byteLength);
  }
  return buffer;
}

// A view of ElementSize-byte elements over the whole buffer (a partial last element is left out).
template <typename View, size_t ElementSize>
v8::Local<v8::Object> newView(v8::Local<v8::ArrayBuffer> buffer, size_t byteLength) {
  return View::New(buffer, 0, byteLength / ElementSize);
}
}  // namespace

Object* Object::createArrayBufferObject(const void* data, size_t byteLength) {
  if (!g_isolate || internal::refuseInFastCall()) return nullptr;
  v8::HandleScope scope(g_isolate);
  return wrapNewScriptObject(nullptr, newFilledArrayBuffer(data, byteLength));
}

Object* Object::createTypedArray(TypedArrayType type, const void* data, size_t byteLength) {
  if (type == TypedArrayType::NONE) {
    logError(
        "E/jsbridge (224): Don't pass se::Object::TypedArrayType::NONE to createTypedArray API!");
    return nullptr;
  }
  if (type == TypedArrayType::UINT8_CLAMPED) {
    logError(
        "E/jsbridge (230): Doesn't support to create Uint8ClampedArray with "
        "Object::createTypedArray API!");
    return nullptr;
  }
  if (!g_isolate || internal::refuseInFastCall()) return nullptr;
  v8::HandleScope scope(g_isolate);
  v8::Local<v8::ArrayBuffer> buffer = newFilledArrayBuffer(data, byteLength);
  v8::Local<v8::Object> array;
  switch (type) {
    case TypedArrayType::INT8:
      array = newView<v8::Int8Array, 1>(buffer, byteLength);
      break;
    case TypedArrayType::INT16:
      array = newView<v8::Int16Array, 2>(buffer, byteLength);
      break;
    case TypedArrayType::INT32:
      array = newView<v8::Int32Array, 4>(buffer, byteLength);
      break;
    case TypedArrayType::UINT8:
      array = newView<v8::Uint8Array, 1>(buffer, byteLength);
      break;
    case TypedArrayType::UINT16:
      array = newView<v8::Uint16Array, 2>(buffer, byteLength);
      break;
    case TypedArrayType::UINT32:
      array = newView<v8::Uint32Array, 4>(buffer, byteLength);
      break;
    case TypedArrayType::FLOAT32:
      array = newView<v8::Float32Array, 4>(buffer, byteLength);
      break;
    case TypedArrayType::FLOAT64:
      array = newView<v8::Float64Array, 8>(buffer, byteLength);
      break;
    default:
      return nullptr;
  }
  return wrapNewScriptObject(nullptr, array);
}

Object* Object::createJSONObject(const std::string& text) {
  if (!g_isolate || internal::refuseInFastCall()) return nullptr;
  v8::HandleScope scope(g_isolate);
  v8::Local<v8::String> source;
  if (!internal::newString(g_isolate, text.data(), static_cast<int>(text.size())).ToLocal(&source))
    return nullptr;
  // A syntax error is an answer ("no object"), not an uncaught script error.
  v8::TryCatch tryCatch(g_isolate);
  v8::Local<v8::Value> parsed;
  if (!v8::JSON::Parse(currentContext(), source).ToLocal(&parsed) || !parsed->IsObject())
    return nullptr;
  return wrapNewScriptObject(nullptr, parsed.As<v8::Object>());
}

Object* Object::createInstance(ScriptClass* cls, bool rooted) {
  if (!cls || !g_isolate || internal::refuseInFastCall()) return nullptr;
  v8::HandleScope scope(g_isolate);
  v8::Local<v8::Object> instance = ScriptClass::newInstanceObject(cls);
  if (instance.IsEmpty()) return nullptr;
  auto* result = new Object();
  result->bindHandle(cls, instance, true, rooted);
  return result;
}

Object* Object::createInstanceOf(ScriptClass* cls) { return createInstance(cls, false); }

Object* Object::createRootedInstanceOf(ScriptClass* cls) { return createInstance(cls, true); }

NativePtrToObjectMap::Map::iterator NativePtrToObjectMap::find(void* native) {
  auto it = NativePtrMapBase::find(native);
  if (it != end() && it->second->isReleased() && V8ObjectHandle::pendingFinalizationCount() > 0) {
    V8ObjectHandle::drainPendingFinalizations();
    it = NativePtrMapBase::find(native);
  }
  return it;
}

bool NativePtrToObjectMap::emplace(void* native, Object* object) {
  if (!_map) return false;
  auto [it, added] = _map->emplace(native, object);
  if (added) return true;
  // The entry present may be a collected object whose finalization is queued: running the
  // queue drops it, and the new object takes its place.
  if (!it->second->isReleased() || V8ObjectHandle::pendingFinalizationCount() == 0) return false;
  V8ObjectHandle::drainPendingFinalizations();
  return _map->emplace(native, object).second;
}

Object* Object::findForNative(void* native) {
  auto it = NativePtrToObjectMap::find(native);
  if (it == NativePtrToObjectMap::end()) return nullptr;
  it->second->incRef();
  return it->second;
}

v8::Local<v8::Object> Object::v8Object() const { return _obj.handle(g_isolate); }

Object::PropertyRead Object::readProperty(const char* name, Value* out) {
  if (_obj.isEmpty() || !g_isolate) return PropertyRead::kMissing;
  if (internal::refuseInFastCall()) return PropertyRead::kThrew;
  v8::HandleScope scope(g_isolate);
  // A local first: it keeps the object alive whatever the following calls allocate.
  v8::Local<v8::Object> self = v8Object();
  if (self.IsEmpty()) return PropertyRead::kMissing;
  v8::Local<v8::String> key;
  if (!toKey(name, &key)) return PropertyRead::kMissing;
  v8::Local<v8::Context> context = currentContext();
  v8::TryCatch tryCatch(g_isolate);
  v8::Maybe<bool> has = self->Has(context, key);
  if (has.IsNothing()) return PropertyRead::kThrew;
  if (!has.FromJust()) return PropertyRead::kMissing;
  v8::Local<v8::Value> value;
  if (!self->Get(context, key).ToLocal(&value)) return PropertyRead::kThrew;
  internal::toValue(g_isolate, value, out);
  return PropertyRead::kFound;
}

bool Object::getProperty(const char* name, Value* out) {
  return readProperty(name, out) == PropertyRead::kFound;
}

bool Object::getFunctionProperty(const char* name, Value* cache) {
  if (_obj.isEmpty() || !g_isolate || internal::refuseInFastCall()) {
    cache->setUndefined();
    return false;
  }
  // No handle scope of its own: the caller's keeps this object and the function alive. A getter
  // or trap that throws makes the read fail; the throw is cleared here.
  v8::TryCatch tryCatch(g_isolate);
  v8::Local<v8::Object> self = v8Object();
  v8::Local<v8::String> key;
  v8::Local<v8::Value> value;
  if (self.IsEmpty() || !toKey(name, &key) ||
      !self->GetRealNamedProperty(currentContext(), key).ToLocal(&value) || !value->IsFunction()) {
    cache->setUndefined();
    return false;
  }
  if (cache->isObject()) {
    Object* held = cache->toObject();
    if (!held->isReleased() && held->_obj.persistent() == value) return true;
  }
  Object* wrapper = wrapNewScriptObject(nullptr, value.As<v8::Object>());
  if (!wrapper) {
    cache->setUndefined();
    return false;
  }
  cache->setObject(wrapper, false);
  wrapper->decRef();  // the cache's reference is the only one
  return true;
}

bool Object::setProperty(const char* name, const Value& value) {
  if (_obj.isEmpty() || !g_isolate || internal::refuseInFastCall()) return false;
  v8::HandleScope scope(g_isolate);
  // A local first: it keeps the object alive whatever the following calls allocate.
  v8::Local<v8::Object> self = v8Object();
  if (self.IsEmpty()) return false;
  v8::Local<v8::String> key;
  if (!toKey(name, &key)) return false;
  v8::Local<v8::Value> v8Value = internal::toV8Value(g_isolate, value);
  v8::TryCatch tryCatch(g_isolate);
  if (v8Value.IsEmpty() || self->Set(currentContext(), key, v8Value).IsNothing()) {
    logDebug("D/jsbridge (382): ERROR: %s, Set return nothing ...\n", "se::Object::setProperty");
    return false;
  }
  return true;
}

bool Object::deleteProperty(const char* name) {
  if (_obj.isEmpty() || !g_isolate || internal::refuseInFastCall()) return false;
  v8::HandleScope scope(g_isolate);
  // A local first: it keeps the object alive whatever the following calls allocate.
  v8::Local<v8::Object> self = v8Object();
  if (self.IsEmpty()) return false;
  v8::Local<v8::String> key;
  if (!toKey(name, &key)) return false;
  v8::TryCatch tryCatch(g_isolate);
  return self->Delete(currentContext(), key).FromMaybe(false);
}

bool Object::defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                            v8::AccessorNameSetterCallback setter) {
  if (_obj.isEmpty() || !g_isolate || internal::refuseInFastCall()) return false;
  v8::HandleScope scope(g_isolate);
  // A local first: it keeps the object alive whatever the following calls allocate.
  v8::Local<v8::Object> self = v8Object();
  if (self.IsEmpty()) return false;
  v8::Local<v8::String> key;
  if (!toKey(name, &key)) return false;
  v8::TryCatch tryCatch(g_isolate);
  return self->SetAccessor(currentContext(), key, getter, setter).FromMaybe(false);
}

bool Object::defineFunction(const char* name, v8::FunctionCallback callback,
                            const v8::CFunction* fastForms, size_t fastCount) {
  if (_obj.isEmpty() || !g_isolate || internal::refuseInFastCall()) return false;
  v8::HandleScope scope(g_isolate);
  // A local first: it keeps the object alive whatever the following calls allocate.
  v8::Local<v8::Object> self = v8Object();
  if (self.IsEmpty()) return false;
  v8::Local<v8::String> key;
  if (!toKey(name, &key)) return false;
  v8::Local<v8::Context> context = currentContext();
  v8::Local<v8::Function> function;
  if (fastCount == 0) {
    if (!v8::Function::New(context, callback).ToLocal(&function)) return false;
  } else if (!ScriptClass::newFunctionTemplate(callback, fastForms, fastCount)
                  ->GetFunction(context)
                  .ToLocal(&function)) {
    return false;
  }
  function->SetName(key);
  v8::TryCatch tryCatch(g_isolate);
  return self->Set(context, key, function).FromMaybe(false);
}

bool Object::getArrayLength(uint32_t* length) {
  *length = 0;
  if (_obj.isEmpty() || !g_isolate || internal::refuseInFastCall()) return false;
  v8::HandleScope scope(g_isolate);
  // A local first: it keeps the object alive whatever the following calls allocate.
  v8::Local<v8::Object> self = v8Object();
  if (self.IsEmpty()) return false;
  v8::Local<v8::String> key;
  if (!toKey("length", &key)) return false;
  v8::Local<v8::Context> context = currentContext();
  v8::TryCatch tryCatch(g_isolate);
  v8::Local<v8::Value> value;
  if (!self->Get(context, key).ToLocal(&value)) return false;
  uint32_t n;
  if (!value->Uint32Value(context).To(&n)) return false;
  *length = n;
  return true;
}

bool Object::getArrayElement(uint32_t index, Value* out) {
  if (_obj.isEmpty() || !g_isolate || internal::refuseInFastCall()) return false;
  v8::HandleScope scope(g_isolate);
  // A local first: it keeps the object alive whatever the following calls allocate.
  v8::Local<v8::Object> self = v8Object();
  if (self.IsEmpty()) return false;
  v8::TryCatch tryCatch(g_isolate);
  v8::Local<v8::Value> value;
  if (!self->Get(currentContext(), index).ToLocal(&value)) return false;
  internal::toValue(g_isolate, value, out);
  return true;
}

bool Object::setArrayElement(uint32_t index, const Value& value) {
  if (_obj.isEmpty() || !g_isolate || internal::refuseInFastCall()) return false;
  v8::HandleScope scope(g_isolate);
  // A local first: it keeps the object alive whatever the following calls allocate.
  v8::Local<v8::Object> self = v8Object();
  if (self.IsEmpty()) return false;
  v8::Local<v8::Value> v8Value = internal::toV8Value(g_isolate, value);
  if (v8Value.IsEmpty()) return false;
  v8::TryCatch tryCatch(g_isolate);
  return self->Set(currentContext(), index, v8Value).FromMaybe(false);
}

bool Object::getAllKeys(std::vector<std::string>* keys) {
  if (_obj.isEmpty() || !g_isolate || internal::refuseInFastCall()) return false;
  v8::HandleScope scope(g_isolate);
  // A local first: it keeps the object alive whatever the following calls allocate.
  v8::Local<v8::Object> self = v8Object();
  if (self.IsEmpty()) return false;
  v8::Local<v8::Context> context = currentContext();
  v8::TryCatch tryCatch(g_isolate);
  v8::Local<v8::Array> names;
  if (!self->GetOwnPropertyNames(
               context, static_cast<v8::PropertyFilter>(v8::ONLY_ENUMERABLE | v8::SKIP_SYMBOLS),
               v8::KeyConversionMode::kKeepNumbers)
           .ToLocal(&names)) {
    keys->clear();
    return false;
  }
  for (uint32_t i = 0; i < names->Length(); ++i) {
    v8::Local<v8::Value> name;
    if (!names->Get(context, i).ToLocal(&name)) {
      keys->clear();
      return false;
    }
    Value key;
    internal::toValue(g_isolate, name, &key);
    if (key.isString()) {
      keys->push_back(key.toString());
    } else if (key.isNumber()) {
      char buffer[50] = {0};
      std::snprintf(buffer, sizeof buffer, "%d", key.toInt32());
      keys->push_back(buffer);
    }
  }
  return true;
}

// The kind tests open their own handle scope, like every other query: native code may ask
// outside any callback.
bool Object::isArray() {
  if (_obj.isEmpty()) return false;
  v8::HandleScope scope(g_isolate);
  return v8Object()->IsArray();
}
bool Object::isArrayBuffer() {
  if (_obj.isEmpty()) return false;
  v8::HandleScope scope(g_isolate);
  return v8Object()->IsArrayBuffer();
}
bool Object::isTypedArray() {
  if (_obj.isEmpty()) return false;
  v8::HandleScope scope(g_isolate);
  return v8Object()->IsTypedArray();
}
bool Object::isFunction() {
  if (_obj.isEmpty()) return false;
  v8::HandleScope scope(g_isolate);
  return v8Object()->IsCallable();
}

bool Object::isProxy() {
  if (_obj.isEmpty()) return false;
  v8::HandleScope scope(g_isolate);
  return v8Object()->IsProxy();
}

Object::TypedArrayType Object::getTypedArrayType() {
  if (_obj.isEmpty()) return TypedArrayType::NONE;
  v8::HandleScope scope(g_isolate);
  v8::Local<v8::Object> o = v8Object();
  if (o->IsInt8Array()) return TypedArrayType::INT8;
  if (o->IsInt16Array()) return TypedArrayType::INT16;
  if (o->IsInt32Array()) return TypedArrayType::INT32;
  if (o->IsUint8Array()) return TypedArrayType::UINT8;
  if (o->IsUint8ClampedArray()) return TypedArrayType::UINT8_CLAMPED;
  if (o->IsUint16Array()) return TypedArrayType::UINT16;
  if (o->IsUint32Array()) return TypedArrayType::UINT32;
  if (o->IsFloat32Array()) return TypedArrayType::FLOAT32;
  if (o->IsFloat64Array()) return TypedArrayType::FLOAT64;
  return TypedArrayType::NONE;
}

bool Object::isNativeFunction() {
  return isFunction() && toString().find("[native code]") != std::string::npos;
}

bool Object::getTypedArrayData(uint8_t** data, size_t* byteLength) {
  *data = nullptr;
  *byteLength = 0;
  if (_obj.isEmpty()) return true;
  v8::HandleScope scope(g_isolate);
  v8::Local<v8::Object> o = v8Object();
  if (!o->IsArrayBufferView()) return true;
  v8::Local<v8::ArrayBufferView> view = o.As<v8::ArrayBufferView>();
  auto* base = static_cast<uint8_t*>(view->Buffer()->Data());
  *data = base ? base + view->ByteOffset() : nullptr;
  *byteLength = view->ByteLength();
  return true;
}

bool Object::getArrayBufferData(uint8_t** data, size_t* byteLength) {
  *data = nullptr;
  *byteLength = 0;
  if (_obj.isEmpty()) return true;
  v8::HandleScope scope(g_isolate);
  v8::Local<v8::Object> o = v8Object();
  if (!o->IsArrayBuffer()) return true;
  v8::Local<v8::ArrayBuffer> buffer = o.As<v8::ArrayBuffer>();
  *data = static_cast<uint8_t*>(buffer->Data());
  *byteLength = buffer->ByteLength();
  return true;
}

bool Object::call(const ValueList& args, Object* thisObject, Value* rval) {
  if (_obj.isEmpty() || !g_isolate) {
    logDebug("D/jsbridge (520): Function object is released!\n");
    return false;
  }
  if (internal::refuseInFastCall()) return false;
  v8::HandleScope scope(g_isolate);
  // Locals first: they keep the function and the receiver alive while the arguments are made.
  v8::Local<v8::Object> function = v8Object();
  v8::Local<v8::Value> receiver;
  if (thisObject) {
    v8::Local<v8::Object> self = thisObject->v8Object();
    if (self.IsEmpty()) {
      logDebug("D/jsbridge (534): This object is released!\n");
      return false;
    }
    receiver = self;
  } else {
    receiver = v8::Undefined(g_isolate);
  }
  if (function.IsEmpty()) {
    logDebug("D/jsbridge (520): Function object is released!\n");
    return false;
  }

  std::vector<v8::Local<v8::Value>> argv;
  argv.reserve(10);
  internal::toV8Args(g_isolate, args, &argv);
  for (size_t i = 0; i < argv.size(); ++i) {
    if (argv[i].IsEmpty()) {
      logDebug("D/jsbridge (544): %s argv[%d] is released!\n", "se::Object::call",
               static_cast<int>(i));
      return false;
    }
  }

  v8::Local<v8::Value> result;
  if (!callScriptFunction(function, receiver, static_cast<int>(argv.size()), argv.data(), &result,
                          this))
    return false;
  if (rval) internal::toValue(g_isolate, result, rval);
  return true;
}

bool callScriptFunction(v8::Local<v8::Object> function, v8::Local<v8::Value> receiver, int argc,
                        v8::Local<v8::Value>* argv, v8::Local<v8::Value>* result,
                        const void* caller) {
  ScriptEngine* engine = ScriptEngine::getInstance();
  if (!g_isolate || !engine->canRunScript() || internal::refuseInFastCall()) return false;
  v8::TryCatch tryCatch(g_isolate);
  v8::Local<v8::Value> value;
  if (function->CallAsFunction(currentContext(), receiver, argc, argv).ToLocal(&value)) {
    if (result) *result = value;
    return true;
  }
  // A terminating script (the heap ran out) unwinds to its outermost call without reports.
  if (tryCatch.HasTerminated() || g_isolate->IsExecutionTerminating()) return false;
  if (tryCatch.HasCaught()) engine->reportException(tryCatch.Message(), tryCatch.Exception());
  SE_LOGE_AT(562, "Invoking function (%p) failed!\n", caller);
  engine->flushPendingException();
  return false;
}

void Object::setPrivateData(void* data) {
  if (!g_isolate || internal::refuseInFastCall()) return;
  if (!internal::setPrivate(g_isolate, this, data, &_internalData)) return;
  NativePtrToObjectMap::emplace(data, this);
  _privateData = data;
}

void* Object::getPrivateData() {
  if (!_privateData && !_obj.isEmpty() && g_isolate) {
    v8::HandleScope scope(g_isolate);
    _privateData = internal::getPrivate(g_isolate, v8Object());
  }
  return _privateData;
}

void Object::clearPrivateData(bool clearMapping) {
  if (!_privateData) return;
  if (clearMapping) {
    auto it = NativePtrToObjectMap::find(_privateData);
    if (it != NativePtrToObjectMap::end() && it->second == this) NativePtrToObjectMap::erase(it);
  }
  if (g_isolate) internal::clearPrivate(g_isolate, this);
  setExternalMemory(0);
  if (_internalData) {
    // The carrier no longer knows the pair, so its collection would have nothing to finalize
    // and would never release it: release it now.
    Object* carrier = _internalData->seObj;
    carrier->handleWrapper()->setNativeObject(nullptr);
    std::free(_internalData);
    _internalData = nullptr;
    carrier->decRef();
  }
  _privateData = nullptr;
}

void Object::root() {
  if (_rootCount == 0) _obj.ref();
  ++_rootCount;
}

void Object::unroot() {
  if (_rootCount == 0) return;
  if (--_rootCount == 0) _obj.unref();
}

void Object::unrootAndRelease() {
  if (getRefCount() == 1) {
    decRef();
    return;
  }
  unroot();
  decRef();
}

namespace {
bool callNativeRefFunction(const char* functionName, Object* owner, Object* other) {
  ScriptEngine* engine = ScriptEngine::getInstance();
  Object* global = engine->getGlobalObject();
  if (!global || !g_isolate || internal::refuseInFastCall()) return false;
  v8::HandleScope scope(g_isolate);
  // Handles first: finding the function may run script and collect garbage, which must not
  // take either object away meanwhile. An object already collected has no link left to make
  // or undo (one whose engine object outlived it drops its callbacks later, for instance).
  if (!owner || !other || owner->v8Object().IsEmpty() || other->v8Object().IsEmpty()) return false;
  Value jsb;
  if (!global->getProperty("jsb", &jsb) || !jsb.isObject()) return false;
  Value function;
  if (!jsb.toObject()->getProperty(functionName, &function) || !function.isObject()) return false;
  ValueList args;
  args.reserve(2);
  args.emplace_back(owner, false);
  args.emplace_back(other, false);
  function.toObject()->call(args, global, nullptr);
  return true;
}
}  // namespace

bool Object::keepAlive(Object* other) {
  return callNativeRefFunction("registerNativeRef", this, other);
}

bool Object::releaseKept(Object* other) {
  return callNativeRefFunction("unregisterNativeRef", this, other);
}

std::string Object::toString() {
  static const char* const kPlain = "[object Object]";
  if (_obj.isEmpty() || !g_isolate || internal::refuseInFastCall()) return kPlain;
  v8::HandleScope scope(g_isolate);
  v8::Local<v8::Object> o = v8Object();
  // A Proxy is shown without running its traps.
  if (o->IsProxy()) return kPlain;
  if (o->IsArrayBuffer()) return "[object ArrayBuffer]";
  if (o->IsCallable() || o->IsArray() || o->IsTypedArray()) {
    // Converting runs script (an element's or the function's own toString): a throw, or a
    // nesting too deep to print, gives the plain text.
    v8::TryCatch tryCatch(g_isolate);
    v8::Local<v8::String> text;
    if (o->ToString(currentContext()).ToLocal(&text)) return internal::toUtf8(g_isolate, text);
  }
  return kPlain;
}

bool Object::runFinalizer(void* native) {
  // The binding ends here: what it kept alive is no longer this object's.
  setExternalMemory(0);
  if (_finalizeCallback) {
    _finalizeCallback(native);
    return true;
  }
  if (_cls && _cls->getFinalizeFunction()) {
    _cls->getFinalizeFunction()(native);
    return true;
  }
  return false;
}

// The native work after V8 collected `collected`, bound to `native`. The mapped object is
// finalized, released and unmapped. A second object bound to the same pointer (never the
// mapped one) gives back its own binding without touching the other's entry. An object whose
// pointer was cleared before collection finalizes nothing.
void Object::finalizeFor(void* native, Object* collected) {
  if (!native) return;
  auto it = NativePtrToObjectMap::find(native);
  const bool mapped = it != NativePtrToObjectMap::end();
  if (mapped && (collected == nullptr || it->second == collected)) {
    Object* object = it->second;
    NativePtrToObjectMap::erase(it);
    object->runFinalizer(native);
    // Native code may still hold the se::Object (a callback's receiver): it must not look
    // bound any more, or cleanup would finalize and release it a second time.
    object->_privateData = nullptr;
    object->decRef();
    return;
  }
  if (collected && collected->_privateData == native) {
    collected->runFinalizer(native);
    collected->_privateData = nullptr;
    collected->decRef();
  }
}

void Object::onNativeFinalize(void* native) { finalizeFor(native, nullptr); }

void Object::onCollected(void* native, Object* collected) { finalizeFor(native, collected); }

void privateDataFinalize(void* pairPointer, Object* /*carrier*/) {
  auto* pair = static_cast<PrivateData*>(pairPointer);
  if (!pair) return;
  Object* owner = pair->owner;
  Object* carrier = pair->seObj;
  // The owner forgets the pair first: finalizing may destroy the owner.
  if (owner && owner->_internalData == pair) owner->_internalData = nullptr;
  carrier->handleWrapper()->setNativeObject(nullptr);
  void* native = pair->data;
  std::free(pair);
  Object::finalizeFor(native, owner);
  carrier->decRef();
}

void Object::cleanup() {
  V8ObjectHandle::discardPendingFinalizations();

  // Finalize every bound object through the map, then any second object that was bound to
  // an already mapped pointer and so never entered the map.
  if (auto* map = NativePtrToObjectMap::instance()) {
    std::vector<std::pair<void*, Object*>> entries(map->begin(), map->end());
    map->clear();
    for (auto& [native, object] : entries) {
      object->runFinalizer(native);
      object->_privateData = nullptr;
      if (object->_internalData) {
        std::free(object->_internalData);
        object->_internalData = nullptr;
      }
      object->decRef();
    }
  }
  {
    std::vector<Object*> unmappedBound;
    for (auto& entry : allObjects())
      if (entry.first->_privateData) unmappedBound.push_back(entry.first);
    for (Object* object : unmappedBound) {
      void* native = object->_privateData;
      object->_privateData = nullptr;
      object->runFinalizer(native);
      if (object->_internalData) {
        std::free(object->_internalData);
        object->_internalData = nullptr;
      }
      object->decRef();
    }
  }
  NativePtrToObjectMap::clear();
  NonRefNativePtrMap::clear();

  std::vector<Object*> carriers;
  for (auto& entry : allObjects()) {
    Object* object = entry.first;
    object->setExternalMemory(0);
    object->_obj.dispose();
    object->_rootCount = 0;
    if (object->_cls && object->_cls->getName() == "__PrivateData") {
      object->_obj.setNativeObject(nullptr);
      carriers.push_back(object);
    }
  }
  for (Object* carrier : carriers) carrier->decRef();

  allObjects().clear();
  allObjects().rehash(8);
  // The isolate goes, and its accounting with it.
  g_externalDeferred = 0;
  g_isolate = nullptr;
}

}  // namespace se
