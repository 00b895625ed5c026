#include "engine/base/Ref.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"

namespace gale {

Ref::~Ref() = default;

void Ref::retain() { ++_referenceCount; }

void Ref::release() {
  if (_referenceCount == 0) {
    log("Ref::release: object %p released with a reference count of 0", static_cast<void*>(this));
    return;
  }
  if (--_referenceCount == 0) {
    delete this;
  }
}

Ref* Ref::autorelease() {
  PoolManager::getInstance()->getCurrentPool()->addObject(this);
  return this;
}

}  // namespace gale
