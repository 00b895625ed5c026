#include "box2d/b2_object_destroyed.h"

namespace {
// Written at registration on the thread that runs the physics; read by the same thread.
b2ObjectDestroyedHook s_objectDestroyedHook = nullptr;
}  // namespace

void b2SetObjectDestroyedHook(b2ObjectDestroyedHook hook) { s_objectDestroyedHook = hook; }

void b2NotifyObjectDestroyed(void* object, int32 kind, const char* typeName) {
  if (s_objectDestroyedHook) s_objectDestroyedHook(object, kind, typeName);
}
