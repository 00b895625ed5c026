#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "engine/base/JsonReader.h"

namespace desktop {

// A small JSON value: a kind and a payload that the value owns. Copies are deep; moves hand the
// payload over.
//
// load() reads a forgiving subset of JSON: a syntax error is written as one line to the
// standard error stream and the reader goes on with what it has (Null, an empty value or the
// part read so far). Reading never goes past the end of the text; nesting deeper than
// kMaxDepth levels gives Null. "\u" escapes are kept as written, not decoded.
class JsonValue {
 public:
  enum class Type : int {
    Null = 0,
    Object = 1,
    Array = 2,
    String = 3,
    Floating = 4,
    Integral = 5,
    Boolean = 6,
  };
  using ObjectMap = std::map<std::string, JsonValue>;
  using ArrayList = std::deque<JsonValue>;

  static constexpr int kMaxDepth = gale::kMaxJsonDepth;

  JsonValue() = default;
  explicit JsonValue(Type type);
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  // Parses the first value of the text; what follows it is ignored.
  static JsonValue load(const std::string& text);

  Type type() const { return _type; }
  // A different kind drops the payload for an empty one of the new kind.
  void setType(Type type);

  // Makes the value an Object (dropping what it held) and gives the member, added as Null when
  // missing.
  JsonValue& operator[](const std::string& key);
  // Makes the value an Array (dropping what it held), grows it with Nulls up to index + 1 and
  // gives the element.
  JsonValue& operator[](size_t index);
  // True only for an Object holding the key.
  bool hasKey(const std::string& key) const;
  // Members of an Object, elements of an Array; 0 for other kinds.
  size_t size() const;
  // An Object's members and an Array's elements to read (empty for other kinds).
  const ObjectMap& members() const;
  const ArrayList& elements() const;

  // A String's text, JSON-escaped; "" for every other kind.
  std::string toString() const;
  // The payloads of the scalar kinds (0, 0.0 or false for other kinds).
  int32_t toInt() const { return _type == Type::Integral ? _payload.integral : 0; }
  double toFloat() const { return _type == Type::Floating ? _payload.floating : 0.0; }
  bool toBool() const { return _type == Type::Boolean && _payload.boolean; }

 private:
  friend class JsonReader;
  explicit JsonValue(std::string text);
  explicit JsonValue(int32_t value);
  explicit JsonValue(double value);
  explicit JsonValue(bool value);

  void clear();
  void copyFrom(const JsonValue& other);
  void moveFrom(JsonValue& other) noexcept;

  // Plain pointers and scalars: the payload moves by copying the union.
  union Payload {
    ObjectMap* object = nullptr;
    ArrayList* array;
    std::string* string;
    double floating;
    int32_t integral;
    bool boolean;
  };
  Type _type = Type::Null;
  Payload _payload;
};

// Quotation mark and backslash escaped, and backspace, form feed, new line, carriage return and
// tab written as \b \f \n \r \t; every other byte copied. `escapeOtherControls` also writes the
// other control characters as \u00XX, so the result is always a valid JSON string body.
std::string jsonEscape(const std::string& text, bool escapeOtherControls = false);

}  // namespace desktop
