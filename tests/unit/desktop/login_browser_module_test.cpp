// The login browser module from the game process's side: WebKit is not part of the process
// until a login asks for the window, the module the build makes carries its entry point, a
// module that is not next to the executable fails the window with a logged line, and the
// sanitizer build's leak checker copes with the threads of the loaded module's libraries.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/browser/LoginBrowserModule.h"

// The leak checker of the sanitizer build; null in other builds.
extern "C" __attribute__((weak)) int __lsan_do_recoverable_leak_check();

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

// WebKit's JavaScript engine comes with the module, its thread-local variables in blocks glibc
// allocates when a thread first uses them (as for any library loaded with dlopen). Its threads
// are still running when the leak checker stops the process and scans every thread, as at the
// end of a game that signed in; the checker must get through.
TEST(LoginBrowserModuleTest, TheLeakCheckerScansTheThreadsOfTheModulesLibraries) {
  ASSERT_NE(dlopen(VELQUIST_LOGIN_BROWSER_MODULE, RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
  void* engine = dlopen("libjavascriptcoregtk-4.1.so.0", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(engine, nullptr) << "the module did not bring WebKit's JavaScript engine";
  using NewContext = void* (*)();
  using Evaluate = void* (*)(void* context, const char* code, long length);
  using ToInt = int32_t (*)(void* value);
  using Unref = void (*)(void* object);
  auto newContext = reinterpret_cast<NewContext>(dlsym(engine, "jsc_context_new"));
  auto evaluate = reinterpret_cast<Evaluate>(dlsym(engine, "jsc_context_evaluate"));
  auto toInt = reinterpret_cast<ToInt>(dlsym(engine, "jsc_value_to_int32"));
  auto unref = reinterpret_cast<Unref>(dlsym(engine, "g_object_unref"));
  ASSERT_TRUE(newContext && evaluate && toInt && unref);

  // Enough garbage that the engine's collector runs its threads.
  void* context = newContext();
  void* value = evaluate(
      context, "var a = []; for (var i = 0; i < 200000; ++i) a.push({i: i}); a.length", -1);
  EXPECT_EQ(toInt(value), 200000);
  unref(value);
  unref(context);
  // A tracer that dies on a thread ends the process here ("LeakSanitizer has encountered a
  // fatal error"); found leaks are only reported.
  if (__lsan_do_recoverable_leak_check) __lsan_do_recoverable_leak_check();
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
  EXPECT_NE(
      logged.find("LoginBrowser: the browser module " + LoginBrowserModule::executableFolder() +
                  "/" + LoginBrowserModule::kFileName + " could not be loaded"),
      std::string::npos)
      << logged;
  EXPECT_FALSE(browser.isLoaded());
  EXPECT_FALSE(browser.isOpen());
  browser.close();  // nothing to close
  EXPECT_EQ(navigations + closes, 0);
}

}  // namespace
