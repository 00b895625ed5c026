#pragma once

#include <functional>
#include <string>

#include "engine/platform/GLView.h"

struct GLFWwindow;

namespace gale {

// What the window reports to the rest of the program. Every member may be empty. Input is passed
// on raw (GLFW key, button, action and modifier codes; cursor positions in window pixels from
// the top left); turning it into engine events is the input layer's job.
struct WindowEvents {
  std::function<void(bool iconified)> iconify;  // the application's background/foreground
  std::function<void(bool focused)> focus;
  // The window's new size in window pixels, seen before the view adopts it as its frame size.
  // The handler may change it (to keep an aspect ratio): the window is then resized to match.
  std::function<void(int& width, int& height)> resize;
  std::function<void()> closeRequested;
  std::function<void(int key, int scancode, int action, int mods)> key;
  std::function<void(unsigned int codepoint)> character;
  std::function<void(int button, int action, int mods)> mouseButton;
  std::function<void(double x, double y)> cursorMove;
  std::function<void(double dx, double dy)> scroll;
};

// The desktop window: a GLFW window on X11 with an OpenGL compatibility context built from
// GLView::getGLContextAttrs(), GLEW initialised, and no maximize function (the window manager
// is asked not to offer it, and a maximized window is restored).
class GLViewImpl : public GLView {
 public:
  // A window of rect.size frame pixels (times frameZoomFactor window pixels), titled `viewName`;
  // autoreleased. Null, with a logged reason, when there is no display or no suitable context.
  static GLViewImpl* createWithRect(const std::string& viewName, const Rect& rect,
                                    float frameZoomFactor = 1.0f, bool resizable = false);

  ~GLViewImpl() override;

  bool isOpenGLReady() override { return _window != nullptr; }
  Size getFrameBufferSize() const override;
  // Destroys the window and its context; windowShouldClose() is true afterwards.
  void end() override;
  void swapBuffers() override;
  bool windowShouldClose() override;
  // Runs the window system's event handlers; a nested call from inside a handler does nothing.
  void pollEvents() override;
  // Returns as soon as an event arrives or the main loop is woken (wakeMainLoop), or after
  // `seconds`.
  void waitEvents(double seconds) override;
  void setCursorVisible(bool visible) override;
  void setClipboardText(const std::string& text) override;
  std::string getClipboardText() override;

  // Resizes the window to the frame size times the zoom factor. A window side past
  // getMaxWindowSide() pixels is refused with a logged line, and nothing changes.
  void setFrameSize(float width, float height) override;
  void setFrameZoomFactor(float zoomFactor) override;

  void setWindowEvents(WindowEvents events) { _events = std::move(events); }
  const WindowEvents& getWindowEvents() const { return _events; }
  // While set, what the window system reports of keys, the pointer, focus and iconifying is
  // dropped: a program that plays its own input into the entries above (tests) then gets the
  // same events on every run, whatever other windows do meanwhile.
  void setUserInputIgnored(bool ignored) { _userInputIgnored = ignored; }
  // Resizes the window (window pixels); for a resize handler that keeps an aspect ratio.
  void setWindowSize(int width, int height);
  // The longest window side in pixels that the GL context can draw and X can make: the
  // smaller of the context's largest viewport and X's largest window coordinate.
  int getMaxWindowSide() const { return _maxWindowSide; }

  // While input is disabled (as under a window that owns the player's attention), the key,
  // character, mouse and scroll events are dropped; resize, focus and close still arrive.
  void setInputEnabled(bool enabled) { _inputEnabled = enabled; }
  bool isInputEnabled() const { return _inputEnabled; }

  GLFWwindow* getNativeWindow() const { return _window; }
  // The X11 window id and Display* (0 and null when there is no window).
  unsigned long getX11Window() const;
  // Asks the window manager to offer no maximize function (done at creation; idempotent).
  void removeMaximizeFunction();
  void* getX11Display() const;

 protected:
  GLViewImpl();
  bool initWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor,
                    bool resizable);

 private:
  // X keeps window sizes and positions in 16 bits.
  static constexpr int kMaxXWindowSide = 32767;
  static bool acquireGlfw();
  static void releaseGlfw();
  void destroyWindow();
  void installCallbacks();
  void onWindowSize(int width, int height);
  // False, with a logged line naming `what`, when a frame of `width` x `height` at `zoom`
  // would make a window side longer than getMaxWindowSide().
  bool windowFits(const char* what, float width, float height, float zoom) const;
  // Whether the player's keys, mouse and scroll reach the handlers now.
  bool takesInput() const { return _inputEnabled && !_userInputIgnored; }

  GLFWwindow* _window = nullptr;
  int _maxWindowSide = kMaxXWindowSide;
  unsigned _contextGeneration = 0;
  bool _holdsGlfw = false;
  bool _ended = false;
  bool _inPollEvents = false;
  bool _inputEnabled = true;
  WindowEvents _events;
  bool _userInputIgnored = false;
};

}  // namespace gale
