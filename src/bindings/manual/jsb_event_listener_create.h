#pragma once

// Step 3 of registration entry 5: the static create() of the seven listener classes, which make
// engine listeners that call script.
//
// Mouse, touch (one by one, all at once), keyboard and focus listeners look their handlers up by
// name on the listener's script object at every event ("onMouseDown", "onTouchBegan",
// "onTouchesMoved", "_onKeyPressed", "onFocusChanged"...), so handlers may be set, replaced or
// removed at any time. Acceleration and custom listeners call the function given to create. The
// native callbacks keep only the listener's serial: a clone shares the handlers of the listener
// it was made from, for as long as that one lives.
//
// The reports of these functions name registration entry 5's unit and fixed line numbers.

namespace se {
class Object;
}

bool js_gale_manual_registerEventListeners(se::Object* global);
