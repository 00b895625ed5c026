#pragma once

#include <string>

namespace gale {

// Languages the application can report. The numbering crosses to script.
enum class LanguageType : int {
  ENGLISH = 0,
  CHINESE,
  FRENCH,
  ITALIAN,
  GERMAN,
  SPANISH,
  DUTCH,
  RUSSIAN,
  KOREAN,
  JAPANESE,
  HUNGARIAN,
  PORTUGUESE,
  ARABIC,
  NORWEGIAN,
  POLISH,
  TURKISH,
  UKRAINIAN,
  ROMANIAN,
  BULGARIAN,
};

// What the engine asks of the program's application object.
class ApplicationProtocol {
 public:
  // Target platforms. The numbering crosses to script (__getPlatform).
  enum class Platform : int {
    OS_WINDOWS = 0,
    OS_LINUX = 1,
    OS_MAC = 2,
    OS_ANDROID = 3,
    OS_IPHONE = 4,
    OS_IPAD = 5,
  };

  ApplicationProtocol() = default;
  ApplicationProtocol(const ApplicationProtocol&) = delete;
  ApplicationProtocol& operator=(const ApplicationProtocol&) = delete;
  virtual ~ApplicationProtocol() = default;

  // The launch handler: sets the game up once the window system is configured. False ends the
  // run.
  virtual bool onLaunchFinished() = 0;
  // The window was iconified / restored.
  virtual void onEnterBackground() = 0;
  virtual void onEnterForeground() = 0;
  // Seconds between frames.
  virtual void setAnimationInterval(float interval) = 0;
  // The GL-attributes handler: runs before the launch handler, to set GLView::setGLContextAttrs.
  virtual void onConfigureGLContext() {}
  virtual LanguageType getCurrentLanguage() = 0;
  // The ISO 639-1 code of the current language ("en", "zh", ...).
  virtual std::string getCurrentLanguageCode() = 0;
  virtual Platform getTargetPlatform() = 0;
  virtual std::string getVersion() = 0;
  // Opens the URL with the desktop's handler; true when that was started.
  virtual bool openURL(const std::string& url) = 0;
};

}  // namespace gale
