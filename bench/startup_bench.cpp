// Benchmark of start-up (a program, not a test). It needs an X display (DISPLAY); all
// processes use the same X server. In alternating rounds it runs, as whole processes:
//   - the host on an empty game (a main.js with nothing in it) for one frame
//     (`velquist --frames 1 GAME`);
//   - startup_bare: a bare GLFW + GLEW program opening the same window and drawing one cleared
//     frame;
//   - startup_bare_v8: the same window and frame plus libnode's V8 (platform, isolate, context,
//     an empty script, disposal): the floor any host of this V8 pays, shown next to the host.
// Each process is timed twice from its start: to the end of its first frame (the line it writes
// then: the bare programs' "first frame shown", the host's "ScriptEngine::cleanup begin", which
// follows its last frame) and to its exit, which for the host includes the script engine's
// clean-up (its full collections) and the engine's teardown. Figures are medians of the rounds
// (after warm-up rounds, so all find the files cached): both times per process, its peak
// resident memory, and the medians of the rounds' time ratios against the bare window (the goal
// is the first-frame ratio) and against the V8 floor.
// Usage: startup_bench [ROUNDS (7)]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/startup_bare_window.h"

using namespace bench;

namespace {

struct Run {
  double firstFrameSeconds = -1;
  double seconds = -1;
  double peakMegabytes = -1;
};

// Runs `argv` with its output read line by line (and dropped); the time until a line holding
// `marker` arrives, its wall time and its peak resident memory, or a failed run.
Run runProcess(const std::vector<std::string>& argv, const char* marker) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int output[2];
  if (pipe(output) != 0) return {};
  const Clock::time_point start = Clock::now();
  const pid_t child = fork();
  if (child < 0) {
    close(output[0]);
    close(output[1]);
    return {};
  }
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    close(output[0]);
    close(output[1]);
    execv(args[0], args.data());
    _exit(127);
  }
  close(output[1]);
  Run run;
  FILE* lines = fdopen(output[0], "r");
  char line[4096];
  while (lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr) {
    if (run.firstFrameSeconds < 0 && std::strstr(line, marker) != nullptr) {
      run.firstFrameSeconds = secondsSince(start);
    }
  }
  if (lines != nullptr)
    std::fclose(lines);
  else
    close(output[0]);
  int status = 0;
  struct rusage usage {};
  if (wait4(child, &status, 0, &usage) != child) return {};
  run.seconds = secondsSince(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || run.firstFrameSeconds < 0) {
    std::fprintf(stderr, "startup_bench: %s ended with status %d%s\n", args[0], status,
                 run.firstFrameSeconds < 0 ? " before its first frame" : "");
    return {};
  }
  run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  return run;
}

// One process's figures over the rounds.
struct Series {
  std::vector<double> firstFrame, whole, memory;
  void add(const Run& run) {
    firstFrame.push_back(run.firstFrameSeconds);
    whole.push_back(run.seconds);
    memory.push_back(run.peakMegabytes);
  }
};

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

  Series hostRuns, bareRuns, floorRuns;
  std::vector<double> ratios, wholeRatios, floorRatios;
  bool failed = false;
  for (int round = 0; round < kWarmupRounds + rounds && !failed; ++round) {
    const Run h = runProcess(host, "ScriptEngine::cleanup begin");
    const Run b = runProcess(bare, kFirstFrameShown);
    const Run f = runProcess(bareV8, kFirstFrameShown);
    if (h.seconds < 0 || b.seconds < 0 || f.seconds < 0) {
      failed = true;
      break;
    }
    if (round < kWarmupRounds) continue;
    hostRuns.add(h);
    bareRuns.add(b);
    floorRuns.add(f);
    ratios.push_back(h.firstFrameSeconds / b.firstFrameSeconds);
    wholeRatios.push_back(h.seconds / b.seconds);
    floorRatios.push_back(f.firstFrameSeconds / b.firstFrameSeconds);
  }
  std::filesystem::remove_all(game);
  if (failed) return 1;

  const double ratio = median(ratios);
  const double memoryOver = median(hostRuns.memory) - median(bareRuns.memory);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("startup_bench: median of %d alternating rounds (load average %.1f)\n", rounds,
              load[0]);
  std::printf("                                            first frame      exit   peak memory\n");
  const auto row = [](const char* name, const Series& series) {
    std::printf("  %-40s %8.1f ms %8.1f ms %8.1f MB\n", name, median(series.firstFrame) * 1e3,
                median(series.whole) * 1e3, median(series.memory));
  };
  row("host, an empty game for one frame", hostRuns);
  row("bare GLFW + GLEW window, one frame", bareRuns);
  row("the same plus bare V8, an empty script", floorRuns);
  std::printf(
      "  time to the first frame against the bare window  %5.2f x  (goal at most 1.3 x: %s)\n",
      ratio, ratio <= 1.3 ? "met" : "NOT MET");
  std::printf(
      "  peak memory over the bare window                 %5.1f MB (goal at most 40 MB: %s)\n",
      memoryOver, memoryOver <= 40.0 ? "met" : "NOT MET");
  std::printf("  V8 floor: bare V8 window against the bare one    %5.2f x   %5.1f MB over\n",
              median(floorRatios), median(floorRuns.memory) - median(bareRuns.memory));
  std::printf(
      "  whole processes, host against the bare window    %5.2f x  (with the host's exit "
      "clean-up)\n",
      median(wholeRatios));
  return 0;
}
