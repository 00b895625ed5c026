#pragma once

// The number rules of the scalar conversions, in one place: the readers and writers of
// jsb_conversions (seval_to_int32, float_to_seval, ...), se::Value's integer getters, the call
// results of every entry, and the fast paths of generated bindings all use these inline
// functions, so the generic path and the fast ones cannot drift apart.
//
// Nothing here reaches C++ undefined behaviour: NaN, the infinities and numbers outside an
// integer's range have defined results.

#include <sys/types.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace se {
namespace scalar {

// Truncation toward zero into a signed 32-bit integer. NaN, the infinities and numbers outside
// the range give INT32_MIN (what the engine has always seen from the FPU's "integer
// indefinite"), without a C++ cast out of range.
inline int32_t toInt32(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// The same into 64 bits: exact for every integral double up to 2^53, INT64_MIN outside.
inline int64_t toInt64(double d) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// Truncation toward zero into 32 bits, wrapping modulo 2^32 like script's own ToUint32;
// NaN and the infinities give 0.
inline uint32_t toUint32(double d) {
  if (!std::isfinite(d)) return 0;
  const double t = std::trunc(d);
  if (t >= 0 && t < 4294967296.0) return static_cast<uint32_t>(t);
  double m = std::fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

// The low 32 bits of a native integer, read as signed.
inline int32_t low32(long long v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v)));
}

// Whether a call result is handed to script as a small integer: whole numbers in V8's
// small-integer range, never -0 (which must stay a double to keep its sign).
inline bool isSmallInteger(double number) {
  return number >= -1073741824.0 && number <= 1073741823.0 &&
         number == static_cast<double>(static_cast<int32_t>(number)) &&
         !(number == 0 && std::signbit(number));
}

// One rule per scalar kind of the class tables. `Type` is the native type a reader fills;
// kAcceptsBoolean says whether a Boolean reads as 1 or 0 (the integer readers) or is refused
// (long, ssize, ulong, longlong, float, double); read() turns a script number into the native
// value. The writer side: `Result` is the type a fast call hands back to V8 and result() what
// a native value becomes for script (the writer's conversion, exactly).

// The integer kinds up to 32 bits read through toInt32 (a Boolean as 1 or 0) and keep their own
// range on the way back.
template <typename T>
struct SmallInteger {
  using Type = T;
  using Result = typename std::conditional<std::is_signed<T>::value, int32_t, uint32_t>::type;
  static constexpr bool kAcceptsBoolean = true;
  static Type read(double d) { return static_cast<Type>(toInt32(d)); }
  static Result result(T v) { return v; }
};
using Int8 = SmallInteger<int8_t>;
using Uint8 = SmallInteger<uint8_t>;
using Int16 = SmallInteger<int16_t>;
using Uint16 = SmallInteger<uint16_t>;
using Int32 = SmallInteger<int32_t>;

struct Uint32 {
  using Type = uint32_t;
  using Result = uint32_t;
  static constexpr bool kAcceptsBoolean = true;
  static Type read(double d) { return toUint32(d); }
  static Result result(uint32_t v) { return v; }
};
// long, ssize and ulong carry 32-bit values whatever the native width is.
struct Long {
  using Type = int32_t;
  using Result = int32_t;
  static constexpr bool kAcceptsBoolean = false;
  static Type read(double d) { return toInt32(d); }
  static Result result(long v) { return low32(v); }
};
struct Ssize {
  using Type = ssize_t;
  using Result = int32_t;
  static constexpr bool kAcceptsBoolean = false;
  static Type read(double d) { return toInt32(d); }
  static Result result(ssize_t v) { return low32(v); }
};
struct Ulong {
  using Type = uint32_t;
  using Result = uint32_t;
  static constexpr bool kAcceptsBoolean = false;
  static Type read(double d) { return toUint32(d); }
  static Result result(unsigned long v) { return static_cast<uint32_t>(v); }
};
// The whole truncated number (exact up to 2^53); a result goes through a double.
struct Longlong {
  using Type = int64_t;
  using Result = double;
  static constexpr bool kAcceptsBoolean = false;
  static Type read(double d) { return toInt64(d); }
  static Result result(long long v) { return static_cast<double>(v); }
};
struct Float {
  using Type = float;
  using Result = double;
  static constexpr bool kAcceptsBoolean = false;
  static Type read(double d) { return static_cast<float>(d); }
  static Result result(float v) { return static_cast<double>(v); }
};
struct Double {
  using Type = double;
  using Result = double;
  static constexpr bool kAcceptsBoolean = false;
  static Type read(double d) { return d; }
  static Result result(double v) { return v; }
};
// The floating kinds of a module whose numbers must be finite ("finite" in its class table; the
// physics library asserts on NaN and the infinities and spreads them through a world): NaN, the
// infinities and numbers past the float range are refused, so the reader fails.
struct FiniteFloat : Float {
  static bool accepts(double d) { return std::fabs(d) <= 3.4028234663852886e38; }
};
struct FiniteDouble : Double {
  static bool accepts(double d) { return std::isfinite(d); }
};
// Whether a rule takes the number `d` at all: the finite kinds say; every other rule takes any
// number.
template <typename Rule, typename = void>
struct HasAccepts : std::false_type {};
template <typename Rule>
struct HasAccepts<Rule, std::void_t<decltype(Rule::accepts(0.0))>> : std::true_type {};
template <typename Rule>
bool accepts(double d) {
  if constexpr (HasAccepts<Rule>::value) {
    return Rule::accepts(d);
  } else {
    static_cast<void>(d);
    return true;
  }
}
// Engine enumerations cross as the number kind they are declared with (int32 unless named), read
// and written by that kind's rule, without a range check.
template <typename E, typename Number = Int32>
struct Enum {
  using Type = E;
  using Result = typename Number::Result;
  static constexpr bool kAcceptsBoolean = Number::kAcceptsBoolean;
  static Type read(double d) { return static_cast<E>(Number::read(d)); }
  static Result result(E v) { return Number::result(static_cast<typename Number::Type>(v)); }
};
// Results only: a bool stays a bool.
struct Boolean {
  using Result = bool;
  static Result result(bool v) { return v; }
};

}  // namespace scalar
}  // namespace se
