#pragma once

#include <string>

#include "engine/base/InputCodes.h"
#include "engine/math/Vec2.h"

namespace gale {

class EventAcceleration;
class EventKeyboard;
class EventMouse;
class EventTouch;
class GLView;
class GLViewImpl;
class Touch;

// Turns a window's raw input (WindowEvents of a GLViewImpl: GLFW codes, window pixels from the
// top left) into engine events on the director's event dispatcher:
//   - mouse: EventMouse DOWN, UP, MOVE and SCROLL; the cursor in engine coordinates (points of
//     the design resolution, y up), the wheel offsets as the window gives them;
//   - touches: the left button is touch 0. A press inside the viewport begins it, moves while the
//     button is held move it, the release ends it; losing the window's focus, a close request and
//     cancelTouch() (the application calls it before a restart) cancel it. For each input the
//     touch event goes before the mouse event;
//   - keys: EventKeyboard pressed (again at every repeat while held) and released, with the key
//     codes of InputCodes.h; keys without a code are dropped;
//   - accelerometer samples: dispatchAcceleration;
//   - typed text: the window's characters go to the input method (IMEDispatcher) as UTF-8, and
//     every key pressed or repeated reaches it, with the modifiers held, before its key event
//     (IMEDispatcher::dispatchKeyPress: Enter, Backspace, Delete and the control keys).
// Window pixels become view points through the view's zoom factor, viewport and scale; without a
// design resolution the view's frame is the viewport at scale 1.
//
// One event object per kind is reset and reused for every input; a touch object lives from its
// press to its release. Everything runs on the main thread (from the view's event polling).
class WindowInput {
 public:
  WindowInput();
  ~WindowInput();
  WindowInput(const WindowInput&) = delete;
  WindowInput& operator=(const WindowInput&) = delete;

  // Takes the view's input entries (key, character, mouse button, cursor, scroll, focus, close
  // request; the others stay) and gives them back from a view attached before. Null detaches.
  void attach(GLViewImpl* view);
  GLViewImpl* getView() const { return _view; }

  // The entries the window calls (GLFW button, key and action codes; window pixels).
  void onMouseButton(int button, int action, int mods);
  void onCursorMove(double x, double y);
  void onScroll(double dx, double dy);
  void onKey(int key, int scancode, int action, int mods);
  // A typed character (Unicode code point): text for the attached IMEDelegate.
  void onCharacter(unsigned int codepoint);
  void onFocus(bool focused);
  void onCloseRequested();
  void dispatchAcceleration(double x, double y, double z);
  // Cancels the touch in progress, if any.
  void cancelTouch();
  bool isTouching() const { return _touch != nullptr; }

  // The window pixel as a view point (origin top left, y down); false when it lies outside the
  // viewport (the point is still given).
  bool windowPixelToView(double x, double y, Vec2* viewPoint) const;

  // GLFW key names ("A", "SPACE", "LEFT_SHIFT", "KP_ENTER"; the "GLFW_KEY_" prefix may be given)
  // and GLFW key codes; -1 for an unknown name.
  static int glfwKeyForName(const std::string& name);
  static KeyCode keyCodeForGlfwKey(int glfwKey);

 private:
  void dispatchMouse(MouseEventType type, int button, bool markStart, float scrollX = 0.0f,
                     float scrollY = 0.0f);
  void dispatchTouch(int code);
  int heldButton() const;

  GLViewImpl* _view = nullptr;  // retained while attached
  double _cursorX = 0.0;
  double _cursorY = 0.0;
  unsigned _buttonsDown = 0;  // bit per GLFW button
  Touch* _touch = nullptr;    // the left button's touch while it is down
  EventMouse* _mouseEvent;
  EventTouch* _touchEvent;
  EventKeyboard* _keyEvent;
  EventAcceleration* _accelerationEvent;
};

}  // namespace gale
