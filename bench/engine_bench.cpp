// Benchmark of the engine's frame loop (a program, not a test):
//   (a) the cost of one frame (Director::mainLoop without a window) with N native per-frame
//       updates scheduled, next to an empty frame and to N updating nodes in the running scene;
//   (b) the cost of dispatching one custom event to M listeners.
// Each figure is the median of several rounds.
// Usage: engine_bench [UPDATES (10000)] [LISTENERS (1000)]
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/frame_bench_util.h"
#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/Scheduler.h"

using namespace bench;

namespace {

// A native object with an update member, the common shape of engine per-frame work.
struct Mover {
  float x = 0.0f;
  float velocity = 1.0f;
  void update(float dt) { x += velocity * dt; }
};

// A fresh director running an empty scene that has entered.
gale::Director* directorWithScene() {
  gale::Director* director = freshDirector();
  director->runWithScene(gale::Scene::create());
  director->mainLoop();  // the scene enters
  return director;
}

double emptyFrame(int frames) { return medianFrameSeconds(directorWithScene(), frames); }

double frameWithNativeUpdates(int updates, int frames, float* checksum) {
  gale::Director* director = directorWithScene();
  std::vector<Mover> movers(static_cast<std::size_t>(updates));
  for (Mover& mover : movers) director->getScheduler()->scheduleUpdate(&mover, 0, false);
  const double seconds = medianFrameSeconds(director, frames);
  for (const Mover& mover : movers) *checksum += mover.x;
  gale::Director::destroyInstance();  // unschedules before the movers go
  return seconds;
}

double frameWithUpdatingNodes(int nodes, int frames) {
  gale::Director* director = directorWithScene();
  gale::Scene* scene = director->getRunningScene();
  for (int i = 0; i < nodes; ++i) {
    auto* node = new MovingNode();
    scene->addChild(node);
    node->release();
    node->scheduleUpdate();
  }
  return medianFrameSeconds(director, frames);
}

double dispatchToListeners(int listeners, int dispatches, long* calls) {
  gale::Director* director = directorWithScene();
  gale::EventDispatcher* dispatcher = director->getEventDispatcher();
  for (int i = 0; i < listeners; ++i)
    dispatcher->addCustomEventListener("bench_event", [calls](gale::EventCustom*) { ++*calls; });
  gale::EventCustom event("bench_event");
  for (int i = 0; i < dispatches; ++i) dispatcher->dispatchEvent(&event);
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < dispatches; ++i) {
      event.reset();
      dispatcher->dispatchEvent(&event);
    }
    rounds.push_back(secondsSince(start) / dispatches);
  }
  return median(rounds);
}

}  // namespace

int main(int argc, char** argv) {
  const int updates = positiveArgument(argc, argv, 1, 10000);
  const int listeners = positiveArgument(argc, argv, 2, 1000);
  constexpr int kFrames = 200;
  constexpr int kDispatches = 1000;

  float checksum = 0.0f;
  long calls = 0;
  double empty = 0, native = 0, nodes = 0, dispatch = 0;
  {
    QuietStdout quiet;
    empty = emptyFrame(kFrames);
    native = frameWithNativeUpdates(updates, kFrames, &checksum);
    nodes = frameWithUpdatingNodes(updates, kFrames);
    dispatch = dispatchToListeners(listeners, kDispatches, &calls);
    gale::Director::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }

  std::printf("engine_bench: median of %d rounds (%d frames or %d dispatches per round)\n", kRounds,
              kFrames, kDispatches);
  std::printf("%-52s %12s %14s\n", "measure", "per call", "per item");
  std::printf("%-52s %9.2f us %14s\n", "empty frame (running scene, no work)", empty * 1e6, "-");
  const std::string nativeName =
      "frame with " + std::to_string(updates) + " native per-frame updates";
  std::printf("%-52s %9.2f us %11.2f ns\n", nativeName.c_str(), native * 1e6,
              (native - empty) * 1e9 / updates);
  const std::string nodeName = "frame with " + std::to_string(updates) + " updating nodes (+visit)";
  std::printf("%-52s %9.2f us %11.2f ns\n", nodeName.c_str(), nodes * 1e6,
              (nodes - empty) * 1e9 / updates);
  const std::string dispatchName =
      "custom event dispatched to " + std::to_string(listeners) + " listeners";
  std::printf("%-52s %9.2f us %11.2f ns\n", dispatchName.c_str(), dispatch * 1e6,
              dispatch * 1e9 / listeners);
  // Printed so the work cannot be optimised away.
  std::printf("(checksum %.1f, listener calls %ld)\n", static_cast<double>(checksum), calls);
  return 0;
}
