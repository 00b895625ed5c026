#pragma once

#include <cstddef>
#include <string>

namespace gale {
namespace network {

// A response body as UTF-8 text, read the way browsers read text answers: a leading byte-order
// mark (UTF-8 or UTF-16) decides the encoding and is dropped; otherwise the `charset` parameter
// of `contentType` (a Content-Type header value) does, for UTF-8, UTF-16 and the common
// single-byte sets (ISO 8859, Windows code pages, KOI8, IBM 866, Macintosh), converted with
// iconv. ISO 8859-1 and US-ASCII are read as windows-1252, as browsers do. Bytes that are not
// valid in their encoding become U+FFFD. Any other charset is read as UTF-8 and named in `note`
// (left empty otherwise), for a log line.
std::string bodyTextAsUtf8(const char* bytes, size_t length, const std::string& contentType,
                           std::string* note);

// The charset parameter of a Content-Type value, lower case and unquoted; "" when absent.
std::string charsetOf(const std::string& contentType);

}  // namespace network
}  // namespace gale
