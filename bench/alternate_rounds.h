#pragma once

// Rounds that alternate a measured case and its baseline, shared by the benchmarks that report
// a ratio.
#include <functional>
#include <vector>

#include "bench/bench_util.h"
#include "engine/base/AutoreleasePool.h"

namespace bench {

struct Comparison {
  double measured = 0;  // median seconds per round's unit (a frame, a call, a parse)
  double baseline = 0;
  double ratio = 0;  // median of the rounds' ratios
};

// Alternates, round by round, `measured` and `baseline` (each gives one round's figure, below 0
// when it failed); the pool is cleared after every round.
inline bool alternate(const std::function<double()>& measured,
                      const std::function<double()>& baseline, Comparison* out) {
  std::vector<double> ms, bs, ratios;
  for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
    const double m = measured();
    const double b = baseline();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
    if (m < 0 || b < 0) return false;
    if (round < kWarmupRounds) continue;
    ms.push_back(m);
    bs.push_back(b);
    ratios.push_back(m / b);
  }
  out->measured = median(ms);
  out->baseline = median(bs);
  out->ratio = median(ratios);
  return true;
}

}  // namespace bench
