#pragma once

#include <cstddef>

#include "engine/platform/Application.h"

// The game host's application: configures the GL context, opens the game window, starts the
// script engine with the module registrations and runs "main.js". A restart of the virtual
// machine runs the launch handler again on the same window.
class AppDelegate : public gale::Application {
 public:
  AppDelegate();
  ~AppDelegate() override;

  void onConfigureGLContext() override;
  bool onLaunchFinished() override;
  void onEnterBackground() override;
  void onEnterForeground() override;

  // The script heap's size limit in bytes (0: V8's default), for every start of the engine.
  void setScriptHeapLimit(size_t bytes) { _scriptHeapLimit = bytes; }
  // True once the script heap ran out: the engine stopped script and the run ended; the
  // process then exits with se::ScriptEngine::kOutOfMemoryExitStatus.
  bool ranOutOfScriptMemory() const { return _ranOutOfScriptMemory; }

 private:
  size_t _scriptHeapLimit = 0;
  bool _ranOutOfScriptMemory = false;
};
