// The dragonBones module driven through the manifest the generator writes: the classes with
// their parents, every member's report on a bare prototype and with one argument too many,
// hostile arguments on live (and later dead) kit objects, and script-made factories deleted
// when collected while the shared one stays.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "binding_test_support.h"
#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/auto/jsb_gale_dragonbones_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_dragonbones_manual.h"
#include "engine/base/AutoreleasePool.h"
#include "kits/dragonbones/BaseObject.h"
#include "kits/dragonbones/GEFactory.h"

namespace {

// Expected error texts are composed from this path to the generated binding source, so the tests
// compare whole report strings instead of searching for fragments.
const binding_test::Reports kReports{"src/bindings/auto/jsb_gale_dragonbones_auto.cpp"};

// Returns an empty string when the file can't be opened, with no error raised, so a caller that
// needs the content has to test for emptiness.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets its own engine start and its own set of script globals. The top-level variables
// declared in SetUp (db, MF, M, factory, data, armature, live) stay visible to later scripts, and
// the tests build their expressions on them. In live, several names share one object: Slot and
// GESlot are the same slot, and BaseObject and Armature the same armature, so a change made
// through one name shows under the other.
class DragonBonesModuleTest : public ::testing::Test, protected binding_test::ScriptProbe {
 protected:
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    // Registration comes before start() and is repeated for every test, because TearDown cleans
    // the engine up. The base module goes ahead of the dragonBones one, whose DBGESprite and
    // GEArmatureDisplay name js_gale_Sprite and js_gale_Node as parents.
    engine->addModuleRegisterFunction(binding_test::defineKeepAliveHelper);
    engine->addModuleRegisterFunction(js_gale_register_all);
    engine->addModuleRegisterFunction(js_gale_dragonbones_register_all);
    engine->addModuleRegisterFunction(js_dragonbones_manual_register_all);
    ASSERT_TRUE(engine->start());
    const std::string manifest = readFile(VELQUIST_DRAGONBONES_MANIFEST);
    // A fatal failure here ends SetUp and skips the test body, while TearDown still runs. The
    // message prints the manifest path that gave no text.
    ASSERT_FALSE(manifest.empty()) << VELQUIST_DRAGONBONES_MANIFEST;
    const std::string fixtures = std::string(VELQUIST_SOURCE_DIR) + "/tests/fixtures/dragonbones/";
    se::Object* global = engine->getGlobalObject();
    // The files travel as string properties of the global object, so their quotes and line breaks
    // need no escaping inside script source.
    global->setProperty("__manifestText", se::Value(manifest));
    global->setProperty("__skeleton", se::Value(readFile(fixtures + "rig_ske.json")));
    global->setProperty("__atlas", se::Value(readFile(fixtures + "rig_tex.json")));
    // One live object of every class with members (a state is taken fresh, as playing another
    // animation pools the last one).
    run("var db = dragonBones, MF = JSON.parse(__manifestText), M = MF.functions;"
        "var factory = db.GEFactory.getFactory();"
        "var data = factory.parseDragonBonesData(__skeleton);"
        "var atlas = factory.parseTextureAtlasData(__atlas, 'missing.png');"
        "var display = factory.buildArmatureDisplay('hero'), armature = display.armature();"
        "var armatureData = armature.getArmatureData(), bone = armature.getBone('arm');"
        "var live = {Slot: armature.getSlot('body'), GESlot: armature.getSlot('body'),"
        "  Matrix: bone.globalTransformMatrix, Transform: bone.global, BaseObject: armature,"
        "  Animation: armature.getAnimation(), BaseFactory: factory, GEFactory: factory,"
        "  WorldClock: db.WorldClock.clock, DBGESprite: db.DBGESprite.create(),"
        "  TextureAtlasData: atlas, GEArmatureDisplay: display,"
        "  BoneData: armatureData.getBone('arm'), ArmatureData: armatureData,"
        "  TransformObject: bone, Bone: bone, Armature: armature,"
        "  SkinData: armatureData.getDefaultSkin(), SlotData: armatureData.getSlot('body'),"
        "  DragonBonesData: data, AnimationData: armatureData.getAnimation('walk')};"
        "function instanceOf(name) {"
        "  if (name !== 'AnimationState') return live[name];"
        "  var a = armature.getAnimation();"
        "  return a.getLastAnimationState() || a.play('walk');"
        "}");
  }
  void TearDown() override {
    engine->cleanup();
    // Cleared after the engine cleanup, so objects autoreleased during the test or by the cleanup
    // itself are released before the next test starts.
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  se::ScriptEngine* engine = nullptr;
};

// The expected order puts each base class ahead of the classes derived from it. Stripping the
// module prefix turns js_gale_dragonbones_BaseObject into BaseObject, while a parent from the
// other module, such as js_gale_Sprite, doesn't contain the prefix and keeps its full name.
TEST_F(DragonBonesModuleTest, TheClassesInOrderWithTheirParents) {
  EXPECT_EQ(text("MF.classes.map(function (c) {"
                 "  return c.name + (c.parent ? '<' + c.parent.replace('js_gale_dragonbones_', '')"
                 "    : ''); }).join(' ')"),
            "Slot Matrix Transform BaseObject Animation<BaseObject TextureData<BaseObject "
            "GETextureData<TextureData BaseFactory GEFactory<BaseFactory WorldClock "
            "DBGESprite<js_gale_Sprite TextureAtlasData<BaseObject GEArmatureDisplay<js_gale_Node "
            "AnimationState<BaseObject BoneData<BaseObject ArmatureData<BaseObject "
            "GETextureAtlasData<TextureAtlasData TransformObject<BaseObject GESlot<Slot "
            "Armature<BaseObject Bone<TransformObject SkinData<BaseObject EventObject<BaseObject "
            "SlotData<BaseObject DragonBonesData<BaseObject AnimationData");
  // The array is turned into text with commas between its entries, one per class whose finalizer
  // isn't 'none'. Of the three, just GEFactory has a constructor, which is what lets the last test
  // create factories with new.
  EXPECT_EQ(text("MF.classes.filter(function (c) { return c.finalizer !== 'none'; })"
                 ".map(function (c) { return c.name + ':' + c.constructor + ':' + c.finalizer; })"),
            "GEFactory:default:nonref,DBGESprite:none:ref,GEArmatureDisplay:none:ref");
  // Matches the 26 classes listed above, so the hand-written registration adds no further
  // enumerable name to the namespace.
  EXPECT_EQ(text("Object.keys(db).length"), "26");
}

TEST_F(DragonBonesModuleTest, EveryMemberWithoutANativeReportsIt) {
  const int generated = count("M.length");
  int checked = 0;
  for (int i = 0; i < generated; ++i) {
    const std::string f = "M[" + std::to_string(i) + "]";
    const std::string kind = text(f + ".kind");
    // A static function has no receiver, so it can't meet a missing native object.
    if (kind == "static") continue;
    ++checked;
    // A property reports from its getter; a method from its own body.
    const std::string body = text(f + ".body");
    // The prototype itself is the receiver and has no native object behind it. Methods also get
    // two arguments whatever count they accept, and the expected text holds no count report, so
    // the native check has to come before the count check.
    const std::string call =
        kind == "property" ? "P[" + f + ".name]" : "P[" + f + ".name].call(P, 1, 2)";
    EXPECT_EQ(run("var P = db[" + f + ".class].prototype; " + call),
              kReports.invalidNative(body) + "|" + kReports.failedInvoke(body))
        << body;
  }
  // The fixed total keeps the loop from passing on an empty or shortened manifest. It covers
  // properties and methods; the 128 in the next test covers methods and statics.
  EXPECT_EQ(checked, 151);
}

TEST_F(DragonBonesModuleTest, OneArgumentTooManyReportsTheCount) {
  const int generated = count("M.length");
  int checked = 0;
  for (int i = 0; i < generated; ++i) {
    const std::string f = "M[" + std::to_string(i) + "]";
    const std::string kind = text(f + ".kind");
    // Properties are read and assigned, not called, so they have no argument count to exceed.
    if (kind == "property") continue;
    ++checked;
    const std::string body = text(f + ".body");
    // Overloads can accept several counts, and one more than the largest is wrong for all of them.
    // With counts of 1 and 3, most is 3, the loop below pushes four zeros, and the report must
    // name 4 and 3.
    const int most = count("Math.max.apply(null, " + f + ".counts)");
    // Methods need a live receiver here, since a bare prototype would stop at the native check and
    // never reach the count check.
    const std::string out =
        run("var f = " + f + ", args = []; for (var a = 0; a <= " + std::to_string(most) +
            "; a++) args.push(0);" +
            (kind == "static" ? "db[f.class][f.name].apply(null, args)"
                              : "db[f.class].prototype[f.name].apply(instanceOf(f.class), args)"));
    // The bar separates two parts of the captured output. Nothing is expected before it, and both
    // reports follow it, whereas a missing native puts its own report in front.
    EXPECT_EQ(out, "|" + kReports.wrongCount(most + 1, most) + kReports.failedInvoke(body)) << body;
  }
  EXPECT_EQ(checked, 128);
}

// The generator starts from the fixed seed 40, so each run repeats the same calls; its first value
// is 1190949185. About one target in five is an arbitrary sample, and the rest are live objects
// whose class need not match the member. Reflect.get and Reflect.set look the accessor up on the
// prototype but run it with any receiver, even a primitive. destroyInstance is skipped in the loop
// and called afterwards, when the module is shown to work again.
TEST_F(DragonBonesModuleTest, HostileArgumentsNeverThrowOrCrash) {
  // Every member, generated and hand-written, with random arguments on objects of every class
  // (its own and others); members that pool, dispose or clear leave script objects behind that
  // later calls meet unbound.
  run("var huge = new Array(1 << 16).join('x');"
      "var proxy = new Proxy({}, {get: function () { throw new Error('trap'); },"
      "  has: function () { return true; }, ownKeys: function () { throw 1; }});"
      "var samples = [0, -1, 1, 2, 1.5, NaN, Infinity, -1e40, 4294967296, '', huge, true, null,"
      "  undefined, {}, [], proxy, 'walk', 'jump', 'arm', 'root', 'body', 'hero', 'rig', 'red',"
      "  new ge.Node(), new ge.Sprite(), function () { throw 1; }, Symbol('s')];"
      "Object.keys(live).forEach(function (k) { samples.push(live[k]); });"
      "var handWritten = [['Armature', 'getAnimation'], ['Armature', 'getArmatureData'],"
      "  ['Armature', 'getDisplay'], ['Armature', 'getSlots'],"
      "  ['GEArmatureDisplay', 'getAnimation'], ['AnimationState', 'getAnimationData'],"
      "  ['BaseFactory', 'replaceSlotDisplay'], ['GEFactory', 'parseTextureAtlasData'],"
      "  ['WorldClock', 'add'], ['WorldClock', 'remove'], ['Slot', 'getRawDisplay'],"
      "  ['Slot', 'getDisplay'], ['Slot', 'getMeshDisplay'], ['Slot', 'setDisplay']];"
      "var getters = [['ArmatureData', 'bones'], ['ArmatureData', 'slots'],"
      "  ['ArmatureData', 'skins'], ['ArmatureData', 'animations'],"
      "  ['DragonBonesData', 'armatureNames'], ['TransformObject', 'global'],"
      "  ['TransformObject', 'origin'], ['TransformObject', 'offset'], ['Slot', 'name']];"
      "var seed = 40; function rnd(n) { seed = (seed * 1103515245 + 12345) & 0x7fffffff;"
      "  return seed % n; }"
      "var threw = 0, calls = 0;"
      "function target() { var k = Object.keys(live); return rnd(5) === 0 ?"
      "  samples[rnd(samples.length)] : instanceOf(k[rnd(k.length)]); }"
      "function args() { var a = [], n = rnd(7);"
      "  for (var i = 0; i < n; i++) a.push(samples[rnd(samples.length)]); return a; }"
      "function attempt(fn) { calls++; try { fn(); } catch (e) { threw++; } }"
      "M.forEach(function (f) {"
      "  for (var t = 0; t < 25; t++) {"
      "    if (f.kind === 'static') {"
      "      if (f.name === 'destroyInstance') continue;"
      "      attempt(function () { db[f.class][f.name].apply(null, args()); });"
      "    } else if (f.kind === 'property') {"
      "      var self = target(), value = samples[rnd(samples.length)];"
      "      attempt(function () { Reflect.set(db[f.class].prototype, f.name, value, self);"
      "        Reflect.get(db[f.class].prototype, f.name, self); });"
      "    } else {"
      "      attempt(function () { db[f.class].prototype[f.name].apply(target(), args()); });"
      "    }"
      "  }"
      "});"
      "handWritten.forEach(function (h) { for (var t = 0; t < 40; t++) attempt(function () {"
      "  db[h[0]].prototype[h[1]].apply(target(), args()); }); });"
      "getters.forEach(function (g) { for (var t = 0; t < 20; t++) attempt(function () {"
      "  Reflect.get(db[g[0]].prototype, g[1], target()); }); });"
      "for (var t = 0; t < 20; t++) attempt(function () {"
      "  db.WorldClock.clock.advanceTime(rnd(3) / 10); });");
  // No exception may reach script, not even from the throwing proxy or callback. The call floor
  // proves the loops ran: hand-written methods give 14 × 40 = 560 calls, getters 9 × 20 = 180, the
  // clock 20, and the 151 non-static members 25 each, or 3775. That makes 4535, so static
  // functions must have been called too.
  EXPECT_EQ(text("threw + '/' + (calls > 5000)"), "0/true");
  // The module still works: a new armature plays on the clock.
  EXPECT_EQ(text("(function () { db.GEFactory.destroyInstance(); var f = db.GEFactory.getFactory();"
                 "  f.parseDragonBonesData(__skeleton);"
                 "  var a = f.buildArmature('hero'); db.WorldClock.clock.add(a);"
                 "  var s = a.getAnimation().play('jump'); db.WorldClock.clock.advanceTime(0.1);"
                 "  return s.getName() + ' ' + (s.getCurrentTime() > 0); })()"),
            "jump true");
}

TEST_F(DragonBonesModuleTest, ScriptMadeFactoriesAreDeletedWhenCollected) {
  dragonBones::GEFactory* shared = dragonBones::GEFactory::existingInstance();
  ASSERT_NE(shared, nullptr);
  // Taken after SetUp, so entries already in the map cancel out and the checks below measure just
  // the two new factories.
  const size_t before = se::NonRefNativePtrMap::size();
  run("var mine = [new db.GEFactory(), new db.GEFactory()];"
      "mine[0].parseDragonBonesData(__skeleton, 'own');");
  // Each script-made factory adds one entry, which stays while the global array mine keeps both
  // reachable.
  EXPECT_EQ(se::NonRefNativePtrMap::size(), before + 2);
  EXPECT_EQ(text("mine[0] !== mine[1] && mine[0] !== factory && "
                 "mine[0].getDragonBonesData('own') !== null && "
                 "factory.getDragonBonesData('own') === null"),
            "true");
  // The array held the remaining references to both factories, so they become collectable
  // together.
  run("mine = null;");
  // Collection is forced because the engine otherwise picks its own moment, and the entries go
  // only once the objects are finalized.
  engine->garbageCollect();
  // Back at the starting size: both new entries are gone and no earlier one went with them.
  EXPECT_EQ(se::NonRefNativePtrMap::size(), before);
  EXPECT_EQ(dragonBones::GEFactory::existingInstance(), shared);
  // Strict equality shows that the shared factory still holds its parsed data and hands back the
  // same script object as in SetUp.
  EXPECT_EQ(text("factory.getDragonBonesData('rig') === data"), "true");
}

}  // namespace
