/*
 * Holds one script value as a type tag plus a union, and converts between C++ types and that form.
 * Setters and assignments first call reset to switch the tag, then write the payload, so the tag
 * and the union member in use stay matched. Strings are owned by the value; objects are shared
 * through a reference count, with an optional root that is taken and dropped together with the
 * reference. The readers at the end leave the value unchanged.
 */
#include "bindings/jsbridge/v8/value.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "bindings/jsbridge/v8/object.h"
#include "bindings/jsbridge/v8/rooted_object_holder.h"
#include "bindings/jsbridge/v8/scalar_rules.h"

namespace se {

// Null is built before Undefined; both hold nothing, so their destruction at exit is harmless.
const Value Value::Null = [] {
  Value v;
  v.setNull();
  return v;
}();
const Value Value::Undefined;
const ValueList EmptyValueList;

// The other constructors delegate here first, so the setters they call find a valid tag and no
// payload to release.
Value::Value() : _type(Type::Undefined), _autoRootUnroot(false) { _u.number = 0; }
Value::Value(bool v) : Value() { setBoolean(v); }
Value::Value(uint8_t v) : Value() { setUint8(v); }
Value::Value(int32_t v) : Value() { setInt32(v); }
Value::Value(uint32_t v) : Value() { setUint32(v); }
Value::Value(float v) : Value() { setFloat(v); }
Value::Value(double v) : Value() { setNumber(v); }
Value::Value(const char* v) : Value() { setString(v); }
Value::Value(const std::string& v) : Value() { setString(v); }
Value::Value(Object* o, bool autoRootUnroot) : Value() { setObject(o, autoRootUnroot); }
Value::Value(const RootedObjectHolder& o, bool autoRootUnroot) : Value() {
  setObject(o, autoRootUnroot);
}
Value::Value(const Value& v) : Value() { *this = v; }
Value::Value(Value&& v) noexcept : Value() { *this = std::move(v); }
Value::~Value() { reset(Type::Undefined); }

// Leaves the tag and the pointer as they were, so the caller must overwrite them before the value
// is used again. A null object pointer is allowed.
void Value::releasePayload() {
  if (_type == Type::String) {
    delete _u.string;
  } else if (_type == Type::Object && _u.object) {
    // The root goes before the reference, because decRef may end the object's life.
    if (_autoRootUnroot) _u.object->unroot();
    _u.object->decRef();
    _autoRootUnroot = false;
  }
}

Value& Value::operator=(const Value& v) {
  if (this == &v) return *this;
  reset(v._type);
  switch (v._type) {
    case Type::Number:
    case Type::Boolean:
      // Copies the whole union, so numbers and booleans need no separate cases.
      std::memcpy(&_u, &v._u, sizeof _u);
      break;
    case Type::String:
      *_u.string = *v._u.string;
      break;
    case Type::Object:
      // The copy takes its own reference, and its own root if the source has one, so either value
      // can go first.
      setObject(v._u.object, v._autoRootUnroot);
      break;
    default:
      break;
  }
  return *this;
}

Value& Value::operator=(Value&& v) noexcept {
  if (this == &v) return *this;
  reset(v._type);
  switch (v._type) {
    case Type::Number:
    case Type::Boolean:
      std::memcpy(&_u, &v._u, sizeof _u);
      break;
    case Type::String:
      *_u.string = std::move(*v._u.string);
      break;
    case Type::Object:
      // An object still held here gives up its root and reference before the pointer is
      // overwritten.
      if (_u.object) {
        if (_autoRootUnroot) _u.object->unroot();
        _u.object->decRef();
      }
      _u.object = v._u.object;
      _autoRootUnroot = v._autoRootUnroot;
      // The reference and root change owner without touching the counts. Clearing the source keeps
      // the reset below from releasing them a second time.
      v._u.object = nullptr;
      v._autoRootUnroot = false;
      break;
    default:
      break;
  }
  v.reset(Type::Undefined);
  return *this;
}

void Value::setUndefined() { reset(Type::Undefined); }
void Value::setNull() { reset(Type::Null); }
void Value::setBoolean(bool v) {
  reset(Type::Boolean);
  _u.boolean = v;
}
void Value::setInt8(int8_t v) { setNumber(v); }
void Value::setUint8(uint8_t v) { setNumber(v); }
void Value::setInt16(int16_t v) { setNumber(v); }
void Value::setUint16(uint16_t v) { setNumber(v); }
void Value::setInt32(int32_t v) { setNumber(v); }
// A double holds every 32-bit integer exactly, so 4294967295 stays positive and does not become
// -1.
void Value::setUint32(uint32_t v) { setNumber(static_cast<double>(v)); }
void Value::setLong(int32_t v) { setNumber(v); }
void Value::setUlong(uint32_t v) { setNumber(static_cast<double>(v)); }

void Value::setString(const char* v) {
  // A std::string cannot be assigned from a null pointer, so null text becomes script null.
  if (!v) {
    setNull();
    return;
  }
  reset(Type::String);
  *_u.string = v;
}

void Value::setString(const std::string& v) {
  reset(Type::String);
  *_u.string = v;
}

void Value::setObject(Object* o, bool autoRootUnroot) {
  if (!o) {
    setNull();
    return;
  }
  if (_type != Type::Object) reset(Type::Object);
  // Setting the same object again leaves the reference count alone; only a changed root flag adds
  // or removes the root.
  if (_u.object == o) {
    if (autoRootUnroot != _autoRootUnroot) {
      if (autoRootUnroot)
        o->root();
      else
        o->unroot();
      _autoRootUnroot = autoRootUnroot;
    }
    return;
  }
  // The new object is retained before the old one is released, since releasing the old one could
  // drop the last other reference to the new one.
  o->incRef();
  if (autoRootUnroot) o->root();
  Object* old = _u.object;
  if (old) {
    if (_autoRootUnroot) old->unroot();
    old->decRef();
  }
  _u.object = o;
  _autoRootUnroot = autoRootUnroot;
}

void Value::setObject(const RootedObjectHolder& o, bool autoRootUnroot) {
  setObject(o.get(), autoRootUnroot);
}

// Out-of-range numbers wrap modulo 2^32 and NaN gives 0, like script's own ToInt32.
int32_t Value::toInt32() const { return static_cast<int32_t>(scalar::toUint32(toNumber())); }
int8_t Value::toInt8() const { return static_cast<int8_t>(toInt32()); }
int16_t Value::toInt16() const { return static_cast<int16_t>(toInt32()); }
int32_t Value::toLong() const { return toInt32(); }
// Narrowing keeps the low bits: 300 gives 44, and -1 gives 255.
uint8_t Value::toUint8() const { return static_cast<uint8_t>(toInt32()); }
uint16_t Value::toUint16() const { return static_cast<uint16_t>(toInt32()); }
uint32_t Value::toUint32() const { return scalar::toUint32(toNumber()); }
uint32_t Value::toUlong() const { return toUint32(); }

// Converts nothing: a value of another type, such as the number 5, gives the shared empty string.
// The reference points into this value, so copy the text before changing or destroying it.
const std::string& Value::toString() const {
  static const std::string empty;
  return _type == Type::String ? *_u.string : empty;
}

std::string Value::toDisplayString() const {
  switch (_type) {
    case Type::Undefined:
      return "undefined";
    case Type::Null:
      return "null";
    case Type::Number: {
      char buffer[50] = {0};
      // Seventeen significant digits are enough to read the same double back, at the price of 0.1
      // showing as 0.10000000000000001.
      std::snprintf(buffer, sizeof buffer, "%.17g", _u.number);
      return buffer;
    }
    case Type::Boolean:
      return _u.boolean ? "true" : "false";
    case Type::String:
      return *_u.string;
    case Type::Object:
      // Needs a non-null pointer, which setObject ensures by turning null into Type::Null.
      return _u.object->toString();
  }
  return "";
}

}  // namespace se
