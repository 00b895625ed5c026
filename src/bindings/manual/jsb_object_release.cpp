#include "bindings/manual/jsb_object_release.h"

#include <v8.h>

#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/CleanupTask.h"

namespace jsb {

void releaseDetachedScriptObject(se::Object* object) {
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  if (!object || !engine->isValid() || engine->isInCleanup()) return;
  v8::HandleScope scope(engine->getIsolate());
  engine->flushPendingException();
  object->clearPrivateData(false);
  object->unrootAndRelease();
}

bool unbindDestroyedNative(void* native) {
  auto it = se::NativePtrToObjectMap::find(native);
  if (it == se::NativePtrToObjectMap::end()) return false;
  se::Object* object = it->second;
  se::NativePtrToObjectMap::erase(it);
  if (!se::ScriptEngine::getInstance()->inGarbageCollection()) {
    releaseDetachedScriptObject(object);
    return true;
  }
  // A finalizer runs: V8 must not be touched now. The task keeps the se::Object itself alive
  // until it runs. An object without a native by then was collected meanwhile (an unrooted
  // wrapper) and its collection already gave the binding's reference back.
  object->incRef();
  CleanupTask::pushToAutoreleasePool([object] {
    if (object->getPrivateData()) releaseDetachedScriptObject(object);
    object->decRef();
  });
  return true;
}

}  // namespace jsb
