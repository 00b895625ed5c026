// Benchmark of start-up (a program, not a test). It needs an X display (DISPLAY); both
// processes use the same X server. In alternating rounds it runs, as whole processes:
//   - the host on an empty game (a main.js with nothing in it) for one frame
//     (`velquist --frames 1 GAME`): start to the end of its first frame and its exit;
//   - startup_bare: a bare GLFW + GLEW program opening the same window and drawing one cleared
//     frame;
//   - startup_bare_v8: the same window and frame plus libnode's V8 (platform, isolate, context,
//     an empty script, disposal): the floor any host of this V8 pays, shown next to the host.
// Figures are medians of the rounds (after warm-up rounds, so all find the files cached): wall
// time per process and its peak resident memory, and the median of the rounds' time ratios
// against the bare window (the goal) and against the V8 floor.
// Usage: startup_bench [ROUNDS (7)]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"

using namespace bench;

namespace {

struct Run {
  double seconds = -1;
  double peakMegabytes = -1;
};

// Runs `argv` with its output dropped; its wall time and peak resident memory, or a failed run.
Run runProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, STDOUT_FILENO);
      dup2(devNull, STDERR_FILENO);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child) return {};
  Run run;
  run.seconds = secondsSince(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "startup_bench: %s ended with status %d\n", args[0], status);
    return {};
  }
  run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = positiveArgument(argc, argv, 1, kRounds);
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "startup_bench: needs an X display (DISPLAY)\n");
    return 2;
  }
  // The empty game.
  const std::filesystem::path game =
      std::filesystem::temp_directory_path() / ("velquist-startup-" + std::to_string(::getpid()));
  std::filesystem::create_directories(game);
  std::ofstream(game / "main.js") << "\n";
  const std::vector<std::string> host = {VELQUIST_EXECUTABLE, "--frames", "1", game.string()};
  const std::vector<std::string> bare = {STARTUP_BARE_EXECUTABLE};
  const std::vector<std::string> bareV8 = {STARTUP_BARE_V8_EXECUTABLE};

  std::vector<double> hostSeconds, bareSeconds, floorSeconds, ratios, floorRatios, hostMemory,
      bareMemory, floorMemory;
  bool failed = false;
  for (int round = 0; round < kWarmupRounds + rounds && !failed; ++round) {
    const Run h = runProcess(host);
    const Run b = runProcess(bare);
    const Run f = runProcess(bareV8);
    if (h.seconds < 0 || b.seconds < 0 || f.seconds < 0) {
      failed = true;
      break;
    }
    if (round < kWarmupRounds) continue;
    hostSeconds.push_back(h.seconds);
    bareSeconds.push_back(b.seconds);
    floorSeconds.push_back(f.seconds);
    ratios.push_back(h.seconds / b.seconds);
    floorRatios.push_back(f.seconds / b.seconds);
    hostMemory.push_back(h.peakMegabytes);
    bareMemory.push_back(b.peakMegabytes);
    floorMemory.push_back(f.peakMegabytes);
  }
  std::filesystem::remove_all(game);
  if (failed) return 1;

  const double ratio = median(ratios);
  const double memoryOver = median(hostMemory) - median(bareMemory);
  const double floorRatio = median(floorRatios);
  const double floorMemoryOver = median(floorMemory) - median(bareMemory);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("startup_bench: median of %d alternating rounds (load average %.1f)\n", rounds,
              load[0]);
  std::printf("  host, empty game to the end of its first frame  %8.1f ms  %7.1f MB peak\n",
              median(hostSeconds) * 1e3, median(hostMemory));
  std::printf("  bare GLFW + GLEW window, one cleared frame      %8.1f ms  %7.1f MB peak\n",
              median(bareSeconds) * 1e3, median(bareMemory));
  std::printf("  the same window plus bare V8, an empty script    %8.1f ms  %7.1f MB peak\n",
              median(floorSeconds) * 1e3, median(floorMemory));
  std::printf(
      "  time ratio (median of the rounds)               %8.2f x   (goal at most 1.3 x: %s)\n",
      ratio, ratio <= 1.3 ? "met" : "NOT MET");
  std::printf(
      "  peak memory over the bare window                %8.1f MB  (goal at most 40 MB: %s)\n",
      memoryOver, memoryOver <= 40.0 ? "met" : "NOT MET");
  std::printf("  V8 floor: bare V8 window against the bare one   %8.2f x   %7.1f MB over\n",
              floorRatio, floorMemoryOver);
  return 0;
}
