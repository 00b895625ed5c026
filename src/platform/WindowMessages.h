#pragma once

// Window messages on the game window: the desktop services' view of the window's events as the
// messages {message, wParam, lParam} of a classic window procedure, with an ordered table of
// hooks that see (and may change) every message before the engine handles it.
//
// The game window is the director's GLFW view. Its events become messages:
//   kWmSize       the view's resize handler: wParam kSizeRestored, lParam the new client width
//                 (low 16 bits) and height (high 16 bits); the size the engine handling is left
//                 with is the size the view adopts (and resizes the window to)
//   kWmClose      a close request (the window's close button); the engine handling closes the
//                 window, so a hook that changes the message keeps it open
//   kMmMciNotify  posted by services from any thread (postWindowMessage)
// The engine's own handling of each message plays the part of the previous window procedure: the
// handlers the view had before the chain was installed, then the engine's default.
//
// One thread: the main (gale) thread, where the window's events arrive. Only postWindowMessage
// and runOnGaleThread may be called from other threads.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace gale {
class GLViewImpl;
}

namespace desktop {

using WindowHandle = gale::GLViewImpl*;

constexpr uint32_t kWmSize = 0x0005;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kMmMciNotify = 0x03B9;
constexpr uint64_t kSizeRestored = 0;

// lParam of a size message: width in the low 16 bits, height in the next 16.
constexpr int64_t packSize(int width, int height) {
  return static_cast<int64_t>((static_cast<uint32_t>(height) & 0xFFFFu) << 16 |
                              (static_cast<uint32_t>(width) & 0xFFFFu));
}
constexpr int sizeWidth(int64_t lParam) { return static_cast<int>(lParam & 0xFFFF); }
constexpr int sizeHeight(int64_t lParam) { return static_cast<int>((lParam >> 16) & 0xFFFF); }

// Sees a message before the window's own handling; may change the three values, and what it
// leaves is what later hooks and the engine's handling receive.
using WindowMessageHook =
    std::function<void(WindowHandle window, uint32_t& message, uint64_t& wParam, int64_t& lParam)>;
// A window procedure: handles one message and gives its result.
using WindowProcedure =
    std::function<int64_t(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam)>;

// The hooks by id, walked in ascending id order. Entries are never removed.
class WindowHookTable {
 public:
  // Inserts the hook under `id`; false (and no change) for an empty hook or an id in use: the
  // first hook registered under an id stays.
  bool add(int id, WindowMessageHook hook);
  // The hooks in ascending id order, copied.
  std::vector<WindowMessageHook> ordered() const;
  size_t size() const { return _hooks.size(); }

 private:
  std::map<int, WindowMessageHook> _hooks;
};

// The hook table of one window and the chain that runs it: installed on the window (its resize
// and close handlers replaced by ones that send the messages through the hooks) by the first
// insertion made while the window exists, and never taken off again.
class WindowMessageChain {
 public:
  // `currentWindow` gives the window to install on (null while there is none).
  explicit WindowMessageChain(std::function<WindowHandle()> currentWindow);
  ~WindowMessageChain();
  WindowMessageChain(const WindowMessageChain&) = delete;
  WindowMessageChain& operator=(const WindowMessageChain&) = delete;

  // The game window's chain, over the director's view.
  static WindowMessageChain& instance();

  // Registers the hook (see WindowHookTable::add); after an insertion, installs the chain when
  // it is not installed yet and a window exists.
  void addHook(int id, WindowMessageHook hook);
  // The installed procedure: every hook in id order on a copy of the table (a hook may add
  // hooks), then the previous procedure with the values as the hooks left them.
  int64_t hookedWindowProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  // A message through the window's current procedure: the chain when it is installed on that
  // window, else the engine's handling alone.
  int64_t send(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

  WindowHandle installedWindow() const { return _installedOn; }

 private:
  void install(WindowHandle window);
  int64_t engineWindowProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

  std::function<WindowHandle()> _currentWindow;
  WindowHookTable _hooks;
  WindowHandle _installedOn = nullptr;
  WindowProcedure _previous;
  // The width and height a resize in progress will adopt.
  int* _resizeWidth = nullptr;
  int* _resizeHeight = nullptr;
};

// The game window's chain (WindowMessageChain::instance()):
void addWindowHook(int id, WindowMessageHook hook);
int64_t hookedWindowProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

// The director's window; null when there is no view or its window is closed.
WindowHandle getGLWindowHandle();
// Runs the function on the gale (main loop) thread, during the next frame, through the
// application's main-thread queue (gale::MainThread): no scheduler is read here. Any thread.
void runOnGaleThread(std::function<void()> function);
// Sends the message to the game window from the gale thread, during the next frame (dropped
// when there is no window then). Any thread.
void postWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam);

}  // namespace desktop
