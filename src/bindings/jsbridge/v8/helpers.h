#pragma once

#include <v8.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bindings/jsbridge/v8/scalar_rules.h"
#include "bindings/jsbridge/v8/value.h"

namespace se {

class Object;
struct PrivateData;

// The mapping between V8 values and se::Value, and the private-data plumbing shared by
// objects, classes and bindings.
namespace internal {

// V8 -> se: objects come back rooted by the value (the se::Object already bound to the
// object's native pointer, else a new classless wrapper).
void toValue(v8::Isolate* isolate, v8::Local<v8::Value> value, Value* out);
// se -> V8: an Object whose handle is gone gives an empty handle.
v8::Local<v8::Value> toV8Value(v8::Isolate* isolate, const Value& value);
// The call's arguments as values; those whose bit is set in `unread` (argument i: bit i) are
// left undefined, without looking at them.
void toValueList(const v8::FunctionCallbackInfo<v8::Value>& info, ValueList* out,
                 uint32_t unread = 0);
void toV8Args(v8::Isolate* isolate, const ValueList& args, std::vector<v8::Local<v8::Value>>* out);

// Binds `data` to `owner`'s V8 object: in internal field 0 when it has one, else through a
// __PrivateData carrier under "__ge_private_data" (returned in *pair). False when the object
// cannot carry it (a Proxy, a non-extensible object).
bool setPrivate(v8::Isolate* isolate, Object* owner, void* data, PrivateData** pair);
// Runs no script that could leave an exception behind: a Proxy is never asked, and a throwing
// getter under the carrier's name means "no native".
void* getPrivate(v8::Isolate* isolate, v8::Local<v8::Value> value);
void* getPrivate(v8::Isolate* isolate, v8::Local<v8::Object> object);
// The native in internal field 0 of an object known to be a class instance (it has one).
inline void* getPrivateOfInstance(v8::Local<v8::Object> instance) {
  // A field that V8 made but nobody set still holds the (tagged, so odd) undefined value;
  // native pointers stored in fields are aligned, so even.
  void* field = instance->GetAlignedPointerFromInternalField(0);
  return (reinterpret_cast<uintptr_t>(field) & 1) ? nullptr : field;
}
void clearPrivate(v8::Isolate* isolate, Object* owner);

// A number handed back to script: a small integer when it is one (no heap number to allocate),
// else a double.
inline void setNumberResult(v8::ReturnValue<v8::Value> result, double number) {
  if (scalar::isSmallInteger(number))
    result.Set(static_cast<int32_t>(number));
  else
    result.Set(number);
}

void setCallResult(const Value& value, const v8::FunctionCallbackInfo<v8::Value>& info);
void setCallResult(const Value& value, const v8::PropertyCallbackInfo<v8::Value>& info);

// The text of `value` (converted as String(value) converts it; a throw gives "") in standard
// UTF-8: a lone surrogate becomes one U+FFFD, as browsers' encoders write it. Every script text
// that reaches native code is read here.
std::string toUtf8(v8::Isolate* isolate, v8::Local<v8::Value> value);
// A V8 string from UTF-8; empty when V8 refuses the text.
v8::MaybeLocal<v8::String> newString(v8::Isolate* isolate, const char* text, int length = -1);
// The internalized V8 string of a property name, made once per engine: looked up by the
// name's address first (names are mostly literals, so this is the common case; the text is
// compared too, so a reused buffer is never mistaken), then by its text. False when V8 refuses
// the name.
bool propertyKey(v8::Isolate* isolate, const char* name, v8::Local<v8::String>* key);
// A new plain object of numbers, {names[0]: values[0], ...}, made by V8 directly (own data
// properties defined in order; no setter of the prototype chain runs); empty when V8 refuses.
// The caller holds a handle scope.
v8::Local<v8::Object> newNumberRecord(v8::Isolate* isolate, const char* const* names,
                                      const double* values, int count);
// Reads the numbers {names[0]: out[0], ...} of `value` in order: each name must be present
// (`in`, so getters and Proxy traps run as for any property read) and hold a Number. False at
// the first that does not, when `value` is not an object, or when a read throws (the exception
// is cleared). One handle scope and one exception scope serve the whole record, and no
// se::Object is made. The caller holds a handle scope.
bool readNumberRecord(v8::Isolate* isolate, v8::Local<v8::Value> value, const char* const* names,
                      int count, double* out);
// Forgets the strings cached for the current isolate (engine cleanup).
void resetCachedStrings();

}  // namespace internal
}  // namespace se
