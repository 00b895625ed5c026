#pragma once

// Small helpers shared by the benchmark programs.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

constexpr int kRounds = 7;
constexpr int kWarmupRounds = 2;

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Two contenders measured in alternating rounds, so both meet the same load: medians of each
// one's figure and of the rounds' ratios (first / second).
struct PairFigures {
  double first = -1;
  double second = -1;
  double ratio = -1;
};

// `run(k)` runs contender k (0, then 1) once and gives its figure, negative when it failed
// (the whole measure then fails). kWarmupRounds rounds come first and are not counted.
template <class Run>
PairFigures alternatingPair(Run run) {
  std::vector<double> a, b, ratios;
  for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
    const double first = run(0);
    const double second = run(1);
    if (first < 0 || second < 0) return {};
    if (round < kWarmupRounds) continue;
    a.push_back(first);
    b.push_back(second);
    ratios.push_back(first / second);
  }
  return {median(a), median(b), median(ratios)};
}

// The engine logs its start and every collection on stdout; keep the table readable.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    _saved = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, STDOUT_FILENO);
      close(devNull);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (_saved >= 0) {
      dup2(_saved, STDOUT_FILENO);
      close(_saved);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int _saved = -1;
};

inline int positiveArgument(int argc, char** argv, int index, int fallback) {
  if (argc <= index) return fallback;
  const int value = std::atoi(argv[index]);
  return value > 0 ? value : fallback;
}

}  // namespace bench
