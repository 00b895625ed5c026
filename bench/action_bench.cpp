// Benchmark of actions driven from script (a program, not a test), on the director's frame loop
// without a window. Each goal is a ratio against a baseline measured in the same run, in
// alternating rounds (so both see the same load on the machine), as the median of the rounds'
// ratios:
//   (a) a frame of N nodes, each running a two-move Sequence (made in script) through the
//       director's action manager, against the same nodes moved the same way by a native
//       per-frame update;
//   (b) a frame of N running ge.BaseJSAction subclasses whose step moves their node, against a
//       frame of N script update callbacks doing the same;
//   (c) ge.MoveBy.create(1, {x, y}) against ge.Node.create();
//   (d) a frame of N nodes, each running a ge.EaseSineInOut around a move, against the same
//       nodes running the plain moves.
// Usage: action_bench [NODES (10000)] [CALLS (200000)]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/alternate_rounds.h"
#include "bench/bench_util.h"
#include "bench/script_bench_util.h"
#include "bindings/jsbridge/v8/se.h"
#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/ScriptSupport.h"

using namespace bench;

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int kFramesPerRound = 30;
// The two moves of (a): right for kHalf seconds, then up for kHalf seconds (the benchmark never
// reaches the second half; what counts is that every node moves every frame).
constexpr float kHalf = 1000.0f;

// (a)'s native counterpart: the same two moves as a per-frame update.
class TwoMoveNode : public gale::Node {
 public:
  void update(float dt) override {
    _elapsed += dt;
    const float first = std::min(1.0f, _elapsed / kHalf);
    const float second = std::min(1.0f, std::max(0.0f, _elapsed - kHalf) / kHalf);
    setPosition(100.0f * first, 100.0f * second);
  }

 private:
  float _elapsed = 0.0f;
};

// The games' class helper (ge.Class.extend), which the registration makes classes extendable
// with.
bool runPrepareScript(se::Object* /*global*/) {
  std::ifstream in(VELQUIST_SOURCE_DIR "/tests/games/common/script/jsb_prepare.js");
  std::stringstream text;
  text << in.rdbuf();
  return in.good() && se::ScriptEngine::getInstance()->evalString(text.str().c_str());
}

bool eval(const std::string& script, se::Value* result = nullptr) {
  if (se::ScriptEngine::getInstance()->evalString(script.c_str(), -1, result)) return true;
  std::fprintf(stderr, "action_bench: script failed: %s\n", script.c_str());
  return false;
}

// Script that fills the scene in variable `name` with N nodes, each given `body` (n is the node).
std::string sceneOf(const char* name, int nodes, const std::string& body) {
  return std::string("var ") + name + " = new ge.Scene(); for (var i = 0; i < " +
         std::to_string(nodes) + "; i++) { var n = new ge.Node(); " + name + ".addChild(n); " +
         body + " }";
}

// Seconds per frame over kFramesPerRound frames of the running scene.
double timeFrames(gale::Director* director) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kFramesPerRound; ++i) director->mainLoop();
  return secondsSince(start) / kFramesPerRound;
}

// Seconds per frame of the scene `pushScene` makes, pushed over the running one and popped
// afterwards; -1 when it could not be made.
double pushedFrames(gale::Director* director, const std::function<bool()>& pushScene) {
  if (!pushScene()) return -1;
  director->mainLoop();  // the pushed scene enters; the running scene's nodes pause
  const double seconds = timeFrames(director);
  director->popScene();
  director->mainLoop();  // the running scene enters again; its nodes resume
  return seconds;
}

// Alternates frames of the scene `pushScene` makes with frames of the running (base) scene.
// `pushedIsMeasured` says which of the two is the measured side.
bool compareFrames(gale::Director* director, const std::function<bool()>& pushScene,
                   bool pushedIsMeasured, Comparison* out) {
  auto pushed = [director, &pushScene] { return pushedFrames(director, pushScene); };
  auto base = [director] { return timeFrames(director); };
  return pushedIsMeasured ? alternate(pushed, base, out) : alternate(base, pushed, out);
}

// Whether every node of the scene in `name` has moved.
bool allMoved(const char* name, int nodes) {
  se::Value moved;
  const std::string check = std::string(name) +
                            ".getChildren().filter(function (n) { return n.getPositionX() > 0; "
                            "}).length";
  if (eval(check, &moved) && moved.toNumber() == nodes) return true;
  std::fprintf(stderr, "action_bench: %g of %d nodes of %s moved\n", moved.toNumber(), nodes, name);
  return false;
}

// (a): Sequences in the base scene, native moves pushed over it.
bool compareSequences(gale::Director* director, int nodes, Comparison* out) {
  const std::string half = std::to_string(kHalf);
  if (!eval(sceneOf("sequences", nodes,
                    "var s = new ge.Sequence(); s.initWithTwoActions(ge.MoveBy.create(" + half +
                        ", {x: 100, y: 0}), ge.MoveBy.create(" + half +
                        ", {x: 0, y: 100})); n.runAction(s);") +
            "; ge.Director.getInstance().replaceScene(sequences);"))
    return false;
  director->mainLoop();
  auto pushNative = [director, nodes] {
    gale::Scene* scene = gale::Scene::create();
    for (int i = 0; i < nodes; ++i) {
      auto* node = new TwoMoveNode();
      scene->addChild(node);
      node->release();
      node->scheduleUpdate();
    }
    director->pushScene(scene);
    return true;
  };
  return compareFrames(director, pushNative, false, out) && allMoved("sequences", nodes);
}

// (b): BaseJSAction subclasses in the base scene, script updates pushed over it.
bool compareScriptActions(gale::Director* director, int nodes, Comparison* out) {
  if (!eval("var Mover = ge.BaseJSAction.extend({"
            "  step: function (dt) { var n = this.getTarget(); n.setPositionX(n.getPositionX() + "
            "dt); },"
            "  isDone: function () { return false; } });"
            "function move(dt) { this.setPositionX(this.getPositionX() + dt); }" +
            sceneOf("movers", nodes, "n.runAction(new Mover());") +
            "; ge.Director.getInstance().replaceScene(movers);"))
    return false;
  director->mainLoop();
  auto pushUpdates = [nodes] {
    return eval(sceneOf("updaters", nodes, "n.update = move; n.scheduleUpdate();") +
                "; ge.Director.getInstance().pushScene(updaters);");
  };
  return compareFrames(director, pushUpdates, false, out) && allMoved("movers", nodes) &&
         allMoved("updaters", nodes);
}

// (d): eased moves against plain moves, both in scenes made afresh in script for every round
// and pushed over an empty one.
bool compareEases(gale::Director* director, int nodes, Comparison* out) {
  const std::string move = "ge.MoveBy.create(" + std::to_string(kHalf) + ", {x: 100, y: 0})";
  // What making the scene left for the collector is collected before the frames are timed.
  auto pushScene = [nodes](const char* name, const std::string& action) {
    const bool made = eval(sceneOf(name, nodes, "n.runAction(" + action + ");") +
                           "; ge.Director.getInstance().pushScene(" + name + ");");
    se::ScriptEngine::getInstance()->garbageCollect();
    return made;
  };
  if (!eval("ge.Director.getInstance().replaceScene(new ge.Scene());")) return false;
  director->mainLoop();
  return alternate(
             [&] {
               return pushedFrames(director, [&] {
                 return pushScene("eased", "ge.EaseSineInOut.create(" + move + ")");
               });
             },
             [&] { return pushedFrames(director, [&] { return pushScene("moves", move); }); },
             out) &&
         allMoved("eased", nodes) && allMoved("moves", nodes);
}

// Nanoseconds per call of `function(count)` in script for one round; what the round made is
// collected before the next one.
double nanosPerCall(const char* function, int calls) {
  const std::string call = std::string(function) + "(" + std::to_string(calls) + ")";
  se::Value result;
  const Clock::time_point start = Clock::now();
  if (!eval(call, &result) || !result.isNumber()) return -1;
  const double nanos = secondsSince(start) * 1e9 / calls;
  gale::PoolManager::getInstance()->getCurrentPool()->clear();
  se::ScriptEngine::getInstance()->garbageCollect();
  return nanos;
}

// (c): the two creators in alternating rounds.
bool compareCreators(int calls, Comparison* out) {
  if (!eval("function makeMoves(count) { for (var i = 0; i < count; i++)"
            "  ge.MoveBy.create(1, {x: i, y: 2}); return count; }"
            "function makeNodes(count) { for (var i = 0; i < count; i++)"
            "  ge.Node.create(); return count; }"))
    return false;
  return alternate([calls] { return nanosPerCall("makeMoves", calls); },
                   [calls] { return nanosPerCall("makeNodes", calls); }, out);
}

void printComparison(const char* measured, const char* baseline, const char* unit, double scale,
                     const Comparison& c, double goal) {
  std::printf("%-56s %11.2f %s\n", measured, c.measured * scale, unit);
  std::printf("%-56s %11.2f %s\n", baseline, c.baseline * scale, unit);
  std::printf("  %-54s %8.2f x   (goal at most %.1f x: %s)\n", "ratio (median of the rounds)",
              c.ratio, goal, c.ratio <= goal ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  const int nodes = positiveArgument(argc, argv, 1, 10000);
  const int calls = positiveArgument(argc, argv, 2, 200000);

  Comparison sequences, scriptActions, creators, eases;
  {
    QuietStdout quiet;
    prepareScriptHost(runPrepareScript);
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->start()) {
      std::fprintf(stderr, "action_bench: the script engine did not start\n");
      return 1;
    }
    gale::Director* director = gale::Director::getInstance();
    director->setFixedDeltaTime(kStep);
    director->runWithScene(gale::Scene::create());
    director->mainLoop();
    if (!compareSequences(director, nodes, &sequences) ||
        !compareScriptActions(director, nodes, &scriptActions) ||
        !compareCreators(calls, &creators) || !compareEases(director, nodes, &eases))
      return 1;
    gale::Director::destroyInstance();
    gale::ScriptEngineManager::destroyInstance();  // cleans the script engine up with its host
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  std::printf("action_bench: %d alternating rounds of %d frames (or %d calls), %d nodes\n", kRounds,
              kFramesPerRound, calls, nodes);
  printComparison("frame, two-move Sequences (director's action manager)",
                  "frame, the same moves as native per-frame updates", "us", 1e6, sequences, 3.0);
  printComparison("frame, running ge.BaseJSAction subclasses", "frame, script update callbacks",
                  "us", 1e6, scriptActions, 2.5);
  printComparison("ge.MoveBy.create(1, {x, y})", "ge.Node.create()", "ns", 1.0, creators, 2.0);
  printComparison("frame, moves eased by ge.EaseSineInOut", "frame, the same moves plain", "us",
                  1e6, eases, 1.3);
  return 0;
}
