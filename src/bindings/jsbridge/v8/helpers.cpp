#include "bindings/jsbridge/v8/helpers.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "bindings/jsbridge/v8/fast_call.h"
#include "bindings/jsbridge/v8/object.h"
#include "bindings/jsbridge/v8/script_engine.h"

namespace se {
namespace internal {

namespace {

v8::Global<v8::String> g_privateKey;
// Records are instances of one plain template per engine: V8 makes them from a cached copy.
v8::Global<v8::ObjectTemplate> g_recordTemplate;
// The context's Object.prototype: its own prototype cannot be changed.
v8::Global<v8::Value> g_objectPrototype;

v8::Local<v8::String> privateKey(v8::Isolate* isolate) {
  if (g_privateKey.IsEmpty())
    g_privateKey.Reset(isolate, v8::String::NewFromUtf8Literal(isolate, "__ge_private_data",
                                                               v8::NewStringType::kInternalized));
  return g_privateKey.Get(isolate);
}

// Property names repeat (x, y, width, update...): each is made and internalized once per engine
// lifetime instead of on every access. The map by text is bounded, so script-made names cannot
// grow it without limit; the slots by address are a small direct-mapped cache in front of it.
constexpr size_t kMaxCachedKeys = 4096;
std::unordered_map<std::string, v8::Global<v8::String>>& keysByText() {
  static std::unordered_map<std::string, v8::Global<v8::String>> keys;
  return keys;
}

struct KeySlot {
  const char* address = nullptr;
  std::string text;
  v8::Global<v8::String> key;
};
constexpr size_t kKeySlots = 256;
std::array<KeySlot, kKeySlots>& keySlots() {
  static std::array<KeySlot, kKeySlots> slots;
  return slots;
}

KeySlot& slotOf(const char* name) {
  const auto address = reinterpret_cast<uintptr_t>(name);
  return keySlots()[(address ^ (address >> 9)) % kKeySlots];
}

}  // namespace

void resetCachedStrings() {
  g_privateKey.Reset();
  g_recordTemplate.Reset();
  g_objectPrototype.Reset();
  keysByText().clear();
  for (KeySlot& slot : keySlots()) {
    slot.address = nullptr;
    slot.key.Reset();
  }
}

bool propertyKey(v8::Isolate* isolate, const char* name, v8::Local<v8::String>* key) {
  if (!name || !isolate) return false;
  KeySlot& slot = slotOf(name);
  if (slot.address == name && slot.text == name) {
    *key = slot.key.Get(isolate);
    return true;
  }
  auto& keys = keysByText();
  auto it = keys.find(name);
  if (it != keys.end()) {
    *key = it->second.Get(isolate);
  } else {
    if (!v8::String::NewFromUtf8(isolate, name, v8::NewStringType::kInternalized).ToLocal(key))
      return false;
    if (keys.size() < kMaxCachedKeys) keys.emplace(name, v8::Global<v8::String>(isolate, *key));
  }
  slot.address = name;
  slot.text = name;
  slot.key.Reset(isolate, *key);
  return true;
}

v8::Local<v8::Object> newNumberRecord(v8::Isolate* isolate, const char* const* names,
                                      const double* values, int count) {
  if (refuseInFastCall()) return v8::Local<v8::Object>();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  // A fresh plain object takes own data properties without running any script (no setter of
  // the prototype chain is asked); only termination can make a step fail.
  if (g_recordTemplate.IsEmpty()) g_recordTemplate.Reset(isolate, v8::ObjectTemplate::New(isolate));
  v8::Local<v8::Object> record;
  if (!g_recordTemplate.Get(isolate)->NewInstance(context).ToLocal(&record))
    return v8::Local<v8::Object>();
  for (int i = 0; i < count; ++i) {
    v8::Local<v8::String> key;
    if (!propertyKey(isolate, names[i], &key) ||
        !record->CreateDataProperty(context, key, v8::Number::New(isolate, values[i]))
             .FromMaybe(false))
      return v8::Local<v8::Object>();
  }
  return record;
}

namespace {

// Whether asking the ordinary object `object` whether it has a property runs nothing: its
// prototype is null or Object.prototype, so no Proxy or interceptor is on its chain.
bool presenceTestUnseen(v8::Isolate* isolate, v8::Local<v8::Object> object) {
  v8::Local<v8::Value> prototype = object->GetPrototype();
  if (prototype->IsNull()) return true;
  if (g_objectPrototype.IsEmpty())
    g_objectPrototype.Reset(isolate, v8::Object::New(isolate)->GetPrototype());
  return g_objectPrototype == prototype;
}

}  // namespace

bool readNumberRecord(v8::Isolate* isolate, v8::Local<v8::Value> value, const char* const* names,
                      int count, double* out) {
  if (!isolate || value.IsEmpty() || !value->IsObject() || refuseInFastCall()) return false;
  v8::Local<v8::Object> object = value.As<v8::Object>();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::TryCatch tryCatch(isolate);
  // The presence test (`in`) is left out where nothing can see it: a missing property then
  // reads as undefined and fails as a missing one does. The prototype is looked at again for
  // every name, since a getter read before may have changed it; whether the object itself is
  // a Proxy or has an interceptor cannot change.
  const bool ordinary = !object->IsProxy() && !object->HasNamedLookupInterceptor();
  for (int i = 0; i < count; ++i) {
    v8::Local<v8::String> key;
    if (!propertyKey(isolate, names[i], &key)) return false;
    bool present = true;
    if ((!ordinary || !presenceTestUnseen(isolate, object)) &&
        !object->Has(context, key).To(&present))
      return false;
    v8::Local<v8::Value> property;
    if (!present || !object->Get(context, key).ToLocal(&property) || !property->IsNumber())
      return false;
    out[i] = property.As<v8::Number>()->Value();
  }
  return true;
}

std::string toUtf8(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value.IsEmpty()) return std::string();
  v8::HandleScope scope(isolate);
  v8::Local<v8::String> text;
  if (value->IsString()) {
    text = value.As<v8::String>();
  } else {
    v8::TryCatch tryCatch(isolate);
    if (!value->ToString(isolate->GetCurrentContext()).ToLocal(&text)) return std::string();
  }
  // A lone surrogate takes three bytes either way: V8 counts its CESU-8 form, and U+FFFD is
  // three bytes too.
  std::string out(static_cast<size_t>(text->Utf8Length(isolate)), '\0');
  text->WriteUtf8(isolate, out.data(), static_cast<int>(out.size()), nullptr,
                  v8::String::NO_NULL_TERMINATION | v8::String::REPLACE_INVALID_UTF8);
  return out;
}

v8::MaybeLocal<v8::String> newString(v8::Isolate* isolate, const char* text, int length) {
  return v8::String::NewFromUtf8(isolate, text ? text : "", v8::NewStringType::kNormal, length);
}

void toValue(v8::Isolate* isolate, v8::Local<v8::Value> value, Value* out) {
  if (value.IsEmpty()) return;
  // Primitives first and without a handle scope: they are the common arguments.
  if (value->IsNumber()) {
    out->setNumber(value.As<v8::Number>()->Value());
  } else if (value->IsUndefined()) {
    out->setUndefined();
  } else if (value->IsNull()) {
    out->setNull();
  } else if (value->IsBoolean()) {
    out->setBoolean(value.As<v8::Boolean>()->Value());
  } else if (value->IsString()) {
    out->setString(toUtf8(isolate, value));
  } else if (value->IsObject()) {
    v8::HandleScope scope(isolate);
    v8::Local<v8::Object> object = value.As<v8::Object>();
    Object* found = nullptr;
    if (void* native = getPrivate(isolate, object)) found = Object::findForNative(native);
    if (!found) found = Object::wrapNewScriptObject(nullptr, object);
    if (found) {
      out->setObject(found, true);
      found->decRef();
    }
  }
}

v8::Local<v8::Value> toV8Value(v8::Isolate* isolate, const Value& value) {
  switch (value.getType()) {
    case Value::Type::Undefined:
      return v8::Undefined(isolate);
    case Value::Type::Null:
      return v8::Null(isolate);
    case Value::Type::Number:
      return v8::Number::New(isolate, value.toNumber());
    case Value::Type::Boolean:
      return v8::Boolean::New(isolate, value.toBoolean());
    case Value::Type::String: {
      const std::string& text = value.toString();
      v8::Local<v8::String> s;
      if (newString(isolate, text.data(), static_cast<int>(text.size())).ToLocal(&s)) return s;
      return v8::Local<v8::Value>();
    }
    case Value::Type::Object:
      return value.toObject()->v8Object();
  }
  return v8::Local<v8::Value>();
}

void toValueList(const v8::FunctionCallbackInfo<v8::Value>& info, ValueList* out, uint32_t unread) {
  v8::Isolate* isolate = info.GetIsolate();
  const int n = info.Length();
  for (int i = 0; i < n; ++i) {
    out->emplace_back();
    if (i < 32 && (unread >> i & 1u) != 0) continue;
    toValue(isolate, info[i], &out->back());
  }
}

// Object arguments first: their handles keep them alive while the numbers and strings among
// the arguments are allocated, which may collect garbage.
void toV8Args(v8::Isolate* isolate, const ValueList& args, std::vector<v8::Local<v8::Value>>* out) {
  const size_t first = out->size();
  out->resize(first + args.size());
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i].isObject()) (*out)[first + i] = args[i].toObject()->v8Object();
  for (size_t i = 0; i < args.size(); ++i)
    if (!args[i].isObject()) (*out)[first + i] = toV8Value(isolate, args[i]);
}

bool setPrivate(v8::Isolate* isolate, Object* owner, void* data, PrivateData** pair) {
  v8::HandleScope scope(isolate);
  v8::Local<v8::Object> object = owner->v8Object();
  if (object.IsEmpty()) return false;
  if (object->InternalFieldCount() > 0) {
    owner->handleWrapper()->wrapInstance(data, object);
    return true;
  }
  // A Proxy cannot carry a native: defining the carrier would run its traps.
  if (object->IsProxy()) return false;
  ScriptClass* carrierClass = ScriptEngine::privateDataClass();
  if (!carrierClass) return false;
  Object* carrier = Object::createInstanceOf(carrierClass);
  if (!carrier) return false;
  auto* p = static_cast<PrivateData*>(std::malloc(sizeof(PrivateData)));
  if (!p) {
    carrier->decRef();
    return false;
  }
  p->data = data;
  p->seObj = carrier;
  p->owner = owner;
  V8ObjectHandle* carrierHandle = carrier->handleWrapper();
  carrierHandle->setFinalizeCallback(privateDataFinalize);
  carrierHandle->wrap(p);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  // Defined as an own property, so no setter of the prototype chain runs; a non-extensible
  // object refuses it.
  v8::TryCatch tryCatch(isolate);
  if (!object->CreateDataProperty(context, privateKey(isolate), carrier->v8Object())
           .FromMaybe(false)) {
    carrierHandle->setNativeObject(nullptr);
    carrier->decRef();
    std::free(p);
    return false;
  }
  *pair = p;
  return true;
}

void* getPrivate(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value.IsEmpty() || !value->IsObject()) return nullptr;
  return getPrivate(isolate, value.As<v8::Object>());
}

void* getPrivate(v8::Isolate* isolate, v8::Local<v8::Object> object) {
  if (object->InternalFieldCount() > 0) return getPrivateOfInstance(object);
  // A Proxy never carries a native, and asking would run its traps.
  if (object->IsProxy() || refuseInFastCall()) return nullptr;
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::String> key = privateKey(isolate);
  // A getter defined under the carrier's name may run script: a throw means no native.
  v8::TryCatch tryCatch(isolate);
  // Only an own carrier counts: an object made with Object.create(bound) must not inherit it.
  if (!object->HasOwnProperty(context, key).FromMaybe(false)) return nullptr;
  v8::Local<v8::Value> carrier;
  if (!object->Get(context, key).ToLocal(&carrier) || !carrier->IsObject()) return nullptr;
  v8::Local<v8::Object> carrierObject = carrier.As<v8::Object>();
  if (carrierObject->InternalFieldCount() < 1) return nullptr;
  auto* pair = static_cast<PrivateData*>(carrierObject->GetAlignedPointerFromInternalField(0));
  return pair ? pair->data : nullptr;
}

void clearPrivate(v8::Isolate* isolate, Object* owner) {
  v8::HandleScope scope(isolate);
  v8::Local<v8::Object> object = owner->v8Object();
  if (object.IsEmpty()) return;
  if (object->InternalFieldCount() > 0) {
    owner->handleWrapper()->wrapInstance(nullptr, object);
    return;
  }
  if (object->IsProxy() || refuseInFastCall()) return;
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::String> key = privateKey(isolate);
  v8::TryCatch tryCatch(isolate);
  if (!object->HasOwnProperty(context, key).FromMaybe(false)) return;
  v8::Local<v8::Value> carrier;
  if (object->Get(context, key).ToLocal(&carrier) && carrier->IsObject() &&
      carrier.As<v8::Object>()->InternalFieldCount() > 0) {
    carrier.As<v8::Object>()->SetAlignedPointerInInternalField(0, nullptr);
  }
  object->Delete(context, key).FromMaybe(false);
}

void setCallResult(const Value& value, const v8::FunctionCallbackInfo<v8::Value>& info) {
  switch (value.getType()) {
    case Value::Type::Undefined:
      return;
    case Value::Type::Number:
      setNumberResult(info.GetReturnValue(), value.toNumber());
      return;
    case Value::Type::Boolean:
      info.GetReturnValue().Set(value.toBoolean());
      return;
    case Value::Type::Null:
      info.GetReturnValue().SetNull();
      return;
    default: {
      v8::Local<v8::Value> v8Value = toV8Value(info.GetIsolate(), value);
      if (!v8Value.IsEmpty()) info.GetReturnValue().Set(v8Value);
    }
  }
}

void setCallResult(const Value& value, const v8::PropertyCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Value> v8Value = toV8Value(info.GetIsolate(), value);
  if (!v8Value.IsEmpty()) info.GetReturnValue().Set(v8Value);
}

}  // namespace internal
}  // namespace se
