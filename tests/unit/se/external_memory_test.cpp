// se::Object's external memory: what a binding keeps alive reaches V8's accounting, follows the
// binding's growth and shrinking, and goes back when the binding ends, however it ends; objects
// that claim much memory are collected without anyone asking for a collection.
#include <cstdint>
#include <string>

#include "se_fixture.h"

namespace {

using se::Object;
using se::Value;
using se_test::EngineTest;
using se_test::finalized;
using se_test::recordFinalize;
using se_test::token;

using ExternalMemoryTest = EngineTest;

constexpr size_t kMiB = size_t{1} << 20;

// What V8 counts now.
int64_t v8Figure() { return Object::isolate()->AdjustAmountOfExternalAllocatedMemory(0); }

Object* boundObject(void* native) {
  Object* object = Object::createPlainObject();
  object->setFinalizer(recordFinalize);
  object->setPrivateData(native);  // the creation reference belongs to the binding
  return object;
}

TEST_F(ExternalMemoryTest, TheAmountFollowsTheBindingUntilItEnds) {
  enum class End { kCollected, kCollectedWhileNativeCodeHoldsIt, kUnbound };
  const struct {
    End end;
    const char* name;
  } cases[] = {
      {End::kCollected, "collected"},
      {End::kCollectedWhileNativeCodeHoldsIt, "collected while native code holds it"},
      {End::kUnbound, "clearPrivateData"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t baseTotal = Object::externalMemoryTotal();
    const int64_t baseFigure = v8Figure();
    Object* object = boundObject(token(10));
    setGlobal("bound", Value(object));
    // 1 byte, the largest picture the decoder allows, a grown and a shrunk one.
    for (size_t bytes : {size_t{1}, size_t{256} * kMiB, size_t{300} * kMiB, size_t{4}}) {
      object->setExternalMemory(bytes);
      EXPECT_EQ(object->externalMemory(), bytes);
      EXPECT_EQ(Object::externalMemoryTotal(), baseTotal + bytes);
      EXPECT_EQ(v8Figure(), baseFigure + static_cast<int64_t>(bytes));
    }
    eval("bound = undefined");
    switch (c.end) {
      case End::kCollected:
        collect();
        EXPECT_EQ(finalized().size(), 1u);
        break;
      case End::kCollectedWhileNativeCodeHoldsIt:
        object->incRef();
        collect();
        EXPECT_EQ(finalized().size(), 1u);
        EXPECT_EQ(object->externalMemory(), 0u);
        object->decRef();
        break;
      case End::kUnbound:
        object->clearPrivateData(true);
        EXPECT_EQ(object->externalMemory(), 0u);
        object->decRef();
        collect();
        EXPECT_TRUE(finalized().empty());
        break;
    }
    EXPECT_EQ(Object::externalMemoryTotal(), baseTotal);
    EXPECT_EQ(v8Figure(), baseFigure);
    finalized().clear();
  }
}

TEST_F(ExternalMemoryTest, CleanupGivesBackWhatThousandsOfLiveObjectsHeld) {
  eval("var kept = [];");
  for (int i = 0; i < 3000; ++i) {
    Object* object = boundObject(reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + 16 * i)));
    object->setExternalMemory(i % 100 == 0 ? 4 * kMiB : 4);
    Value value(object);
    engine()->getGlobalObject()->setProperty("one", value);
    eval("kept.push(one)");
  }
  EXPECT_EQ(Object::externalMemoryTotal(), 30 * 4 * kMiB + 2970 * 4);
  engine()->cleanup();
  EXPECT_EQ(finalized().size(), 3000u);
  EXPECT_EQ(Object::externalMemoryTotal(), 0u);
  ASSERT_TRUE(engine()->init());
  EXPECT_EQ(Object::externalMemoryTotal(), 0u);
}

// A native function making an object that claims 64 MiB, as a picture's binding would.
void claim(const v8::FunctionCallbackInfo<v8::Value>& info) {
  static uintptr_t next = 0x100000;
  Object* object = boundObject(reinterpret_cast<void*>(next += 16));
  object->setExternalMemory(64 * kMiB);
  info.GetReturnValue().Set(object->v8Object());
}

TEST_F(ExternalMemoryTest, ObjectsClaimingMuchAreCollectedWithoutBeingAskedFor) {
  ASSERT_TRUE(engine()->getGlobalObject()->defineFunction("claim", claim));
  // 200 small script objects: alone they would never make V8 collect. What they claim (12.5
  // GiB) makes it collect many times over while they are made.
  eval("for (var i = 0; i < 200; ++i) claim();");
  engine()->pumpMessageLoop();
  EXPECT_GE(finalized().size(), 100u);
  EXPECT_LE(Object::externalMemoryTotal(), 100 * 64 * kMiB);
}

}  // namespace
