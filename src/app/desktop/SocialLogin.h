#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/browser/LoginBrowser.h"

namespace desktop {

// --- Address text -------------------------------------------------------------------------------

// Escapes a text for an address: a blank becomes "+", ASCII letters, digits and =!~*'() stay,
// every other byte becomes "%" and two upper-case hexadecimal digits.
std::string urlEncode(const std::string& text);
// The pieces between the delimiters, empty ones included ("a??b" gives a, "", b); the empty text
// gives one empty piece.
std::vector<std::string> splitString(const std::string& text, char delimiter);
// A pair "key=value": the text before the first "=" and the text up to the next one (each empty
// when missing; a third piece is ignored).
std::pair<std::string, std::string> splitKeyValue(const std::string& pair);

using AddressPairs = std::vector<std::pair<std::string, std::string>>;
// The pairs a redirect address carries: the piece after its first "?" (up to a second one), a
// leading "#" dropped, split at "&" and then with splitKeyValue. None without a "?".
AddressPairs addressPairs(const std::string& address);

// Where an address leads: scheme and host lower-cased, the port given or the scheme's default,
// the path as written ("/" when there is none). Query and fragment are not part of it.
struct AddressEndpoint {
  std::string scheme;
  std::string host;
  std::string port;
  std::string path;
  bool operator==(const AddressEndpoint& other) const {
    return scheme == other.scheme && host == other.host && port == other.port && path == other.path;
  }
};
// False for a text that is not "scheme://host..." with a usable port.
bool parseAddressEndpoint(const std::string& address, AddressEndpoint* endpoint);

// --- Result texts handed to the game ------------------------------------------------------------

// {"error_code": N}
std::string loginCodeResult(int code);
// {"error_code": V}: V as given when it is an optional "-" and digits, else as a JSON string.
std::string loginErrorResult(const std::string& value);
// {"snsName":"ID","snsToken":"TOKEN","error_code":0}; the id comes escaped already.
std::string loginSuccessResult(const std::string& escapedAccountId, const std::string& token);

// --- Settings -----------------------------------------------------------------------------------

// The social network's two hosts, each "scheme://host[:port]": the sign-in dialog and the API.
struct SocialEndpoints {
  static constexpr const char* kDialogVariable = "VELQUIST_SOCIAL_DIALOG_BASE";
  static constexpr const char* kApiVariable = "VELQUIST_SOCIAL_API_BASE";
  static constexpr const char* kDefaultDialogBase = "https://www.facebook.com";
  static constexpr const char* kDefaultApiBase = "https://graph.facebook.com";

  std::string dialogBase = kDefaultDialogBase;
  std::string apiBase = kDefaultApiBase;

  // From the two variables; an unset one gives its default, an unusable one is reported (on
  // standard error) and gives its default too.
  static SocialEndpoints fromEnvironment();
};
// Whether `base` can be a host setting: https, or http to a loopback host; a host and an optional
// port, nothing after them but one "/". On false, `reason` says why (without the value).
bool usableSocialBase(const std::string& base, std::string* reason);

// --- The network's answers ----------------------------------------------------------------------

// GET requests for the login; in place of the closed HTTP library of the original platform.
class SocialHttp {
 public:
  using BodyFunction = std::function<void(const std::string& body)>;
  virtual ~SocialHttp() = default;
  // Sends a GET off the main thread; `done` receives the body on the main thread, whatever the
  // status, and "" when the transfer failed.
  virtual void get(const std::string& address, BodyFunction done) = 0;
  // The same, waiting on the calling thread; nothing when no request could be made at all.
  virtual std::optional<std::string> getAndWait(const std::string& address) = 0;
};

// SocialHttp over the engine's HTTP client: TLS verified, each request bounded by a limit.
class EngineSocialHttp : public SocialHttp {
 public:
  static constexpr float kDefaultLimitSeconds = 30.0f;
  explicit EngineSocialHttp(float limitSeconds = kDefaultLimitSeconds) : _limit(limitSeconds) {}
  void get(const std::string& address, BodyFunction done) override;
  std::optional<std::string> getAndWait(const std::string& address) override;

 private:
  float _limit;
};

// --- The login ----------------------------------------------------------------------------------

// Signs a player in with a social-network account through the network's OAuth dialog (implicit
// grant) in a browser window, and revokes the permissions again.
//
// A login opens the dialog with the application id, the redirect address and a fresh random
// `state`. An address the window reaches counts only when it leads where the redirect address
// leads (scheme, host, port, path) and its pairs hold that state; from a counted address the
// first pair whose key contains "error_code" or "access_token" decides: an error ends the login
// with the error text; a token is kept and the profile endpoint asked for the account id. Later
// addresses of the window are ignored; the window closes when the login has its result. A window
// closed by the player or the page first ends the login with -1002. Only the first result of a
// login reaches the result function, which runs on the main thread.
//
// The token lives in memory only and is never logged, nor is any address or text that holds it.
// Main thread only.
class SocialLogin {
 public:
  using ResultFunction = std::function<void(const std::string& result)>;

  static constexpr int kNoToken = -1;           // logout: no token is kept
  static constexpr int kNoRequest = -1001;      // no request could be made
  static constexpr int kEmptyAnswer = -1002;    // an empty answer, or the window closed first
  static constexpr int kMissingKey = -1003;     // profile without "id"; logout error without "code"
  static constexpr int kNotTrue = -1004;        // logout "success" that is not true
  static constexpr int kUnknownAnswer = -1005;  // logout answer with neither "error" nor "success"

  SocialLogin(LoginBrowser& browser, SocialHttp& http, SocialEndpoints endpoints);
  ~SocialLogin();
  SocialLogin(const SocialLogin&) = delete;
  SocialLogin& operator=(const SocialLogin&) = delete;

  // Starts a login; a login still running is dropped first (its window closes, its result
  // function is never called). When the window cannot open, `result` gets {"error_code": N}
  // with the browser's code at once.
  void start(const std::string& appId, const std::string& redirect, ResultFunction result);
  // Revokes the kept token's permissions (blocking): 0, or one of the codes above, or the "code"
  // of an error answer (0 when it is not an integer). The token is forgotten only on success.
  int logout();
  // Drops the running login (window closed, result function dropped, answers still on their way
  // ignored). The token stays.
  void reset();

  bool hasAccessToken() const { return !_accessToken.empty(); }

 private:
  void onNavigate(uint64_t login, const std::string& address);
  void onWindowClosed(uint64_t login);
  void onProfile(uint64_t login, const std::string& body);
  // Hands the text to the running login's result function, once.
  void fireLoginResult(const std::string& text);

  LoginBrowser& _browser;
  SocialHttp& _http;
  SocialEndpoints _endpoints;
  ResultFunction _pending;
  AddressEndpoint _redirect;
  bool _redirectUsable = false;
  std::string _state;
  bool _counted = false;
  uint64_t _login = 0;  // which login the window and the answers belong to
  std::string _accessToken;
  std::string _accountId;
};

}  // namespace desktop
