// Benchmark of nodes driven from script (a program, not a test), on the director's frame loop
// without a window:
//   (a) one frame with N nodes in the running scene, each running a script update callback
//       (scheduleUpdate from script; the update moves the node through setPositionX and
//       getPositionX), next to the same frame with N native nodes doing the same in a native
//       update, and their ratio;
//   (b) the cost per call of node.getPosition() from script.
// Each figure is the median of several rounds.
// Usage: node_bench [NODES (10000)] [CALLS (1000000)]
#include <cstdio>
#include <string>
#include <vector>

#include "app/ScriptHost.h"
#include "bench/bench_util.h"
#include "bench/frame_bench_util.h"
#include "bench/script_bench_util.h"
#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_node.h"
#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/ScriptSupport.h"

using namespace bench;

namespace {

// The native counterpart of the script update.
class MovingNode : public gale::Node {
 public:
  void update(float dt) override { setPositionX(getPositionX() + dt); }
};

gale::Director* freshDirector() {
  gale::Director::destroyInstance();
  gale::Director* director = gale::Director::getInstance();
  director->setFixedDeltaTime(1.0f / 60.0f);
  return director;
}

double emptyFrame(int frames) {
  gale::Director* director = freshDirector();
  director->runWithScene(gale::Scene::create());
  return medianFrameSeconds(director, frames);
}

double frameWithNativeUpdates(int nodes, int frames) {
  gale::Director* director = freshDirector();
  director->runWithScene(gale::Scene::create());
  director->mainLoop();  // the scene enters
  gale::Scene* scene = director->getRunningScene();
  for (int i = 0; i < nodes; ++i) {
    auto* node = new MovingNode();
    scene->addChild(node);
    node->release();
    node->scheduleUpdate();
  }
  return medianFrameSeconds(director, frames);
}

bool eval(se::ScriptEngine* engine, const std::string& script, se::Value* result = nullptr) {
  if (engine->evalString(script.c_str(), -1, result)) return true;
  std::fprintf(stderr, "node_bench: script failed: %s\n", script.c_str());
  return false;
}

double frameWithScriptUpdates(se::ScriptEngine* engine, int nodes, int frames) {
  gale::Director* director = freshDirector();
  if (!eval(engine,
            "var scene = new ge.Scene(); ge.Director.getInstance().runWithScene(scene);"
            "function move(dt) { this.setPositionX(this.getPositionX() + dt); }"
            "for (var i = 0; i < " +
                std::to_string(nodes) +
                "; i++) { var n = new ge.Node(); n.update = move; scene.addChild(n);"
                " n.scheduleUpdate(); }"))
    return -1;
  director->mainLoop();  // the scene enters and its nodes' updates resume
  const double seconds = medianFrameSeconds(director, frames);
  // Every node must have moved on every frame since the scene entered.
  se::Value moved;
  if (!eval(engine,
            "scene.getChildren().filter(function (n) { return n.getPositionX() > 0; }).length",
            &moved) ||
      moved.toNumber() != nodes) {
    std::fprintf(stderr, "node_bench: %g of %d nodes moved\n", moved.toNumber(), nodes);
    return -1;
  }
  return seconds;
}

// Nanoseconds per iteration of `loop(calls)`, median of kRounds after warm-up.
double nanosPerCall(se::ScriptEngine* engine, const char* loop, int calls) {
  std::vector<double> rounds;
  const std::string call = std::string(loop) + "(" + std::to_string(calls) + ")";
  for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
    se::Value result;
    const Clock::time_point start = Clock::now();
    if (!eval(engine, call, &result) || !result.isNumber()) return -1;
    if (round >= kWarmupRounds) rounds.push_back(secondsSince(start) * 1e9 / calls);
  }
  return median(rounds);
}

}  // namespace

int main(int argc, char** argv) {
  const int nodes = positiveArgument(argc, argv, 1, 10000);
  const int calls = positiveArgument(argc, argv, 2, 1000000);
  constexpr int kFrames = 60;

  double empty = 0, native = 0, script = 0, getPosition = 0, loopOnly = 0;
  {
    QuietStdout quiet;
    empty = emptyFrame(kFrames);
    native = frameWithNativeUpdates(nodes, kFrames);

    prepareScriptHost();
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->start()) {
      std::fprintf(stderr, "node_bench: the script engine did not start\n");
      return 1;
    }
    script = frameWithScriptUpdates(engine, nodes, kFrames);
    if (!eval(engine,
              "var probe = new ge.Node(); probe.setPosition(3, 4);"
              "function loopGetPosition(n) { var s = 0;"
              "  for (var i = 0; i < n; i++) s += probe.getPosition().x; return s; }"
              "function loopOnly(n) { var p = { x: 3, y: 4 }, s = 0;"
              "  for (var i = 0; i < n; i++) s += p.x; return s; }"))
      return 1;
    getPosition = nanosPerCall(engine, "loopGetPosition", calls);
    loopOnly = nanosPerCall(engine, "loopOnly", calls);
    gale::Director::destroyInstance();
    gale::ScriptEngineManager::destroyInstance();  // cleans the script engine up with its host
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  if (script < 0 || getPosition < 0 || loopOnly < 0) return 1;

  std::printf("node_bench: median of %d rounds (%d frames or %d calls per round)\n", kRounds,
              kFrames, calls);
  std::printf("%-58s %12s %14s\n", "measure", "per frame", "per node");
  std::printf("%-58s %9.2f us %14s\n", "empty frame (running scene, no work)", empty * 1e6, "-");
  const std::string nativeName = "frame, " + std::to_string(nodes) + " nodes with native updates";
  std::printf("%-58s %9.2f us %11.2f ns\n", nativeName.c_str(), native * 1e6,
              (native - empty) * 1e9 / nodes);
  const std::string scriptName = "frame, " + std::to_string(nodes) + " nodes with script updates";
  std::printf("%-58s %9.2f us %11.2f ns\n", scriptName.c_str(), script * 1e6,
              (script - empty) * 1e9 / nodes);
  std::printf("%-58s %10.2f x\n", "ratio script / native (whole frame)", script / native);
  std::printf("%-58s %10.2f x\n", "ratio script / native (empty frame subtracted)",
              (script - empty) / (native - empty));
  std::printf("%-58s %9.1f ns/call\n", "node.getPosition() from script", getPosition);
  std::printf("%-58s %9.1f ns/iteration\n", "the same loop reading a plain object", loopOnly);
  return 0;
}
