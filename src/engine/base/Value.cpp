/*
 * Implements a tagged union: _type says which member of _field is live, and strings and containers
 * are heap objects owned by exactly one value. Copying is deep, while moving hands over the
 * pointer and leaves the source as NONE. Most scalar conversions fall back on asDouble and then
 * narrow through the saturating helpers, with separate paths for strings and integers where a
 * double would give another result. Container accessors return references into the value, so
 * clearing or assigning it invalidates them.
 */
#include "engine/base/Value.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "engine/base/Log.h"

namespace gale {

const Value Value::Null;

namespace {

// Const accessors return references to these on a kind mismatch, so they need static lifetime.
const ValueVector kEmptyVector;
const ValueMap kEmptyMap;
const ValueMapIntKey kEmptyIntKeyMap;

// Saturating, NaN-safe conversion of a double to a 64-bit integer, truncating toward zero.
int64_t toInt64(double v) {
  if (std::isnan(v)) return 0;
  // The literal rounds to 2^63 as a double, one past INT64_MAX, so >= is needed: casting 2^63
  // itself would be undefined.
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Going through toInt64 first settles NaN and huge values; 3000000000.0 then fits 64 bits and is
// clamped here to INT32_MAX.
int toInt(double v) {
  int64_t i = toInt64(v);
  if (i > INT32_MAX) return INT32_MAX;
  if (i < INT32_MIN) return INT32_MIN;
  return static_cast<int>(i);
}

// Shortest of the usual precisions that reads back as the same number.
std::string formatNumber(double v, int shortPrecision, int longPrecision, bool isFloat) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", shortPrecision, v);
  double back = std::strtod(buffer, nullptr);
  // A float is compared as a float: 0.1f widened to double differs from 0.1, yet "0.1" reads back
  // as the same float and is kept. One third as a float fails with "0.333333" and is printed again
  // as "0.333333343".
  bool same = isFloat ? static_cast<float>(back) == static_cast<float>(v) : back == v;
  if (!same) std::snprintf(buffer, sizeof buffer, "%.*g", longPrecision, v);
  return buffer;
}

const char* typeName(Value::Type type) {
  switch (type) {
    case Value::Type::NONE:
      return "none";
    case Value::Type::BYTE:
      return "byte";
    case Value::Type::INTEGER:
      return "integer";
    case Value::Type::UNSIGNED:
      return "unsigned";
    case Value::Type::FLOAT:
      return "float";
    case Value::Type::DOUBLE:
      return "double";
    case Value::Type::BOOLEAN:
      return "boolean";
    case Value::Type::STRING:
      return "string";
    case Value::Type::VECTOR:
      return "vector";
    case Value::Type::MAP:
      return "map";
    case Value::Type::INT_KEY_MAP:
      return "int-key map";
  }
  return "unknown";
}

}  // namespace

// Each constructor sets the tag together with the matching union member; every later read and
// delete relies on that pairing.
Value::Value(unsigned char v) : _type(Type::BYTE) { _field.byteVal = v; }
Value::Value(int v) : _type(Type::INTEGER) { _field.intVal = v; }
Value::Value(unsigned int v) : _type(Type::UNSIGNED) { _field.unsignedVal = v; }
Value::Value(float v) : _type(Type::FLOAT) { _field.floatVal = v; }
Value::Value(double v) : _type(Type::DOUBLE) { _field.doubleVal = v; }
Value::Value(bool v) : _type(Type::BOOLEAN) { _field.boolVal = v; }
Value::Value(const char* v) : _type(Type::STRING) {
  // A null pointer gives an empty STRING, not a NONE value.
  _field.strVal = new std::string(v != nullptr ? v : "");
}
Value::Value(const std::string& v) : _type(Type::STRING) { _field.strVal = new std::string(v); }
Value::Value(std::string&& v) : _type(Type::STRING) {
  _field.strVal = new std::string(std::move(v));
}
Value::Value(const ValueVector& v) : _type(Type::VECTOR) { _field.vectorVal = new ValueVector(v); }
Value::Value(ValueVector&& v) : _type(Type::VECTOR) {
  _field.vectorVal = new ValueVector(std::move(v));
}
Value::Value(const ValueMap& v) : _type(Type::MAP) { _field.mapVal = new ValueMap(v); }
Value::Value(ValueMap&& v) : _type(Type::MAP) { _field.mapVal = new ValueMap(std::move(v)); }
Value::Value(const ValueMapIntKey& v) : _type(Type::INT_KEY_MAP) {
  _field.intKeyMapVal = new ValueMapIntKey(v);
}
Value::Value(ValueMapIntKey&& v) : _type(Type::INT_KEY_MAP) {
  _field.intKeyMapVal = new ValueMapIntKey(std::move(v));
}

Value::Value(const Value& other) { copyFrom(other); }
Value::Value(Value&& other) noexcept { moveFrom(other); }
Value::~Value() { clear(); }

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // Copy first: `other` may live inside this value's own container.
    Value copy(other);
    // Nothing is freed until the copy has succeeded, so an allocation failure above leaves this
    // value unchanged.
    clear();
    moveFrom(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // When the source is an element of this value's own vector, its content must be moved out
    // before clear() deletes that vector.
    Value taken(std::move(other));
    clear();
    moveFrom(taken);
  }
  return *this;
}

// Called only on a value under construction, so there is no old content to free. Copying a
// container runs the copy constructor of each element, which comes back here for nested levels.
void Value::copyFrom(const Value& other) {
  _type = other._type;
  switch (other._type) {
    case Type::STRING:
      _field.strVal = new std::string(*other._field.strVal);
      break;
    case Type::VECTOR:
      _field.vectorVal = new ValueVector(*other._field.vectorVal);
      break;
    case Type::MAP:
      _field.mapVal = new ValueMap(*other._field.mapVal);
      break;
    case Type::INT_KEY_MAP:
      _field.intKeyMapVal = new ValueMapIntKey(*other._field.intKeyMapVal);
      break;
    default:
      // Scalars and NONE own nothing, so copying the union's bits is enough.
      _field = other._field;
      break;
  }
}

// Overwrites _field without freeing it, so the assignment operators call clear() first. Resetting
// the source keeps its destructor from deleting the pointer now owned here.
void Value::moveFrom(Value& other) noexcept {
  _type = other._type;
  _field = other._field;
  other._type = Type::NONE;
  other._field = Field{};
}

void Value::clear() {
  switch (_type) {
    case Type::STRING:
      delete _field.strVal;
      break;
    case Type::VECTOR:
      delete _field.vectorVal;
      break;
    case Type::MAP:
      delete _field.mapVal;
      break;
    case Type::INT_KEY_MAP:
      delete _field.intKeyMapVal;
      break;
    default:
      break;
  }
  // The reset makes a second clear(), or the destructor after it, harmless; without it the same
  // pointer would be deleted twice.
  _type = Type::NONE;
  _field = Field{};
}

bool Value::operator==(const Value& other) const {
  // Besides saving work, this makes a value holding NaN equal to itself, though two separate NaN
  // values compare unequal below.
  if (this == &other) return true;
  // Kinds are not converted for comparison: INTEGER 1 and DOUBLE 1.0 are different.
  if (_type != other._type) return false;
  switch (_type) {
    case Type::NONE:
      return true;
    case Type::BYTE:
      return _field.byteVal == other._field.byteVal;
    case Type::INTEGER:
      return _field.intVal == other._field.intVal;
    case Type::UNSIGNED:
      return _field.unsignedVal == other._field.unsignedVal;
    case Type::FLOAT:
      return _field.floatVal == other._field.floatVal;
    case Type::DOUBLE:
      return _field.doubleVal == other._field.doubleVal;
    case Type::BOOLEAN:
      return _field.boolVal == other._field.boolVal;
    case Type::STRING:
      return *_field.strVal == *other._field.strVal;
    case Type::VECTOR:
      return *_field.vectorVal == *other._field.vectorVal;
    case Type::MAP:
      return *_field.mapVal == *other._field.mapVal;
    case Type::INT_KEY_MAP:
      return *_field.intKeyMapVal == *other._field.intKeyMapVal;
  }
  return false;
}

double Value::asDouble() const {
  switch (_type) {
    case Type::BYTE:
      return _field.byteVal;
    case Type::INTEGER:
      return _field.intVal;
    case Type::UNSIGNED:
      return _field.unsignedVal;
    case Type::FLOAT:
      return _field.floatVal;
    case Type::DOUBLE:
      return _field.doubleVal;
    case Type::BOOLEAN:
      return _field.boolVal ? 1.0 : 0.0;
    case Type::STRING:
      // Reads the leading number and ignores the rest: "12px" gives 12, and text without a number,
      // "true" included, gives 0.
      return std::strtod(_field.strVal->c_str(), nullptr);
    default:
      return 0.0;
  }
}

float Value::asFloat() const {
  if (_type == Type::FLOAT) return _field.floatVal;
  return static_cast<float>(asDouble());
}

int Value::asInt() const {
  switch (_type) {
    case Type::INTEGER:
      return _field.intVal;
    case Type::UNSIGNED:
      // Keeps the bits instead of saturating: UNSIGNED 4294967295 becomes -1, while the same
      // number held as a DOUBLE becomes INT32_MAX.
      return static_cast<int>(_field.unsignedVal);
    case Type::STRING: {
      // Integer parsing stops at a point or an exponent, so "1e3" gives 1 here but 1000 from
      // asDouble.
      long long v = std::strtoll(_field.strVal->c_str(), nullptr, 10);
      // The double may round a very large number, but any such number is far outside the int range
      // and is clamped anyway.
      return toInt(static_cast<double>(v));
    }
    default:
      return toInt(asDouble());
  }
}

unsigned int Value::asUnsignedInt() const {
  switch (_type) {
    case Type::UNSIGNED:
      return _field.unsignedVal;
    case Type::INTEGER:
      return static_cast<unsigned int>(_field.intVal);
    case Type::STRING:
      // Only the low 32 bits remain: "4294967296" gives 0.
      return static_cast<unsigned int>(std::strtoull(_field.strVal->c_str(), nullptr, 10));
    default:
      // The 64-bit step keeps 3000000000.0 intact and gives negatives a defined result: -1.5
      // truncates to -1 and wraps to 4294967295. Casting a negative double straight to unsigned
      // would be undefined.
      return static_cast<unsigned int>(toInt64(asDouble()));
  }
}

unsigned char Value::asByte() const {
  if (_type == Type::BYTE) return _field.byteVal;
  // Keeps the low 8 bits, so 300 gives 44.
  return static_cast<unsigned char>(asUnsignedInt());
}

bool Value::asBool() const {
  switch (_type) {
    case Type::BOOLEAN:
      return _field.boolVal;
    case Type::STRING: {
      const std::string& s = *_field.strVal;
      // Strings are judged by exact text, not by number: "0.0" and "False" are both true.
      return !(s.empty() || s == "0" || s == "false");
    }
    case Type::NONE:
    case Type::VECTOR:
    case Type::MAP:
    case Type::INT_KEY_MAP:
      return false;
    default:
      // NaN counts as true, because it compares unequal to zero.
      return asDouble() != 0.0;
  }
}

std::string Value::asString() const {
  switch (_type) {
    case Type::STRING:
      return *_field.strVal;
    case Type::BYTE:
      return std::to_string(_field.byteVal);
    case Type::INTEGER:
      return std::to_string(_field.intVal);
    case Type::UNSIGNED:
      return std::to_string(_field.unsignedVal);
    case Type::FLOAT:
      // Nine digits are enough to restore any float, and seventeen any double.
      return formatNumber(_field.floatVal, 6, 9, true);
    case Type::DOUBLE:
      return formatNumber(_field.doubleVal, 15, 17, false);
    case Type::BOOLEAN:
      return _field.boolVal ? "true" : "false";
    default:
      return std::string();
  }
}

// The mutable container accessors hand out a scratch container when the kind is wrong, so a
// caller's mistake cannot corrupt this value; the scratch is emptied on every such call.
ValueVector& Value::asValueVector() {
  if (_type == Type::VECTOR) return *_field.vectorVal;
  log("Value::asValueVector: the value is a %s, not a vector", typeName(_type));
  // Each thread has its own scratch, so wrong calls on different threads do not interfere. Within
  // a thread, a reference from an earlier mismatch sees its contents vanish at the next one.
  static thread_local ValueVector scratch;
  scratch.clear();
  return scratch;
}

const ValueVector& Value::asValueVector() const {
  if (_type == Type::VECTOR) return *_field.vectorVal;
  log("Value::asValueVector: the value is a %s, not a vector", typeName(_type));
  // No clearing is needed here, since the caller gets the shared empty vector as const.
  return kEmptyVector;
}

ValueMap& Value::asValueMap() {
  if (_type == Type::MAP) return *_field.mapVal;
  log("Value::asValueMap: the value is a %s, not a map", typeName(_type));
  static thread_local ValueMap scratch;
  scratch.clear();
  return scratch;
}

const ValueMap& Value::asValueMap() const {
  if (_type == Type::MAP) return *_field.mapVal;
  log("Value::asValueMap: the value is a %s, not a map", typeName(_type));
  return kEmptyMap;
}

ValueMapIntKey& Value::asIntKeyMap() {
  if (_type == Type::INT_KEY_MAP) return *_field.intKeyMapVal;
  log("Value::asIntKeyMap: the value is a %s, not an int-key map", typeName(_type));
  static thread_local ValueMapIntKey scratch;
  scratch.clear();
  return scratch;
}

const ValueMapIntKey& Value::asIntKeyMap() const {
  if (_type == Type::INT_KEY_MAP) return *_field.intKeyMapVal;
  log("Value::asIntKeyMap: the value is a %s, not an int-key map", typeName(_type));
  return kEmptyIntKeyMap;
}

std::string Value::getDescription() const {
  std::string out;
  describe(&out, 0);
  out.push_back('\n');
  return out;
}

// The caller has already indented the line on which this value starts, so only children and the
// closing bracket are indented here. At depth 1 children get 4 spaces and the bracket gets 2.
void Value::describe(std::string* out, int depth) const {
  const std::string indent(static_cast<size_t>(depth + 1) * 2, ' ');
  const std::string closing(static_cast<size_t>(depth) * 2, ' ');
  switch (_type) {
    case Type::NONE:
      *out += "null";
      break;
    case Type::STRING:
      *out += "\"" + *_field.strVal + "\"";
      break;
    case Type::VECTOR:
      *out += "[\n";
      for (const Value& v : *_field.vectorVal) {
        *out += indent;
        v.describe(out, depth + 1);
        *out += "\n";
      }
      *out += closing + "]";
      break;
    case Type::MAP:
      *out += "{\n";
      // Entries come out in the hash table's order, so dumps of equal maps can differ;
      // sortedMapEntries gives a fixed order.
      for (const auto& entry : *_field.mapVal) {
        *out += indent + entry.first + ": ";
        entry.second.describe(out, depth + 1);
        *out += "\n";
      }
      *out += closing + "}";
      break;
    case Type::INT_KEY_MAP:
      *out += "{\n";
      for (const auto& entry : *_field.intKeyMapVal) {
        *out += indent + std::to_string(entry.first) + ": ";
        entry.second.describe(out, depth + 1);
        *out += "\n";
      }
      *out += closing + "}";
      break;
    default:
      *out += asString();
      break;
  }
}

// Keys are copied but values are only pointed to, so the map must outlive the result and keep its
// entries. Keys are unique, so the unstable sort still gives one possible order.
std::vector<std::pair<std::string, const Value*>> sortedMapEntries(const ValueMap& map) {
  std::vector<std::pair<std::string, const Value*>> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.emplace_back(entry.first, &entry.second);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return entries;
}

std::vector<std::pair<std::string, const Value*>> sortedMapEntries(const Value& value) {
  if (value.getType() == Value::Type::MAP) return sortedMapEntries(value.asValueMap());
  std::vector<std::pair<std::string, const Value*>> entries;
  if (value.getType() != Value::Type::INT_KEY_MAP) return entries;
  // Sorted while still integers, because as text "10" would come before "2".
  std::vector<std::pair<int, const Value*>> numbered;
  for (const auto& entry : value.asIntKeyMap()) numbered.emplace_back(entry.first, &entry.second);
  std::sort(numbered.begin(), numbered.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : numbered)
    entries.emplace_back(std::to_string(entry.first), entry.second);
  return entries;
}

}  // namespace gale
