#pragma once

#include <utility>

namespace gale {

// The end of an action factory: the new action autoreleased when its init succeeded, else
// released and null.
template <typename T>
T* autoreleasedOrNull(T* action, bool initialised) {
  if (!initialised) {
    action->release();
    return nullptr;
  }
  action->autorelease();
  return action;
}

// A new autoreleased T initialised by initWithDuration(args...), or null when that refuses.
template <typename T, typename... Args>
T* createWithDuration(Args&&... args) {
  T* action = new T();
  return autoreleasedOrNull(action, action->initWithDuration(std::forward<Args>(args)...));
}

// A new autoreleased action of type T built by its default constructor.
template <typename T>
T* autoreleasedNew() {
  T* action = new T();
  action->autorelease();
  return action;
}

}  // namespace gale
