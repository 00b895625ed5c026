#include "app/desktop/GaleWin32Extra.h"

#include <cstdlib>
#include <vector>

#include "app/desktop/FixedAspect.h"
#include "app/desktop/HardwareInfo.h"
#include "app/desktop/TextCipher.h"
#include "app/voice/VoiceMessages.h"
#include "engine/base/Log.h"
#include "engine/platform/GLViewImpl.h"
#include "platform/ChildInstances.h"
#include "platform/ImageFileDialog.h"
#include "platform/SharedText.h"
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

}  // namespace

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
