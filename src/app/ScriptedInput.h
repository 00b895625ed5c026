#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gale {
class Application;
}

// Input read from a file and played into the game window as if the user made it (the velquist
// switch --input). One line per input, "FRAME KIND ARGS", FRAME being the pass of the run loop
// (0 is the first; passes count on while animation is stopped) at whose start it enters:
//   mouse-move X Y               the cursor, in window pixels from the top left
//   mouse-down left|right|middle
//   mouse-up left|right|middle
//   scroll DX DY                 wheel offsets (DY > 0: up)
//   key-down NAME                a GLFW key name ("A", "SPACE", "LEFT_SHIFT"...); again while the
//                                key is down: a repeat. Shift, Control, Alt and Super keys held
//                                down are the modifiers of later keys and buttons
//   key-up NAME
//   type TEXT                    each character of TEXT (UTF-8, the rest of the line) typed: the
//                                window's character entry, as the keyboard's text input gives it
//   accel X Y Z                  an accelerometer sample
//   focus-lost                   the window loses the keyboard focus
//   iconify | restore            the window is iconified / restored
// Blank lines and lines starting with '#' are skipped. Everything but accel enters through the
// window's own event entries (GLViewImpl's WindowEvents), exactly where real input enters; the
// window system's own input is ignored meanwhile.
class ScriptedInput {
 public:
  // Reads the file; false with a message naming the file and line on the first bad line.
  bool load(const std::string& path, std::string* error);
  // Plays the lines of `pass` into the application's window.
  void play(uint64_t pass, gale::Application& app);
  bool empty() const { return _lines.empty(); }

 private:
  struct Line {
    uint64_t pass;
    std::string kind;
    double a = 0, b = 0, c = 0;  // numbers, or the button / GLFW key in `a`
    std::u32string text;         // what "type" types
    int lineNumber = 0;
  };
  static bool parse(const std::string& text, int lineNumber, Line* line, std::string* error);

  std::vector<Line> _lines;  // in pass order, file order within a pass
  std::size_t _next = 0;
  std::vector<int> _keysDown;
  bool _warnedNoWindow = false;
};
