// se::ScriptClass: classes with a parent prototype, methods, statics, accessors, classes without
// a native constructor, and the finalizer of collected instances.
#include <string>

#include "se_fixture.h"

namespace {

using se::Object;
using se::ScriptClass;
using se::Value;
using se_test::EngineTest;
using se_test::finalized;

// The native side of the test classes.
struct Gadget {
  std::string tag;
  double value;
};
// newGadget raises this count and gadgetFinalize lowers it, so a gadget freed another way, or made
// without newGadget, would upset the zero check in TearDown.
int g_liveGadgets = 0;

Gadget* newGadget(const char* tag, double value) {
  ++g_liveGadgets;
  return new Gadget{tag, value};
}

// The pointer is recorded before the delete. Tests that read finalized() afterwards may only
// compare the recorded addresses, because the gadgets behind them are gone.
void gadgetFinalize(void* native) {
  se_test::recordFinalize(native);
  --g_liveGadgets;
  delete static_cast<Gadget*>(native);
}

// SetUp fills these pointers. A constructor callback reads its pointer only when script runs
// `new`, so it can be passed to ScriptClass::create before the pointer it needs is assigned.
ScriptClass* g_base = nullptr;
ScriptClass* g_child = nullptr;
ScriptClass* g_bare = nullptr;
ScriptClass* g_shell = nullptr;

// A missing argument gives 0, and so does a conversion that throws. An explicit undefined converts
// to NaN, which is passed on as it is.
double firstNumber(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (info.Length() < 1) return 0;
  return info[0]->NumberValue(info.GetIsolate()->GetCurrentContext()).FromMaybe(0);
}

// Constructor callbacks bind a new native to the object that `new` made.
void construct(const v8::FunctionCallbackInfo<v8::Value>& info, ScriptClass* cls, const char* tag) {
  // The reference from wrapNewScriptObject is not given back here: it stays with the binding for
  // as long as the native is bound. shellConstructor binds nothing and so returns its reference at
  // once.
  Object* object = Object::wrapNewScriptObject(cls, info.This());
  object->setPrivateData(newGadget(tag, firstNumber(info)));
}
void baseConstructor(const v8::FunctionCallbackInfo<v8::Value>& info) {
  construct(info, g_base, "base");
}
void childConstructor(const v8::FunctionCallbackInfo<v8::Value>& info) {
  construct(info, g_child, "child");
}

// Wraps the new object but binds nothing: its methods must see no native `this`.
void shellConstructor(const v8::FunctionCallbackInfo<v8::Value>& info) {
  Object::wrapNewScriptObject(g_shell, info.This())->decRef();
}

// Base, Bare and Shell all register this method, and Child inherits it from Base. The "no native"
// result lets a test tell an unbound instance from a bound one without dereferencing null.
bool gadgetTag(se::CallState& state) {
  auto* gadget = static_cast<Gadget*>(state.nativeThis());
  state.rval().setString(gadget ? gadget->tag : "no native");
  return true;
}
SE_BIND_FUNC(gadgetTag)

bool childOnly(se::CallState& state) {
  state.rval().setString("child only");
  return true;
}
SE_BIND_FUNC(childOnly)

// Static factory: an instance made from native code.
bool makeChild(se::CallState& state) {
  // createInstanceOf does not run childConstructor, so the object arrives without a native. The
  // one bound here is its only gadget, and the tag "made" shows which path created it.
  Object* object = Object::createInstanceOf(g_child);
  object->setPrivateData(newGadget("made", state.args().empty() ? 0 : state.args()[0].toNumber()));
  state.rval().setObject(object);
  return true;
}
SE_BIND_FUNC(makeChild)

void getValue(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  // The native is looked up on the receiver, not on the prototype that holds the accessor, so one
  // accessor on Base serves Child instances too. Without a native no return value is set and
  // script reads undefined.
  auto* gadget = static_cast<Gadget*>(se::internal::getPrivate(info.GetIsolate(), info.This()));
  if (gadget) info.GetReturnValue().Set(gadget->value);
}
void setValue(v8::Local<v8::Name>, v8::Local<v8::Value> value,
              const v8::PropertyCallbackInfo<void>& info) {
  auto* gadget = static_cast<Gadget*>(se::internal::getPrivate(info.GetIsolate(), info.This()));
  // An assignment to an object without a native is dropped. A value whose conversion throws is
  // stored as 0.
  if (gadget)
    gadget->value = value->NumberValue(info.GetIsolate()->GetCurrentContext()).FromMaybe(0);
}

class ScriptClassTest : public EngineTest {
 protected:
  void SetUp() override {
    // The engine has to be running before any class or object is created, so the base SetUp comes
    // first.
    EngineTest::SetUp();
    g_liveGadgets = 0;
    // The classes live on a namespace object, as the bindings' classes do.
    Object* ns = Object::createPlainObject();
    setGlobal("ns", Value(ns));

    g_base = ScriptClass::create("Base", ns, nullptr, baseConstructor);
    ASSERT_NE(g_base, nullptr);
    EXPECT_TRUE(g_base->defineFunction("tag", gadgetTag_entry));
    EXPECT_TRUE(g_base->defineProperty("value", getValue, setValue));
    EXPECT_TRUE(g_base->defineFinalizeFunction(gadgetFinalize));
    // Base must be installed before Child is created, because Child takes the prototype object
    // from g_base->getProto() as its parent.
    ASSERT_TRUE(g_base->install());

    g_child = ScriptClass::create("Child", ns, g_base->getProto(), childConstructor);
    ASSERT_NE(g_child, nullptr);
    EXPECT_TRUE(g_child->defineFunction("childOnly", childOnly_entry));
    EXPECT_TRUE(g_child->defineStaticFunction("make", makeChild_entry));
    // Child gets the same finalizer as Base, so the gadgets of both classes are recorded and
    // counted in one place.
    EXPECT_TRUE(g_child->defineFinalizeFunction(gadgetFinalize));
    ASSERT_TRUE(g_child->install());

    // With no constructor callback, `new ns.Bare()` still yields an instance, but nothing binds a
    // native to it. That is why this class needs no finalizer.
    g_bare = ScriptClass::create("Bare", ns, nullptr, nullptr);
    ASSERT_NE(g_bare, nullptr);
    EXPECT_TRUE(g_bare->defineFunction("tag", gadgetTag_entry));
    ASSERT_TRUE(g_bare->install());

    g_shell = ScriptClass::create("Shell", ns, nullptr, shellConstructor);
    ASSERT_NE(g_shell, nullptr);
    EXPECT_TRUE(g_shell->defineFunction("tag", gadgetTag_entry));
    ASSERT_TRUE(g_shell->install());

    ns->decRef();  // the classes hold their own references
  }
  void TearDown() override {
    // Instances still alive at the end of a test are finalized by the cleanup in the base
    // TearDown, so the count can only be checked after it.
    EngineTest::TearDown();
    EXPECT_EQ(g_liveGadgets, 0) << "cleanup must finalize every remaining instance";
  }
};

TEST_F(ScriptClassTest, ChildClassInheritsFromItsParentPrototype) {
  // The cases below share these globals and run in order. `c.value` is read as 2.5 before a later
  // case sets it to 8, and `b.value` is then read again to show that the write reached only c's
  // native.
  eval("var b = new ns.Base(1.5), c = new ns.Child(2.5), bare = new ns.Bare();");
  struct Case {
    const char* script;
    const char* result;
  };
  const Case cases[] = {
      {"c instanceof ns.Child", "true"},
      {"c instanceof ns.Base", "true"},
      {"b instanceof ns.Child", "false"},
      {"Object.getPrototypeOf(ns.Child.prototype) === ns.Base.prototype", "true"},
      {"b.tag()", "base"},
      {"c.tag()", "child"},  // the inherited method sees the child's native
      {"ns.Child.prototype.hasOwnProperty('tag')", "false"},
      {"c.childOnly()", "child only"},
      {"typeof b.childOnly", "undefined"},
      {"ns.Base.name + ' ' + ns.Child.name", "Base Child"},
      {"b.value", "1.5"},
      {"c.value", "2.5"},
      {"c.value = 8; c.value", "8"},
      {"b.value", "1.5"},
      {"c.hasOwnProperty('value')", "false"},
      {"typeof ns.Child.make + ' ' + typeof ns.Base.make", "function undefined"},
      {"var m = ns.Child.make(4); [m instanceof ns.Child, m instanceof ns.Base, m.tag(), m.value]"
       ".join()",
       "true,true,made,4"},
      {"class Sub extends ns.Base { extra() { return this.tag() + '+'; } }"
       "var s = new Sub(3); [s instanceof ns.Base, s.extra(), s.value].join()",
       "true,base+,3"},
      {"typeof bare", "object"},
      {"bare instanceof ns.Bare", "true"},
      {"bare.tag()", "no native"},
      {"ns.Bare.length", "0"},
      {"new ns.Shell().tag()", "no native"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(show(c.script), c.result);
  }
}

TEST_F(ScriptClassTest, InstallMakesARootedPrototypeOfTheClass) {
  for (ScriptClass* cls : {g_base, g_child, g_bare}) {
    SCOPED_TRACE(cls->getName());
    ASSERT_NE(cls->getProto(), nullptr);
    EXPECT_EQ(cls->getProto()->scriptClass(), cls);
    EXPECT_TRUE(cls->getProto()->isRooted());
  }
  EXPECT_EQ(g_child->getParentProto(), g_base->getProto());
  setGlobal("childProto", Value(g_child->getProto()));
  EXPECT_EQ(show("childProto === ns.Child.prototype"), "true");

  // The internal carrier class has no prototype object.
  ASSERT_NE(se::ScriptEngine::privateDataClass(), nullptr);
  // The class is visible to script as a function, yet getProto() returns null for it, so code that
  // walks over classes must not count on a prototype object.
  EXPECT_EQ(se::ScriptEngine::privateDataClass()->getProto(), nullptr);
  EXPECT_EQ(show("typeof __PrivateData"), "function");
}

TEST_F(ScriptClassTest, InstancesMadeByNativeCodeCarryTheirClass) {
  Object* object = Object::createInstanceOf(g_child);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->scriptClass(), g_child);
  // Creation from native code leaves the private data null, and the caller holds a reference that
  // it must give back, as the decRef at the end of this test does.
  EXPECT_EQ(object->getPrivateData(), nullptr);
  setGlobal("made", Value(object));
  EXPECT_EQ(show("[made instanceof ns.Child, made.tag()].join()"), "true,no native");

  // Every instance is a new, empty object: what script or native code did to an earlier one
  // (a property, a native, a frozen shape) never shows on the next.
  Gadget* gadget = newGadget("bound", 1);
  object->setPrivateData(gadget);
  eval("made.extra = 1; made.__proto__.constructor; Object.freeze(made);");
  Object* next = Object::createRootedInstanceOf(g_child);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->isRooted());
  EXPECT_EQ(next->getPrivateData(), nullptr);
  setGlobal("next", Value(next));
  EXPECT_EQ(show("[next !== made, next instanceof ns.Child, Object.keys(next).length,"
                 " Object.isFrozen(next), next.tag(), made.tag()].join()"),
            "true,true,0,false,no native,bound");
  // The native is unbound before it is freed by hand. In the other order the object would still
  // point at a deleted gadget, and its class finalizer could be given that gadget a second time.
  object->clearPrivateData();
  gadgetFinalize(gadget);
  object->decRef();
  // This gives back both things createRootedInstanceOf handed out, the root and the reference.
  next->unrootAndRelease();
}

TEST_F(ScriptClassTest, RootedInstancesLiveUntilUnrootedAndReleased) {
  // A bound instance held by its root and the binding's reference survives collections.
  Object* rooted = Object::createRootedInstanceOf(g_child);
  ASSERT_NE(rooted, nullptr);
  Gadget* gadget = newGadget("rooted", 2);
  rooted->setPrivateData(gadget);
  collect();
  EXPECT_TRUE(finalized().empty());
  EXPECT_EQ(rooted->getPrivateData(), gadget);
  // Losing the root (another reference given back with it) leaves it to the collector, which
  // finalizes it once.
  rooted->incRef();
  rooted->unrootAndRelease();
  EXPECT_FALSE(rooted->isRooted());
  collect();
  EXPECT_EQ(finalized(), std::vector<void*>{gadget});

  // Its last reference given back, an unbound rooted instance goes at once.
  const size_t live = Object::liveObjectCount();
  Object::createRootedInstanceOf(g_child)->unrootAndRelease();
  // The count is compared before any collection runs, which shows that the object went with its
  // last reference and did not wait for the collector.
  EXPECT_EQ(Object::liveObjectCount(), live);
  collect();
  // The list still holds only the earlier gadget, since the unbound instance had no native to
  // finalize.
  EXPECT_EQ(finalized().size(), 1u);
}

TEST_F(ScriptClassTest, CollectedInstancesAreFinalizedOnceWithTheirNative) {
  // The function scope leaves no global pointing at an instance, so everything made inside can be
  // collected once it returns. Ten Base, ten Child and one from make give the 21 expected below.
  eval(
      "(function () {"
      "  for (var i = 0; i < 10; i++) { new ns.Base(i); new ns.Child(i); }"
      "  ns.Child.make(1);"
      "})()");
  EXPECT_EQ(g_liveGadgets, 21);
  EXPECT_EQ(se::NativePtrToObjectMap::size(), 21u);
  collect();
  EXPECT_EQ(g_liveGadgets, 0);
  EXPECT_EQ(finalized().size(), 21u);
  EXPECT_EQ(se::NativePtrToObjectMap::size(), 0u);
  // A second collection must add nothing to the list, or some native would have been finalized
  // twice.
  collect();
  EXPECT_EQ(finalized().size(), 21u);
}

TEST_F(ScriptClassTest, ValueOfABoundInstanceIsItsBoundObject) {
  Value instance = eval("globalThis.kept = new ns.Child(7); kept");
  ASSERT_TRUE(instance.isObject());
  auto* gadget = static_cast<Gadget*>(instance.toObject()->getPrivateData());
  ASSERT_NE(gadget, nullptr);
  EXPECT_EQ(gadget->tag, "child");
  Object* found = Object::findForNative(gadget);
  EXPECT_EQ(found, instance.toObject());
  EXPECT_EQ(found->scriptClass(), g_child);
  // findForNative returns a reference of its own, which has to be given back here. The pointer
  // stays usable afterwards because `instance` still holds the object.
  found->decRef();
  EXPECT_TRUE(instance.isAutoRootUnroot());
  // One root by this value; the binding itself does not root.
  EXPECT_EQ(instance.toObject()->rootCount(), 1u);
}

}  // namespace
