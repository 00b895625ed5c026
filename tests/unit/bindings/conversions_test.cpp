// Conversions of scalars, engine structures, gale::Value and standard containers, driven by real
// script values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "bindings/manual/jsb_conversions.h"
#include "script_fixture.h"

namespace {

using Conversions = ScriptTest;

// One row of a reader table, run by checkReader: the script text is evaluated, the reader converts
// the result, and both its return value and what it left in the out parameter are compared with
// the row. A template because the expected value must have the exact C++ type the reader writes.
template <typename T>
struct ReaderCase {
  const char* expression;
  // Checked on refused rows too, so a row with ok false states the fallback the reader must store,
  // such as 0 for a string given to an integer reader.
  T expected;
  bool ok;
};

// Table-driven reader checks need the fixture's script from a helper.
class ConversionsCases : public Conversions {
 public:
  using Conversions::eval;
};

// Runs every case through `reader`, starting from a non-zero out value so the fallback is seen.
template <typename T, typename Reader>
void checkReader(ConversionsCases* test, Reader reader, const std::vector<ReaderCase<T>>& cases) {
  for (const auto& c : cases) {
    // 99 fits even int8_t, and for bool it becomes true, so a false fallback is visible as well.
    // No row expects 99, which means a reader that returns without writing fails its row.
    T out = static_cast<T>(99);
    // The reader runs inside this check, so it has to stay ahead of the comparison of out. EXPECT
    // rather than ASSERT lets the remaining rows run, and the expression is printed to tell which
    // one failed.
    EXPECT_EQ(reader(test->eval(c.expression), &out), c.ok) << c.expression;
    // Plain equality, so a row cannot expect NaN, which is unequal to itself. NaN results are
    // compared in NumberFormsMatchTheReaders instead.
    EXPECT_EQ(out, c.expected) << c.expression;
  }
}

// The narrow integer readers drop the fraction toward zero, then keep the low bits of the target
// width. Booleans count as 1 and 0, while strings, null, undefined and objects are refused with 0
// stored, even a string such as '5' that looks like a number.
TEST_F(ConversionsCases, IntegerReadersTruncateWrapAndTakeBooleans) {
  // The result for a number with no int32 value: NaN, the infinities and anything out of range,
  // with the reader still returning true. The range is judged after truncation, so 2147483647.9
  // reads as 2147483647 but 2147483648 gives this minimum.
  const int32_t kMin = std::numeric_limits<int32_t>::min();
  checkReader<int32_t>(this, seval_to_int32,
                       {{"2.9", 2, true},
                        {"-2.9", -2, true},
                        {"true", 1, true},
                        {"false", 0, true},
                        {"'5'", 0, false},
                        {"null", 0, false},
                        {"undefined", 0, false},
                        {"({})", 0, false},
                        {"2147483647.9", 2147483647, true},
                        {"-2147483648.9", kMin, true},
                        {"NaN", kMin, true},
                        {"Infinity", kMin, true},
                        {"-Infinity", kMin, true},
                        {"2147483648", kMin, true},
                        {"-1e300", kMin, true}});
  // Eight bits wrap at 256: 300 - 256 = 44, and -1 + 256 = 255. The fraction goes first, so 255.9
  // is 255 and does not round up to 256, which would wrap to 0.
  checkReader<uint8_t>(this, seval_to_uint8,
                       {{"300", 44, true},
                        {"256", 0, true},
                        {"-1", 255, true},
                        {"255.9", 255, true},
                        {"true", 1, true},
                        {"NaN", 0, true},
                        {"'1'", 0, false}});
  // The signed form wraps into -128..127: 200 - 256 = -56 and -129 + 256 = 127.
  checkReader<int8_t>(this, seval_to_int8,
                      {{"200", -56, true}, {"-129", 127, true}, {"[]", 0, false}});
  // Sixteen bits wrap at 65536: 65537 - 65536 = 1, and 32768 - 65536 = -32768.
  checkReader<int16_t>(this, seval_to_int16,
                       {{"65537", 1, true}, {"32768", -32768, true}, {"true", 1, true}});
  checkReader<uint16_t>(this, seval_to_uint16,
                        {{"65536", 0, true}, {"-1", 65535, true}, {"70000", 4464, true}});
  // Values past the int32 range wrap modulo 2^32 here instead of collapsing to the int32 minimum:
  // 4294967297 - 4294967296 = 1. NaN reads as 0.
  checkReader<uint32_t>(this, seval_to_uint32,
                        {{"-1", 4294967295u, true},
                         {"4294967297", 1, true},
                         {"true", 1, true},
                         {"NaN", 0, true},
                         {"'7'", 0, false}});
}

// Unlike the narrow integer readers, these refuse booleans: true fails and stores 0 instead of
// reading as 1.
TEST_F(ConversionsCases, WideAndFloatReadersRefuseBooleansAndStrings) {
  // The name is overloaded on the out pointer, so the cast is needed to pick the long form before
  // it can be passed as a template argument. The last row shows that the result is limited to 32
  // bits whatever the width of long: 3000000000 gives the int32 minimum.
  checkReader<long>(this, static_cast<bool (*)(const se::Value&, long*)>(seval_to_long),
                    {{"-2.5", -2, true},
                     {"true", 0, false},
                     {"3000000000", std::numeric_limits<int32_t>::min(), true}});
  checkReader<ssize_t>(this, seval_to_ssize, {{"-7.9", -7, true}, {"false", 0, false}});
  // Wrapping happens at 32 bits here too: -1 reads as 4294967295, also where unsigned long has 64
  // bits.
  checkReader<unsigned long>(
      this, static_cast<bool (*)(const se::Value&, unsigned long*)>(seval_to_ulong),
      {{"4294967295", 4294967295ul, true}, {"-1", 4294967295ul, true}, {"true", 0, false}});
  // This reader has the full 64-bit range, so 4294967296 survives. The literal -9007199254740992.5
  // has no double of its own: above 2^53 doubles are 2 apart, so script already holds
  // -9007199254740992. NaN and 1e30 give the 64-bit minimum.
  checkReader<long long>(this,
                         static_cast<bool (*)(const se::Value&, long long*)>(seval_to_longlong),
                         {{"4294967296", 4294967296ll, true},
                          {"9007199254740992", 9007199254740992ll, true},
                          {"-9007199254740992.5", -9007199254740992ll, true},
                          {"-2.5", -2, true},
                          {"true", 0, false},
                          {"NaN", std::numeric_limits<long long>::min(), true},
                          {"1e30", std::numeric_limits<long long>::min(), true}});
  // The fixed-width forms the generated bindings use read the same way.
  int32_t narrow = 1;
  // narrow starts at 1, so the 0 that follows must have been written by the refused call.
  EXPECT_FALSE(seval_to_long(eval("true"), &narrow));
  EXPECT_EQ(narrow, 0);
  EXPECT_TRUE(seval_to_long(eval("-3.5"), &narrow));
  EXPECT_EQ(narrow, -3);
  uint32_t unsignedNarrow = 0;
  EXPECT_TRUE(seval_to_ulong(eval("-1"), &unsignedNarrow));
  EXPECT_EQ(unsignedNarrow, 4294967295u);
  int64_t wide = 0;
  EXPECT_TRUE(seval_to_longlong(eval("-9007199254740992"), &wide));
  EXPECT_EQ(wide, -9007199254740992);
  // Narrowing to float is not a failure: 1e39 is beyond the largest float, about 3.4e38, and reads
  // as infinity with true returned.
  checkReader<float>(this, seval_to_float,
                     {{"1.5", 1.5f, true},
                      {"0.1", 0.1f, true},
                      {"true", 0.0f, false},
                      {"'1'", 0.0f, false},
                      {"1e39", std::numeric_limits<float>::infinity(), true}});
  checkReader<double>(this, seval_to_double,
                      {{"0.1", 0.1, true}, {"false", 0.0, false}, {"'2'", 0.0, false}});
}

// The number forms give exactly what the readers give for the same script number.
TEST_F(ConversionsCases, NumberFormsMatchTheReaders) {
  // The list sits on the edges where the conversions change behaviour: both signs of zero, the
  // 2^16, 2^31 and 2^32 limits with neighbours, the top of the float range, a value near the
  // smallest float, and the non-finite numbers. As an example, 4294967296.5 truncates to 2^32 and
  // must wrap to 0 in both unsigned forms.
  const double numbers[] = {0.0,
                            -0.0,
                            1.9,
                            -1.9,
                            65535.5,
                            65536.0,
                            70000.0,
                            -1.0,
                            2147483647.9,
                            2147483648.0,
                            -2147483648.0,
                            -2147483649.0,
                            4294967295.0,
                            4294967296.5,
                            -4294967297.0,
                            1e300,
                            -1e300,
                            3.4e38,
                            1e-45,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  for (double d : numbers) {
    // Built from the double itself and not from script text, so both forms start from the same
    // bits.
    const se::Value v(d);
    int32_t i = 0;
    uint32_t u = 0;
    uint16_t h = 0;
    float f = 0;
    // Each reader accepts any number, so a false here is a failure in itself. ASSERT stops the
    // test because the comparisons below would otherwise use the zeros set above.
    ASSERT_TRUE(seval_to_int32(v, &i) && seval_to_uint32(v, &u) && seval_to_uint16(v, &h) &&
                seval_to_float(v, &f));
    EXPECT_EQ(number_to_int32(d), i) << d;
    EXPECT_EQ(number_to_uint32(d), u) << d;
    EXPECT_EQ(number_to_uint16(d), h) << d;
    // NaN is unequal to itself, so that result needs a test of its own on both sides.
    if (std::isnan(f))
      EXPECT_TRUE(std::isnan(number_to_float(d))) << d;
    else
      EXPECT_EQ(number_to_float(d), f) << d;
  }
}

// Numbers are truncated before the test for zero, so 0.5 and -0.9 are false while 1.5 is true. NaN
// counts as true, which differs from script's own rule. For strings the length decides, so 'false'
// and '0' are true. Each kind of value gives true as the return, undefined and null included.
TEST_F(ConversionsCases, BooleanReaderNeverFails) {
  checkReader<bool>(this, seval_to_boolean,
                    {{"0.5", false, true},
                     {"-0.9", false, true},
                     {"1.5", true, true},
                     {"-1", true, true},
                     {"0", false, true},
                     {"NaN", true, true},
                     {"''", false, true},
                     {"'false'", true, true},
                     {"'0'", true, true},
                     {"({})", true, true},
                     {"undefined", false, true},
                     {"null", false, true}});
}

// Every value in the table converts, undefined and null as their names. Numbers carry up to 17
// significant digits, so 0.1 gives 0.10000000000000001 where script would print 0.1. The out
// string starts with other text to show that it is replaced and not appended to.
TEST_F(Conversions, StringReaderGivesTheDisplayText) {
  const struct {
    const char* expression;
    const char* text;
  } cases[] = {{"undefined", "undefined"}, {"null", "null"},
               {"true", "true"},           {"3", "3"},
               {"1e21", "1e+21"},          {"0.1", "0.10000000000000001"},
               {"'abc'", "abc"},           {"({})", "[object Object]"},
               {"[1, 'b']", "1,b"}};
  for (const auto& c : cases) {
    std::string out = "previous";
    EXPECT_TRUE(seval_to_std_string(eval(c.expression), &out));
    EXPECT_EQ(out, c.text) << c.expression;
  }
}

TEST_F(Conversions, DataReadsOnlyTheViewOfATypedArray) {
  gale::Data data;
  // The buffer holds i * 3 at index i, and the returned view covers indexes 4 to 7. The right
  // bytes are therefore 12, 15, 18 and 21; reading from the start of the buffer would give 0, 3, 6
  // and 9.
  ASSERT_TRUE(seval_to_Data(eval("(function() { var b = new ArrayBuffer(16);"
                                 "  var all = new Uint8Array(b);"
                                 "  for (var i = 0; i < 16; ++i) all[i] = i * 3;"
                                 "  return new Uint8Array(b, 4, 4); })()"),
                            &data));
  // ASSERT, because the next check reads four bytes through the raw pointer and would run past a
  // shorter block.
  ASSERT_EQ(data.getSize(), 4);
  EXPECT_EQ(std::vector<unsigned char>(data.getBytes(), data.getBytes() + 4),
            (std::vector<unsigned char>{12, 15, 18, 21}));

  // The size is counted in bytes, not elements: a single float element gives 4.
  ASSERT_TRUE(seval_to_Data(eval("new Float32Array([1])"), &data));
  EXPECT_EQ(data.getSize(), 4);

  // A bare ArrayBuffer and a DataView are refused although they hold bytes: the reader takes typed
  // arrays. Strings, plain arrays and array-like objects fail too.
  for (const char* refused : {"new ArrayBuffer(8)", "new DataView(new ArrayBuffer(8))", "[1, 2]",
                              "'abc'", "({length: 2})"}) {
    // Filled again before each case, so the isNull check shows that the refused read emptied the
    // block.
    data.copy(reinterpret_cast<const unsigned char*>("xy"), 2);
    EXPECT_FALSE(seval_to_Data(eval(refused), &data)) << refused;
    EXPECT_TRUE(data.isNull()) << refused;
  }
}

// Each writer's result is checked either as a C++ number or by a strict comparison in script,
// which also fixes the script type. The 64-bit writer keeps large values, while the long and
// unsigned long writers cut theirs to 32 bits.
TEST_F(Conversions, ScalarWritersGiveExactNumbers) {
  se::Value out;
  longlong_to_seval(4294967296ll, &out);
  EXPECT_EQ(out.toNumber(), 4294967296.0);
  // 2^53, the end of the range in which a double holds every integer.
  longlong_to_seval(9007199254740992ll, &out);
  EXPECT_TRUE(scriptTrue(out, "out === 9007199254740992"));
  // The low 32 bits of 2^32 are all zero, so script gets 0. In the next call 2^31 has just the
  // sign bit set and becomes -2147483648.
  long_to_seval(4294967296l, &out);
  EXPECT_EQ(out.toNumber(), 0.0);
  long_to_seval(2147483648l, &out);
  EXPECT_EQ(out.toNumber(), -2147483648.0);
  ssize_to_seval(-5, &out);
  EXPECT_EQ(out.toNumber(), -5.0);
  // 2^32 + 5 keeps its low 32 bits, which are 5.
  ulong_to_seval(4294967296ul + 5, &out);
  EXPECT_EQ(out.toNumber(), 5.0);
  uint32_to_seval(4294967295u, &out);
  EXPECT_TRUE(scriptTrue(out, "out === 4294967295"));
  int8_to_seval(-128, &out);
  EXPECT_TRUE(scriptTrue(out, "out === -128"));
  // The float is widened as it is, so script sees the float nearest to 0.1 and not the double 0.1.
  // The expected value has to take the same route through float.
  float_to_seval(0.1f, &out);
  EXPECT_EQ(out.toNumber(), static_cast<double>(0.1f));
  boolean_to_seval(false, &out);
  EXPECT_TRUE(scriptTrue(out, "out === false"));
  // The two bytes C3 A9 are the UTF-8 form of one character, U+00E9. The backslash in the check is
  // doubled so that the escape is resolved by script and not by the C++ compiler.
  std_string_to_seval("h\xC3\xA9", &out);
  EXPECT_TRUE(scriptTrue(out, "out === 'h\\u00e9'"));
}

TEST_F(Conversions, DataWriterMakesAFreshUint8Array) {
  gale::Data data;
  const unsigned char bytes[] = {1, 2, 250};
  data.copy(bytes, 3);
  se::Value out;
  ASSERT_TRUE(Data_to_seval(data, &out));
  // 250 shows that bytes are unsigned on the script side; as a signed byte it would be -6.
  EXPECT_TRUE(scriptTrue(out, "out instanceof Uint8Array && out.length === 3 && out[2] === 250"));
  // A copy: changing the block afterwards does not reach script.
  data.getBytes()[0] = 9;
  EXPECT_TRUE(scriptTrue(out, "out[0] === 1"));
  // An empty block gives an array of length 0, not null or undefined, so script can use the result
  // without a test.
  ASSERT_TRUE(Data_to_seval(gale::Data(), &out));
  EXPECT_TRUE(scriptTrue(out, "out instanceof Uint8Array && out.length === 0"));
}

// ---- Engine structures -----------------------------------------------------------------------

TEST_F(Conversions, PointReaderNeedsEveryPropertyAsANumber) {
  // Extra properties are ignored and inherited ones count, as the z row and the Object.create row
  // show. There is no conversion of the property values: '1' and true are refused, unlike in the
  // int32 reader, which takes true as 1.
  const struct {
    const char* expression;
    gale::Vec2 expected;
    bool ok;
  } cases[] = {{"({x: 1, y: 2.5})", {1, 2.5f}, true},
               {"({x: 1, y: 2, z: 3})", {1, 2}, true},
               {"Object.create({x: 3, y: 4})", {3, 4}, true},
               {"({x: 1})", gale::Vec2::ZERO, false},
               {"({x: '1', y: 2})", gale::Vec2::ZERO, false},
               {"({x: true, y: 2})", gale::Vec2::ZERO, false},
               {"5", gale::Vec2::ZERO, false},
               {"null", gale::Vec2::ZERO, false}};
  for (const auto& c : cases) {
    // Starts at (7, 7), so a zero point after a refusal was written by the reader, including for
    // {x: 1}, where the first property was good.
    gale::Vec2 out(7, 7);
    EXPECT_EQ(seval_to_Vec2(eval(c.expression), &out), c.ok) << c.expression;
    EXPECT_EQ(out, c.expected) << c.expression;
  }
}

TEST_F(Conversions, StructReadersFallBackOnTheFirstBadProperty) {
  gale::Size size(1, 1);
  EXPECT_TRUE(seval_to_Size(eval("({width: 3, height: 4})"), &size));
  EXPECT_EQ(size, gale::Size(3, 4));
  // size still holds 3 by 4 from the read before. The zero result shows that a failure resets the
  // whole structure and keeps neither the old values nor the width already read.
  EXPECT_FALSE(seval_to_Size(eval("({width: 3})"), &size));
  EXPECT_EQ(size, gale::Size::ZERO);

  gale::Rect rect;
  EXPECT_TRUE(seval_to_Rect(eval("({x: 1, y: 2, width: 3, height: 4})"), &rect));
  EXPECT_EQ(rect, gale::Rect(1, 2, 3, 4));
  EXPECT_FALSE(seval_to_Rect(eval("({x: 1, y: 2, width: 3, height: null})"), &rect));
  EXPECT_EQ(rect, gale::Rect::ZERO);

  gale::Vec3 v3;
  EXPECT_TRUE(seval_to_Vec3(eval("({x: 1, y: 2, z: 3})"), &v3));
  EXPECT_EQ(v3.z, 3.0f);
  // Starts with ones, and the input has three good numbers. None of these are negative, so the sum
  // of 0 means that all four parts were reset.
  gale::Vec4 v4(1, 1, 1, 1);
  EXPECT_FALSE(seval_to_Vec4(eval("({x: 1, y: 2, z: 3})"), &v4));
  EXPECT_EQ(v4.x + v4.y + v4.z + v4.w, 0.0f);
  gale::Quaternion q;
  EXPECT_TRUE(seval_to_Quaternion(eval("({x: 0, y: 0, z: 0, w: 1})"), &q));
  EXPECT_EQ(q.w, 1.0f);

  gale::AffineTransform t;
  EXPECT_TRUE(seval_to_AffineTransform(eval("({a: 2, b: 0, c: 0, d: 2, tx: 5, ty: 6})"), &t));
  EXPECT_EQ(t.tx, 5.0f);
  EXPECT_FALSE(seval_to_AffineTransform(eval("({a: 2, b: 0, c: 0, d: 2, tx: 5})"), &t));
  EXPECT_EQ(t.a + t.b + t.c + t.d + t.tx + t.ty, 0.0f);

  // Acceleration objects are counted references: this one comes from new and is given up with
  // release(), so it must not be deleted or placed on the stack.
  auto* acc = new gale::Acceleration();
  EXPECT_TRUE(seval_to_Acceleration(eval("({x: 0.5, y: 1, z: 2, timestamp: 1e10})"), acc));
  EXPECT_EQ(acc->timestamp, 1e10);
  EXPECT_FALSE(seval_to_Acceleration(eval("({x: 0.5, y: 1, z: 2})"), acc));
  EXPECT_EQ(acc->x + acc->y + acc->z + acc->timestamp, 0.0);
  acc->release();

  gale::network::DownloaderHints hints{3, 4, "x"};
  EXPECT_TRUE(seval_to_DownloaderHints(
      eval("({countOfMaxProcessingTasks: 6, timeoutInSeconds: 45, tempFileNameSuffix: '.tmp'})"),
      &hints));
  EXPECT_EQ(hints.countOfMaxProcessingTasks, 6u);
  EXPECT_EQ(hints.timeoutInSeconds, 45u);
  EXPECT_EQ(hints.tempFileNameSuffix, ".tmp");
  // The suffix has to be a string. It is the last property, so the two counts were good, yet they
  // go back to 0 as well.
  EXPECT_FALSE(seval_to_DownloaderHints(
      eval("({countOfMaxProcessingTasks: 6, timeoutInSeconds: 45, tempFileNameSuffix: 1})"),
      &hints));
  EXPECT_EQ(hints.countOfMaxProcessingTasks + hints.timeoutInSeconds, 0u);
  EXPECT_EQ(hints.tempFileNameSuffix, "");
}

// Both forms of a structure reader (through a se::Value, and straight from V8 as the direct
// entries of generated bindings read it) ask each property whether it is there and then read
// it, in order and once, and stop at the first that is missing, not a number or throws, leaving
// no exception behind. A Proxy's traps show every step. The question is left out only where
// nothing could see it, and a getter that puts a Proxy under the object makes the later names
// asked again.
TEST_F(Conversions, StructReadersAskThenReadEachPropertyOnceInOrder) {
  // Both helpers are put on globalThis so that later eval calls reach them. The has trap logs the
  // existence test and the get trap logs the read; a property whose value is the string 'throw'
  // makes its read throw after it was logged.
  eval(
      "globalThis.steps = [], globalThis.traced = function (target) {"
      "  return new Proxy(target, {"
      "    has: function (t, k) { steps.push('has ' + k); return k in t; },"
      "    get: function (t, k) { steps.push('get ' + k);"
      "      if (t[k] === 'throw') throw new Error('no'); return t[k]; } }); }");
  // One record with the outcome both reader forms must give. The steps are the trap log joined
  // with commas, so the order and the number of accesses are compared as one string.
  struct Case {
    const char* record;
    bool ok;
    const char* steps;
    gale::Color4F expected;
  };
  // Channels are divided by 255, so 51 gives 0.2. A missing g ends the log at 'has g', a g of the
  // wrong type at 'get g'. In the prototype row r is an own property and logs nothing; its getter
  // then installs the Proxy, so the log starts at g. The last two records have no Proxy and leave
  // the log empty.
  const Case cases[] = {
      {"traced({r: 255, g: 51, b: 0, a: 255})", true,
       "has r,get r,has g,get g,has b,get b,has a,get a", gale::Color4F(1, 0.2f, 0, 1)},
      {"traced({r: 255, b: 0, a: 255})", false, "has r,get r,has g", gale::Color4F::BLACK},
      {"traced({r: 255, g: '1', b: 0, a: 255})", false, "has r,get r,has g,get g",
       gale::Color4F::BLACK},
      {"traced({r: 'throw', g: 1, b: 0, a: 255})", false, "has r,get r", gale::Color4F::BLACK},
      {"Object.create(traced({r: 255, g: 51, b: 0, a: 255}))", true,
       "has r,get r,has g,get g,has b,get b,has a,get a", gale::Color4F(1, 0.2f, 0, 1)},
      {"({get r() { Object.setPrototypeOf(this, traced({g: 51, b: 0, a: 255})); return 255; }})",
       true, "has g,get g,has b,get b,has a,get a", gale::Color4F(1, 0.2f, 0, 1)},
      {"Object.assign(Object.create(null), {r: 255, g: 51, b: 0, a: 255})", true, "",
       gale::Color4F(1, 0.2f, 0, 1)},
      {"Object.assign(Object.create(null), {r: 255, g: 51, b: 0})", false, "",
       gale::Color4F::BLACK},
  };
  for (bool direct : {false, true}) {
    for (const Case& c : cases) {
      // The log is shared by all records, so the steps of the previous one must be dropped before
      // the next conversion.
      eval("steps.length = 0");
      // Evaluated anew in both passes: reading the prototype row changes the object itself, so a
      // reused one would already have the Proxy beneath it in the second pass.
      const se::Value record = eval(c.record);
      // Half grey with half alpha matches neither BLACK nor the good result, so an untouched
      // colour fails both kinds of row.
      gale::Color4F color(0.5f, 0.5f, 0.5f, 0.5f);
      bool ok = false;
      if (direct) {
        // The direct form works on a V8 handle, which needs an open scope for as long as the call
        // runs.
        v8::HandleScope scope(se::Object::isolate());
        ok = v8_to_record(record.toObject()->v8Object(), &color);
      } else {
        ok = seval_to_Color4F(record, &color);
      }
      const std::string what =
          std::string(direct ? "v8_to_record " : "seval_to_Color4F ") + c.record;
      EXPECT_EQ(ok, c.ok) << what;
      EXPECT_EQ(color, c.expected) << what;
      EXPECT_EQ(eval("steps.join()").toString(), c.steps) << what;
      EXPECT_TRUE(eval("true").toBoolean()) << what << ": an exception was left pending";
    }
  }
}

TEST_F(Conversions, ColoursWrapBytesAndScaleFloats) {
  gale::Color3B c3;
  // Bytes wrap as in the uint8 reader: 300 - 256 = 44, -1 gives 255 and 12.7 gives 12. This colour
  // has no alpha, so a string in that property does no harm.
  EXPECT_TRUE(seval_to_Color3B(eval("({r: 300, g: -1, b: 12.7, a: 'ignored'})"), &c3));
  EXPECT_EQ(c3, gale::Color3B(44, 255, 12));
  EXPECT_FALSE(seval_to_Color3B(eval("({r: 1, g: 2})"), &c3));
  EXPECT_EQ(c3, gale::Color3B::BLACK);

  gale::Color4B c4(9, 9, 9, 9);
  // Here alpha is one of the required numbers, so the same kind of string refuses the colour and
  // gives BLACK in place of the nines.
  EXPECT_FALSE(seval_to_Color4B(eval("({r: 1, g: 2, b: 3, a: '4'})"), &c4));
  EXPECT_EQ(c4, gale::Color4B::BLACK);
  // The alpha of 256 wraps to 0: a number just past the top of the range becomes fully
  // transparent, not opaque.
  EXPECT_TRUE(seval_to_Color4B(eval("({r: 1, g: 2, b: 3, a: 256})"), &c4));
  EXPECT_EQ(c4, gale::Color4B(1, 2, 3, 0));

  gale::Color4F f;
  EXPECT_TRUE(seval_to_Color4F(eval("({r: 255, g: 0, b: 0, a: 255})"), &f));
  EXPECT_EQ(f, gale::Color4F(1, 0, 0, 1));
  EXPECT_FALSE(seval_to_Color4F(eval("({r: 255, g: 0, b: 0})"), &f));
  EXPECT_EQ(f, gale::Color4F::BLACK);

  se::Value out;
  Color4F_to_seval(gale::Color4F(1, 0, 0, 1), &out);
  EXPECT_EQ(json(out), R"({"r":1,"g":0,"b":0,"a":1})");
  // Written on the 0..1 scale, read on the 0..255 scale: the round trip divides by 255.
  ASSERT_TRUE(seval_to_Color4F(out, &f));
  EXPECT_EQ(f, gale::Color4F(1 / 255.0f, 0, 0, 1 / 255.0f));

  // The writer adds an alpha of 255 that Color3B does not have, so the object can also be read
  // back as a Color4B.
  Color3B_to_seval(gale::Color3B(1, 2, 3), &out);
  EXPECT_EQ(json(out), R"({"r":1,"g":2,"b":3,"a":255})");
  Color4B_to_seval(gale::Color4B(1, 2, 3, 4), &out);
  EXPECT_EQ(json(out), R"({"r":1,"g":2,"b":3,"a":4})");
}

// Both properties must be present, but their type does not matter: a string reads as 0 and true as
// 1. A missing property or a value that is no object fails and stores DISABLE.
TEST_F(Conversions, BlendFuncNeedsBothPropertiesOfAnyKind) {
  gale::BlendFunc blend{7, 7};
  EXPECT_FALSE(seval_to_BlendFunc(eval("({src: 1})"), &blend));
  EXPECT_EQ(blend, gale::BlendFunc::DISABLE);
  EXPECT_TRUE(seval_to_BlendFunc(eval("({src: 770, dst: 771})"), &blend));
  EXPECT_EQ(blend, (gale::BlendFunc{770, 771}));
  EXPECT_TRUE(seval_to_BlendFunc(eval("({src: 'x', dst: true})"), &blend));
  EXPECT_EQ(blend, (gale::BlendFunc{0, 1}));
  EXPECT_FALSE(seval_to_BlendFunc(eval("5"), &blend));
  EXPECT_EQ(blend, gale::BlendFunc::DISABLE);
}

// The JSON text lists properties in the order they were set, so each comparison fixes names,
// values and order together.
TEST_F(Conversions, StructWritersSetPropertiesInOrder) {
  se::Value out;
  Vec2_to_seval(gale::Vec2(1, 0.5f), &out);
  EXPECT_EQ(json(out), R"({"x":1,"y":0.5})");
  Vec3_to_seval(gale::Vec3(1, 2, 3), &out);
  EXPECT_EQ(json(out), R"({"x":1,"y":2,"z":3})");
  Vec4_to_seval(gale::Vec4(1, 2, 3, 4), &out);
  EXPECT_EQ(json(out), R"({"x":1,"y":2,"z":3,"w":4})");
  Quaternion_to_seval(gale::Quaternion(1, 2, 3, 4), &out);
  EXPECT_EQ(json(out), R"({"x":1,"y":2,"z":3,"w":4})");
  Size_to_seval(gale::Size(3, 4), &out);
  EXPECT_EQ(json(out), R"({"width":3,"height":4})");
  Rect_to_seval(gale::Rect(1, 2, 3, 4), &out);
  EXPECT_EQ(json(out), R"({"x":1,"y":2,"width":3,"height":4})");
  AffineTransform_to_seval(gale::AffineTransform{1, 2, 3, 4, 5, 6}, &out);
  EXPECT_EQ(json(out), R"({"a":1,"b":2,"c":3,"d":4,"tx":5,"ty":6})");
  auto* acc = new gale::Acceleration();
  acc->x = 0.25;
  acc->timestamp = 12.5;
  Acceleration_to_seval(*acc, &out);
  // Released before out is inspected, so the script object must hold the numbers itself and not
  // depend on the native one.
  acc->release();
  EXPECT_EQ(json(out), R"({"x":0.25,"y":0,"z":0,"timestamp":12.5})");
  BlendFunc_to_seval(gale::BlendFunc::ALPHA_NON_PREMULTIPLIED, &out);
  EXPECT_EQ(json(out), R"({"src":770,"dst":771})");
  // The type goes out as a plain decimal number: 0x8B5C is 35676.
  Uniform_to_seval(gale::Uniform{3, 1, 0x8B5Cu, "u_mvp"}, &out);
  EXPECT_EQ(json(out), R"({"location":3,"size":1,"type":35676,"name":"u_mvp"})");
  DownloadTask_to_seval(gale::network::DownloadTask{"id", "http://h/a", "/tmp/a"}, &out);
  EXPECT_EQ(json(out), R"({"identifier":"id","requestURL":"http://h/a","storagePath":"/tmp/a"})");
  // The last member, left empty here, has no property in the script object.
  ManifestAsset_to_seval(gale::extension::ManifestAsset{"abc", "p/q", true, 2.5f, 3, {}}, &out);
  EXPECT_EQ(json(out),
            R"({"md5":"abc","path":"p/q","compressed":true,"size":2.5,"downloadState":3})");
}

TEST_F(Conversions, Mat4NeedsSixteenNumbersAndSaysWhatIsWrong) {
  gale::Mat4 mat;
  ASSERT_TRUE(seval_to_Mat4(eval("[1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16]"), &mat));
  // Element i of the array goes to m[i] without transposing. These values also fill the matrix,
  // which makes the reset to IDENTITY after the next refusal visible.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mat.m[i], static_cast<float>(i + 1));

  testing::internal::CaptureStderr();
  // One element short. The message is compared as a whole, with the length found and the length
  // wanted, so a change of its wording or numbers must be made here too.
  EXPECT_FALSE(seval_to_Mat4(eval("[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]"), &mat));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "E/jsbridge (323): [ERROR] (src/bindings/manual/jsb_conversions.cpp, 323): Array "
            "length error: 15, was expecting 16\n");
  EXPECT_EQ(mat, gale::Mat4::IDENTITY);

  // The matrix is IDENTITY after the last refusal, so one cell is changed to show that the next
  // refusal resets it again.
  mat.m[0] = 5;
  testing::internal::CaptureStderr();
  // The 4 in the message is the index of the bad element, counted from 0, and not its value, which
  // is the string '5'.
  EXPECT_FALSE(seval_to_Mat4(eval("[1,2,3,4,'5',6,7,8,9,10,11,12,13,14,15,16]"), &mat));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "E/jsbridge (340): [ERROR] (src/bindings/manual/jsb_conversions.cpp, 340): 4, not "
            "supported type in matrix\n");
  EXPECT_EQ(mat, gale::Mat4::IDENTITY);

  // Not an array at all: refused without a message.
  testing::internal::CaptureStderr();
  // Neither an array-like object nor a typed array counts as an array for this reader, even with
  // 16 elements.
  EXPECT_FALSE(seval_to_Mat4(eval("({length: 16, 0: 1})"), &mat));
  EXPECT_FALSE(seval_to_Mat4(eval("new Float32Array(16)"), &mat));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  se::Value out;
  ASSERT_TRUE(Mat4_to_seval(gale::Mat4::createTranslation(1, 2, 0.5f), &out));
  // The translation sits at indexes 12 to 14, so the flat array is in column order, the layout the
  // reader takes.
  EXPECT_EQ(json(out), "[1,0,0,0,0,1,0,0,0,0,1,0,1,2,0.5,1]");
}

TEST_F(Conversions, FontDefinitionDefaultsAndEnabledBlocks) {
  gale::FontDefinition font;
  // Set before the first read to show that dimensions, unlike the other members checked here, have
  // no default and keep what they held.
  font.dimensions = gale::Size(7, 8);
  ASSERT_TRUE(seval_to_FontDefinition(eval("({})"), &font));
  EXPECT_EQ(font.fontName, "Arial");
  EXPECT_EQ(font.fontSize, 32);
  EXPECT_EQ(font.alignment, gale::TextHAlignment::LEFT);
  EXPECT_EQ(font.vertAlignment, gale::TextVAlignment::TOP);
  EXPECT_EQ(font.fontFillColor, gale::Color3B::WHITE);
  EXPECT_FALSE(font.shadow.enabled);
  EXPECT_FALSE(font.stroke.enabled);
  EXPECT_EQ(font.dimensions, gale::Size(7, 8));

  // Incomplete or odd properties do not fail the read. A width without a height is ignored, an
  // empty name gives Arial, and 258 wraps to 2, which is RIGHT. A fillStyle that is present but
  // lacks g and b gives the colour reader's BLACK, not the default WHITE. shadowEnabled must be a
  // real boolean, so 1 does not switch it on.
  ASSERT_TRUE(seval_to_FontDefinition(eval("({boundingWidth: 100, fontName: '', textAlign: 258,"
                                           " fillStyle: {r: 1}, shadowEnabled: 1})"),
                                      &font));
  EXPECT_EQ(font.dimensions, gale::Size(7, 8));
  EXPECT_EQ(font.fontName, "Arial");
  EXPECT_EQ(font.alignment, gale::TextHAlignment::RIGHT);
  EXPECT_EQ(font.fontFillColor, gale::Color3B::BLACK);
  EXPECT_FALSE(font.shadow.enabled);

  // With the shadow on, its members are read separately: the lone offset is dropped in favour of
  // the default 5 by 5, the blur is taken, and the absent opacity becomes 1. The font size loses
  // its fraction, 20.7 giving 20.
  ASSERT_TRUE(seval_to_FontDefinition(
      eval("({fontName: 'Mono', fontSize: 20.7, boundingWidth: 100, boundingHeight: 50,"
           " shadowEnabled: true, shadowOffsetX: 2, shadowBlur: 0.5})"),
      &font));
  EXPECT_EQ(font.fontName, "Mono");
  EXPECT_EQ(font.fontSize, 20);
  EXPECT_EQ(font.dimensions, gale::Size(100, 50));
  EXPECT_TRUE(font.shadow.enabled);
  EXPECT_EQ(font.shadow.offset, gale::Size(5, 5));  // both offsets or none
  EXPECT_EQ(font.shadow.blur, 0.5f);
  EXPECT_EQ(font.shadow.opacity, 1.0f);

  // The shadow is off again although the previous read switched it on, so a FontDefinition can be
  // reused without carrying an enabled block over. A stroke with no details gets width 1 and BLUE.
  ASSERT_TRUE(seval_to_FontDefinition(eval("({strokeEnabled: true})"), &font));
  EXPECT_TRUE(font.stroke.enabled);
  EXPECT_EQ(font.stroke.size, 1.0f);
  EXPECT_EQ(font.stroke.color, gale::Color3B::BLUE);
  EXPECT_FALSE(font.shadow.enabled);

  // The stroke alpha is a byte and wraps: 300 - 256 = 44.
  ASSERT_TRUE(seval_to_FontDefinition(
      eval("({strokeEnabled: true, strokeStyle: {r: 1, g: 2, b: 3}, lineWidth: 3,"
           " strokeAlpha: 300})"),
      &font));
  EXPECT_EQ(font.stroke.color, gale::Color3B(1, 2, 3));
  EXPECT_EQ(font.stroke.size, 3.0f);
  EXPECT_EQ(font.stroke.alpha, 44);

  font.fontName = "Kept";
  // A value that is no object is refused before anything is written, so the old name survives. The
  // point and colour readers differ here: they store a fallback when they refuse.
  EXPECT_FALSE(seval_to_FontDefinition(eval("'Arial'"), &font));
  EXPECT_EQ(font.fontName, "Kept");
}

TEST_F(Conversions, FontDefinitionWriterGivesAllSixteenProperties) {
  gale::FontDefinition font;
  font.fontName = "Mono";
  font.fontSize = 18;
  font.alignment = gale::TextHAlignment::RIGHT;
  font.vertAlignment = gale::TextVAlignment::BOTTOM;
  font.fontFillColor = gale::Color3B(1, 2, 3);
  font.dimensions = gale::Size(10, 20);
  // Set while the stroke stays disabled: the writer gives the stroke and shadow properties whether
  // or not their block is enabled.
  font.stroke.alpha = 128;
  se::Value out;
  ASSERT_TRUE(FontDefinition_to_seval(font, &out));
  EXPECT_EQ(json(out),
            R"({"fontName":"Mono","fontSize":18,"textAlign":2,"verticalAlign":2,)"
            R"("fillStyle":{"r":1,"g":2,"b":3,"a":255},"boundingWidth":10,"boundingHeight":20,)"
            R"("shadowEnabled":false,"shadowOffsetX":0,"shadowOffsetY":0,"shadowBlur":0,)"
            R"("shadowOpacity":0,"strokeEnabled":false,"strokeStyle":{"r":0,"g":0,"b":0,"a":255},)"
            R"("lineWidth":0,"strokeAlpha":128})");
}

TEST_F(Conversions, TTFConfigKeepsItsGlyphTextAlive) {
  // Declared outside the block below, so the configuration outlives the script value it was read
  // from.
  gale::TTFConfig config;
  {
    // The glyph text is joined at run time. 259 wraps to 3, the custom collection, which is what
    // makes customGlyphs count; the outline size of 2.9 becomes 2.
    se::Value value = eval(
        "({fontFilePath: 'fonts/a.ttf', fontSize: 24, outlineSize: 2.9,"
        " glyphs: 259, customGlyphs: 'abc' + 'def', distanceFieldEnable: true})");
    ASSERT_TRUE(seval_to_TTFConfig(value, &config));
  }
  // The script object is no longer held by value at this point. If customGlyphs, a bare pointer,
  // led into script memory, a collection could free the text.
  se::ScriptEngine::getInstance()->garbageCollect();
  gale::TTFConfig other;
  // A second text is read before the first is checked, so a single buffer shared by all
  // conversions would show up as 'xyz' in config.
  ASSERT_TRUE(seval_to_TTFConfig(eval("({glyphs: 3, customGlyphs: 'xyz'})"), &other));
  EXPECT_EQ(config.fontFilePath, "fonts/a.ttf");
  EXPECT_EQ(config.fontSize, 24.0f);
  EXPECT_EQ(config.outlineSize, 2);
  EXPECT_EQ(config.glyphs, gale::GlyphCollection::CUSTOM);
  EXPECT_TRUE(config.distanceFieldEnabled);
  ASSERT_NE(config.customGlyphs, nullptr);
  EXPECT_STREQ(config.customGlyphs, "abcdef");
  EXPECT_STREQ(other.customGlyphs, "xyz");

  // Custom text without the custom collection, and mistyped properties, change nothing else.
  gale::TTFConfig plain("keep.ttf", 12.0f);
  // 1 selects NEHE, so the custom text is not taken and the pointer leads to an empty string, not
  // to null. The string '20' is no number, so the size of 12 stays.
  ASSERT_TRUE(
      seval_to_TTFConfig(eval("({glyphs: 1, customGlyphs: 'abc', fontSize: '20'})"), &plain));
  EXPECT_EQ(plain.glyphs, gale::GlyphCollection::NEHE);
  ASSERT_NE(plain.customGlyphs, nullptr);
  EXPECT_STREQ(plain.customGlyphs, "");
  EXPECT_EQ(plain.fontSize, 12.0f);
  EXPECT_EQ(plain.fontFilePath, "keep.ttf");

  // This refusal is reported on standard output, whereas the matrix reader reports on standard
  // error, so the other stream is captured.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(seval_to_TTFConfig(eval("5"), &plain));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "jsb: ERROR: File src/bindings/manual/jsb_conversions.cpp: Line: 1165, Function: "
            "seval_to_TTFConfig\nError processing arguments\n");
  EXPECT_EQ(plain.fontFilePath, "keep.ttf");
}

// ---- Throwing getters --------------------------------------------------------------------------

TEST_F(Conversions, AThrowingGetterFailsTheConversionAndLeavesNoException) {
  // One object serves several readers, each meeting a getter of its own: y for the point, length
  // for the vector, fontName for the font and src for the blend function. x is good, so the point
  // reader fails in the middle of its work.
  const char* kThrows =
      "({x: 1, get y() { throw new Error('boom'); }, get length() { throw 1; },"
      " get fontName() { throw 2; }, get src() { throw 3; }})";
  se::Value value = eval(kThrows);
  // Captured over the whole block to show that a throwing getter fails the conversion without any
  // message.
  testing::internal::CaptureStderr();
  {
    // A handler around all the calls. An exception that a conversion let through would be caught
    // here, and the HasCaught check at the end of the block would see it.
    v8::TryCatch outer(isolate());
    gale::Vec2 point(1, 1);
    EXPECT_FALSE(seval_to_Vec2(value, &point));
    EXPECT_EQ(point, gale::Vec2::ZERO);
    std::vector<int> ints{5};
    EXPECT_FALSE(seval_to_std_vector_int(value, &ints));
    EXPECT_TRUE(ints.empty());
    gale::FontDefinition font;
    font.fontName = "Kept";
    // The font keeps its old name, while the point, the vector and the map are reset by the same
    // kind of failure.
    EXPECT_FALSE(seval_to_FontDefinition(value, &font));
    EXPECT_EQ(font.fontName, "Kept");
    gale::BlendFunc blend;
    EXPECT_FALSE(seval_to_BlendFunc(value, &blend));
    gale::ValueMap map;
    EXPECT_FALSE(seval_to_gevaluemap(value, &map));
    EXPECT_TRUE(map.empty());
    std::map<std::string, std::string> strings;
    EXPECT_FALSE(seval_to_std_map_string_string(value, &strings));
    gale::Value any;
    // Two good elements come first, so the failure is found inside a nested object after part of
    // the array was read. The property is marked enumerable because defineProperty hides it by
    // default and the key listing would then skip the getter.
    EXPECT_FALSE(seval_to_gevalue(eval("[1, 2].map(function(v) { return v; })"
                                       ".concat([Object.defineProperty({}, 'a', {enumerable: true,"
                                       " get: function() { throw 4; }})])"),
                                  &any));
    // Proxies whose traps throw: the existence test, the key list, the element read.
    EXPECT_FALSE(seval_to_Vec2(eval("new Proxy({}, {has: function() { throw 5; }})"), &point));
    EXPECT_FALSE(seval_to_gevalue(eval("new Proxy({}, {ownKeys: function() { throw 6; }})"), &any));
    // The trap throws for the key '0' alone, so length is read normally and the failure comes from
    // the element.
    std::vector<float> floats;
    EXPECT_FALSE(seval_to_std_vector_float(
        eval("new Proxy({length: 1}, {get: function(t, k) { if (k === '0') throw 7;"
             " return t[k]; }})"),
        &floats));
    EXPECT_FALSE(outer.HasCaught());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The engine goes on as before.
  EXPECT_EQ(eval("1 + 1").toNumber(), 2.0);
}

// ---- gale::Value ---------------------------------------------------------------------------

TEST_F(Conversions, ScriptValuesBecomeGaleValues) {
  using T = gale::Value::Type;
  gale::Value v;
  ASSERT_TRUE(seval_to_gevalue(eval("3"), &v));
  // Every script number becomes a DOUBLE, whole numbers too. Code that compares types after a
  // round trip has to allow for this.
  EXPECT_EQ(v.getType(), T::DOUBLE);
  EXPECT_EQ(v.asDouble(), 3.0);

  ASSERT_TRUE(seval_to_gevalue(eval("[1, 's', true]"), &v));
  ASSERT_EQ(v.getType(), T::VECTOR);
  ASSERT_EQ(v.asValueVector().size(), 3u);
  EXPECT_EQ(v.asValueVector()[0].getType(), T::DOUBLE);
  EXPECT_EQ(v.asValueVector()[1], gale::Value("s"));
  EXPECT_EQ(v.asValueVector()[2], gale::Value(true));

  ASSERT_TRUE(seval_to_gevalue(eval("({a: {b: null}})"), &v));
  ASSERT_EQ(v.getType(), T::MAP);
  // A reference into v, valid until v is assigned again below.
  const gale::Value& a = v.asValueMap().at("a");
  ASSERT_EQ(a.getType(), T::MAP);
  EXPECT_EQ(a.asValueMap().at("b").getType(), T::NONE);

  // Given a value first, so the null result shows that undefined overwrites it.
  v = gale::Value(5);
  ASSERT_TRUE(seval_to_gevalue(eval("undefined"), &v));
  EXPECT_TRUE(v.isNull());

  // A hole in the array becomes an empty value and keeps its place, so later elements do not move
  // up.
  ASSERT_TRUE(seval_to_gevalue(eval("[1, , 3]"), &v));
  ASSERT_EQ(v.asValueVector().size(), 3u);
  EXPECT_TRUE(v.asValueVector()[1].isNull());

  // A function is treated as an object and gives a map.
  ASSERT_TRUE(seval_to_gevalue(eval("(function f() {})"), &v));
  EXPECT_EQ(v.getType(), T::MAP);

  // A shared, non-cyclic object is read once per place it appears.
  ASSERT_TRUE(seval_to_gevalue(eval("(function() { var s = {n: 1}; return [s, {s: s}]; })()"), &v));
  EXPECT_EQ(v.asValueVector()[0], v.asValueVector()[1].asValueMap().at("s"));
}

TEST_F(Conversions, GaleValueReadingStopsAtCyclesDepthAndSize) {
  // Each expression would make an unguarded recursive reader run without end, very deep or very
  // long. The array of length 4294967295, the longest script allows, consists of holes, so its
  // length alone must count as too many values.
  const struct {
    const char* expression;
    const char* message;
  } cases[] = {
      {"(function() { var a = {k: [1]}; a.k.push(a); return a; })()", "the value contains itself"},
      {"(function() { var a = []; a.push(a); return a; })()", "the value contains itself"},
      {"(function() { var v = 1; for (var i = 0; i < 65; ++i) v = [v]; return v; })()",
       "nesting deeper than 64 levels"},
      {"new Array(4294967295)", "more values than the conversion takes"},
      // Shared arrays doubling at every level: 2^40 values if followed to the end.
      {"(function() { var a = [1]; for (var i = 0; i < 40; ++i) a = [a, a]; return a; })()",
       "more values than the conversion takes"},
  };
  for (const auto& c : cases) {
    gale::Value v(1.0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(seval_to_gevalue(eval(c.expression), &v)) << c.expression;
    // Taken before the checks, since one capture must end before the next round can start another.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(v.isNull()) << c.expression;
    // rfind with start position 0 can match at the beginning alone, so this tests the prefix.
    EXPECT_EQ(err.rfind("E/jsbridge (", 0), 0u) << err;
    EXPECT_NE(err.find("src/bindings/manual/jsb_conversions.cpp"), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // One line, however deep the failure was found.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  }
  gale::Value v;
  // The accepted side of the depth limit: 64 nested arrays pass where 65 were refused above.
  EXPECT_TRUE(seval_to_gevalue(
      eval("(function() { var v = 1; for (var i = 0; i < 64; ++i) v = [v]; return v; })()"), &v));
  gale::ValueVector vector;
  // A large flat array stays within the limit on the number of values.
  EXPECT_TRUE(seval_to_gevaluevector(eval("new Array(100000).fill(0.5)"), &vector));
  EXPECT_EQ(vector.size(), 100000u);
}

TEST_F(Conversions, GaleValuesBecomeScriptValues) {
  se::Value out;
  ASSERT_TRUE(gevalue_to_seval(gale::Value(-5), &out));
  EXPECT_TRUE(scriptTrue(out, "out === -5"));
  // The top of the unsigned range keeps its value and does not turn into -1.
  ASSERT_TRUE(gevalue_to_seval(gale::Value(4294967295u), &out));
  EXPECT_TRUE(scriptTrue(out, "out === 4294967295"));
  ASSERT_TRUE(gevalue_to_seval(gale::Value(0.5f), &out));
  EXPECT_TRUE(scriptTrue(out, "out === 0.5"));
  // An empty value is written as null. Script's undefined, read as an empty value, therefore comes
  // back as null.
  ASSERT_TRUE(gevalue_to_seval(gale::Value(), &out));
  EXPECT_TRUE(scriptTrue(out, "out === null"));
  ASSERT_TRUE(gevalue_to_seval(gale::Value("t"), &out));
  EXPECT_TRUE(scriptTrue(out, "out === 't'"));

  se::Value kept(7);
  testing::internal::CaptureStderr();
  // The byte type has no script form here. The writer refuses it and leaves the out value alone,
  // so kept is still 7.
  EXPECT_FALSE(gevalue_to_seval(gale::Value(static_cast<unsigned char>(9)), &kept));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "E/jsbridge (1449): Could not the way to convert gale::Value::Type (1) type!");
  EXPECT_EQ(kept.toNumber(), 7.0);

  testing::internal::CaptureStderr();
  // One bad element fails the whole vector: out becomes undefined instead of an array holding the
  // good first element.
  EXPECT_FALSE(gevaluevector_to_seval(
      gale::ValueVector{gale::Value(1), gale::Value(static_cast<unsigned char>(9))}, &out));
  // Ends the capture and drops the text, which was checked for the single value above.
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(out.isUndefined());

  // An entry with an empty key is left out of the script object.
  ASSERT_TRUE(
      gevaluemap_to_seval(gale::ValueMap{{"k", gale::Value(1)}, {"", gale::Value(2)}}, &out));
  EXPECT_EQ(json(out), R"({"k":1})");
  // The integer key becomes a property name, with its sign.
  ASSERT_TRUE(gevaluemapintkey_to_seval(gale::ValueMapIntKey{{-3, gale::Value("x")}}, &out));
  EXPECT_EQ(json(out), R"({"-3":"x"})");
}

TEST_F(Conversions, NestedGaleValuesRoundTrip) {
  // The numbers in this tree are doubles because script numbers come back as DOUBLE, which lets
  // the result be compared with the original.
  gale::ValueMap inner{{"deep", gale::Value(gale::ValueVector{gale::Value(), gale::Value(2.5)})}};
  gale::ValueMap map{
      {"list", gale::Value(gale::ValueVector{gale::Value(1.0), gale::Value("two"),
                                             gale::Value(true), gale::Value(inner)})},
      {"n", gale::Value(-0.25)},
      {"name", gale::Value("velquist")}};
  se::Value out;
  ASSERT_TRUE(gevalue_to_seval(gale::Value(map), &out));
  EXPECT_TRUE(scriptTrue(out, "out.list[3].deep[1] === 2.5 && out.list[3].deep[0] === null"));
  // Stress the collector while the tree is held only by script.
  global()->setProperty("held", out);
  // From here on the global property is the one holder of the tree, so the collection below has to
  // find the nested values through it.
  out.setUndefined();
  se::ScriptEngine::getInstance()->garbageCollect();
  gale::Value back;
  ASSERT_TRUE(seval_to_gevalue(eval("held"), &back));
  EXPECT_EQ(back, gale::Value(map));
}

TEST_F(Conversions, MapReadersKeepFirstEntriesAndIntKeysNeedDigits) {
  using T = gale::Value::Type;
  gale::ValueMapIntKey intMap;
  // The name 'x' is not a number and is skipped without failing the read. '02' is read as decimal
  // digits and gives key 2.
  ASSERT_TRUE(seval_to_gevaluemapintkey(eval("({1: 1, x: 2, '02': 3})"), &intMap));
  ASSERT_EQ(intMap.size(), 2u);
  EXPECT_EQ(intMap.at(1), gale::Value(1.0));
  EXPECT_EQ(intMap.at(2), gale::Value(3.0));
  EXPECT_EQ(intMap.at(2).getType(), T::DOUBLE);

  // Needed because the reader adds to the map and lets entries already there win; the old keys
  // would distort the count.
  intMap.clear();
  // Index names come first in script's own order, so "7" is met before "007".
  ASSERT_TRUE(seval_to_gevaluemapintkey(
      eval("({'007': 'b', 7: 'a', '': 'e', '-1': 'n', '1.5': 'f', '99999999999': 'big'})"),
      &intMap));
  // Two entries remain of six. '007' gives 7, which is already taken, and the empty name gives 0.
  // A sign, a decimal point and a number too large for an int are skipped.
  EXPECT_EQ(intMap.size(), 2u);
  EXPECT_EQ(intMap.at(7), gale::Value("a"));
  EXPECT_EQ(intMap.at(0), gale::Value("e"));

  intMap[4] = gale::Value(1);
  // null is accepted and means an empty map, so the entry put in before is removed.
  EXPECT_TRUE(seval_to_gevaluemapintkey(eval("null"), &intMap));
  EXPECT_TRUE(intMap.empty());

  gale::ValueMap map{{"a", gale::Value(1)}};
  // The entry for a was there first and keeps its value of 1; b is new and is added.
  ASSERT_TRUE(seval_to_gevaluemap(eval("({a: 2, b: 3})"), &map));
  EXPECT_EQ(map.at("a"), gale::Value(1));
  EXPECT_EQ(map.at("b"), gale::Value(3.0));
  // A number is refused, and the map is emptied as well, so both success with null and failure
  // leave nothing behind.
  EXPECT_FALSE(seval_to_gevaluemap(eval("5"), &map));
  EXPECT_TRUE(map.empty());
  map["z"] = gale::Value(1);
  EXPECT_TRUE(seval_to_gevaluemap(eval("null"), &map));
  EXPECT_TRUE(map.empty());

  std::map<std::string, std::string> strings{{"a", "kept"}};
  // Values of other types are turned into text, so true gives "true". The existing entry for a is
  // kept here; after the clear below, the same name gives "1".
  ASSERT_TRUE(seval_to_std_map_string_string(eval("({a: 1, b: true, c: 0.5})"), &strings));
  EXPECT_EQ(strings,
            (std::map<std::string, std::string>{{"a", "kept"}, {"b", "true"}, {"c", "0.5"}}));
  strings.clear();
  ASSERT_TRUE(seval_to_std_map_string_string(eval("({a: 1, b: true})"), &strings));
  EXPECT_EQ(strings, (std::map<std::string, std::string>{{"a", "1"}, {"b", "true"}}));
  EXPECT_FALSE(seval_to_std_map_string_string(eval("'x'"), &strings));
  EXPECT_TRUE(strings.empty());

  se::Value out;
  // The empty key is dropped as in the ValueMap writer. The others come out sorted, because
  // std::map keeps its keys in order.
  ASSERT_TRUE(std_map_string_string_to_seval({{"", "x"}, {"k", "v"}, {"a", "1"}}, &out));
  EXPECT_EQ(json(out), R"({"a":"1","k":"v"})");
}

TEST_F(Conversions, ValueVectorReadersAppendAndNeedAnArray) {
  gale::ValueVector vector{gale::Value("old")};
  // Elements are added behind those already present, so a caller that reuses a vector must clear
  // it first.
  ASSERT_TRUE(seval_to_gevaluevector(eval("[1, 'b']"), &vector));
  ASSERT_EQ(vector.size(), 3u);
  EXPECT_EQ(vector[0], gale::Value("old"));
  // Having length and indexes is not enough for this reader. The refusal also discards the three
  // elements read before.
  EXPECT_FALSE(seval_to_gevaluevector(eval("({length: 2, 0: 1, 1: 2})"), &vector));
  EXPECT_TRUE(vector.empty());

  se::ValueList args;
  args.emplace_back(1.5);
  args.emplace_back("s");
  args.push_back(eval("[true]"));
  // The vector is empty after the refusal, so 3 counts the arguments alone. The array argument
  // stays one nested vector and is not spread out.
  ASSERT_TRUE(seval_to_gevaluevector_from_args(args, &vector));
  ASSERT_EQ(vector.size(), 3u);
  EXPECT_EQ(vector[2].asValueVector()[0], gale::Value(true));
}

// ---- Standard vectors -------------------------------------------------------------------------

TEST_F(Conversions, PlainVectorReaders) {
  std::vector<std::string> strings{"old"};
  // One element that is no string fails the whole read and clears the vector, the old content
  // included.
  EXPECT_FALSE(seval_to_std_vector_string(eval("['a', 1]"), &strings));
  EXPECT_TRUE(strings.empty());
  EXPECT_TRUE(seval_to_std_vector_string(eval("[]"), &strings));
  EXPECT_TRUE(strings.empty());
  strings = {"old"};
  EXPECT_TRUE(seval_to_std_vector_string(eval("['a', 'b']"), &strings));
  EXPECT_EQ(strings, (std::vector<std::string>{"old", "a", "b"}));

  std::vector<int> ints;
  // Elements are read more loosely than single values: null and undefined give 0 here, while
  // seval_to_int32 refuses them.
  EXPECT_TRUE(seval_to_std_vector_int(eval("[1.9, -1.9, true, null, undefined]"), &ints));
  EXPECT_EQ(ints, (std::vector<int>{1, -1, 1, 0, 0}));
  ints.clear();
  // Typed arrays are accepted, unlike in the matrix reader.
  EXPECT_TRUE(seval_to_std_vector_int(eval("new Int32Array([5, -6])"), &ints));
  EXPECT_EQ(ints, (std::vector<int>{5, -6}));
  // These cover a missing length, a length that is a string, a length far too large, and a value
  // that is no object. Each must clear the vector, which is filled again before every call.
  for (const char* refused : {"({})", "({length: '2'})", "({length: 4294967295})", "7"}) {
    ints = {1};
    EXPECT_FALSE(seval_to_std_vector_int(eval(refused), &ints)) << refused;
    EXPECT_TRUE(ints.empty()) << refused;
  }

  std::vector<float> floats;
  // Here true gives 1 and null gives 0, though the single float reader refuses booleans.
  EXPECT_TRUE(seval_to_std_vector_float(eval("[0.5, true, null]"), &floats));
  EXPECT_EQ(floats, (std::vector<float>{0.5f, 1.0f, 0.0f}));

  std::vector<gale::Vec2> points;
  EXPECT_TRUE(seval_to_std_vector_Vec2(eval("[{x: 1, y: 2}]"), &points));
  EXPECT_EQ(points, (std::vector<gale::Vec2>{{1, 2}}));
  // The first point is good and the second lacks y. The failure removes both that point and the
  // one left from the read before.
  EXPECT_FALSE(seval_to_std_vector_Vec2(eval("[{x: 1, y: 2}, {x: 3}]"), &points));
  EXPECT_TRUE(points.empty());
}

TEST_F(Conversions, PlainVectorWriters) {
  se::Value out;
  ASSERT_TRUE(std_vector_int_to_seval({1, -2, 3}, &out));
  EXPECT_EQ(json(out), "[1,-2,3]");
  ASSERT_TRUE(std_vector_float_to_seval({0.5f, 0.25f}, &out));
  EXPECT_EQ(json(out), "[0.5,0.25]");
  // An empty string is kept as an element, whereas the map writers drop an entry whose key is
  // empty.
  ASSERT_TRUE(std_vector_string_to_seval({"a", ""}, &out));
  EXPECT_EQ(json(out), R"(["a",""])");
  // An empty vector still gives a real array, so script can loop over it without a check.
  ASSERT_TRUE(std_vector_int_to_seval({}, &out));
  EXPECT_TRUE(scriptTrue(out, "Array.isArray(out) && out.length === 0"));
}

}  // namespace
