/*
 * Fixes an event's type at construction; reset() clears only per-dispatch state.
 */
#include "engine/base/Event.h"

namespace gale {

Event::Event(Type type) : _type(type) {}

Event::~Event() = default;

void Event::reset() {
  _isStopped = false;
  _currentTarget = nullptr;
}

}  // namespace gale
