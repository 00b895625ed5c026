#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gale {

class Value;

using ValueVector = std::vector<Value>;
using ValueMap = std::unordered_map<std::string, Value>;
using ValueMapIntKey = std::unordered_map<int, Value>;

// A loosely typed value: property lists, tile-map properties and configuration tables are made of
// these. The accessors convert between the scalar kinds; a container accessor on a value of
// another kind logs and gives an empty container.
class Value {
 public:
  // The numbering crosses to the script side and must not change.
  enum class Type {
    NONE = 0,
    BYTE = 1,
    INTEGER = 2,
    UNSIGNED = 3,
    FLOAT = 4,
    DOUBLE = 5,
    BOOLEAN = 6,
    STRING = 7,
    VECTOR = 8,
    MAP = 9,
    INT_KEY_MAP = 10,
  };

  static const Value Null;

  Value() = default;
  explicit Value(unsigned char v);
  explicit Value(int v);
  explicit Value(unsigned int v);
  explicit Value(float v);
  explicit Value(double v);
  explicit Value(bool v);
  explicit Value(const char* v);
  explicit Value(const std::string& v);
  explicit Value(std::string&& v);
  explicit Value(const ValueVector& v);
  explicit Value(ValueVector&& v);
  explicit Value(const ValueMap& v);
  explicit Value(ValueMap&& v);
  explicit Value(const ValueMapIntKey& v);
  explicit Value(ValueMapIntKey&& v);
  Value(const Value& other);
  Value(Value&& other) noexcept;
  ~Value();

  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  Value& operator=(unsigned char v) { return *this = Value(v); }
  Value& operator=(int v) { return *this = Value(v); }
  Value& operator=(unsigned int v) { return *this = Value(v); }
  Value& operator=(float v) { return *this = Value(v); }
  Value& operator=(double v) { return *this = Value(v); }
  Value& operator=(bool v) { return *this = Value(v); }
  Value& operator=(const char* v) { return *this = Value(v); }
  Value& operator=(const std::string& v) { return *this = Value(v); }
  Value& operator=(const ValueVector& v) { return *this = Value(v); }
  Value& operator=(const ValueMap& v) { return *this = Value(v); }
  Value& operator=(const ValueMapIntKey& v) { return *this = Value(v); }

  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

  Type getType() const { return _type; }
  bool isNull() const { return _type == Type::NONE; }
  void clear();

  // Scalar conversions: numbers convert between kinds (toward zero for integers), a string is
  // parsed as a number ("true"/"false" are also read as booleans), a boolean is 1 or 0, and
  // anything else gives 0 / false / the empty text.
  unsigned char asByte() const;
  int asInt() const;
  unsigned int asUnsignedInt() const;
  float asFloat() const;
  double asDouble() const;
  bool asBool() const;
  std::string asString() const;

  ValueVector& asValueVector();
  const ValueVector& asValueVector() const;
  ValueMap& asValueMap();
  const ValueMap& asValueMap() const;
  ValueMapIntKey& asIntKeyMap();
  const ValueMapIntKey& asIntKeyMap() const;

  // A readable dump of the value, nested containers indented.
  std::string getDescription() const;

 private:
  void copyFrom(const Value& other);
  void moveFrom(Value& other) noexcept;
  void describe(std::string* out, int depth) const;

  union Field {
    unsigned char byteVal;
    int intVal;
    unsigned int unsignedVal;
    float floatVal;
    double doubleVal;
    bool boolVal;
    std::string* strVal;
    ValueVector* vectorVal;
    ValueMap* mapVal;
    ValueMapIntKey* intKeyMapVal;
  };
  Field _field{};
  Type _type = Type::NONE;
};

// The entries of a map (keys in byte order) or an integer-keyed map (keys in numeric order, as
// their decimal text), in that fixed order; empty for any other value. The pointers are into
// `value`.
std::vector<std::pair<std::string, const Value*>> sortedMapEntries(const Value& value);
std::vector<std::pair<std::string, const Value*>> sortedMapEntries(const ValueMap& map);

}  // namespace gale
