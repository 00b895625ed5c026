/*
 * Turns outside text into URL parts fit for a request, and into text fit for a log line.
 * encodedWebUrl mends loosely written input, while WebUrl::parse is strict and refuses what it
 * would have to mend, so a URL with a space in its path parses only after encoding. A parsed
 * WebUrl is put together again by authority() and target(), which rely on the form parse leaves
 * the fields in. No state is kept between calls.
 */
#include "engine/network/WebUrl.h"

#include <cctype>

namespace gale {
namespace network {

namespace {

// The longest name DNS can carry.
constexpr size_t kMaxHostLength = 253;

// The comparison is exact, so the scheme must already be in lower case, as parse leaves it.
const char* defaultPort(const std::string& scheme) {
  if (scheme == "ws" || scheme == "http") return "80";
  if (scheme == "wss" || scheme == "https") return "443";
  return "";
}

bool isHostCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
         c == '~' || c == '%';
}

bool isPortValid(const std::string& port) {
  // Five digits at most keep the value within 99999, so the sum cannot overflow. Leading zeros
  // count: "00080" passes, "000080" does not.
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

enum class UrlPart { PATH, QUERY };

bool needsEncoding(unsigned char byte, UrlPart part) {
  if (byte <= 0x20 || byte >= 0x7f) return true;
  switch (byte) {
    case '"':
    case '<':
    case '>':
      return true;
    // The path and the query differ only here: a backtick or brace is encoded in the path alone,
    // an apostrophe in the query alone.
    case '`':
    case '{':
    case '}':
      return part == UrlPart::PATH;
    case '\'':
      return part == UrlPart::QUERY;
    default:
      return false;
  }
}

// Encodes the bytes of `text` in [from, to) and appends them to `out`. The high half of a byte
// picks the first digit: a space, 0x20, becomes "%20".
void appendEncoded(const std::string& text, size_t from, size_t to, UrlPart part,
                   std::string* out) {
  static const char digits[] = "0123456789ABCDEF";
  for (size_t i = from; i < to; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!needsEncoding(byte, part)) {
      *out += static_cast<char>(byte);
      continue;
    }
    *out += '%';
    *out += digits[byte >> 4];
    *out += digits[byte & 15];
  }
}

}  // namespace

std::string encodedWebUrl(const std::string& given) {
  std::string text;
  text.reserve(given.size());
  for (char c : given)
    if (c != '\t' && c != '\r' && c != '\n') text += c;
  // Blanks and control characters around the URL are not part of it.
  size_t first = 0;
  while (first < text.size() && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  size_t last = text.size();
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
  text = text.substr(first, last - first);
  // Cut before the query is looked for, so a "?" inside the fragment does not start one.
  const size_t fragment = text.find('#');
  if (fragment != std::string::npos) text.resize(fragment);

  const size_t schemeEnd = text.find("://");
  // Without "://" the whole text is encoded as a path. Otherwise scheme and host are copied
  // unencoded.
  const size_t pathStart =
      schemeEnd == std::string::npos ? 0 : text.find_first_of("/?", schemeEnd + 3);
  if (pathStart == std::string::npos) return text;
  const size_t queryStart = text.find('?', pathStart);
  std::string out = text.substr(0, pathStart);
  const size_t pathEnd = queryStart == std::string::npos ? text.size() : queryStart;
  appendEncoded(text, pathStart, pathEnd, UrlPart::PATH, &out);
  if (queryStart != std::string::npos) {
    out += '?';
    appendEncoded(text, queryStart + 1, text.size(), UrlPart::QUERY, &out);
  }
  return out;
}

bool WebUrl::parse(const std::string& text, WebUrl* out) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  if (text.find('#') != std::string::npos) return false;

  const size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0) return false;
  // Filled locally, so `*out` keeps its old value when parsing fails.
  WebUrl url;
  for (size_t i = 0; i < schemeEnd; ++i) {
    const char c = text[i];
    const bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
                    (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' ||
                               c == '-' || c == '.'));
    if (!ok) return false;
    url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }

  const size_t authorityStart = schemeEnd + 3;
  size_t authorityEnd = text.find_first_of("/?", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = text.size();
  const std::string authority = text.substr(authorityStart, authorityEnd - authorityStart);
  if (authority.find('@') != std::string::npos) return false;

  std::string portText;
  // Brackets are handled before any search for a port, because an IPv6 address has colons of its
  // own. "[::1]:8080" has its "]" at 4, which gives host "::1" and port "8080".
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos || close == 1) return false;
    url.host = authority.substr(1, close - 1);
    for (char c : url.host)
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return false;
      portText = rest.substr(1);
      if (!isPortValid(portText)) return false;
    }
  } else {
    // The first colon ends the host, so an IPv6 address without brackets fails the port check, and
    // so does a colon with nothing after it.
    const size_t colon = authority.find(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) {
      portText = authority.substr(colon + 1);
      if (!isPortValid(portText)) return false;
    }
    if (url.host.empty() || url.host.size() > kMaxHostLength) return false;
    for (char c : url.host)
      if (!isHostCharacter(c)) return false;
  }
  url.port = portText.empty() ? defaultPort(url.scheme) : portText;

  const size_t queryStart = text.find('?', authorityEnd);
  url.path = text.substr(
      authorityEnd, (queryStart == std::string::npos ? text.size() : queryStart) - authorityEnd);
  if (url.path.empty()) url.path = "/";
  if (queryStart != std::string::npos) url.query = text.substr(queryStart + 1);
  *out = std::move(url);
  return true;
}

std::string WebUrl::authority() const {
  std::string text = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  // For a scheme without a default both sides are empty when no port was given, so no stray ":" is
  // added.
  if (port != defaultPort(scheme)) text += ":" + port;
  return text;
}

std::string WebUrl::target() const { return query.empty() ? path : path + "?" + query; }

std::string printableText(const std::string& text, size_t limit) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The limit is checked against the escaped output before each byte, so a last escape may
    // overrun it by up to three bytes before the dots. Text that ends exactly at the limit gets no
    // dots.
    if (out.size() >= limit) return out + "...";
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      static const char digits[] = "0123456789abcdef";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string printableUrl(const std::string& url) {
  return printableText(url.substr(0, url.find('?')));
}

}  // namespace network
}  // namespace gale
