/*
 * Loads the browser library on demand and passes show(), close() and isOpen() on to the browser it
 * creates. show() goes through load(), which finds the library beside the executable, resolves its
 * entry point and calls it with the functions from gameHost(). Those functions are the browser's
 * way back into the game: display, window, input, event pump and log. _browser is the only state;
 * while it is null, close() does nothing and isOpen() is false.
 */
#include "platform/browser/LoginBrowserModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <utility>

#include "engine/base/Log.h"
#include "engine/platform/Application.h"
#include "engine/platform/GLViewImpl.h"
#include "platform/WindowMessages.h"
#include "platform/browser/LoginBrowserHost.h"

// Xlib last: its macros must not meet the engine headers.
#include <X11/Xlib.h>

namespace desktop {

namespace {

using CreateBrowser = LoginBrowser* (*)(const LoginBrowserHost*);

// The game process as the browser sees it.
LoginBrowserHost gameHost() {
  // Each window function asks for the view anew when called, so none keeps a pointer to a window
  // that has since closed.
  LoginBrowserHost host;
  host.displayName = [] {
    gale::GLViewImpl* view = getGLWindowHandle();
    auto* display = view != nullptr ? static_cast<Display*>(view->getX11Display()) : nullptr;
    return display != nullptr ? std::string(XDisplayString(display)) : std::string();
  };
  host.gameWindow = []() -> unsigned long {
    gale::GLViewImpl* view = getGLWindowHandle();
    return view != nullptr ? view->getX11Window() : 0;
  };
  host.setGameInput = [](bool enabled) {
    if (gale::GLViewImpl* view = getGLWindowHandle()) view->setInputEnabled(enabled);
  };
  host.addEventPump = [](std::function<void()> pump) {
    gale::Application* application = gale::Application::existingInstance();
    return application != nullptr ? application->addEventPump(std::move(pump)) : 0;
  };
  host.removeEventPump = [](int id) {
    if (gale::Application* application = gale::Application::existingInstance())
      application->removeEventPump(id);
  };
  host.log = [](const std::string& line) { gale::log("%s", line.c_str()); };
  return host;
}

}  // namespace

LoginBrowserModule::LoginBrowserModule() = default;

// The module stays loaded for the process: GTK cannot be unloaded once started.
LoginBrowserModule::~LoginBrowserModule() = default;

std::string LoginBrowserModule::executableFolder() {
  char path[PATH_MAX];
  // readlink() adds no terminating zero, so the text is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  std::string text(path, static_cast<size_t>(length));
  const size_t slash = text.rfind('/');
  // For /opt/game/app the last slash is at index 9, giving /opt/game.
  return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

bool LoginBrowserModule::load() {
  // A failed attempt leaves _browser null, so the next show() tries again from the start.
  if (_browser) return true;
  const std::string folder = executableFolder();
  if (folder.empty()) {
    gale::log("LoginBrowser: the executable's folder is unknown; the browser module is not loaded");
    return false;
  }
  const std::string path = folder + "/" + kFileName;
  // Loaded once and kept (see the destructor); its symbols stay its own.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // dlerror() clears the message it returns, so it is called once and the result kept.
    const char* reason = ::dlerror();
    gale::log("LoginBrowser: the browser module %s could not be loaded: %s", path.c_str(),
              reason != nullptr ? reason : "unknown reason");
    return false;
  }
  auto create = reinterpret_cast<CreateBrowser>(::dlsym(module, kEntryPoint));
  if (create == nullptr) {
    gale::log("LoginBrowser: the browser module %s has no %s", path.c_str(), kEntryPoint);
    ::dlclose(module);
    return false;
  }
  // The entry point copies the host into the browser, so this local need only last for the call.
  const LoginBrowserHost host = gameHost();
  _browser.reset(create(&host));
  return _browser != nullptr;
}

int LoginBrowserModule::show(const std::string& address, NavigateHandler onNavigate,
                             CloseHandler onClose) {
  if (!load()) return kNoBrowser;
  return _browser->show(address, std::move(onNavigate), std::move(onClose));
}

void LoginBrowserModule::close() {
  if (_browser) _browser->close();
}

bool LoginBrowserModule::isOpen() const { return _browser && _browser->isOpen(); }

}  // namespace desktop
