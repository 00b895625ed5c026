#include "bindings/manual/jsb_held_memory.h"

#include "bindings/jsbridge/v8/mapping.h"

namespace jsb {

namespace {

// Runs on the main thread only (Ref::heldMemoryChanged), which is the script engine's; it asks
// nothing of the engine itself, which may be gone (a texture released at exit after it).
void heldMemoryChanged(gale::Ref* native) {
  // The plain lookup: the one of NativePtrToObjectMap runs queued finalizations, which must not
  // happen inside the engine member that reports the change. A collected object waiting for its
  // finalization gives its amount back then.
  se::NativePtrToObjectMap::Map* map = se::NativePtrToObjectMap::instance();
  if (map == nullptr) return;
  auto it = map->find(static_cast<void*>(native));
  if (it == map->end() || it->second->isReleased()) return;
  reportHeldMemory(it->second, native);
}

}  // namespace

void watchHeldMemory() { gale::Ref::setHeldMemoryWatcher(heldMemoryChanged); }

}  // namespace jsb
