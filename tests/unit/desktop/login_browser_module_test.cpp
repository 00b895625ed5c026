// The login browser module from the game process's side: WebKit is not part of the process
// until a login asks for the window, the module the build makes carries its entry point, and a
// module that is not next to the executable fails the window with a logged line.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/browser/LoginBrowserModule.h"

namespace {

using desktop::LoginBrowser;
using desktop::LoginBrowserModule;

// Whether a library whose path contains `name` is mapped into this process.
bool isMapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(name) != std::string::npos;
}

TEST(LoginBrowserModuleTest, WebKitIsNotLoadedWithTheDesktopServices) {
  // This test links the desktop services as the executable does.
  EXPECT_FALSE(isMapped("libwebkit2gtk"));
  EXPECT_FALSE(isMapped("libgtk-3"));
  EXPECT_FALSE(isMapped("libgstreamer"));
  EXPECT_FALSE(isMapped("libsoup"));
}

TEST(LoginBrowserModuleTest, TheBuiltModuleCarriesItsEntryPoint) {
  void* module = dlopen(VELQUIST_LOGIN_BROWSER_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  EXPECT_NE(dlsym(module, LoginBrowserModule::kEntryPoint), nullptr);
  // Nothing else of the module is visible.
  EXPECT_EQ(dlsym(module, "_ZN7desktop18WebKitLoginBrowser4pumpEv"), nullptr);
  // Kept loaded: GTK's libraries cannot go once loaded.
}

TEST(LoginBrowserModuleTest, AModuleMissingBesideTheExecutableFailsTheWindow) {
  // The tests' executables are not beside the module: the window cannot be made.
  EXPECT_FALSE(LoginBrowserModule::executableFolder().empty());
  LoginBrowserModule browser;
  int navigations = 0, closes = 0;
  testing::internal::CaptureStdout();
  const int code = browser.show(
      "http://127.0.0.1:1/", [&](const std::string&) { ++navigations; }, [&] { ++closes; });
  const std::string logged = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, LoginBrowser::kNoBrowser);
  EXPECT_NE(logged.find("LoginBrowser: the browser module " +
                        LoginBrowserModule::executableFolder() + "/" +
                        LoginBrowserModule::kFileName + " could not be loaded"),
            std::string::npos)
      << logged;
  EXPECT_FALSE(browser.isLoaded());
  EXPECT_FALSE(browser.isOpen());
  browser.close();  // nothing to close
  EXPECT_EQ(navigations + closes, 0);
}

}  // namespace
