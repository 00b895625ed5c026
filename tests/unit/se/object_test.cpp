// se::Object: buffers and typed arrays, keys, rooting, private data and what happens when V8
// collects a bound object, calls, and the keep-alive link.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "se_fixture.h"

namespace {

using se::Object;
using se::Value;
using se_test::EngineTest;
using se_test::finalizeCount;
using se_test::finalized;
using se_test::recordFinalize;
using se_test::token;
using TAType = se::Object::TypedArrayType;

using ObjectTest = EngineTest;

// ---- array buffers and typed arrays ---------------------------------------------------------

std::vector<uint8_t> countingBytes(size_t n) {
  // Values start at 1, so in the short buffers used here a copied byte can never be mistaken for a
  // zero-filled one.
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  return bytes;
}

TEST_F(ObjectTest, TypedArraysOfEachTypeOverACopyOfTheBytes) {
  struct Case {
    TAType type;
    size_t byteLength;
    // The script expression below builds the same text, so one comparison covers the constructor
    // and the three sizes.
    const char* description;  // constructor name : length : byteOffset : byteLength
  };
  const Case cases[] = {
      {TAType::INT8, 6, "Int8Array:6:0:6"},
      {TAType::UINT8, 6, "Uint8Array:6:0:6"},
      {TAType::INT16, 8, "Int16Array:4:0:8"},
      {TAType::UINT16, 8, "Uint16Array:4:0:8"},
      {TAType::INT32, 8, "Int32Array:2:0:8"},
      {TAType::UINT32, 10, "Uint32Array:2:0:8"},  // the element count rounds down
      {TAType::FLOAT32, 12, "Float32Array:3:0:12"},
      {TAType::FLOAT64, 16, "Float64Array:2:0:16"},
      {TAType::FLOAT64, 0, "Float64Array:0:0:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const std::vector<uint8_t> bytes = countingBytes(c.byteLength);
    // Each type is created twice: from the bytes, and from a null pointer, which asks for a
    // zero-filled buffer of the same size.
    for (const bool withData : {true, false}) {
      Object* array =
          Object::createTypedArray(c.type, withData ? bytes.data() : nullptr, c.byteLength);
      ASSERT_NE(array, nullptr);
      EXPECT_TRUE(array->isTypedArray());
      EXPECT_FALSE(array->isArrayBuffer());
      EXPECT_EQ(array->getTypedArrayType(), c.type);
      setGlobal("t", Value(array));
      EXPECT_EQ(show("[t.constructor.name, t.length, t.byteOffset, t.byteLength].join(':')"),
                c.description);
      // The buffer keeps the full size asked for even where the view is shorter: 10 bytes of
      // UINT32 give 2 elements, a view of 8 bytes and a buffer of 10.
      EXPECT_EQ(show("t.buffer.byteLength"), std::to_string(c.byteLength));

      uint8_t* data = nullptr;
      // No case expects 99, so a call that left the length unset would show.
      size_t length = 99;
      EXPECT_TRUE(array->getTypedArrayData(&data, &length));
      // Holds the position of the last colon, not a length. What follows it is the view's
      // byteLength, for example "8" in "Uint32Array:2:0:8".
      const size_t viewLength = std::string(c.description).rfind(':');
      EXPECT_EQ(std::to_string(length), std::string(c.description).substr(viewLength + 1));
      // Only bytes inside the view are compared; the last two of the 10-byte UINT32 case lie
      // outside it.
      for (size_t i = 0; i < length; ++i)
        ASSERT_EQ(data[i], withData ? bytes[i] : 0) << "byte " << i;
      // The creator returns a reference that the caller owns. The script object itself stays
      // reachable through the global t until the next round replaces it.
      array->decRef();
    }
  }
}

TEST_F(ObjectTest, TypedArrayTypesWithoutACreatorAreRefusedWithTheirMessage) {
  struct Case {
    TAType type;
    const char* message;
  };
  // The whole message is compared, including the number in brackets, so changing either in the
  // logging code means changing it here. No line end is expected.
  const Case cases[] = {
      {TAType::NONE,
       "E/jsbridge (224): Don't pass se::Object::TypedArrayType::NONE to createTypedArray API!"},
      {TAType::UINT8_CLAMPED,
       "E/jsbridge (230): Doesn't support to create Uint8ClampedArray with "
       "Object::createTypedArray API!"},
  };
  const uint8_t bytes[4] = {1, 2, 3, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Object* array = Object::createTypedArray(c.type, bytes, sizeof bytes);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    // A refused type gives null rather than an empty array, so callers have to check the result
    // before using it.
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(out, "");
  }
}

TEST_F(ObjectTest, ArrayBuffersCopyOrZeroFill) {
  const std::vector<uint8_t> bytes = countingBytes(5);
  for (const bool withData : {true, false}) {
    Object* buffer = Object::createArrayBufferObject(withData ? bytes.data() : nullptr, 5);
    ASSERT_NE(buffer, nullptr);
    EXPECT_TRUE(buffer->isArrayBuffer());
    EXPECT_FALSE(buffer->isTypedArray());
    EXPECT_EQ(buffer->toString(), "[object ArrayBuffer]");
    uint8_t* data = nullptr;
    size_t length = 0;
    // The pointer leads to the buffer's own memory, not to a copy, which is what the script write
    // further down relies on.
    EXPECT_TRUE(buffer->getArrayBufferData(&data, &length));
    ASSERT_EQ(length, 5u);
    EXPECT_EQ(std::vector<uint8_t>(data, data + length),
              withData ? bytes : std::vector<uint8_t>(5, 0));
    // Script sees the same bytes, and native code sees what script writes.
    setGlobal("b", Value(buffer));
    EXPECT_EQ(show("new Uint8Array(b).join()"), withData ? "1,2,3,4,5" : "0,0,0,0,0");
    eval("new Uint8Array(b)[4] = 200");
    // data was fetched before the script ran, so this also needs the pointer to stay valid across
    // script calls.
    EXPECT_EQ(data[4], 200);
    buffer->decRef();
  }
}

TEST_F(ObjectTest, TypedArrayDataStartsAtTheViewsByteOffset) {
  Value buffer = eval(
      "var buffer = new ArrayBuffer(16);"
      "new Uint8Array(buffer).forEach(function (_, i, a) { a[i] = i * 3; });"
      "buffer");
  // Three elements of 2 bytes, starting at byte 4. The offset has to be a multiple of the element
  // size or the constructor throws.
  Value view = eval("new Uint16Array(buffer, 4, 3)");
  ASSERT_TRUE(buffer.isObject());
  ASSERT_TRUE(view.isObject());

  uint8_t* base = nullptr;
  size_t baseLength = 0;
  EXPECT_TRUE(buffer.toObject()->getArrayBufferData(&base, &baseLength));
  EXPECT_EQ(baseLength, 16u);

  uint8_t* data = nullptr;
  size_t length = 0;
  EXPECT_TRUE(view.toObject()->getTypedArrayData(&data, &length));
  // The view's offset is already added to the pointer, so callers must not add it again. Its first
  // byte is the buffer's byte 4, which the script set to 4 * 3 = 12.
  EXPECT_EQ(data, base + 4);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(data[0], 12);
  EXPECT_EQ(view.toObject()->getTypedArrayType(), TAType::UINT16);

  // Not a view: nothing, but still true.
  EXPECT_TRUE(buffer.toObject()->getTypedArrayData(&data, &length));
  // Both outputs still held the view's results, base + 4 and 6, so the call itself has to reset
  // them. Callers must look at the pointer, as the return value does not tell a view from another
  // object.
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0u);
}

// ---- properties, keys, arrays, JSON ---------------------------------------------------------

TEST_F(ObjectTest, GetAllKeysGivesNumberNamesAsStrings) {
  struct Case {
    const char* script;
    std::vector<std::string> keys;
  };
  // The expected order is that of script: integer keys ascending, then names as they were added,
  // so {b, 10, 1} gives 1, 10, b. Symbols and non-enumerable properties are left out.
  const Case cases[] = {
      {"({'a': 1, '2': 0})", {"2", "a"}},
      {"({})", {}},
      {"['x', 'y']", {"0", "1"}},
      {"({b: 1, 10: 2, 1: 3, [Symbol('s')]: 4})", {"1", "10", "b"}},
      {"Object.defineProperty({v: 1}, 'hidden', {value: 2})", {"v"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Value v = eval(c.script);
    ASSERT_TRUE(v.isObject());
    std::vector<std::string> keys{"stale"};
    keys.clear();
    EXPECT_TRUE(v.toObject()->getAllKeys(&keys));
    EXPECT_EQ(keys, c.keys);
  }
}

// Script texts reach native code as standard UTF-8 whichever way they cross (a value, a
// property name, an object's own text): a lone surrogate is one U+FFFD, as browsers encode it,
// and a pair stays one character. Handed back, the text reads in script as it was stored.
TEST_F(ObjectTest, ScriptTextsCrossAsStandardUtf8) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    const char* literal;
    std::string bytes;
    const char* readBack;
  };
  const Case cases[] = {
      // A nickname cut inside an emoji.
      {"'\\u5c0f\\u660e\\uD83D'", "\xE5\xB0\x8F\xE6\x98\x8E" + replacement,
       "'\\u5c0f\\u660e\\uFFFD'"},
      {"'a\\uD800b'", "a" + replacement + "b", "'a\\uFFFDb'"},
      {"'\\uDE00x'", replacement + "x", "'\\uFFFDx'"},
      // A pair in the wrong order is two lone halves.
      {"'\\uDE00\\uD83D'", replacement + replacement, "'\\uFFFD\\uFFFD'"},
      {"'\\uD83D\\uDE00'", "\xF0\x9F\x98\x80", "'\\uD83D\\uDE00'"},
      {"''", "", "''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    const std::string literal = c.literal;
    EXPECT_EQ(eval(literal).toString(), c.bytes);
    // The computed key turns the same text into a property name, the second way across.
    Value object = eval("({[" + literal + "]: 1})");
    ASSERT_TRUE(object.isObject());
    std::vector<std::string> keys;
    EXPECT_TRUE(object.toObject()->getAllKeys(&keys));
    EXPECT_EQ(keys, std::vector<std::string>{c.bytes});
    Value array = eval("[" + literal + "]");
    ASSERT_TRUE(array.isObject());
    // An array with one element converts to just that element's text, so the object's own text
    // must give the same bytes.
    EXPECT_EQ(array.toObject()->toString(), c.bytes);
    setGlobal("stored", Value(c.bytes));
    EXPECT_EQ(show(std::string("stored === ") + c.readBack), "true");
  }
}

TEST_F(ObjectTest, PropertiesArraysAndJson) {
  Object* object = Object::createJSONObject(R"({"n": 1.5, "s": "t", "list": [1, 2, 3]})");
  ASSERT_NE(object, nullptr);
  Value n;
  EXPECT_TRUE(object->getProperty("n", &n));
  EXPECT_EQ(n.toNumber(), 1.5);
  Value untouched(7.0);
  EXPECT_FALSE(object->getProperty("absent", &untouched));
  EXPECT_EQ(untouched.toNumber(), 7.0);  // an absent property leaves the output alone
  EXPECT_TRUE(object->setProperty("added", Value("yes")));

  Value list;
  ASSERT_TRUE(object->getProperty("list", &list));
  ASSERT_TRUE(list.toObject()->isArray());
  uint32_t length = 0;
  EXPECT_TRUE(list.toObject()->getArrayLength(&length));
  EXPECT_EQ(length, 3u);
  // Writing at index 3 of a three-element array makes it longer. The JSON text below shows the new
  // element through the parent, so list refers to the same script array and is no copy.
  EXPECT_TRUE(list.toObject()->setArrayElement(3, Value(4.0)));
  Value element;
  EXPECT_TRUE(list.toObject()->getArrayElement(1, &element));
  EXPECT_EQ(element.toNumber(), 2.0);

  setGlobal("j", Value(object));
  EXPECT_EQ(show("JSON.stringify(j)"), R"({"n":1.5,"s":"t","list":[1,2,3,4],"added":"yes"})");
  // The global j still refers to the script object; this drops only the reference that
  // createJSONObject returned.
  object->decRef();

  Object* array = Object::createArrayObject(2);
  ASSERT_NE(array, nullptr);
  EXPECT_TRUE(array->isArray());
  EXPECT_TRUE(array->getArrayLength(&length));
  EXPECT_EQ(length, 2u);
  array->decRef();

  EXPECT_EQ(Object::createJSONObject("{not json"), nullptr);
  // "5" is valid JSON but no object, so it gives null just as malformed text does.
  EXPECT_EQ(Object::createJSONObject("5"), nullptr);
}

TEST_F(ObjectTest, FunctionKinds) {
  Value scripted = eval("(function () {})");
  Value native = eval("Math.max");
  Value plain = eval("({})");
  EXPECT_TRUE(scripted.toObject()->isFunction());
  EXPECT_FALSE(scripted.toObject()->isNativeFunction());
  EXPECT_TRUE(native.toObject()->isFunction());
  // A native function counts as a function too, so code that treats the two differently has to ask
  // this question as well as isFunction().
  EXPECT_TRUE(native.toObject()->isNativeFunction());
  EXPECT_FALSE(plain.toObject()->isFunction());
}

// ---- rooting and collection -----------------------------------------------------------------

TEST_F(ObjectTest, RootTwiceThenUnrootThreeTimes) {
  Object* object = Object::createPlainObject();  // no script variable refers to it
  object->root();
  object->root();
  // rootCount() counts each root(), while the handle takes one reference for all of them. Two
  // roots therefore read 2 and 1, and the handle's reference goes only with the last root.
  EXPECT_EQ(object->rootCount(), 2u);
  EXPECT_EQ(object->handleWrapper()->refs(), 1);
  object->unroot();
  EXPECT_EQ(object->rootCount(), 1u);
  EXPECT_EQ(object->handleWrapper()->refs(), 1);
  collect();
  EXPECT_FALSE(object->isReleased()) << "one root left must keep the object";

  object->unroot();
  EXPECT_EQ(object->rootCount(), 0u);
  EXPECT_EQ(object->handleWrapper()->refs(), 0);
  // If this call were counted below zero, the next root() would only make up for it and the object
  // would stay weak.
  object->unroot();  // at zero: nothing
  EXPECT_EQ(object->rootCount(), 0u);
  EXPECT_EQ(object->handleWrapper()->refs(), 0);
  // One root is enough again after the extra unroot.
  object->root();
  EXPECT_EQ(object->handleWrapper()->refs(), 1);
  object->unroot();

  // The creation reference is still held, but it keeps only the se::Object alive, not the script
  // object. That is why isReleased() can still be asked after the collection.
  collect();
  EXPECT_TRUE(object->isReleased()) << "a weak handle must let V8 collect the object";
  object->decRef();
}

TEST_F(ObjectTest, PrivateDataOnAPlainObjectUsesACarrierAndFinalizesOnceAfterCollection) {
  void* native = token(1);
  // The checks below compare with these starting figures, so whatever exists before the test does
  // not matter.
  const size_t baseObjects = Object::liveObjectCount();
  const size_t baseMapped = se::NativePtrToObjectMap::size();
  {
    Object* object = Object::createPlainObject();
    object->setFinalizer(recordFinalize);
    object->setPrivateData(native);  // the creation reference now belongs to the binding
    EXPECT_EQ(object->getPrivateData(), native);
    Object* found = Object::findForNative(native);
    EXPECT_EQ(found, object);
    // One reference belongs to the binding and one was added by findForNative(), whose caller has
    // to give it back.
    EXPECT_EQ(object->getRefCount(), 2);
    found->decRef();

    // From here the script global alone keeps the object from being collected.
    setGlobal("bound", Value(object));
  }
  // The native pointer hangs on a separate carrier object, stored in an ordinary own property that
  // script can see. The next checks show that the carrier is a __PrivateData instance.
  EXPECT_EQ(show("Object.getOwnPropertyNames(bound).join()"), "__ge_private_data");
  EXPECT_EQ(show("bound.__ge_private_data instanceof __PrivateData"), "true");
  EXPECT_EQ(show("Object.getPrototypeOf(bound.__ge_private_data) === __PrivateData.prototype"),
            "true");
  {
    // A value made from the script object finds the bound se::Object again.
    Value again = eval("bound");
    ASSERT_TRUE(again.isObject());
    EXPECT_EQ(again.toObject()->getPrivateData(), native);
    Object* found = Object::findForNative(native);
    // The Value holds the se::Object already mapped to the native pointer, not a second wrapper,
    // so state kept on the wrapper survives the trip through script.
    EXPECT_EQ(again.toObject(), found);
    found->decRef();
  }
  EXPECT_EQ(se::NativePtrToObjectMap::size(), baseMapped + 1);

  // The Value above has gone out of scope by now, so clearing the global removes the last thing
  // that keeps the script object alive.
  eval("bound = undefined");
  collect();
  EXPECT_EQ(finalizeCount(native), 1u);
  // The carrier is collected as well, but only the bound pointer may reach the finalizer.
  EXPECT_EQ(finalized().size(), 1u);
  EXPECT_EQ(se::NativePtrToObjectMap::size(), baseMapped);
  EXPECT_EQ(Object::findForNative(native), nullptr);
  EXPECT_EQ(Object::liveObjectCount(), baseObjects) << "object and carrier must be destroyed";

  // A second collection must find nothing left to finalize; finalizing again could free the same
  // native twice.
  collect();
  EXPECT_EQ(finalizeCount(native), 1u);
}

TEST_F(ObjectTest, ReadingTheCarrierFromNativeCodeKeepsTheBinding) {
  void* native = token(2);
  Object* object = Object::createPlainObject();
  object->setPrivateData(native);
  setGlobal("bound", Value(object));
  {
    // Native code walking the object's properties meets the carrier.
    Value carrier;
    // Reading the property wraps the carrier in an se::Object of its own. When that Value goes
    // away at the end of the block, the owner's binding must not go with it.
    ASSERT_TRUE(object->getProperty("__ge_private_data", &carrier));
    EXPECT_TRUE(carrier.isObject());
    std::vector<std::string> keys;
    EXPECT_TRUE(object->getAllKeys(&keys));
    EXPECT_EQ(keys, std::vector<std::string>{"__ge_private_data"});
  }
  Value again = eval("bound");
  ASSERT_TRUE(again.isObject());
  EXPECT_EQ(again.toObject(), object);
  // v8Object() gives a local handle, and V8 needs an open handle scope to keep one.
  v8::HandleScope scope(Object::isolate());
  // Asks the script object itself, so the pointer must still be reachable through the carrier and
  // not just remembered by the wrapper.
  EXPECT_EQ(se::internal::getPrivate(Object::isolate(), object->v8Object()), native);
}

TEST_F(ObjectTest, ObjectWithoutAnyFinalizerIsUnmappedAndReleasedOnCollection) {
  const size_t baseObjects = Object::liveObjectCount();
  const size_t baseMapped = se::NativePtrToObjectMap::size();
  {
    // Neither object is stored in script or rooted, so both can be collected as soon as they are
    // bound. Their creation references belong to the bindings, so the test does not drop them.
    Object* withFinalizer = Object::createPlainObject();
    withFinalizer->setFinalizer(recordFinalize);
    withFinalizer->setPrivateData(token(3));
    Object* without = Object::createPlainObject();
    without->setPrivateData(token(4));
    EXPECT_EQ(se::NativePtrToObjectMap::size(), baseMapped + 2);
  }
  collect();
  // Only the object with a finalizer is recorded, yet the checks below expect both map entries,
  // both objects and their carriers to be gone.
  EXPECT_EQ(finalized(), std::vector<void*>{token(3)});
  EXPECT_EQ(se::NativePtrToObjectMap::size(), baseMapped);
  EXPECT_EQ(Object::findForNative(token(4)), nullptr);
  EXPECT_EQ(Object::liveObjectCount(), baseObjects);
}

TEST_F(ObjectTest, AnObjectStillHeldByNativeCodeForgetsItsNativeWhenCollected) {
  Object* object = Object::createPlainObject();
  object->setFinalizer(recordFinalize);
  object->setPrivateData(token(6));
  object->incRef();  // held by native code, as a kept callback holds its receiver; not rooted
  collect();
  EXPECT_EQ(finalizeCount(token(6)), 1u);
  EXPECT_TRUE(object->isReleased());
  // The wrapper outlives its native here, so it must not go on handing out a pointer that the
  // finalizer may have freed.
  EXPECT_EQ(object->getPrivateData(), nullptr);
  // Creation and incRef() made two references. The collection gave back the binding's, and the one
  // left is the test's.
  EXPECT_EQ(object->getRefCount(), 1);
  // Cleanup finalizes nothing a second time and leaves native code's reference alone.
  engine()->cleanup();
  EXPECT_EQ(finalizeCount(token(6)), 1u);
  EXPECT_EQ(object->getRefCount(), 1);
  // The wrapper can be released after cleanup() and before the next init(), so native code may
  // hold it longer than the engine runs.
  object->decRef();
  ASSERT_TRUE(engine()->init());
}

TEST_F(ObjectTest, SecondBindingOfAMappedPointerKeepsTheFirstObjectInTheMap) {
  Object* first = Object::createPlainObject();
  Object* second = Object::createPlainObject();
  const size_t baseMapped = se::NativePtrToObjectMap::size();
  first->setPrivateData(token(5));
  second->setPrivateData(token(5));
  // Two bindings of one pointer add a single entry: the second leaves the first in place, and
  // lookups by pointer go on returning the first object.
  EXPECT_EQ(se::NativePtrToObjectMap::size(), baseMapped + 1);
  Object* found = Object::findForNative(token(5));
  EXPECT_EQ(found, first);
  found->decRef();
  // The second object still knows its native, although looking that native up does not lead to it.
  EXPECT_EQ(second->getPrivateData(), token(5));
  // Engine cleanup gives back both bindings.
}

TEST_F(ObjectTest, ClearingPrivateDataUnbindsWithoutFinalizing) {
  const size_t baseObjects = Object::liveObjectCount();
  Object* object = Object::createPlainObject();
  object->setFinalizer(recordFinalize);
  object->setPrivateData(token(6));
  setGlobal("bound", Value(object));
  // Ends the binding while the script object is still alive, so the pointer, the map entry and the
  // carrier property must all be gone before any collection.
  object->clearPrivateData(true);
  EXPECT_EQ(object->getPrivateData(), nullptr);
  EXPECT_EQ(Object::findForNative(token(6)), nullptr);
  EXPECT_EQ(show("'__ge_private_data' in bound"), "false");

  eval("bound = undefined");
  object->decRef();  // the binding is gone, so the creation reference is the test's again
  collect();
  // A finalizer was set, but unbinding first means that the collection has no native to pass to
  // it. Whoever unbinds has to look after the native.
  EXPECT_TRUE(finalized().empty());
  EXPECT_EQ(Object::liveObjectCount(), baseObjects) << "the carrier must be released too";
}

// ---- calls ----------------------------------------------------------------------------------

TEST_F(ObjectTest, CallPassesArgumentsAndTheReceiver) {
  // Strict mode keeps a missing receiver undefined; otherwise the function would see the global
  // object. The name target is looked up at each call, so it may be defined after the function.
  Value function = eval(
      "(function (a, b) { 'use strict';"
      "  var who = this === undefined ? 'undefined' : this === target ? 'target' : 'other';"
      "  return who + ':' + (a + b); })");
  Value target = eval("globalThis.target = {}; target");
  ASSERT_TRUE(function.isObject());
  struct Case {
    Object* receiver;
    const char* result;
  };
  // A null receiver reaches script as undefined. Both results end in 5, the sum of the arguments 2
  // and 3.
  const Case cases[] = {{nullptr, "undefined:5"}, {target.toObject(), "target:5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    se::ValueList args{Value(2.0), Value(3.0)};
    Value result;
    EXPECT_TRUE(function.toObject()->call(args, c.receiver, &result));
    EXPECT_EQ(result.toDisplayString(), c.result);
  }
  // No result wanted.
  EXPECT_TRUE(function.toObject()->call(se::EmptyValueList, nullptr, nullptr));
}

TEST_F(ObjectTest, CallOfAThrowingFunctionReportsAndFails) {
  Value function = eval("(function thrower() { throw new Error('bad'); })", "calls.js");
  ASSERT_TRUE(function.isObject());
  testing::internal::CaptureStderr();
  // Starts at 1 to show that a failed call leaves the caller's result as it was.
  Value result(1.0);
  const bool ok = function.toObject()->call(se::EmptyValueList, nullptr, &result);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok);
  EXPECT_EQ(result.toNumber(), 1.0);
  char address[32];
  // The log prints the address of the se::Object with %p, whose format depends on the platform, so
  // the expected text is made the same way.
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(function.toObject()));
  // Two messages are expected: the exception report, then the failed call. Columns count from 1:
  // the location names the throw at 23, and the stack entry names the new Error at 29, six
  // characters further on.
  EXPECT_EQ(err, std::string("E/jsbridge (275): ERROR: Uncaught Error: bad, location: "
                             "calls.js:1:23\nSTACK:\n[0]thrower@calls.js:1:29\n"
                             "E/jsbridge (562): [ERROR] (src/bindings/jsbridge/v8/object.cpp, "
                             "562): Invoking function (") +
                     address + ") failed!\n");
}

TEST_F(ObjectTest, CallOnReleasedObjectsLogsAndFails) {
  // Wrappers that outlive their script objects: held by native code, not rooted.
  Object* function = nullptr;
  Object* receiver = nullptr;
  {
    // f and r keep their script objects alive only inside this block. The incRef() calls preserve
    // the wrappers, so the collection leaves two released objects that can still be called.
    Value f = eval("(function () { return 1; })");
    Value r = eval("({})");
    function = f.toObject();
    receiver = r.toObject();
    function->incRef();
    receiver->incRef();
  }
  Value liveFunction = eval("(function () { return 2; })");
  Value liveReceiver = eval("globalThis.kept = {}; kept");
  collect();
  ASSERT_TRUE(function->isReleased());
  ASSERT_TRUE(receiver->isReleased());

  struct Case {
    Object* function;
    Object* receiver;
    se::ValueList args;
    const char* log;
  };
  // The order of the checks shows here: the function, then the receiver, then the arguments. In
  // the last case argument 0 is a plain number and passes, so the message names argv[1].
  const Case cases[] = {
      {function, liveReceiver.toObject(), {}, "D/jsbridge (520): Function object is released!\n"},
      {function, nullptr, {}, "D/jsbridge (520): Function object is released!\n"},
      {liveFunction.toObject(), receiver, {}, "D/jsbridge (534): This object is released!\n"},
      {liveFunction.toObject(),
       nullptr,
       {Value(1.0), Value(receiver)},
       "D/jsbridge (544): se::Object::call argv[1] is released!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    testing::internal::CaptureStdout();
    Value result;
    const bool ok = c.function->call(c.args, c.receiver, &result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
    EXPECT_FALSE(ok);
    // Each refusal happens before any script runs, and the result is not touched.
    EXPECT_TRUE(result.isUndefined());
  }
  function->decRef();
  receiver->decRef();
}

// ---- keep-alive -----------------------------------------------------------------------------

TEST_F(ObjectTest, KeepAliveCallsTheGamesNativeRefFunctionsOnlyWhenDefined) {
  Object* owner = Object::createPlainObject();
  Object* other = Object::createPlainObject();
  setGlobal("owner", Value(owner));
  setGlobal("other", Value(other));
  // Makes a function that records its kind, whether it got owner and other in that order, whether
  // this is the global object, and the argument count. In strict mode the third "true" needs the
  // global passed as receiver. A correct call reads "keep:truetruetrue2".
  const char* recorder =
      "(function (kind) { return function (a, b) { 'use strict';"
      "  calls.push(kind + ':' + (a === owner) + (b === other) + (this === globalThis)"
      "             + arguments.length); }; })";
  eval(std::string("var calls = []; var recorder = ") + recorder);

  struct Case {
    const char* setup;
    bool keepResult;
    bool releaseResult;
    const char* calls;
  };
  // The first three cases are no jsb at all, a jsb that is not an object, and one without the
  // functions; each means false and no call. The next two define one function each, so neither
  // direction may depend on the other.
  const Case cases[] = {
      {"delete globalThis.jsb", false, false, ""},
      {"jsb = 5", false, false, ""},
      {"jsb = {}", false, false, ""},
      {"jsb = {registerNativeRef: recorder('keep')}", true, false, "keep:truetruetrue2"},
      {"jsb = {unregisterNativeRef: recorder('drop')}", false, true, "drop:truetruetrue2"},
      {"jsb = {registerNativeRef: recorder('keep'), unregisterNativeRef: recorder('drop')}", true,
       true, "keep:truetruetrue2,drop:truetruetrue2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    // Empties the record first, so calls from an earlier case cannot show up in this one.
    eval(std::string("calls = []; ") + c.setup);
    EXPECT_EQ(owner->keepAlive(other), c.keepResult);
    EXPECT_EQ(owner->releaseKept(other), c.releaseResult);
    EXPECT_EQ(show("calls.join()"), c.calls);
  }
  owner->decRef();
  other->decRef();
}

// Objects only native code holds, and a lookup of the link function that collects garbage: the
// link is made between the live objects. Once they are collected nothing is linked or reported.
TEST_F(ObjectTest, KeepAliveHoldsBothObjectsWhileItLooksTheFunctionUp) {
  Object* owner = Object::createPlainObject();
  Object* other = Object::createPlainObject();
  // Each getter forces a collection in the middle of keepAlive() or releaseKept(), between the
  // lookup and the call. Unless both objects are held by then, they would be collected before they
  // could be passed on.
  eval(
      "var seen = []; var link = function (a, b) { seen.push(typeof a, typeof b); };"
      "jsb = {}; ['registerNativeRef', 'unregisterNativeRef'].forEach(function (name) {"
      "  Object.defineProperty(jsb, name, { get: function () { forceGC(); return link; } });"
      "});");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(owner->keepAlive(other));
  EXPECT_TRUE(owner->releaseKept(other));
  // A call on a collected object logs that it "is released", so finding that word would mean one
  // was lost during the lookup.
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("released"), std::string::npos) << out;
  // Each of the two calls adds the types of both arguments, which makes four entries.
  EXPECT_EQ(show("seen.join()"), "object,object,object,object");

  // The hold must end with the call: the creation references do not keep the script objects alive,
  // so this collection has to release both.
  collect();
  ASSERT_TRUE(owner->isReleased());
  ASSERT_TRUE(other->isReleased());
  // The link functions are still defined, so an empty record below means that they were not
  // called, not that they were absent.
  eval("seen = []");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(owner->keepAlive(other));
  EXPECT_FALSE(owner->releaseKept(other));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(show("seen.join()"), "");
  owner->decRef();
  other->decRef();
}

}  // namespace
