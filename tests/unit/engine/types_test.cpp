/*
 * Checks the engine's basic value types and reference-counted holders, from colours and variant
 * values to byte buffers, containers, touches and the script engine manager. Objects made with new
 * start at one reference and are released by hand, so the expected counts are that one plus
 * whatever the containers hold. Two helper types raise a counter owned by the test when they are
 * destroyed, which shows when deletion really happens; the counter must outlive them. The touch
 * and script tests change process-wide settings and reset them before ending, since later tests
 * would otherwise see them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/Acceleration.h"
#include "engine/base/Data.h"
#include "engine/base/DesignSize.h"
#include "engine/base/Map.h"
#include "engine/base/ScriptSupport.h"
#include "engine/base/Touch.h"
#include "engine/base/Types.h"
#include "engine/base/Value.h"
#include "engine/base/Vector.h"

namespace {

using gale::Color3B;
using gale::Color4B;
using gale::Color4F;
using gale::Value;
using gale::ValueMap;
using gale::ValueVector;

TEST(Colors, ConversionsBetweenForms) {
  // Bytes map to floats by dividing by 255, so 51 becomes 0.2; a colour without alpha becomes
  // opaque.
  EXPECT_EQ(Color4F(Color3B(255, 0, 51)), Color4F(1.0f, 0.0f, 0.2f, 1.0f));
  EXPECT_EQ(Color4F(Color4B(0, 255, 0, 51)), Color4F(0.0f, 1.0f, 0.0f, 0.2f));
  // Going back, values are clamped to 0 to 1 and rounded: 0.5 is 127.5 and becomes 128, 1.5
  // becomes 255 and -1 becomes 0.
  EXPECT_EQ(Color4B(Color4F(0.5f, 1.5f, -1.0f, 0.2f)), Color4B(128, 255, 0, 51));
  EXPECT_EQ(Color3B(Color4B(1, 2, 3, 4)), Color3B(1, 2, 3));
  EXPECT_EQ(Color4B(Color3B::BLUE, 7), Color4B(0, 0, 255, 7));
  EXPECT_EQ(Color3B::WHITE, Color3B(255, 255, 255));
  EXPECT_EQ(Color4B::BLACK, Color4B(0, 0, 0, 255));
  EXPECT_EQ(Color4F::BLACK, Color4F(0, 0, 0, 1));
  // Blend factors are pinned as plain numbers, so renumbering a constant fails here even if its
  // name stays the same.
  EXPECT_EQ(gale::BlendFunc::DISABLE.src, 1u);
  EXPECT_EQ(gale::BlendFunc::DISABLE.dst, 0u);
  EXPECT_EQ(gale::BlendFunc::ALPHA_NON_PREMULTIPLIED.src, 0x0302u);
  EXPECT_EQ(gale::BlendFunc::ALPHA_PREMULTIPLIED.dst, 0x0303u);
}

TEST(Types, DefaultsOfTextStructures) {
  gale::FontDefinition font;
  EXPECT_EQ(font.fontFillColor, Color3B::WHITE);
  EXPECT_FALSE(font.shadow.enabled);
  EXPECT_FALSE(font.stroke.enabled);
  EXPECT_EQ(font.dimensions, gale::Size::ZERO);
  gale::TTFConfig ttf("fonts/a.ttf", 20, gale::GlyphCollection::CUSTOM, "abc");
  EXPECT_EQ(static_cast<int>(ttf.glyphs), 3);
  EXPECT_STREQ(ttf.customGlyphs, "abc");
  EXPECT_EQ(static_cast<int>(gale::TextVAlignment::BOTTOM), 2);
  auto* acc = new gale::Acceleration();
  EXPECT_EQ(acc->x + acc->y + acc->z + acc->timestamp, 0.0);
  // Gives back the single reference that new started with, which deletes the object.
  acc->release();
}

TEST(Value, TypeTagsKeepTheirNumbers) {
  // The C++ type of each literal picks the constructor, and so the tag: 1.5f gives 4 but 2.5 gives
  // 5. The text case also guards against a string literal turning into a bool, which C++ would
  // prefer over building a std::string if no constructor took a const char*.
  struct {
    Value value;
    int tag;
  } cases[] = {
      {Value(), 0},
      {Value(static_cast<unsigned char>(7)), 1},
      {Value(-5), 2},
      {Value(4294967295u), 3},
      {Value(1.5f), 4},
      {Value(2.5), 5},
      {Value(true), 6},
      {Value("text"), 7},
      {Value(ValueVector{Value(1)}), 8},
      {Value(ValueMap{{"k", Value(1)}}), 9},
      {Value(gale::ValueMapIntKey{{3, Value(1)}}), 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.value.getType()), c.tag);
  }
  EXPECT_TRUE(Value::Null.isNull());
}

TEST(Value, ScalarConversions) {
  EXPECT_EQ(Value(-5).asInt(), -5);
  EXPECT_EQ(Value(-5).asDouble(), -5.0);
  EXPECT_EQ(Value(4294967295u).asDouble(), 4294967295.0);
  // Doubles are cut towards zero, not rounded down: -3.9 gives -3. 1e30 stops at the largest int,
  // because a plain cast out of range is undefined.
  EXPECT_EQ(Value(3.9).asInt(), 3);
  EXPECT_EQ(Value(-3.9).asInt(), -3);
  EXPECT_EQ(Value(1e30).asInt(), 2147483647);
  EXPECT_EQ(Value("42").asInt(), 42);
  EXPECT_EQ(Value("2.5").asDouble(), 2.5);
  EXPECT_EQ(Value(true).asInt(), 1);
  // Text is judged by content: "false" and "0" are false although they are not empty.
  EXPECT_FALSE(Value("false").asBool());
  EXPECT_FALSE(Value("0").asBool());
  EXPECT_TRUE(Value("yes").asBool());
  EXPECT_FALSE(Value(0.0).asBool());
  EXPECT_EQ(Value(2.5).asString(), "2.5");
  // A float has to be printed at its own precision; widened to double first, 0.1f would show as
  // 0.10000000149.
  EXPECT_EQ(Value(0.1f).asString(), "0.1");
  EXPECT_EQ(Value(-7).asString(), "-7");
  EXPECT_EQ(Value(false).asString(), "false");
  EXPECT_EQ(Value().asString(), "");
  // Must stay unsigned: read as a signed char, 200 would come out as -56.
  EXPECT_EQ(Value(static_cast<unsigned char>(200)).asInt(), 200);
}

TEST(Value, ContainersCopyDeeplyAndWrongKindsGiveEmpty) {
  ValueMap inner{{"b", Value()}};
  Value map(ValueMap{{"a", Value(inner)}, {"n", Value(1.0)}});
  // The copy owns its own map, so changing "n" in it leaves the original at 1.0 and makes the two
  // unequal.
  Value copy = map;
  copy.asValueMap()["n"] = Value(2.0);
  EXPECT_EQ(map.asValueMap().at("n").asDouble(), 1.0);
  EXPECT_EQ(copy.asValueMap().at("n").asDouble(), 2.0);
  EXPECT_TRUE(map.asValueMap().at("a").asValueMap().at("b").isNull());
  EXPECT_NE(map, copy);

  Value moved = std::move(copy);
  EXPECT_TRUE(copy.isNull());  // NOLINT(bugprone-use-after-move): moved-from is defined
  EXPECT_EQ(moved.asValueMap().size(), 2u);

  Value number(3);
  EXPECT_TRUE(number.asValueVector().empty());
  number.asValueVector().push_back(Value(1));  // goes to the scratch, not into the value
  EXPECT_EQ(number.getType(), Value::Type::INTEGER);
  // A second access gives an empty vector again, so the element pushed above does not leak into
  // later callers that ask a wrong kind.
  EXPECT_TRUE(number.asValueVector().empty());
  // The cast picks the const overload, which needs its own empty result.
  EXPECT_TRUE(static_cast<const Value&>(number).asIntKeyMap().empty());

  // Assigning a value from inside itself.
  Value nested(ValueVector{Value(ValueVector{Value("deep")})});
  // The right side lives inside the vector that the assignment replaces, so its content must be
  // taken before the old one is freed. The outer layer disappears: [["deep"]] becomes ["deep"].
  nested = nested.asValueVector()[0];
  EXPECT_EQ(nested.asValueVector()[0].asString(), "deep");
}

TEST(Data, OwnsItsBytes) {
  const unsigned char bytes[] = {1, 2, 3};
  gale::Data data;
  EXPECT_TRUE(data.isNull());
  data.copy(bytes, 3);
  EXPECT_EQ(data.getSize(), 3);
  EXPECT_EQ(std::memcmp(data.getBytes(), bytes, 3), 0);

  gale::Data other = data;
  // Copies have separate buffers, so clearing one leaves the other's three bytes alone.
  EXPECT_NE(other.getBytes(), data.getBytes());
  other.clear();
  EXPECT_TRUE(other.isNull());
  EXPECT_EQ(data.getSize(), 3);

  // Allocated with malloc because fastSet keeps this very pointer instead of copying, and the
  // buffer is later handed to free().
  auto* owned = static_cast<unsigned char*>(std::malloc(2));
  data.fastSet(owned, 2);
  EXPECT_EQ(data.getBytes(), owned);
  ssize_t size = 0;
  // Ownership moves to the caller and data becomes null, so its destructor will not free the
  // buffer again; the test has to.
  unsigned char* taken = data.takeBuffer(&size);
  EXPECT_EQ(taken, owned);
  EXPECT_EQ(size, 2);
  EXPECT_TRUE(data.isNull());
  std::free(taken);

  // A null source gives null data even when the length is not zero.
  data.copy(nullptr, 5);
  EXPECT_TRUE(data.isNull());
  EXPECT_TRUE(gale::Data::Null.isNull());
}

// Makes deletion visible: a count that never rises means a leaked reference.
struct Counted : gale::Ref {
  explicit Counted(int* deaths) : deaths(deaths) {}
  ~Counted() override { ++*deaths; }
  int* deaths;
};

TEST(Vector, HoldsOneReferencePerElement) {
  int deaths = 0;
  auto* a = new Counted(&deaths);
  auto* b = new Counted(&deaths);
  {
    gale::Vector<Counted*> list;
    list.pushBack(a);
    list.pushBack(b);
    list.pushBack(nullptr);  // refused
    EXPECT_EQ(list.size(), 2u);
    // One reference from new and one from the list.
    EXPECT_EQ(a->getReferenceCount(), 2u);
    {
      gale::Vector<Counted*> copy = list;
      EXPECT_EQ(a->getReferenceCount(), 3u);
    }
    EXPECT_EQ(a->getReferenceCount(), 2u);
    // The list now holds a twice, and each slot keeps its own reference: 1 + 2 = 3. The
    // overwritten b falls back to 1.
    list.replace(1, a);
    EXPECT_EQ(b->getReferenceCount(), 1u);
    EXPECT_EQ(a->getReferenceCount(), 3u);
    // Removes one occurrence only; the other a stays at index 0.
    list.eraseObject(a);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    EXPECT_EQ(list.getIndex(a), 0);
    EXPECT_EQ(list.at(5), nullptr);  // logged
    list.erase(7);                   // logged, nothing happens
    EXPECT_EQ(list.size(), 1u);
  }
  // Leaving the scope destroyed the list, which released its last element.
  EXPECT_EQ(a->getReferenceCount(), 1u);
  a->release();
  b->release();
  EXPECT_EQ(deaths, 2);
}

TEST(Map, InsertReplacesAndReleases) {
  int deaths = 0;
  auto* a = new Counted(&deaths);
  auto* b = new Counted(&deaths);
  {
    gale::Map<std::string, Counted*> map;
    map.insert("x", a);
    EXPECT_EQ(a->getReferenceCount(), 2u);
    // Inserting under an existing key replaces the value and releases the old one.
    map.insert("x", b);
    EXPECT_EQ(a->getReferenceCount(), 1u);
    EXPECT_EQ(b->getReferenceCount(), 2u);
    EXPECT_EQ(map.at("x"), b);
    EXPECT_EQ(map.at("y"), nullptr);
    // The same object under two keys is held twice: 1 + 2 = 3.
    map.insert("y", b);
    EXPECT_EQ(b->getReferenceCount(), 3u);
    EXPECT_EQ(map.erase("y"), 1u);
    EXPECT_EQ(map.erase("y"), 0u);
    EXPECT_EQ(b->getReferenceCount(), 2u);
  }
  EXPECT_EQ(b->getReferenceCount(), 1u);
  a->release();
  b->release();
  EXPECT_EQ(deaths, 2);
}

TEST(Touch, PointsInViewAndEngineCoordinates) {
  auto* touch = new gale::Touch();
  // The first call sets start, previous and current point together; later calls move the current
  // point to previous and keep the start.
  touch->setTouchInfo(3, 10, 20);
  EXPECT_EQ(touch->getID(), 3);
  EXPECT_EQ(touch->getStartLocationInView(), gale::Vec2(10, 20));
  EXPECT_EQ(touch->getPreviousLocationInView(), gale::Vec2(10, 20));
  touch->setTouchInfo(3, 15, 30, 0.5f, 1.0f);
  EXPECT_EQ(touch->getPreviousLocationInView(), gale::Vec2(10, 20));
  EXPECT_EQ(touch->getLocationInView(), gale::Vec2(15, 30));
  EXPECT_EQ(touch->getStartLocationInView(), gale::Vec2(10, 20));
  EXPECT_EQ(touch->getLocation(), gale::Vec2(15, 690));  // flipped against 720
  // Taken from flipped points: previous (10, 700), current (15, 690), so y has the opposite sign
  // to the view's.
  EXPECT_EQ(touch->getDelta(), gale::Vec2(5, -10));
  EXPECT_FLOAT_EQ(touch->getCurrentForce(), 0.5f);

  // A converter replaces the flip altogether: (15, 30) doubled is (30, 60), with no subtraction
  // from the height.
  gale::Touch::setViewToWorldConverter([](const gale::Vec2& p) { return p * 2.0f; });
  EXPECT_EQ(touch->getLocation(), gale::Vec2(30, 60));
  gale::Touch::setViewToWorldConverter(nullptr);
  gale::setDesignSizeProvider([] { return gale::Size(100, 100); });
  // With a height of 100 the start point's y is 100 - 20 = 80.
  EXPECT_EQ(touch->getStartLocation(), gale::Vec2(10, 80));
  // Null brings back the default size; left in place, the provider would change later tests.
  gale::setDesignSizeProvider(nullptr);
  EXPECT_EQ(gale::getDesignSize(), gale::Size(405, 720));
  touch->release();
}

class DyingProtocol : public gale::ScriptEngineProtocol {
 public:
  explicit DyingProtocol(int* deaths) : _deaths(deaths) {}
  ~DyingProtocol() override { ++*_deaths; }
  int sendEvent(gale::ScriptEvent* event) override {
    ++sent;
    // The cast from void is unchecked, so only node events may be sent to this class.
    lastAction = *static_cast<gale::NodeEventData*>(event->data)->action;
    // Non-zero is what makes sendNodeEventToScript return true.
    return 1;
  }
  void setCalledFromScript(bool value) override { _called = value; }
  bool isCalledFromScript() override { return _called; }
  int sent = 0;
  int lastAction = -1;

 private:
  int* _deaths;
  bool _called = false;
};

TEST(ScriptEngineManager, OwnsTheProtocolAndHonoursTheCalledFromScriptFlag) {
  int deaths = 0;
  // With no engine installed there is nobody to handle the event, so the result is false.
  EXPECT_FALSE(gale::ScriptEngineManager::sendNodeEventToScript(nullptr, gale::kNodeOnExit));

  auto* protocol = new DyingProtocol(&deaths);
  auto* manager = gale::ScriptEngineManager::getInstance();
  // The manager owns the protocol from here on; the test must not delete it.
  manager->setScriptEngine(protocol);
  EXPECT_EQ(manager->getScriptEngine(), protocol);

  EXPECT_TRUE(gale::ScriptEngineManager::sendNodeEventToScript(nullptr, gale::kNodeOnExit));
  EXPECT_EQ(protocol->lastAction, 1);
  protocol->setCalledFromScript(true);
  // The flag marks the call as coming from script, so the event is not sent back. The check uses
  // the flag up: it blocks a single event, and sent stays at 1.
  EXPECT_FALSE(gale::ScriptEngineManager::sendNodeEventToScript(nullptr, gale::kNodeOnExit));
  EXPECT_FALSE(protocol->isCalledFromScript());
  EXPECT_EQ(protocol->sent, 1);

  // The protocol pointer is dead after this line.
  manager->setScriptEngine(new DyingProtocol(&deaths));  // replaces and deletes the first
  EXPECT_EQ(deaths, 1);
  gale::ScriptEngineManager::destroyInstance();
  EXPECT_EQ(deaths, 2);
}

}  // namespace
