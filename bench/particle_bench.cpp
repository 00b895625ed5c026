// Benchmark of particle systems (a program, not a test). It needs an X server (DISPLAY). A
// director frame (the systems' updates, the quad fill, the draw, the buffer swap with glFinish)
// of, in one run:
//   (a) SYSTEMS systems of PARTICLES live particles each, each drawing itself;
//   (b) one system of SYSTEMS x PARTICLES particles;
//   (c) the SYSTEMS systems of (a) inside one particle batch node.
// A second table times the engine's own work alone: the scheduler's update (simulation and quad
// fill) and the scene's visit into the renderer's queue, which is then dropped undrawn (under a
// software GL the drawing dominates the whole frame).
// Every system is full (all particles alive and moving under gravity) the whole time. Each
// figure is the median of several rounds; the draw calls are the renderer's count of the
// last frame.
// Usage: particle_bench [SYSTEMS (20)] [PARTICLES (1000)] [FRAMES_PER_ROUND (30)]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_util.h"
#include "bench/bench_window.h"
#include "bench/hand_written_quads.h"
#include "engine/2d/Node.h"
#include "engine/2d/ParticleBatchNode.h"
#include "engine/2d/ParticleSystemQuad.h"
#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/renderer/Renderer.h"

using namespace bench;

namespace {

// A full system of `count` particles, long-lived, spreading upwards and falling back.
gale::ParticleSystemQuad* fullSystem(int count, float x) {
  gale::ParticleSystemQuad* system = gale::ParticleSystemQuad::createWithTotalParticles(count);
  system->setTexture(gale::ParticleSystem::defaultTexture());
  system->setLife(1e6f);
  system->setStartSize(6.0f);
  system->setStartSizeVar(2.0f);
  system->setEndSize(gale::ParticleSystem::START_SIZE_EQUAL_TO_END_SIZE);
  system->setStartColor(gale::Color4F(1.0f, 0.6f, 0.2f, 1.0f));
  system->setEndColor(gale::Color4F(0.2f, 0.2f, 1.0f, 1.0f));
  system->setAngle(90.0f);
  system->setAngleVar(60.0f);
  system->setSpeed(60.0f);
  system->setSpeedVar(30.0f);
  system->setGravity(gale::Vec2(0.0f, -30.0f));
  system->setPosition(gale::Vec2(x, 300.0f));
  system->addParticles(count);
  return system;
}

struct Setup {
  const char* name;
  gale::Node* root;
  std::vector<double> rounds;
  std::vector<double> cpuRounds;
  unsigned calls = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int systems = positiveArgument(argc, argv, 1, 20);
  const int particles = positiveArgument(argc, argv, 2, 1000);
  const int frames = positiveArgument(argc, argv, 3, 30);
  if (!haveDisplay("particle_bench")) return 2;
  std::vector<Setup> setups;
  {
    QuietStdout quiet;
    gale::GLViewImpl* view = openBenchWindow();
    if (view == nullptr) return 1;
    gale::Director* director = gale::Director::getInstance();
    gale::Scene* scene = gale::Scene::create();
    director->runWithScene(scene);
    director->mainLoop();

    auto spread = [systems](int i) {
      return 20.0f + 365.0f * static_cast<float>(i) / static_cast<float>(systems);
    };
    gale::Node* separate = gale::Node::create();
    for (int i = 0; i < systems; ++i) separate->addChild(fullSystem(particles, spread(i)));
    gale::Node* single = gale::Node::create();
    single->addChild(fullSystem(systems * particles, 200.0f));
    gale::ParticleBatchNode* batch =
        gale::ParticleBatchNode::createWithTexture(gale::ParticleSystem::defaultTexture());
    for (int i = 0; i < systems; ++i) batch->addChild(fullSystem(particles, spread(i)));
    setups.push_back({"separate systems", separate, {}, {}, 0});
    setups.push_back({"one system", single, {}, {}, 0});
    setups.push_back({"separate systems in a batch node", batch, {}, {}, 0});
    for (Setup& s : setups) s.root->retain();

    gale::Renderer* renderer = director->getRenderer();
    for (int round = -kWarmupRounds; round < kRounds; ++round) {
      for (Setup& s : setups) {
        scene->addChild(s.root);
        director->mainLoop();
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < frames; ++i) director->mainLoop();
        const double seconds = secondsSince(start) / frames;
        s.calls = renderer->getDrawnBatches();
        const Clock::time_point cpuStart = Clock::now();
        for (int i = 0; i < frames; ++i) {
          director->getScheduler()->update(1.0f / 60.0f);
          scene->visit(renderer, gale::Mat4::IDENTITY, 0);
          renderer->discardQueued();
        }
        const double cpuSeconds = secondsSince(cpuStart) / frames;
        scene->removeChild(s.root, false);
        if (round >= 0) {
          s.rounds.push_back(seconds);
          s.cpuRounds.push_back(cpuSeconds);
        }
      }
    }
    for (Setup& s : setups) s.root->release();
    gale::Director::destroyInstance();
  }
  std::printf(
      "a frame (update, quad fill, draw) of %d live particles, median of %d rounds of %d "
      "frames\n",
      systems * particles, kRounds, frames);
  std::printf("%-44s %10s %11s %14s\n", "", "ms/frame", "draw calls", "engine ms");
  const char* labels[] = {"%d systems of %d particles", "1 system of %d particles",
                          "%d systems of %d particles in a batch node"};
  for (size_t i = 0; i < setups.size(); ++i) {
    char label[96];
    if (i == 1) {
      std::snprintf(label, sizeof label, labels[i], systems * particles);
    } else {
      std::snprintf(label, sizeof label, labels[i], systems, particles);
    }
    std::printf("%-44s %10.3f %11u %14.3f\n", label, median(setups[i].rounds) * 1e3,
                setups[i].calls, median(setups[i].cpuRounds) * 1e3);
  }
  std::printf("ratio (%d systems / 1 system):              %.2f (goal <= 1.3)\n", systems,
              median(setups[0].rounds) / median(setups[1].rounds));
  std::printf("ratio (batch node / 1 system):              %.2f\n",
              median(setups[2].rounds) / median(setups[1].rounds));
  std::printf("engine work alone: %d systems / 1 system %.2f, batch node / 1 system %.2f\n",
              systems, median(setups[0].cpuRounds) / median(setups[1].cpuRounds),
              median(setups[2].cpuRounds) / median(setups[1].cpuRounds));
  return 0;
}
