#pragma once

#include <functional>
#include <string>

namespace desktop {

// A small browser window for a sign-in page: it shows one address and tells its owner where the
// page went and when the window went away. One window at a time, on the main thread.
class LoginBrowser {
 public:
  // The address a navigation arrived at: once each time a navigation finishes loading, and once
  // for a navigation that failed (then the address that failed).
  using NavigateHandler = std::function<void(const std::string& address)>;
  // The window went away by itself: the player closed it or the page did.
  using CloseHandler = std::function<void()>;

  // Codes of show() other than 0.
  static constexpr int kNoDisplay = 1;  // the window system could not be started
  static constexpr int kNoBrowser = 2;  // the browser view could not be made

  virtual ~LoginBrowser() = default;

  // Opens the window on `address`: 0 when it is shown, else one of the codes above. A window
  // that is open already is closed first, without its close handler. The handlers run on the
  // main thread, never inside the browser's own event handling, so they may close the window
  // or open another one.
  virtual int show(const std::string& address, NavigateHandler onNavigate,
                   CloseHandler onClose) = 0;
  // Closes the window without calling its close handler; nothing when none is open.
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
};

}  // namespace desktop
