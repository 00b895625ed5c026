// The window input layer on a real window (needs an X server, as scripts/test.sh provides):
// window pixels through zoom, viewport and scale, the left button as touch 0, and what reaches
// the director's dispatcher.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventKeyboard.h"
#include "engine/base/EventListenerKeyboard.h"
#include "engine/base/EventListenerMouse.h"
#include "engine/base/EventListenerTouch.h"
#include "engine/base/EventMouse.h"
#include "engine/base/Touch.h"
#include "engine/platform/GLViewImpl.h"
#include "engine/platform/WindowInput.h"

namespace {

using gale::Vec2;

// The return copies the local buffer into a std::string. One fixed decimal lets positions be
// compared as strings: Vec2(5, -25) becomes "(5.0,-25.0)".
std::string text(const Vec2& p) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "(%.1f,%.1f)", static_cast<double>(p.x),
                static_cast<double>(p.y));
  return buffer;
}

// Joins a real view, the input under test and the director's dispatcher. The tests call the view's
// window event entries themselves, as if the user had acted, and the listeners log what arrives as
// strings in `calls`. One comparison then checks positions as well as the order of touch, mouse
// and key events.
class WindowInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp here and the test body does not run, but TearDown still does, with
    // `view` null.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under scripts/test.sh)";
    // 200x400 frame pixels shown at zoom 2; a 100x100 design shown whole: scale 2, the viewport
    // 200x200 frame pixels from (0, 100).
    view = gale::GLViewImpl::createWithRect("Velquist", gale::Rect(0, 0, 200, 400), 2.0f, false);
    ASSERT_NE(view, nullptr);
    // The fixture's own reference, given back by the release in TearDown.
    view->retain();
    view->setDesignResolutionSize(100, 100, gale::ResolutionPolicy::SHOW_ALL);
    input.attach(view);

    gale::EventDispatcher* dispatcher = gale::Director::getInstance()->getEventDispatcher();
    auto* touches = gale::EventListenerTouchOneByOne::create();
    // Returning true claims the touch, so that its moves and its end or cancellation come to this
    // listener too.
    touches->onTouchBegan = [this](gale::Touch* t, gale::Event*) {
      record("began " + std::to_string(t->getID()) + " " + text(t->getLocationInView()));
      return true;
    };
    touches->onTouchMoved = [this](gale::Touch* t, gale::Event*) {
      record("moved " + text(t->getLocationInView()));
    };
    touches->onTouchEnded = [this](gale::Touch* t, gale::Event*) {
      record("ended " + text(t->getLocationInView()));
    };
    touches->onTouchCancelled = [this](gale::Touch*, gale::Event*) { record("cancelled"); };
    dispatcher->addEventListenerWithFixedPriority(touches, 1);
    // There is no handler for mouse movement, so a cursor move shows in the log only as "moved",
    // while a touch is down.
    auto* mouse = gale::EventListenerMouse::create();
    mouse->onMouseDown = [this](gale::EventMouse* e) {
      record("down " + std::to_string(e->getMouseButton()) + " " + text(e->getLocationInView()));
    };
    mouse->onMouseUp = [this](gale::EventMouse* e) {
      record("up " + std::to_string(e->getMouseButton()));
    };
    mouse->onMouseScroll = [this](gale::EventMouse* e) {
      record("scroll " + std::to_string(static_cast<int>(e->getScrollY())));
    };
    dispatcher->addEventListenerWithFixedPriority(mouse, 2);
    auto* keys = gale::EventListenerKeyboard::create();
    keys->onKeyPressed = [this](gale::KeyCode code, gale::Event*) {
      record("key " + std::to_string(static_cast<int>(code)));
    };
    keys->onKeyReleased = [this](gale::KeyCode code, gale::Event*) {
      record("key up " + std::to_string(static_cast<int>(code)));
    };
    dispatcher->addEventListenerWithFixedPriority(keys, 1);
  }
  void TearDown() override {
    // Detach while the view still exists: until then its event entries lead into `input`.
    input.attach(nullptr);
    if (view) view->release();
    // The listeners capture this fixture, so the director whose dispatcher they were added to must
    // go before the fixture does.
    gale::Director::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  void record(const std::string& line) { calls.push_back(line); }

  gale::GLViewImpl* view = nullptr;
  gale::WindowInput input;
  std::vector<std::string> calls;
};

TEST_F(WindowInputTest, WindowPixelsBecomeViewPointsThroughZoomViewportAndScale) {
  // Takes {20, 100} as an example: halving for the zoom gives frame (10, 50), subtracting the
  // viewport origin (0, 100) gives (10, -50), and dividing by the scale 2 gives (5, -25).
  struct Case {
    double x, y;
    Vec2 expected;
    bool inside;
  } cases[] = {
      {20, 220, Vec2(5, 5), true},             // frame (10, 110)
      {0, 200, Vec2(0, 0), true},              // the viewport's corner
      {399, 599, Vec2(99.75f, 99.75f), true},  // frame (199.5, 299.5)
      {20, 100, Vec2(5, -25), false},          // above the viewport (letterbox)
      {20, 700, Vec2(5, 125), false},          // below it
  };
  for (const Case& c : cases) {
    Vec2 point;
    EXPECT_EQ(input.windowPixelToView(c.x, c.y, &point), c.inside) << c.x << "," << c.y;
    // The point is checked for the outside cases as well: it must be the unclamped position even
    // when the result is false.
    EXPECT_EQ(point, c.expected) << c.x << "," << c.y;
  }
}

TEST_F(WindowInputTest, TheLeftButtonIsTouchZeroInsideTheViewport) {
  const gale::WindowEvents& events = view->getWindowEvents();
  // An entry that is not set cannot be called, so stop here rather than fail in the middle of the
  // sequence.
  ASSERT_TRUE(events.cursorMove && events.mouseButton && events.key && events.focus);
  events.cursorMove(20, 100);  // outside: a press makes no touch
  // The mouse listener still hears of this press and release, with a negative y; only the touch is
  // withheld.
  events.mouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
  events.mouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
  events.cursorMove(20, 220);
  events.mouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
  EXPECT_TRUE(input.isTouching());
  events.cursorMove(40, 240);
  // It reaches the mouse listener as button 1 while the left button's touch goes on undisturbed.
  events.mouseButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0);  // no touch of its own
  events.mouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
  events.scroll(0, 2);
  // For the left button the touch event comes before the mouse event, both on press ("began",
  // "down") and on release ("ended", "up"). The move to (40, 240) is frame (20, 120), which is
  // view (10, 10).
  EXPECT_EQ(calls,
            (std::vector<std::string>{"down 0 (5.0,-25.0)", "up 0", "began 0 (5.0,5.0)",
                                      "down 0 (5.0,5.0)", "moved (10.0,10.0)", "down 1 (10.0,10.0)",
                                      "ended (10.0,10.0)", "up 0", "scroll 2"}));
}

TEST_F(WindowInputTest, FocusLossCloseAndRestartCancelTheTouch) {
  const gale::WindowEvents& events = view->getWindowEvents();
  const std::function<void()> cancels[] = {
      [&] { events.focus(false); }, [&] { events.closeRequested(); },
      [&] { input.cancelTouch(); },  // what the application does before a restart
  };
  // All three ways run on the same view and input, so a cancelled touch must also leave the state
  // ready for the next press.
  for (const auto& cancel : cancels) {
    calls.clear();
    events.cursorMove(20, 220);
    events.mouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    cancel();
    EXPECT_FALSE(input.isTouching());
    // The touch is already gone, so this release must add "up 0" but no "ended"; a listener gets
    // one or the other, not both.
    events.mouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"began 0 (5.0,5.0)", "down 0 (5.0,5.0)", "cancelled",
                                               "up 0"}));
  }
}

TEST_F(WindowInputTest, KeysRepeatWhileHeldAndUnknownKeysAreDropped) {
  const gale::WindowEvents& events = view->getWindowEvents();
  events.key(GLFW_KEY_A, 0, GLFW_PRESS, 0);
  // A repeat arrives as another key press, so a handler that should act once per press has to
  // track the held state itself.
  events.key(GLFW_KEY_A, 0, GLFW_REPEAT, 0);
  events.key(GLFW_KEY_A, 0, GLFW_RELEASE, 0);
  events.key(GLFW_KEY_WORLD_1, 0, GLFW_PRESS, 0);
  // Key codes are translated, not passed through: GLFW numbers this key 345, while the listener
  // gets 17. For A both numbers are 65.
  events.key(GLFW_KEY_RIGHT_CONTROL, 0, GLFW_PRESS, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"key 65", "key 65", "key up 65", "key 17"}));
  EXPECT_EQ(gale::WindowInput::glfwKeyForName("KP_ENTER"), GLFW_KEY_KP_ENTER);
  EXPECT_EQ(gale::WindowInput::glfwKeyForName("GLFW_KEY_SPACE"), GLFW_KEY_SPACE);
  // Names work with or without the GLFW_KEY_ prefix, but case matters, and an unknown name gives
  // -1.
  EXPECT_EQ(gale::WindowInput::glfwKeyForName("space"), -1);
}

TEST_F(WindowInputTest, DetachingGivesTheEntriesBack) {
  // TearDown detaches once more after this, so a second detach has to be harmless.
  input.attach(nullptr);
  const gale::WindowEvents& events = view->getWindowEvents();
  EXPECT_FALSE(events.cursorMove || events.mouseButton || events.key || events.scroll ||
               events.focus || events.closeRequested);
}

}  // namespace
