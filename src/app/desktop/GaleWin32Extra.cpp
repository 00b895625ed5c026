#include "app/desktop/GaleWin32Extra.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/desktop/FixedAspect.h"
#include "app/desktop/HardwareInfo.h"
#include "app/desktop/SocialLogin.h"
#include "app/desktop/TextCipher.h"
#include "app/voice/VoiceMessages.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerCustom.h"
#include "engine/base/Log.h"
#include "engine/platform/GLViewImpl.h"
#include "platform/ChildInstances.h"
#include "platform/ImageFileDialog.h"
#include "platform/SharedText.h"
#include "platform/WindowMessages.h"
#include "platform/browser/LoginBrowserModule.h"
#include "platform/location/LocationService.h"

namespace desktop {

namespace {

const std::string kVersion = "5";

// The key text proper: what stands before the first "=" (leading ones skipped); false when
// nothing does.
bool keyTextOf(const std::string& given, std::string* keyText) {
  std::vector<std::string> pieces = splitByDelimiters(given, "=");
  if (pieces.empty()) return false;
  *keyText = std::move(pieces.front());
  return true;
}

constexpr const char* kShareMemoryName = "/GaleShareMemory";

// The instances' shared text, under $VELQUIST_SHARED_MEMORY when that is a usable name (tests
// keep their instances apart with it). Left, and its name removed when this was its last
// writer, when the process ends.
SharedTextRegion& shareMemory() {
  static SharedTextRegion region([] {
    const char* setting = std::getenv("VELQUIST_SHARED_MEMORY");
    if (!setting || !*setting) return std::string(kShareMemoryName);
    if (isValidSharedMemoryName(setting)) return std::string(setting);
    gale::log(
        "GaleWin32Extra: VELQUIST_SHARED_MEMORY is not a shared-memory name (\"/\" and "
        "up to 200 letters, digits, dots, dashes or underscores); %s is used",
        kShareMemoryName);
    return std::string(kShareMemoryName);
  }());
  return region;
}

// The login's process-wide state: one login at a time.
struct LoginState {
  std::function<void(const std::string&)> scriptCallback;
  std::string resultText;
  uint64_t login = 0;  // which facebookLogin the callback and the result belong to
  gale::EventListenerCustom* resetListener = nullptr;  // retained
};
LoginState s_login;

// Made on first use and kept for the process (the browser keeps GTK's window system).
SocialLogin& socialLogin() {
  static auto* browser = new LoginBrowserModule();
  static auto* http = new EngineSocialHttp();
  static auto* login = new SocialLogin(*browser, *http, SocialEndpoints::fromEnvironment());
  return *login;
}

// A restart of the script engine ends the login (the director's reset removes every listener,
// so each login listens anew).
void watchDirectorReset() {
  gale::EventDispatcher* dispatcher = gale::Director::getInstance()->getEventDispatcher();
  if (s_login.resetListener != nullptr) {
    dispatcher->removeEventListener(s_login.resetListener);
    s_login.resetListener->release();
  }
  s_login.resetListener = dispatcher->addCustomEventListener(
      gale::Director::EVENT_RESET, [](gale::EventCustom*) { GaleWin32Extra::endScriptSession(); });
  if (s_login.resetListener != nullptr) s_login.resetListener->retain();
}

}  // namespace

void GaleWin32Extra::facebookLogin(const std::string& appId, const std::string& redirect,
                                   const std::function<void(const std::string&)>& callback) {
  const uint64_t login = ++s_login.login;
  s_login.scriptCallback = callback;
  s_login.resultText.clear();
  watchDirectorReset();
  socialLogin().start(appId, redirect, [login](const std::string& text) {
    if (login == s_login.login) onLoginResult(text);
  });
}

int GaleWin32Extra::facebookLogout() { return socialLogin().logout(); }

void GaleWin32Extra::onLoginResult(const std::string& text) {
  s_login.resultText = text;
  runOnGaleThread([login = s_login.login] {
    if (login == s_login.login) deliverLoginResult();
  });
}

void GaleWin32Extra::deliverLoginResult() {
  std::function<void(const std::string&)> callback = std::move(s_login.scriptCallback);
  s_login.scriptCallback = nullptr;
  std::string text = std::move(s_login.resultText);
  s_login.resultText.clear();
  if (callback) callback(text);
}

void GaleWin32Extra::endScriptSession() {
  ++s_login.login;
  s_login.scriptCallback = nullptr;
  s_login.resultText.clear();
  socialLogin().reset();
}

int GaleWin32Extra::play(const std::string& name, std::function<void()> finished) {
  return desktop::play(name, std::move(finished));
}

int GaleWin32Extra::cancelRecord() { return desktop::cancelRecord(); }

int GaleWin32Extra::finishRecord() { return desktop::finishRecord(); }

int GaleWin32Extra::startRecord(const std::string& name) { return desktop::startRecord(name); }

std::string GaleWin32Extra::getVersion() { return kVersion; }

std::string GaleWin32Extra::GetHardwareInfo() { return buildHardwareInfoJson(); }

std::string GaleWin32Extra::getPhotoPath(const std::string& keyText, const std::string& text) {
  std::string key;
  return keyTextOf(keyText, &key) ? textCipherEncrypt(key, text) : std::string();
}

std::string GaleWin32Extra::getPhotoFullPath(const std::string& keyText, const std::string& text) {
  std::string key;
  return keyTextOf(keyText, &key) ? textCipherDecrypt(key, text) : std::string();
}

std::string GaleWin32Extra::openImageSelectorDialog() {
  // Keeps the last chosen path, where the next dialog opens.
  static ImageFileDialog dialog;
  WindowHandle window = getGLWindowHandle();
  return dialog.choose(window ? window->getX11Window() : 0);
}

std::string GaleWin32Extra::startLocation() { return LocationService::instance().startLocation(); }

std::string GaleWin32Extra::getLocation() { return LocationService::instance().getLocation(); }

bool GaleWin32Extra::openGPSSetting() { return openLocationSettings(); }

uint32_t GaleWin32Extra::createChildWindow() { return ChildInstances::instance().create(); }

void GaleWin32Extra::closeChildWindow(uint32_t pid) { ChildInstances::instance().close(pid); }

void GaleWin32Extra::closeChildWindows() { ChildInstances::instance().closeAll(); }

void GaleWin32Extra::putShareMemory(const std::string& text) { shareMemory().put(text); }

std::string GaleWin32Extra::popShareMemory() { return shareMemory().pop(); }

void GaleWin32Extra::fixedWindowSize() { desktop::fixedWindowSize(); }

}  // namespace desktop
