#pragma once

#include <cstddef>
#include <string>

namespace gale {
namespace network {

// An absolute URL as the network clients take it: scheme "://" host [":" port] [path] ["?" query].
// Refused: a missing or empty host, a host name longer than DNS allows, user information ("user@"),
// a fragment ("#"), a port that is not 1 to 65535, and any space or control character (they could
// end up in request lines).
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

// `text` as browsers send it: tabs and line breaks removed, blanks and control characters
// around it trimmed, the fragment left out, and in the path and the query every byte that may
// not stand there as it is (spaces, controls, quotes, angle brackets, bytes of non-ASCII UTF-8
// characters) written as %XX. A "%" is never encoded, so an encoded URL stays as it is. The host
// is left to the transfer, which writes a non-ASCII name in its IDNA form.
std::string encodedWebUrl(const std::string& text);

// Outside text made safe for one log line: control characters escaped (\r, \n, \xNN) and
// anything past `limit` bytes replaced by "...".
std::string printableText(const std::string& text, size_t limit = 200);
// A URL for a log line: without its query, which may carry credentials, and printable.
std::string printableUrl(const std::string& url);

}  // namespace network
}  // namespace gale
