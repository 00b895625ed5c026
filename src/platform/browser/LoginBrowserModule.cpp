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

#if defined(__SANITIZE_ADDRESS__)
#define VELQUIST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELQUIST_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(VELQUIST_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>

// The address sanitizer's start-up options for a process that loads the browser module (ASan
// builds only; ASAN_OPTIONS still overrides them).
//
// The module's libraries (WebKit's JavaScript engine among them) have thread-local variables,
// which glibc keeps in blocks it allocates with malloc when a library comes with dlopen rather
// than at start-up. The sanitizer runtime watches __tls_get_addr to record each thread's blocks
// for the leak checker, but GCC 12's runtime (Debian 12) cannot size them: a block that starts
// 16 bytes past a page boundary is taken to follow a header of old glibc versions holding its
// start and size, and what it reads there is the sanitizer allocator's own chunk header. A new
// thread's first small block usually starts just there, so the leak checker at exit scans a
// made-up range and its tracer dies on it (SIGSEGV, "LeakSanitizer has encountered a fatal
// error"). Every other such block is recorded with size 0 and never scanned, so not recording
// them loses nothing, and leak checking is otherwise unchanged.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace desktop {

namespace {

using CreateBrowser = LoginBrowser* (*)(const LoginBrowserHost*);

// The game process as the browser sees it.
LoginBrowserHost gameHost() {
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
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  std::string text(path, static_cast<size_t>(length));
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

bool LoginBrowserModule::load() {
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
