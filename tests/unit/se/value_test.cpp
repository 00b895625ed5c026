// se::Value: kinds, conversions, display strings, and the reference and root counts that a
// value holding an object owns.
#include <cstdint>
#include <string>
#include <utility>

#include "se_fixture.h"

namespace {

using se::Value;
using se_test::EngineTest;
using Type = se::Value::Type;

// ---- kinds and display strings (no engine needed) ------------------------------------------

struct KindCase {
  // Labels the row in failure output through SCOPED_TRACE, since the rows of the table share the
  // same two checks.
  const char* what;
  Value value;
  Type type;
  const char* display;
};

// Walks one table of constructor calls. Numbers print with up to 17 significant digits, which is
// enough to read the same double back: 0.1 shows as 0.10000000000000001, while 0.5, being exact in
// binary, stays 0.5.
TEST(Value, ConstructorsGiveTheirKindAndDisplayString) {
  // The null pointers are typed variables because the pointer's type selects the text or the
  // object constructor. Both must end as Null, not as an empty String or an Object without a
  // target.
  const char* nullText = nullptr;
  se::Object* nullObject = nullptr;
  const KindCase cases[] = {
      {"default", Value(), Type::Undefined, "undefined"},
      {"bool", Value(true), Type::Boolean, "true"},
      {"uint8", Value(static_cast<uint8_t>(200)), Type::Number, "200"},
      {"int32", Value(static_cast<int32_t>(-5)), Type::Number, "-5"},
      {"uint32 above 2^31", Value(static_cast<uint32_t>(3000000000u)), Type::Number, "3000000000"},
      {"float", Value(0.5f), Type::Number, "0.5"},
      {"double 0.1", Value(0.1), Type::Number, "0.10000000000000001"},
      {"double 1/3", Value(1.0 / 3.0), Type::Number, "0.33333333333333331"},
      {"double 1e21", Value(1e21), Type::Number, "1e+21"},
      {"char*", Value("text"), Type::String, "text"},
      {"empty char*", Value(""), Type::String, ""},
      {"std::string", Value(std::string("abc")), Type::String, "abc"},
      {"null char*", Value(nullText), Type::Null, "null"},
      {"null object", Value(nullObject, true), Type::Null, "null"},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.value.getType(), c.type);
    EXPECT_EQ(c.value.toDisplayString(), c.display);
  }
  EXPECT_TRUE(Value::Null.isNull());
  EXPECT_TRUE(Value::Undefined.isUndefined());
  EXPECT_TRUE(se::EmptyValueList.empty());
}

TEST(Value, NullPointerSettersGiveNull) {
  Value text("held");
  text.setString(static_cast<const char*>(nullptr));
  EXPECT_TRUE(text.isNull());
  EXPECT_EQ(text.toString(), "");  // no string is owned any more

  Value number(1.0);
  // The root flag is passed as true, but with no object there is nothing to root, so it must read
  // back as false.
  number.setObject(static_cast<se::Object*>(nullptr), true);
  EXPECT_TRUE(number.isNull());
  EXPECT_FALSE(number.isAutoRootUnroot());
}

TEST(Value, SettersAndGettersConvertNumbers) {
  struct Case {
    double number;
    int32_t asInt32;
    uint32_t asUint32;
    int8_t asInt8;
    uint16_t asUint16;
  };
  const Case cases[] = {
      {2.9, 2, 2u, 2, 2},
      {-2.9, -2, 4294967294u, -2, 65534},
      {300.7, 300, 300u, 44, 300},
      {-0.5, 0, 0u, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Value v(c.number);
    EXPECT_EQ(v.toInt32(), c.asInt32);
    // The long getters are held to the 32-bit expectations, so a platform with a 64-bit long must
    // give the same numbers.
    EXPECT_EQ(v.toLong(), c.asInt32);
    EXPECT_EQ(v.toUint32(), c.asUint32);
    EXPECT_EQ(v.toUlong(), c.asUint32);
    EXPECT_EQ(v.toInt8(), c.asInt8);
    EXPECT_EQ(v.toUint16(), c.asUint16);
  }
  EXPECT_EQ(Value(true).toNumber(), 1.0);
  EXPECT_EQ(Value(false).toNumber(), 0.0);

  Value v;
  // One above the largest int32: a setter that passed through a signed type would store
  // -2147483648.
  v.setUint32(0x80000000u);
  EXPECT_EQ(v.toNumber(), 2147483648.0);
  v.setUlong(0xFFFFFFFFu);
  EXPECT_EQ(v.toNumber(), 4294967295.0);
  v.setInt8(-128);
  EXPECT_EQ(v.toNumber(), -128.0);
  v.setUint16(65535);
  EXPECT_EQ(v.toNumber(), 65535.0);
  v.setFloat(0.1f);
  // Widening 0.1f gives the double nearest to that float, not 0.1, so the expectation is the cast
  // value; narrowing it again returns the exact float.
  EXPECT_EQ(v.toNumber(), static_cast<double>(0.1f));
  EXPECT_EQ(v.toFloat(), 0.1f);
}

TEST(Value, CopyAndMoveOfStrings) {
  Value a("first");
  Value b(a);
  EXPECT_EQ(b.toString(), "first");
  // An assignment that freed its old text before copying would read freed memory here.
  b = b;  // self-assignment keeps the text
  EXPECT_EQ(b.toString(), "first");
  a.setString("changed");
  EXPECT_EQ(b.toString(), "first");  // the copy owns its own text

  Value c(std::move(a));
  EXPECT_EQ(c.toString(), "changed");
  EXPECT_TRUE(a.isUndefined());  // NOLINT(bugprone-use-after-move): the moved-from state is defined

  Value number(4.0);
  number = c;  // String replaces Number
  EXPECT_EQ(number.toString(), "changed");
  number = Value(7.0);
  EXPECT_EQ(number.toNumber(), 7.0);
}

// ---- values holding objects -----------------------------------------------------------------

class ValueObjectTest : public EngineTest {
 protected:
  // The engine must be up before the object is made, because the object lives in its isolate.
  // Creation hands the test one reference, the baseline that the counts below start from.
  void SetUp() override {
    EngineTest::SetUp();
    object = se::Object::createPlainObject();
    ASSERT_NE(object, nullptr);
  }
  // Values local to a test body are destroyed before this runs, so a count other than 1 means that
  // one of them leaked or over-released. The object is let go while the engine still exists.
  void TearDown() override {
    EXPECT_EQ(object->getRefCount(), 1);  // only the test's own reference is left
    object->decRef();
    EngineTest::TearDown();
  }
  // `refs` includes the test's own reference: one value holding the object makes it 2. `roots`
  // counts only the rooting holders.
  void expectCounts(int32_t refs, uint32_t roots) {
    EXPECT_EQ(object->getRefCount(), refs);
    EXPECT_EQ(object->rootCount(), roots);
    // A root makes the V8 handle strong with exactly one strong reference.
    EXPECT_EQ(object->handleWrapper()->refs(), roots > 0 ? 1 : 0);
  }
  se::Object* object = nullptr;
};

// Every rooting value adds one reference and one root to the baseline of (1, 0): a gives (2, 1), b
// (3, 2) and c (4, 3). Leaving the inner scope drops b and c together, leaving the outer one drops
// a.
TEST_F(ValueObjectTest, CopyRootsOnceMoreAndDestroyingBothUnrootsTwice) {
  {
    Value a(object, true);
    expectCounts(2, 1);
    {
      Value b(a);
      expectCounts(3, 2);
      EXPECT_TRUE(b.isAutoRootUnroot());
      Value c;
      c = b;
      expectCounts(4, 3);
    }
    expectCounts(2, 1);
  }
  expectCounts(1, 0);

  // Without the flag a copy takes a reference and no root.
  Value plain(object, false);
  // Two plain holders beside the test's reference make 3 references, and the handle stays weak
  // with no roots.
  Value copy(plain);
  expectCounts(3, 0);
}

TEST_F(ValueObjectTest, MoveLeavesTheSourceUndefinedAndCountsUnchanged) {
  Value a(object, true);
  expectCounts(2, 1);
  Value b(std::move(a));
  EXPECT_TRUE(a.isUndefined());  // NOLINT(bugprone-use-after-move)
  // The flag has to leave the source with the object; otherwise destroying the source would give
  // back a root that now belongs to the target.
  EXPECT_FALSE(a.isAutoRootUnroot());
  EXPECT_EQ(b.toObject(), object);
  EXPECT_TRUE(b.isAutoRootUnroot());
  expectCounts(2, 1);

  Value c;
  c = std::move(b);
  EXPECT_TRUE(b.isUndefined());  // NOLINT(bugprone-use-after-move)
  expectCounts(2, 1);

  // Moving onto a value that holds another object gives that object back.
  se::Object* other = se::Object::createPlainObject();
  Value d(other, true);
  EXPECT_EQ(other->getRefCount(), 2);
  // d first held `other` with a reference and a root, so the move must return both, taking it from
  // (2, 1) to (1, 0), while the count of the object moved in stays the same.
  d = std::move(c);
  EXPECT_EQ(other->getRefCount(), 1);
  EXPECT_EQ(other->rootCount(), 0u);
  expectCounts(2, 1);
  other->decRef();
}

// The value keeps its single reference throughout, so the reference count stays at 2 while the
// root goes 0, 1, 1, 0, 1. Only setUndefined ends the hold and returns both.
TEST_F(ValueObjectTest, SettingTheHeldObjectAgainTogglesOnlyTheRoot) {
  Value v(object, false);
  expectCounts(2, 0);
  v.setObject(object, true);
  expectCounts(2, 1);
  v.setObject(object, true);  // flag stays on: no second root
  expectCounts(2, 1);
  v.setObject(object, false);
  expectCounts(2, 0);
  v.setObject(object, true);
  expectCounts(2, 1);
  v.setUndefined();
  expectCounts(1, 0);
}

TEST_F(ValueObjectTest, ReplacingOrNullingTheObjectGivesBackWhatWasTaken) {
  se::Object* other = se::Object::createPlainObject();
  Value v(object, true);
  // The release follows the old flag and the new hold follows the new one: `object` loses a
  // reference and a root, `other` gains a reference only.
  v.setObject(other, false);
  expectCounts(1, 0);
  EXPECT_EQ(other->getRefCount(), 2);
  v.setObject(object, true);
  expectCounts(2, 1);
  EXPECT_EQ(other->getRefCount(), 1);
  v.setObject(static_cast<se::Object*>(nullptr), true);
  EXPECT_TRUE(v.isNull());
  expectCounts(1, 0);
  v.setObject(object, true);
  v.setString("text");  // leaving the Object kind releases too
  expectCounts(1, 0);
  other->decRef();

  // The holder accounts for one reference and one root, and the value adds one of each. `held` is
  // declared later and so destroyed first, while the holder still keeps the object alive.
  se::RootedObjectHolder holder(se::Object::createPlainObject());
  Value held(holder, true);
  EXPECT_EQ(held.toObject(), holder.get());
  EXPECT_EQ(holder->rootCount(), 2u);
  EXPECT_EQ(holder->getRefCount(), 2);
}

TEST_F(ValueObjectTest, DisplayStringOfObjects) {
  struct Case {
    const char* script;
    const char* display;
  };
  // Apart from plain objects and buffers, which show their tag, the text is what script's own
  // toString gives: arrays and typed arrays join their elements with commas, functions show their
  // source.
  const Case cases[] = {
      {"new ArrayBuffer(8)", "[object ArrayBuffer]"},
      {"({a: 1})", "[object Object]"},
      {"[1, 'x', 2.5]", "1,x,2.5"},
      {"new Int16Array([3, -4])", "3,-4"},
      {"(function f(a) { return a; })", "function f(a) { return a; }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Value v = eval(c.script);
    ASSERT_TRUE(v.isObject());
    EXPECT_TRUE(v.isAutoRootUnroot());  // values made from script root their object
    EXPECT_EQ(v.toDisplayString(), c.display);
  }
  se::Object* buffer = se::Object::createArrayBufferObject(nullptr, 4);
  // The temporary value ends with this statement, so the decRef below gives back the last
  // reference, the one from creation.
  EXPECT_EQ(Value(buffer).toDisplayString(), "[object ArrayBuffer]");
  buffer->decRef();
}

TEST_F(ValueObjectTest, ScriptValuesConvertToTheirKinds) {
  struct Case {
    const char* script;
    Type type;
    const char* display;
  };
  const Case cases[] = {
      {"null", Type::Null, "null"},
      {"0.1 + 0.2", Type::Number, "0.30000000000000004"},
      {"'h\\u00e9'", Type::String, "h\xc3\xa9"},
      {"1 < 2", Type::Boolean, "true"},
      {"void 0", Type::Undefined, "undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Value v = eval(c.script);
    EXPECT_EQ(v.getType(), c.type);
    EXPECT_EQ(v.toDisplayString(), c.display);
  }
}

}  // namespace
