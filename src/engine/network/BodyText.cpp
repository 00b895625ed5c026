/*
 * Turns the raw bytes of a response body into UTF-8 text. A leading byte-order mark is tested
 * first and settles the encoding; without one, the charset label is cut out of the Content-Type
 * value, mapped to an iconv name and handed to the conversion loop. That mapping has three
 * outcomes: a name to convert from, an empty name for bytes to be taken as they are, and null for
 * a label that must be reported in the note. No state is kept between calls.
 */
#include "engine/network/BodyText.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace gale {
namespace network {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

std::string lowerCased(std::string text) {
  // tolower is undefined for negative values, so bytes above 0x7F go through unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool startsWith(const char* bytes, size_t length, const char* prefix, size_t prefixLength) {
  return length >= prefixLength && std::memcmp(bytes, prefix, prefixLength) == 0;
}

// The iconv name of a charset label this reader takes other than UTF-8; "" for UTF-8 itself,
// null for a label it does not take.
const char* iconvNameOf(const std::string& label) {
  if (label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8")
    return "";
  // Browsers read all of these as windows-1252.
  for (const char* alias :
       {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "us-ascii", "ascii", "cp1252",
        "windows-1252", "x-cp1252", "cp819", "ibm819", "iso-ir-100", "csisolatin1"}) {
    if (label == alias) return "WINDOWS-1252";
  }
  // The byte order is spelled out because any mark has already been handled by bodyTextAsUtf8.
  if (label == "utf-16" || label == "utf-16le") return "UTF-16LE";
  if (label == "utf-16be") return "UTF-16BE";
  struct Named {
    const char* label;
    const char* iconvName;
  };
  static const Named kSingleByte[] = {
      {"iso-8859-2", "ISO-8859-2"},
      {"iso-8859-3", "ISO-8859-3"},
      {"iso-8859-4", "ISO-8859-4"},
      {"iso-8859-5", "ISO-8859-5"},
      {"iso-8859-6", "ISO-8859-6"},
      {"iso-8859-7", "ISO-8859-7"},
      {"iso-8859-8", "ISO-8859-8"},
      {"iso-8859-10", "ISO-8859-10"},
      {"iso-8859-13", "ISO-8859-13"},
      {"iso-8859-14", "ISO-8859-14"},
      {"iso-8859-15", "ISO-8859-15"},
      {"iso-8859-16", "ISO-8859-16"},
      {"windows-1250", "WINDOWS-1250"},
      {"windows-1251", "WINDOWS-1251"},
      {"windows-1253", "WINDOWS-1253"},
      {"windows-1254", "WINDOWS-1254"},
      {"windows-1255", "WINDOWS-1255"},
      {"windows-1256", "WINDOWS-1256"},
      {"windows-1257", "WINDOWS-1257"},
      {"windows-1258", "WINDOWS-1258"},
      {"koi8-r", "KOI8-R"},
      {"koi8-u", "KOI8-U"},
      {"ibm866", "IBM866"},
      {"macintosh", "MACINTOSH"},
  };
  for (const Named& named : kSingleByte) {
    if (label == named.label) return named.iconvName;
  }
  return nullptr;
}

// `bytes` in `from` converted to UTF-8; a sequence that does not convert becomes U+FFFD.
// Empty `from`: the bytes are taken as UTF-8 already.
std::string converted(const char* bytes, size_t length, const char* from) {
  if (*from == '\0') return std::string(bytes, length);
  iconv_t cd = iconv_open("UTF-8", from);
  // iconv_open signals failure with -1 cast to its handle type, not with null.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes, length);
  // UTF-16 must be skipped two bytes at a time, or every later unit would be read misaligned.
  const size_t unit = std::strncmp(from, "UTF-16", 6) == 0 ? 2 : 1;
  std::string out;
  out.reserve(length + length / 2);
  char buffer[4096];
  char* in = const_cast<char*>(bytes);
  size_t inLeft = length;
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // Appended before the result is checked: a call that stops at a bad sequence has still written
    // what came before it.
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    // E2BIG only means the buffer is full; in and inLeft have advanced, so the next round resumes
    // there.
    if (result != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ or EINVAL (cut short at the end): one unit is replaced and skipped.
    out += kReplacement;
    // A 5-byte UTF-16 body ends with inLeft 1 and unit 2: skipping just 1 keeps inLeft from
    // wrapping below zero.
    const size_t skip = inLeft < unit ? inLeft : unit;
    in += skip;
    inLeft -= skip;
    // Puts the converter back in its initial state before it resumes after the skipped bytes.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

}  // namespace

// Works on a lower-case copy, so the name matches in any case and the value suits the exact
// comparisons in iconvNameOf.
std::string charsetOf(const std::string& contentType) {
  const std::string lower = lowerCased(contentType);
  size_t pos = 0;
  while ((pos = lower.find("charset", pos)) != std::string::npos) {
    const size_t start = pos;
    // Moving past this match first lets each continue below search onward instead of finding it
    // again.
    pos += 7;
    // A parameter name: after ';' (and blanks), followed by '=' (and blanks).
    size_t before = start;
    while (before > 0 && (lower[before - 1] == ' ' || lower[before - 1] == '\t')) --before;
    // Rejects a longer name such as "; xcharset=a", where an x precedes the match.
    if (before == 0 || lower[before - 1] != ';') continue;
    size_t eq = lower.find_first_not_of(" \t", pos);
    if (eq == std::string::npos || lower[eq] != '=') continue;
    size_t valueStart = lower.find_first_not_of(" \t", eq + 1);
    if (valueStart == std::string::npos) return std::string();
    if (lower[valueStart] == '"') {
      const size_t close = lower.find('"', valueStart + 1);
      // For `; charset="utf-8"` the quotes are at 10 and 16, giving 16 - 10 - 1 = 5 characters; an
      // unclosed quote takes the rest.
      return lower.substr(valueStart + 1,
                          close == std::string::npos ? std::string::npos : close - valueStart - 1);
    }
    const size_t valueEnd = lower.find_first_of("; \t\r\n", valueStart);
    return lower.substr(valueStart,
                        valueEnd == std::string::npos ? std::string::npos : valueEnd - valueStart);
  }
  return std::string();
}

std::string bodyTextAsUtf8(const char* bytes, size_t length, const std::string& contentType,
                           std::string* note) {
  // Cleared up front, so the early returns for a mark leave no stale text.
  note->clear();
  if (startsWith(bytes, length, "\xEF\xBB\xBF", 3)) return std::string(bytes + 3, length - 3);
  if (startsWith(bytes, length, "\xFF\xFE", 2)) return converted(bytes + 2, length - 2, "UTF-16LE");
  if (startsWith(bytes, length, "\xFE\xFF", 2)) return converted(bytes + 2, length - 2, "UTF-16BE");
  const std::string label = charsetOf(contentType);
  const char* from = iconvNameOf(label);
  if (from == nullptr) {
    *note = "the charset \"" + label + "\" is not supported: the body is read as UTF-8";
    from = "";
  }
  return converted(bytes, length, from);
}

}  // namespace network
}  // namespace gale
