#pragma once

// Step 7 of registration entry 5: the director's event dispatcher roots the script object of
// every touch of a touch event with the BEGAN code before the event is dispatched (making a
// ge.Touch for a touch that has none), and unroots them after an ENDED or CANCELLED event. So
// every handler of a touch sequence sees the same ge.Touch, with whatever script set on it,
// however often the collector runs in between.
//
// A touch is rooted at most once per sequence: a second BEGAN for a touch that is still rooted
// changes nothing, so the ENDED that follows always lets it go. Roots do not outlive the script
// engine: the record of rooted touches is dropped at its cleanup.

void js_gale_manual_registerTouchDispatchHooks();
