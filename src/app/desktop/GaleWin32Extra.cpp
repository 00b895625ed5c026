#include "app/desktop/GaleWin32Extra.h"

#include <vector>

#include "app/desktop/HardwareInfo.h"
#include "app/desktop/TextCipher.h"
#include "app/voice/VoiceMessages.h"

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

}  // namespace desktop
