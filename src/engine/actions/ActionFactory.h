#pragma once

#include <utility>

#include "engine/base/Autoreleased.h"

namespace gale {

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
