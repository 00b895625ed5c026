/*
 * Runs a social-network sign-in through a browser window and hands the game a short JSON text as
 * the result. The dialog address goes out through start, the addresses the window reaches come
 * back into onNavigate, and an accepted token leads to a profile request whose body ends in
 * onProfile. Window and profile callbacks carry the number of the login they were made for; reset
 * raises that number, so a late callback from a dropped login does nothing. The waiting result
 * function sits in _pending and is taken out by the first result. Revoking the permissions works
 * from the kept token alone and does not need a running login.
 */
#include "app/desktop/SocialLogin.h"

#include <sys/random.h>

#include <cctype>
#include <cstdlib>
#include <utility>

#include "app/desktop/JsonValue.h"
#include "engine/base/Log.h"
#include "engine/network/HttpClient.h"
#include "engine/network/HttpRequest.h"
#include "engine/network/HttpResponse.h"

namespace desktop {

namespace {

// Takes an unsigned char because std::isalnum is undefined for negative values. The characters
// "-", "_" and "." are not in the set, so urlEncode turns "a.b" into "a%2Eb".
bool isUrlSafe(unsigned char c) {
  return std::isalnum(c) || c == '=' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' ||
         c == ')';
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The empty text is not a number, so callers may convert an accepted text without checking for
// emptiness first.
bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (!std::isdigit(c)) return false;
  return true;
}

// 128 random bits as 32 hexadecimal digits; empty when the system gives no randomness.
std::string randomState() {
  unsigned char bytes[16];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked, so the loop continues behind those already
  // filled.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return "";
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    // High half first: the byte 0x3f becomes "3f".
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 15]);
  }
  return text;
}

// The port as a canonical number text; false when it is not one.
bool canonicalPort(const std::string& text, std::string* port) {
  // The length limit comes before the conversion, which keeps strtol far from overflow. Leading
  // zeros within five digits are accepted and vanish: "0443" becomes "443", so both spellings
  // compare equal as endpoints.
  if (!allDigits(text) || text.size() > 5) return false;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  *port = std::to_string(value);
  return true;
}

// Expects the host as parseAddressEndpoint gives it: lower-cased, with the brackets of an IPv6
// address kept.
bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  const std::vector<std::string> parts = splitString(host, '.');
  if (parts.size() != 4 || parts[0] != "127") return false;
  for (const std::string& part : parts)
    if (!allDigits(part) || part.size() > 3 || std::stoi(part) > 255) return false;
  return true;
}

// The base from the variable, or the default when it is unset or unusable.
std::string baseSetting(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return fallback;
  std::string reason;
  std::string base = value;
  if (!usableSocialBase(base, &reason)) {
    gale::log("SocialLogin: %s is not usable (%s); %s is used instead", variable, reason.c_str(),
              fallback);
    return fallback;
  }
  // The paths appended later begin with "/", so a trailing one is dropped here. The check above
  // has ruled out an empty base and more than one closing slash.
  if (base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

std::string urlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Room for the worst case, in which each byte becomes three characters.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (c == ' ') {
      out.push_back('+');
    } else if (isUrlSafe(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::vector<std::string> splitString(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t at = text.find(delimiter); at != std::string::npos;
       at = text.find(delimiter, start)) {
    pieces.push_back(text.substr(start, at - start));
    // When the delimiter is the last character, start equals the text's length; substr allows that
    // and gives the final empty piece.
    start = at + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::pair<std::string, std::string> splitKeyValue(const std::string& pair) {
  std::vector<std::string> pieces = splitString(pair, '=');
  // splitString returns at least one piece, so the first access is valid even for an empty pair.
  return {pieces[0], pieces.size() > 1 ? pieces[1] : std::string()};
}

AddressPairs addressPairs(const std::string& address) {
  const std::vector<std::string> pieces = splitString(address, '?');
  if (pieces.size() < 2) return {};
  std::string query = pieces[1];
  if (!query.empty() && query[0] == '#') query.erase(0, 1);
  AddressPairs pairs;
  for (const std::string& pair : splitString(query, '&')) pairs.push_back(splitKeyValue(pair));
  return pairs;
}

bool parseAddressEndpoint(const std::string& address, AddressEndpoint* endpoint) {
  const size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0) return false;
  AddressEndpoint parts;
  parts.scheme = lowerCase(address.substr(0, schemeEnd));
  for (unsigned char c : parts.scheme)
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  const size_t authorityStart = schemeEnd + 3;
  const size_t authorityEnd = address.find_first_of("/?#", authorityStart);
  const std::string authority = address.substr(authorityStart, authorityEnd == std::string::npos
                                                                   ? std::string::npos
                                                                   : authorityEnd - authorityStart);
  // A login with user information is not one to match.
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  std::string portText;
  // An IPv6 host contains colons itself, so the closing bracket has to be found before a port is
  // looked for: "[::1]:8080" gives the host "[::1]" and the port 8080.
  if (authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    parts.host = lowerCase(authority.substr(0, close + 1));
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      portText = rest.substr(1);
    }
  } else {
    const size_t colon = authority.find(':');
    parts.host = lowerCase(authority.substr(0, colon));
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (parts.host.empty()) return false;
  // A colon with nothing after it counts as no port. For schemes other than http and https a
  // missing port stays empty.
  if (!portText.empty()) {
    if (!canonicalPort(portText, &parts.port)) return false;
  } else if (parts.scheme == "http") {
    parts.port = "80";
  } else if (parts.scheme == "https") {
    parts.port = "443";
  }
  if (authorityEnd != std::string::npos && address[authorityEnd] == '/') {
    const size_t pathEnd = address.find_first_of("?#", authorityEnd);
    parts.path = address.substr(
        authorityEnd, pathEnd == std::string::npos ? std::string::npos : pathEnd - authorityEnd);
  } else {
    parts.path = "/";
  }
  *endpoint = std::move(parts);
  return true;
}

std::string loginCodeResult(int code) { return "{\"error_code\": " + std::to_string(code) + "}"; }

std::string loginErrorResult(const std::string& value) {
  // Only one leading "-" is set aside: "-5" counts as a number, while "-" alone leaves an empty
  // text and is written as a JSON string.
  const bool number = allDigits(!value.empty() && value[0] == '-' ? value.substr(1) : value);
  if (number) return "{\"error_code\": " + value + "}";
  return "{\"error_code\": \"" + jsonEscape(value, true) + "\"}";
}

std::string loginSuccessResult(const std::string& escapedAccountId, const std::string& token) {
  return "{\"snsName\":\"" + escapedAccountId + "\",\"snsToken\":\"" + jsonEscape(token, true) +
         "\",\"error_code\":0}";
}

bool usableSocialBase(const std::string& base, std::string* reason) {
  AddressEndpoint endpoint;
  if (!parseAddressEndpoint(base, &endpoint)) {
    *reason = "not scheme://host with an optional port";
    return false;
  }
  const size_t authorityStart = base.find("://") + 3;
  const size_t rest = base.find_first_of("/?#", authorityStart);
  if (rest != std::string::npos && base.substr(rest) != "/") {
    *reason = "only a scheme, a host and a port may be given";
    return false;
  }
  // Bytes from 0x7f up are refused as well, so a host written in non-ASCII letters does not pass.
  for (unsigned char c : base)
    if (c <= ' ' || c >= 0x7f) {
      *reason = "blanks and control characters are not allowed";
      return false;
    }
  if (endpoint.scheme == "https") return true;
  if (endpoint.scheme == "http" && isLoopbackHost(endpoint.host)) return true;
  *reason = "https is required (http only for a loopback host)";
  return false;
}

SocialEndpoints SocialEndpoints::fromEnvironment() {
  SocialEndpoints endpoints;
  endpoints.dialogBase = baseSetting(kDialogVariable, kDefaultDialogBase);
  endpoints.apiBase = baseSetting(kApiVariable, kDefaultApiBase);
  return endpoints;
}

// --- EngineSocialHttp ---------------------------------------------------------------------------

namespace {

// Each caller releases the request itself once it has been handed to the client.
gale::network::HttpRequest* makeGet(const std::string& address, float limit) {
  auto* request = new gale::network::HttpRequest();
  request->setRequestType(gale::network::HttpRequest::Type::GET);
  request->setUrl(address);
  request->timeoutInSeconds = limit;
  return request;
}

// The body whatever the status; "" when there was no answer.
std::string bodyOf(gale::network::HttpResponse* response) {
  // A negative code marks a transfer without an answer. Error statuses keep their body, since
  // logout reads the error object from it.
  if (response->getResponseCode() < 0) return "";
  const std::vector<char>& data = *response->getResponseData();
  return std::string(data.begin(), data.end());
}

}  // namespace

void EngineSocialHttp::get(const std::string& address, BodyFunction done) {
  gale::network::HttpRequest* request = makeGet(address, _limit);
  // The callback owns the result function and does not refer to this object.
  request->setResponseCallback(
      [done = std::move(done)](gale::network::HttpClient*, gale::network::HttpResponse* response) {
        if (done) done(bodyOf(response));
      });
  gale::network::HttpClient::getInstance()->sendImmediate(request);
  request->release();
}

std::optional<std::string> EngineSocialHttp::getAndWait(const std::string& address) {
  gale::network::HttpRequest* request = makeGet(address, _limit);
  gale::network::HttpResponse* response =
      gale::network::HttpClient::getInstance()->sendAndWait(request);
  request->release();
  // No response at all is kept apart from an empty body, because logout reports the two with
  // different codes.
  if (response == nullptr) return std::nullopt;
  // The body is copied before the response that holds the data is released.
  std::string body = bodyOf(response);
  response->release();
  return body;
}

// --- SocialLogin --------------------------------------------------------------------------------

SocialLogin::SocialLogin(LoginBrowser& browser, SocialHttp& http, SocialEndpoints endpoints)
    : _browser(browser), _http(http), _endpoints(std::move(endpoints)) {}

SocialLogin::~SocialLogin() { reset(); }

void SocialLogin::reset() {
  // Raised before the window is closed, so a close notice caused by that call carries an old
  // number and reports nothing.
  ++_login;
  _pending = nullptr;
  _counted = false;
  _browser.close();
}

void SocialLogin::start(const std::string& appId, const std::string& redirect,
                        ResultFunction result) {
  reset();
  // The callbacks below capture this copy; comparing it with the member later tells whether they
  // still belong to the running login.
  const uint64_t login = _login;
  _state = randomState();
  _redirectUsable = parseAddressEndpoint(redirect, &_redirect);
  if (!_redirectUsable)
    gale::log(
        "SocialLogin: the redirect address is not scheme://host/path; no address the window "
        "reaches can count as its answer");
  // The application id and the redirect address are escaped; the state consists of hexadecimal
  // digits and needs no escaping.
  const std::string address =
      _endpoints.dialogBase + "/dialog/oauth?client_id=" + urlEncode(appId) +
      "&redirect_uri=" + urlEncode(redirect) + "&response_type=token&display=popup&state=" + _state;
  // Preset to a failure code, so that a missing state ends in the error path without a window.
  // With an empty state, a bare "state=" in an address would match.
  int shown = LoginBrowser::kNoBrowser;
  if (_state.empty()) {
    gale::log("SocialLogin: the system gave no random bytes for the login's state");
  } else {
    shown = _browser.show(
        address, [this, login](const std::string& reached) { onNavigate(login, reached); },
        [this, login] { onWindowClosed(login); });
  }
  // The result function is called directly and not stored, so nothing stays pending after a failed
  // start.
  if (shown != 0) {
    if (result) result(loginCodeResult(shown));
    return;
  }
  _pending = std::move(result);
}

void SocialLogin::onNavigate(uint64_t login, const std::string& address) {
  if (login != _login || _counted || !_redirectUsable) return;
  AddressEndpoint reached;
  if (!parseAddressEndpoint(address, &reached) || !(reached == _redirect)) return;
  const AddressPairs pairs = addressPairs(address);
  // The state may stand after the token in the address, so all pairs are searched for it before
  // one is acted on.
  bool stateSeen = false;
  for (const auto& [key, value] : pairs)
    stateSeen = stateSeen || (key == "state" && value == _state);
  if (!stateSeen) return;
  for (const auto& [key, value] : pairs) {
    // The key only has to contain the word, and the order of the pairs decides when both kinds are
    // present.
    if (key.find("error_code") != std::string::npos) {
      _counted = true;
      // The result goes out before the window closes; a close notice then finds no pending
      // function and cannot report -1002 in its place.
      fireLoginResult(loginErrorResult(value));
      _browser.close();
      return;
    }
    if (key.find("access_token") != std::string::npos) {
      _counted = true;
      // Kept from here on, even when the profile request fails or the login is reset; only a
      // successful logout clears it.
      _accessToken = value;
      _http.get(_endpoints.apiBase + "/me?access_token=" + urlEncode(_accessToken),
                [this, login](const std::string& body) { onProfile(login, body); });
      return;
    }
  }
}

void SocialLogin::onProfile(uint64_t login, const std::string& body) {
  if (login != _login) return;
  if (body.empty()) {
    fireLoginResult(loginCodeResult(kEmptyAnswer));
  } else {
    JsonValue answer = JsonValue::load(body);
    // An answer without "id", such as an error object, ends the login with kMissingKey.
    if (answer.hasKey("id")) {
      _accountId = answer["id"].toString();
      fireLoginResult(loginSuccessResult(_accountId, _accessToken));
    } else {
      fireLoginResult(loginCodeResult(kMissingKey));
    }
  }
  _browser.close();
}

// Also applies while the profile is still on its way: the login then ends with -1002, and the
// later profile answer finds no function to call.
void SocialLogin::onWindowClosed(uint64_t login) {
  if (login != _login) return;
  fireLoginResult(loginCodeResult(kEmptyAnswer));
}

void SocialLogin::fireLoginResult(const std::string& text) {
  // The function is moved out and the member cleared before the call, so a result function that
  // starts another login does not have its new pending function overwritten. The explicit null is
  // needed because a moved-from std::function has an unspecified content.
  ResultFunction result = std::move(_pending);
  _pending = nullptr;
  if (result) result(text);
}

int SocialLogin::logout() {
  if (_accessToken.empty()) return kNoToken;
  const std::optional<std::string> body = _http.getAndWait(
      _endpoints.apiBase + "/me/permissions?method=delete&access_token=" + urlEncode(_accessToken));
  if (!body) return kNoRequest;
  if (body->empty()) return kEmptyAnswer;
  JsonValue answer = JsonValue::load(*body);
  // An error is looked for first, so an answer with both keys counts as an error.
  if (answer.hasKey("error")) {
    JsonValue& error = answer["error"];
    if (!error.hasKey("code")) return kMissingKey;
    return error["code"].toInt();
  }
  if (answer.hasKey("success")) {
    JsonValue& success = answer["success"];
    // Only the JSON value true counts; a number 1 or the string "true" gives kNotTrue, and the
    // token stays for another try.
    if (success.type() != JsonValue::Type::Boolean || !success.toBool()) return kNotTrue;
    _accessToken.clear();
    return 0;
  }
  return kUnknownAnswer;
}

}  // namespace desktop
