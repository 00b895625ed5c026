// Window tests: they need an X server (scripts/test.sh starts Xvfb and exports DISPLAY).
#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/MainLoopWaker.h"
#include "engine/platform/GLViewImpl.h"
#include "tests/support/test_folder.h"

// Xlib last: its macros must not meet the engine headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using gale::GLViewImpl;

class GLViewWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test.sh)";
    gale::GLView::setGLContextAttrs({8, 8, 8, 8, 24, 8, 0});
    view = GLViewImpl::createWithRect("Velquist", gale::Rect(0, 0, 405, 720), 1.0f, true);
    ASSERT_NE(view, nullptr);
    view->retain();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
    display = static_cast<Display*>(view->getX11Display());
    window = view->getX11Window();
    ASSERT_NE(display, nullptr);
    ASSERT_NE(window, 0UL);
  }
  void TearDown() override {
    if (view) view->release();
  }

  // Reads a 32-bit property of the window as longs (empty when absent).
  std::vector<long> readProperty(const char* name) {
    Atom property = XInternAtom(display, name, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, property, 0, 64, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
  }

  GLViewImpl* view = nullptr;
  Display* display = nullptr;
  unsigned long window = 0;
};

TEST_F(GLViewWindowTest, WindowHasTitleSizeAndNoMaximizeFunction) {
  char* name = nullptr;
  ASSERT_NE(XFetchName(display, window, &name), 0);
  EXPECT_STREQ(name, "Velquist");
  XFree(name);
  EXPECT_EQ(view->getViewName(), "Velquist");

  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
  EXPECT_EQ(attributes.width, 405);
  EXPECT_EQ(attributes.height, 720);
  int fbWidth = 0, fbHeight = 0;
  glfwGetFramebufferSize(view->getNativeWindow(), &fbWidth, &fbHeight);
  EXPECT_EQ(fbWidth, 405);
  EXPECT_EQ(fbHeight, 720);
  EXPECT_EQ(view->getFrameSize(), gale::Size(405, 720));
  EXPECT_EQ(glfwGetWindowAttrib(view->getNativeWindow(), GLFW_RESIZABLE), GLFW_TRUE);

  // Motif hints: flags, functions, decorations, input mode, status.
  std::vector<long> hints = readProperty("_MOTIF_WM_HINTS");
  ASSERT_EQ(hints.size(), 5u);
  const long kFunctions = 1, kDecorations = 2;
  const long kFuncAll = 1, kFuncMaximize = 16, kFuncMinimize = 8, kFuncClose = 32;
  const long kDecorAll = 1, kDecorMaximize = 64;
  EXPECT_EQ(hints[0] & (kFunctions | kDecorations), kFunctions | kDecorations);
  EXPECT_EQ(hints[1] & (kFuncAll | kFuncMaximize), 0);
  EXPECT_EQ(hints[1] & (kFuncMinimize | kFuncClose), kFuncMinimize | kFuncClose);
  EXPECT_EQ(hints[2] & (kDecorAll | kDecorMaximize), 0);
}

TEST_F(GLViewWindowTest, ContextHasTheRequestedBuffersAndGlew) {
  GLint bits[6] = {0, 0, 0, 0, 0, 0};
  const GLenum names[6] = {GL_RED_BITS,   GL_GREEN_BITS, GL_BLUE_BITS,
                           GL_ALPHA_BITS, GL_DEPTH_BITS, GL_STENCIL_BITS};
  for (int i = 0; i < 6; ++i) glGetIntegerv(names[i], &bits[i]);
  EXPECT_EQ(bits[0], 8);
  EXPECT_EQ(bits[1], 8);
  EXPECT_EQ(bits[2], 8);
  EXPECT_EQ(bits[3], 8);
  EXPECT_EQ(bits[4], 24);
  EXPECT_EQ(bits[5], 8);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));  // legal: compatibility context
  EXPECT_NE(glGenFramebuffers, nullptr);                      // GLEW loaded the entry points
  EXPECT_NE(glfwGetWindowAttrib(view->getNativeWindow(), GLFW_OPENGL_PROFILE),
            GLFW_OPENGL_CORE_PROFILE);
}

TEST_F(GLViewWindowTest, ViewportAndScissorAreSetInWindowPixels) {
  view->setDesignResolutionSize(405, 720, gale::ResolutionPolicy::SHOW_ALL);
  view->setFrameSize(810, 1440);  // the window follows: scale 2
  for (int i = 0; i < 20; ++i) view->pollEvents();
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  EXPECT_EQ(attributes.width, 810);
  EXPECT_EQ(attributes.height, 1440);
  EXPECT_FLOAT_EQ(view->getScaleX(), 2.0f);

  view->setViewPortInPoints(10, 20, 100, 50);
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 20);
  EXPECT_EQ(viewport[1], 40);
  EXPECT_EQ(viewport[2], 200);
  EXPECT_EQ(viewport[3], 100);

  glEnable(GL_SCISSOR_TEST);
  view->setScissorInPoints(5, 6, 7, 8);
  EXPECT_TRUE(view->isScissorEnabled());
  EXPECT_EQ(view->getScissorRect(), gale::Rect(5, 6, 7, 8));
  glDisable(GL_SCISSOR_TEST);
  EXPECT_FALSE(view->isScissorEnabled());
}

// Sizes the display cannot take are refused with a logged line and change nothing: a side past
// the largest the context and X take, or under one pixel, by the frame size or by the zoom.
TEST_F(GLViewWindowTest, WindowSidesStayWithinWhatTheDisplayTakes) {
  const int largest = view->getMaxWindowSide();
  EXPECT_GE(largest, 1024);
  EXPECT_LE(largest, 32767);
  struct Case {
    float width, height, zoom;
  };
  const Case cases[] = {{2147483647.0f, 2147483647.0f, 1.0f},
                        {static_cast<float>(largest) + 1.0f, 10.0f, 1.0f},
                        {100.0f, 1e-9f, 1.0f},
                        {405.0f, 720.0f, 9007199254740993.0f},
                        {405.0f, 720.0f, 1e-12f}};
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    if (c.zoom == 1.0f)
      view->setFrameSize(c.width, c.height);
    else
      view->setFrameZoomFactor(c.zoom);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("refused"), std::string::npos) << c.width << " x " << c.height;
    EXPECT_EQ(view->getFrameSize(), gale::Size(405, 720));
    EXPECT_EQ(view->getFrameZoomFactor(), 1.0f);
  }
  view->setWindowSize(largest + 1, 10);
  for (int i = 0; i < 5; ++i) view->pollEvents();
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  EXPECT_EQ(attributes.width, 405);
  EXPECT_EQ(attributes.height, 720);
}

// A request the X server refuses is logged; Xlib's own handler would end the process.
TEST_F(GLViewWindowTest, AnXErrorIsLoggedAndTheProgramGoesOn) {
  testing::internal::CaptureStdout();
  XResizeWindow(display, window, 0, 0);  // BadValue
  XSync(display, False);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("X error: "), std::string::npos) << out;
  EXPECT_TRUE(view->isOpenGLReady());
}

// The window's wait ends at once for a main-loop wake-up from another thread, and for an event
// that Xlib has already read off the connection (so the connection itself is quiet).
TEST_F(GLViewWindowTest, AWakeUpOrAnEventXlibAlreadyHoldsEndsTheWait) {
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
  };
  view->pollEvents();
  Clock::time_point start = Clock::now();
  std::thread waker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gale::wakeMainLoop();
  });
  // Each wait below would last a minute if nothing ended it; the bound sits far from both.
  view->waitEvents(60.0);
  waker.join();
  EXPECT_LT(seconds(start), 20.0);

  // Another client sends the window an event; a round trip of ours then reads it into Xlib's
  // queue before its reply.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XEvent message{};
  message.xclient.type = ClientMessage;
  message.xclient.window = window;
  message.xclient.message_type = XInternAtom(other, "VELQUIST_TEST_PING", False);
  message.xclient.format = 32;
  XSendEvent(other, window, False, NoEventMask, &message);
  XSync(other, False);
  XSync(display, False);
  ASSERT_GT(XEventsQueued(display, QueuedAlready), 0);
  start = Clock::now();
  view->waitEvents(60.0);
  EXPECT_LT(seconds(start), 20.0);
  EXPECT_EQ(XEventsQueued(display, QueuedAlready), 0);  // handled by the wait's poll
  XCloseDisplay(other);
}

TEST_F(GLViewWindowTest, IconifyReachesTheListenerAndEndClosesTheWindow) {
  std::vector<bool> iconifications;
  gale::WindowEvents events;
  events.iconify = [&](bool iconified) { iconifications.push_back(iconified); };
  view->setWindowEvents(events);

  // Play the window manager: WM_STATE Iconic (3), then Normal (1).
  Atom wmState = XInternAtom(display, "WM_STATE", False);
  for (long state : {3L, 1L}) {
    long data[2] = {state, 0};
    XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data), 2);
    XSync(display, False);
    for (int i = 0; i < 50 && iconifications.size() < (state == 3 ? 1u : 2u); ++i) {
      view->pollEvents();
    }
  }
  EXPECT_EQ(iconifications, (std::vector<bool>{true, false}));

  EXPECT_FALSE(view->windowShouldClose());
  view->end();
  EXPECT_TRUE(view->windowShouldClose());
  EXPECT_FALSE(view->isOpenGLReady());
  EXPECT_EQ(view->getX11Window(), 0UL);
  view->swapBuffers();  // harmless after end
  view->pollEvents();
}

TEST_F(GLViewWindowTest, TheClipboardIsTheWindowSystemsBothWays) {
  if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "no xclip";
  const test_support::TestFolder folder;
  const std::string file = folder.file("clipboard");
  // Out: another client reads what the window copied, while the window answers its request.
  view->setClipboardText("out \xE2\x9C\x93");
  EXPECT_EQ(view->getClipboardText(), "out \xE2\x9C\x93");
  std::remove(file.c_str());
  ASSERT_EQ(std::system(("(timeout 10 xclip -o -selection clipboard > " + file + ".part; mv " +
                         file + ".part " + file + ") &")
                            .c_str()),
            0);
  std::string read;
  for (int i = 0; i < 500 && read.empty(); ++i) {
    view->pollEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) continue;
    char buffer[64] = {};
    read.assign(buffer, std::fread(buffer, 1, sizeof buffer, in));
    std::fclose(in);
    if (read.empty()) read = "(empty)";
  }
  EXPECT_EQ(read, "out \xE2\x9C\x93");
  std::remove(file.c_str());
  // In: text another client owns once it has taken the clipboard (xclip serves one request,
  // then ends).
  ASSERT_EQ(std::system("(printf 'from outside' | timeout 10 xclip -quiet -l 1 -selection "
                        "clipboard >/dev/null 2>&1 &)"),
            0);
  std::string pasted;
  for (int i = 0; i < 500 && pasted != "from outside"; ++i) {
    view->pollEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pasted = view->getClipboardText();
  }
  EXPECT_EQ(pasted, "from outside");
}

TEST(GLViewWindow, MissingDisplayFailsCleanlyAndALaterCreationWorks) {
  const char* display = std::getenv("DISPLAY");
  if (!display) GTEST_SKIP() << "no X display (run under scripts/test.sh)";
  const std::string saved = display;
  unsetenv("DISPLAY");
  GLViewImpl* failed = GLViewImpl::createWithRect("Velquist", gale::Rect(0, 0, 405, 720));
  setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(failed, nullptr);

  GLViewImpl* view = GLViewImpl::createWithRect("Velquist", gale::Rect(0, 0, 405, 720));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isOpenGLReady());
  gale::PoolManager::getInstance()->getCurrentPool()->clear();  // destroys the view
  EXPECT_EQ(GLViewImpl::createWithRect("Velquist", gale::Rect(0, 0, 0, 720)), nullptr);
}

}  // namespace

namespace {

// Calls the input callbacks the view gave GLFW, as GLFW would on the player's input, and
// counts what reaches the view's handlers.
TEST_F(GLViewWindowTest, DisabledInputReachesNoHandlerWhileOtherEventsStillDo) {
  int inputs = 0, focuses = 0;
  gale::WindowEvents events;
  events.key = [&](int, int, int, int) { ++inputs; };
  events.character = [&](unsigned int) { ++inputs; };
  events.mouseButton = [&](int, int, int) { ++inputs; };
  events.cursorMove = [&](double, double) { ++inputs; };
  events.scroll = [&](double, double) { ++inputs; };
  events.focus = [&](bool) { ++focuses; };
  view->setWindowEvents(events);
  GLFWwindow* w = view->getNativeWindow();
  auto sendAll = [&] {
    GLFWkeyfun key = glfwSetKeyCallback(w, nullptr);
    GLFWcharfun character = glfwSetCharCallback(w, nullptr);
    GLFWmousebuttonfun button = glfwSetMouseButtonCallback(w, nullptr);
    GLFWcursorposfun cursor = glfwSetCursorPosCallback(w, nullptr);
    GLFWscrollfun scroll = glfwSetScrollCallback(w, nullptr);
    GLFWwindowfocusfun focus = glfwSetWindowFocusCallback(w, nullptr);
    key(w, GLFW_KEY_A, 0, GLFW_PRESS, 0);
    character(w, 'a');
    button(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    cursor(w, 1, 2);
    scroll(w, 0, 1);
    focus(w, GLFW_TRUE);
    glfwSetKeyCallback(w, key);
    glfwSetCharCallback(w, character);
    glfwSetMouseButtonCallback(w, button);
    glfwSetCursorPosCallback(w, cursor);
    glfwSetScrollCallback(w, scroll);
    glfwSetWindowFocusCallback(w, focus);
  };
  EXPECT_TRUE(view->isInputEnabled());
  sendAll();
  EXPECT_EQ(inputs, 5);
  view->setInputEnabled(false);
  sendAll();
  EXPECT_EQ(inputs, 5);
  EXPECT_EQ(focuses, 2);
  view->setInputEnabled(true);
  sendAll();
  EXPECT_EQ(inputs, 10);
}

}  // namespace
