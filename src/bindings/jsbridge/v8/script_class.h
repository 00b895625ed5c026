#pragma once

#include <v8.h>

#include <string>

namespace se {

class Object;

// A script-visible class: built between init and install, installed as a constructor on
// its namespace object, torn down at engine cleanup.
class ScriptClass {
 public:
  using FinalizeFunction = void (*)(void* native);

  static ScriptClass* create(const std::string& name, Object* parent, Object* parentProto,
                             v8::FunctionCallback ctor);

  bool init(const std::string& name, Object* parent, Object* parentProto,
            v8::FunctionCallback ctor);
  bool defineFunction(const char* name, v8::FunctionCallback callback);
  bool defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                      v8::AccessorNameSetterCallback setter);
  bool defineStaticFunction(const char* name, v8::FunctionCallback callback);
  bool defineStaticProperty(const char* name, v8::AccessorNameGetterCallback getter,
                            v8::AccessorNameSetterCallback setter);
  bool defineFinalizeFunction(FinalizeFunction finalizer);
  FinalizeFunction getFinalizeFunction() const { return _finalizer; }
  void setMakesPrototype(bool createProto) { _createProto = createProto; }
  bool install();
  void destroy();

  Object* getProto() const { return _proto; }
  Object* getParentProto() const { return _parentProto; }
  const std::string& getName() const { return _name; }
  v8::Local<v8::FunctionTemplate> functionTemplate() const;

  static v8::Local<v8::Object> newInstanceObject(ScriptClass* cls);
  static void cleanup();
  static void deleteAll();
  static void setIsolate(v8::Isolate* isolate);
  static size_t classCount();

  ~ScriptClass();

 private:
  ScriptClass() = default;

  std::string _name;
  Object* _parent = nullptr;
  Object* _parentProto = nullptr;
  Object* _proto = nullptr;
  v8::FunctionCallback _ctor = nullptr;
  v8::Global<v8::FunctionTemplate> _functionTemplate;
  FinalizeFunction _finalizer = nullptr;
  bool _createProto = true;
};

}  // namespace se
