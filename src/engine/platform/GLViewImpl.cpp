#include "engine/platform/GLViewImpl.h"

// GLEW must come before any other GL header.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

#include "engine/base/Log.h"
#include "engine/base/MainLoopWaker.h"
#include "engine/renderer/GLStateCache.h"

// Last: Xlib's macros (None, Bool, Status...) must not reach the engine headers.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace gale {

namespace {

int s_glfwUsers = 0;

// Motif window-manager hints: which functions and decorations the window manager may offer.
constexpr long kMwmHintsFunctions = 1L << 0;
constexpr long kMwmHintsDecorations = 1L << 1;
constexpr long kMwmFuncResize = 1L << 1;
constexpr long kMwmFuncMove = 1L << 2;
constexpr long kMwmFuncMinimize = 1L << 3;
constexpr long kMwmFuncClose = 1L << 5;
constexpr long kMwmDecorBorder = 1L << 1;
constexpr long kMwmDecorResizeH = 1L << 2;
constexpr long kMwmDecorTitle = 1L << 3;
constexpr long kMwmDecorMenu = 1L << 4;
constexpr long kMwmDecorMinimize = 1L << 5;

void logGlfwError(int code, const char* description) {
  log("GLFW error %d: %s", code, description ? description : "(no description)");
}

// Xlib's own handler ends the process on any protocol error; one refused request (a size the
// server does not take, a window already gone) is logged instead, and the program goes on.
int logXError(Display* display, XErrorEvent* event) {
  char text[256] = {0};
  XGetErrorText(display, event->error_code, text, sizeof text);
  log("X error: %s (request %d.%d, resource 0x%lx)", text, static_cast<int>(event->request_code),
      static_cast<int>(event->minor_code), static_cast<unsigned long>(event->resourceid));
  return 0;
}

// GLFW puts Xlib's default handler back after each of its own guarded requests (window and
// context creation), so the logging handler is installed again after those.
void keepXErrorsLogged() {
  if (glfwGetX11Display() != nullptr) XSetErrorHandler(logXError);
}

GLViewImpl* viewOf(GLFWwindow* window) {
  return static_cast<GLViewImpl*>(glfwGetWindowUserPointer(window));
}

int toPixels(float frameSize, float zoom) {
  return static_cast<int>(std::lround(static_cast<double>(frameSize) * zoom));
}

#if defined(__SANITIZE_ADDRESS__)
// Mesa unloads its driver when the display closes at exit, before the leak checker runs; what the
// driver's own globals still point to would then look leaked. The sanitizer build keeps every
// loaded "_dri.so" module in memory for the life of the process.
void keepGLDriverLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const char* name = info->dlpi_name;
        const size_t length = name != nullptr ? std::strlen(name) : 0;
        if (length > 7 && std::strcmp(name + length - 7, "_dri.so") == 0) {
          dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}
#endif

}  // namespace

GLViewImpl* GLViewImpl::createWithRect(const std::string& viewName, const Rect& rect,
                                       float frameZoomFactor, bool resizable) {
  auto* view = new GLViewImpl();
  if (!view->initWithRect(viewName, rect, frameZoomFactor, resizable)) {
    view->release();
    return nullptr;
  }
  view->autorelease();
  return view;
}

GLViewImpl::GLViewImpl() = default;

GLViewImpl::~GLViewImpl() {
  destroyWindow();
  if (_holdsGlfw) releaseGlfw();
}

void GLViewImpl::destroyWindow() {
  if (!_window) return;
  GLStateCache::getInstance().contextDestroyed(_contextGeneration);
  glfwDestroyWindow(_window);
  _window = nullptr;
}

bool GLViewImpl::acquireGlfw() {
  if (s_glfwUsers == 0) {
    glfwSetErrorCallback(logGlfwError);
    // A failed init leaves GLFW uninitialised, so a later call (with a display) may succeed.
    if (!glfwInit()) return false;
    keepXErrorsLogged();
  }
  ++s_glfwUsers;
  return true;
}

void GLViewImpl::releaseGlfw() {
  if (s_glfwUsers > 0 && --s_glfwUsers == 0) glfwTerminate();
}

bool GLViewImpl::initWithRect(const std::string& viewName, const Rect& rect, float frameZoomFactor,
                              bool resizable) {
  _viewName = viewName;
  if (!(rect.size.width > 0 && rect.size.height > 0 && frameZoomFactor > 0) ||
      !std::isfinite(rect.size.width * rect.size.height * frameZoomFactor)) {
    log("GLViewImpl: refused window size %f x %f at zoom %f", static_cast<double>(rect.size.width),
        static_cast<double>(rect.size.height), static_cast<double>(frameZoomFactor));
    return false;
  }
  if (!acquireGlfw()) {
    const char* display = std::getenv("DISPLAY");
    log("GLViewImpl: cannot open the window \"%s\": no X display available (DISPLAY=%s)",
        viewName.c_str(), display ? display : "unset");
    return false;
  }
  _holdsGlfw = true;

  const GLContextAttrs attrs = getGLContextAttrs();
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);  // compatibility context
  glfwWindowHint(GLFW_RESIZABLE, resizable ? GLFW_TRUE : GLFW_FALSE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // shown once the window-manager hints are set
  glfwWindowHint(GLFW_RED_BITS, attrs.redBits);
  glfwWindowHint(GLFW_GREEN_BITS, attrs.greenBits);
  glfwWindowHint(GLFW_BLUE_BITS, attrs.blueBits);
  glfwWindowHint(GLFW_ALPHA_BITS, attrs.alphaBits);
  glfwWindowHint(GLFW_DEPTH_BITS, attrs.depthBits);
  glfwWindowHint(GLFW_STENCIL_BITS, attrs.stencilBits);
  glfwWindowHint(GLFW_SAMPLES, attrs.multisamplingCount);

  _frameZoomFactor = frameZoomFactor;
  _window = glfwCreateWindow(toPixels(rect.size.width, frameZoomFactor),
                             toPixels(rect.size.height, frameZoomFactor), viewName.c_str(), nullptr,
                             nullptr);
  if (!_window) {
    log("GLViewImpl: cannot create the window \"%s\" with an OpenGL context of r%d g%d b%d a%d "
        "depth %d stencil %d",
        viewName.c_str(), attrs.redBits, attrs.greenBits, attrs.blueBits, attrs.alphaBits,
        attrs.depthBits, attrs.stencilBits);
    return false;
  }
  keepXErrorsLogged();
  glfwMakeContextCurrent(_window);
  glewExperimental = GL_TRUE;
  GLenum glewStatus = glewInit();
  // GLEW built for GLX answers "no GLX display" under EGL after loading every entry point.
  bool glewUsable = glewStatus == GLEW_OK ||
                    (glewStatus == GLEW_ERROR_NO_GLX_DISPLAY && glGenFramebuffers != nullptr);
  if (!glewUsable) {
    log("GLViewImpl: GLEW initialisation failed: %s",
        reinterpret_cast<const char*>(glewGetErrorString(glewStatus)));
    glfwDestroyWindow(_window);
    _window = nullptr;
    return false;
  }
  GLint viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  if (viewport[0] > 0 && viewport[1] > 0)
    _maxWindowSide = std::min({viewport[0], viewport[1], kMaxXWindowSide});
  GLStateCache& cache = GLStateCache::getInstance();
  cache.contextCreated();
  _contextGeneration = cache.generation();
#if defined(__SANITIZE_ADDRESS__)
  keepGLDriverLoaded();
#endif

  glfwSetWindowUserPointer(_window, this);
  removeMaximizeFunction();
  installCallbacks();
  GLView::setFrameSize(rect.size.width, rect.size.height);
  glfwShowWindow(_window);
  return true;
}

void GLViewImpl::removeMaximizeFunction() {
  Display* display = glfwGetX11Display();
  ::Window window = glfwGetX11Window(_window);
  if (!display || !window) return;
  long hints[5] = {
      kMwmHintsFunctions | kMwmHintsDecorations,
      kMwmFuncResize | kMwmFuncMove | kMwmFuncMinimize | kMwmFuncClose,
      kMwmDecorBorder | kMwmDecorResizeH | kMwmDecorTitle | kMwmDecorMenu | kMwmDecorMinimize,
      0,  // input mode
      0,  // status
  };
  Atom property = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, window, property, property, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(hints), 5);
  XFlush(display);
}

void GLViewImpl::installCallbacks() {
  glfwSetWindowIconifyCallback(_window, [](GLFWwindow* w, int iconified) {
    if (viewOf(w)->_userInputIgnored) return;
    if (auto& handler = viewOf(w)->_events.iconify) handler(iconified == GLFW_TRUE);
  });
  glfwSetWindowFocusCallback(_window, [](GLFWwindow* w, int focused) {
    if (viewOf(w)->_userInputIgnored) return;
    if (auto& handler = viewOf(w)->_events.focus) handler(focused == GLFW_TRUE);
  });
  // The window offers no maximize; a window manager that maximizes anyway is undone.
  glfwSetWindowMaximizeCallback(_window, [](GLFWwindow* w, int maximized) {
    if (maximized == GLFW_TRUE) glfwRestoreWindow(w);
  });
  glfwSetWindowSizeCallback(_window, [](GLFWwindow* w, int width, int height) {
    viewOf(w)->onWindowSize(width, height);
  });
  glfwSetWindowCloseCallback(_window, [](GLFWwindow* w) {
    if (auto& handler = viewOf(w)->_events.closeRequested) handler();
  });
  glfwSetKeyCallback(_window, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
    if (!viewOf(w)->takesInput()) return;
    if (auto& handler = viewOf(w)->_events.key) handler(key, scancode, action, mods);
  });
  glfwSetCharCallback(_window, [](GLFWwindow* w, unsigned int codepoint) {
    if (!viewOf(w)->takesInput()) return;
    if (auto& handler = viewOf(w)->_events.character) handler(codepoint);
  });
  glfwSetMouseButtonCallback(_window, [](GLFWwindow* w, int button, int action, int mods) {
    if (!viewOf(w)->takesInput()) return;
    if (auto& handler = viewOf(w)->_events.mouseButton) handler(button, action, mods);
  });
  glfwSetCursorPosCallback(_window, [](GLFWwindow* w, double x, double y) {
    if (!viewOf(w)->takesInput()) return;
    if (auto& handler = viewOf(w)->_events.cursorMove) handler(x, y);
  });
  glfwSetScrollCallback(_window, [](GLFWwindow* w, double dx, double dy) {
    if (!viewOf(w)->takesInput()) return;
    if (auto& handler = viewOf(w)->_events.scroll) handler(dx, dy);
  });
}

void GLViewImpl::onWindowSize(int width, int height) {
  if (width <= 0 || height <= 0) return;  // iconified
  int wantedWidth = width;
  int wantedHeight = height;
  if (_events.resize) _events.resize(wantedWidth, wantedHeight);
  if (wantedWidth <= 0 || wantedHeight <= 0 || wantedWidth > _maxWindowSide ||
      wantedHeight > _maxWindowSide)
    return;
  if (wantedWidth != width || wantedHeight != height)
    glfwSetWindowSize(_window, wantedWidth, wantedHeight);
  GLView::setFrameSize(wantedWidth / _frameZoomFactor, wantedHeight / _frameZoomFactor);
}

void GLViewImpl::end() {
  destroyWindow();
  _ended = true;
}

Size GLViewImpl::getFrameBufferSize() const {
  if (!_window) return Size();
  int width = 0, height = 0;
  glfwGetFramebufferSize(_window, &width, &height);
  return Size(static_cast<float>(width), static_cast<float>(height));
}

void GLViewImpl::swapBuffers() {
  if (_window) glfwSwapBuffers(_window);
}

bool GLViewImpl::windowShouldClose() {
  return _ended || !_window || glfwWindowShouldClose(_window) == GLFW_TRUE;
}

void GLViewImpl::pollEvents() {
  if (_inPollEvents || !_holdsGlfw) return;
  _inPollEvents = true;
  glfwPollEvents();
  _inPollEvents = false;
}

void GLViewImpl::waitEvents(double seconds) {
  if (_inPollEvents || !_holdsGlfw || !std::isfinite(seconds) || seconds <= 0) {
    GLView::waitEvents(seconds);
    return;
  }
  _inPollEvents = true;
  // The wait watches the display connection and the main loop's wake-up, so a worker's result
  // wakes it directly rather than through a message to the X server and back. Events that Xlib
  // has already read (any request's reply may bring them in) leave the connection quiet: the
  // wait starts only when none is queued.
  if (Display* display = glfwGetX11Display()) {
    if (XPending(display) == 0) waitForMainLoopWake(seconds, ConnectionNumber(display));
    glfwPollEvents();
  } else {
    glfwWaitEventsTimeout(seconds);
  }
  _inPollEvents = false;
}

void GLViewImpl::setCursorVisible(bool visible) {
  if (_window)
    glfwSetInputMode(_window, GLFW_CURSOR, visible ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_HIDDEN);
}

void GLViewImpl::setClipboardText(const std::string& text) {
  if (!_window) {
    GLView::setClipboardText(text);
    return;
  }
  glfwSetClipboardString(_window, text.c_str());
}

std::string GLViewImpl::getClipboardText() {
  if (!_window) return GLView::getClipboardText();
  // Null when the clipboard is empty or holds no text (GLFW reports that as an error).
  const char* text = glfwGetClipboardString(_window);
  return text ? std::string(text) : std::string();
}

bool GLViewImpl::windowFits(const char* what, float width, float height, float zoom) const {
  const double shortest = std::min(width, height) * static_cast<double>(zoom);
  const double longest = std::max(width, height) * static_cast<double>(zoom);
  // Sizes that are not positive numbers are the frame's own to refuse.
  if (!(shortest > 0) || !std::isfinite(longest)) return true;
  if (shortest >= 0.5 && longest <= _maxWindowSide + 0.5) return true;
  log("GLViewImpl::%s: refused %f x %f at zoom %f: a window side is 1 to %d pixels", what,
      static_cast<double>(width), static_cast<double>(height), static_cast<double>(zoom),
      _maxWindowSide);
  return false;
}

void GLViewImpl::setFrameSize(float width, float height) {
  if (_window && !windowFits("setFrameSize", width, height, _frameZoomFactor)) return;
  GLView::setFrameSize(width, height);
  if (_window && _frameSize.width == width && _frameSize.height == height)
    glfwSetWindowSize(_window, toPixels(width, _frameZoomFactor),
                      toPixels(height, _frameZoomFactor));
}

void GLViewImpl::setFrameZoomFactor(float zoomFactor) {
  if (_window && !windowFits("setFrameZoomFactor", _frameSize.width, _frameSize.height, zoomFactor))
    return;
  GLView::setFrameZoomFactor(zoomFactor);
  if (_window && _frameZoomFactor == zoomFactor)
    glfwSetWindowSize(_window, toPixels(_frameSize.width, zoomFactor),
                      toPixels(_frameSize.height, zoomFactor));
}

void GLViewImpl::setWindowSize(int width, int height) {
  if (!_window || width <= 0 || height <= 0 || width > _maxWindowSide || height > _maxWindowSide) {
    log("GLViewImpl::setWindowSize: refused %d x %d", width, height);
    return;
  }
  glfwSetWindowSize(_window, width, height);
}

unsigned long GLViewImpl::getX11Window() const {
  return _window ? static_cast<unsigned long>(glfwGetX11Window(_window)) : 0UL;
}

void* GLViewImpl::getX11Display() const { return _holdsGlfw ? glfwGetX11Display() : nullptr; }

}  // namespace gale
