#pragma once

// The game window's place on the screen as the window manager sees it: the frame it draws
// around the window, the window's outer size, the primary screen, and whether the player may
// resize it. Main thread only (the window system's thread).

#include "platform/WindowMessages.h"

namespace desktop {

// The window's outer size: the client area plus the window manager's frame around it (no frame
// without a window manager). False, leaving the outputs alone, when there is no window.
bool outerWindowSize(WindowHandle window, int* width, int* height);

// The height of the primary monitor's current video mode in pixels; 0 when it is unknown.
int primaryScreenHeight();

// Lets the player resize the window, still without a maximize function.
void allowResizeWithoutMaximize(WindowHandle window);

}  // namespace desktop
