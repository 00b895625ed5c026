#pragma once

#include <v8.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace v8 {
class CFunction;
}

namespace se {

class Object;

namespace internal {
// Maps of API objects known to carry the two fields of a class instance. A map found here is
// alive (the cache is emptied at the start of every collection, the only time a map can die or
// move), so a hit needs no field count.
constexpr size_t kInstanceMapSlots = 64;
extern uintptr_t g_instanceMaps[kInstanceMapSlots];
void forgetInstanceMaps();
}  // namespace internal

// A script-visible class: built between init and install, installed as a constructor on
// its namespace object, torn down at engine cleanup.
//
// Its instances carry two internal fields: the bound native pointer (kNativeField) and the
// ScriptClass that made them (kClassField), set where an instance is made. A receiver test is
// so two field reads and a walk up a short parent chain; objects without the fields (plain
// objects, script subclasses that carry their native through the __PrivateData carrier) have
// no class here and take the general path.
class ScriptClass {
 public:
  using FinalizeFunction = void (*)(void* native);
  static constexpr int kNativeField = 0;
  static constexpr int kClassField = 1;
  static constexpr int kInternalFields = 2;

  static ScriptClass* create(const std::string& name, Object* parent, Object* parentProto,
                             v8::FunctionCallback ctor);

  bool init(const std::string& name, Object* parent, Object* parentProto,
            v8::FunctionCallback ctor);
  // `fastForms` (optional, `fastCount` entries): the V8 fast C functions of the method, one per
  // argument count; such a method cannot be called with `new`.
  bool defineFunction(const char* name, v8::FunctionCallback callback,
                      const v8::CFunction* fastForms = nullptr, size_t fastCount = 0);
  bool defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                      v8::AccessorNameSetterCallback setter);
  bool defineStaticFunction(const char* name, v8::FunctionCallback callback,
                            const v8::CFunction* fastForms = nullptr, size_t fastCount = 0);
  bool defineStaticProperty(const char* name, v8::AccessorNameGetterCallback getter,
                            v8::AccessorNameSetterCallback setter);
  bool defineFinalizeFunction(FinalizeFunction finalizer);
  // The template of a function with those fast C functions (none: a plain callback, which may be
  // called with `new`).
  static v8::Local<v8::FunctionTemplate> newFunctionTemplate(v8::FunctionCallback callback,
                                                             const v8::CFunction* fastForms,
                                                             size_t fastCount);
  FinalizeFunction getFinalizeFunction() const { return _finalizer; }
  void setMakesPrototype(bool createProto) { _createProto = createProto; }
  bool install();
  void destroy();

  Object* getProto() const { return _proto; }
  Object* getParentProto() const { return _parentProto; }
  const std::string& getName() const { return _name; }
  v8::Local<v8::FunctionTemplate> functionTemplate() const;
  ScriptClass* parentClass() const { return _parentClass; }

  // Whether this class is `base` or inherits from it.
  bool derivesFrom(const ScriptClass* base) const {
    const ScriptClass* cls = this;
    // Chains are a handful of levels; the bound only guards against a malformed one.
    for (int depth = 0; cls && depth < 64; ++depth, cls = cls->_parentClass)
      if (cls == base) return true;
    return false;
  }

  // The class that made `object`, when it is an instance of a script class; else null.
  static ScriptClass* ofInstance(v8::Local<v8::Object> object) {
    if (!hasInstanceFields(object)) return nullptr;
    return static_cast<ScriptClass*>(instanceField(object, kClassField));
  }
  // The native bound to `object` when it is an instance of `cls` or of a subclass; else null.
  static void* nativeOfInstanceOf(v8::Local<v8::Object> object, const ScriptClass* cls) {
    if (!hasInstanceFields(object)) return nullptr;
    auto* own = static_cast<ScriptClass*>(instanceField(object, kClassField));
    if (!own || (own != cls && !own->derivesFrom(cls))) return nullptr;
    return instanceField(object, kNativeField);
  }

  static v8::Local<v8::Object> newInstanceObject(ScriptClass* cls);
  static void cleanup();
  static void deleteAll();
  static void setIsolate(v8::Isolate* isolate);
  static size_t classCount();

  ~ScriptClass();

 private:
  ScriptClass() = default;

  // Whether `object` is an API object with the two fields of a class instance. Instances are
  // plain API objects, whose fields V8's own inline accessors read at a fixed place; the field
  // count is asked once per map between two collections, since an API object of another
  // template may have fewer.
  static bool hasInstanceFields(v8::Local<v8::Object> object) {
    using I = v8::internal::Internals;
    const auto address = *reinterpret_cast<v8::internal::Address*>(*object);
    v8::internal::Address map = I::ReadTaggedPointerField(address, I::kHeapObjectMapOffset);
#ifdef V8_MAP_PACKING
    map = I::UnpackMapWord(map);
#endif
    if (I::ReadRawField<uint16_t>(map, I::kMapInstanceTypeOffset) != I::kFirstJSApiObjectType)
      return false;
    uintptr_t& known = internal::g_instanceMaps[(map >> 3) % internal::kInstanceMapSlots];
    if (known == map) return true;
    if (object->InternalFieldCount() < kInternalFields) return false;
    known = map;
    return true;
  }
  // An internal field of such an object as an aligned pointer, read the way
  // v8::Object::GetAlignedPointerFromInternalField reads it for plain API objects; a field
  // nobody set still holds a tagged (odd) V8 value and reads as null.
  static void* instanceField(v8::Local<v8::Object> object, int index) {
    using I = v8::internal::Internals;
    const auto address = *reinterpret_cast<v8::internal::Address*>(*object);
    int offset = I::kJSObjectHeaderSize + I::kEmbedderDataSlotSize * index;
#ifdef V8_SANDBOXED_EXTERNAL_POINTERS
    offset += I::kEmbedderDataSlotRawPayloadOffset;
#endif
    const v8::internal::Address value =
        I::ReadExternalPointerField(I::GetIsolateForSandbox(address), address, offset,
                                    v8::internal::kEmbedderDataSlotPayloadTag);
    return (value & 1) ? nullptr : reinterpret_cast<void*>(value);
  }

  std::string _name;
  Object* _parent = nullptr;
  Object* _parentProto = nullptr;
  ScriptClass* _parentClass = nullptr;
  Object* _proto = nullptr;
  v8::FunctionCallback _ctor = nullptr;
  v8::Global<v8::FunctionTemplate> _functionTemplate;
  // An instance never handed out: new instances are shallow copies of it, which skips the
  // template instantiation (instances carry no own properties, only their two fields).
  v8::Global<v8::Object> _pristineInstance;
  FinalizeFunction _finalizer = nullptr;
  bool _createProto = true;
};

}  // namespace se
