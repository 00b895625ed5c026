#pragma once

// What a bound engine object holds (gale::Ref::getHeldMemory: decoded pixels, a texture's
// storage, a response body) reaches V8 as its script object's external memory
// (se::Object::setExternalMemory), so a game that makes such objects and drops them gets them
// collected before the memory piles up. The binding helpers report it when they bind a native;
// the watcher reports every later change of a bound native.

#include "bindings/jsbridge/v8/object.h"
#include "engine/base/Ref.h"

namespace jsb {

// Sets `object`'s external memory to what `native`, bound to it, holds now.
inline void reportHeldMemory(se::Object* object, const gale::Ref* native) {
  object->setExternalMemory(native->getHeldMemory());
}

// Installs the engine's held-memory watcher (installing again changes nothing). It hears only
// of changes on the main thread, the script engine's: an object another thread changes is that
// thread's own, bound to script (and reported) once it has come to the main thread.
void watchHeldMemory();

}  // namespace jsb
