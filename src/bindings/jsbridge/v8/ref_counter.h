#pragma once

#include <cstdint>

namespace se {

// Reference count of the script-runtime objects; the object deletes itself at zero.
class RefCounter {
 public:
  void incRef() { ++_refCount; }
  // Giving back a reference that was never taken is a caller bug; it is ignored.
  void decRef() {
    if (_refCount <= 0) return;
    if (--_refCount == 0) delete this;
  }
  int32_t getRefCount() const { return _refCount; }

 protected:
  RefCounter() = default;
  virtual ~RefCounter() = default;

 private:
  int32_t _refCount = 1;
};

}  // namespace se
