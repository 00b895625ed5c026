/*
 * Builds the constructors script sees for native classes and makes their instances. Functions and
 * properties are collected on a V8 function template after create; install then links the parent's
 * template, instantiates the constructor and puts it on the namespace object. The isolate is
 * shared by all classes, so setIsolate has to run before the first create. Teardown has two steps:
 * destroy lets go of objects and handles while the isolate lives, and deleteAll frees the classes
 * once it is disposed.
 */
#include "bindings/jsbridge/v8/script_class.h"

#include <v8-fast-api-calls.h>

#include <algorithm>
#include <vector>

#include "bindings/jsbridge/v8/helpers.h"
#include "bindings/jsbridge/v8/object.h"
#include "bindings/jsbridge/v8/script_engine.h"

namespace se {

namespace internal {
// A map's slot comes from its address, and a newcomer overwrites what was there: maps 0x1009 and
// 0x1209 shift to 513 and 577, both 1 modulo 64, so they evict each other. A lost entry costs only
// another field count. Zero marks an empty slot.
uintptr_t g_instanceMaps[kInstanceMapSlots] = {};
void forgetInstanceMaps() {
  for (uintptr_t& map : g_instanceMaps) map = 0;
}
}  // namespace internal

namespace {

v8::Isolate* g_isolate = nullptr;
std::vector<ScriptClass*> g_classes;

// `new` on a class without a native constructor makes an instance that wraps nothing.
void emptyConstructor(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> self = info.This();
  // A plain call may bring a receiver without internal fields, which has no slot to write. The
  // class field is not set here; unset, it reads as null, so ofInstance finds no class for such an
  // object.
  if (info.IsConstructCall() && self->InternalFieldCount() > 0)
    self->SetAlignedPointerInInternalField(ScriptClass::kNativeField, nullptr);
}

v8::Local<v8::FunctionTemplate> plainFunctionTemplate(v8::FunctionCallback callback) {
  return v8::FunctionTemplate::New(g_isolate, callback, v8::Local<v8::Value>(),
                                   v8::Local<v8::Signature>(), 0, v8::ConstructorBehavior::kAllow);
}

}  // namespace

// A method with fast C functions: V8 calls the one whose argument count matches straight from
// optimised code. V8 allows them only on functions that cannot be constructed.
v8::Local<v8::FunctionTemplate> ScriptClass::newFunctionTemplate(v8::FunctionCallback callback,
                                                                 const v8::CFunction* fastForms,
                                                                 size_t fastCount) {
  if (!fastForms || fastCount == 0) return plainFunctionTemplate(callback);
  // The ordinary callback is still needed: V8 runs it from unoptimised code and when the arguments
  // do not suit a fast form.
  return v8::FunctionTemplate::NewWithCFunctionOverloads(
      g_isolate, callback, v8::Local<v8::Value>(), v8::Local<v8::Signature>(), 0,
      v8::ConstructorBehavior::kThrow, v8::SideEffectType::kHasSideEffect,
      v8::MemorySpan<const v8::CFunction>(fastForms, fastCount));
}

void ScriptClass::setIsolate(v8::Isolate* isolate) { g_isolate = isolate; }
size_t ScriptClass::classCount() { return g_classes.size(); }

ScriptClass* ScriptClass::create(const std::string& name, Object* parent, Object* parentProto,
                                 v8::FunctionCallback ctor) {
  auto* cls = new ScriptClass();
  g_classes.push_back(cls);
  if (!cls->init(name, parent, parentProto, ctor)) {
    g_classes.erase(std::find(g_classes.begin(), g_classes.end(), cls));
    delete cls;
    return nullptr;
  }
  return cls;
}

bool ScriptClass::init(const std::string& name, Object* parent, Object* parentProto,
                       v8::FunctionCallback ctor) {
  if (!g_isolate) return false;
  _name = name;
  _parent = parent;
  if (_parent) _parent->incRef();
  _parentProto = parentProto;
  if (_parentProto) _parentProto->incRef();
  // An uncounted pointer for the walk in derivesFrom; it stays valid because installed classes are
  // freed together, in deleteAll.
  _parentClass = _parentProto ? _parentProto->scriptClass() : nullptr;
  _ctor = ctor;

  v8::HandleScope scope(g_isolate);
  v8::Local<v8::FunctionTemplate> tmpl = plainFunctionTemplate(ctor ? ctor : emptyConstructor);
  _functionTemplate.Reset(g_isolate, tmpl);
  v8::Local<v8::String> className;
  if (!internal::newString(g_isolate, name.c_str()).ToLocal(&className)) return false;
  tmpl->SetClassName(className);
  // hasInstanceFields turns away objects with fewer fields, and the count must be set before the
  // template makes its first object.
  tmpl->InstanceTemplate()->SetInternalFieldCount(kInternalFields);
  return true;
}

v8::Local<v8::FunctionTemplate> ScriptClass::functionTemplate() const {
  return _functionTemplate.Get(g_isolate);
}

bool ScriptClass::defineFunction(const char* name, v8::FunctionCallback callback,
                                 const v8::CFunction* fastForms, size_t fastCount) {
  v8::HandleScope scope(g_isolate);
  v8::Local<v8::String> key;
  if (!internal::newString(g_isolate, name).ToLocal(&key)) return false;
  // Held by the prototype, so instances and subclasses share one function. V8 takes no changes to
  // a template once it is instantiated, so this must precede install.
  functionTemplate()->PrototypeTemplate()->Set(key,
                                               newFunctionTemplate(callback, fastForms, fastCount));
  return true;
}

bool ScriptClass::defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                                 v8::AccessorNameSetterCallback setter) {
  v8::HandleScope scope(g_isolate);
  v8::Local<v8::String> key;
  if (!internal::newString(g_isolate, name).ToLocal(&key)) return false;
  functionTemplate()->PrototypeTemplate()->SetAccessor(key, getter, setter);
  return true;
}

bool ScriptClass::defineStaticFunction(const char* name, v8::FunctionCallback callback,
                                       const v8::CFunction* fastForms, size_t fastCount) {
  v8::HandleScope scope(g_isolate);
  v8::Local<v8::String> key;
  if (!internal::newString(g_isolate, name).ToLocal(&key)) return false;
  functionTemplate()->Set(key, newFunctionTemplate(callback, fastForms, fastCount));
  return true;
}

bool ScriptClass::defineStaticProperty(const char* name, v8::AccessorNameGetterCallback getter,
                                       v8::AccessorNameSetterCallback setter) {
  v8::HandleScope scope(g_isolate);
  v8::Local<v8::String> key;
  if (!internal::newString(g_isolate, name).ToLocal(&key)) return false;
  functionTemplate()->SetNativeDataProperty(key, getter, setter);
  return true;
}

bool ScriptClass::defineFinalizeFunction(FinalizeFunction finalizer) {
  _finalizer = finalizer;
  return true;
}

bool ScriptClass::install() {
  if (!g_isolate || !_parent) return false;
  v8::HandleScope scope(g_isolate);
  v8::Local<v8::FunctionTemplate> tmpl = functionTemplate();
  if (_parentProto) {
    ScriptClass* parentClass = _parentProto->scriptClass();
    // Must come before GetFunction, which instantiates the template.
    if (parentClass) tmpl->Inherit(parentClass->functionTemplate());
  }
  v8::Local<v8::Context> context = g_isolate->GetCurrentContext();
  v8::Local<v8::Function> constructor;
  if (!tmpl->GetFunction(context).ToLocal(&constructor)) return false;
  v8::Local<v8::String> key;
  if (!internal::newString(g_isolate, _name.c_str()).ToLocal(&key)) return false;
  v8::Local<v8::Object> parentObject = _parent->v8Object();
  // The namespace object is script's: a setter or Proxy trap on it may throw.
  v8::TryCatch tryCatch(g_isolate);
  if (parentObject.IsEmpty() || parentObject->Set(context, key, constructor).IsNothing())
    return false;
  v8::Local<v8::Value> prototype;
  if (!constructor->Get(context, v8::String::NewFromUtf8Literal(g_isolate, "prototype"))
           .ToLocal(&prototype) ||
      !prototype->IsObject())
    return false;
  if (_createProto) {
    // The wrapper is made with this class, so a subclass given it as parentProto can find the
    // template to inherit from. destroy gives back the root and the reference.
    _proto = Object::wrapNewScriptObject(this, prototype.As<v8::Object>());
    if (_proto) _proto->root();
  }
  return true;
}

// Needs a live isolate. The ScriptClass itself stays, because instances finalized in the
// collection that follows still point to it from their class field.
void ScriptClass::destroy() {
  if (_parent) {
    _parent->decRef();
    _parent = nullptr;
  }
  if (_proto) {
    _proto->unroot();
    _proto->decRef();
    _proto = nullptr;
  }
  if (_parentProto) {
    _parentProto->decRef();
    _parentProto = nullptr;
  }
  _pristineInstance.Reset();
  _functionTemplate.Reset();
}

ScriptClass::~ScriptClass() {
  _pristineInstance.Reset();
  _functionTemplate.Reset();
}

v8::Local<v8::Object> ScriptClass::newInstanceObject(ScriptClass* cls) {
  v8::EscapableHandleScope scope(g_isolate);
  // Made on first use, which must come after install: instantiating the template earlier would fix
  // it before the parent is linked.
  if (cls->_pristineInstance.IsEmpty()) {
    v8::Local<v8::Context> context = g_isolate->GetCurrentContext();
    v8::Local<v8::Object> pristine;
    if (!cls->functionTemplate()->InstanceTemplate()->NewInstance(context).ToLocal(&pristine))
      return v8::Local<v8::Object>();
    pristine->SetAlignedPointerInInternalField(kNativeField, nullptr);
    pristine->SetAlignedPointerInInternalField(kClassField, cls);
    cls->_pristineInstance.Reset(g_isolate, pristine);
  }
  v8::Local<v8::Object> instance = cls->_pristineInstance.Get(g_isolate)->Clone();
  if (instance.IsEmpty()) return v8::Local<v8::Object>();
  // A fresh instance has no native, so nativeOfInstanceOf gives null for it. The class pointer is
  // aligned, so its low bit is clear and instanceField does not take it for an unset field.
  instance->SetAlignedPointerInInternalField(kNativeField, nullptr);
  instance->SetAlignedPointerInInternalField(kClassField, cls);
  return scope.Escape(instance);
}

void ScriptClass::cleanup() {
  for (ScriptClass* cls : g_classes) cls->destroy();
  // Hooks are dropped once run, so each cleanup registers its own.
  ScriptEngine::getInstance()->addAfterCleanupHook([] { ScriptClass::deleteAll(); });
}

void ScriptClass::deleteAll() {
  // destroy has already emptied the handles, so the destructors do not reach into the disposed
  // isolate, and parents and children may go in any order.
  for (ScriptClass* cls : g_classes) delete cls;
  g_classes.clear();
}

}  // namespace se
