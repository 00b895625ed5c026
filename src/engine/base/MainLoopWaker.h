#pragma once

namespace gale {

// Wakes the main loop from its wait between frames, from any thread, so work finished on another
// thread is picked up at once instead of at the next frame. Waking signals a descriptor that the
// loop's waits watch (waitForMainLoopWake; the window layer watches it next to its display
// connection), so no message makes a trip through the window system; a waker installed for a
// wait that cannot watch it is called as well.
void setMainLoopWaker(void (*waker)());
void wakeMainLoop();

// Waits until the loop is woken, `fd` (when not negative) has input, or `seconds` have passed
// (not positive: only looks), and takes the wake-ups so far: a wake-up that came before the wait
// ends it at once. True when woken or when `fd` has input. Main thread.
bool waitForMainLoopWake(double seconds, int fd = -1);

}  // namespace gale
