#include "platform/browser/WebKitLoginBrowser.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdarg>
#include <cstdio>
#include <utility>

// GDK's X11 part last: its macros must not meet other headers.
#include <gdk/gdkx.h>

namespace desktop {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// A bound on one pump's work, so a page flooding the main context cannot stall the game.
constexpr int kMaxIterationsPerPump = 1000;

enum class GtkState { NotStarted, Running, Failed };
GtkState s_gtk = GtkState::NotStarted;
WebKitWebContext* s_context = nullptr;
// A view that is never shown: every window's view is related to it, so all of them share its
// page process, which starts once instead of with every window.
WebKitWebView* s_processHolder = nullptr;

// A line through the host's log, else on standard error.
void logLine(const LoginBrowserHost& host, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (host.log) {
    host.log(line);
  } else {
    std::fprintf(stderr, "%s\n", line);
  }
}

// GTK on the game window's display (the X11 backend, as the game window's), once per process.
bool startGtk(const LoginBrowserHost& host) {
  if (s_gtk != GtkState::NotStarted) return s_gtk == GtkState::Running;
  std::string display = host.displayName ? host.displayName() : std::string();
  // The process's locale is the engine's business (number formats in logs and scripts).
  gtk_disable_setlocale();
  gdk_set_allowed_backends("x11");
  std::string program = "velquist", option = "--display";
  char* arguments[] = {program.data(), option.data(), display.data(), nullptr};
  char** argv = arguments;
  int argc = display.empty() ? 1 : 3;
  s_gtk = gtk_init_check(&argc, &argv) ? GtkState::Running : GtkState::Failed;
  if (s_gtk == GtkState::Failed) {
    logLine(host, "LoginBrowser: GTK could not start on the display %s",
            display.empty() ? "named by DISPLAY" : display.c_str());
    return false;
  }
  s_context = webkit_web_context_new_ephemeral();
  s_processHolder = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(s_context)));
  webkit_web_view_load_html(s_processHolder, "", nullptr);
  return true;
}

}  // namespace

struct WebKitLoginBrowser::Window {
  WebKitLoginBrowser* owner = nullptr;
  uint64_t serial = 0;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  NavigateHandler onNavigate;
  CloseHandler onClose;
  bool loadFailed = false;

  void queue(Event::Kind kind, std::string address = std::string()) {
    owner->_events.push_back(Event{serial, kind, std::move(address)});
  }

  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
      w->loadFailed = false;
    } else if (event == WEBKIT_LOAD_FINISHED) {
      const gchar* address = webkit_web_view_get_uri(view);
      if (!w->loadFailed && address != nullptr) w->queue(Event::Kind::Navigated, address);
    }
  }
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* address, GError*,
                               gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->loadFailed = true;
    if (address != nullptr) w->queue(Event::Kind::Navigated, address);
    return TRUE;  // no error page: its own load would report the address a second time
  }
  static void onViewClose(WebKitWebView*, gpointer data) {
    static_cast<Window*>(data)->queue(Event::Kind::Closed);
  }
  static void onProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                             gpointer data) {
    auto* w = static_cast<Window*>(data);
    logLine(w->owner->_host, "LoginBrowser: the page's process ended (%s); the window closes",
            reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory or stopped");
    w->queue(Event::Kind::Closed);
  }
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Window*>(data)->queue(Event::Kind::Closed);
    return TRUE;  // the window goes in pump(), outside GTK's event handling
  }
};

WebKitLoginBrowser::WebKitLoginBrowser(LoginBrowserHost host) : _host(std::move(host)) {}

void WebKitLoginBrowser::setGameInput(bool enabled) {
  if (_host.setGameInput) _host.setGameInput(enabled);
}

WebKitLoginBrowser::~WebKitLoginBrowser() { close(); }

int WebKitLoginBrowser::show(const std::string& address, NavigateHandler onNavigate,
                             CloseHandler onClose) {
  close();
  if (!startGtk(_host)) return kNoDisplay;
  auto w = std::make_unique<Window>();
  w->owner = this;
  w->serial = ++_serial;
  w->onNavigate = std::move(onNavigate);
  w->onClose = std::move(onClose);
  w->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(s_processHolder));
  if (w->view == nullptr) {
    logLine(_host, "LoginBrowser: WebKit could not make a web view");
    return kNoBrowser;
  }
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), "");
  gtk_window_set_default_size(GTK_WINDOW(w->window), kWidth, kHeight);
  gtk_window_set_resizable(GTK_WINDOW(w->window), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(w->window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_widget_set_size_request(GTK_WIDGET(w->view), kWidth, kHeight);
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->view, "load-changed", G_CALLBACK(Window::onLoadChanged), w.get());
  g_signal_connect(w->view, "load-failed", G_CALLBACK(Window::onLoadFailed), w.get());
  g_signal_connect(w->view, "close", G_CALLBACK(Window::onViewClose), w.get());
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(Window::onProcessEnded), w.get());
  g_signal_connect(w->window, "delete-event", G_CALLBACK(Window::onDeleteEvent), w.get());
  gtk_widget_show_all(w->window);

  // Above the game window, as a window it owns.
  if (const unsigned long game = _host.gameWindow ? _host.gameWindow() : 0; game != 0) {
    GdkDisplay* display = gtk_widget_get_display(w->window);
    if (GDK_IS_X11_DISPLAY(display)) {
      GdkWindow* owner = gdk_x11_window_foreign_new_for_display(display, game);
      if (owner != nullptr) {
        gdk_window_set_transient_for(gtk_widget_get_window(w->window), owner);
        g_object_unref(owner);
      }
    }
  }
  setGameInput(false);
  webkit_web_view_load_uri(w->view, address.c_str());
  _window = std::move(w);
  if (_host.addEventPump && _eventPump == 0) _eventPump = _host.addEventPump([this] { pump(); });
  return 0;
}

void WebKitLoginBrowser::close() {
  if (!_window) return;
  destroyWindow();
  // Whatever the closed window still had to say goes with it.
  _events.clear();
}

void WebKitLoginBrowser::destroyWindow() {
  std::unique_ptr<Window> w = std::move(_window);
  g_signal_handlers_disconnect_by_data(w->view, w.get());
  g_signal_handlers_disconnect_by_data(w->window, w.get());
  gtk_widget_destroy(w->window);
  setGameInput(true);
  if (_eventPump != 0) {
    if (_host.removeEventPump) _host.removeEventPump(_eventPump);
    _eventPump = 0;
  }
}

void WebKitLoginBrowser::pump() {
  if (s_gtk != GtkState::Running) return;
  for (int i = 0; i < kMaxIterationsPerPump && g_main_context_pending(nullptr); ++i)
    g_main_context_iteration(nullptr, FALSE);
  std::vector<Event> events;
  events.swap(_events);
  for (Event& event : events) {
    // A handler may have closed this window, or opened another one.
    if (!_window || event.window != _window->serial) continue;
    if (event.kind == Event::Kind::Navigated) {
      NavigateHandler handler = _window->onNavigate;
      if (handler) handler(event.address);
    } else {
      CloseHandler handler = std::move(_window->onClose);
      destroyWindow();
      if (handler) handler();
    }
  }
}

void WebKitLoginBrowser::closeAsPlayer() {
  if (_window) gtk_window_close(GTK_WINDOW(_window->window));
}

unsigned long WebKitLoginBrowser::windowId() const {
  if (!_window) return 0;
  GdkWindow* window = gtk_widget_get_window(_window->window);
  return window != nullptr && GDK_IS_X11_WINDOW(window) ? gdk_x11_window_get_xid(window) : 0;
}

}  // namespace desktop

// The module's one entry: the app loads this library with dlopen when the first login starts.
extern "C" __attribute__((visibility("default"))) desktop::LoginBrowser* velquist_create_login_browser(
    const desktop::LoginBrowserHost* host) {
  return new desktop::WebKitLoginBrowser(host != nullptr ? *host : desktop::LoginBrowserHost());
}
