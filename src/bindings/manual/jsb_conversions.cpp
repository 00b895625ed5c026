/*
 * Converts values between script and native code in both directions: numbers, strings, engine
 * structures, Box2D and Spine data, value trees and standard containers. Readers take a script
 * value, write through a pointer and return false when the value does not fit, in most cases
 * leaving a defined default behind. Writers build a new script object, keep it and its nested
 * objects rooted while further allocations happen, and return false when an object cannot be made.
 * Structures made only of numbers share one table-driven path that talks to V8 directly, while the
 * others go through a small property writer or reader. Trees of engine values are read under one
 * shared limit on depth and size.
 */
#include "bindings/manual/jsb_conversions.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <unordered_set>
#include <utility>

#include <box2d/b2_collision.h>
#include <box2d/b2_math.h>

#include "engine/base/Log.h"
#include "kits/spine/AnimationState.h"
#include "kits/spine/Skeleton.h"

namespace jsb {
namespace detail {

// A null object counts as one without the property, so callers need no test of their own. The
// result keeps a missing property apart from a getter that threw, which some callers treat
// differently.
PropertyRead readProperty(se::Object* obj, const char* name, se::Value* out) {
  return obj ? obj->readProperty(name, out) : PropertyRead::kMissing;
}

// Works on any object with a numeric `length`, not just on arrays. The output is zeroed first and
// set only at the end, so a caller that looped after a failure would loop zero times.
bool readLength(se::Object* obj, uint32_t* length) {
  *length = 0;
  se::Value value;
  if (readProperty(obj, "length", &value) != PropertyRead::kFound || !value.isNumber())
    return false;
  const uint32_t n = value.toUint32();
  // Tested before any element is read: script can give an object whatever length it likes, and the
  // callers loop up to that number.
  if (n > kMaxConvertedElements) return false;
  *length = n;
  return true;
}

// Climbs from `cls` through the parent prototypes until it meets `target`. A class reaches itself,
// so an exact match succeeds on the first step without looking at a prototype.
bool classReaches(const se::ScriptClass* cls, const se::ScriptClass* target) {
  // The loop compares non-null classes only, so a null target could never match; this saves the
  // walk.
  if (!target) return false;
  // Class chains are a handful of levels; the bound only guards against a malformed chain.
  for (int steps = 0; cls && steps < 256; ++steps) {
    if (cls == target) return true;
    se::Object* parentProto = cls->getParentProto();
    // A class without a parent prototype, or a prototype that belongs to no script class, ends the
    // climb with null.
    cls = parentProto ? parentProto->scriptClass() : nullptr;
  }
  return false;
}

// Logs the readable form of the type name where it can: under the Itanium naming scheme
// "N4gale5TouchE" becomes "gale::Touch". When demangling fails, the raw name is logged instead, so
// the message still identifies the type.
void logNoScriptClass(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a buffer from malloc, which has to go back through std::free and not
  // through delete.
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  SE_LOGE_AT(__LINE__, "native_ptr_to_seval: no script class registered for %s\n",
             status == 0 && readable ? readable.get() : type.name());
}

}  // namespace detail
}  // namespace jsb

using jsb::detail::PropertyRead;
using jsb::detail::readLength;
using jsb::detail::readProperty;

namespace {

// Fixed numbers of the messages whose text is part of the interface.
constexpr int kMat4LengthErrorLine = 323;
constexpr int kMat4ElementErrorLine = 340;
constexpr int kTTFConfigErrorLine = 1165;

// The number rules are shared with se::Value and the fast paths of generated bindings.
using se::scalar::low32;
using se::scalar::toInt32;

// A nested object value stays rooted until its parent holds it: storing a property or element
// allocates, and an unrooted fresh object could be collected in between.
void pin(se::Value* value) {
  // Setting the same object again with the flag turns rooting on. A value that already roots its
  // object, or holds no object, is left as it is.
  if (value->isObject() && !value->isAutoRootUnroot()) value->setObject(value->toObject(), true);
}

// Keeps the low eight bits and does not clamp: 300 gives 44 (300 - 256), 256 gives 0 and -1 gives
// 255.
uint8_t toByte(double number) { return static_cast<uint8_t>(toInt32(number)); }
uint8_t toByte(const se::Value& v) { return toByte(v.toNumber()); }

// Fills a new plain object property by property and hands it over without auto-rooting.
class PlainObjectWriter {
 public:
  // The holder keeps the new object rooted for the writer's whole life. Creation can fail; the
  // setters then do nothing and finish reports it, so a chain of calls needs one test, at its end.
  PlainObjectWriter() : _object(se::Object::createPlainObject()) {}

  // Takes the value by copy so that pin can turn on rooting in this copy without changing the
  // caller's. The copy lives until setProperty has returned, after which the parent object holds
  // the nested one.
  PlainObjectWriter& set(const char* name, se::Value value) {
    if (_object) {
      pin(&value);
      _object->setProperty(name, value);
    }
    return *this;
  }
  PlainObjectWriter& setNumber(const char* name, double value) {
    return set(name, se::Value(value));
  }

  // The result is rooted while *ret holds it: a writer nesting it in a later object allocates
  // first, and an unrooted result could be collected in between.
  bool finish(se::Value* ret) {
    // The one place where a failed creation shows: the caller gets undefined and false, whatever
    // was set before.
    if (!_object) {
      ret->setUndefined();
      return false;
    }
    ret->setObject(_object, true);
    return true;
  }

 private:
  se::RootedObjectHolder _object;
};

// Reads optional properties; the first getter that throws fails everything after it.
class OptionalReader {
 public:
  // Borrows the object: the value it came from has to outlive the reader.
  explicit OptionalReader(se::Object* obj) : _obj(obj) {}

  // True only for a property that was found, so `get(...) && value.isNumber()` treats a missing
  // one and a throwing one alike. Callers therefore have to ask threw() once at the end, before
  // they commit what they read.
  bool get(const char* name, se::Value* value) {
    // After a throw no further getter is run, and the remaining properties look absent.
    if (_threw) return false;
    PropertyRead result = readProperty(_obj, name, value);
    if (result == PropertyRead::kThrew) _threw = true;
    return result == PropertyRead::kFound;
  }
  bool threw() const { return _threw; }

 private:
  se::Object* _obj;
  bool _threw = false;
};

}  // namespace

// ---- Scalars ---------------------------------------------------------------------------------

namespace {

// A reader accepts a Number, and a Boolean as 1 or 0 when its rule says so; anything else
// gives 0 and false.
template <typename Rule, typename T>
bool readNumber(const se::Value& v, T* ret) {
  // The rule decides which numbers are acceptable and how one is read; this frame adds the
  // handling of kinds. A number that the rule refuses falls through both tests and ends as 0 and
  // false, never as a partly converted value.
  if (v.isNumber() && se::scalar::accepts<Rule>(v.toNumber())) {
    *ret = static_cast<T>(Rule::read(v.toNumber()));
    return true;
  }
  // The boolean goes through the same Rule::read as a number would, so true gives exactly what 1
  // gives.
  if (Rule::kAcceptsBoolean && v.isBoolean()) {
    *ret = static_cast<T>(Rule::read(v.toBoolean() ? 1.0 : 0.0));
    return true;
  }
  *ret = 0;
  return false;
}

// A number result through its rule's writer conversion.
template <typename Rule, typename T>
bool writeNumber(T v, se::Value* ret) {
  // Script numbers are doubles, so whatever type the rule's result has, it is widened here last.
  ret->setNumber(static_cast<double>(Rule::result(v)));
  return true;
}

}  // namespace

// The readers from here on differ only in the rule they name and the width they write. They share
// the contract of readNumber: *ret is written in every case, with 0 when the answer is false.
bool seval_to_int8(const se::Value& v, int8_t* ret) { return readNumber<se::scalar::Int8>(v, ret); }
bool seval_to_int16(const se::Value& v, int16_t* ret) {
  return readNumber<se::scalar::Int16>(v, ret);
}
bool seval_to_int32(const se::Value& v, int32_t* ret) {
  return readNumber<se::scalar::Int32>(v, ret);
}
bool seval_to_uint8(const se::Value& v, uint8_t* ret) {
  return readNumber<se::scalar::Uint8>(v, ret);
}
bool seval_to_uint16(const se::Value& v, uint16_t* ret) {
  return readNumber<se::scalar::Uint16>(v, ret);
}
bool seval_to_uint32(const se::Value& v, uint32_t* ret) {
  return readNumber<se::scalar::Uint32>(v, ret);
}
bool seval_to_long(const se::Value& v, long* ret) { return readNumber<se::scalar::Long>(v, ret); }
bool seval_to_longlong(const se::Value& v, long long* ret) {
  return readNumber<se::scalar::Longlong>(v, ret);
}
bool seval_to_ssize(const se::Value& v, ssize_t* ret) {
  return readNumber<se::scalar::Ssize>(v, ret);
}
bool seval_to_ulong(const se::Value& v, unsigned long* ret) {
  return readNumber<se::scalar::Ulong>(v, ret);
}
bool seval_to_float(const se::Value& v, float* ret) {
  return readNumber<se::scalar::Float>(v, ret);
}
bool seval_to_finite_float(const se::Value& v, float* ret) {
  return readNumber<se::scalar::FiniteFloat>(v, ret);
}
bool seval_to_finite_double(const se::Value& v, double* ret) {
  return readNumber<se::scalar::FiniteDouble>(v, ret);
}
bool seval_to_double(const se::Value& v, double* ret) {
  return readNumber<se::scalar::Double>(v, ret);
}

// These four take a number that is already unpacked and cannot fail, so nothing is refused here.
// The integer forms wrap instead of clamping.
int32_t number_to_int32(double d) { return toInt32(d); }
uint32_t number_to_uint32(double d) { return se::Value(d).toUint32(); }
// Keeps the low sixteen bits of the 32-bit result: 65537 gives 1 and -1 gives 65535.
uint16_t number_to_uint16(double d) { return static_cast<uint16_t>(toInt32(d)); }
float number_to_float(double d) { return static_cast<float>(d); }

// Overloads for callers whose variable has a fixed-width type. The number is judged by the rule of
// the named type and only then cast to the width of *ret, so acceptance does not depend on which
// overload was chosen.
bool seval_to_long(const se::Value& v, int32_t* ret) {
  return readNumber<se::scalar::Long>(v, ret);
}
bool seval_to_ulong(const se::Value& v, uint32_t* ret) {
  return readNumber<se::scalar::Ulong>(v, ret);
}
bool seval_to_longlong(const se::Value& v, int64_t* ret) {
  return readNumber<se::scalar::Longlong>(v, ret);
}

// Accepts every kind of value and always returns true; callers that want a real boolean have to
// test the kind first. The result is close to script truthiness, but numbers differ, as the case
// below shows.
bool seval_to_boolean(const se::Value& v, bool* ret) {
  switch (v.getType()) {
    case se::Value::Type::Boolean:
      *ret = v.toBoolean();
      break;
    // Goes through the integer value, so 0.5 is cut to 0 and reads as false, although script
    // itself counts it as true.
    case se::Value::Type::Number:
      *ret = toInt32(v.toNumber()) != 0;
      break;
    // Only the length matters: "0" and "false" are both true.
    case se::Value::Type::String:
      *ret = !v.toString().empty();
      break;
    case se::Value::Type::Object:
      *ret = true;
      break;
    // The kinds not listed, null and undefined among them, count as false and still succeed.
    default:
      *ret = false;
      break;
  }
  return true;
}

// Never refuses: a value of another kind is stored as its display text. Where only a string will
// do, the caller tests isString first, as seval_to_TTFConfig does, or uses a strict reader such as
// seval_to_url.
bool seval_to_std_string(const se::Value& v, std::string* ret) {
  *ret = v.toDisplayString();
  return true;
}

// The strict counterpart of seval_to_std_string: a number or an object is not turned into text but
// refused, and the output is emptied.
bool seval_to_url(const se::Value& v, std::string* ret) {
  if (!v.isString()) {
    ret->clear();
    return false;
  }
  *ret = v.toString();
  return true;
}

// Takes typed arrays only. Any other value, and a typed array whose bytes cannot be reached,
// empties *ret and gives false.
bool seval_to_Data(const se::Value& v, gale::Data* ret) {
  if (v.isObject() && v.toObject()->isTypedArray()) {
    uint8_t* bytes = nullptr;
    size_t length = 0;
    if (v.toObject()->getTypedArrayData(&bytes, &length)) {
      ret->copy(bytes, static_cast<ssize_t>(length));
      return true;
    }
  }
  ret->clear();
  return false;
}

bool boolean_to_seval(bool v, se::Value* ret) {
  ret->setBoolean(v);
  return true;
}
bool int8_to_seval(int8_t v, se::Value* ret) { return writeNumber<se::scalar::Int8>(v, ret); }
bool int16_to_seval(int16_t v, se::Value* ret) { return writeNumber<se::scalar::Int16>(v, ret); }
bool int32_to_seval(int32_t v, se::Value* ret) { return writeNumber<se::scalar::Int32>(v, ret); }
bool uint8_to_seval(uint8_t v, se::Value* ret) { return writeNumber<se::scalar::Uint8>(v, ret); }
bool uint16_to_seval(uint16_t v, se::Value* ret) { return writeNumber<se::scalar::Uint16>(v, ret); }
bool uint32_to_seval(uint32_t v, se::Value* ret) { return writeNumber<se::scalar::Uint32>(v, ret); }
bool long_to_seval(long v, se::Value* ret) { return writeNumber<se::scalar::Long>(v, ret); }
bool ssize_to_seval(ssize_t v, se::Value* ret) { return writeNumber<se::scalar::Ssize>(v, ret); }
bool ulong_to_seval(unsigned long v, se::Value* ret) {
  return writeNumber<se::scalar::Ulong>(v, ret);
}
bool longlong_to_seval(long long v, se::Value* ret) {
  return writeNumber<se::scalar::Longlong>(v, ret);
}
bool float_to_seval(float v, se::Value* ret) { return writeNumber<se::scalar::Float>(v, ret); }
bool double_to_seval(double v, se::Value* ret) { return writeNumber<se::scalar::Double>(v, ret); }
bool std_string_to_seval(const std::string& v, se::Value* ret) {
  ret->setString(v);
  return true;
}

// Creates a Uint8 array from the bytes. A size of zero or below gives an array of length 0 instead
// of a huge unsigned length.
bool Data_to_seval(const gale::Data& v, se::Value* ret) {
  const ssize_t size = v.getSize();
  se::RootedObjectHolder array(se::Object::createTypedArray(
      se::Object::TypedArrayType::UINT8, v.getBytes(), size > 0 ? static_cast<size_t>(size) : 0));
  if (!array) {
    ret->setUndefined();
    return false;
  }
  // Handed over without rooting, and the holder's own root ends on return. A caller that allocates
  // before it has stored the result has to pin it first.
  ret->setObject(array, false);
  return true;
}

// ---- Engine structures -----------------------------------------------------------------------

namespace {

// The property names of the structures that cross as plain objects of numbers.
constexpr const char* kXY[] = {"x", "y"};
constexpr const char* kXYZ[] = {"x", "y", "z"};
constexpr const char* kXYZW[] = {"x", "y", "z", "w"};
constexpr const char* kWidthHeight[] = {"width", "height"};
// A rectangle crosses flat: script sees four numbers side by side, while the native type nests
// them in origin and size.
constexpr const char* kRect[] = {"x", "y", "width", "height"};
constexpr const char* kTransform[] = {"a", "b", "c", "d", "tx", "ty"};
constexpr const char* kAcceleration[] = {"x", "y", "z", "timestamp"};
constexpr const char* kRGBA[] = {"r", "g", "b", "a"};
constexpr const char* kBlend[] = {"src", "dst"};

// A structure that crosses as a plain object of numbers: its property names in reading order,
// how the numbers fill it, and what a failed read leaves in it (reset).
template <typename T>
struct NumberFields;

template <>
struct NumberFields<gale::Vec2> {
  static constexpr const auto& names = kXY;
  static void fill(const double* n, gale::Vec2* out) {
    *out = gale::Vec2(static_cast<float>(n[0]), static_cast<float>(n[1]));
  }
  static void reset(gale::Vec2* out) { *out = gale::Vec2::ZERO; }
};
template <>
struct NumberFields<gale::Vec3> {
  static constexpr const auto& names = kXYZ;
  static void fill(const double* n, gale::Vec3* out) {
    *out = gale::Vec3(static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]));
  }
  static void reset(gale::Vec3* out) { *out = gale::Vec3::ZERO; }
};
// Vec4 and Quaternion: four floats x, y, z, w.
template <typename T>
struct XYZWFields {
  static constexpr const auto& names = kXYZW;
  static void fill(const double* n, T* out) {
    out->x = static_cast<float>(n[0]);
    out->y = static_cast<float>(n[1]);
    out->z = static_cast<float>(n[2]);
    out->w = static_cast<float>(n[3]);
  }
  static void reset(T* out) { *out = T::ZERO; }
};
template <>
struct NumberFields<gale::Vec4> : XYZWFields<gale::Vec4> {};
template <>
struct NumberFields<gale::Quaternion> : XYZWFields<gale::Quaternion> {};
template <>
struct NumberFields<gale::Size> {
  static constexpr const auto& names = kWidthHeight;
  static void fill(const double* n, gale::Size* out) {
    out->width = static_cast<float>(n[0]);
    out->height = static_cast<float>(n[1]);
  }
  static void reset(gale::Size* out) { *out = gale::Size::ZERO; }
};
template <>
struct NumberFields<gale::Rect> {
  static constexpr const auto& names = kRect;
  static void fill(const double* n, gale::Rect* out) {
    out->origin.x = static_cast<float>(n[0]);
    out->origin.y = static_cast<float>(n[1]);
    out->size.width = static_cast<float>(n[2]);
    out->size.height = static_cast<float>(n[3]);
  }
  static void reset(gale::Rect* out) { *out = gale::Rect::ZERO; }
};
template <>
struct NumberFields<gale::AffineTransform> {
  static constexpr const auto& names = kTransform;
  static void fill(const double* n, gale::AffineTransform* out) {
    // The pointers stand in the order of kTransform. numbers[i] was read under names[i], so
    // changing one list without the other would silently swap members.
    float* members[] = {&out->a, &out->b, &out->c, &out->d, &out->tx, &out->ty};
    for (size_t i = 0; i < 6; ++i) *members[i] = static_cast<float>(n[i]);
  }
  // A failed read leaves all six members at 0, which is not the identity transform.
  static void reset(gale::AffineTransform* out) {
    const double zeros[6] = {};
    fill(zeros, out);
  }
};
template <>
struct NumberFields<gale::Acceleration> {
  static constexpr const auto& names = kAcceleration;
  // The members take the doubles as they are; a timestamp would lose precision if it went through
  // float like most other records.
  static void fill(const double* n, gale::Acceleration* out) {
    out->x = n[0];
    out->y = n[1];
    out->z = n[2];
    out->timestamp = n[3];
  }
  static void reset(gale::Acceleration* out) {
    const double zeros[4] = {};
    fill(zeros, out);
  }
};
template <>
struct NumberFields<gale::Color3B> {
  // Has its own list of three names, so alpha takes no part in reading this colour, although
  // Color3B_to_v8 writes one.
  static constexpr const char* const names[] = {"r", "g", "b"};
  // Channels wrap through toByte and are not clamped: 255 stays 255, but 256 becomes 0.
  static void fill(const double* n, gale::Color3B* out) {
    out->r = toByte(n[0]);
    out->g = toByte(n[1]);
    out->b = toByte(n[2]);
  }
  static void reset(gale::Color3B* out) { *out = gale::Color3B::BLACK; }
};
template <>
struct NumberFields<gale::Color4B> {
  static constexpr const auto& names = kRGBA;
  static void fill(const double* n, gale::Color4B* out) {
    out->r = toByte(n[0]);
    out->g = toByte(n[1]);
    out->b = toByte(n[2]);
    out->a = toByte(n[3]);
  }
  static void reset(gale::Color4B* out) { *out = gale::Color4B::BLACK; }
};
// Script colours are on the 0..255 scale.
template <>
struct NumberFields<gale::Color4F> {
  static constexpr const auto& names = kRGBA;
  // Divides without clamping: 255 gives 1.0, 51 gives 0.2 and 510 gives 2.0. Fractions survive,
  // unlike in the byte colours above.
  static void fill(const double* n, gale::Color4F* out) {
    out->r = static_cast<float>(n[0]) / 255.0f;
    out->g = static_cast<float>(n[1]) / 255.0f;
    out->b = static_cast<float>(n[2]) / 255.0f;
    out->a = static_cast<float>(n[3]) / 255.0f;
  }
  static void reset(gale::Color4F* out) { *out = gale::Color4F::BLACK; }
};
template <>
struct NumberFields<b2Vec2> {
  static constexpr const auto& names = kXY;
  static void fill(const double* n, b2Vec2* out) {
    out->Set(static_cast<float>(n[0]), static_cast<float>(n[1]));
  }
  static void reset(b2Vec2* out) { *out = b2Vec2(0, 0); }
};

// Box2D asserts on non-finite numbers and spreads them through a world: its vectors take
// finite ones only.
template <typename T>
struct FiniteRecord : std::false_type {};
template <>
struct FiniteRecord<b2Vec2> : std::true_type {};

// The se::Value form of v8_to_record.
template <typename T>
bool seval_to_record(const se::Value& v, T* out) {
  v8::Isolate* isolate = se::Object::isolate();
  // Only objects can carry the properties, so other kinds take the same reset as a failed read,
  // and the caller finds one defined result for both.
  if (!v.isObject() || !isolate) {
    NumberFields<T>::reset(out);
    return false;
  }
  // Reading creates local handles. The scope frees them on return, so a native loop that converts
  // many structures does not pile them up.
  v8::HandleScope scope(isolate);
  return v8_to_record(v.toObject()->v8Object(), out);
}

}  // namespace

// Reads every number into a local array before it touches *out. The structure therefore ends
// either completely filled or completely reset, never with some old and some new members.
template <typename T>
bool v8_to_record(v8::Local<v8::Value> value, T* out) {
  // The count comes from the name list, so the buffer always matches what was asked for; fill must
  // not index beyond it.
  constexpr size_t kCount = std::size(NumberFields<T>::names);
  double numbers[kCount];
  // The second half runs only for types marked in FiniteRecord, today b2Vec2. There a single NaN
  // or infinite component refuses the whole vector and leaves (0, 0).
  if (!se::internal::readNumberRecord(se::Object::isolate(), value, NumberFields<T>::names,
                                      static_cast<int>(kCount), numbers) ||
      (FiniteRecord<T>::value &&
       !std::all_of(numbers, numbers + kCount, se::scalar::FiniteFloat::accepts))) {
    NumberFields<T>::reset(out);
    return false;
  }
  NumberFields<T>::fill(numbers, out);
  return true;
}

// The template's body is visible in this source file only, so other translation units link against
// these instantiations. A new NumberFields type needs a line here before they can use it.
template bool v8_to_record(v8::Local<v8::Value>, gale::Vec2*);
template bool v8_to_record(v8::Local<v8::Value>, gale::Vec3*);
template bool v8_to_record(v8::Local<v8::Value>, gale::Vec4*);
template bool v8_to_record(v8::Local<v8::Value>, gale::Quaternion*);
template bool v8_to_record(v8::Local<v8::Value>, gale::Size*);
template bool v8_to_record(v8::Local<v8::Value>, gale::Rect*);
template bool v8_to_record(v8::Local<v8::Value>, gale::AffineTransform*);
template bool v8_to_record(v8::Local<v8::Value>, gale::Acceleration*);
template bool v8_to_record(v8::Local<v8::Value>, gale::Color3B*);
template bool v8_to_record(v8::Local<v8::Value>, gale::Color4B*);
template bool v8_to_record(v8::Local<v8::Value>, gale::Color4F*);
template bool v8_to_record(v8::Local<v8::Value>, b2Vec2*);

bool seval_to_Vec2(const se::Value& v, gale::Vec2* pt) { return seval_to_record(v, pt); }
bool seval_to_Vec3(const se::Value& v, gale::Vec3* pt) { return seval_to_record(v, pt); }
bool seval_to_Vec4(const se::Value& v, gale::Vec4* pt) { return seval_to_record(v, pt); }
bool seval_to_Quaternion(const se::Value& v, gale::Quaternion* quaternion) {
  return seval_to_record(v, quaternion);
}
bool seval_to_Size(const se::Value& v, gale::Size* size) { return seval_to_record(v, size); }
bool seval_to_Rect(const se::Value& v, gale::Rect* rect) { return seval_to_record(v, rect); }
bool seval_to_AffineTransform(const se::Value& v, gale::AffineTransform* transform) {
  return seval_to_record(v, transform);
}
bool seval_to_Acceleration(const se::Value& v, gale::Acceleration* acceleration) {
  return seval_to_record(v, acceleration);
}
bool seval_to_Color3B(const se::Value& v, gale::Color3B* color) {
  return seval_to_record(v, color);
}
bool seval_to_Color4B(const se::Value& v, gale::Color4B* color) {
  return seval_to_record(v, color);
}
bool seval_to_Color4F(const se::Value& v, gale::Color4F* color) {
  return seval_to_record(v, color);
}

bool seval_to_BlendFunc(const se::Value& v, gale::BlendFunc* blendFunc) {
  // The kinds are not tested: whatever the properties hold is read as unsigned numbers.
  se::Value src;
  se::Value dst;
  // Both properties are fetched before either member is written, so a missing `dst` cannot leave a
  // new `src` beside an old `dst`.
  if (!v.isObject() || readProperty(v.toObject(), "src", &src) != PropertyRead::kFound ||
      readProperty(v.toObject(), "dst", &dst) != PropertyRead::kFound) {
    *blendFunc = gale::BlendFunc::DISABLE;
    return false;
  }
  blendFunc->src = src.toUint32();
  blendFunc->dst = dst.toUint32();
  return true;
}

// Needs a true array of exactly 16 numbers and copies element i to m[i] without transposing. The
// output is the identity from the first line on, so every early return leaves a usable matrix.
bool seval_to_Mat4(const se::Value& v, gale::Mat4* mat) {
  *mat = gale::Mat4::IDENTITY;
  se::Object* obj = v.isObject() ? v.toObject() : nullptr;
  uint32_t length = 0;
  if (!obj || !obj->isArray() || !obj->getArrayLength(&length)) return false;
  if (length != 16) {
    // Logged under a fixed number and not under the place of the call, since the text with its
    // number is something others may rely on.
    SE_LOGE_AT(kMat4LengthErrorLine, "Array length error: %d, was expecting 16\n",
               static_cast<int>(length));
    return false;
  }
  // Filled apart from *mat: when element 7 is not a number, the caller sees the identity and not
  // seven new values in front of old ones.
  gale::Mat4 result;
  for (uint32_t i = 0; i < 16; ++i) {
    se::Value element;
    if (!obj->getArrayElement(i, &element)) return false;
    if (!element.isNumber()) {
      SE_LOGE_AT(kMat4ElementErrorLine, "%u, not supported type in matrix\n", i);
      return false;
    }
    result.m[i] = element.toFloat();
  }
  *mat = result;
  return true;
}

// Builds a text style from optional properties. A property that is absent or of the wrong kind is
// not an error: a default or the caller's earlier value stands in. False comes only from a value
// that is no object or from a getter that threw.
bool seval_to_FontDefinition(const se::Value& v, gale::FontDefinition* ret) {
  if (!v.isObject()) return false;
  OptionalReader reader(v.toObject());
  // Starts from the caller's definition, so members that are neither reset below nor read keep
  // their value, such as the dimensions or the stroke's alpha.
  gale::FontDefinition def = *ret;
  se::Value value;
  se::Value second;

  // These three are set outright, so a shadow or stroke that an earlier use left switched on does
  // not leak into a style that does not mention it.
  def.shadow.enabled = false;
  def.stroke.enabled = false;
  def.fontFillColor = gale::Color3B::WHITE;

  const bool hasName = reader.get("fontName", &value) && value.isString();
  // Missing, not a string and empty all end in the same fallback font.
  def.fontName = hasName && !value.toString().empty() ? value.toString() : "Arial";
  // The size is a whole number here: 24.7 becomes 24.
  def.fontSize =
      reader.get("fontSize", &value) && value.isNumber() ? toInt32(value.toNumber()) : 32;
  // Alignments keep the low byte of the number, the width of their members.
  def.alignment = static_cast<gale::TextHAlignment>(static_cast<int8_t>(
      reader.get("textAlign", &value) && value.isNumber() ? toInt32(value.toNumber()) : 0));
  def.vertAlignment = static_cast<gale::TextVAlignment>(static_cast<int8_t>(
      reader.get("verticalAlign", &value) && value.isNumber() ? toInt32(value.toNumber()) : 0));
  // The result is ignored on purpose of the defaults: without a fill object the colour stays
  // white, while an object that cannot be read as a colour leaves black, the reset value of
  // Color3B.
  if (reader.get("fillStyle", &value) && value.isObject())
    seval_to_Color3B(value, &def.fontFillColor);
  // Width and height count as a pair. With only one of them given, neither dimension changes.
  if (reader.get("boundingWidth", &value) && value.isNumber() &&
      reader.get("boundingHeight", &second) && second.isNumber()) {
    def.dimensions.width = value.toFloat();
    def.dimensions.height = second.toFloat();
  }

  // Only the boolean true switches the shadow on; 1 or "true" does not. The values set first are
  // the defaults for whatever the later reads do not find.
  if (reader.get("shadowEnabled", &value) && value.isBoolean() && value.toBoolean()) {
    def.shadow.enabled = true;
    def.shadow.offset = gale::Size(5.0f, 5.0f);
    def.shadow.blur = 1.0f;
    def.shadow.opacity = 1.0f;
    // Again a pair: an x offset without a y offset leaves both at 5.
    if (reader.get("shadowOffsetX", &value) && value.isNumber() &&
        reader.get("shadowOffsetY", &second) && second.isNumber())
      def.shadow.offset = gale::Size(value.toFloat(), second.toFloat());
    if (reader.get("shadowBlur", &value) && value.isNumber()) def.shadow.blur = value.toFloat();
    if (reader.get("shadowOpacity", &value) && value.isNumber())
      def.shadow.opacity = value.toFloat();
  }

  // Follows the shadow's pattern, with a blue stroke of size 1 as the start. Alpha has no default
  // here, so without `strokeAlpha` it stays what the caller's definition held.
  if (reader.get("strokeEnabled", &value) && value.isBoolean() && value.toBoolean()) {
    def.stroke.enabled = true;
    def.stroke.size = 1.0f;
    def.stroke.color = gale::Color3B::BLUE;
    if (reader.get("strokeStyle", &value) && value.isObject())
      seval_to_Color3B(value, &def.stroke.color);
    if (reader.get("lineWidth", &value) && value.isNumber()) def.stroke.size = value.toFloat();
    if (reader.get("strokeAlpha", &value) && value.isNumber()) def.stroke.alpha = toByte(value);
  }

  // A getter that threw leaves the caller's definition as it was.
  if (reader.threw()) return false;
  *ret = std::move(def);
  return true;
}

namespace {

// Glyph texts handed to TTFConfig, kept for the rest of the process: the configuration holds a
// bare pointer and the engine may copy it into atlases that outlive any one call. Equal texts
// share one entry, so the set grows only with the distinct texts a game uses.
const char* keepGlyphText(const std::string& text) {
  // Allocated and never deleted, so the texts also survive the destruction of statics at exit. An
  // unordered_set does not move its elements when it grows, which is why a pointer returned
  // earlier stays valid after later insertions.
  static auto* texts = new std::unordered_set<std::string>();
  // insert returns the existing entry when the text is already there, so equal texts give the same
  // pointer.
  return texts->insert(text).first->c_str();
}

}  // namespace

bool seval_to_TTFConfig(const se::Value& v, gale::TTFConfig* ret) {
  if (!v.isObject()) {
    gale::log("jsb: ERROR: File %s: Line: %d, Function: %s", SE_SOURCE_PATH, kTTFConfigErrorLine,
              "seval_to_TTFConfig");
    gale::log("Error processing arguments");
    return false;
  }
  // Like the font definition, this works on a copy and commits at the end, but it sets no
  // defaults: each property that is absent or of the wrong kind keeps the caller's value.
  OptionalReader reader(v.toObject());
  gale::TTFConfig config = *ret;
  se::Value value;
  std::string customGlyphs;

  if (reader.get("fontFilePath", &value) && value.isString())
    seval_to_std_string(value, &config.fontFilePath);
  if (reader.get("fontSize", &value) && value.isNumber()) config.fontSize = value.toFloat();
  if (reader.get("outlineSize", &value) && value.isNumber())
    config.outlineSize = toInt32(value.toNumber());
  // Only the low byte of the number chooses the collection, so 257 selects the same one as 1.
  if (reader.get("glyphs", &value) && value.isNumber())
    config.glyphs = static_cast<gale::GlyphCollection>(toByte(value));
  if (reader.get("customGlyphs", &value) && value.isString()) customGlyphs = value.toString();
  if (reader.get("distanceFieldEnable", &value) && value.isBoolean())
    config.distanceFieldEnabled = value.toBoolean();
  // Checked before keepGlyphText, so a failed read adds nothing to the permanent set of texts.
  if (reader.threw()) return false;

  // The text counts only together with the CUSTOM collection; script that gives `customGlyphs` but
  // another collection has it ignored. In either case the pointer comes from the kept set, so it
  // is never null and never points into the local string.
  const bool custom = config.glyphs == gale::GlyphCollection::CUSTOM && !customGlyphs.empty();
  config.customGlyphs = keepGlyphText(custom ? customGlyphs : std::string());
  *ret = config;
  return true;
}

bool seval_to_DownloaderHints(const se::Value& v, gale::network::DownloaderHints* ret) {
  se::Object* obj = v.isObject() ? v.toObject() : nullptr;
  se::Value count;
  se::Value timeout;
  se::Value suffix;
  // All three properties are required, each with its own kind. The first one that fails stops the
  // reading and puts default hints in *ret, so script cannot change just one of them.
  if (!obj || readProperty(obj, "countOfMaxProcessingTasks", &count) != PropertyRead::kFound ||
      !count.isNumber() ||
      readProperty(obj, "timeoutInSeconds", &timeout) != PropertyRead::kFound ||
      !timeout.isNumber() ||
      readProperty(obj, "tempFileNameSuffix", &suffix) != PropertyRead::kFound ||
      !suffix.isString()) {
    *ret = gale::network::DownloaderHints();
    return false;
  }
  ret->countOfMaxProcessingTasks = count.toUint32();
  ret->timeoutInSeconds = timeout.toUint32();
  ret->tempFileNameSuffix = suffix.toString();
  return true;
}

namespace {

// A structure as a new plain object of numbers, made by V8 directly; empty when V8 refuses.
template <size_t N>
v8::Local<v8::Value> numberRecord(const char* const (&names)[N], const double (&values)[N]) {
  v8::Isolate* isolate = se::Object::isolate();
  // Without an engine there is nothing to allocate in; the empty handle tells the caller so.
  if (!isolate) return v8::Local<v8::Value>();
  // Names and values share the template parameter N, so a list of three names with four values
  // does not compile.
  return se::internal::newNumberRecord(isolate, names, values, static_cast<int>(N));
}

// The se::Value form of a record: wrapped and handed over without auto-rooting.
template <typename Make>
bool recordToSeval(Make make, se::Value* ret) {
  // Takes a function and not a finished record because the record's local handle has to be created
  // inside the handle scope opened below.
  v8::Isolate* isolate = se::Object::isolate();
  if (!isolate) {
    ret->setUndefined();
    return false;
  }
  v8::HandleScope scope(isolate);
  const v8::Local<v8::Value> record = make();
  // wrapNewScriptObject is reached only with a record; an empty handle and a failed wrap both end
  // in undefined and false.
  se::Object* object = record.IsEmpty()
                           ? nullptr
                           : se::Object::wrapNewScriptObject(nullptr, record.As<v8::Object>());
  if (!object) {
    ret->setUndefined();
    return false;
  }
  // The order matters: *ret has to refer to the object before the creation reference is dropped,
  // or the object could go while it is being handed over.
  ret->setObject(object, false);
  object->decRef();
  return true;
}

}  // namespace

v8::Local<v8::Value> Vec2_to_v8(const gale::Vec2& v) { return numberRecord(kXY, {v.x, v.y}); }
v8::Local<v8::Value> Vec3_to_v8(const gale::Vec3& v) { return numberRecord(kXYZ, {v.x, v.y, v.z}); }
v8::Local<v8::Value> Vec4_to_v8(const gale::Vec4& v) {
  return numberRecord(kXYZW, {v.x, v.y, v.z, v.w});
}
v8::Local<v8::Value> Quaternion_to_v8(const gale::Quaternion& v) {
  return numberRecord(kXYZW, {v.x, v.y, v.z, v.w});
}
v8::Local<v8::Value> Size_to_v8(const gale::Size& v) {
  return numberRecord(kWidthHeight, {v.width, v.height});
}
v8::Local<v8::Value> Rect_to_v8(const gale::Rect& v) {
  return numberRecord(kRect, {v.origin.x, v.origin.y, v.size.width, v.size.height});
}
v8::Local<v8::Value> AffineTransform_to_v8(const gale::AffineTransform& v) {
  return numberRecord(kTransform, {v.a, v.b, v.c, v.d, v.tx, v.ty});
}
v8::Local<v8::Value> Acceleration_to_v8(const gale::Acceleration& v) {
  return numberRecord(kAcceleration, {v.x, v.y, v.z, v.timestamp});
}
// Adds an alpha of 255, so script gets four channels from a type that has three and can treat both
// byte colours alike.
v8::Local<v8::Value> Color3B_to_v8(const gale::Color3B& v) {
  return numberRecord(
      kRGBA, {static_cast<double>(v.r), static_cast<double>(v.g), static_cast<double>(v.b), 255.0});
}
// The casts are required: a braced list refuses an integer variable that would turn into a double.
// The float structures above need none, since widening float to double is allowed there.
v8::Local<v8::Value> Color4B_to_v8(const gale::Color4B& v) {
  return numberRecord(kRGBA, {static_cast<double>(v.r), static_cast<double>(v.g),
                              static_cast<double>(v.b), static_cast<double>(v.a)});
}
v8::Local<v8::Value> Color4F_to_v8(const gale::Color4F& v) {
  return numberRecord(kRGBA, {v.r, v.g, v.b, v.a});
}
v8::Local<v8::Value> BlendFunc_to_v8(const gale::BlendFunc& v) {
  return numberRecord(kBlend, {static_cast<double>(v.src), static_cast<double>(v.dst)});
}

// Passes a function, so Vec2_to_v8 runs only once recordToSeval has opened its scope. The writers
// that follow have the same form, and none of them returns a rooted result.
bool Vec2_to_seval(const gale::Vec2& v, se::Value* ret) {
  return recordToSeval([&v] { return Vec2_to_v8(v); }, ret);
}
bool Vec3_to_seval(const gale::Vec3& v, se::Value* ret) {
  return recordToSeval([&v] { return Vec3_to_v8(v); }, ret);
}
bool Vec4_to_seval(const gale::Vec4& v, se::Value* ret) {
  return recordToSeval([&v] { return Vec4_to_v8(v); }, ret);
}
bool Quaternion_to_seval(const gale::Quaternion& v, se::Value* ret) {
  return recordToSeval([&v] { return Quaternion_to_v8(v); }, ret);
}
bool Size_to_seval(const gale::Size& v, se::Value* ret) {
  return recordToSeval([&v] { return Size_to_v8(v); }, ret);
}
bool Rect_to_seval(const gale::Rect& v, se::Value* ret) {
  return recordToSeval([&v] { return Rect_to_v8(v); }, ret);
}
bool AffineTransform_to_seval(const gale::AffineTransform& v, se::Value* ret) {
  return recordToSeval([&v] { return AffineTransform_to_v8(v); }, ret);
}
bool Acceleration_to_seval(const gale::Acceleration& v, se::Value* ret) {
  return recordToSeval([&v] { return Acceleration_to_v8(v); }, ret);
}
bool Color3B_to_seval(const gale::Color3B& v, se::Value* ret) {
  return recordToSeval([&v] { return Color3B_to_v8(v); }, ret);
}
bool Color4B_to_seval(const gale::Color4B& v, se::Value* ret) {
  return recordToSeval([&v] { return Color4B_to_v8(v); }, ret);
}
bool Color4F_to_seval(const gale::Color4F& v, se::Value* ret) {
  return recordToSeval([&v] { return Color4F_to_v8(v); }, ret);
}
bool BlendFunc_to_seval(const gale::BlendFunc& v, se::Value* ret) {
  return recordToSeval([&v] { return BlendFunc_to_v8(v); }, ret);
}

bool Uniform_to_seval(const gale::Uniform& v, se::Value* ret) {
  return PlainObjectWriter()
      .setNumber("location", v.location)
      .setNumber("size", v.size)
      .setNumber("type", v.type)
      .set("name", se::Value(v.name))
      .finish(ret);
}

bool VertexAttrib_to_seval(const gale::VertexAttrib& v, se::Value* ret) {
  return PlainObjectWriter()
      .set("name", se::Value(v.name))
      .setNumber("index", v.index)
      .setNumber("size", v.size)
      .setNumber("type", v.type)
      .finish(ret);
}

namespace {
template <typename T>
bool pointeeToSeval(const T* v, se::Value* ret, bool (*write)(const T&, se::Value*)) {
  // A null pointer is a valid input and becomes script null with true; false is left to the writer
  // itself.
  if (v) return write(*v, ret);
  ret->setNull();
  return true;
}
}  // namespace

bool Uniform_to_seval(const gale::Uniform* v, se::Value* ret) {
  // Naming the type explicitly fixes the parameter of `write`, which picks the overload that takes
  // a reference. Without it the overloaded name could not be resolved.
  return pointeeToSeval<gale::Uniform>(v, ret, Uniform_to_seval);
}
bool VertexAttrib_to_seval(const gale::VertexAttrib* v, se::Value* ret) {
  return pointeeToSeval<gale::VertexAttrib>(v, ret, VertexAttrib_to_seval);
}

// The inverse of seval_to_Mat4: m[i] goes to element i. The holder keeps the array rooted while
// its elements are stored.
bool Mat4_to_seval(const gale::Mat4& v, se::Value* ret) {
  se::RootedObjectHolder array(se::Object::createArrayObject(16));
  if (!array) {
    ret->setUndefined();
    return false;
  }
  for (uint32_t i = 0; i < 16; ++i) array->setArrayElement(i, se::Value(v.m[i]));
  ret->setObject(array, false);
  return true;
}

// Writes the property names that seval_to_FontDefinition reads. The shadow and stroke values are
// written even when the effect is off, so script can see them beside the two enabled flags.
bool FontDefinition_to_seval(const gale::FontDefinition& v, se::Value* ret) {
  se::Value fill;
  se::Value stroke;
  Color3B_to_seval(v.fontFillColor, &fill);
  // Pinned at once: making the stroke colour on the next line allocates and could collect the fill
  // colour, which nothing else holds yet.
  pin(&fill);
  Color3B_to_seval(v.stroke.color, &stroke);
  pin(&stroke);
  return PlainObjectWriter()
      .set("fontName", se::Value(v.fontName))
      .setNumber("fontSize", v.fontSize)
      .setNumber("textAlign", static_cast<int8_t>(v.alignment))
      .setNumber("verticalAlign", static_cast<int8_t>(v.vertAlignment))
      .set("fillStyle", fill)
      .setNumber("boundingWidth", v.dimensions.width)
      .setNumber("boundingHeight", v.dimensions.height)
      .set("shadowEnabled", se::Value(v.shadow.enabled))
      .setNumber("shadowOffsetX", v.shadow.offset.width)
      .setNumber("shadowOffsetY", v.shadow.offset.height)
      .setNumber("shadowBlur", v.shadow.blur)
      .setNumber("shadowOpacity", v.shadow.opacity)
      .set("strokeEnabled", se::Value(v.stroke.enabled))
      .set("strokeStyle", stroke)
      .setNumber("lineWidth", v.stroke.size)
      .setNumber("strokeAlpha", v.stroke.alpha)
      .finish(ret);
}

bool DownloadTask_to_seval(const gale::network::DownloadTask& v, se::Value* ret) {
  return PlainObjectWriter()
      .set("identifier", se::Value(v.identifier))
      .set("requestURL", se::Value(v.requestURL))
      .set("storagePath", se::Value(v.storagePath))
      .finish(ret);
}

// A task may be gone by the time it is reported: an empty pointer gives null and succeeds, and
// script has to expect that.
bool DownloadTask_to_seval(const std::shared_ptr<const gale::network::DownloadTask>& v,
                           se::Value* ret) {
  if (!v) {
    ret->setNull();
    return true;
  }
  return DownloadTask_to_seval(*v, ret);
}

bool ManifestAsset_to_seval(const gale::extension::ManifestAsset& v, se::Value* ret) {
  return PlainObjectWriter()
      .set("md5", se::Value(v.md5))
      .set("path", se::Value(v.path))
      .set("compressed", se::Value(v.compressed))
      .setNumber("size", v.size)
      .setNumber("downloadState", v.downloadState)
      .finish(ret);
}

// ---- Box2D structures ------------------------------------------------------------------------

bool seval_to_b2Vec2(const se::Value& v, b2Vec2* ret) { return seval_to_record(v, ret); }

// Reads the two corners straight into *ret, lower one first. Whichever fails, both are zeroed, so
// a good lower bound never stands beside a stale upper one. As each corner goes through
// seval_to_b2Vec2, non-finite numbers are refused too.
bool seval_to_b2AABB(const se::Value& v, b2AABB* ret) {
  static const char* const kBounds[] = {"lowerBound", "upperBound"};
  b2Vec2* const bounds[] = {&ret->lowerBound, &ret->upperBound};
  for (size_t i = 0; i < 2; ++i) {
    se::Value bound;
    if (!v.isObject() || readProperty(v.toObject(), kBounds[i], &bound) != PropertyRead::kFound ||
        !bound.isObject() || !seval_to_b2Vec2(bound, bounds[i])) {
      ret->lowerBound.SetZero();
      ret->upperBound.SetZero();
      return false;
    }
  }
  return true;
}

bool b2Vec2_to_seval(const b2Vec2& v, se::Value* ret) {
  return recordToSeval([&v] { return numberRecord(kXY, {v.x, v.y}); }, ret);
}

namespace {

// Sets each vector as a nested {x, y}, in order; false when one cannot be made.
bool setVec2s(PlainObjectWriter* writer,
              std::initializer_list<std::pair<const char*, b2Vec2>> vectors) {
  for (const auto& [name, vector] : vectors) {
    se::Value value;
    // The fresh vector is unrooted until set takes it. Nothing may allocate between these two
    // lines.
    if (!b2Vec2_to_seval(vector, &value)) return false;
    writer->set(name, value);
  }
  return true;
}

// The failure result of the nested Box2D writers: null, where most other writers leave undefined.
bool noObject(se::Value* ret) {
  ret->setNull();
  return false;
}

}  // namespace

bool b2AABB_to_seval(const b2AABB& v, se::Value* ret) {
  PlainObjectWriter writer;
  if (!setVec2s(&writer, {{"lowerBound", v.lowerBound}, {"upperBound", v.upperBound}}))
    return noObject(ret);
  return writer.finish(ret);
}

// Writes a copy of the manifold for script: changes made to it do not reach Box2D. Any nested
// object that cannot be made fails the whole conversion, so script never sees a manifold with some
// of its parts missing.
bool b2Manifold_to_seval(const b2Manifold& v, se::Value* ret) {
  PlainObjectWriter writer;
  if (!setVec2s(&writer, {{"localPoint", v.localPoint}, {"localNormal", v.localNormal}}))
    return noObject(ret);
  writer.setNumber("pointCount", v.pointCount).setNumber("type", v.type);
  // A manifold holds at most b2_maxManifoldPoints points, whatever its count says.
  const int32 count = std::min(std::max(v.pointCount, 0), int32(b2_maxManifoldPoints));
  // Sized by the limited count, while `pointCount` above reports the native number unchanged. With
  // a count of -1 script gets an empty array.
  se::RootedObjectHolder points(se::Object::createArrayObject(static_cast<uint32_t>(count)));
  if (!points) return noObject(ret);
  for (int32 i = 0; i < count; ++i) {
    // Only entries below the limited count are touched, which keeps the index inside the fixed
    // array of the manifold.
    const b2ManifoldPoint& point = v.points[i];
    PlainObjectWriter pointWriter;
    pointWriter.setNumber("normalImpulse", point.normalImpulse)
        .setNumber("tangentImpulse", point.tangentImpulse);
    se::Value pointValue;
    if (!setVec2s(&pointWriter, {{"localPoint", point.localPoint}}) ||
        !pointWriter.finish(&pointValue))
      return noObject(ret);
    pin(&pointValue);
    points->setArrayElement(static_cast<uint32_t>(i), pointValue);
  }
  // The holder still roots the array here; set pins its own copy, and after that the manifold
  // object keeps it.
  writer.set("points", se::Value(points.get()));
  return writer.finish(ret);
}

bool b2Manifold_to_seval(const b2Manifold* v, se::Value* ret) {
  if (v) return b2Manifold_to_seval(*v, ret);
  ret->setNull();
  return true;
}

// ---- gale::Value from script ------------------------------------------------------------------

namespace {

// One reading of a script value tree into gale::Value: the chain of containers being read (to
// see cycles and depth) and the number of values still allowed.
class GeValueReading {
 public:
  // Made once per conversion by withReading. The state is shared by all levels of the tree, so the
  // limits apply to the whole tree and not to each container.
  GeValueReading() : _isolate(se::Object::isolate()) {}

  // Enters a container; false (logged once) when it is an ancestor or one level too deep.
  bool enter(se::Object* obj) {
    // False from this or any later test means nothing was pushed, so the caller must not call
    // leave. After true, leave has to run exactly once.
    if (!_isolate) return false;
    v8::Local<v8::Object> object = obj->v8Object();
    if (object.IsEmpty()) return false;
    // The chain holds the containers that are open at the moment, so its size is the depth of
    // nesting, not the number of containers seen so far.
    if (_chain.size() >= static_cast<size_t>(kMaxGeValueDepth)) {
      report("nesting deeper than 64 levels");
      return false;
    }
    // Compares with the ancestors only. An object that occurs twice side by side, as in [a, a], is
    // no cycle and is converted twice; one that contains itself is caught the first time it comes
    // round again.
    for (const v8::Local<v8::Object>& ancestor : _chain) {
      if (ancestor == object) {
        report("the value contains itself");
        return false;
      }
    }
    _chain.push_back(object);
    return true;
  }
  void leave() { _chain.pop_back(); }

  // Accounts for `count` more values; false (logged once) past the limit.
  bool spend(uint32_t count) {
    // Compared before subtracting, since the budget is unsigned and would wrap to a huge number.
    // With 10 left, an array of 6 leaves 4, and a nested array of 5 is then refused.
    if (count > _budget) {
      report("more values than the conversion takes");
      // Emptied so that nothing read afterwards can still spend what was left.
      _budget = 0;
      return false;
    }
    _budget -= count;
    return true;
  }

 private:
  void report(const char* what) {
    // One message per reading: a failure can be met again on the way out of a deep tree, and the
    // first reason is the useful one.
    if (_reported) return;
    _reported = true;
    SE_LOGE_AT(__LINE__, "seval_to_gevalue: %s, converted to null\n", what);
  }

  v8::Isolate* _isolate;
  // These are local handles, valid only inside the handle scope that withReading opens around the
  // reading.
  std::vector<v8::Local<v8::Object>> _chain;
  uint32_t _budget = kMaxConvertedElements;
  bool _reported = false;
};

// Declared ahead because the recursion is mutual: containers read their elements through it, and
// it reads nested containers through them.
bool readGeValue(GeValueReading* reading, const se::Value& v, gale::Value* ret);

// Accepts true arrays only; an array-like object is refused here, and so is null, which the maps
// below accept as empty.
bool readGeVector(GeValueReading* reading, const se::Value& v, gale::ValueVector* ret) {
  se::Object* obj = v.isObject() ? v.toObject() : nullptr;
  if (!obj || !obj->isArray() || !reading->enter(obj)) {
    ret->clear();
    return false;
  }
  uint32_t length = 0;
  obj->getArrayLength(&length);
  // The whole length is paid for before the first element is read, so a sparse array with an
  // enormous length fails at once instead of looping.
  bool ok = reading->spend(length);
  for (uint32_t i = 0; ok && i < length; ++i) {
    se::Value element;
    gale::Value value;
    // A hole reads as undefined; an element whose getter throws fails the conversion.
    ok = obj->getArrayElement(i, &element) && readGeValue(reading, element, &value);
    if (ok) ret->push_back(std::move(value));
  }
  // Reached after success and failure alike. Skipping it would leave this array in the chain, and
  // a later sibling that is the same array would be taken for a cycle.
  reading->leave();
  // A partial vector is never handed out: one bad element empties it.
  if (!ok) ret->clear();
  return ok;
}

// Reads the own properties of an object; `add` takes each (name, value) and says whether it
// wants the value converted (the int-key map skips some names).
template <typename Accept, typename Add>
bool readGeProperties(GeValueReading* reading, const se::Value& v, Accept accept, Add add) {
  // Null and undefined stand for an object without properties: no container is entered and the
  // answer is true.
  if (v.isNullOrUndefined()) return true;
  se::Object* obj = v.isObject() ? v.toObject() : nullptr;
  if (!obj || !reading->enter(obj)) return false;
  std::vector<std::string> keys;
  // Every key is paid for, including those that `accept` turns down later. The count is limited
  // before the cast so that it cannot wrap to a small number.
  bool ok = obj->getAllKeys(&keys) &&
            reading->spend(static_cast<uint32_t>(std::min<size_t>(keys.size(), UINT32_MAX)));
  for (size_t i = 0; ok && i < keys.size(); ++i) {
    se::Value property;
    // The keys were collected first, and a getter run since may have removed one of them. Such a
    // vanished property fails the conversion, as a throwing getter does.
    ok = readProperty(obj, keys[i].c_str(), &property) == PropertyRead::kFound;
    // The property is read before its name is judged, so a getter that throws fails the conversion
    // even under a name that would be skipped. A skipped name is not an error, and `ok` stays
    // true.
    if (!ok || !accept(keys[i])) continue;
    gale::Value value;
    ok = readGeValue(reading, property, &value);
    if (ok) add(keys[i], std::move(value));
  }
  reading->leave();
  return ok;
}

// Takes every name. The extra test for null is needed because that case succeeds without touching
// *ret, which has to end empty.
bool readGeMap(GeValueReading* reading, const se::Value& v, gale::ValueMap* ret) {
  const bool ok = readGeProperties(
      reading, v, [](const std::string&) { return true; },
      [ret](const std::string& key, gale::Value&& value) { ret->emplace(key, std::move(value)); });
  if (!ok || v.isNullOrUndefined()) ret->clear();
  return ok;
}

// The integer a name made only of decimal digits stands for ("" is 0); false for any other name
// and for one too large for an int.
bool digitKey(const std::string& name, int* key) {
  // Wider than the result, so the next digit can be added before the limit is tested. As the test
  // runs after each digit, a name of any length stops early: "2147483647" is accepted and
  // "2147483648" is not. "007" gives 7, while "-1" and "1.5" fail on a character.
  long long value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return false;
  }
  *key = static_cast<int>(value);
  return true;
}

// Keeps the properties whose names are whole decimal numbers and passes over the others: {"3": a,
// "x": b} gives one entry under 3.
bool readGeIntKeyMap(GeValueReading* reading, const se::Value& v, gale::ValueMapIntKey* ret) {
  int key = 0;
  // `key` carries the number from the first function to the second. That holds because a name is
  // accepted, converted and added before the next one is looked at. Nested objects are read by
  // readGeMap and do not touch it.
  const bool ok = readGeProperties(
      reading, v, [&key](const std::string& name) { return digitKey(name, &key); },
      [ret, &key](const std::string&, gale::Value&& value) {
        ret->emplace(key, std::move(value));
      });
  if (!ok || v.isNullOrUndefined()) ret->clear();
  return ok;
}

// Chooses the native type by the kind of script value. Nested objects always become maps with
// string keys, even when all their names are digits, so an int-key map can only be the outermost
// container.
bool readGeValue(GeValueReading* reading, const se::Value& v, gale::Value* ret) {
  switch (v.getType()) {
    case se::Value::Type::Object: {
      bool ok;
      // Each container is read into a local and moved over only on success, so a failure deep
      // inside turns the whole branch into Null instead of a shortened copy.
      if (v.toObject()->isArray()) {
        gale::ValueVector vector;
        ok = readGeVector(reading, v, &vector);
        if (ok) *ret = gale::Value(std::move(vector));
      } else {
        gale::ValueMap map;
        ok = readGeMap(reading, v, &map);
        if (ok) *ret = gale::Value(std::move(map));
      }
      if (!ok) *ret = gale::Value::Null;
      return ok;
    }
    case se::Value::Type::String:
      *ret = gale::Value(v.toString());
      return true;
    // Every script number is stored as a double, whole ones too; native code that expects an
    // integer has to use the value's own conversion.
    case se::Value::Type::Number:
      *ret = gale::Value(v.toNumber());
      return true;
    case se::Value::Type::Boolean:
      *ret = gale::Value(v.toBoolean());
      return true;
    // Null, undefined and the remaining kinds become Null and count as success, so they do not
    // stop the container around them.
    default:
      *ret = gale::Value::Null;
      return true;
  }
}

// Runs one reading; the handles of its chain of containers live until it ends.
template <typename Read>
bool withReading(Read read) {
  GeValueReading reading;
  v8::Isolate* isolate = se::Object::isolate();
  // Without an engine the reading still runs: plain values convert as usual, and containers are
  // refused by enter.
  if (!isolate) return read(&reading);
  v8::HandleScope scope(isolate);
  return read(&reading);
}

}  // namespace

bool seval_to_gevalue(const se::Value& v, gale::Value* ret) {
  return withReading([&](GeValueReading* reading) { return readGeValue(reading, v, ret); });
}

// The outermost value has to be an array; null gives false and an empty vector, whereas the two
// map readers answer true for it.
bool seval_to_gevaluevector(const se::Value& v, gale::ValueVector* ret) {
  return withReading([&](GeValueReading* reading) { return readGeVector(reading, v, ret); });
}

// All arguments share one reading, so the limit on the number of values covers them together and
// at most one message is logged. The first argument that fails empties the vector, and the ones
// after it are not read.
bool seval_to_gevaluevector_from_args(const se::ValueList& args, gale::ValueVector* ret) {
  return withReading([&](GeValueReading* reading) {
    for (const se::Value& arg : args) {
      gale::Value value;
      if (!readGeValue(reading, arg, &value)) {
        ret->clear();
        return false;
      }
      ret->push_back(std::move(value));
    }
    return true;
  });
}

bool seval_to_gevaluemap(const se::Value& v, gale::ValueMap* ret) {
  return withReading([&](GeValueReading* reading) { return readGeMap(reading, v, ret); });
}

bool seval_to_gevaluemapintkey(const se::Value& v, gale::ValueMapIntKey* ret) {
  return withReading([&](GeValueReading* reading) { return readGeIntKeyMap(reading, v, ret); });
}

// ---- gale::Value to script --------------------------------------------------------------------

bool gevalue_to_seval(const gale::Value& v, se::Value* ret) {
  switch (v.getType()) {
    // An empty native value becomes null, not undefined, matching how null is read in the other
    // direction.
    case gale::Value::Type::NONE:
      ret->setNull();
      return true;
    case gale::Value::Type::INTEGER:
      ret->setInt32(v.asInt());
      return true;
    case gale::Value::Type::UNSIGNED:
      ret->setUint32(v.asUnsignedInt());
      return true;
    // Both floating-point types leave as doubles, so script cannot tell which one it was.
    case gale::Value::Type::FLOAT:
    case gale::Value::Type::DOUBLE:
      ret->setNumber(v.asDouble());
      return true;
    case gale::Value::Type::BOOLEAN:
      ret->setBoolean(v.asBool());
      return true;
    case gale::Value::Type::STRING:
      ret->setString(v.asString());
      return true;
    // Containers recurse through the writers below, which come back here for each element.
    case gale::Value::Type::VECTOR:
      return gevaluevector_to_seval(v.asValueVector(), ret);
    case gale::Value::Type::MAP:
      return gevaluemap_to_seval(v.asValueMap(), ret);
    case gale::Value::Type::INT_KEY_MAP:
      return gevaluemapintkey_to_seval(v.asIntKeyMap(), ret);
    default:
      se::logError("E/jsbridge (1449): Could not the way to convert gale::Value::Type (%d) type!",
                   static_cast<int>(v.getType()));
      return false;
  }
}

bool gevaluevector_to_seval(const gale::ValueVector& v, se::Value* ret) {
  se::RootedObjectHolder array(se::Object::createArrayObject(v.size()));
  if (!array) {
    ret->setUndefined();
    return false;
  }
  for (size_t i = 0; i < v.size(); ++i) {
    se::Value element;
    // One element that cannot be converted gives up the whole array: the caller gets undefined,
    // and the half-filled array is left to the collector.
    if (!gevalue_to_seval(v[i], &element)) {
      ret->setUndefined();
      return false;
    }
    // A nested container comes back unrooted, so it is pinned until the array holds it.
    pin(&element);
    array->setArrayElement(static_cast<uint32_t>(i), element);
  }
  ret->setObject(array, false);
  return true;
}

namespace {

template <typename MapType, typename KeyText>
bool gevaluemap_to_seval_impl(const MapType& v, KeyText keyText, se::Value* ret) {
  // Shared by both kinds of map; `keyText` turns a native key into a property name and is the only
  // difference between them.
  se::RootedObjectHolder object(se::Object::createPlainObject());
  if (!object) {
    ret->setUndefined();
    return false;
  }
  for (const auto& entry : v) {
    const std::string key = keyText(entry.first);
    // Entries whose name has no characters are left out, without failing the conversion.
    if (key.empty()) continue;
    se::Value value;
    if (!gevalue_to_seval(entry.second, &value)) {
      ret->setUndefined();
      return false;
    }
    pin(&value);
    object->setProperty(key.c_str(), value);
  }
  ret->setObject(object, false);
  return true;
}

}  // namespace

bool gevaluemap_to_seval(const gale::ValueMap& v, se::Value* ret) {
  return gevaluemap_to_seval_impl(
      v, [](const std::string& key) { return key; }, ret);
}

// Key 12 becomes the property "12", which seval_to_gevaluemapintkey reads back as 12. A negative
// key gets a minus sign, a form that digitKey does not take.
bool gevaluemapintkey_to_seval(const gale::ValueMapIntKey& v, se::Value* ret) {
  return gevaluemap_to_seval_impl(
      v, [](int key) { return std::to_string(key); }, ret);
}

// ---- Standard containers ----------------------------------------------------------------------

namespace {

// The element loop shared by the plain vector readers: `take` converts one element and says
// whether it was acceptable. Any failure empties the vector.
template <typename T, typename Take>
bool readStdVector(const se::Value& v, std::vector<T>* ret, Take take) {
  se::Object* obj = v.isObject() ? v.toObject() : nullptr;
  uint32_t length = 0;
  // Only a usable length is required, so array-like objects are accepted as well as arrays. Null
  // has no length and is refused; seval_to_point_list is the form that takes it.
  if (!obj || !readLength(obj, &length)) {
    ret->clear();
    return false;
  }
  for (uint32_t i = 0; i < length; ++i) {
    se::Value element;
    // Made afresh for every element, so nothing from the one before can show through a converter
    // that writes only part of it.
    T item{};
    if (!obj->getArrayElement(i, &element) || !take(element, &item)) {
      ret->clear();
      return false;
    }
    ret->push_back(std::move(item));
  }
  return true;
}

}  // namespace

// Strict about kinds: one number among the strings refuses the whole list instead of being turned
// into text.
bool seval_to_std_vector_string(const se::Value& v, std::vector<std::string>* ret) {
  return readStdVector(v, ret, [](const se::Value& element, std::string* item) {
    if (!element.isString()) return false;
    *item = element.toString();
    return true;
  });
}

// Lenient, unlike the string list: the kind of an element is not tested, so only an element that
// cannot be fetched fails. The float list below follows the same rule.
bool seval_to_std_vector_int(const se::Value& v, std::vector<int>* ret) {
  return readStdVector(v, ret, [](const se::Value& element, int* item) {
    *item = toInt32(element.toNumber());
    return true;
  });
}

bool seval_to_std_vector_float(const se::Value& v, std::vector<float>* ret) {
  return readStdVector(v, ret, [](const se::Value& element, float* item) {
    *item = element.toFloat();
    return true;
  });
}

// Each element has to be a readable point. A bad one in the middle empties the list, so the caller
// never draws or moves along a shortened path.
bool seval_to_std_vector_Vec2(const se::Value& v, std::vector<gale::Vec2>* ret) {
  return readStdVector(v, ret, [](const se::Value& element, gale::Vec2* item) {
    return seval_to_Vec2(element, item);
  });
}

bool seval_to_std_vector_Vec3(const se::Value& v, std::vector<gale::Vec3>* ret) {
  return readStdVector(v, ret, [](const se::Value& element, gale::Vec3* item) {
    return seval_to_Vec3(element, item);
  });
}

// The vector receives bare pointers and nothing here retains them, so they serve for the call at
// hand only. Positions are kept: an object without a native still takes its place, as null.
bool seval_to_std_vector_Touch(const se::Value& v, std::vector<gale::Touch*>* ret) {
  return readStdVector(v, ret, [](const se::Value& element, gale::Touch** item) {
    if (!element.isObject()) return false;
    // An object without a native stands for no touch; a native of another type is refused.
    if (!element.toObject()->getPrivateData()) {
      *item = nullptr;
      return true;
    }
    *item = jsb::detail::checkedNative<gale::Touch>(element.toObject());
    return *item != nullptr;
  });
}

// The result has one element per touch, in the same order. If one cannot be converted, the caller
// gets undefined and no partial array.
bool std_vector_Touch_to_seval(const std::vector<gale::Touch*>& v, se::Value* ret) {
  se::RootedObjectHolder array(se::Object::createArrayObject(v.size()));
  if (!array) {
    ret->setUndefined();
    return false;
  }
  for (size_t i = 0; i < v.size(); ++i) {
    se::Value element;
    if (!native_ptr_to_seval<gale::Touch>(v[i], &element)) {
      ret->setUndefined();
      return false;
    }
    array->setArrayElement(static_cast<uint32_t>(i), element);
  }
  ret->setObject(array, false);
  return true;
}

bool std_map_string_string_to_seval(const std::map<std::string, std::string>& v, se::Value* ret) {
  PlainObjectWriter writer;
  for (const auto& entry : v) {
    // Entries without a name are passed over. A failed creation of the object shows only in
    // finish, as the setters do nothing then.
    if (!entry.first.empty()) writer.set(entry.first.c_str(), se::Value(entry.second));
  }
  return writer.finish(ret);
}

bool seval_to_std_map_string_string(const se::Value& v, std::map<std::string, std::string>* ret) {
  // No value means an empty map and is a success; any other value that is not an object is refused
  // below.
  if (v.isNullOrUndefined()) {
    ret->clear();
    return true;
  }
  se::Object* obj = v.isObject() ? v.toObject() : nullptr;
  std::vector<std::string> keys;
  if (!obj || !obj->getAllKeys(&keys)) {
    ret->clear();
    return false;
  }
  for (const std::string& key : keys) {
    se::Value value;
    if (readProperty(obj, key.c_str(), &value) != PropertyRead::kFound) {
      ret->clear();
      return false;
    }
    std::string text;
    // Values of every kind are taken, since this conversion never refuses: a number or a boolean
    // is stored as its display text.
    seval_to_std_string(value, &text);
    ret->emplace(key, std::move(text));
  }
  return true;
}

// ---- Spine structures ---------------------------------------------------------------------

namespace {

// Spine leaves unset texts as null pointers; script sees null for these, which it can tell from a
// text that is set.
se::Value spText(const char* text) {
  return text != nullptr ? se::Value(text) : se::Value(se::Value::Null);
}

// The frame every Spine writer shares: null gives null; `write` fills *ret from the structure and
// gives false when a nested conversion failed, which leaves undefined.
template <typename T, typename Write>
bool spSnapshot(const T* v, se::Value* ret, Write write) {
  // The result is a snapshot: plain numbers and texts copied at the time of the call. Later
  // changes on either side are not seen by the other, so script has to ask again for fresh values.
  if (v == nullptr) {
    ret->setNull();
    return true;
  }
  if (write(*v, ret)) return true;
  ret->setUndefined();
  return false;
}

// Recognises the top of a skeleton by the bone's name. The pointers are tested first, since strcmp
// must not be given null.
bool isRootBone(const spBoneData* data) {
  return data != nullptr && data->name != nullptr && std::strcmp(data->name, "root") == 0;
}

}  // namespace

bool spTimeline_to_seval(const spTimeline* v, se::Value* ret) {
  return spSnapshot(v, ret, [](const spTimeline& t, se::Value* out) {
    return PlainObjectWriter().setNumber("type", static_cast<int32_t>(t.type)).finish(out);
  });
}

bool spAnimation_to_seval(const spAnimation* v, se::Value* ret) {
  return spSnapshot(v, ret, [](const spAnimation& a, se::Value* out) {
    // `timelines` holds one object for the first timeline, or null when the animation has none;
    // `timelineCount` still gives the full number. The count is tested before element 0 is
    // touched.
    se::Value timelines(se::Value::Null);
    if (a.timelinesCount > 0 && !spTimeline_to_seval(a.timelines[0], &timelines)) return false;
    return PlainObjectWriter()
        .set("name", spText(a.name))
        .setNumber("duration", a.duration)
        .setNumber("timelineCount", a.timelinesCount)
        .set("timelines", timelines)
        .finish(out);
  });
}

bool spAnimationState_to_seval(const spAnimationState* v, se::Value* ret) {
  return spSnapshot(v, ret, [](const spAnimationState& s, se::Value* out) {
    return PlainObjectWriter()
        .setNumber("timeScale", s.timeScale)
        .setNumber("trackCount", s.tracksCount)
        .finish(out);
  });
}

bool spAttachment_to_seval(const spAttachment* v, se::Value* ret) {
  return spSnapshot(v, ret, [](const spAttachment& a, se::Value* out) {
    return PlainObjectWriter()
        .set("name", spText(a.name))
        .setNumber("type", static_cast<int32_t>(a.type))
        .finish(out);
  });
}

// Follows the parents upwards and nests each one in its child. For a bone "hand" under "arm" under
// "root", script gets three nested objects. Every nested result comes back rooted from finish, so
// it survives until the object around it holds it.
bool spBoneData_to_seval(const spBoneData* v, se::Value* ret) {
  return spSnapshot(v, ret, [](const spBoneData& b, se::Value* out) {
    se::Value parent;
    // A bone named "root" ends the chain even if it had a parent. At the top `parent` stays
    // undefined, unlike the null that a missing structure gives elsewhere.
    if (!isRootBone(&b) && b.parent != nullptr && !spBoneData_to_seval(b.parent, &parent))
      return false;
    return PlainObjectWriter()
        .setNumber("index", b.index)
        .set("name", spText(b.name))
        .set("parent", parent)
        .setNumber("length", b.length)
        .setNumber("x", b.x)
        .setNumber("y", b.y)
        .setNumber("rotation", b.rotation)
        .setNumber("scaleX", b.scaleX)
        .setNumber("scaleY", b.scaleY)
        .setNumber("shearX", b.shearX)
        .setNumber("shearY", b.shearY)
        .setNumber("transformMode", static_cast<int32_t>(b.transformMode))
        .finish(out);
  });
}

// Nests the bone's data and its parents, and each of these bones brings its own chain of data. The
// cost grows quickly with depth: a bone on the third level makes 3 bone objects and 1 + 2 + 3 = 6
// data objects, so this is no conversion to repeat every frame for many bones.
bool spBone_to_seval(const spBone* v, se::Value* ret) {
  return spSnapshot(v, ret, [](const spBone& b, se::Value* out) {
    se::Value data, parent;
    if (!spBoneData_to_seval(b.data, &data)) return false;
    // Whether this is the root is decided from the data's name, as the bone itself has none.
    // isRootBone accepts null data, in which case the parent pointer alone decides.
    if (!isRootBone(b.data) && b.parent != nullptr && !spBone_to_seval(b.parent, &parent))
      return false;
    // The members a, b, c and d appear as m00, m01, m10 and m11, row by row, with worldX and
    // worldY as the translation beside them.
    return PlainObjectWriter()
        .set("data", data)
        .set("parent", parent)
        .setNumber("x", b.x)
        .setNumber("y", b.y)
        .setNumber("rotation", b.rotation)
        .setNumber("scaleX", b.scaleX)
        .setNumber("scaleY", b.scaleY)
        .setNumber("shearX", b.shearX)
        .setNumber("shearY", b.shearY)
        .setNumber("m00", b.a)
        .setNumber("m01", b.b)
        .setNumber("m10", b.c)
        .setNumber("m11", b.d)
        .setNumber("worldX", b.worldX)
        .setNumber("worldY", b.worldY)
        .finish(out);
  });
}

// The colour members are written as stored, without scaling to the 0..255 range that the readers
// of engine colours use.
bool spSlotData_to_seval(const spSlotData* v, se::Value* ret) {
  return spSnapshot(v, ret, [](const spSlotData& s, se::Value* out) {
    se::Value boneData;
    if (!spBoneData_to_seval(s.boneData, &boneData)) return false;
    return PlainObjectWriter()
        .set("name", spText(s.name))
        .set("attachmentName", spText(s.attachmentName))
        .setNumber("r", s.color.r)
        .setNumber("g", s.color.g)
        .setNumber("b", s.color.b)
        .setNumber("a", s.color.a)
        .setNumber("blendMode", static_cast<int32_t>(s.blendMode))
        .set("boneData", boneData)
        .finish(out);
  });
}

// Brings along the whole bone chain and the slot's data, which nests the bone's data once more. A
// slot without an attachment gives null for it and still succeeds.
bool spSlot_to_seval(const spSlot* v, se::Value* ret) {
  return spSnapshot(v, ret, [](const spSlot& s, se::Value* out) {
    se::Value bone, attachment, data;
    if (!spBone_to_seval(s.bone, &bone) || !spAttachment_to_seval(s.attachment, &attachment) ||
        !spSlotData_to_seval(s.data, &data))
      return false;
    return PlainObjectWriter()
        .setNumber("r", s.color.r)
        .setNumber("g", s.color.g)
        .setNumber("b", s.color.b)
        .setNumber("a", s.color.a)
        .set("bone", bone)
        .set("attachment", attachment)
        .set("data", data)
        .finish(out);
  });
}

// Gives the numbers of bones and slots but not the objects themselves, which keeps this snapshot
// small and free of recursion.
bool spSkeleton_to_seval(const spSkeleton* v, se::Value* ret) {
  return spSnapshot(v, ret, [](const spSkeleton& s, se::Value* out) {
    return PlainObjectWriter()
        .setNumber("x", s.x)
        .setNumber("y", s.y)
        .setNumber("flipX", s.flipX)
        .setNumber("flipY", s.flipY)
        .setNumber("time", s.time)
        .setNumber("boneCount", s.bonesCount)
        .setNumber("slotCount", s.slotsCount)
        .finish(out);
  });
}

bool spEventData_to_seval(const spEventData* v, se::Value* ret) {
  return spSnapshot(v, ret, [](const spEventData& e, se::Value* out) {
    return PlainObjectWriter()
        .set("name", spText(e.name))
        .setNumber("intValue", e.intValue)
        .setNumber("floatValue", e.floatValue)
        .set("stringValue", spText(e.stringValue))
        .finish(out);
  });
}

// The event's own values stand beside its data, which carries properties of the same names; script
// that wants what this event was fired with reads the outer ones.
bool spEvent_to_seval(const spEvent* v, se::Value* ret) {
  return spSnapshot(v, ret, [](const spEvent& e, se::Value* out) {
    se::Value data;
    if (!spEventData_to_seval(e.data, &data)) return false;
    return PlainObjectWriter()
        .set("data", data)
        .setNumber("time", e.time)
        .setNumber("intValue", e.intValue)
        .setNumber("floatValue", e.floatValue)
        .set("stringValue", spText(e.stringValue))
        .finish(out);
  });
}

// A track entry is not copied like the structures above: script gets an object bound to the native
// itself, so what it changes there reaches the running animation. The object is rooted because no
// other script object is made to hold it here.
template <>
bool native_ptr_to_seval<spTrackEntry>(spTrackEntry* v, se::Value* ret, bool* isReturnCachedValue) {
  return native_ptr_to_rooted_seval(v, ret, isReturnCachedValue);
}

// Goes through the specialization above, so both ways of converting an entry give the same rooted
// object.
bool spTrackEntry_to_seval(spTrackEntry* v, se::Value* ret) {
  return native_ptr_to_seval<spTrackEntry>(v, ret);
}
namespace jsb {
// For optional lists of points: null or undefined gives an empty list and true, where the plain
// vector reader would refuse them. Anything else follows that reader's rules.
bool seval_to_point_list(const se::Value& v, std::vector<gale::Vec2>* ret) {
  if (v.isNullOrUndefined()) {
    ret->clear();
    return true;
  }
  return seval_to_std_vector_Vec2(v, ret);
}
}  // namespace jsb
