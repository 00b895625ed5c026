// Benchmark of a Box2D world stepped from script (a program, not a test): 500 dynamic boxes
// falling onto a static ground, stepped 600 times at 1/60 s through World.Step from script, next
// to the same world (same bodies, made in the same order) stepped natively in the same run, and
// the ratio of the two. Both worlds must end in the same state, or the figures are not printed.
// Each figure is the median of several rounds of CPU time; the rounds alternate between the two.
// Usage: physics_bench [BOXES (500)] [STEPS (600)]
#include <box2d/box2d.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bindings/auto/jsb_box2d_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_box2d_manual.h"
#include "engine/base/AutoreleasePool.h"

using namespace bench;

namespace {

constexpr float kTimeStep = 1.0f / 60.0f;
constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;
constexpr int kColumns = 25;

// Where box i starts: a grid of columns, rows 1.125 apart, every other row shifted a little so
// the stacks topple and keep the solver busy. Every coordinate is exact in a float, so script's
// numbers and these are the same.
b2Vec2 boxPosition(int i) {
  const int row = i / kColumns;
  return b2Vec2(
      static_cast<float>(i % kColumns) * 1.25f - 15.0f + 0.125f * static_cast<float>(row % 2),
      2.0f + static_cast<float>(row) * 1.125f);
}

// The native world, built as the script below builds it.
b2World* nativeWorld(int boxes) {
  auto* world = new b2World(b2Vec2(0.0f, -10.0f));
  b2BodyDef groundDef;
  groundDef.fixedRotation = true;  // what script's definitions default to
  b2Body* ground = world->CreateBody(&groundDef);
  b2PolygonShape groundShape;
  groundShape.SetAsBox(40.0f, 1.0f, b2Vec2(0.0f, -1.0f), 0.0f);
  ground->CreateFixture(&groundShape, 0.0f);
  b2PolygonShape box;
  box.SetAsBox(0.5f, 0.5f);
  for (int i = 0; i < boxes; ++i) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position = boxPosition(i);
    def.fixedRotation = false;
    b2Body* body = world->CreateBody(&def);
    b2FixtureDef fixture;
    fixture.shape = &box;
    fixture.density = 1.0f;
    fixture.friction = 0.6f;
    body->CreateFixture(&fixture);
  }
  return world;
}

std::string scriptWorld(int boxes) {
  char grid[256];
  std::snprintf(grid, sizeof grid,
                "function position(i) { var row = Math.floor(i / %d);"
                "  return {x: (i %% %d) * 1.25 - 15 + 0.125 * (row %% 2), y: 2 + row * 1.125}; }",
                kColumns, kColumns);
  return std::string(grid) +
         "function def(type, p, fixed) { return {angle: 0, angularVelocity: 0, linearDamping: 0,"
         "  angularDamping: 0, bullet: false, type: type, position: p, linearVelocity: {x: 0, y: "
         "0},"
         "  fixedRotation: fixed}; }"
         "var world = new b2.World({x: 0, y: -10});"
         "var groundShape = new b2.PolygonShape(); groundShape.SetAsBox(40, 1, {x: 0, y: -1}, 0);"
         "world.CreateBody(def(0, {x: 0, y: 0}, true)).CreateFixture(groundShape, 0);"
         "var box = new b2.PolygonShape(); box.SetAsBox(0.5, 0.5);"
         "var bodies = [];"
         "for (var i = 0; i < " +
         std::to_string(boxes) +
         "; i++) { var b = world.CreateBody(def(2, position(i), false));"
         "  b.CreateFixture({friction: 0.6, restitution: 0, density: 1, isSensor: false, shape: "
         "box,"
         "    filter: {}}); bodies.push(b); }"
         "function run(steps) { for (var s = 0; s < steps; s++) world.Step(1 / 60, " +
         std::to_string(kVelocityIterations) + ", " + std::to_string(kPositionIterations) + "); }";
}

// Seconds of CPU time this thread has used: the measure, since other load on the machine
// stretches wall time but not this.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The sum of every body's position and angle: equal sums mean equal worlds here.
double checksum(b2World* world) {
  double sum = 0;
  for (b2Body* body = world->GetBodyList(); body; body = body->GetNext())
    sum += body->GetPosition().x * 3.0 + body->GetPosition().y * 7.0 + body->GetAngle();
  return sum;
}

bool startEngine(se::ScriptEngine* engine) {
  engine->addModuleRegisterFunction(js_box2dclasses_register_all);
  engine->addModuleRegisterFunction(js_box2d_manual_register_all);
  return engine->start();
}

}  // namespace

int main(int argc, char** argv) {
  const int boxes = positiveArgument(argc, argv, 1, 500);
  const int steps = positiveArgument(argc, argv, 2, 600);
  constexpr int kBenchRounds = 7;

  std::vector<double> nativeRounds, scriptRounds, nativeWall, scriptWall;
  double nativeSum = 0, scriptSum = 0;
  {
    QuietStdout quiet;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!startEngine(engine)) {
      std::fprintf(stderr, "physics_bench: the script engine did not start\n");
      return 1;
    }
    for (int round = 0; round < 1 + kBenchRounds; ++round) {  // the first round warms up
      b2World* world = nativeWorld(boxes);
      Clock::time_point start = Clock::now();
      double cpu = threadSeconds();
      for (int s = 0; s < steps; ++s)
        world->Step(kTimeStep, kVelocityIterations, kPositionIterations);
      const double nativeSeconds = threadSeconds() - cpu;
      const double nativeWallSeconds = secondsSince(start);
      nativeSum = checksum(world);
      delete world;

      if (!engine->evalString(scriptWorld(boxes).c_str())) {
        std::fprintf(stderr, "physics_bench: the script world was not built\n");
        return 1;
      }
      const std::string run = "run(" + std::to_string(steps) + ")";
      start = Clock::now();
      cpu = threadSeconds();
      engine->evalString(run.c_str());
      const double scriptSeconds = threadSeconds() - cpu;
      const double scriptWallSeconds = secondsSince(start);
      se::Value world2;
      engine->evalString("world", -1, &world2);
      scriptSum = checksum(static_cast<b2World*>(world2.toObject()->getPrivateData()));
      world2.setUndefined();
      engine->evalString("world = bodies = null;");
      engine->garbageCollect();
      gale::PoolManager::getInstance()->getCurrentPool()->clear();
      if (round > 0) {
        nativeRounds.push_back(nativeSeconds);
        scriptRounds.push_back(scriptSeconds);
        nativeWall.push_back(nativeWallSeconds);
        scriptWall.push_back(scriptWallSeconds);
      }
    }
    engine->cleanup();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  if (nativeSum != scriptSum) {
    std::fprintf(stderr, "physics_bench: the worlds differ after the steps (%.9g, %.9g)\n",
                 nativeSum, scriptSum);
    return 1;
  }
  const double native = median(nativeRounds), script = median(scriptRounds);
  std::printf(
      "physics_bench: %d boxes on a static ground, %d steps of 1/60 s, median of %d rounds"
      " (CPU time of the stepping thread; wall time in brackets)\n",
      boxes, steps, kBenchRounds);
  std::printf("%-44s %10.1f ms  (%.1f ms)\n", "stepped natively", native * 1e3,
              median(nativeWall) * 1e3);
  std::printf("%-44s %10.1f ms  (%.1f ms)\n", "stepped through World.Step from script",
              script * 1e3, median(scriptWall) * 1e3);
  std::printf("%-44s %10.3f x   (goal: at most 1.1)\n", "ratio script / native", script / native);
  return 0;
}
