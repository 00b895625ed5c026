/*
 * Builds a named event with its own copy of the name.
 */
#include "engine/base/EventCustom.h"

namespace gale {

EventCustom::EventCustom(const std::string& eventName)
    : Event(Type::CUSTOM), _eventName(eventName) {}

}  // namespace gale
