#pragma once

namespace gale {

// The end of an engine factory: the new object autoreleased when its init succeeded, else
// released and null.
template <typename T>
T* autoreleasedOrNull(T* object, bool initialised) {
  if (!initialised) {
    object->release();
    return nullptr;
  }
  object->autorelease();
  return object;
}

}  // namespace gale
