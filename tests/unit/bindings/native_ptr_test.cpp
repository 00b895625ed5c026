// Engine objects to and from script: one script object per native, the class chosen by the
// native's dynamic type, checked reads, object vectors and maps, and ClassTypeMap's life cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings/manual/jsb_conversions.h"
#include "script_fixture.h"

namespace {

// Converts engine objects to script objects and back, and checks identity, class choice, reference
// counts and type checks along the way. registerTestClasses runs at engine start, ties the small
// native types here to script classes and leaves the class pointers in globals for the tests to
// compare with. The fixture makes natives that hold one reference for the test, and a conversion
// adds one more for the script object. TearDown must shut the engine down before it drops the
// test's references, so that the count of living nodes, which subclasses share, ends at zero.
class TestNode : public gale::Ref {
 public:
  TestNode() { ++alive; }
  ~TestNode() override { --alive; }
  static int alive;
};
int TestNode::alive = 0;

class TestSprite : public TestNode {};
// A subclass no script class stands for.
class TestFancySprite : public TestSprite {};
// Registered, but unrelated to the nodes.
class TestLabel : public gale::Ref {};
// Not reference counted and without virtual functions.
struct TestRecord {
  // Read back through the pointer in a test, where 7 shows that it reaches a real record.
  int value = 7;
};
// Neither this type nor its base gale::Ref is given to installClass, so the lookup fails for the
// dynamic and for the static type.
class Unregistered : public gale::Ref {};

// These pointers are written again at an engine start that registers classes. A start that
// registers nothing leaves the old values here, so compare with them only after a registering
// start.
se::ScriptClass* g_nodeClass = nullptr;
se::ScriptClass* g_spriteClass = nullptr;
se::ScriptClass* g_labelClass = nullptr;
se::ScriptClass* g_recordClass = nullptr;
se::ScriptClass* g_touchClass = nullptr;
se::ScriptClass* g_secondNodeClass = nullptr;
// Read when the engine starts, so a test must set it before startEngine. TearDown sets it back for
// the next test.
bool g_registerClasses = true;

// Finalizer that gives back the reference a script object holds on its native. The cast from void*
// adjusts nothing, so the bound address must be that of the gale::Ref part.
void releaseNative(void* native) { static_cast<gale::Ref*>(native)->release(); }

// Builds a script class and makes it the answer for native type T. The parent's prototype is what
// makes instanceof hold for the base class too, so a parent has to be installed before its
// children. The class is returned even when an earlier registration for T keeps its place.
template <typename T>
se::ScriptClass* installClass(se::Object* global, const char* name, se::ScriptClass* parent,
                              se::ScriptClass::FinalizeFunction finalizer) {
  se::ScriptClass* cls =
      se::ScriptClass::create(name, global, parent ? parent->getProto() : nullptr, nullptr);
  // Null is passed for TestRecord, which has no reference to give back.
  cls->defineFinalizeFunction(finalizer);
  cls->install();
  ClassTypeMap::registerClass<T>(cls);
  return cls;
}

// Success is reported even when nothing is installed, because an engine run without classes is
// itself a case under test.
bool registerTestClasses(se::Object* global) {
  if (!g_registerClasses) return true;
  g_nodeClass = installClass<TestNode>(global, "TestNode", nullptr, releaseNative);
  // Needs g_nodeClass from the line before, since its prototype becomes the parent of this class.
  g_spriteClass = installClass<TestSprite>(global, "TestSprite", g_nodeClass, releaseNative);
  g_labelClass = installClass<TestLabel>(global, "TestLabel", nullptr, releaseNative);
  // TestRecord is no gale::Ref, so releaseNative as its finalizer would call release on something
  // that has none.
  g_recordClass = installClass<TestRecord>(global, "TestRecord", nullptr, nullptr);
  g_touchClass = installClass<gale::Touch>(global, "Touch", nullptr, releaseNative);
  // A later registration for the same native type must not take over.
  g_secondNodeClass = installClass<TestNode>(global, "TestNodeAgain", nullptr, releaseNative);
  return true;
}

// Natives from make start with a count of 1, the test's own. Converting one raises it to 2, and
// collection or engine cleanup brings it back to 1, so the release in TearDown is the last one.
class NativePointers : public ScriptTest {
 protected:
  se::ModuleRegisterFunction registration() override { return registerTestClasses; }

  void TearDown() override {
    // Cleanup finalizes every script object (giving back its reference) before the test's own
    // references go: every count must come out even.
    ScriptTest::TearDown();
    for (gale::Ref* object : _owned) object->release();
    _owned.clear();
    // Done here and not only in the test that clears it, so a test that stops early at an ASSERT
    // cannot leave later tests without classes.
    g_registerClasses = true;
    // Only TestNode and its subclasses are counted. A reference kept too long by a conversion or a
    // container shows up here as a node still alive.
    EXPECT_EQ(TestNode::alive, 0);
  }

  // The returned pointer stays valid until TearDown, even across a collection or an engine cleanup
  // inside the test, because _owned keeps the first reference.
  template <typename T>
  T* make() {
    T* object = new T();
    _owned.push_back(object);
    return object;
  }

  // The script object of `native` as the global `name`.
  template <typename T>
  void expose(const char* name, T* native) {
    se::Value value;
    // A failed ASSERT leaves only this helper: the global stays unset and the calling test goes
    // on.
    ASSERT_TRUE(native_ptr_to_seval<T>(native, &value));
    global()->setProperty(name, value);
  }

 private:
  // One entry stands for one reference to release, so an object must not be added twice.
  std::vector<gale::Ref*> _owned;
};

TEST_F(NativePointers, OneScriptObjectPerNativeAndOneRetain) {
  TestNode* node = make<TestNode>();
  se::Value first;
  se::Value second;
  // Starts at the opposite of what is expected, so the check below proves that the call wrote it.
  bool reused = true;
  ASSERT_TRUE(native_ptr_to_seval<TestNode>(node, &first, &reused));
  EXPECT_FALSE(reused);
  // The value of a newly made object roots it, as no script variable holds it yet. The value of a
  // reused object does not, as the second conversion shows.
  EXPECT_TRUE(first.isAutoRootUnroot());
  // One reference is the test's and one the script object's. Converting again must leave it at 2.
  EXPECT_EQ(node->getReferenceCount(), 2u);

  ASSERT_TRUE(native_ptr_to_seval<TestNode>(node, &second, &reused));
  EXPECT_TRUE(reused);
  EXPECT_FALSE(second.isAutoRootUnroot());
  EXPECT_EQ(second.toObject(), first.toObject());
  EXPECT_EQ(node->getReferenceCount(), 2u);
  global()->setProperty("a", first);
  global()->setProperty("b", second);
  EXPECT_TRUE(eval("a === b && a instanceof TestNode").toBoolean());

  // Begins as a number, so isNull shows that a null native overwrites the old content. It counts
  // as success, not as an error.
  se::Value none(3);
  ASSERT_TRUE(native_ptr_to_seval<TestNode>(nullptr, &none, &reused));
  EXPECT_TRUE(none.isNull());
  EXPECT_FALSE(reused);
}

TEST_F(NativePointers, CollectionGivesTheReferenceBack) {
  TestNode* node = make<TestNode>();
  {
    // The block ends the value's life and with it the root. No script variable names the object,
    // so the collection below can take it.
    se::Value value;
    ASSERT_TRUE(native_ptr_to_seval<TestNode>(node, &value));
    EXPECT_EQ(node->getReferenceCount(), 2u);
  }
  se::ScriptEngine::getInstance()->garbageCollect();
  // The finalizer has run by now: the count went from 2 to 1 and the node itself lives on.
  EXPECT_EQ(node->getReferenceCount(), 1u);
  // A new script object is made afterwards, with a new reference.
  bool reused = true;
  se::Value again;
  ASSERT_TRUE(native_ptr_to_seval<TestNode>(node, &again, &reused));
  EXPECT_FALSE(reused);
  EXPECT_EQ(node->getReferenceCount(), 2u);
}

TEST_F(NativePointers, ClassComesFromTheExactDynamicTypeElseTheStaticType) {
  // throughSprite chooses the static type handed to the conversion. TestFancySprite has no class
  // of its own, so it becomes a TestNode when passed as TestNode* and a TestSprite when passed as
  // TestSprite*. The nearest registered base is not searched for.
  const struct {
    TestNode* native;
    bool throughSprite;
    se::ScriptClass** expected;
    const char* check;
  } cases[] = {
      {make<TestNode>(), false, &g_nodeClass, "!(out instanceof TestSprite)"},
      {make<TestSprite>(), false, &g_spriteClass, "out instanceof TestSprite"},
      {make<TestFancySprite>(), false, &g_nodeClass, "!(out instanceof TestSprite)"},
      {make<TestFancySprite>(), true, &g_spriteClass, "out instanceof TestSprite"},
  };
  for (const auto& c : cases) {
    se::Value value;
    if (c.throughSprite)
      ASSERT_TRUE(native_ptr_to_seval<TestSprite>(static_cast<TestSprite*>(c.native), &value));
    else
      ASSERT_TRUE(native_ptr_to_seval<TestNode>(c.native, &value));
    EXPECT_EQ(value.toObject()->scriptClass(), *c.expected);
    // The TestNode half holds for sprites as well, through the parent prototype given in
    // installClass.
    EXPECT_TRUE(scriptTrue(value, std::string("out instanceof TestNode && ") + c.check));
  }
  // The first registration for a type stays.
  EXPECT_EQ(ClassTypeMap::find<TestNode>(cases[0].native), g_nodeClass);
  // Makes the check before it meaningful: the second registration did create a different class.
  EXPECT_NE(g_secondNodeClass, g_nodeClass);
}

TEST_F(NativePointers, ClassGivenByTheCaller) {
  TestNode* node = make<TestNode>();
  se::Value value;
  // The class named by the caller wins over the dynamic type, so a plain TestNode gets the sprite
  // class here.
  ASSERT_TRUE(native_ptr_to_seval<TestNode>(node, g_spriteClass, &value));
  EXPECT_EQ(value.toObject()->scriptClass(), g_spriteClass);
  bool reused = false;
  se::Value again;
  // The existing object is found before any class is chosen, so the sprite class from the first
  // conversion stays.
  ASSERT_TRUE(native_ptr_to_seval<TestNode>(node, &again, &reused));
  EXPECT_TRUE(reused);
  EXPECT_EQ(again.toObject(), value.toObject());
}

TEST_F(NativePointers, NoClassMeansNoObject) {
  // Made without make, so the test holds the only reference and must release it itself at the end.
  auto* orphan = new Unregistered();
  se::Value value(1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(native_ptr_to_seval<gale::Ref>(orphan, &value));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(value.isNull());
  EXPECT_NE(err.find("no script class registered for (anonymous namespace)::Unregistered"),
            std::string::npos)
      << err;
  // A failed conversion takes no reference and, as the next line checks, leaves no entry in the
  // object map.
  EXPECT_EQ(orphan->getReferenceCount(), 1u);
  EXPECT_EQ(se::NativePtrToObjectMap::find(orphan), se::NativePtrToObjectMap::end());
  orphan->release();
}

TEST_F(NativePointers, KitRecordsAreRootedForGoodWithoutARetain) {
  // Static because the rooted script object stays bound to this address after the test body has
  // ended, until the engine is cleaned up.
  static TestRecord record;
  se::Value value;
  bool reused = true;
  ASSERT_TRUE(native_ptr_to_rooted_seval(&record, &value, &reused));
  EXPECT_FALSE(reused);
  // The root belongs to the object and not to this value, so dropping the value does not undo it.
  EXPECT_FALSE(value.isAutoRootUnroot());
  se::Object* object = value.toObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->rootCount(), 1u);
  EXPECT_EQ(object->scriptClass(), g_recordClass);
  // It outlives every value that held it: a collection leaves the binding in place.
  value.setUndefined();
  se::ScriptEngine::getInstance()->garbageCollect();
  ASSERT_TRUE(native_ptr_to_rooted_seval(&record, &value, &reused));
  EXPECT_TRUE(reused);
  // Comparing with the old pointer is valid only because the root kept that object through the
  // collection.
  EXPECT_EQ(value.toObject(), object);
  // Converting again must not add a second root.
  EXPECT_EQ(object->rootCount(), 1u);
}

TEST_F(NativePointers, UncountedNativesAreNotRetained) {
  TestRecord record;
  se::Value value;
  ASSERT_TRUE(native_ptr_to_seval<TestRecord>(&record, &value));
  EXPECT_EQ(value.toObject()->scriptClass(), g_recordClass);
  EXPECT_EQ(se::NonRefNativePtrMap::find(&record), se::NonRefNativePtrMap::end());
  TestRecord* back = nullptr;
  ASSERT_TRUE(seval_to_native_ptr(value, &back));
  EXPECT_EQ(back, &record);
  EXPECT_EQ(back->value, 7);
}

TEST_F(NativePointers, ReadingBackChecksTheNativeType) {
  TestNode* node = make<TestNode>();
  TestSprite* sprite = make<TestSprite>();
  TestFancySprite* fancy = make<TestFancySprite>();
  TestLabel* label = make<TestLabel>();
  static TestRecord record;
  expose("node", node);
  // The cast makes TestNode the static type. The sprite still gets the sprite class from its
  // dynamic type, but the fancy sprite falls back to the TestNode class.
  expose("sprite", static_cast<TestNode*>(sprite));
  expose("fancy", static_cast<TestNode*>(fancy));
  expose("label", label);
  expose("record", &record);

  // Undefined and null read as a null pointer and succeed. Other values must have a native of the
  // right type behind them: "new TestNode()" has the right class but no native bound to it, so it
  // is refused like a plain object.
  const struct {
    const char* expression;
    TestNode* expected;
    bool ok;
  } asNode[] = {
      {"undefined", nullptr, true}, {"null", nullptr, true},    {"({})", nullptr, false},
      {"1", nullptr, false},        {"'node'", nullptr, false}, {"new TestNode()", nullptr, false},
      {"node", node, true},         {"sprite", sprite, true},   {"fancy", fancy, true},
      {"label", nullptr, false},    {"record", nullptr, false}};
  for (const auto& c : asNode) {
    // Starts non-null, so the refused rows show that a failed read also clears the output.
    TestNode* out = node;
    EXPECT_EQ(seval_to_native_ptr(eval(c.expression), &out), c.ok) << c.expression;
    EXPECT_EQ(out, c.expected) << c.expression;
  }

  const struct {
    const char* expression;
    TestSprite* expected;
    bool ok;
  } asSprite[] = {{"node", nullptr, false},
                  {"sprite", sprite, true},
                  // Its script class is TestNode's; the native is checked with dynamic_cast.
                  {"fancy", fancy, true}};
  for (const auto& c : asSprite) {
    TestSprite* out = sprite;
    EXPECT_EQ(seval_to_native_ptr(eval(c.expression), &out), c.ok) << c.expression;
    EXPECT_EQ(out, c.expected) << c.expression;
  }

  gale::Ref* ref = nullptr;
  // Reading as the base type works although gale::Ref has no script class. The record is refused
  // next, as it is no gale::Ref.
  EXPECT_TRUE(seval_to_native_ptr(eval("label"), &ref));
  EXPECT_EQ(ref, label);
  EXPECT_FALSE(seval_to_native_ptr(eval("record"), &ref));
  const TestNode* constNode = nullptr;
  EXPECT_TRUE(seval_to_native_ptr(eval("sprite"), &constNode));
  EXPECT_EQ(constNode, sprite);
  TestRecord* recordOut = &record;
  EXPECT_FALSE(seval_to_native_ptr(eval("node"), &recordOut));
  EXPECT_EQ(recordOut, nullptr);
  // Pointer types no script class stands for take only undefined and null.
  gale::Value* valuePtr = nullptr;
  EXPECT_FALSE(seval_to_native_ptr(eval("node"), &valuePtr));
  EXPECT_TRUE(seval_to_native_ptr(eval("null"), &valuePtr));
  std::vector<std::string>* strings = nullptr;
  EXPECT_FALSE(seval_to_native_ptr(eval("record"), &strings));
}

TEST_F(NativePointers, VectorToScriptKeepsOrderAndObjects) {
  TestNode* node = make<TestNode>();
  TestSprite* sprite = make<TestSprite>();
  gale::Vector<TestNode*> vector{node, sprite};
  se::Value out;
  ASSERT_TRUE(Vector_to_seval(vector, &out));
  EXPECT_TRUE(out.isAutoRootUnroot());
  // Finds the object that the vector conversion already made, which is why out[0] === first can
  // hold.
  expose("first", node);
  EXPECT_TRUE(scriptTrue(out,
                         "out.length === 2 && out[0] === first && "
                         "out[1] instanceof TestSprite"));
  EXPECT_EQ(node->getReferenceCount(), 3u);  // the test, the vector, the script object
}

TEST_F(NativePointers, VectorFromScriptRetainsOrLeavesNothing) {
  TestNode* node = make<TestNode>();
  TestSprite* sprite = make<TestSprite>();
  expose("a", node);
  expose("b", static_cast<TestNode*>(sprite));
  expose("label", make<TestLabel>());

  gale::Vector<TestNode*> vector;
  ASSERT_TRUE(seval_to_Vector(eval("[a, b]"), &vector));
  ASSERT_EQ(vector.size(), 2u);
  EXPECT_EQ(vector.at(0), node);
  EXPECT_EQ(vector.at(1), sprite);
  // The test, the script object and the vector hold one reference each.
  EXPECT_EQ(node->getReferenceCount(), 3u);
  // Any object with a length will do, not only an array. A successful read appends to what the
  // vector holds: 2 elements and 1 more make 3.
  ASSERT_TRUE(seval_to_Vector(eval("({length: 1, 0: b})"), &vector));
  EXPECT_EQ(vector.size(), 3u);

  // On failure the vector ends up empty, including what it held before: the first round starts
  // with 3 elements. Null is refused inside a vector, though it is accepted for a single pointer.
  for (const char* refused : {"[a, {}]", "[a, label]", "[a, 1]", "({})", "5", "[a, null]"}) {
    EXPECT_FALSE(seval_to_Vector(eval(refused), &vector)) << refused;
    EXPECT_TRUE(vector.empty()) << refused;
    // Back to the test and the script object. In the rows that start with a, it was readable
    // before the bad element came, and its reference must still be returned.
    EXPECT_EQ(node->getReferenceCount(), 2u) << refused;
  }
}

TEST_F(NativePointers, StringKeyedMapFromScript) {
  TestNode* node = make<TestNode>();
  TestSprite* sprite = make<TestSprite>();
  expose("a", node);
  expose("b", static_cast<TestNode*>(sprite));

  gale::Map<std::string, TestNode*> map;
  ASSERT_TRUE(seval_to_Map_string_key(eval("({x: a, y: b})"), &map));
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("x"), node);
  EXPECT_EQ(map.at("y"), sprite);
  ASSERT_TRUE(seval_to_Map_string_key(eval("({x: b})"), &map));
  EXPECT_EQ(map.at("x"), sprite);
  EXPECT_EQ(node->getReferenceCount(), 2u);  // replaced and released

  // x is readable and y is not, so the whole map is emptied and both counts return to 2.
  EXPECT_FALSE(seval_to_Map_string_key(eval("({x: a, y: 5})"), &map));
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(node->getReferenceCount(), 2u);
  EXPECT_EQ(sprite->getReferenceCount(), 2u);
  EXPECT_FALSE(seval_to_Map_string_key(eval("'x'"), &map));
}

TEST_F(NativePointers, TouchVectors) {
  gale::Touch* first = make<gale::Touch>();
  gale::Touch* second = make<gale::Touch>();
  se::Value out;
  ASSERT_TRUE(std_vector_Touch_to_seval({first, second}, &out));
  global()->setProperty("touches", out);
  EXPECT_TRUE(eval("touches.length === 2 && touches[1] instanceof Touch").toBoolean());

  std::vector<gale::Touch*> touches;
  // An object without a native becomes a null entry and keeps its place, so the result is second,
  // null, first. seval_to_Vector refuses the same input.
  ASSERT_TRUE(seval_to_std_vector_Touch(eval("[touches[1], {}, touches[0]]"), &touches));
  EXPECT_EQ(touches, (std::vector<gale::Touch*>{second, nullptr, first}));
  expose("node", make<TestNode>());
  // A native of another type is worse than none: the whole read fails and the list is emptied.
  EXPECT_FALSE(seval_to_std_vector_Touch(eval("[touches[0], node]"), &touches));
  EXPECT_TRUE(touches.empty());
  EXPECT_FALSE(seval_to_std_vector_Touch(eval("[touches[0], 1]"), &touches));
}

TEST_F(NativePointers, ClassTypeMapLivesForOneEngineRun) {
  // The test's reference carries this node through three engine runs in one test.
  TestNode* node = make<TestNode>();
  EXPECT_EQ(ClassTypeMap::find(node), g_nodeClass);
  se::ScriptEngine::getInstance()->cleanup();
  EXPECT_FALSE(ClassTypeMap::exists());
  // Asking by name is allowed while no map exists and gives null.
  EXPECT_EQ(ClassTypeMap::findByTypeName(typeid(TestNode).name()), nullptr);

  // A run that registers nothing finds nothing of the run before.
  g_registerClasses = false;
  startEngine();
  EXPECT_EQ(ClassTypeMap::find(node), nullptr);
  se::Value value;
  // Captured only to keep the expected error out of the test output.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(native_ptr_to_seval<TestNode>(node, &value));
  testing::internal::GetCapturedStderr();

  // Answers are remembered, misses too, until a class is added: then the new class is found.
  se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
  // A class for an unrelated type must not change the answer for the node. The lookup is made
  // twice so that the second one can meet a remembered miss.
  installClass<TestLabel>(global, "LateLabel", nullptr, releaseNative);
  EXPECT_EQ(ClassTypeMap::find(node), nullptr);
  EXPECT_EQ(ClassTypeMap::find(node), nullptr);
  // Adding this class has to drop the remembered miss, or the next lookup would still give null.
  se::ScriptClass* late = installClass<TestNode>(global, "LateNode", nullptr, releaseNative);
  EXPECT_EQ(ClassTypeMap::find(node), late);
  // An unregistered dynamic type falls back to the static type's class, asked again or not.
  TestNode* fancy = make<TestFancySprite>();
  EXPECT_EQ(ClassTypeMap::find(fancy), late);
  EXPECT_EQ(ClassTypeMap::find(fancy), late);
  se::ScriptEngine::getInstance()->cleanup();

  g_registerClasses = true;
  startEngine();
  // Registration ran again in this third run, so g_nodeClass points to the new class and no longer
  // to that of the first run.
  EXPECT_EQ(ClassTypeMap::find(node), g_nodeClass);
  ASSERT_TRUE(native_ptr_to_seval<TestNode>(node, &value));
  EXPECT_TRUE(scriptTrue(value, "out instanceof TestNode"));
}

}  // namespace
