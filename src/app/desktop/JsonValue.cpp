/*
 * Holds JSON values as a kind plus an owned payload, escapes text for output and parses text into
 * such values. The kind says which union member is live, so the two change together, and clear()
 * is where payloads are freed. JsonValue::load runs a JsonReader whose readValue picks a rule by
 * the first character; objects and arrays call readValue again for their contents, all sharing one
 * offset. Errors go to the standard error stream and the caller gets what the rule could save.
 * Only too deep nesting raises a flag that makes every open level give up.
 */
#include "app/desktop/JsonValue.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace desktop {

// ---- the value -----------------------------------------------------------------------------

JsonValue::JsonValue(Type type) { setType(type); }

// The scalar and text constructors are private; JsonReader, a friend, uses them to build what it
// has read.
JsonValue::JsonValue(std::string text) : _type(Type::String) {
  _payload.string = new std::string(std::move(text));
}
JsonValue::JsonValue(int32_t value) : _type(Type::Integral) { _payload.integral = value; }
JsonValue::JsonValue(double value) : _type(Type::Floating) { _payload.floating = value; }
JsonValue::JsonValue(bool value) : _type(Type::Boolean) { _payload.boolean = value; }

JsonValue::JsonValue(const JsonValue& other) { copyFrom(other); }
JsonValue::JsonValue(JsonValue&& other) noexcept { moveFrom(other); }

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this != &other) {
    // Copying before clear() also leaves this value untouched if the copy runs out of memory.
    JsonValue copy(other);  // the other value may live inside this one's payload
    clear();
    moveFrom(copy);
  }
  return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this != &other) {
    // Takes the payload out first, because clear() would destroy a source stored inside this
    // value, as in v = std::move(v["a"]).
    JsonValue taken(std::move(other));
    clear();
    moveFrom(taken);
  }
  return *this;
}

JsonValue::~JsonValue() { clear(); }

// Frees the payload by kind and leaves Null, so a second call does nothing. Deleting an object or
// array destroys its members, which clear themselves in turn.
void JsonValue::clear() {
  switch (_type) {
    case Type::Object:
      delete _payload.object;
      break;
    case Type::Array:
      delete _payload.array;
      break;
    case Type::String:
      delete _payload.string;
      break;
    default:
      break;
  }
  _type = Type::Null;
  _payload = Payload();
}

// Overwrites kind and payload without freeing them, so this value must own nothing yet: it is
// called only from the copy constructor.
void JsonValue::copyFrom(const JsonValue& other) {
  _type = other._type;
  _payload = other._payload;
  // The owned kinds get payloads of their own.
  if (_type == Type::Object) _payload.object = new ObjectMap(*other._payload.object);
  if (_type == Type::Array) _payload.array = new ArrayList(*other._payload.array);
  if (_type == Type::String) _payload.string = new std::string(*other._payload.string);
}

// Like copyFrom, needs a value that owns nothing. The source becomes Null, since two values
// holding one pointer would both delete it.
void JsonValue::moveFrom(JsonValue& other) noexcept {
  _type = other._type;
  _payload = other._payload;
  other._type = Type::Null;
  other._payload = Payload();
}

// The same kind keeps its contents, which lets operator[] call this on every access. The kind is
// set last: if an allocation throws, the value is still a valid Null.
void JsonValue::setType(Type type) {
  if (type == _type) return;
  clear();
  // clear() left every scalar zero (0.0, 0, false) and no payload.
  if (type == Type::Object) _payload.object = new ObjectMap();
  if (type == Type::Array) _payload.array = new ArrayList();
  if (type == Type::String) _payload.string = new std::string();
  if (type == Type::Floating) _payload.floating = 0.0;
  _type = type;
}

JsonValue& JsonValue::operator[](const std::string& key) {
  setType(Type::Object);
  return (*_payload.object)[key];
}

JsonValue& JsonValue::operator[](size_t index) {
  setType(Type::Array);
  // Writing index 3 of an empty array makes four elements, the first three Null.
  if (_payload.array->size() <= index) _payload.array->resize(index + 1);
  return (*_payload.array)[index];
}

bool JsonValue::hasKey(const std::string& key) const {
  return _type == Type::Object && _payload.object->count(key) > 0;
}

size_t JsonValue::size() const {
  if (_type == Type::Object) return _payload.object->size();
  if (_type == Type::Array) return _payload.array->size();
  return 0;
}

const JsonValue::ObjectMap& JsonValue::members() const {
  // One shared empty map serves all other kinds, so callers can loop over the result without
  // checking the kind.
  static const ObjectMap kNone;
  return _type == Type::Object ? *_payload.object : kNone;
}

const JsonValue::ArrayList& JsonValue::elements() const {
  static const ArrayList kNone;
  return _type == Type::Array ? *_payload.array : kNone;
}

// The text comes back escaped, not raw: a stored quotation mark is returned as a backslash and a
// quotation mark.
std::string JsonValue::toString() const {
  return _type == Type::String ? jsonEscape(*_payload.string) : std::string();
}

std::string jsonEscape(const std::string& text, bool escapeOtherControls) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (escapeOtherControls && static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// ---- the reader ----------------------------------------------------------------------------

// A recursive reader over the text with one offset. Past the end every character reads as the
// empty character, which no rule accepts, so each value stops there.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : _text(text) {}

  // Reads one value at the offset and leaves the offset after what was consumed. An unknown
  // starting character is reported but not stepped over, so the enclosing object or array meets it
  // next.
  JsonValue readValue() {
    skipBlanks();
    if (_tooDeep) return JsonValue();
    if (atEnd()) {
      report("ERROR: Parse: Unknown starting character '", "");
      return JsonValue();
    }
    const char c = current();
    if (c == '{') return nested(&JsonReader::readObject);
    if (c == '[') return nested(&JsonReader::readArray);
    if (c == '"') return readString();
    if (c == 't' || c == 'f') return readBoolean();
    if (c == 'n') return readNull();
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return readNumber();
    report("ERROR: Parse: Unknown starting character '", std::string(1, c));
    return JsonValue();
  }

 private:
  bool atEnd() const { return _pos >= _text.size(); }
  char current() const { return _text[_pos]; }
  // The character at the offset as a text: empty at the end.
  std::string shown() const { return atEnd() ? std::string() : std::string(1, current()); }
  bool at(char c) const { return !atEnd() && current() == c; }
  // Steps over `c` when it is the character at the offset.
  bool take(char c) {
    if (!at(c)) return false;
    ++_pos;
    return true;
  }
  void skipBlanks() {
    while (!atEnd() && std::isspace(static_cast<unsigned char>(current()))) ++_pos;
  }
  static void report(const std::string& what, const std::string& found) {
    const std::string line = what + found + "'\n";
    // Written by length, because the character found may be a zero byte, which would end a C
    // string early.
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  // Runs readObject or readArray one level deeper. The depth limit bounds the recursion, so
  // hostile or broken text cannot exhaust the stack through nesting.
  JsonValue nested(JsonValue (JsonReader::*read)()) {
    if (_depth >= JsonValue::kMaxDepth) {
      // Everything read so far is dropped: the whole text gives Null.
      std::fprintf(stderr, "ERROR: Parse: Nesting deeper than %d levels\n", JsonValue::kMaxDepth);
      _tooDeep = true;
      return JsonValue();
    }
    ++_depth;
    JsonValue value = (this->*read)();
    // Counts open levels only, so side by side values such as [[],[]] never go deeper than two.
    --_depth;
    return _tooDeep ? JsonValue() : value;
  }

  // Expects the offset on the opening brace. After a missing colon or comma the members read so
  // far are returned.
  JsonValue readObject() {
    JsonValue object(JsonValue::Type::Object);
    ++_pos;  // "{"
    skipBlanks();
    if (take('}')) return object;
    for (;;) {
      // Keys pass through toString, so they are stored escaped and must be looked up in that form.
      // A key that is not a string becomes the empty text.
      const std::string key = readValue().toString();
      if (_tooDeep) return JsonValue();
      skipBlanks();
      if (!take(':')) {
        report("Error: Object: Expected colon, found '", shown());
        return object;
      }
      skipBlanks();
      JsonValue member = readValue();
      if (_tooDeep) return JsonValue();
      // A repeated key replaces the earlier member, so the last one wins.
      object[key] = std::move(member);
      skipBlanks();
      if (take(',')) continue;
      if (take('}')) return object;
      report("ERROR: Object: Expected comma, found '", shown());
      return object;
    }
  }

  // Expects the offset on the opening bracket, and appends by assigning to the index one past the
  // end.
  JsonValue readArray() {
    JsonValue array(JsonValue::Type::Array);
    ++_pos;  // "["
    skipBlanks();
    if (take(']')) return array;
    for (size_t index = 0;; ++index) {
      JsonValue element = readValue();
      if (_tooDeep) return JsonValue();
      array[index] = std::move(element);
      skipBlanks();
      if (take(',')) continue;
      if (take(']')) return array;
      report("ERROR: Array: Expected ',' or ']', found '", shown());
      // Unlike an object, a broken array loses its elements: [1 2] gives an empty array, not one
      // holding 1.
      return JsonValue(JsonValue::Type::Array);
    }
  }

  static bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

  // Decodes the short escapes while copying other bytes unchanged, up to the closing quotation
  // mark.
  JsonValue readString() {
    ++_pos;  // the opening quotation mark
    std::string text;
    while (!atEnd()) {
      const char c = _text[_pos++];
      if (c == '"') return JsonValue(std::move(text));
      if (c != '\\') {
        text += c;
        continue;
      }
      if (atEnd()) break;
      const char escaped = _text[_pos++];
      switch (escaped) {
        case '"':
          text += '"';
          break;
        case '/':
          text += '/';
          break;
        case 'b':
          text += '\b';
          break;
        case 'f':
          text += '\f';
          break;
        case 'n':
          text += '\n';
          break;
        case 'r':
          text += '\r';
          break;
        case 't':
          text += '\t';
          break;
        case 'u':
          // The escape stays as six characters, backslash included. toString later escapes that
          // backslash too.
          text += "\\u";
          for (int i = 0; i < 4; ++i) {
            if (atEnd() || !isHexDigit(current())) {
              report("ERROR: String: Expected hex character in unicode escape, found '", shown());
              // A bad digit drops the whole string, and the offset stays on the offending
              // character.
              return JsonValue(std::string());
            }
            text += _text[_pos++];
          }
          break;
        default:
          text += '\\';
          break;
      }
    }
    // The text ended inside the string: what was read stands.
    return JsonValue(std::move(text));
  }

  static bool endsNumber(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == ']' || c == '}';
  }

  // Collects the mantissa's characters first and converts them afterwards. A point or an exponent
  // makes the result Floating, even for a whole number: 2e2 gives 200.0, while 200 gives an
  // Integral.
  JsonValue readNumber() {
    std::string digits;
    bool floating = false;
    bool hasDigit = false;
    bool hasExponent = false;
    long exponent = 0;
    while (!atEnd()) {
      const char c = current();
      if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
        hasDigit = hasDigit || c != '-';
        digits += c;
        ++_pos;
      } else if (c == '.') {
        floating = true;
        digits += c;
        ++_pos;
      } else if (c == 'e' || c == 'E') {
        ++_pos;
        hasExponent = true;
        if (!readExponent(&exponent)) return JsonValue();
        // readExponent has already checked that the number ends here.
        break;
      } else if (endsNumber(c)) {
        break;
      } else {
        report("ERROR: Number: unexpected character '", shown());
        return JsonValue();
      }
    }
    // Catches a lone minus sign or point, which the loop accepts.
    if (!hasDigit) {
      report("ERROR: Number: unexpected character '", shown());
      return JsonValue();
    }
    const double mantissa = std::strtod(digits.c_str(), nullptr);
    if (floating || hasExponent) {
      // Zero stays zero whatever the exponent (0 x infinity would not).
      if (mantissa == 0.0) return JsonValue(mantissa);
      return JsonValue(mantissa * std::pow(10.0, static_cast<double>(exponent)));
    }
    errno = 0;
    const long long integral = std::strtoll(digits.c_str(), nullptr, 10);
    // Whole numbers outside 32 bits become Floating instead of wrapping: 2147483647 stays
    // Integral, 2147483648 does not.
    if (errno == ERANGE || integral < INT32_MIN || integral > INT32_MAX) return JsonValue(mantissa);
    return JsonValue(static_cast<int32_t>(integral));
  }

  // The exponent after "e": an optional "-", then digits, ended like a number.
  bool readExponent(long* exponent) {
    const bool negative = take('-');
    bool hasDigit = false;
    long value = 0;
    while (!atEnd() && std::isdigit(static_cast<unsigned char>(current()))) {
      hasDigit = true;
      // Growth stops at six digits, at most 999999, so a long run of digits cannot overflow, while
      // pow still gives infinity or zero.
      if (value < 100000) value = value * 10 + (current() - '0');  // far beyond a double's range
      ++_pos;
    }
    if (!hasDigit || (!atEnd() && !endsNumber(current()))) {
      report("ERROR: Number: Expected a number for exponent, found '", shown());
      return false;
    }
    *exponent = negative ? -value : value;
    return true;
  }

  JsonValue readBoolean() {
    // compare stops at the end of the text, so a cut-off "tru" is simply unequal. On a mismatch
    // the offset does not move.
    if (_text.compare(_pos, 4, "true") == 0) {
      _pos += 4;
      return JsonValue(true);
    }
    if (_text.compare(_pos, 5, "false") == 0) {
      _pos += 5;
      return JsonValue(false);
    }
    report("ERROR: Bool: Expected 'true' or 'false', found '", _text.substr(_pos, 5));
    return JsonValue();
  }

  JsonValue readNull() {
    if (_text.compare(_pos, 4, "null") == 0) {
      _pos += 4;
      return JsonValue();
    }
    report("ERROR: Null: Expected 'null', found '", _text.substr(_pos, 4));
    return JsonValue();
  }

  // A reference, not a copy: the text must outlive the reader, as it does within load.
  const std::string& _text;
  size_t _pos = 0;
  int _depth = 0;
  // Once set it stays set, and each level on the way out returns Null.
  bool _tooDeep = false;
};

JsonValue JsonValue::load(const std::string& text) {
  JsonReader reader(text);
  return reader.readValue();
}

}  // namespace desktop
