#pragma once

// Frame timing shared by the engine benchmarks.
#include <vector>

#include "bench/bench_util.h"
#include "engine/base/Director.h"

namespace bench {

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
