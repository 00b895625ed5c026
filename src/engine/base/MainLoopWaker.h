#pragma once

namespace gale {

// Wakes the main loop from its wait between frames, from any thread, so work finished on another
// thread is picked up at once instead of at the next frame. The window layer installs the waker
// while the window system is up and removes it before taking the window system down; without a
// waker, waking does nothing and the work waits for the loop's next pass.
void setMainLoopWaker(void (*waker)());
void wakeMainLoop();

}  // namespace gale
