/*
 * Holds a script value as a type tag beside a union, so the tag decides which union member is
 * meaningful. A write such as setNumber first calls reset, which frees the old kind's payload and
 * switches the tag, and then stores the new payload. Reads check the tag where a kind can differ:
 * toNumber and toObject fall back to 0.0 and null instead of reading a foreign member.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace se {

class Object;
class RootedObjectHolder;

// A script value as native code holds it. An Object value owns one reference on its object
// and, while autoRootUnroot is set, one root as well; a String value owns its text.
class Value {
 public:
  enum class Type : uint8_t { Undefined = 0, Null, Number, Boolean, String, Object };

  static const Value Null;
  static const Value Undefined;

  Value();
  explicit Value(bool v);
  explicit Value(uint8_t v);
  explicit Value(int32_t v);
  explicit Value(uint32_t v);
  explicit Value(float v);
  explicit Value(double v);
  explicit Value(const char* v);
  explicit Value(const std::string& v);
  explicit Value(Object* o, bool autoRootUnroot = false);
  explicit Value(const RootedObjectHolder& o, bool autoRootUnroot);
  Value(const Value& v);
  Value(Value&& v) noexcept;
  ~Value();

  Value& operator=(const Value& v);
  Value& operator=(Value&& v) noexcept;

  void setUndefined();
  void setNull();
  void setBoolean(bool v);
  void setInt8(int8_t v);
  void setUint8(uint8_t v);
  void setInt16(int16_t v);
  void setUint16(uint16_t v);
  void setInt32(int32_t v);
  void setUint32(uint32_t v);
  void setLong(int32_t v);
  void setUlong(uint32_t v);
  void setFloat(float v) { setNumber(static_cast<double>(v)); }
  void setNumber(double v) {
    reset(Type::Number);
    _u.number = v;
  }
  void setString(const char* v);
  void setString(const std::string& v);
  void setObject(Object* o, bool autoRootUnroot = false);
  void setObject(const RootedObjectHolder& o, bool autoRootUnroot);

  int8_t toInt8() const;
  uint8_t toUint8() const;
  int16_t toInt16() const;
  uint16_t toUint16() const;
  int32_t toInt32() const;
  uint32_t toUint32() const;
  int32_t toLong() const;
  uint32_t toUlong() const;
  float toFloat() const { return static_cast<float>(toNumber()); }
  // Converts only numbers and booleans: true gives 1.0, while a String value gives 0.0 even when
  // its text is "12", because no text is parsed.
  double toNumber() const {
    if (_type == Type::Number) return _u.number;
    if (_type == Type::Boolean) return _u.boolean ? 1.0 : 0.0;
    return 0.0;
  }
  bool toBoolean() const { return _u.boolean; }
  const std::string& toString() const;
  std::string toDisplayString() const;
  // The pointer is lent without a new reference, so a caller that keeps it beyond this value's
  // life must take its own.
  Object* toObject() const { return _type == Type::Object ? _u.object : nullptr; }

  Type getType() const { return _type; }
  bool isUndefined() const { return _type == Type::Undefined; }
  bool isNull() const { return _type == Type::Null; }
  bool isNullOrUndefined() const { return _type == Type::Undefined || _type == Type::Null; }
  bool isNumber() const { return _type == Type::Number; }
  bool isBoolean() const { return _type == Type::Boolean; }
  bool isString() const { return _type == Type::String; }
  bool isObject() const { return _type == Type::Object; }
  bool isAutoRootUnroot() const { return _autoRootUnroot; }

 private:
  // Changes the kind, releasing what the old kind held; same kind: nothing happens.
  void reset(Type type) {
    // Staying in the same kind keeps the payload, so a String keeps its allocated string; a setter
    // for an owning kind must deal with the old content itself.
    if (_type == type) return;
    if (_type == Type::String || _type == Type::Object) releasePayload();
    _u.number = 0;
    // Only String gets storage here. For Object the payload is merely zeroed, and the caller has
    // to store the pointer afterwards.
    if (type == Type::String) _u.string = new std::string();
    _type = type;
  }
  void releasePayload();

  union {
    double number;
    bool boolean;
    std::string* string;
    Object* object;
  } _u;
  Type _type;
  bool _autoRootUnroot;
};

using ValueList = std::vector<Value>;

// The shared empty argument list handed out where a call has none.
extern const ValueList EmptyValueList;

}  // namespace se
