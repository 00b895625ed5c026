#pragma once

#include <memory>
#include <string>

#include "platform/browser/LoginBrowser.h"

namespace desktop {

// The login browser of the game process: the WebKitGTK window lives in the module
// libvelquist_login_browser.so, installed next to the executable, which this class loads with
// dlopen at the first show(). So a game that never signs in never loads WebKitGTK, GTK,
// GStreamer or libsoup (most of the process's libraries), and start-up does not resolve their
// symbols. The module is found next to the running executable (/proc/self/exe), never through
// the search path. A module that cannot be loaded is logged once per show() and the window
// counts as one that could not be made (kNoBrowser).
class LoginBrowserModule : public LoginBrowser {
 public:
  // The module's file name, and the name of its one entry point.
  static constexpr const char* kFileName = "libvelquist_login_browser.so";
  static constexpr const char* kEntryPoint = "velquist_create_login_browser";

  LoginBrowserModule();
  ~LoginBrowserModule() override;
  LoginBrowserModule(const LoginBrowserModule&) = delete;
  LoginBrowserModule& operator=(const LoginBrowserModule&) = delete;

  int show(const std::string& address, NavigateHandler onNavigate, CloseHandler onClose) override;
  void close() override;
  bool isOpen() const override;

  // Whether the module has been loaded (for tests).
  bool isLoaded() const { return _browser != nullptr; }
  // The folder of the running executable ("" when it cannot be read).
  static std::string executableFolder();

 private:
  bool load();

  std::unique_ptr<LoginBrowser> _browser;
};

}  // namespace desktop
