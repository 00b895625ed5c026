#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser/LoginBrowser.h"
#include "platform/browser/LoginBrowserHost.h"

namespace desktop {

// The login browser on WebKitGTK 4.1: a 640 x 480 GTK window holding one web view, on the main
// thread. It reaches the game only through its LoginBrowserHost, so it builds into a module of
// its own (libvelquist_login_browser.so, see LoginBrowserModule) that the game process loads with
// the first login. GTK starts once per process, on the game window's X display (else $DISPLAY), with the
// X11 backend and without touching the process's locale. The window stays above the game
// window, which takes no input while it is open. Pages run in an ephemeral session: cookies,
// caches and storage never reach the disk. The windows share one page process, started with
// the first window and kept.
//
// What the view does is learnt from WebKit's load events (no polling): a finished load reports
// the view's address, a failed one the address that failed (WebKit shows no error page then, so
// each navigation is reported once). The player closing the window, the page closing it
// (window.close()) and the page's process ending all count as the window closing by itself.
//
// The events are handled by pump(): it runs GLib's default main context until nothing is
// pending, then calls the handlers, outside WebKit's own event handling. While a window is open
// the application's loop calls it on every pass (Application::addEventPump); a program
// without a running application calls it itself.
class WebKitLoginBrowser : public LoginBrowser {
 public:
  explicit WebKitLoginBrowser(LoginBrowserHost host = LoginBrowserHost());
  ~WebKitLoginBrowser() override;
  WebKitLoginBrowser(const WebKitLoginBrowser&) = delete;
  WebKitLoginBrowser& operator=(const WebKitLoginBrowser&) = delete;

  int show(const std::string& address, NavigateHandler onNavigate, CloseHandler onClose) override;
  void close() override;
  bool isOpen() const override { return _window != nullptr; }

  void pump();
  // Asks the window to close as its close button would (for tests; nothing without a window).
  void closeAsPlayer();
  // The window's X11 id (0 without a window), for tests.
  unsigned long windowId() const;

  struct Window;
  struct Event {
    enum class Kind { Navigated, Closed };
    uint64_t window;  // the serial of the window it came from
    Kind kind;
    std::string address;
  };

 private:
  void destroyWindow();
  void setGameInput(bool enabled);

  LoginBrowserHost _host;
  std::unique_ptr<Window> _window;
  uint64_t _serial = 0;
  std::vector<Event> _events;
  int _eventPump = 0;
};

}  // namespace desktop
