#pragma once

#include "bindings/jsbridge/v8/object.h"

namespace se {

// Takes over one reference on an object, roots it while in scope, then unroots and releases.
class RootedObjectHolder {
 public:
  explicit RootedObjectHolder(Object* object) : _object(object) {
    if (_object) _object->root();
  }
  ~RootedObjectHolder() {
    if (_object) {
      _object->unroot();
      _object->decRef();
    }
  }
  RootedObjectHolder(const RootedObjectHolder&) = delete;
  RootedObjectHolder& operator=(const RootedObjectHolder&) = delete;

  Object* get() const { return _object; }
  Object* operator->() const { return _object; }
  explicit operator bool() const { return _object != nullptr; }

 private:
  Object* _object;
};

}  // namespace se
