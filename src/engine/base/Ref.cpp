#include "engine/base/Ref.h"

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"

namespace gale {

namespace {
Ref::CountWatcher gCountWatcher = nullptr;
Ref::HeldMemoryWatcher gHeldMemoryWatcher = nullptr;
}  // namespace

Ref::~Ref() = default;

void Ref::setCountWatcher(CountWatcher watcher) { gCountWatcher = watcher; }

void Ref::setHeldMemoryWatcher(HeldMemoryWatcher watcher) { gHeldMemoryWatcher = watcher; }

void Ref::heldMemoryChanged() {
  if (gHeldMemoryWatcher != nullptr) gHeldMemoryWatcher(this);
}

void Ref::retain() {
  ++_referenceCount;
  if (_countWatched && gCountWatcher != nullptr) gCountWatcher(this);
}

void Ref::release() {
  if (_referenceCount == 0) {
    log("Ref::release: object %p released with a reference count of 0", static_cast<void*>(this));
    return;
  }
  if (--_referenceCount == 0) {
    delete this;
    return;
  }
  if (_countWatched && gCountWatcher != nullptr) gCountWatcher(this);
}

Ref* Ref::autorelease() {
  PoolManager::getInstance()->getCurrentPool()->addObject(this);
  return this;
}

}  // namespace gale
