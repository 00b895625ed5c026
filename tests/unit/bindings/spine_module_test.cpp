// The sp module driven through the manifest the generator writes: the two classes with their
// parents, constructors and finalizers, every function's reports on a bare prototype and with
// one argument too many, the TrackEntry class, and hostile arguments on live nodes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>

#include "binding_test_support.h"
#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/auto/jsb_gale_spine_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_classtype.h"
#include "bindings/manual/jsb_spine_manual.h"
#include "bindings/manual/jsb_studio_manual.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "kits/spine/SkeletonAnimation.h"

namespace {

// Expected messages carry the path of the source that reports them, so the generated functions and
// the hand-written ones each need their own builder. Mixing the two up fails on the path alone.
const binding_test::Reports kReports{"src/bindings/auto/jsb_gale_spine_auto.cpp"};
const binding_test::Reports kManual{"src/bindings/manual/jsb_spine_manual.cpp"};

// Each test gets a freshly started engine and the globals SetUp leaves in it. The tests address a
// function by the script expression "M[i]", so the manifest decides both what is called and which
// report is expected.
class SpineModuleTest : public ::testing::Test, protected binding_test::ScriptProbe {
 protected:
  // The order matters: the search path has to be in place before the script below opens
  // chain.json, and the modules are registered before start() so that sp and ge exist when it
  // runs. The base module goes ahead of the spine one because Skeleton has js_gale_Node as its
  // parent.
  void SetUp() override {
    gale::FileUtils::getInstance()->addSearchPath(std::string(VELQUIST_SOURCE_DIR) +
                                                  "/tests/fixtures/spine");
    // Set before the first assertion: googletest still runs TearDown after a fatal failure in
    // SetUp, and TearDown uses this pointer.
    engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(binding_test::defineKeepAliveHelper);
    engine->addModuleRegisterFunction(js_gale_register_all);
    engine->addModuleRegisterFunction(js_gale_spine_register_all);
    engine->addModuleRegisterFunction(js_spine_manual_register_all);
    engine->addModuleRegisterFunction(js_studio_manual_register_all);
    ASSERT_TRUE(engine->start());
    std::ifstream in(VELQUIST_SPINE_MANIFEST);
    ASSERT_TRUE(in.good()) << VELQUIST_SPINE_MANIFEST;
    std::stringstream manifest;
    manifest << in.rdbuf();
    // Handed over as a string property and parsed in script, so quotes and line breaks in the
    // manifest need no escaping.
    engine->getGlobalObject()->setProperty("__manifestText", se::Value(manifest.str()));
    // loaded is the node with a skeleton that the tests play. liveSkeleton and liveAnimation serve
    // as receivers with a native behind them. instanceOf knows two classes: any name other than
    // 'Skeleton' yields the animation, so a third class in the manifest would need a branch here.
    run("var MF = JSON.parse(__manifestText), M = MF.functions;"
        "var loaded = new sp.SkeletonAnimation('chain.json', 'chain.atlas');"
        "var liveSkeleton = new sp.Skeleton('chain.json', 'chain.atlas'), liveAnimation = new "
        "sp.SkeletonAnimation();"
        "function instanceOf(name) { return name === 'Skeleton' ? liveSkeleton : liveAnimation; }");
  }
  // The pool is cleared after the engine, so that autoreleased objects still in it, including
  // those left by the cleanup, do not live on into the next test.
  void TearDown() override {
    engine->cleanup();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  // Borrowed from the engine's singleton, so nothing here deletes it.
  se::ScriptEngine* engine = nullptr;
};

TEST_F(SpineModuleTest, TheClassesTheirMembersAndTheTypeMap) {
  // Each class is flattened to name:parent:constructor:finalizer:extendable, which lets one string
  // comparison cover the whole table. Only SkeletonAnimation is extendable, and it is also the one
  // whose prototype has a ctor below.
  EXPECT_EQ(text("MF.classes.map(function (c) { return c.name + ':' + c.parent + ':' + "
                 "c.constructor + ':' +"
                 "  c.finalizer + ':' + c.extendable; }).join(' ')"),
            "Skeleton:js_gale_Node:named:ref:false "
            "SkeletonAnimation:Skeleton:named:ref:true");
  // The functions in their definition order (the prototype's own names, statics apart).
  EXPECT_EQ(
      text("Object.getOwnPropertyNames(sp.Skeleton.prototype).filter(function (k) {"
           "  return k !== 'constructor'; }).join()"),
      "setTimeScale,getDebugSlotsEnabled,setAttachment,setBonesToSetupPose,setDebugSlotsEnabled,"
      "initWithJsonFile,setSlotsToSetupPose,initWithBinaryFile,setToSetupPose,getBlendFunc,"
      "updateWorldTransform,getAttachment,initialize,setDebugBonesEnabled,getDebugBonesEnabled,"
      "getTimeScale,setBlendFunc,setSkin,findSlot,getSkeleton,findBone,drawDebug");
  // Own names come back in the order they were defined, so moving an entry in the generator's
  // table fails here even if no member is lost. The ctor comes after the 15 bound methods.
  EXPECT_EQ(
      text("Object.getOwnPropertyNames(sp.SkeletonAnimation.prototype).filter(function (k) {"
           "  return k !== 'constructor'; }).join()"),
      "setAnimation,findAnimation,setMix,setDisposeListener,setAnimationStateData,setEndListener,"
      "getState,setCompleteListenerNative,getCurrent,setEventListener,clearTrack,"
      "setInterruptListener,addAnimation,clearTracks,setStartListener,ctor");
  // Plain property access is used, so a static inherited from the parent class would count as
  // present too.
  EXPECT_EQ(
      text("['create', 'createWithBinaryFile', 'createWithJsonFile'].map(function (k) {"
           "  return typeof sp.Skeleton[k] + '/' + typeof sp.SkeletonAnimation[k]; }).join()"),
      "function/function,undefined/function,undefined/function");
  // The overloaded flag later selects which count report is expected, so a function wrongly
  // flagged here would also fail the test with one argument too many.
  EXPECT_EQ(text("M.filter(function (f) { return f.overloaded; }).map(function (f) {"
                 "  return f.name; }).join()"),
            "setAttachment,initWithJsonFile,initWithBinaryFile,setSkin,create,createWithBinaryFile,"
            "createWithJsonFile");
  // The script name and the native body differ for this function: the body has no "Native" suffix.
  // That is why the tests below read the body from the manifest instead of joining class and name.
  EXPECT_EQ(
      text("M.filter(function (f) { return f.name === 'setCompleteListenerNative'; })[0].body"),
      "js_gale_spine_SkeletonAnimation_setCompleteListener");
  // TrackEntry: a global class of two functions and 22 read-only properties.
  EXPECT_EQ(text("Object.getOwnPropertyNames(TrackEntry.prototype).filter(function (k) {"
                 "  return k !== 'constructor'; }).sort().join()"),
            "alpha,animation,animationEnd,animationLast,animationStart,attachmentThreshold,delay,"
            "drawOrderThreshold,eventThreshold,loop,mixAlpha,mixDuration,mixTime,mixingFrom,next,"
            "nextAnimationLast,nextTrackLast,timeScale,timelinesFirstCount,timelinesRotationCount,"
            "trackEnd,trackIndex,trackLast,trackTime");
  // Native types map to their classes, so a node returned as a Node gets its own class.
  EXPECT_EQ(ClassTypeMap::findByTypeName(typeid(spine::SkeletonAnimation).name()),
            js_gale_spine_SkeletonAnimation_class);
  EXPECT_EQ(ClassTypeMap::findByTypeName(typeid(spTrackEntry).name()), jsb_spine_TrackEntry_class);
  // kids[0] === loaded asks for the very script object that was added, not a second wrapper around
  // the same native. The plain Skeleton must not be taken for the derived class.
  EXPECT_EQ(text("(function () { var parent = new ge.Node(); parent.addChild(loaded);"
                 "parent.addChild(new sp.Skeleton()); var kids = parent.getChildren();"
                 "return [kids[0] === loaded, kids[1] instanceof sp.SkeletonAnimation,"
                 " kids[1] instanceof sp.Skeleton].join(); })()"),
            "true,false,true");
}

TEST_F(SpineModuleTest, EveryMemberWithoutANativeReportsIt) {
  const int generated = count("M.length");
  int methods = 0;
  for (int i = 0; i < generated; ++i) {
    const std::string f = "M[" + std::to_string(i) + "]";
    // Statics have no receiver, so a missing native cannot arise for them.
    if (text(f + ".kind") != "method") continue;
    ++methods;
    const std::string body = text(f + ".body");
    // The third receiver has a native, but of another class, so a binding that only looked for
    // some native would get past it and fail here.
    for (const char* receiver : {"P", "{}", "new ge.Node()"}) {
      // The captured output has two parts joined by "|", and a run that reports nothing gives just
      // "|". The arguments 1, 2 are too many for a getter such as getTimeScale, yet no count
      // report is expected, so the native check has to come first.
      EXPECT_EQ(run(std::string("var P = sp[") + f + ".class].prototype; P[" + f + ".name].call(" +
                    receiver + ", 1, 2)"),
                kReports.invalidNative(body) + "|" + kReports.failedInvoke(body))
          << body << " on " << receiver;
    }
  }
  // 22 methods of Skeleton and 15 of SkeletonAnimation. The fixed number keeps the loop from
  // passing on an empty or shortened manifest.
  EXPECT_EQ(methods, 37);
  // TrackEntry members on objects without an entry.
  for (const char* member : {"trackTime", "loop", "animation", "mixingFrom()", "next()"}) {
    std::string name = member;
    // "mixingFrom()" loses its last two characters and becomes "mixingFrom" for the body's name.
    // The script below still uses the full text, as functions have to be called while properties
    // report on a plain read.
    if (name.back() == ')') name = name.substr(0, name.size() - 2);
    const std::string body = "jsb_spine_TrackEntry_get_" + name;
    EXPECT_EQ(run(std::string("new TrackEntry().") + member),
              kManual.invalidNative(body) + "|" + kManual.failedInvoke(body))
        << member;
  }
}

TEST_F(SpineModuleTest, OneArgumentTooManyReportsTheCount) {
  const int generated = count("M.length");
  int checked = 0;
  for (int i = 0; i < generated; ++i) {
    const std::string f = "M[" + std::to_string(i) + "]";
    // Functions without a list of accepted counts have no limit to exceed.
    if (text(f + ".counts") == "null") continue;
    ++checked;
    const std::string body = text(f + ".body");
    // With accepted counts of 1 and 2 the largest is 2, and the loop below, which runs up to and
    // including it, passes three zeros.
    const int most = count("Math.max.apply(null, " + f + ".counts)");
    const bool isStatic = text(f + ".kind") == "static";
    // Methods run on a live object here, because on a bare prototype the missing native would be
    // reported before the count is looked at.
    const std::string out =
        run("var f = " + f + ", args = []; for (var a = 0; a <= " + std::to_string(most) +
            "; a++) args.push(0);" +
            (isStatic ? "sp[f.class][f.name].apply(null, args)"
                      : "sp[f.class].prototype[f.name].apply(instanceOf(f.class), args)"));
    // An overloaded function has no single expected count, so its report gives only the number
    // received.
    const std::string countReport = text(f + ".overloaded") == "true"
                                        ? kReports.wrongCountOverload(most + 1)
                                        : kReports.wrongCount(most + 1, most);
    EXPECT_EQ(out, "|" + countReport + kReports.failedInvoke(body)) << body;
  }
  // Four more than the 37 methods above, since statics take part here as well.
  EXPECT_EQ(checked, 41);
}

TEST_F(SpineModuleTest, HostileArgumentsNeverThrowOrCrash) {
  // Arguments come from a fixed-seed generator, so a failing run repeats exactly. Each function
  // gets 40 calls with zero to five samples, then _initSkeletonRenderer gets 200 with up to six.
  // Some samples act when touched: the proxy throws from its get trap, one callback throws, and
  // another clears and restarts the tracks of the node that may be calling it. After each renderer
  // call the current track entry is read, to catch one that outlived its native.
  run("var huge = new Array(1 << 16).join('x');"
      "var proxy = new Proxy({}, {get: function () { throw new Error('trap'); },"
      "  has: function () { return true; }, ownKeys: function () { throw 1; }});"
      "var samples = [0, -1, 2, 1.5, NaN, Infinity, -1e40, 4294967296, '', huge, true, null, "
      "undefined,"
      "  {}, [], proxy, 'swing', 'idle', 'tint', 'body', 'red', 'root', 'alt', new ge.Node(), "
      "loaded,"
      "  sp.Skeleton.prototype, new TrackEntry(), {src: 1, dst: 771}, {src: proxy},"
      "  [1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1], function () { throw 1; },"
      "  function (e) { loaded.clearTracks(); loaded.setAnimation(0, 'swing', false); return e && "
      "e.trackTime; },"
      "  Symbol('s'), 'chain.json', 'chain.atlas'];"
      "var seed = 41; function rnd(n) { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return "
      "seed % n; }"
      "var threw = 0, calls = 0;"
      "var targets = [loaded, new sp.SkeletonAnimation(), new sp.Skeleton('chain.json', "
      "'chain.atlas')];"
      "M.forEach(function (f) {"
      "  for (var t = 0; t < 40; t++) {"
      "    var args = [], n = rnd(6);"
      "    for (var i = 0; i < n; i++) args.push(samples[rnd(samples.length)]);"
      "    var fn = f.kind === 'static' ? sp[f.class][f.name] : sp[f.class].prototype[f.name];"
      "    var self = f.kind === 'static' ? null : targets[rnd(targets.length)];"
      "    try { calls++; fn.apply(self, args); } catch (e) { threw++; }"
      "  }"
      "});"
      "for (var t = 0; t < 200; t++) {"
      "  var args = [], n = rnd(7);"
      "  for (var i = 0; i < n; i++) args.push(samples[rnd(samples.length)]);"
      "  try { calls++; sp._initSkeletonRenderer.apply(null, args); } catch (e) { threw++; }"
      "  var e = loaded.getCurrent(rnd(3));"
      "  try { if (e) { e.trackTime; e.next(); e.mixingFrom(); e.animation; } } catch (x) { "
      "threw++; }"
      "}");
  // calls goes up before each call is made, so the total also proves that the loops ran to their
  // end. For 41 functions it would be 40 * 41 + 200 = 1840.
  EXPECT_EQ(text("threw + '/' + calls"), "0/" + std::to_string(40 * count("M.length") + 200));
  // The node still loads and plays once its listeners are cleared.
  run("['setStartListener', 'setInterruptListener', 'setEndListener', 'setCompleteListenerNative',"
      " 'setDisposeListener', 'setEventListener'].forEach(function (k) { loaded[k](null); });"
      "loaded.initWithJsonFile('chain.json', 'chain.atlas');");
  EXPECT_EQ(text("loaded.setAnimation(0, 'swing', true).animation.name"), "swing");
}

}  // namespace
