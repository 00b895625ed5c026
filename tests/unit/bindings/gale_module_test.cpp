// The engine-core module "gale" (ge.Node and the node classes registered with it) driven from
// script through the manifest the generator writes: every function's reports on a bare
// prototype, with one argument too many and with random arguments, plus the shape of the
// registered classes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "binding_test_support.h"
#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Configuration.h"
#include "engine/base/Director.h"
#include "engine/base/EventListener.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/GLView.h"

namespace {

using binding_test::defineClassHelper;
using binding_test::withoutLineNumbers;

// Builds the expected texts of the bindings' reports for this one source file. Members with a
// hand-written body report from another file, so tests either leave them out or rewrite the path
// before they compare.
const binding_test::Reports kReports{"src/bindings/auto/jsb_gale_auto.cpp"};

// Each test gets an engine of its own with the module registered and the manifest parsed into
// script globals. Most tests then work through run() and value() and describe a group of classes
// as compact strings, so one comparison covers parents, members and constructors together.
class GaleModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(defineClassHelper);
    engine->addModuleRegisterFunction(js_gale_register_all);
    // A fatal failure in SetUp keeps gtest from running the test's body, so no test has to cope
    // with an engine that did not start or a manifest that could not be opened.
    ASSERT_TRUE(engine->start());
    std::ifstream in(VELQUIST_GALE_MANIFEST);
    ASSERT_TRUE(in.good()) << VELQUIST_GALE_MANIFEST;
    std::stringstream text;
    text << in.rdbuf();
    // Has to come before the script below, which parses the text in its first statement.
    engine->getGlobalObject()->setProperty("__manifestText", se::Value(text.str()));
    // M: the functions; K: the classes by name; instanceOf: an object with a native of the
    // class (its singleton, or a new one made with the arguments its constructor reads), or
    // null when script cannot make one.
    run("var MF = JSON.parse(__manifestText), M = MF.functions, K = {};"
        "MF.classes.forEach(function (c) { K[c.name] = c; });"
        "var ctorArgs = { Event: [6], EventMouse: [1], EventCustom: ['e'],"
        "  EventFocus: [null, null], EventAcceleration: [{x: 0, y: 0, z: 0, timestamp: 0}],"
        "  TMXObjectGroup: [null, null], TMXObjectImage: [null, null],"
        "  TMXObjectShape: [null, null, {r: 0, g: 0, b: 0}],"
        "  TMXObject: [null, null, {width: 1, height: 1}, {r: 0, g: 0, b: 0}] };"
        "function instanceOf(name) {"
        "  var C = ge[name];"
        "  if (M.some(function (f) { return f.class === name && f.name === 'getInstance'; }))"
        "    return C.getInstance();"
        "  if (K[name].constructor === 'none') return null;"
        "  return new (Function.prototype.bind.apply(C, [null].concat(ctorArgs[name] || []))); }");
    // The tests walk the manifest from C++ by index and build "M[i]" for each function, which
    // gives every function its own captured output and its own failure message.
    functions = static_cast<int>(value("M.length").toNumber());
  }
  // The pool is cleared after the engine's cleanup, so references that the script objects give up
  // into it are dropped within the test that made them and don't show in the counts of a later
  // one.
  void TearDown() override {
    gale::Director::destroyInstance();
    engine->cleanup();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  // Runs script and returns what it printed, line numbers as "#": stdout, "|", stderr.
  std::string run(const std::string& script, se::Value* result = nullptr) {
    // Line numbers are replaced so that expected reports stay valid when the generated file moves.
    // A test that needs the real numbers has to call binding_test::runCapturing directly.
    return withoutLineNumbers(binding_test::runCapturing(script, result));
  }
  // The parentheses make the text one expression, so an object literal isn't read as a block;
  // statements can't be passed. Printed output is dropped, so use run() where the reports matter.
  se::Value value(const std::string& expression) {
    se::Value result;
    run("(" + expression + ")", &result);
    return result;
  }
  // String() gives text for every kind of field: an array of counts [1, 2] becomes "1,2", and a
  // field that is null becomes "null", which is what isHandWritten tests for.
  std::string field(int i, const char* name) {
    return value("String(M[" + std::to_string(i) + "]." + name + ")").toString();
  }
  // A member the table names a hand-written body for (its counts are its own).
  bool isHandWritten(int i) { return field(i, "counts") == "null"; }

  // Points at the singleton and owns nothing. The same pointer stays valid over cleanup and a new
  // start, which the restart loop of one test relies on.
  se::ScriptEngine* engine = nullptr;
  int functions = 0;
};

// Object.keys gives string keys in the order they were added, so it shows the order of
// registration. The filter on K drops keys of ge that are not classes of the manifest, such as
// Class.
TEST_F(GaleModuleTest, ClassesRegisterInTheEngineCoreOrder) {
  // The classes appear on ge in the order they were installed.
  EXPECT_EQ(value("Object.keys(ge).filter(function (k) { return K[k]; }).join(' ')").toString(),
            value("MF.classes.map(function (c) { return c.name; }).join(' ')").toString());
  // The check above only compares registration and manifest with each other; this fixed list also
  // fails when both change together. The pattern matches anywhere in a name, which is why TMXLayer
  // and ParticleBatchNode are in it.
  EXPECT_EQ(
      value("MF.classes.map(function (c) { return c.name; }).filter(function (n) {"
            "  return /Node|Layer|Scene|Director|Scheduler|PlistParser/.test(n);"
            "}).join(' ')")
          .toString(),
      "Node Director Scheduler Layer DrawNode SpriteBatchNode TMXLayer ClippingNode AtlasNode "
      "PlistParser TMXLayerInfo LayerColor LayerGradient LayerMultiplex ParticleBatchNode "
      "ParallaxNode ProtectedNode Scene");
}

// Each class becomes "name:parent:own functions:statics:extend:ctor". The parent is read from the
// direct prototype link, so Node itself gives 'none'. `ctor` counts as an own function while
// `constructor` does not: in "Layer:Node:1:create:extend:ctor" the single function is ctor.
TEST_F(GaleModuleTest, NodeClassesHaveTheirParentsConstructorsAndExtend) {
  se::Value r;
  run("var shape = ['Node', 'Layer', 'Scene', 'ParallaxNode', 'ProtectedNode'].map(function (n) {"
      "  var C = ge[n], P = C.prototype;"
      "  var parent = Object.getPrototypeOf(P) === ge.Node.prototype ? 'Node' : 'none';"
      "  var own = Object.getOwnPropertyNames(P).filter(function (k) {"
      "    return k !== 'constructor' && typeof P[k] === 'function'; }).length;"
      "  var statics = Object.getOwnPropertyNames(C).filter(function (k) {"
      "    return typeof C[k] === 'function' && k !== 'extend'; }).sort().join('+');"
      "  return n + ':' + parent + ':' + own + ':' + statics + ':' +"
      "    (C.extend === ge.Class.extend ? 'extend' : 'final') + ':' +"
      "    (P.hasOwnProperty('ctor') ? 'ctor' : 'no-ctor');"
      "}).join(' ');",
      &r);
  EXPECT_EQ(value("shape").toString(),
            "Node:none:126:create:extend:ctor Layer:Node:1:create:extend:ctor "
            "Scene:Node:3:create+createWithSize:extend:ctor "
            "ParallaxNode:Node:3:create:extend:ctor "
            "ProtectedNode:Node:10:create:final:no-ctor");
  // new makes a native of the class for every one, ProtectedNode included.
  EXPECT_EQ(run("var made = [ge.Node, ge.Layer, ge.Scene, ge.ParallaxNode, ge.ProtectedNode]"
                ".map(function (C) { var o = new C(); return (o instanceof C) + ' ' +"
                "  o.getDescription(); }).join(', ');"),
            "|");
  // ParallaxNode and ProtectedNode describe themselves as Node, so the text alone doesn't prove
  // the class; the instanceof in front of it does. The bare "|" above says that none of the five
  // constructions reported anything.
  EXPECT_EQ(value("made").toString(),
            "true <Node | Tag = -1>, true <Layer | Tag = -1>, true <Scene | Tag = -1>, "
            "true <Node | Tag = -1>, true <Node | Tag = -1>");
}

TEST_F(GaleModuleTest, ActionClassesHaveTheirParentsFunctionsAndExtend) {
  // Each class: parent, own functions in registration order, statics, extend, and its
  // constructor.
  se::Value r;
  // parentOf searches ge for the class whose prototype is the very object that P inherits from, so
  // it names the registered parent, not merely some ancestor. Own functions keep their order of
  // registration, while statics are sorted and their order is not checked. More than four own
  // functions are shown as a number.
  run("function parentOf(P) { var up = Object.getPrototypeOf(P);"
      "  for (var k in ge) if (ge[k] && ge[k].prototype === up) return k; return 'none'; }"
      "var shape = ['Action', 'FiniteTimeAction', 'ActionInstant', 'ActionInterval', 'ActionEase',"
      "  'ActionManager', 'BaseJSAction', 'Blink', '_CallFunc', 'CallFunc', 'DelayTime', 'FadeTo',"
      "  'FadeIn', 'JumpTo', 'RotateBy', 'ScaleBy', 'SkewBy', 'TintTo', 'Sequence', 'Repeat',"
      "  'RepeatForever', 'ReverseTime', 'TargetedAction', 'Speed', 'Place', 'RemoveSelf',"
      "  'ToggleVisibility'].map(function (n) {"
      "  var C = ge[n], P = C.prototype;"
      "  var own = Object.getOwnPropertyNames(P).filter(function (k) {"
      "    return k !== 'constructor' && typeof P[k] === 'function'; });"
      "  var statics = Object.getOwnPropertyNames(C).filter(function (k) {"
      "    return typeof C[k] === 'function' && k !== 'extend'; }).sort().join('+');"
      "  return n + ':' + parentOf(P) + ':' + (own.length > 4 ? own.length : own.join('+')) + ':' +"
      "    statics + ':' + (C.extend === ge.Class.extend ? 'extend' : 'final') + ':' +"
      "    K[n].constructor;"
      "}).join(' ');",
      &r);
  // Empty parts are meaningful. "ActionInstant:FiniteTimeAction:::final:none" has neither own
  // functions nor statics, and "ToggleVisibility:ActionInstant::create:final:default" has no own
  // functions but one static. The last part comes from the manifest: 'none' means script can't
  // construct the class.
  EXPECT_EQ(
      value("shape").toString(),
      "Action:none:14::final:none FiniteTimeAction:Action:setDuration+getDuration::final:none "
      "ActionInstant:FiniteTimeAction:::final:none "
      "ActionInterval:FiniteTimeAction:getAmplitudeRate+initWithDuration+setAmplitudeRate+"
      "getElapsed::final:none "
      "ActionEase:ActionInterval:initWithAction+getInnerAction::final:none "
      "ActionManager:none:15::extend:default BaseJSAction:Action:getTarget+ctor::extend:default "
      "Blink:ActionInterval:initWithDuration+ctor:create:extend:default "
      "_CallFunc:ActionInstant:execute+ctor::extend:default "
      "CallFunc:_CallFunc:ctor::extend:default DelayTime:ActionInterval:ctor:create:extend:default "
      "FadeTo:ActionInterval:initWithDuration+ctor:create:extend:default "
      "FadeIn:FadeTo:setReverseAction+ctor:create:extend:default "
      "JumpTo:JumpBy:initWithDuration+ctor:create:extend:default "
      "RotateBy:ActionInterval:initWithDuration+ctor:create:extend:default "
      "ScaleBy:ScaleTo:ctor:create:extend:default "
      "SkewBy:SkewTo:initWithDuration+ctor:create:extend:default "
      "TintTo:ActionInterval:initWithDuration+ctor:create:extend:default "
      "Sequence:ActionInterval:init+initWithTwoActions+ctor::extend:default "
      "Repeat:ActionInterval:setInnerAction+initWithAction+getInnerAction+ctor::extend:default "
      "RepeatForever:ActionInterval:setInnerAction+initWithAction+getInnerAction+ctor::extend:"
      "default ReverseTime:ActionInterval:initWithAction+ctor:create:extend:default "
      "TargetedAction:ActionInterval:getForcedTarget+initWithTarget+setForcedTarget+ctor::"
      "extend:default Speed:Action:5::final:default "
      "Place:ActionInstant:initWithPosition+ctor:create:extend:default "
      "RemoveSelf:ActionInstant:init:create:final:default "
      "ToggleVisibility:ActionInstant::create:final:default");
  // The action classes' share of the module: 40 classes, 37 eases and six moves along curves.
  EXPECT_EQ(value("MF.classes.filter(function (c) { var P = ge[c.name].prototype;"
                  "  return P === ge.Action.prototype || P instanceof ge.Action ||"
                  "    c.name === 'ActionManager'; }).length")
                .toNumber(),
            83);
}

TEST_F(GaleModuleTest, EaseAndCurveClassesHaveTheirParentsFunctionsAndExtend) {
  // Each class: parent, own functions in registration order, statics, extend, constructor and
  // finalizer.
  se::Value r;
  // Here `shape` stays an array so that it can be split. A leaf has ctor as its only own function
  // and create as its only static.
  // "EaseBezierAction:ActionEase:setBezierParamer+ctor:create:extend:default:ref" is no leaf,
  // because its ctor follows a plus sign and not the colon the pattern asks for.
  run("function parentOf(P) { var up = Object.getPrototypeOf(P);"
      "  for (var k in ge) if (ge[k] && ge[k].prototype === up) return k; return 'none'; }"
      "var eases = Object.keys(ge).filter(function (k) { return /^Ease/.test(k); });"
      "var shape = eases.concat(['BezierBy', 'BezierTo', 'CardinalSplineTo', 'CardinalSplineBy',"
      "  'CatmullRomTo', 'CatmullRomBy']).map(function (n) {"
      "  var C = ge[n], P = C.prototype;"
      "  var own = Object.getOwnPropertyNames(P).filter(function (k) {"
      "    return k !== 'constructor' && typeof P[k] === 'function'; });"
      "  var statics = Object.getOwnPropertyNames(C).filter(function (k) {"
      "    return typeof C[k] === 'function' && k !== 'extend'; }).sort().join('+');"
      "  return n + ':' + parentOf(P) + ':' + own.join('+') + ':' + statics + ':' +"
      "    (C.extend === ge.Class.extend ? 'extend' : 'final') + ':' + K[n].constructor + ':' +"
      "    K[n].finalizer;"
      "});"
      "var leaves = shape.filter(function (s) { return /:ctor:create:extend:default:ref$/.test(s); "
      "});",
      &r);
  // Of the 37 eases, four don't have the leaf shape: EaseElastic, EaseBounce, EaseBezierAction and
  // EaseRateAction. That leaves 33, and none of the six curve classes adds to them, since none has
  // create as a static.
  EXPECT_EQ(value("eases.length").toNumber(), 37);
  // The 33 leaves of the families all have the same shape (the Bezier ease has one more member).
  EXPECT_EQ(value("leaves.length").toNumber(), 33);
  // Everything that isn't a leaf is spelled out: the four eases and the six curve classes. A leaf
  // that gains or loses a member fails the count above and also turns up in this list by name.
  EXPECT_EQ(
      value("shape.filter(function (s) { return leaves.indexOf(s) < 0; }).join(' ')").toString(),
      "EaseElastic:ActionEase:setPeriod+initWithAction+getPeriod::final:none:ref "
      "EaseBounce:ActionEase:::final:none:ref "
      "EaseBezierAction:ActionEase:setBezierParamer+ctor:create:extend:default:ref "
      "EaseRateAction:ActionEase:setRate+initWithAction+getRate:create:final:none:ref "
      "BezierBy:ActionInterval:ctor::extend:default:ref "
      "BezierTo:BezierBy:ctor::extend:default:ref "
      "CardinalSplineTo:ActionInterval:updatePosition::final:default:ref "
      "CardinalSplineBy:CardinalSplineTo:::final:default:ref "
      "CatmullRomTo:CardinalSplineTo:::final:none:ref "
      "CatmullRomBy:CardinalSplineBy:::final:none:ref");
  // The leaf pattern says nothing about the parent, so a leaf under the wrong base would still be
  // counted. These two checks look at the parents of samples from the elastic, rate, bounce, sine
  // and cubic eases.
  EXPECT_EQ(value("shape.filter(function (s) { return /^EaseElastic(In|Out|InOut):/.test(s); })"
                  ".map(function (s) { return s.split(':')[1]; }).join(' ')")
                .toString(),
            "EaseElastic EaseElastic EaseElastic");
  EXPECT_EQ(value("['EaseIn', 'EaseOut', 'EaseInOut', 'EaseBounceIn', 'EaseSineOut',"
                  "  'EaseCubicActionInOut'].map(function (n) {"
                  "  return parentOf(ge[n].prototype); }).join(' ')")
                .toString(),
            "EaseRateAction EaseRateAction EaseRateAction EaseBounce ActionEase ActionEase");
}

TEST_F(GaleModuleTest, ParticleClassesHaveTheirParentsMembersAndFactories) {
  // The fourteen particle classes from the manifest: parent, own functions (count), statics,
  // extend, constructor and finalizer.
  se::Value r;
  // Members are counted from the manifest here, not from the prototypes; the test that matches the
  // manifest with the registered functions is what ties the two together. The lookahead in the
  // pattern for presets rejects names that go on with System or BatchNode after Particle.
  run("function parentOf(P) { var up = Object.getPrototypeOf(P);"
      "  for (var k in ge) if (ge[k] && ge[k].prototype === up) return k; return 'none'; }"
      "var names = MF.classes.map(function (c) { return c.name; }).filter(function (n) {"
      "  return /Particle/.test(n); });"
      "var shape = names.map(function (n) {"
      "  var C = ge[n], P = C.prototype;"
      "  var own = M.filter(function (f) { return f.class === n && f.kind !== 'static'; });"
      "  var statics = M.filter(function (f) { return f.class === n && f.kind === 'static'; })"
      "    .map(function (f) { return f.name; }).sort().join('+');"
      "  return n + ':' + parentOf(P) + ':' + own.length + ':' + statics + ':' +"
      "    (C.extend === ge.Class.extend ? 'extend' : 'final') + ':' + K[n].constructor + ':' +"
      "    K[n].finalizer;"
      "});"
      "var presets = shape.filter(function (s) {"
      "  return "
      "/^Particle(?!System|BatchNode)\\w+:ParticleSystem:2:create\\+createWithTotalParticles"
      ":final:default:ref$/.test(s); });",
      &r);
  EXPECT_EQ(value("names.length").toNumber(), 14);
  // Ten presets bind init and initWithTotalParticles; the fire binds nothing of its own.
  EXPECT_EQ(value("presets.length").toNumber(), 10);
  // The four classes left of the fourteen. ParticleFire has the parent and the statics of a
  // preset, but 0 own functions where the pattern wants 2, so it is listed here and not counted
  // among the ten.
  EXPECT_EQ(
      value("shape.filter(function (s) { return presets.indexOf(s) < 0; }).join(' ')").toString(),
      "_ParticleSystem:Node:105:create+createWithTotalParticles:extend:default:ref "
      "ParticleSystem:_ParticleSystem:3:create+createWithTotalParticles:final:default:ref "
      "ParticleFire:ParticleSystem:0:create+createWithTotalParticles:final:default:ref "
      "ParticleBatchNode:Node:12:create+createWithTexture:extend:default:ref");
  // Bodies carry the engine class's name; the factory of ge.ParticleSystem is overloaded and
  // the batch node's factories take one or two arguments.
  EXPECT_EQ(
      value("M.filter(function (f) { return f.kind === 'static' &&"
            "  /^(ParticleSystem|ParticleBatchNode)$/.test(f.class); }).map(function (f) {"
            "  return f.body + '(' + f.counts.join(',') + ')' + (f.overloaded ? '*' : '');"
            "}).join(' ')")
          .toString(),
      "js_gale_ParticleSystemQuad_create(0,1)* "
      "js_gale_ParticleSystemQuad_createWithTotalParticles(1) "
      "js_gale_ParticleBatchNode_create(1,2) js_gale_ParticleBatchNode_createWithTexture(1,2)");
}

TEST_F(GaleModuleTest, MenuClassesHaveTheirParentsMembersAndStatics) {
  // The eight menu classes in registration order: parent, own members (count and the last),
  // statics, extend, constructor and finalizer.
  se::Value r;
  // The last own member is read without a check, so a menu class without any members would make
  // the script throw and leave `shape` unset. Statics keep the manifest's order here, so their
  // order is part of the expected text.
  run("function parentOf(P) { var up = Object.getPrototypeOf(P);"
      "  for (var k in ge) if (ge[k] && ge[k].prototype === up) return k; return 'none'; }"
      "var names = MF.classes.map(function (c) { return c.name; }).filter(function (n) {"
      "  return /^Menu/.test(n); });"
      "var shape = names.map(function (n) {"
      "  var own = M.filter(function (f) { return f.class === n && f.kind !== 'static'; });"
      "  var statics = M.filter(function (f) { return f.class === n && f.kind === 'static'; })"
      "    .map(function (f) { return f.name; }).join('+');"
      "  return n + ':' + parentOf(ge[n].prototype) + ':' + own.length + ':' +"
      "    own[own.length - 1].name + ':' + statics + ':' +"
      "    (ge[n].extend === ge.Class.extend ? 'extend' : 'final') + ':' + K[n].constructor + ':' +"
      "    K[n].finalizer;"
      "}).join(' ');",
      &r);
  // In every row the last own member is ctor, so ctor comes after the other members in the
  // manifest. Only MenuItemFont has statics, four of them, and all eight classes can be extended
  // and constructed without arguments.
  EXPECT_EQ(value("shape").toString(),
            "MenuItem:Node:10:ctor::extend:default:ref "
            "MenuItemSprite:MenuItem:11:ctor::extend:default:ref "
            "MenuItemImage:MenuItemSprite:6:ctor::extend:default:ref "
            "MenuItemLabel:MenuItem:8:ctor::extend:default:ref "
            "Menu:Layer:10:ctor::extend:default:ref "
            "MenuItemAtlasFont:MenuItemLabel:2:ctor::extend:default:ref "
            "MenuItemFont:MenuItemLabel:6:ctor:setFontName+getFontSize+getFontName+setFontSize:"
            "extend:default:ref "
            "MenuItemToggle:MenuItem:8:ctor::extend:default:ref");
  // Bodies carry the engine member's name; the font item's statics and instance members share
  // their script names; getSubItems is overloaded.
  EXPECT_EQ(
      value("M.filter(function (f) { return /^(MenuItemFont|Menu|MenuItemToggle)$/.test("
            "  f.class) && (f.body !== 'js_gale_' + f.class + '_' + f.name || f.overloaded); })"
            ".map(function (f) { return f.kind + ' ' + f.name + ' ' + f.body +"
            "  (f.overloaded ? '*' : ''); }).join(', ')")
          .toString(),
      "method alignItemsInRows js_gale_Menu_alignItemsInRowsWithArray, "
      "method alignItemsInColumns js_gale_Menu_alignItemsInColumnsWithArray, "
      "method setFontName js_gale_MenuItemFont_setFontNameObj, "
      "method getFontSize js_gale_MenuItemFont_getFontSizeObj, "
      "method setFontSize js_gale_MenuItemFont_setFontSizeObj, "
      "method getFontName js_gale_MenuItemFont_getFontNameObj, "
      "method getSubItems js_gale_MenuItemToggle_getSubItems*");
  // MenuItemSprite lists setEnabled, selected and unselected again.
  EXPECT_EQ(value("['setEnabled', 'selected', 'unselected'].map(function (k) {"
                  "  return ge.MenuItemSprite.prototype.hasOwnProperty(k) &&"
                  "    ge.MenuItemSprite.prototype[k] !== ge.MenuItem.prototype[k]; }).join()")
                .toString(),
            "true,true,true");
}

// Besides the shapes, the test builds four objects with named constructors. The first three get
// too few usable arguments and report in that order; the fourth, a TMXObjectImage with two nulls,
// succeeds silently, so null is accepted where a missing argument is not.
TEST_F(GaleModuleTest, TileMapClassesHaveTheirParentsMembersAndConstructors) {
  // The eleven tile-map classes from the manifest: parent, own functions (count), statics,
  // extend, constructor and finalizer.
  se::Value r;
  run("function parentOf(P) { var up = Object.getPrototypeOf(P);"
      "  for (var k in ge) if (ge[k] && ge[k].prototype === up) return k; return 'none'; }"
      "var names = MF.classes.map(function (c) { return c.name; }).filter(function (n) {"
      "  return /^(TMX|TileMap)/.test(n); });"
      "var shape = names.map(function (n) {"
      "  var C = ge[n], P = C.prototype;"
      "  var own = M.filter(function (f) { return f.class === n && f.kind !== 'static'; });"
      "  var statics = M.filter(function (f) { return f.class === n && f.kind === 'static'; })"
      "    .map(function (f) { return f.name; }).sort().join('+');"
      "  return n + ':' + parentOf(P) + ':' + own.length + ':' + statics + ':' +"
      "    (C.extend === ge.Class.extend ? 'extend' : 'final') + ':' + K[n].constructor + ':' +"
      "    K[n].finalizer;"
      "}).join(' ');",
      &r);
  // 'named' in the constructor's place marks classes whose constructor reads arguments:
  // TMXObjectShape, TMXObject, TMXObjectGroup and TMXObjectImage. They are the same four that need
  // an entry in ctorArgs for instanceOf to make one.
  EXPECT_EQ(value("shape").toString(),
            "TMXObjectGroupInfo:none:2::final:default:ref "
            "TMXTilesetInfo:none:1::final:default:ref "
            "TMXTiledMap:Node:18:create+createWithXML:extend:default:ref "
            "TMXObjectShape:DrawNode:0::final:named:ref "
            "TMXObject:none:13::final:named:ref "
            "TMXLayer:SpriteBatchNode:23:create:extend:default:ref "
            "TMXLayerInfo:none:2::final:default:ref "
            "TMXObjectGroup:Node:9::final:named:ref "
            "TileMapAtlas:AtlasNode:5:create:extend:default:ref "
            "TMXMapInfo:none:42:create+createWithXML:extend:default:ref "
            "TMXObjectImage:Sprite:0::final:named:ref");
  // The overloaded forms: single-candidate getters, the candidates of the text forms.
  EXPECT_EQ(
      value("M.filter(function (f) { return /^(TMX|TileMap)/.test(f.class) && f.overloaded; })"
            ".map(function (f) { return f.class + '.' + f.name + '(' + f.counts + ')'; })"
            ".join(' ')")
          .toString(),
      "TMXTiledMap.initWithXML(2,3) TMXTiledMap.getPropertiesForGID(1,2) "
      "TMXLayer.setTileGID(2,3) TMXLayer.getProperties(0) TMXObjectGroup.getProperties(0) "
      "TMXMapInfo.getAllChildren(0) TMXMapInfo.getLayers(0) TMXMapInfo.getTilesets(0) "
      "TMXMapInfo.initWithXML(2,3) TMXMapInfo.getObjectGroups(0) "
      "TMXMapInfo.getProperties(0) TMXMapInfo.createWithXML(2,3)");
  // The named constructors convert every position; a missing one fails, no native is made.
  EXPECT_EQ(run("var made = [new ge.TMXObjectShape(null, null), new ge.TMXObject(null),"
                "  new ge.TMXObjectGroup({}), new ge.TMXObjectImage(null, null)];"),
            kReports.badArguments("js_gale_TMXObjectShape_constructor") +
                kReports.badArguments("js_gale_TMXObject_constructor") +
                kReports.badArguments("js_gale_TMXObjectGroup_constructor") + "|" +
                kReports.failedInvoke("js_gale_TMXObjectShape_constructor") +
                kReports.failedInvoke("js_gale_TMXObject_constructor") +
                kReports.failedInvoke("js_gale_TMXObjectGroup_constructor"));
}

TEST_F(GaleModuleTest, NodeActionMembersTakeActionsAndManagers) {
  // A node made without a director has no manager until one is set.
  const std::string out = run(
      "var n = new ge.Node(), am = new ge.ActionManager(), m = ge.MoveBy.create(1, {x: 4, y: 0});"
      "var before = [n.getActionManager(), n.runAction(m), n.getNumberOfRunningActions()];"
      "n.setActionManager(am);"
      "var after = [n.getActionManager() === am, n.runAction(m) === m, n.getActionByTag(-1),"
      "  n.getNumberOfRunningActions(), am.getNumberOfRunningActionsInTarget(n)];"
      "n.stopAction(m);"
      "after.push(n.getNumberOfRunningActions(), m.getTarget());"
      "JSON.stringify(before) + ' ' + JSON.stringify(after)");
  // Each line comes from one call. The first is runAction before a manager is set, the second
  // getActionByTag(-1), as -1 is refused as a tag. Nothing follows the bar, so the bindings
  // themselves counted no call as failed.
  EXPECT_EQ(out,
            "Node::runAction: the node has no action manager\n"
            "ActionManager::getActionByTag: invalid tag\n|");
  // The arrays are globals, so this reads them again without repeating the calls. After the
  // manager is set, node and manager both count one running action, and runAction returns the same
  // script object it was given. Once stopped, the count is 0 and the action has no target.
  EXPECT_EQ(value("JSON.stringify(before) + ' ' + JSON.stringify(after)").toString(),
            "[null,null,0] [true,true,null,1,1,0,null]");
}

TEST_F(GaleModuleTest, ManifestListsExactlyTheRegisteredFunctions) {
  // Every function on a prototype or class is in the manifest, and every entry is registered.
  se::Value r;
  // `listed` has one key per class and name. Where a name is both a method and a static, as
  // setFontName of MenuItemFont, the later entry's kind stands, and the check on statics passes
  // only if that kind is 'static'.
  run("var listed = {}; M.forEach(function (f) { listed[f.class + '.' + f.name] = f.kind; });"
      "var missing = [], extra = [];"
      "MF.classes.forEach(function (c) {"
      "  var n = c.name, C = ge[n], P = C.prototype;"
      "  Object.getOwnPropertyNames(P).forEach(function (k) {"
      "    if (k !== 'constructor' && !listed[n + '.' + k]) missing.push(n + '.' + k); });"
      "  Object.getOwnPropertyNames(C).forEach(function (k) {"
      "    if (typeof C[k] === 'function' && k !== 'extend' && listed[n + '.' + k] !== 'static')"
      "      missing.push(n + '.' + k); });"
      "});"
      "M.forEach(function (f) {"
      "  var owner = f.kind === 'static' ? ge[f.class] : ge[f.class].prototype;"
      "  if (!owner.hasOwnProperty(f.name)) extra.push(f.class + '.' + f.name); });"
      "missing.join(',') + '/' + extra.join(',')",
      &r);
  // Nothing on either side of the slash: no registered function is absent from the manifest and no
  // entry lacks its function. On a failure the names themselves appear in the message.
  EXPECT_EQ(r.toString(), "/");
  // The node classes' share: 139 methods, 6 statics, 4 ctor copies.
  EXPECT_EQ(value("M.filter(function (f) {"
                  "  return /^(Node|Layer|Scene|ParallaxNode|ProtectedNode)$/.test(f.class);"
                  "}).length")
                .toNumber(),
            149);
}

TEST_F(GaleModuleTest, EveryMethodOnABarePrototypeReportsAMissingNative) {
  // Counted so that the end of the test can tell a full pass from a loop that skipped everything,
  // for example because the manifest's kinds had changed.
  int methods = 0;
  for (int i = 0; i < functions; ++i) {
    if (field(i, "kind") != "method") continue;
    ++methods;
    const std::string body = field(i, "body");
    se::Value r;
    // The prototype object has the methods but no native behind it. The two arguments are wrong in
    // number for many methods, yet only the missing native is reported, so the binding has to look
    // at its receiver before it counts arguments.
    std::string out = run("var f = M[" + std::to_string(i) +
                              "]; var P = ge[f.class].prototype; P[f.name].call(P, 1, 2)",
                          &r);
    // A hand-written member's own report names its unit; its entry is the generated one.
    if (isHandWritten(i))
      out = std::regex_replace(out, std::regex("File src/bindings/manual/[a-z_]+\\.cpp"),
                               "File src/bindings/auto/jsb_gale_auto.cpp");
    // The binding's own report goes to stdout and the engine's note on the failed call to stderr.
    // The call gives undefined and doesn't throw, so script that uses a bare prototype carries on.
    EXPECT_EQ(out, kReports.invalidNative(body) + "|" + kReports.failedInvoke(body)) << body;
    EXPECT_TRUE(r.isUndefined()) << body;
  }
  EXPECT_GE(methods, 139);
}

TEST_F(GaleModuleTest, ReportsNameTheirOwnLineOfTheWholeUnit) {
  // The unit compiles as several parts; every report still names the line of the whole unit
  // (written next to the parts) that made it.
  std::string path = VELQUIST_GALE_MANIFEST;
  // The source lies beside the manifest under the same stem: "x.manifest.json" becomes "x.cpp". A
  // path without that ending makes rfind return npos, and replace then throws.
  path.replace(path.rfind(".manifest.json"), std::string::npos, ".cpp");
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << path;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // One call yields two reports with a position each, one from the check on the receiver and one
  // from the entry that wraps the body. They are written differently, so each has its own pattern
  // with the line number as its only group.
  const std::regex site(R"(File src/bindings/auto/jsb_gale_auto\.cpp: Line: (\d+))");
  const std::regex entry(R"(location: src/bindings/auto/jsb_gale_auto\.cpp:(\d+))");
  // Turns a report into the source line it names. Reports count from 1 and the vector from 0,
  // hence n - 1. A missing report or a number outside the file gives a text in brackets that can't
  // contain what is looked for, so the check fails with a readable reason.
  auto lineAt = [&](const std::string& out, const std::regex& re) {
    std::smatch m;
    if (!std::regex_search(out, m, re)) return std::string("(no report)");
    const std::size_t n = std::stoul(m[1]);
    return n >= 1 && n <= lines.size() ? lines[n - 1] : std::string("(beyond the unit)");
  };
  std::set<std::string> classes;
  for (int i = 0; i < functions; ++i) {
    // Hand-written members report from their own file, so their positions can't be looked up in
    // this one.
    if (field(i, "kind") != "method" || isHandWritten(i)) continue;
    const std::string body = field(i, "body");
    classes.insert(field(i, "class"));
    // Goes past run(), which would replace the line numbers by "#" and leave the patterns no
    // digits to match.
    std::string out = binding_test::runCapturing(
        "var f = M[" + std::to_string(i) + "]; var P = ge[f.class].prototype; P[f.name].call(P)");
    EXPECT_NE(lineAt(out, site).find("JSB_REPORT_INVALID_NATIVE(\"" + body + "\")"),
              std::string::npos)
        << body;
    // The line named by the entry has to pass this very body to its macro. The comma after the
    // name keeps a body from matching another whose name merely begins the same way.
    EXPECT_NE(lineAt(out, entry).find("(info, " + body + ","), std::string::npos) << body;
  }
  EXPECT_GE(classes.size(), 5u);
}

TEST_F(GaleModuleTest, OneArgumentTooManyReportsTheCount) {
  int checked = 0;
  for (int i = 0; i < functions; ++i) {
    const std::string kind = field(i, "kind");
    // Properties take no argument list and ctor entries are left out. A hand-written member has no
    // counts in the manifest, so there is no maximum to exceed.
    if ((kind != "method" && kind != "static") || isHandWritten(i)) continue;
    const std::string index = std::to_string(i);
    // Without an instance the call would fail for its missing native before arguments are counted,
    // so methods of classes that script can't make are skipped.
    if (kind == "method" && value("instanceOf(M[" + index + "].class) === null").toBoolean())
      continue;
    ++checked;
    const std::string body = field(i, "body");
    const int most =
        static_cast<int>(value("Math.max.apply(null, M[" + index + "].counts)").toNumber());
    se::Value r;
    // The loop runs up to and including the highest count, which gives one zero too many. For
    // counts [1,2] it passes three zeros, and the report has to say that 3 were given and 2
    // expected.
    std::string out = run("var f = M[" + index +
                              "]; var target = f.kind === 'static' ? ge[f.class] :"
                              " instanceOf(f.class);"
                              "var args = []; for (var a = 0; a <= " +
                              std::to_string(most) +
                              "; a++) args.push(0);"
                              "target[f.name].apply(target, args)",
                          &r);
    // An overloaded function has no single right count, so its report gives only the number it
    // received.
    const bool overloaded = value("M[" + index + "].overloaded").toBoolean();
    const std::string count =
        overloaded ? kReports.wrongCountOverload(most + 1) : kReports.wrongCount(most + 1, most);
    // stdout stays empty: the number of arguments is checked before any of them is converted, so
    // it doesn't matter that a zero would be the wrong type for many of these functions.
    EXPECT_EQ(out, "|" + count + kReports.failedInvoke(body)) << body;
    EXPECT_TRUE(r.isUndefined()) << body;
  }
  EXPECT_GE(checked, 145);
}

TEST_F(GaleModuleTest, MethodsOfNodeSubclassesRefuseAPlainNode) {
  // A method of a node subclass applied to a ge.Node never reaches the engine member as the
  // wrong class.
  int checked = 0;
  for (int i = 0; i < functions; ++i) {
    if (field(i, "kind") != "method") continue;
    // Only classes whose direct parent is Node are taken. Methods of classes further down are
    // passed over.
    if (value("K[M[" + std::to_string(i) + "].class].parent").toString() != "Node") continue;
    ++checked;
    const std::string body = field(i, "body");
    // Unlike a bare prototype, this receiver does have a native, but one of the base class. The
    // binding has to treat it just like a missing native; taking it for the subclass would let the
    // engine read members the object doesn't have.
    std::string out = run("var f = M[" + std::to_string(i) +
                          "]; ge[f.class].prototype[f.name].call(new ge.Node(), 1)");
    EXPECT_EQ(out, kReports.invalidNative(body) + "|" + kReports.failedInvoke(body)) << body;
  }
  EXPECT_GE(checked, 14);
}

TEST_F(GaleModuleTest, PlatformClassesHaveTheirMembersAndSingletonForms) {
  se::Value r;
  // Statics are not sorted here, so the expected text fixes their order as well. No filter for
  // `extend` is needed, because all six classes are final and have none.
  run("var shape = ['FileUtils', 'GLView', 'Application', 'AsyncTaskPool', 'Configuration',"
      "  'Device'].map(function (n) {"
      "  var C = ge[n], P = C.prototype;"
      "  var own = Object.getOwnPropertyNames(P).filter(function (k) {"
      "    return k !== 'constructor' && typeof P[k] === 'function'; }).length;"
      "  var statics = Object.getOwnPropertyNames(C).filter(function (k) {"
      "    return typeof C[k] === 'function'; }).join('+');"
      "  return n + ':' + own + ':' + statics + ':' + (C.extend ? 'extend' : 'final');"
      "}).join(' ');",
      &r);
  // GLView has only instance methods, since script gets it from the director, and Device has only
  // statics. The other four have getInstance to reach their singleton.
  EXPECT_EQ(value("shape").toString(),
            "FileUtils:37:setDelegate+getInstance:final GLView:32::final "
            "Application:4:destroyInstance+getInstance:final "
            "AsyncTaskPool:1:destroyInstance+getInstance:final "
            "Configuration:22:destroyInstance+getInstance:final "
            "Device:0:getNetworkType+setAccelerometerEnabled+setAccelerometerInterval+"
            "setKeepScreenOn+getBatteryLevel+vibrate+getDPI:final");
  EXPECT_EQ(value("typeof ge.Configuration.prototype.dumpInfo + ' ' +"
                  "typeof ge.Configuration.prototype.getInfo")
                .toString(),
            "function undefined");
  // The plain singletons are not rooted: collected when script drops them, made anew after.
  EXPECT_EQ(run("var f = ge.FileUtils.getInstance(); f.mark = 1;"
                "var same = f === ge.FileUtils.getInstance(); f = null;"),
            "|");
  // `f` was set to null first, so nothing in script holds the object any more and this collection
  // can take it. The mark was a plain script property, so it goes with the object, and a new
  // getInstance() comes back without it.
  engine->garbageCollect();
  EXPECT_EQ(value("same + ' ' + ge.FileUtils.getInstance().mark").toString(), "true undefined");
  // The configuration's object is rooted: it survives without a script reference.
  EXPECT_EQ(run("ge.Configuration.getInstance().mark = 2;"), "|");
  engine->garbageCollect();
  // The mark set before the collection is still there, so this is the same script object and not a
  // new one made for the same native.
  EXPECT_EQ(value("ge.Configuration.getInstance().mark").toNumber(), 2);
  // The director has no view here; a view argument takes only a ge.GLView (or null).
  EXPECT_EQ(value("String(ge.Director.getInstance().getOpenGLView())").toString(), "null");
  EXPECT_EQ(run("ge.Director.getInstance().setOpenGLView(ge.FileUtils.getInstance())"),
            kReports.badArguments("js_gale_Director_setOpenGLView") + "|" +
                kReports.failedInvoke("js_gale_Director_setOpenGLView"));
}

// A view without a window: what the director's view does without one.
class WindowlessView : public gale::GLView {};

TEST_F(GaleModuleTest, ScriptObjectsOfTheViewGiveTheirReferenceBack) {
  // The count goes from 1 for the new view to 2 when the director takes it, back to 1 after the
  // release below, and to 2 again once script has an object for it.
  auto* view = new WindowlessView();
  gale::Director::getInstance()->setOpenGLView(view);
  view->release();  // the director's reference remains
  EXPECT_EQ(run("var v = ge.Director.getInstance().getOpenGLView(); v.setFrameSize(300, 200);"
                "JSON.stringify(v.getFrameSize())"),
            "|");
  EXPECT_EQ(view->getReferenceCount(), 2u);
  // The variable has to be cleared before the collection, or the object would survive and no new
  // one would be made. A reference lost in every round would leave the count at 22 instead of 2.
  for (int i = 0; i < 20; ++i) {
    run("v = null;");
    engine->garbageCollect();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
    run("v = ge.Director.getInstance().getOpenGLView();");
  }
  EXPECT_EQ(view->getReferenceCount(), 2u);
  // The size was set through the very first script object. It is read here through the last one,
  // so it is kept in the native view and outlives the objects script makes for it.
  EXPECT_EQ(value("JSON.stringify(v.getFrameSize()) + ' ' + (v instanceof ge.GLView)").toString(),
            "{\"width\":300,\"height\":200} true");
  // Gives up the director's reference. The test holds none of its own, so `view` must not be used
  // after this line.
  gale::Director::getInstance()->setOpenGLView(nullptr);
}

// Engine objects of types without a script class of their own: they get the class of the type
// they are handed out as (an abstract base).
class PlainInterval : public gale::ActionInterval {
 public:
  // The class only has to be instantiable. The test wraps the object and never copies it, so null
  // will do as the result.
  PlainInterval* clone() const override { return nullptr; }
};
class PlainListener : public gale::EventListener {
 public:
  PlainListener* clone() override { return nullptr; }
  void onEvent(gale::Event*) override {}
};

// Every script object made for an engine object holds one reference and its collection gives it
// back, whatever class the object gets (the engine's singletons and abstract bases included): a
// native wrapped again after each collection, or after each restart of the script engine, keeps
// its reference count.
TEST_F(GaleModuleTest, RewrappedEngineObjectsKeepTheirReferenceCount) {
  // The test owns the first reference of both objects and gives it back after the loop. Until then
  // no wrapper can be the last owner, so reading their counts is valid throughout.
  auto* interval = new PlainInterval();
  auto* listener = new PlainListener();
  struct Case {
    const char* scriptClass;
    gale::Ref* native;
    // Each lambda fixes the static type under which the object is handed out, and that type
    // decides the script class. The same `interval` is wrapped once as an ActionInterval and once
    // as an Action to cover both.
    std::function<bool(se::Value*)> wrap;
  };
  const Case cases[] = {
      {"Director", gale::Director::getInstance(),
       [](se::Value* v) { return native_ptr_to_seval(gale::Director::getInstance(), v); }},
      {"Configuration", gale::Configuration::getInstance(),
       [](se::Value* v) { return native_ptr_to_seval(gale::Configuration::getInstance(), v); }},
      {"SpriteFrameCache", gale::SpriteFrameCache::getInstance(),
       [](se::Value* v) { return native_ptr_to_seval(gale::SpriteFrameCache::getInstance(), v); }},
      {"ActionInterval", interval,
       [interval](se::Value* v) {
         return native_ptr_to_seval(static_cast<gale::ActionInterval*>(interval), v);
       }},
      {"Action", interval,
       [interval](se::Value* v) {
         return native_ptr_to_seval(static_cast<gale::Action*>(interval), v);
       }},
      {"EventListener", listener,
       [listener](se::Value* v) {
         return native_ptr_to_seval(static_cast<gale::EventListener*>(listener), v);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scriptClass);
    // Read anew for each case, since the third and fourth natives in the table are one object;
    // whatever an earlier case left behind would be blamed on that case only.
    const unsigned before = c.native->getReferenceCount();
    for (int i = 0; i < 20; ++i) {
      {
        // The handle lives in a block of its own, so by the time of the collection only the global
        // `w` refers to the object. A handle still alive in C++ could keep it from being
        // collected.
        se::Value wrapped;
        ASSERT_TRUE(c.wrap(&wrapped));
        ASSERT_TRUE(wrapped.isObject());
        engine->getGlobalObject()->setProperty("w", wrapped);
      }
      ASSERT_EQ(value(std::string("w instanceof ge.") + c.scriptClass).toBoolean(), true);
      run("w = null;");
      engine->garbageCollect();
      // The count is compared only after the pool is cleared, because a reference given back
      // through the pool is still counted until then.
      gale::PoolManager::getInstance()->getCurrentPool()->clear();
      // Collected, so the next round makes a new script object.
      ASSERT_TRUE(se::NativePtrToObjectMap::find(native_ptr_key(c.native)) ==
                  se::NativePtrToObjectMap::end());
    }
    EXPECT_EQ(c.native->getReferenceCount(), before);
  }
  // Ends the test's own references. The last script objects were collected in the loop, so both
  // natives can go here.
  interval->release();
  listener->release();

  // The singletons' own getters root their objects; the engine's cleanup gives the references
  // back, so each run of the engine takes them anew.
  const char* getters =
      "ge.Director.getInstance(); ge.Configuration.getInstance();"
      "ge.SpriteFrameCache.getInstance();";
  run(getters);
  const gale::Ref* singletons[] = {gale::Director::getInstance(),
                                   gale::Configuration::getInstance(),
                                   gale::SpriteFrameCache::getInstance()};
  // Taken while the rooted script objects exist, so each count already includes their reference.
  // The comparison at the end is made in the same state, with the getters called again in the last
  // engine.
  std::vector<unsigned> counts;
  for (const gale::Ref* singleton : singletons) counts.push_back(singleton->getReferenceCount());
  for (int restart = 0; restart < 5; ++restart) {
    engine->cleanup();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
    // The registrations are repeated before every start, as in SetUp. The script globals SetUp
    // made, such as M and K, are gone after the restart, so nothing below may use the helpers that
    // read them.
    engine->addModuleRegisterFunction(defineClassHelper);
    engine->addModuleRegisterFunction(js_gale_register_all);
    ASSERT_TRUE(engine->start());
    EXPECT_EQ(run(getters), "|");
  }
  // One reference kept per restart would make a count 5 too high, one given back too often 5 too
  // low. The pointers stay usable because the script engine's cleanup does not destroy the
  // engine's singletons.
  for (size_t i = 0; i < counts.size(); ++i)
    EXPECT_EQ(singletons[i]->getReferenceCount(), counts[i]) << i;
}

TEST_F(GaleModuleTest, RandomArgumentsNeverThrowOrCrash) {
  // The file utilities run in a folder of their own: random names create and remove files.
  namespace fs = std::filesystem;
  // mkdtemp needs a name that ends in six X characters and writes the real name over them, so
  // `sandbox` has to be a string it can change and holds the folder's path afterwards.
  std::string sandbox = (fs::temp_directory_path() / "velquist-module-XXXXXX").string();
  ASSERT_NE(mkdtemp(sandbox.data()), nullptr);
  const fs::path previous = fs::current_path();
  // Relative names that the random calls make up resolve inside the sandbox from here on. The
  // script below does its part by replacing each string for FileUtils that begins with a slash by
  // 'inside'.
  fs::current_path(sandbox);
  gale::FileUtils::getInstance()->setDefaultResourceRootPath(sandbox);
  gale::FileUtils::getInstance()->setWritablePath(sandbox + "/writable");
  // Defines hostileValues, which the next script appends to its samples and also uses as receivers
  // in about one call of eight, so it has to run first.
  run(binding_test::hostileValuesScript());
  // The generator starts from a fixed seed, so every run makes the same calls and a failure can be
  // repeated. Each function gets 40 calls with none to four arguments, each property 10 writes and
  // reads. Node receivers are put under a parent that already has a child.
  run("var samples = [0, -1, 1.5, NaN, Infinity, 65536, '', 'text', '//.*', true, null,"
      "  undefined, {}, [], [1, 2], new Array(16).fill(1), {x: 1, y: 'a'}, {width: 3},"
      "  {r: 300, g: -4, b: 'x'}, new ge.Node(), new ge.Scene(), new ge.ProtectedNode(),"
      "  ge.Node.prototype, function () { return true; }, function () { throw 1; },"
      "  new Uint8Array(4), Symbol('s')].concat(hostileValues);"
      "var seed = 11; function rnd(n) { seed = (seed * 1103515245 + 12345) & 0x7fffffff;"
      "  return (seed >>> 16) % n; }"
      "var threw = 0, calls = 0;"
      "M.forEach(function (f) {"
      "  if (f.kind === 'ctor') return;"
      "  var C = ge[f.class];"
      "  if (f.kind === 'property') {"
      "    var holder = instanceOf(f.class);"
      "    for (var p = 0; p < 10; p++) {"
      "      try { calls++; holder[f.name] = samples[rnd(samples.length)]; holder[f.name]; }"
      "      catch (e) { threw++; } }"
      "    return; }"
      "  for (var t = 0; t < 40; t++) {"
      "    var args = []; var n = rnd(5);"
      "    for (var i = 0; i < n; i++) args.push(samples[rnd(samples.length)]);"
      "    var target = f.kind === 'static' ? C : instanceOf(f.class) || "
      "Object.create(C.prototype);"
      "    if (target instanceof ge.Node) {"
      "      var parent = new ge.Node(); parent.addChild(new ge.Node(), 0, 'a');"
      "      parent.addChild(target); }"
      "    if (rnd(8) === 0) target = hostileValues[rnd(hostileValues.length)];"
      "    if (f.class === 'FileUtils') args = args.map(function (a) {"
      "      return typeof a === 'string' && a.charAt(0) === '/' ? 'inside' : a; });"
      "    var fn = f.kind === 'static' ? C[f.name] : C.prototype[f.name];"
      "    try { calls++; fn.apply(target, args); } catch (e) { threw++; log(f.name + ' ' + e); }"
      "  }"
      "});");
  // A crash would end the process, so only exceptions are counted. The second half proves that the
  // loop ran at all, since no calls would also mean no exceptions.
  EXPECT_EQ(value("threw + '/' + (calls > 0)").toString(), "0/true");
  // The old folder is restored before the sandbox is deleted, or the process would be left in a
  // folder that no longer exists. The file utilities still have their paths set into the sandbox,
  // so the instance is dropped and later tests get a new one.
  fs::current_path(previous);
  fs::remove_all(sandbox);
  gale::FileUtils::destroyInstance();
}

// Calls alone would miss damage that shows only later, so about half of the action receivers are
// also stepped by 0, 0.5 or 1 and added to a manager for samples[15], a node. The seed is fixed,
// which makes a failure repeatable.
TEST_F(GaleModuleTest, RandomArgumentsOnActionsNeverThrowOrCrash) {
  // Every function of the action classes, on objects of their class (or bare prototypes), with
  // random actions, managers, nodes and hostile values; the actions are stepped and run too.
  run("var samples = [0, -1, 0.5, NaN, -Infinity, 4294967296, '', 'x'.repeat(100000), true, null,"
      "  undefined, {}, [], {x: 1, y: 2}, {r: 1, g: 2, b: 3}, new ge.Node(), new ge.Scene(),"
      "  ge.MoveBy.create(1, {x: 1, y: 2}), ge.DelayTime.create(0), new ge.Sequence(),"
      "  new ge.RepeatForever(), new ge.Speed(), new ge.BaseJSAction(), new ge.ActionManager(),"
      "  [ge.Hide.create(), ge.Show.create()], [ge.MoveBy.create(1, {x: 1, y: 1}), 5],"
      "  new Proxy({}, {}), new Proxy([], { get: function () { throw 1; } }), Symbol('s'),"
      "  function () { return true; }, ge.Action.prototype];"
      "var seed = 7; function rnd(n) { seed = (seed * 1103515245 + 12345) & 0x7fffffff;"
      "  return seed % n; }"
      "var threw = 0, calls = 0, am = new ge.ActionManager();"
      "M.forEach(function (f) {"
      "  var C = ge[f.class];"
      "  if (f.kind === 'ctor' || !(C.prototype instanceof ge.Action || C === ge.Action ||"
      "      C === ge.ActionManager)) return;"
      "  for (var t = 0; t < 40; t++) {"
      "    var args = []; var n = rnd(5);"
      "    for (var i = 0; i < n; i++) args.push(samples[rnd(samples.length)]);"
      "    var target = f.kind === 'static' ? C : instanceOf(f.class) || "
      "Object.create(C.prototype);"
      "    try {"
      "      calls++; target[f.name].apply(target, args);"
      "      if (target instanceof ge.Action && rnd(2)) {"
      "        target.step(rnd(3) / 2); am.addAction(target, samples[15], false); am.update(0.5);"
      "      }"
      "    } catch (e) { threw++; }"
      "  }"
      "});"
      "am.update(1); am.removeAllActions();");
  // With 40 calls per function, more than 1000 calls takes at least 26 functions. A filter on the
  // class that suddenly matched only a few would therefore fail here.
  EXPECT_EQ(value("threw + '/' + (calls > 1000)").toString(), "0/true");
}

// Classes of engine areas that come later: their results are null and their arguments accept
// only undefined or null.
TEST_F(GaleModuleTest, PendingClassesGiveNullAndAcceptOnlyNull) {
  // `result` is JSON text and `output` is what run() returns. `output` is a std::string and not a
  // pointer because some rows join it together from several reports.
  struct Row {
    const char* call;
    const char* result;
    std::string output;
  };
  const Row rows[] = {
      {"n.getShaderProgram()", "null", "|"},
      {"n.getGLProgramState()", "null", "|"},
      {"n.getComponent('c')", "null", "|"},
      {"n.setShaderProgram(undefined)", "undefined", "|"},
      {"n.removeComponent('c')", "false", "|"},
      {"n.addComponent(undefined)", "false", "Node::addComponent: the component is null\n|"},
      {"n.convertTouchToNodeSpace(null)", "{\"x\":0,\"y\":0}",
       "Node::convertTouchToNodeSpace: the touch is null\n|"},
      {"n.setEventDispatcher({})", "undefined",
       kReports.badArguments("js_gale_Node_setEventDispatcher") + "|" +
           kReports.failedInvoke("js_gale_Node_setEventDispatcher")},
      {"n.visit(new ge.Node(), [], 0)", "undefined",
       "|" + kReports.wrongCountOverload(3) + kReports.failedInvoke("js_gale_Node_visit")},
  };
  // Every row makes its own node, so a call can't change what the next one sees.
  for (const Row& row : rows) {
    se::Value r;
    // JSON.stringify gives undefined for undefined, and adding '' turns that into the text
    // "undefined". All results can thus be compared as strings, and null and undefined stay apart.
    std::string out =
        run(std::string("var n = new ge.Node(); JSON.stringify(") + row.call + ") + ''", &r);
    EXPECT_EQ(r.toString(), row.result) << row.call;
    EXPECT_EQ(out, row.output) << row.call;
  }
}

}  // namespace
