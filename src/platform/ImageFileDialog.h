#pragma once

// The player picks an image file: zenity's file selection (found through PATH, started directly
// with a fixed argument list, never through a shell), filtered to PNG, JPG and JPEG files,
// attached to the game window and opening at the last chosen file. It blocks until the player
// answers, as a modal dialog does.
//
// Main thread only.

#include <string>
#include <vector>

namespace desktop {

class ImageFileDialog {
 public:
  explicit ImageFileDialog(std::string program = "zenity");

  // The chosen file's path (UTF-8), or "" when the player cancels, the dialog fails or is not
  // installed, or the path is not UTF-8 (each failure logged). `ownerWindow` is the X11 window
  // the dialog belongs to (0: none).
  std::string choose(unsigned long ownerWindow);

  const std::string& lastPath() const { return _lastPath; }

  // The dialog's arguments after the program's name.
  static std::vector<std::string> arguments(const std::string& lastPath, unsigned long ownerWindow);

 private:
  std::string _program;
  std::string _lastPath;
};

}  // namespace desktop
