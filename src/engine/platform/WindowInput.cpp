/*
 * Translates GLFW callbacks into engine events and text input. attach() installs lambdas on a
 * view, each of which calls one of the on... methods; these update the stored cursor, button mask
 * and touch, then send events through dispatchMouse() and dispatchTouch() or directly. The cursor
 * is kept in window pixels and converted when an event is sent, so button and wheel events use the
 * position of the last move. Once the director has ended, events are no longer sent, though the
 * touch state is still kept up to date.
 */
#include "engine/platform/WindowInput.h"

#include <GLFW/glfw3.h>

#include <chrono>
#include <cmath>

#include "engine/base/Director.h"
#include "engine/base/EventAcceleration.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventKeyboard.h"
#include "engine/base/EventMouse.h"
#include "engine/base/EventTouch.h"
#include "engine/base/IMEDispatcher.h"
#include "engine/base/Touch.h"
#include "engine/platform/GLViewImpl.h"

namespace gale {

namespace {

// One row ties a GLFW key to its name and its engine code. Both lookups at the end scan the rows
// in order and take the first match.
struct KeyEntry {
  int glfwKey;
  const char* name;  // the GLFW name without "GLFW_KEY_"
  KeyCode code;
};

// Builds the GLFW constant and the name from the same token, so they cannot drift apart:
// GALE_KEY(0, KEY_0) gives GLFW_KEY_0, "0" and KeyCode::KEY_0.
#define GALE_KEY(name, code) \
  { GLFW_KEY_##name, #name, KeyCode::code }
// Left and right modifier keys share one engine code but keep separate names, so a KeyCode cannot
// be mapped back to a single GLFW key. A key without a row here produces neither a key event nor a
// key press for the text input.
constexpr KeyEntry kKeys[] = {
    GALE_KEY(SPACE, SPACE),
    GALE_KEY(APOSTROPHE, APOSTROPHE),
    GALE_KEY(COMMA, COMMA),
    GALE_KEY(MINUS, MINUS),
    GALE_KEY(PERIOD, PERIOD),
    GALE_KEY(SLASH, SLASH),
    GALE_KEY(0, KEY_0),
    GALE_KEY(1, KEY_1),
    GALE_KEY(2, KEY_2),
    GALE_KEY(3, KEY_3),
    GALE_KEY(4, KEY_4),
    GALE_KEY(5, KEY_5),
    GALE_KEY(6, KEY_6),
    GALE_KEY(7, KEY_7),
    GALE_KEY(8, KEY_8),
    GALE_KEY(9, KEY_9),
    GALE_KEY(SEMICOLON, SEMICOLON),
    GALE_KEY(EQUAL, EQUAL),
    GALE_KEY(A, A),
    GALE_KEY(B, B),
    GALE_KEY(C, C),
    GALE_KEY(D, D),
    GALE_KEY(E, E),
    GALE_KEY(F, F),
    GALE_KEY(G, G),
    GALE_KEY(H, H),
    GALE_KEY(I, I),
    GALE_KEY(J, J),
    GALE_KEY(K, K),
    GALE_KEY(L, L),
    GALE_KEY(M, M),
    GALE_KEY(N, N),
    GALE_KEY(O, O),
    GALE_KEY(P, P),
    GALE_KEY(Q, Q),
    GALE_KEY(R, R),
    GALE_KEY(S, S),
    GALE_KEY(T, T),
    GALE_KEY(U, U),
    GALE_KEY(V, V),
    GALE_KEY(W, W),
    GALE_KEY(X, X),
    GALE_KEY(Y, Y),
    GALE_KEY(Z, Z),
    GALE_KEY(LEFT_BRACKET, LEFT_BRACKET),
    GALE_KEY(BACKSLASH, BACKSLASH),
    GALE_KEY(RIGHT_BRACKET, RIGHT_BRACKET),
    GALE_KEY(GRAVE_ACCENT, GRAVE),
    GALE_KEY(ESCAPE, ESCAPE),
    GALE_KEY(ENTER, ENTER),
    GALE_KEY(TAB, TAB),
    GALE_KEY(BACKSPACE, BACKSPACE),
    GALE_KEY(INSERT, INSERT),
    GALE_KEY(DELETE, DELETE),
    GALE_KEY(RIGHT, RIGHT_ARROW),
    GALE_KEY(LEFT, LEFT_ARROW),
    GALE_KEY(DOWN, DOWN_ARROW),
    GALE_KEY(UP, UP_ARROW),
    GALE_KEY(PAGE_UP, PAGE_UP),
    GALE_KEY(PAGE_DOWN, PAGE_DOWN),
    GALE_KEY(HOME, HOME),
    GALE_KEY(END, END),
    GALE_KEY(CAPS_LOCK, CAPS_LOCK),
    GALE_KEY(SCROLL_LOCK, SCROLL_LOCK),
    GALE_KEY(NUM_LOCK, NUM_LOCK),
    GALE_KEY(PRINT_SCREEN, PRINT),
    GALE_KEY(PAUSE, PAUSE),
    GALE_KEY(F1, F1),
    GALE_KEY(F2, F2),
    GALE_KEY(F3, F3),
    GALE_KEY(F4, F4),
    GALE_KEY(F5, F5),
    GALE_KEY(F6, F6),
    GALE_KEY(F7, F7),
    GALE_KEY(F8, F8),
    GALE_KEY(F9, F9),
    GALE_KEY(F10, F10),
    GALE_KEY(F11, F11),
    GALE_KEY(F12, F12),
    GALE_KEY(KP_0, NUMPAD_0),
    GALE_KEY(KP_1, NUMPAD_1),
    GALE_KEY(KP_2, NUMPAD_2),
    GALE_KEY(KP_3, NUMPAD_3),
    GALE_KEY(KP_4, NUMPAD_4),
    GALE_KEY(KP_5, NUMPAD_5),
    GALE_KEY(KP_6, NUMPAD_6),
    GALE_KEY(KP_7, NUMPAD_7),
    GALE_KEY(KP_8, NUMPAD_8),
    GALE_KEY(KP_9, NUMPAD_9),
    GALE_KEY(KP_DECIMAL, NUMPAD_DECIMAL),
    GALE_KEY(KP_DIVIDE, NUMPAD_DIVIDE),
    GALE_KEY(KP_MULTIPLY, NUMPAD_MULTIPLY),
    GALE_KEY(KP_SUBTRACT, NUMPAD_SUBTRACT),
    GALE_KEY(KP_ADD, NUMPAD_ADD),
    GALE_KEY(KP_ENTER, NUMPAD_ENTER),
    GALE_KEY(KP_EQUAL, NUMPAD_EQUAL),
    GALE_KEY(LEFT_SHIFT, SHIFT),
    GALE_KEY(LEFT_CONTROL, CTRL),
    GALE_KEY(LEFT_ALT, ALT),
    GALE_KEY(LEFT_SUPER, SUPER),
    GALE_KEY(RIGHT_SHIFT, SHIFT),
    GALE_KEY(RIGHT_CONTROL, CTRL),
    GALE_KEY(RIGHT_ALT, ALT),
    GALE_KEY(RIGHT_SUPER, SUPER),
    GALE_KEY(MENU, MENU),
};
#undef GALE_KEY

// Plain ints because the header only forward-declares EventTouch and so cannot name its nested
// enum in dispatchTouch()'s signature.
constexpr int kTouchBegan = static_cast<int>(EventTouch::EventCode::BEGAN);
constexpr int kTouchMoved = static_cast<int>(EventTouch::EventCode::MOVED);
constexpr int kTouchEnded = static_cast<int>(EventTouch::EventCode::ENDED);
constexpr int kTouchCancelled = static_cast<int>(EventTouch::EventCode::CANCELLED);

// Null once the director has ended; callers must then skip their event.
EventDispatcher* currentDispatcher() {
  Director* director = Director::getInstance();
  return director->isEnded() ? nullptr : director->getEventDispatcher();
}

}  // namespace

// The initial values are placeholders: each event is reset and filled before it is dispatched. The
// references created here are given up in the destructor.
WindowInput::WindowInput()
    : _mouseEvent(new EventMouse(MouseEventType::NONE)),
      _touchEvent(new EventTouch()),
      _keyEvent(new EventKeyboard(KeyCode::NONE, false)),
      _accelerationEvent(new EventAcceleration(Acceleration())) {}

WindowInput::~WindowInput() {
  // Must come first: the view's callbacks capture `this` and would otherwise outlive it. A touch
  // still in progress is then released without a cancel event.
  attach(nullptr);
  if (_touch) _touch->release();
  _mouseEvent->release();
  _touchEvent->release();
  _keyEvent->release();
  _accelerationEvent->release();
}

void WindowInput::attach(GLViewImpl* view) {
  // Attaching the same view again changes nothing, so its reference is not taken twice.
  if (view == _view) return;
  if (_view) {
    // Reads the whole set, clears only the entries installed by this class and writes it back,
    // which keeps the callbacks that others have set.
    WindowEvents events = _view->getWindowEvents();
    events.key = nullptr;
    events.character = nullptr;
    events.mouseButton = nullptr;
    events.cursorMove = nullptr;
    events.scroll = nullptr;
    events.focus = nullptr;
    events.closeRequested = nullptr;
    _view->setWindowEvents(std::move(events));
    _view->release();
    _view = nullptr;
  }
  if (!view) return;
  // Keeps the view alive until the next attach() with a different view or null.
  view->retain();
  _view = view;
  WindowEvents events = view->getWindowEvents();
  events.key = [this](int key, int scancode, int action, int mods) {
    onKey(key, scancode, action, mods);
  };
  events.character = [this](unsigned int codepoint) { onCharacter(codepoint); };
  events.mouseButton = [this](int button, int action, int mods) {
    onMouseButton(button, action, mods);
  };
  events.cursorMove = [this](double x, double y) { onCursorMove(x, y); };
  events.scroll = [this](double dx, double dy) { onScroll(dx, dy); };
  events.focus = [this](bool focused) { onFocus(focused); };
  events.closeRequested = [this] { onCloseRequested(); };
  view->setWindowEvents(std::move(events));
}

// Divides out the zoom, then subtracts the viewport's origin and divides by its scale. Pixel (500,
// 300) at zoom 0.5 and retina factor 1 is frame point (1000, 600); with a viewport origin of (100,
// 0) and scale 2 it becomes view point (450, 300).
bool WindowInput::windowPixelToView(double x, double y, Vec2* viewPoint) const {
  GLView* view = _view;
  if (!view) {
    // Without a view there is nothing to convert by: the pixel passes through and counts as
    // inside.
    viewPoint->set(static_cast<float>(x), static_cast<float>(y));
    return true;
  }
  const double zoom = static_cast<double>(view->getFrameZoomFactor()) * view->getRetinaFactor();
  const double frameX = x / zoom;
  const double frameY = y / zoom;
  Rect viewport = view->getViewPortRect();
  double scaleX = view->getScaleX();
  double scaleY = view->getScaleY();
  if (view->getResolutionPolicy() == ResolutionPolicy::UNKNOWN) {
    viewport = Rect(0, 0, view->getFrameSize().width, view->getFrameSize().height);
    scaleX = scaleY = 1.0;
  }
  // The viewport is centred in the frame, so its top margin equals its bottom one.
  viewPoint->set(static_cast<float>((frameX - viewport.origin.x) / scaleX),
                 static_cast<float>((frameY - viewport.origin.y) / scaleY));
  // The edges count as inside on all four sides.
  return frameX >= viewport.origin.x && frameY >= viewport.origin.y &&
         frameX <= viewport.origin.x + viewport.size.width &&
         frameY <= viewport.origin.y + viewport.size.height;
}

// The lowest-numbered held button wins: a mask of 5 (buttons 0 and 2) gives 0. UNSET when none is
// held.
int WindowInput::heldButton() const {
  for (int button = 0; button < 8; ++button)
    if (_buttonsDown & (1u << button)) return button;
  return static_cast<int>(MouseButton::UNSET);
}

// Sends one mouse event at the stored cursor position, so onCursorMove() has to store the new
// position before calling this. Points outside the viewport are sent too, as the result of
// windowPixelToView() is not used.
void WindowInput::dispatchMouse(MouseEventType type, int button, bool markStart, float scrollX,
                                float scrollY) {
  EventDispatcher* dispatcher = currentDispatcher();
  if (!dispatcher) return;
  Vec2 viewPoint;
  windowPixelToView(_cursorX, _cursorY, &viewPoint);
  const Vec2 location = Touch::convertViewToWorld(viewPoint);
  _mouseEvent->reset();
  _mouseEvent->setMouseEventType(type);
  _mouseEvent->setMouseButton(button);
  _mouseEvent->setCursorPosition(location.x, location.y);
  if (markStart) _mouseEvent->markStartLocation();
  _mouseEvent->setScrollData(scrollX, scrollY);
  dispatcher->dispatchEvent(_mouseEvent);
}

// Sends the current touch with the given code; does nothing without one. The caller sets the
// touch's position beforehand, except for a cancel, which keeps the last one.
void WindowInput::dispatchTouch(int code) {
  Touch* touch = _touch;
  if (!touch) return;
  touch->retain();  // for the dispatch
  if (code == kTouchEnded || code == kTouchCancelled) {
    // Cleared before the listeners run, so isTouching() is already false for them and a
    // cancelTouch() from inside a listener cannot end the same touch twice. The reference taken
    // above keeps the object alive meanwhile.
    _touch = nullptr;  // the sequence is over
    touch->release();
  }
  // Without a dispatcher the touch still ends; only the event is left out.
  if (EventDispatcher* dispatcher = currentDispatcher()) {
    _touchEvent->reset();
    _touchEvent->setEventCode(static_cast<EventTouch::EventCode>(code));
    _touchEvent->setTouches({touch});
    dispatcher->dispatchEvent(_touchEvent);
    // The event object is reused, so its list is emptied before the release below, which may
    // destroy the touch.
    _touchEvent->setTouches({});
  }
  touch->release();
}

void WindowInput::onMouseButton(int button, int action, int /*mods*/) {
  // The same range of eight buttons that heldButton() scans.
  if (button < 0 || button >= 8) return;
  const bool press = action == GLFW_PRESS;
  if (press) {
    _buttonsDown |= 1u << button;
  } else if (action == GLFW_RELEASE) {
    // A release without its press (the press went before a focus loss or to another window)
    // still tells the mouse listeners, but no touch.
    _buttonsDown &= ~(1u << button);
  } else {
    return;
  }
  if (button == GLFW_MOUSE_BUTTON_LEFT) {
    Vec2 viewPoint;
    const bool inside = windowPixelToView(_cursorX, _cursorY, &viewPoint);
    // Only a press inside the viewport starts a touch, and never a second one while another is in
    // progress.
    if (press && inside && !_touch) {
      _touch = new Touch();
      _touch->setTouchInfo(0, viewPoint.x, viewPoint.y);
      dispatchTouch(kTouchBegan);
    } else if (!press && _touch) {
      // No test for `inside`: a release beyond the viewport must still end the touch.
      _touch->setTouchInfo(0, viewPoint.x, viewPoint.y);
      dispatchTouch(kTouchEnded);
    }
  }
  dispatchMouse(press ? MouseEventType::DOWN : MouseEventType::UP, button, press);
}

void WindowInput::onCursorMove(double x, double y) {
  // Drops bad coordinates before they are stored, since later button and wheel events would reuse
  // them.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  _cursorX = x;
  _cursorY = y;
  if (_touch) {
    Vec2 viewPoint;
    // The touch follows the cursor outside the viewport as well, so a drag is not interrupted at
    // its edge.
    windowPixelToView(x, y, &viewPoint);
    _touch->setTouchInfo(0, viewPoint.x, viewPoint.y);
    dispatchTouch(kTouchMoved);
  }
  dispatchMouse(MouseEventType::MOVE, heldButton(), false);
}

void WindowInput::onScroll(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return;
  dispatchMouse(MouseEventType::SCROLL, static_cast<int>(MouseButton::UNSET), false,
                static_cast<float>(dx), static_cast<float>(dy));
}

// Sends presses and repeats to the text input and then to the keyboard listeners; a release goes
// to the listeners alone.
void WindowInput::onKey(int key, int /*scancode*/, int action, int mods) {
  const KeyCode code = keyCodeForGlfwKey(key);
  if (code == KeyCode::NONE) return;
  if (action != GLFW_PRESS && action != GLFW_REPEAT && action != GLFW_RELEASE) return;
  // The editing keys reach the attached text input first, then the keyboard listeners.
  static_assert(KeyModifiers::SHIFT == GLFW_MOD_SHIFT &&
                    KeyModifiers::CONTROL == GLFW_MOD_CONTROL &&
                    KeyModifiers::ALT == GLFW_MOD_ALT && KeyModifiers::SUPER == GLFW_MOD_SUPER,
                "the modifier bits are the window system's");
  // Keeps the four modifier bits the engine knows; lock-key bits that GLFW can also report are
  // removed.
  const unsigned modifiers = static_cast<unsigned>(mods) &
                             (GLFW_MOD_SHIFT | GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER);
  // Comes before the dispatcher check, so text input gets the key even when no event can be sent.
  if (action != GLFW_RELEASE) IMEDispatcher::sharedDispatcher()->dispatchKeyPress(code, modifiers);
  EventDispatcher* dispatcher = currentDispatcher();
  if (!dispatcher) return;
  _keyEvent->reset();
  _keyEvent->setKey(code, action != GLFW_RELEASE);
  dispatcher->dispatchEvent(_keyEvent);
}

void WindowInput::onCharacter(unsigned int codepoint) {
  IMEDispatcher::sharedDispatcher()->dispatchCharacter(codepoint);
}

// Only losing the focus matters: the button's release may then go to another window, which would
// leave the touch open.
void WindowInput::onFocus(bool focused) {
  if (!focused) cancelTouch();
}

void WindowInput::onCloseRequested() { cancelTouch(); }

void WindowInput::cancelTouch() { dispatchTouch(kTouchCancelled); }

void WindowInput::dispatchAcceleration(double x, double y, double z) {
  EventDispatcher* dispatcher = currentDispatcher();
  if (!dispatcher) return;
  Acceleration sample;
  sample.x = x;
  sample.y = y;
  sample.z = z;
  // Seconds on a clock that never goes backwards. Its starting point is unspecified, so only
  // differences between samples are meaningful.
  sample.timestamp =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  _accelerationEvent->reset();
  _accelerationEvent->setAcceleration(sample);
  dispatcher->dispatchEvent(_accelerationEvent);
}

// Strips the nine characters of the prefix if present, so "GLFW_KEY_A" and "A" find the same row.
// The comparison is case-sensitive.
int WindowInput::glfwKeyForName(const std::string& name) {
  const std::string bare = name.rfind("GLFW_KEY_", 0) == 0 ? name.substr(9) : name;
  for (const KeyEntry& entry : kKeys)
    if (bare == entry.name) return entry.glfwKey;
  return -1;
}

// NONE for a key outside the table, which onKey() takes as the sign to drop it.
KeyCode WindowInput::keyCodeForGlfwKey(int glfwKey) {
  for (const KeyEntry& entry : kKeys)
    if (entry.glfwKey == glfwKey) return entry.code;
  return KeyCode::NONE;
}

}  // namespace gale
