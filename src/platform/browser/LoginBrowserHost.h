#pragma once

#include <functional>
#include <string>

namespace desktop {

// What the login browser needs from the game's process, handed to it as plain functions so that
// the browser (and the window toolkit it brings) can live in a module of its own, loaded when
// the first login starts. Every member may be empty: the browser then runs on its own (the
// display named by DISPLAY, no game window to stay above, no application loop to pump it, logs
// on standard error), as the browser's tests run it.
struct LoginBrowserHost {
  // The X display the game window is on ("" when there is none).
  std::function<std::string()> displayName;
  // The game window's X11 id, 0 when there is none.
  std::function<unsigned long()> gameWindow;
  // Turns the game window's input on or off.
  std::function<void(bool enabled)> setGameInput;
  // Runs `pump` on every pass of the application's loop until removed; 0 when nothing runs it.
  std::function<int(std::function<void()> pump)> addEventPump;
  std::function<void(int id)> removeEventPump;
  // Writes one line to the engine's log.
  std::function<void(const std::string& line)> log;
};

}  // namespace desktop
