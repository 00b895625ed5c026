/*
 * Checks the server's choice of sub-protocol and extensions in a WebSocket upgrade answer against
 * what was offered. refusalOfUpgradeAnswer returns the reason for a refusal, or an empty string
 * when the choices are acceptable. For extensions it uses parseExtensionNames, which moves one
 * FieldReader through the header value, extension by extension, and gives up at the first syntax
 * error.
 */
#include "engine/network/WebSocketHandshake.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace gale {
namespace network {

namespace {

bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// A left-to-right reader of one field value; every step leaves `pos` after what it took.
class FieldReader {
 public:
  explicit FieldReader(const std::string& text) : _text(text) {}

  bool atEnd() const { return _pos == _text.size(); }
  void skipBlanks() {
    while (!atEnd() && (_text[_pos] == ' ' || _text[_pos] == '\t')) ++_pos;
  }
  // Takes nothing on a mismatch, so a caller can test for one separator and then go on to another.
  bool take(char c) {
    if (atEnd() || _text[_pos] != c) return false;
    ++_pos;
    return true;
  }
  // Overwrites `out` even when no token is found; it is then empty and the position has not moved.
  bool token(std::string* out) {
    const size_t start = _pos;
    while (!atEnd() && isTokenChar(_text[_pos])) ++_pos;
    out->assign(_text, start, _pos - start);
    return _pos > start;
  }
  // A double-quoted string with backslash escapes of visible characters and blanks.
  bool quotedString() {
    if (!take('"')) return false;
    while (!atEnd()) {
      const unsigned char c = static_cast<unsigned char>(_text[_pos++]);
      if (c == '"') return true;
      if (c == '\\') {
        if (atEnd()) return false;
        const unsigned char escaped = static_cast<unsigned char>(_text[_pos++]);
        if (escaped < 0x20 && escaped != '\t') return false;
        if (escaped == 0x7f) return false;
      } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
        return false;
      }
    }
    return false;  // no closing quote
  }

 private:
  // Held by reference, so the text must outlive the reader.
  const std::string& _text;
  size_t _pos = 0;
};

// One extension: its name, then its parameters.
bool readExtension(FieldReader& reader, std::string* name) {
  if (!reader.token(name)) return false;
  for (;;) {
    reader.skipBlanks();
    // Without a semicolon the extension is complete, and what follows, such as a comma, is left
    // for the caller to judge.
    if (!reader.take(';')) return true;
    reader.skipBlanks();
    std::string parameter;
    if (!reader.token(&parameter)) return false;
    reader.skipBlanks();
    // A parameter may stand without a value: in `a; x; y=1` the loop goes round again after `x`.
    if (!reader.take('=')) continue;
    reader.skipBlanks();
    std::string value;
    // A failed token read takes nothing, so quotedString starts at the same character. The value
    // is dropped either way.
    if (!reader.token(&value) && !reader.quotedString()) return false;
  }
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool isHttpToken(const std::string& text) {
  // The empty check is needed because all_of is true for an empty range.
  return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// `a; x=1, b` adds `a` and `b`. An empty value or a trailing comma is malformed, since a name must
// follow, and `names` is then left unchanged. Success means at least one name was found.
bool parseExtensionNames(const std::string& fieldValue, std::vector<std::string>* names) {
  std::vector<std::string> found;
  FieldReader reader(fieldValue);
  reader.skipBlanks();
  for (;;) {
    std::string name;
    if (!readExtension(reader, &name)) return false;
    found.push_back(name);
    reader.skipBlanks();
    if (reader.atEnd()) break;
    if (!reader.take(',')) return false;
    reader.skipBlanks();
  }
  names->insert(names->end(), found.begin(), found.end());
  return true;
}

std::string refusalOfUpgradeAnswer(const std::vector<std::string>& offeredProtocols,
                                   const std::string& chosenProtocol,
                                   const std::vector<std::string>& extensionFields) {
  // An empty choice passes, as the server need not pick one. The comparison is exact, so `Chat` is
  // refused when `chat` was offered.
  if (!chosenProtocol.empty() && std::find(offeredProtocols.begin(), offeredProtocols.end(),
                                           chosenProtocol) == offeredProtocols.end())
    return "the server chose the sub-protocol " + quoted(chosenProtocol) +
           ", which was not offered";
  // Nothing was offered, so any extension the first field names is already one too many.
  if (!extensionFields.empty()) {
    const std::string& field = extensionFields.front();
    std::vector<std::string> names;
    if (!parseExtensionNames(field, &names))
      return "the server sent a malformed Sec-WebSocket-Extensions header " + quoted(field);
    // front() is valid here because a successful parse into the empty list has added at least one
    // name.
    return "the server chose the extension " + quoted(names.front()) +
           ", which was not offered (Sec-WebSocket-Extensions: " + field + ")";
  }
  return std::string();
}

}  // namespace network
}  // namespace gale
