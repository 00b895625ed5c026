#pragma once

#include <string>

namespace gale {
namespace network {

// An absolute URL as the network clients take it: scheme "://" host [":" port] [path] ["?" query].
// Refused: a missing or empty host, user information ("user@"), a fragment ("#"), a port that is
// not 1 to 65535, and any space or control character (they could end up in request lines).
struct WebUrl {
  std::string scheme;  // lower case
  std::string host;    // an IPv6 address comes without its brackets
  std::string port;    // the given port, else the scheme's default ("" when it has none)
  std::string path;    // "/" when the URL has none
  std::string query;   // without the "?"

  static bool parse(const std::string& text, WebUrl* out);

  // host, in brackets when it is an IPv6 address, and ":" port unless it is the scheme's default.
  std::string authority() const;
  // path, then "?" query when there is one.
  std::string target() const;
};

}  // namespace network
}  // namespace gale
