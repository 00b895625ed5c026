// Test tool: runs script files on the bare script runtime (no window, no engine).
//   se_run [--restarts N] [--fail-registration] FILE.js
// Starts the engine with one trivial registration, runs FILE, cleans up; with --restarts the
// whole cycle (init, registration, FILE, cleanup) repeats N more times in the same process.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "bindings/jsbridge/v8/se.h"

namespace {

bool g_failRegistration = false;

bool registerTestGlobals(se::Object* global) {
  global->setProperty("__seRunCycle", se::Value(0));
  return !g_failRegistration;
}

// Follows the first registration; must never run when that one failed.
bool secondRegistration(se::Object*) {
  if (g_failRegistration) std::printf("se_run: a registration after a failed one ran\n");
  return true;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  int restarts = 0;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--restarts") && i + 1 < argc)
      restarts = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--fail-registration"))
      g_failRegistration = true;
    else
      file = argv[i];
  }
  if (!file) {
    std::fprintf(stderr, "usage: se_run [--restarts N] [--fail-registration] FILE.js\n");
    return 2;
  }

  se::ScriptFileDelegate delegate;
  delegate.readString = readFile;
  delegate.readData = [](const std::string& path,
                         const std::function<void(const uint8_t*, size_t)>& receiver) {
    std::string data = readFile(path);
    receiver(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  };
  delegate.fileExists = [](const std::string& path) { return std::ifstream(path).good(); };
  delegate.fullPath = [](const std::string& path) { return path; };

  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  engine->setFileOperationDelegate(delegate);
  int status = 0;
  for (int cycle = 0; cycle <= restarts; ++cycle) {
    engine->addModuleRegisterFunction(registerTestGlobals);
    engine->addModuleRegisterFunction(secondRegistration);
    if (!engine->start()) {
      std::printf("se_run: start failed\n");
      status = 1;
      engine->cleanup();
      continue;
    }
    engine->getGlobalObject()->setProperty("__seRunCycle", se::Value(cycle));
    if (!engine->runScript(file)) status = 1;
    engine->pumpMessageLoop();
    engine->cleanup();
  }
  se::ScriptEngine::destroyInstance();
  std::fflush(stdout);
  return status;
}
