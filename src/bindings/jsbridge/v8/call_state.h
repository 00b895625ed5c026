#pragma once

#include <v8.h>

#include "bindings/jsbridge/v8/value.h"

namespace se {

class Object;

// The argument list of one native call. Lists are reused across calls, so an ordinary call
// does not allocate; nested calls take a fresh list from the pool. Engine thread only.
class ArgumentList {
 public:
  ArgumentList();
  ~ArgumentList();
  ArgumentList(const ArgumentList&) = delete;
  ArgumentList& operator=(const ArgumentList&) = delete;
  ValueList& get() { return *_list; }

 private:
  ValueList* _list;
};

// One native call: the native `this`, the script `this` (found on demand), the arguments and
// the result handed back to script.
class CallState {
 public:
  // Constructor calls: the new script object is `this`; one reference is held on it.
  CallState(Object* thisObject, const ValueList& args);
  // Finalizers and property getters.
  explicit CallState(void* nativeThis);
  // Method and static calls.
  CallState(void* nativeThis, const ValueList& args);
  ~CallState();
  CallState(const CallState&) = delete;
  CallState& operator=(const CallState&) = delete;

  const ValueList& args() const { return _args ? *_args : EmptyValueList; }
  void* nativeThis() const { return _nativeThis; }
  Value& rval() { return _retVal; }
  // A result V8 made directly (a structure result built from its template): handed to script
  // as it is, in place of rval(), without a se::Object. The handle lives in the entry's
  // handle scope. False, and nothing is set, for an empty handle.
  bool setResult(v8::Local<v8::Value> value) {
    _direct = value;
    return !value.IsEmpty();
  }
  v8::Local<v8::Value> directResult() const { return _direct; }
  // The script object bound to nativeThis, looked up once; the state owns that reference.
  Object* thisObject();

 private:
  void* _nativeThis = nullptr;
  Object* _thisObject = nullptr;
  const ValueList* _args = nullptr;
  Value _retVal;
  v8::Local<v8::Value> _direct;
};

}  // namespace se
