// velquist [OPTIONS] [GAME_DIR]: runs the game in GAME_DIR (default: the current folder).
//
// Options for running and testing on Linux:
//   --frames N            end after N frames, as the game's close() would
//   --fixed-step SECONDS  every frame advances by exactly SECONDS (no sleeping between frames)
//   --writable-path DIR   the engine's writable folder (default: ~/.local/share/velquist/)
//   --debugger-output F   also append every log line to the file F
//   --search-path DIR     one more search path after GAME_DIR (repeatable)
//   --capture N:FILE      write the window as a PNG file after frame N is drawn (repeatable)
//   --input FILE          plays the input lines of FILE into the window (see ScriptedInput.h)
//   --heap-limit MB       the script heap's size limit (default: V8's own)
//   --hold-update-finish MS  every hot update's finish waits MS milliseconds on its own thread
//                         once the storage is named in the writable folder, before its journal
//                         (tests of what a game does while a finish runs)
//
// Exit status: 0 after a normal end, 1 when the launch failed, 2 for bad options or a missing
// game folder, 3 when the script heap ran out (the engine was cleaned up first). SIGTERM ends
// the run after the current frame, as closing the window does.
#include <signal.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "app/FatalEnd.h"
#include "app/FrameCapture.h"
#include "app/ScriptedInput.h"
#include "bindings/jsbridge/v8/log.h"
#include "bindings/jsbridge/v8/script_engine.h"
#include "engine/base/Log.h"
#include "engine/extensions/UpdateFinish.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtils.h"
#include "platform/ChildInstances.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: velquist [--frames N] [--fixed-step SECONDS] [--writable-path DIR] "
               "[--debugger-output FILE] [--search-path DIR]... [--input FILE] [--heap-limit MB] "
               "[--capture N:FILE]... [--hold-update-finish MS] [GAME_DIR]\n");
  return 2;
}

// The folder as an absolute path ending in "/" (search paths are resolved against it).
std::string absoluteFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  std::string path = realpath(folder.c_str(), resolved) ? resolved : folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool parseNumber(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end && *end == '\0' && end != text && *out >= 0;
}

// What a further instance of the game started from this one runs with: these arguments, the
// game folder absolute (added when it was not given). Frame captures stay this instance's own,
// so no two processes write one file.
std::vector<std::string> childArguments(int argc, char** argv, int gameDirIndex,
                                        const std::string& gameDir) {
  std::vector<std::string> arguments{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--capture") && i + 1 < argc) {
      ++i;
      continue;
    }
    arguments.push_back(i == gameDirIndex ? absoluteFolder(gameDir) : std::string(argv[i]));
  }
  if (gameDirIndex == 0) arguments.push_back(absoluteFolder(gameDir));
  return arguments;
}

// --hold-update-finish: set once before the run, read by the finish threads.
double finishHoldMilliseconds = 0;

void holdFinish(gale::extension::FinishStep step, const std::string&) {
  if (step == gale::extension::FinishStep::kPointed)
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(finishHoldMilliseconds));
}

// SIGTERM closes the game as its window's close button would: the run ends after the current
// frame and the process exits normally, once a hot update's finish under way is done. A second
// SIGTERM ends the process at once (a thread the kernel holds in a disk call, a finish on a frozen
// disk, delays that until the call returns).
void installTerminationHandler() {
  struct sigaction action {};
  action.sa_handler = [](int) { gale::Application::requestEnd(); };
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string gameDir = ".";
  int gameDirIndex = 0;  // 0: not given, the current folder
  double frames = 0, fixedStep = 0, heapLimitMB = 0;
  std::string writablePath, debuggerOutput, inputFile;
  std::vector<std::string> extraSearchPaths;
  FrameCapture capture;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(arg, "--frames") && hasValue) {
      if (!parseNumber(argv[++i], &frames)) return usage();
    } else if (!std::strcmp(arg, "--fixed-step") && hasValue) {
      if (!parseNumber(argv[++i], &fixedStep)) return usage();
    } else if (!std::strcmp(arg, "--heap-limit") && hasValue) {
      if (!parseNumber(argv[++i], &heapLimitMB) || heapLimitMB < 1 || heapLimitMB > 1048576)
        return usage();
    } else if (!std::strcmp(arg, "--writable-path") && hasValue) {
      writablePath = argv[++i];
    } else if (!std::strcmp(arg, "--search-path") && hasValue) {
      extraSearchPaths.push_back(argv[++i]);
    } else if (!std::strcmp(arg, "--capture") && hasValue) {
      if (!capture.add(argv[++i])) return usage();
    } else if (!std::strcmp(arg, "--debugger-output") && hasValue) {
      debuggerOutput = argv[++i];
    } else if (!std::strcmp(arg, "--input") && hasValue) {
      inputFile = argv[++i];
    } else if (!std::strcmp(arg, "--hold-update-finish") && hasValue) {
      if (!parseNumber(argv[++i], &finishHoldMilliseconds) || finishHoldMilliseconds > 600000)
        return usage();
    } else if (arg[0] == '-') {
      return usage();
    } else {
      gameDir = arg;
      gameDirIndex = i;
    }
  }

  if (!debuggerOutput.empty() && !se::setDebuggerOutputFile(debuggerOutput.c_str())) {
    std::fprintf(stderr, "velquist: cannot write the debugger output %s\n", debuggerOutput.c_str());
    return 2;
  }
  ScriptedInput input;
  std::string inputError;
  if (!inputFile.empty() && !input.load(inputFile, &inputError)) {
    std::fprintf(stderr, "velquist: %s\n", inputError.c_str());
    return 2;
  }
  gale::FileUtils* files = gale::FileUtils::getInstance();
  if (!files->isDirectoryExist(gameDir)) {
    std::fprintf(stderr, "velquist: no game folder %s\n", gameDir.c_str());
    return 2;
  }
  // Kept as the start-up settings, so a file-utilities instance that replaces this one (after a
  // script's setDelegate(null)) still finds the game's files.
  gale::FileUtils::StartupSettings settings;
  settings.defaultResourceRootPath = absoluteFolder(gameDir);
  settings.searchPaths.push_back(settings.defaultResourceRootPath);
  for (const std::string& path : extraSearchPaths)
    settings.searchPaths.push_back(absoluteFolder(path));
  settings.writablePath = writablePath;
  gale::FileUtils::setStartupSettings(settings);

  desktop::ChildInstances::setLaunchArguments(childArguments(argc, argv, gameDirIndex, gameDir));
  installTerminationHandler();
  if (finishHoldMilliseconds > 0) gale::extension::setFinishStepHook(holdFinish);
  // Other threads' lines still queued are written before a fatal end too (a normal exit writes
  // them when the application shuts down, or at exit), and an uncaught exception is named.
  se::setBeforeFatalEnd(gale::writeQueuedLogLines);
  installFatalEndReport();

  int status;
  {
    AppDelegate app;
    if (frames > 0) app.setFrameLimit(static_cast<uint64_t>(frames));
    if (fixedStep > 0) app.setFixedDeltaTime(static_cast<float>(fixedStep));
    capture.install();
    if (!input.empty()) app.setPassHandler([&](uint64_t pass) { input.play(pass, app); });
    if (heapLimitMB > 0) app.setScriptHeapLimit(static_cast<size_t>(heapLimitMB * 1048576));
    status = app.run();
    if (app.ranOutOfScriptMemory()) status = se::ScriptEngine::kOutOfMemoryExitStatus;
  }
  capture.reportMissed();
  return status;
}
