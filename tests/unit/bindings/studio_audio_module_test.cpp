// The studio-node, camera, vector-graphics and audio modules driven through the manifests the
// generator writes: the classes' shape, and every member's reports at the lines its table fixes,
// on a bare prototype and with one argument too many.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <typeinfo>

#include "binding_test_support.h"
#include "bindings/auto/jsb_gale_audioengine_auto.h"
#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/auto/jsb_studio_auto.h"
#include "bindings/auto/jsb_studio_camera_auto.h"
#include "bindings/auto/jsb_studio_graphics_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_classtype.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/studio/GraphicsNode.h"

namespace {

// A file that cannot be opened gives an empty string and no error, so callers have to check for
// emptiness themselves, as SetUp does.
std::string readFile(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs four generated modules in one engine. SetUp merges their manifests into the script array M,
// and the tests then walk M by index, taking from each entry the function to call and the source
// lines its reports must name.
class StudioAudioModuleTest : public ::testing::Test, protected binding_test::ScriptProbe {
 protected:
  // The base module is registered ahead of the others because the studio classes have ge.Node as
  // their parent. Everything is registered before start(), so the namespaces exist by the time the
  // script below looks up ge and jsb.
  void SetUp() override {
    engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(binding_test::defineClassHelper);
    engine->addModuleRegisterFunction(js_gale_register_all);
    engine->addModuleRegisterFunction(js_gale_audioengine_register_all);
    engine->addModuleRegisterFunction(js_studio_camera_register_all);
    engine->addModuleRegisterFunction(js_studio_graphics_register_all);
    engine->addModuleRegisterFunction(js_studio_register_all);
    ASSERT_TRUE(engine->start());
    // Pairs each script global with the manifest it receives. The names are used again in the
    // script that builds M, so a new module needs an entry in both places.
    const struct {
      const char* global;
      const char* path;
    } manifests[] = {{"__graphics", VELQUIST_STUDIO_GRAPHICS_MANIFEST},
                     {"__audio", VELQUIST_AUDIOENGINE_MANIFEST},
                     {"__camera", VELQUIST_STUDIO_CAMERA_MANIFEST},
                     {"__studio", VELQUIST_STUDIO_MANIFEST}};
    for (const auto& m : manifests) {
      const std::string text = readFile(m.path);
      // A missing manifest stops SetUp here with its path, rather than surfacing later as a parse
      // error in script.
      ASSERT_FALSE(text.empty()) << m.path;
      engine->getGlobalObject()->setProperty(m.global, se::Value(text));
    }
    // M: every function of the modules, each with its namespace object and unit.
    run("var M = [];"
        "[[__graphics, ge, 'jsb_studio_graphics_auto'], [__audio, jsb, "
        "'jsb_gale_audioengine_auto'],"
        " [__camera, ge, 'jsb_studio_camera_auto'], [__studio, ge, 'jsb_studio_auto']]"
        ".forEach(function (m) { JSON.parse(m[0]).functions.forEach(function (f) {"
        "  f.ns = m[1]; f.unit = m[2]; M.push(f); }); });");
  }
  // The audio engine and the director are shut down while the script engine is still up, and the
  // pool is cleared last so that it also drops what the earlier steps left in it. Later tests then
  // start without leftovers.
  void TearDown() override {
    gale::experimental::AudioEngine::end();
    gale::Director::destroyInstance();
    engine->cleanup();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  // Returns everything captured while the script ran. The report tests compare it as a whole, so
  // an extra message fails them just as a missing one does.
  std::string run(const std::string& script, se::Value* result = nullptr) {
    return binding_test::runCapturing(script, result);
  }
  se::ScriptEngine* engine = nullptr;
};

// Turns a unit name from M into the path the reports print: "jsb_studio_auto" becomes
// "src/bindings/auto/jsb_studio_auto.cpp".
std::string unitPath(const std::string& unit) { return "src/bindings/auto/" + unit + ".cpp"; }

TEST_F(StudioAudioModuleTest, TheClassesTheirMembersInTableOrderAndTheirShape) {
  EXPECT_EQ(text("Object.getOwnPropertyNames(ge.GraphicsNode.prototype).filter(function (k) {"
                 "  return k !== 'constructor'; }).join()"),
            "quadraticCurveTo,moveTo,lineTo,stroke,arc,setLineJoin,close,ellipse,setLineWidth,"
            "fill,getStrokeColor,setLineCap,circle,roundRect,draw,bezierCurveTo,arcTo,fillRect,"
            "onDraw,setFillColor,getFillColor,beginPath,setDeviceRatio,rect,getMiterLimit,"
            "getLineJoin,getLineCap,setMiterLimit,clear,getDeviceRatio,getLineWidth,"
            "setStrokeColor,ctor");
  // Strict equality on extend means the class carries the one shared helper and not a copy of its
  // own.
  EXPECT_EQ(text("[Object.getPrototypeOf(ge.GraphicsNode.prototype) === ge.Node.prototype,"
                 " ge.GraphicsNode.extend === ge.Class.extend, typeof ge.GraphicsNode.create]"),
            "true,true,function");
  // The whole key list is compared, so a stray extra object in the jsb namespace fails as well.
  EXPECT_EQ(text("Object.keys(jsb).join()"), "AudioProfile,AudioEngine");
  // The typeof filter drops built-in properties of the class object such as name, length and
  // prototype, leaving the 28 bound statics in definition order.
  EXPECT_EQ(text("Object.getOwnPropertyNames(jsb.AudioEngine).filter(function (k) {"
                 "  return typeof jsb.AudioEngine[k] === 'function'; }).join()"),
            "lazyInit,setCurrentTime,getVolume,uncache,resumeAll,stopAll,pause,end,"
            "getMaxAudioInstance,isEnabled,getCurrentTime,setMaxAudioInstance,isLoop,pauseAll,"
            "uncacheAll,setVolume,preload,setEnabled,play2d,getState,resume,stop,getDuration,"
            "setLoop,getDefaultProfile,setFinishCallback,getProfile,getPlayingAudioCount");
  EXPECT_EQ(text("[Object.getOwnPropertyNames(jsb.AudioProfile.prototype).sort().join(),"
                 " typeof jsb.AudioProfile.extend, typeof jsb.AudioEngine.extend]"),
            "constructor,maxInstances,minDelay,name,undefined,undefined");
  // The key is the type's runtime name, which is how a native known only by its dynamic type finds
  // its script class.
  EXPECT_EQ(ClassTypeMap::findByTypeName(typeid(studio::GraphicsNode).name()),
            js_studio_graphics_GraphicsNode_class);
  EXPECT_EQ(ClassTypeMap::findByTypeName(typeid(gale::experimental::AudioProfile).name()),
            js_gale_audioengine_AudioProfile_class);
  // The camera: no ctor, not extendable; the studio sprite: both.
  EXPECT_EQ(text("[ge.CameraNode.prototype.hasOwnProperty('ctor'), typeof ge.CameraNode.extend,"
                 " ge.Scale9SpriteV2.prototype.hasOwnProperty('ctor'),"
                 " ge.Scale9SpriteV2.extend === ge.Class.extend,"
                 " Object.getPrototypeOf(ge.Scale9SpriteV2.prototype) === ge.Node.prototype,"
                 " Object.getPrototypeOf(ge.CameraNode.prototype) === ge.Node.prototype]"),
            "false,undefined,true,true,true,true");
  // A graphics node handed to script from native code comes as a ge.GraphicsNode; a profile
  // the engine hands out is the same object while it lives, and never deleted by the binding.
  run("var d = jsb.AudioEngine.getDefaultProfile();");
  EXPECT_EQ(text("[d instanceof jsb.AudioProfile, d === jsb.AudioEngine.getDefaultProfile()]"),
            "true,true");
  // d was the only script variable holding the profile, so clearing it lets the collection take
  // the wrapper.
  run("d = null;");
  engine->garbageCollect();
  // Reads the native profile after its wrapper may have been collected. Had the finalizer deleted
  // it, this would be a read of freed memory.
  EXPECT_EQ(gale::experimental::AudioEngine::getDefaultProfile()->maxInstances, 0u);
}

TEST_F(StudioAudioModuleTest, EveryMethodOnABarePrototypeReportsAtItsFixedLines) {
  // The expression also assigns the filtered list back to M, so the indices below refer to the
  // filtered entries. Engine state is rebuilt for each test, so this does not reach the other
  // ones.
  const int count = static_cast<int>(std::stod(
      text("(M = M.filter(function (f) { return f.kind === 'method' && f.lines; })).length")));
  // 32 graphics, 6 camera and 30 studio sprite methods. The audio functions are static and so drop
  // out.
  EXPECT_EQ(count, 32 + 6 + 30);
  for (int i = 0; i < count; ++i) {
    const std::string f = "M[" + std::to_string(i) + "]";
    const std::string body = text(f + ".body"), unit = text(f + ".unit");
    // Two lines are expected for each failure: the check inside the body that finds no native, and
    // the entry point that then reports the failed call.
    const int native = std::stoi(text(f + ".lines.native"));
    const int entry = std::stoi(text(f + ".lines.entry"));
    EXPECT_EQ(run("var P = " + f + ".ns[" + f + ".class].prototype; P[" + f + ".name].call(P)"),
              binding_test::invalidNativeAt(unitPath(unit), body, native, entry))
        << body;
  }
}

TEST_F(StudioAudioModuleTest, EveryFunctionGivenOneArgumentTooManyReportsItsCount) {
  // Properties are left out because assigning to them has no argument count; their accessors have
  // a test of their own. live has no entry for the audio engine, since its functions are static
  // and are called on the class itself.
  run("M = M.filter(function (f) { return f.kind !== 'property' && f.lines; });"
      "var live = {GraphicsNode: new ge.GraphicsNode(), CameraNode: new ge.CameraNode(),"
      "  Scale9SpriteV2: new ge.Scale9SpriteV2()};");
  const int count = static_cast<int>(std::stod(text("M.length")));
  // In the order the modules were merged: graphics methods and their one static, the audio
  // statics, then the camera's methods with one static, and the sprite's methods.
  EXPECT_EQ(count, 32 + 1 + 28 + 6 + 1 + 30);
  for (int i = 0; i < count; ++i) {
    const std::string f = "M[" + std::to_string(i) + "]";
    const std::string body = text(f + ".body"), unit = text(f + ".unit");
    const int line = std::stoi(text(f + ".lines.count"));
    const int entry = std::stoi(text(f + ".lines.entry"));
    const int most = std::stoi(text("Math.max.apply(null, " + f + ".counts)"));
    const bool overloaded = text(f + ".overloaded") == "true";
    // Used both to look the function up and as its receiver. A method needs the live object, or
    // the missing native would be reported in place of the count.
    const std::string target =
        text(f + ".kind") == "static" ? f + ".ns[" + f + ".class]" : "live[" + f + ".class]";
    // If the largest accepted count is 3, this builds an array of four zeros, and apply spreads it
    // into four arguments.
    const std::string args = "new Array(" + std::to_string(most + 1) + ").fill(0)";
    // -1 stands for "no single expected count" and selects the overloaded form of the report.
    EXPECT_EQ(run(target + "[" + f + ".name].apply(" + target + ", " + args + ")"),
              binding_test::wrongCountAt(unitPath(unit), body, line, entry, most + 1,
                                         overloaded ? -1 : most))
        << body;
  }
}

TEST_F(StudioAudioModuleTest, ProfileAccessorsReportAtTheirLines) {
  const std::string path = unitPath("jsb_gale_audioengine_auto");
  const struct {
    const char* script;
    const char* body;
    int line;
    int entry;
    const char* what;
  } cases[] = {
      {"new jsb.AudioProfile().maxInstances = 'x'",
       "js_gale_audioengine_AudioProfile_set_maxInstances", 60, 64, "Error processing new value"},
      {"new jsb.AudioProfile().minDelay = true", "js_gale_audioengine_AudioProfile_set_minDelay",
       88, 92, "Error processing new value"},
      {"jsb.AudioProfile.prototype.name", "js_gale_audioengine_AudioProfile_get_name", 13, 21,
       "Invalid Native Object"},
      {"jsb.AudioProfile.prototype.maxInstances = 3",
       "js_gale_audioengine_AudioProfile_set_maxInstances", 55, 64, "Invalid Native Object"},
  };
  for (const auto& c : cases) {
    const std::string line = std::to_string(c.line), entry = std::to_string(c.entry);
    // Spelled out by hand because the message varies by row. The accessor reports first, and after
    // the "|" comes the failed call with its entry line, which appears twice.
    EXPECT_EQ(run(c.script), "jsb: ERROR: File " + path + ": Line: " + line +
                                 ", Function: " + c.body + "\n" + c.body + " : " + c.what +
                                 "\n|E/jsbridge (" + entry + "): [ERROR] Failed to invoke " +
                                 c.body + ", location: " + path + ":" + entry + "\n")
        << c.script;
  }
  // The conversions that are accepted, next to the refused ones above: true becomes 1 for
  // maxInstances while minDelay refuses it, and a number given as name is turned into the text
  // "5".
  run("var p = new jsb.AudioProfile(); p.maxInstances = true; p.name = 5; p.minDelay = 0.5;");
  EXPECT_EQ(text("[p.name, p.maxInstances, p.minDelay]"), "5,1,0.5");
}

}  // namespace

namespace {

// Curves are flattened in steps of a few device pixels: a higher device ratio gives a finer
// circle, and a ratio that is not a usable number counts as 1.
TEST(GraphicsNodeDetailTest, TheDeviceRatioSetsHowFinelyCurvesAreFlattened) {
  // Builds a new node for each ratio, so the count holds this one fill alone. The ratio is set
  // before the circle is added to the path.
  auto filledCircle = [](float ratio) {
    studio::GraphicsNode node;
    node.setDeviceRatio(ratio);
    node.circle(0, 0, 100);
    node.fill();
    return node.triangleCount();
  };
  const size_t one = filledCircle(1);
  // Rules out a degenerate circle, which would make the comparisons below mean little.
  EXPECT_GT(one, 8u);
  // Doubling the ratio must add more than half again: from 40 triangles it would have to reach at
  // least 61.
  EXPECT_GT(filledCircle(2), one + one / 2);
  EXPECT_LT(filledCircle(0.5f), one);
  // Zero, negative, NaN and infinite ratios must all give exactly the count of ratio 1.
  for (float unusable : {0.0f, -2.0f, NAN, INFINITY}) EXPECT_EQ(filledCircle(unusable), one);
}

// A node keeps its tessellator from one fill to the next: every fill gives the triangles a
// fresh node gives for the same path, whatever was filled before it (crossing edges, a hole,
// a path too short to fill), and a closed stroke is the same either way too.
TEST(GraphicsNodeDetailTest, EachFillGivesWhatAFreshNodeGives) {
  using Path = void (*)(studio::GraphicsNode&);
  // The lambdas capture nothing, which is what lets them convert to plain function pointers. Each
  // one only adds a path and leaves filling to the loop.
  const Path paths[] = {
      [](studio::GraphicsNode& n) {  // a bow tie: its edges cross
        // The edges from (100,0) to (0,100) and from (100,100) back to (0,0) meet at (50,50). That
        // point is not in the path, so the tessellator has to create it, and the two triangles
        // touching there are the 2 expected.
        n.moveTo(0, 0);
        n.lineTo(100, 0);
        n.lineTo(0, 100);
        n.lineTo(100, 100);
        n.close();
      },
      [](studio::GraphicsNode& n) {  // a square with a square hole wound the other way
        // Eight corners and one hole triangulate into 8 + 2 * 1 - 2 = 8 triangles. The second
        // moveTo starts a new contour instead of continuing the rectangle.
        n.rect(0, 0, 100, 100);
        n.moveTo(25, 25);
        n.lineTo(25, 75);
        n.lineTo(75, 75);
        n.lineTo(75, 25);
        n.close();
      },
      [](studio::GraphicsNode& n) {
        // Two points enclose no area, so the fill meets a path it can make nothing of, and the
        // next path must not be affected by that.
        n.moveTo(0, 0);
        n.lineTo(10, 10);
      },
      [](studio::GraphicsNode& n) { n.roundRect(0, 0, 14, 26, 4); },
      [](studio::GraphicsNode& n) { n.circle(0, 0, 50); },
  };
  const size_t expectedFills[] = {2, 8, 0, 0, 0};  // 0: only checked against a fresh node
  // Lives outside both loops on purpose, so that whatever state it keeps carries over from path to
  // path.
  studio::GraphicsNode reused;
  // The second round lets the first path follow the last one, an order that a single pass would
  // never reach.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < std::size(paths); ++i) {
      studio::GraphicsNode fresh;
      paths[i](fresh);
      fresh.fill();
      const size_t filled = fresh.triangleCount();
      fresh.stroke();
      // The count keeps growing across fill and stroke, so the stroke's share has to be taken as a
      // difference.
      const size_t stroked = fresh.triangleCount() - filled;
      if (expectedFills[i] != 0) {
        EXPECT_EQ(filled, expectedFills[i]) << "path " << i;
      }
      // The reused node is never cleared, so its triangles pile up and each step is measured from
      // here. With 30 before and a bow tie filled, the count must stand at 32.
      const size_t before = reused.triangleCount();
      // Drops the previous path. Without it the earlier contours would be filled again along with
      // the new one.
      reused.beginPath();
      paths[i](reused);
      reused.fill();
      EXPECT_EQ(reused.triangleCount() - before, filled) << "path " << i << ", round " << round;
      reused.stroke();
      EXPECT_EQ(reused.triangleCount() - before - filled, stroked) << "path " << i;
    }
  }
  EXPECT_GT(reused.triangleCount(), 0u);
}

}  // namespace
