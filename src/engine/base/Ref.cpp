#include "engine/base/Ref.h"

#include <atomic>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Log.h"
#include "engine/base/MainThread.h"

namespace gale {

namespace {
Ref::CountWatcher gCountWatcher = nullptr;
// Installed by the bindings at every start of the script engine, while workers decode.
std::atomic<Ref::HeldMemoryWatcher> gHeldMemoryWatcher{nullptr};
}  // namespace

Ref::~Ref() = default;

void Ref::setCountWatcher(CountWatcher watcher) { gCountWatcher = watcher; }

void Ref::setHeldMemoryWatcher(HeldMemoryWatcher watcher) { gHeldMemoryWatcher.store(watcher); }

void Ref::heldMemoryChanged() {
  // An object changing on another thread is that thread's own (a picture a worker decodes): no
  // script object is bound to it, and the binding made when the object has come to the main
  // thread (MainThread::post) reports what it holds. So workers stop here, having read nothing
  // but the main thread's id.
  if (!MainThread::isCurrent()) return;
  if (HeldMemoryWatcher watcher = gHeldMemoryWatcher.load()) watcher(this);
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
