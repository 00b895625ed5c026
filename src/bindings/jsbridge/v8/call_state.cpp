#include "bindings/jsbridge/v8/call_state.h"

#include "bindings/jsbridge/v8/object.h"

namespace se {

CallState::CallState(Object* thisObject, const ValueList& args)
    : _thisObject(thisObject), _args(&args) {
  if (_thisObject) _thisObject->incRef();
}

CallState::CallState(void* nativeThis) : _nativeThis(nativeThis) {}

CallState::CallState(void* nativeThis, const ValueList& args)
    : _nativeThis(nativeThis), _args(&args) {}

CallState::~CallState() {
  if (_thisObject) _thisObject->decRef();
}

Object* CallState::thisObject() {
  if (!_thisObject && _nativeThis) _thisObject = Object::findForNative(_nativeThis);
  return _thisObject;
}

}  // namespace se
