#include "app/desktop/GaleWin32Extra.h"

#include <vector>

#include "app/desktop/FixedAspect.h"
#include "app/desktop/HardwareInfo.h"
#include "app/desktop/TextCipher.h"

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

void GaleWin32Extra::fixedWindowSize() { desktop::fixedWindowSize(); }

}  // namespace desktop
