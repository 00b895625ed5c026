/*
 * Turns a property-list document into a tree of Values and back. For reading, parsePropertyList
 * hands a TreeBuilder to a SAXParser: start events push a container or open a scalar, text events
 * gather the scalar's characters, and end events convert them and store the value in its parent.
 * The first fault sticks and turns later events into no-ops, so the tree is taken only once the
 * parse is over and the builder has been asked. For writing, TreeWriter walks the tree recursively
 * and appends to one string; a refusal at any level ends the walk with false.
 */
#include "engine/base/PropertyList.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/SAXParser.h"

namespace gale {

namespace {

// ---- Reading -------------------------------------------------------------------------------

enum class Scalar { kNone, kKey, kString, kInteger, kReal, kTrue, kFalse, kText };

// Exact, case-sensitive lookup. startElement has dealt with plist and the containers before it
// asks, so kNone there means an unknown element.
Scalar scalarOf(const char* name) {
  static const struct {
    const char* name;
    Scalar kind;
  } kScalars[] = {{"key", Scalar::kKey},         {"string", Scalar::kString},
                  {"integer", Scalar::kInteger}, {"real", Scalar::kReal},
                  {"true", Scalar::kTrue},       {"false", Scalar::kFalse},
                  {"date", Scalar::kText},       {"data", Scalar::kText}};
  for (const auto& entry : kScalars)
    if (std::strcmp(name, entry.name) == 0) return entry.kind;
  return Scalar::kNone;
}

const char* skipSpace(const char* s) {
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
  return s;
}

// Prefers an int and falls back to a double. "42" gives the int 42. "3000000000" is above INT_MAX
// and "12.5" stops strtoll at the point, so both are read again by strtod. "abc" leaves end at
// start and gives the int 0.
Value integerValue(const std::string& text) {
  const char* start = skipSpace(text.c_str());
  char* end = nullptr;
  // strtoll sets errno only on failure, so a value left by an earlier call would look like an
  // overflow below.
  errno = 0;
  const long long number = std::strtoll(start, &end, 10);
  if (end == start) return Value(0);
  if (errno == 0 && number >= INT_MIN && number <= INT_MAX && *skipSpace(end) != '.' &&
      *skipSpace(end) != 'e' && *skipSpace(end) != 'E')
    return Value(static_cast<int>(number));
  return Value(std::strtod(start, nullptr));
}

Value realValue(const std::string& text) {
  const char* start = skipSpace(text.c_str());
  return Value(std::strtod(start, nullptr));
}

// Builds the tree from the parser's events. A container on the stack is filled in place; a
// finished value goes into the container below it or becomes the root.
class TreeBuilder : public SAXDelegator {
 public:
  bool failed() const { return !_fault.empty(); }
  const std::string& fault() const { return _fault; }
  // Still false after a well-formed document whose plist is empty, because no value was ever
  // placed.
  bool finished() const { return _hasRoot && _stack.empty(); }
  Value takeRoot() { return std::move(_root); }

  void startElement(void*, const char* name, const char**) override {
    if (failed()) return;
    // Counts open elements of every kind, plist and scalars included; endElement takes one off for
    // each.
    ++_depth;
    if (_scalar != Scalar::kNone) return fail(std::string("<") + name + "> inside a value");
    if (_depth > kMaxPropertyListDepth) return fail("nested too deeply");
    if (std::strcmp(name, "plist") == 0) {
      if (_depth != 1) fail("<plist> inside the document");
      return;
    }
    if (std::strcmp(name, "dict") == 0 || std::strcmp(name, "array") == 0) {
      if (!checkPlace()) return;
      Frame frame;
      frame.value = name[0] == 'd' ? Value(ValueMap()) : Value(ValueVector());
      // The container stays here while it is filled. Its own key, if it has one, waits in the
      // parent's frame until endElement places it.
      _stack.push_back(std::move(frame));
      return;
    }
    const Scalar kind = scalarOf(name);
    if (kind == Scalar::kNone) return fail(std::string("unknown element <") + name + ">");
    if (kind == Scalar::kKey) {
      if (_stack.empty() || _stack.back().value.getType() != Value::Type::MAP)
        return fail("<key> outside a dictionary");
      if (_stack.back().hasKey) return fail("two keys in a row");
    } else if (!checkPlace()) {
      return;
    }
    _scalar = kind;
    // endElement may have moved the string out, which leaves its contents unspecified, so it must
    // be cleared before textHandler appends.
    _text.clear();
  }

  void endElement(void*, const char* name) override {
    if (failed()) return;
    --_depth;
    // The element ending here is the scalar itself: startElement faults on anything opened inside
    // one, and the parser has already matched the tags.
    if (_scalar != Scalar::kNone) {
      const Scalar kind = _scalar;
      _scalar = Scalar::kNone;
      switch (kind) {
        case Scalar::kKey:
          _stack.back().key = std::move(_text);
          _stack.back().hasKey = true;
          return;
        case Scalar::kString:
        case Scalar::kText:
          return place(Value(std::move(_text)));
        case Scalar::kInteger:
          return place(integerValue(_text));
        case Scalar::kReal:
          return place(realValue(_text));
        case Scalar::kTrue:
          return place(Value(true));
        case Scalar::kFalse:
          return place(Value(false));
        case Scalar::kNone:
          return;
      }
    }
    if (std::strcmp(name, "dict") == 0 || std::strcmp(name, "array") == 0) {
      if (_stack.back().hasKey) return fail("a key without its value");
      Value finished = std::move(_stack.back().value);
      // Popped before place, which takes the top of the stack for the parent; left there, the
      // container would be stored into itself.
      _stack.pop_back();
      place(std::move(finished));
    }
  }

  // Appends, because one text may arrive in pieces. Text outside a scalar, such as the indentation
  // between elements, is dropped.
  void textHandler(void*, const char* s, int len) override {
    if (!failed() && _scalar != Scalar::kNone) _text.append(s, static_cast<size_t>(len));
  }

 private:
  struct Frame {
    Value value;
    std::string key;
    bool hasKey = false;
  };

  // Keeps the first fault only. The text must not be empty, since failed() tests _fault for
  // emptiness.
  void fail(const std::string& fault) {
    if (_fault.empty()) _fault = fault;
  }

  // Whether a value may start here: inside a dictionary only after its key; at the top only
  // once.
  bool checkPlace() {
    if (_stack.empty()) {
      if (_hasRoot) fail("a second top element");
      return !failed();
    }
    Frame& parent = _stack.back();
    if (parent.value.getType() == Value::Type::MAP && !parent.hasKey)
      fail("a value without its key");
    return !failed();
  }

  void place(Value value) {
    if (_stack.empty()) {
      _root = std::move(value);
      _hasRoot = true;
      return;
    }
    Frame& parent = _stack.back();
    if (parent.value.getType() == Value::Type::MAP) {
      // Assigning through operator[] lets the later of two equal keys win. Clearing hasKey
      // afterwards makes the next value need a key of its own.
      parent.value.asValueMap()[parent.key] = std::move(value);
      parent.key.clear();
      parent.hasKey = false;
    } else {
      parent.value.asValueVector().push_back(std::move(value));
    }
  }

  std::vector<Frame> _stack;
  Value _root;
  bool _hasRoot = false;
  Scalar _scalar = Scalar::kNone;
  std::string _text;
  int _depth = 0;
  std::string _fault;
};

// ---- Writing -------------------------------------------------------------------------------

bool appendEscaped(const std::string& text, std::string* out) {
  for (char c : text) {
    switch (c) {
      case '&':
        *out += "&amp;";
        break;
      case '<':
        *out += "&lt;";
        break;
      case '>':
        *out += "&gt;";
        break;
      case '\r':
        *out += "&#13;";  // a raw carriage return would read back as a line feed
        break;
      default:
        // The cast matters where char is signed: UTF-8 bytes such as 0xC3 0xA9 would be negative
        // there and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
          log("writePropertyList: refused a string holding the control character %d", c);
          return false;
        }
        out->push_back(c);
    }
  }
  return true;
}

// Tries growing precision until the text reads back as the same number. 0.1f widened to double is
// about 0.10000000149, yet six digits give "0.1", which is the same float, so the loop stops at
// once. The double 1.0/3 fails with 15 digits and passes with 16. Seventeen digits are enough for
// any finite double, so the last try needs no fallback.
std::string formatReal(double v, bool isFloat) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buffer[64];
  for (int precision = isFloat ? 6 : 15; precision <= 17; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*g", precision, v);
    const double back = std::strtod(buffer, nullptr);
    if (isFloat ? static_cast<float>(back) == static_cast<float>(v) : back == v) break;
  }
  return buffer;
}

class TreeWriter {
 public:
  explicit TreeWriter(std::string* out) : _out(out) {}

  bool write(const Value& value, int depth) {
    if (depth > kMaxPropertyListDepth) {
      log("writePropertyList: refused a tree nested deeper than %d", kMaxPropertyListDepth);
      return false;
    }
    const std::string indent(static_cast<size_t>(depth), '\t');
    switch (value.getType()) {
      case Value::Type::NONE:
        // Writes nothing, so later array elements move up: 1, null, 2 reads back as 1, 2. A null
        // root leaves an empty plist, which parsePropertyList does not accept.
        return true;
      case Value::Type::BYTE:
      case Value::Type::INTEGER:
      case Value::Type::UNSIGNED:
        *_out += indent + "<integer>" + value.asString() + "</integer>\n";
        return true;
      case Value::Type::FLOAT:
      case Value::Type::DOUBLE:
        *_out += indent + "<real>" +
                 formatReal(value.asDouble(), value.getType() == Value::Type::FLOAT) + "</real>\n";
        return true;
      case Value::Type::BOOLEAN:
        *_out += indent + (value.asBool() ? "<true/>\n" : "<false/>\n");
        return true;
      case Value::Type::STRING:
        *_out += indent + "<string>";
        if (!appendEscaped(value.asString(), _out)) return false;
        *_out += "</string>\n";
        return true;
      case Value::Type::VECTOR:
        *_out += indent + "<array>\n";
        for (const Value& element : value.asValueVector())
          if (!write(element, depth + 1)) return false;
        *_out += indent + "</array>\n";
        return true;
      case Value::Type::MAP:
      case Value::Type::INT_KEY_MAP:
        *_out += indent + "<dict>\n";
        for (const auto& entry : sortedMapEntries(value))
          if (!writeEntry(entry.first, *entry.second, depth + 1)) return false;
        *_out += indent + "</dict>\n";
        return true;
    }
    return true;
  }

 private:
  bool writeEntry(const std::string& key, const Value& value, int depth) {
    // Tested before the key is written: write would add nothing for a null, and the key would be
    // left without its value.
    if (value.isNull()) return true;
    *_out += std::string(static_cast<size_t>(depth), '\t') + "<key>";
    if (!appendEscaped(key, _out)) return false;
    *_out += "</key>\n";
    // The value gets the key's depth, not one more, because the two are siblings inside the
    // dictionary.
    return write(value, depth);
  }

  std::string* _out;
};

}  // namespace

bool parsePropertyList(const char* data, size_t size, Value* out) {
  *out = Value::Null;
  TreeBuilder builder;
  SAXParser parser;
  parser.setDelegator(&builder);
  if (!parser.parse(data, size)) return false;  // the parser logged why
  // The builder has no way to stop the parser, so a document can parse to its end and still have
  // been rejected by the builder; both outcomes need checking.
  if (builder.failed() || !builder.finished()) {
    log("parsePropertyList: malformed property list: %s",
        builder.failed() ? builder.fault().c_str() : "no dictionary or array");
    return false;
  }
  *out = builder.takeRoot();
  return true;
}

bool writePropertyList(const Value& root, std::string* out) {
  out->assign(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<plist version=\"1.0\">\n");
  TreeWriter writer(out);
  // On refusal *out keeps the text written so far, without the closing tags.
  if (!writer.write(root, 0)) return false;
  *out += "</plist>\n";
  return true;
}

}  // namespace gale
