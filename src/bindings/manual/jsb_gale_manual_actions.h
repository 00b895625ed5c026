#pragma once

// The action helpers, step 4 of registration entry 5 (js_gale_manual_registerActions, declared
// with the entry): on ge.ActionInterval's prototype repeat, repeatForever, _speed and easing,
// which wrap the action in a Repeat, a RepeatForever, a Speed or an ease and rebind the same
// script object to the wrapper (its prototype stays, its native becomes the wrapper);
// ge.CallFunc.create and initWithFunction (an instant action that calls a script function);
// create and initWithDuration of the Bezier moves and the splines, which take arrays of {x, y}
// points. Their reports name the entry's unit, src/bindings/manual/jsb_gale_manual.cpp, with
// fixed line numbers.

#include <type_traits>

#include "bindings/manual/jsb_template.h"
#include "engine/actions/Action.h"

// A rebound action object keeps the prototype of its first native's class, so the members of
// every action class check that the native is of their class.
template <typename T>
struct jsb::NativeMayBeRebound<T, std::enable_if_t<std::is_base_of<gale::Action, T>::value>>
    : std::true_type {};
