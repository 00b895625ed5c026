#pragma once

// The two members of the event classes that take a script function, and the script callbacks
// they (and the listener create functions of registration entry 5) hand to the engine.
//
// A kept function is held by the engine's callback. The dispatcher's custom listener roots it for
// as long as the engine keeps the callback; an acceleration listener's is not rooted but kept by
// the listener's script object (jsb::keepWithObject), which lives while the listener is
// registered (through its node, for a scene-graph listener) or script holds it. The `this` of a call is looked up when the call happens: the live
// script object of the dispatcher or listener (a new one when script dropped the old one), or
// none once that native object is gone.

#include <cstdint>
#include <functional>

#include "bindings/jsbridge/v8/se.h"

namespace gale {
class Acceleration;
class Event;
class EventCustom;
}  // namespace gale

// ge.EventDispatcher.prototype.addCustomListener(name, fn): the new ge.EventListenerCustom.
bool js_gale_EventDispatcher_addCustomEventListener(se::CallState& s);
// ge.EventListenerAcceleration.prototype.init(fn): the engine's init result.
bool js_gale_EventListenerAcceleration_init(se::CallState& s);

namespace jsb {

// Calls `fn` (when it is a function) with ({x, y, z, timestamp}, the event), `this` being the
// script object of the acceleration listener `listenerSerial` names. Empty for a non-function.
std::function<void(gale::Acceleration*, gale::Event*)> makeAccelerationCallback(
    const se::Value& fn, uint64_t listenerSerial);

}  // namespace jsb
