#pragma once

#include <utility>

namespace gale {

// Holds one reference on an engine object (retain on copy, release on destruction). Main thread
// only, like the reference count itself.
template <typename T>
class RefPtr {
 public:
  RefPtr() = default;
  explicit RefPtr(T* object) : _object(object) {
    if (_object) _object->retain();
  }
  RefPtr(const RefPtr& other) : RefPtr(other._object) {}
  RefPtr(RefPtr&& other) noexcept : _object(std::exchange(other._object, nullptr)) {}
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(_object, other._object);
    return *this;
  }
  ~RefPtr() {
    if (_object) _object->release();
  }

  T* get() const { return _object; }
  T* operator->() const { return _object; }
  explicit operator bool() const { return _object != nullptr; }

 private:
  T* _object = nullptr;
};

}  // namespace gale
