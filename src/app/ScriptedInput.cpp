/*
 * Plays a prepared list of inputs into the window's own event entries. load parses the whole file
 * up front and sorts it by pass; play, called with a pass number that must not go down, works
 * through the list with _next and never goes back. The keys the list holds down are tracked in
 * _keysDown, which supplies the modifier bits and tells a first press from a repeat. Only
 * accelerometer samples go around the window, straight to the WindowInput.
 */
#include "app/ScriptedInput.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/platform/Application.h"
#include "engine/platform/FontFaces.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/platform/WindowInput.h"

namespace {

bool readNumbers(std::istringstream& in, int count, double* out) {
  for (int i = 0; i < count; ++i) {
    // A number that is missing, malformed or not finite fails the whole line.
    if (!(in >> out[i]) || !std::isfinite(out[i])) return false;
  }
  return true;
}

// The modifier bits the window system reports with a key or button while these keys are down.
int modifiersHeld(const std::vector<int>& keysDown) {
  int mods = 0;
  for (int key : keysDown) {
    // Left and right keys set the same bit, so with both Shift keys down, releasing one leaves
    // GLFW_MOD_SHIFT set.
    if (key == GLFW_KEY_LEFT_SHIFT || key == GLFW_KEY_RIGHT_SHIFT) mods |= GLFW_MOD_SHIFT;
    if (key == GLFW_KEY_LEFT_CONTROL || key == GLFW_KEY_RIGHT_CONTROL) mods |= GLFW_MOD_CONTROL;
    if (key == GLFW_KEY_LEFT_ALT || key == GLFW_KEY_RIGHT_ALT) mods |= GLFW_MOD_ALT;
    if (key == GLFW_KEY_LEFT_SUPER || key == GLFW_KEY_RIGHT_SUPER) mods |= GLFW_MOD_SUPER;
  }
  return mods;
}

int buttonForName(const std::string& name) {
  if (name == "left") return GLFW_MOUSE_BUTTON_LEFT;
  if (name == "right") return GLFW_MOUSE_BUTTON_RIGHT;
  if (name == "middle") return GLFW_MOUSE_BUTTON_MIDDLE;
  // No GLFW button is negative, so parse can take -1 as an unknown name.
  return -1;
}

}  // namespace

bool ScriptedInput::parse(const std::string& text, int lineNumber, Line* line, std::string* error) {
  std::istringstream in(text);
  std::string pass;
  in >> pass >> line->kind;
  line->lineNumber = lineNumber;
  char* end = nullptr;
  line->pass = std::strtoull(pass.c_str(), &end, 10);
  // The whole word must be digits: "12x" stops at the x. The minus sign needs its own test because
  // strtoull accepts "-1" and wraps it to a huge value.
  if (pass.empty() || *end != '\0' || pass[0] == '-') {
    *error = "the line does not start with a pass number";
    return false;
  }
  double numbers[3] = {0, 0, 0};
  const std::string& kind = line->kind;
  std::string word;
  bool ok = true;
  if (kind == "mouse-move" || kind == "scroll") {
    ok = readNumbers(in, 2, numbers);
  } else if (kind == "accel") {
    ok = readNumbers(in, 3, numbers);
  } else if (kind == "mouse-down" || kind == "mouse-up") {
    ok = static_cast<bool>(in >> word) && buttonForName(word) >= 0;
    // Buttons and keys travel as doubles in the same slot as coordinates; play casts them back to
    // int.
    numbers[0] = buttonForName(word);
  } else if (kind == "key-down" || kind == "key-up") {
    ok = static_cast<bool>(in >> word) && gale::WindowInput::glfwKeyForName(word) >= 0;
    numbers[0] = gale::WindowInput::glfwKeyForName(word);
  } else if (kind == "type") {
    std::string rest;
    std::getline(in, rest);
    bool valid = true;
    // The stream stopped right after the word "type", so rest still begins with the separating
    // space, and exactly one character is cut off. With two spaces before "hi", the text typed is
    // " hi".
    line->text = gale::decodeUtf8(rest.empty() ? rest : rest.substr(1), &valid);
    if (!valid || line->text.empty()) {
      *error = "\"type\" needs UTF-8 text after one space";
      return false;
    }
  } else if (kind != "focus-lost" && kind != "iconify" && kind != "restore") {
    *error = "unknown input \"" + kind + "\"";
    return false;
  }
  // Rejects extra words, such as a third number after "mouse-move 3 4". For "type" the stream is
  // already at its end, so this finds nothing.
  if (ok && in >> word) ok = false;  // nothing may follow
  if (!ok) {
    *error = "bad arguments for \"" + kind + "\"";
    return false;
  }
  line->a = numbers[0];
  line->b = numbers[1];
  line->c = numbers[2];
  return true;
}

bool ScriptedInput::load(const std::string& path, std::string* error) {
  std::ifstream file(path);
  if (!file) {
    *error = "cannot read the input file " + path;
    return false;
  }
  std::string text;
  int lineNumber = 0;
  while (std::getline(file, text)) {
    ++lineNumber;
    const std::size_t start = text.find_first_not_of(" \t\r");
    // A '#' after leading blanks also starts a comment. Counting '\r' as blank lets empty lines of
    // a CRLF file pass.
    if (start == std::string::npos || text[start] == '#') continue;
    Line line;
    std::string message;
    if (!parse(text, lineNumber, &line, &message)) {
      *error = path + ":" + std::to_string(lineNumber) + ": " + message;
      return false;
    }
    _lines.push_back(line);
  }
  // The file need not be in pass order, but play depends on it. A stable sort keeps lines of the
  // same pass as written, so a key-down stays ahead of its key-up.
  std::stable_sort(_lines.begin(), _lines.end(),
                   [](const Line& x, const Line& y) { return x.pass < y.pass; });
  return true;
}

void ScriptedInput::play(uint64_t pass, gale::Application& app) {
  // Only the file's input reaches the game: the window's own events would depend on what else
  // happens on the display (another window taking the focus, the pointer's position).
  if (gale::WindowInput* input = app.getWindowInput()) {
    // Repeated on each call, so a view that appears later is covered too.
    if (gale::GLViewImpl* view = input->getView()) view->setUserInputIgnored(true);
  }
  // Takes every line that is due, not just those of this exact pass: if the first call is for pass
  // 7, lines for passes 3 and 7 both enter now.
  for (; _next < _lines.size() && _lines[_next].pass <= pass; ++_next) {
    const Line& line = _lines[_next];
    // Looked up again for each line, because the handlers run by the line before may have changed
    // the window.
    gale::WindowInput* input = app.getWindowInput();
    gale::GLViewImpl* view = input ? input->getView() : nullptr;
    if (line.kind == "accel") {
      if (input) input->dispatchAcceleration(line.a, line.b, line.c);
      continue;
    }
    if (!view) {
      if (!_warnedNoWindow)
        std::fprintf(stderr, "velquist: no game window: the scripted window input is dropped\n");
      // The warning is given once. Dropped lines count as played, since the loop still advances,
      // so they do not enter later when a window exists.
      _warnedNoWindow = true;
      continue;
    }
    // A copy: a handler may change the view's entries.
    const gale::WindowEvents events = view->getWindowEvents();
    const int code = static_cast<int>(line.a);
    if (line.kind == "mouse-move") {
      if (events.cursorMove) events.cursorMove(line.a, line.b);
    } else if (line.kind == "mouse-down" || line.kind == "mouse-up") {
      const int action = line.kind == "mouse-down" ? GLFW_PRESS : GLFW_RELEASE;
      if (events.mouseButton) events.mouseButton(code, action, modifiersHeld(_keysDown));
    } else if (line.kind == "scroll") {
      if (events.scroll) events.scroll(line.a, line.b);
    } else if (line.kind == "key-down" || line.kind == "key-up") {
      // As the window system does, a key's own press or release is reported with the modifiers
      // held before it.
      const int mods = modifiersHeld(_keysDown);
      auto held = std::find(_keysDown.begin(), _keysDown.end(), code);
      int action = GLFW_RELEASE;
      if (line.kind == "key-down") {
        // Two key-down lines for "A" give a press and then a repeat, while _keysDown holds the key
        // once, so a single key-up clears it.
        action = held == _keysDown.end() ? GLFW_PRESS : GLFW_REPEAT;
        if (held == _keysDown.end()) _keysDown.push_back(code);
      } else if (held != _keysDown.end()) {
        _keysDown.erase(held);
      }
      // For LEFT_SHIFT down, A down, LEFT_SHIFT up, the modifiers reported are 0, GLFW_MOD_SHIFT
      // and GLFW_MOD_SHIFT. A key-up for a key that is not down is still sent as a release.
      if (events.key) events.key(code, 0, action, mods);
    } else if (line.kind == "type") {
      for (char32_t c : line.text) {
        if (events.character) events.character(static_cast<unsigned int>(c));
      }
    } else if (line.kind == "focus-lost") {
      if (events.focus) events.focus(false);
    } else if (line.kind == "iconify" || line.kind == "restore") {
      if (events.iconify) events.iconify(line.kind == "iconify");
    }
  }
}
