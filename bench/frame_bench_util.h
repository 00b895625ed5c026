#pragma once

// Frame timing shared by the engine benchmarks.
#include <vector>

#include "bench/bench_util.h"
#include "engine/2d/Node.h"
#include "engine/base/Director.h"

namespace bench {

// A node that moves itself every frame: the common shape of native per-frame work.
class MovingNode : public gale::Node {
 public:
  void update(float dt) override { setPositionX(getPositionX() + dt); }
};

// A new director (the previous one destroyed), without a window, with a fixed frame step.
inline gale::Director* freshDirector() {
  gale::Director::destroyInstance();
  gale::Director* director = gale::Director::getInstance();
  director->setFixedDeltaTime(1.0f / 60.0f);
  return director;
}

// Median seconds per frame over kRounds rounds of `frames` frames.
inline double medianFrameSeconds(gale::Director* director, int frames) {
  for (int i = 0; i < kWarmupRounds * frames / 4; ++i) director->mainLoop();
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i) director->mainLoop();
    rounds.push_back(secondsSince(start) / frames);
  }
  return median(rounds);
}

}  // namespace bench
