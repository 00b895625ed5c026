/*
 * Turns the GLFW view's resize and close events into messages, runs them through the registered
 * hooks and hands what is left to the handling the window had before. addHook() fills the table
 * and, once a window exists, install() swaps the view's two handlers for ones that enter
 * hookedWindowProc(). From there a message goes through the hooks, then _previous, then
 * engineWindowProc(). A resize returns its answer through _resizeWidth and _resizeHeight, which
 * point at the handler's arguments only while the resize handler runs. Messages from other threads
 * are queued for the main thread first.
 */
#include "platform/WindowMessages.h"

#include <GLFW/glfw3.h>

#include <utility>

#include "engine/base/Director.h"
#include "engine/base/MainThread.h"
#include "engine/platform/GLViewImpl.h"

namespace desktop {

bool WindowHookTable::add(int id, WindowMessageHook hook) {
  if (!hook) return false;
  return _hooks.emplace(id, std::move(hook)).second;
}

std::vector<WindowMessageHook> WindowHookTable::ordered() const {
  std::vector<WindowMessageHook> hooks;
  hooks.reserve(_hooks.size());
  for (const auto& entry : _hooks) hooks.push_back(entry.second);
  return hooks;
}

WindowMessageChain::WindowMessageChain(std::function<WindowHandle()> currentWindow)
    : _currentWindow(std::move(currentWindow)) {}

WindowMessageChain::~WindowMessageChain() = default;

WindowMessageChain& WindowMessageChain::instance() {
  // Never destroyed: the window keeps handlers that call into it until the process ends.
  static auto* chain = new WindowMessageChain(getGLWindowHandle);
  return *chain;
}

void WindowMessageChain::addHook(int id, WindowMessageHook hook) {
  if (!_hooks.add(id, std::move(hook))) return;
  if (_installedOn) return;
  // With no window yet the hook just waits in the table; the next accepted hook tries the
  // installation again.
  if (WindowHandle window = _currentWindow ? _currentWindow() : nullptr) install(window);
}

int64_t WindowMessageChain::hookedWindowProc(WindowHandle window, uint32_t message, uint64_t wParam,
                                             int64_t lParam) {
  for (const WindowMessageHook& hook : _hooks.ordered())
    if (hook) hook(window, message, wParam, lParam);
  if (_previous) return _previous(window, message, wParam, lParam);
  return engineWindowProc(window, message, wParam, lParam);
}

int64_t WindowMessageChain::send(WindowHandle window, uint32_t message, uint64_t wParam,
                                 int64_t lParam) {
  // Before installation _installedOn is null, so without the first test a null window would count
  // as the installed one.
  if (window && window == _installedOn) return hookedWindowProc(window, message, wParam, lParam);
  return engineWindowProc(window, message, wParam, lParam);
}

void WindowMessageChain::install(WindowHandle window) {
  // The handlers not replaced below go back to the window as they were.
  gale::WindowEvents events = window->getWindowEvents();
  // What the window did before is the previous procedure: its own resize and close handlers
  // (when it had any) around the engine's handling.
  _previous = [this, previousResize = events.resize, previousClose = events.closeRequested](
                  WindowHandle target, uint32_t message, uint64_t wParam,
                  int64_t lParam) -> int64_t {
    // The earlier resize handler may change both values by reference, so they are packed again for
    // the engine's handling.
    if (message == kWmSize && previousResize) {
      int width = sizeWidth(lParam);
      int height = sizeHeight(lParam);
      previousResize(width, height);
      lParam = packSize(width, height);
    }
    const int64_t result = engineWindowProc(target, message, wParam, lParam);
    if (message == kWmClose && previousClose) previousClose();
    return result;
  };
  events.resize = [this, window](int& width, int& height) {
    // A resize of 1280 by 720 travels as 0x02D00500. If a hook repacks it as 1024 by 576,
    // engineWindowProc() writes those numbers through the two pointers into width and height. The
    // earlier pointers are put back afterwards, so a resize nested in another leaves the outer
    // one's targets intact.
    int* outerWidth = std::exchange(_resizeWidth, &width);
    int* outerHeight = std::exchange(_resizeHeight, &height);
    hookedWindowProc(window, kWmSize, kSizeRestored, packSize(width, height));
    _resizeWidth = outerWidth;
    _resizeHeight = outerHeight;
  };
  events.closeRequested = [this, window] {
    // The window system has already marked the window to close; whether it does is the
    // engine handling's decision (a hook may have turned the message into another one).
    if (GLFWwindow* native = window->getNativeWindow())
      glfwSetWindowShouldClose(native, GLFW_FALSE);
    hookedWindowProc(window, kWmClose, 0, 0);
  };
  window->setWindowEvents(std::move(events));
  _installedOn = window;
}

int64_t WindowMessageChain::engineWindowProc(WindowHandle window, uint32_t message,
                                             uint64_t /*wParam*/, int64_t lParam) {
  switch (message) {
    case kWmSize:
      // Both pointers are null outside the resize handler, so a size message sent then is ignored
      // here.
      if (_resizeWidth && _resizeHeight) {
        *_resizeWidth = sizeWidth(lParam);
        *_resizeHeight = sizeHeight(lParam);
      }
      return 0;
    case kWmClose:
      if (window && window->getNativeWindow())
        glfwSetWindowShouldClose(window->getNativeWindow(), GLFW_TRUE);
      return 0;
    default:
      return 0;
  }
}

void addWindowHook(int id, WindowMessageHook hook) {
  WindowMessageChain::instance().addHook(id, std::move(hook));
}

int64_t hookedWindowProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  return WindowMessageChain::instance().hookedWindowProc(window, message, wParam, lParam);
}

WindowHandle getGLWindowHandle() {
  auto* view = dynamic_cast<gale::GLViewImpl*>(gale::Director::getInstance()->getOpenGLView());
  return view && view->isOpenGLReady() ? view : nullptr;
}

void runOnGaleThread(std::function<void()> function) {
  gale::MainThread::post(std::move(function));
}

void postWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  runOnGaleThread([message, wParam, lParam] {
    if (WindowHandle window = getGLWindowHandle())
      WindowMessageChain::instance().send(window, message, wParam, lParam);
  });
}

}  // namespace desktop
