#pragma once

#include <functional>
#include <string>

namespace desktop {

// The facade of the desktop services: one static member per function of the script class
// GaleWin32Extra (src/app/gale_win32_extra.bind), each handing over to its service. No state of
// its own: what a service keeps is the service's.
class GaleWin32Extra {
 public:
  GaleWin32Extra() = delete;

  // Signs the player in with a social-network account through the network's dialog in a
  // browser window (see SocialLogin). The callback receives one JSON text, on the main thread,
  // at a frame after the result; a login still running is dropped first, its callback never
  // called.
  static void facebookLogin(const std::string& appId, const std::string& redirect,
                            const std::function<void(const std::string&)>& callback);
  // Revokes the kept token's permissions, waiting for the answer: 0 or a code (SocialLogin).
  static int facebookLogout();
  // The login's result: kept and handed to deliverLoginResult on the main thread.
  static void onLoginResult(const std::string& text);
  // Calls the script callback with the kept result, once, and forgets both.
  static void deliverLoginResult();
  // Ends what the services still do for the script engine of the moment: the login window
  // closes and its callback is dropped. At a restart (the director's reset) and before the
  // script engine is destroyed.
  static void endScriptSession();

  // Voice messages (see app/voice/VoiceMessages.h): play a voice file with a callback for its
  // end, and record one.
  static int play(const std::string& name, std::function<void()> finished);
  static int cancelRecord();
  static int finishRecord();
  static int startRecord(const std::string& name);
  // The host's interface version.
  static std::string getVersion();
  // The machine's fingerprint (see buildHardwareInfoJson).
  static std::string GetHardwareInfo();
  // The text cipher under the key text's part before its first "=": the text encrypted as
  // Base64, or the Base64 text decrypted. "" when the key text has no such part.
  static std::string getPhotoPath(const std::string& keyText, const std::string& text);
  static std::string getPhotoFullPath(const std::string& keyText, const std::string& text);
};

}  // namespace desktop
