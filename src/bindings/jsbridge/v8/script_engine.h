#pragma once

#include <v8.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bindings/jsbridge/v8/value.h"

namespace v8 {
class Platform;
}

namespace se {

class Object;
class ScriptClass;

using EngineHook = std::function<void()>;
using ModuleRegisterFunction = bool (*)(Object* global);
using ScriptErrorCallback =
    std::function<void(const char* location, const char* message, const char* stack)>;

// How the engine reads script files; installed by the global environment.
struct ScriptFileDelegate {
  std::function<void(const std::string& path,
                     const std::function<void(const uint8_t*, size_t)>& receiver)>
      readData;
  std::function<std::string(const std::string& path)> readString;
  std::function<bool(const std::string& path)> fileExists;
  std::function<std::string(const std::string& path)> fullPath;

  bool isValid() const { return readData && readString && fileExists && fullPath; }
};

// Owns V8 for the process: the isolate, the one context and its global object; runs the
// start-up hooks and module registrations; evaluates script; reports script errors; cleans
// everything up again, which is also how the virtual machine restarts.
class ScriptEngine {
 public:
  static ScriptEngine* getInstance();
  static void destroyInstance();

  void addBeforeInitHook(const EngineHook& hook);
  void addBeforeCleanupHook(const EngineHook& hook);
  void addAfterCleanupHook(const EngineHook& hook);
  void addModuleRegisterFunction(ModuleRegisterFunction function);

  bool init();
  bool start();
  void cleanup();

  // Evaluates `length` bytes of `script` (negative: up to its first zero byte).
  bool evalString(const char* script, ssize_t length = -1, Value* rval = nullptr,
                  const char* fileName = nullptr);
  bool runScript(const std::string& path, Value* rval = nullptr);
  // Runs `script` as the engine's own code and gives its value (empty when it failed, with the
  // error reported): frames of such code are left out of the stacks of error reports, so script
  // that natives call through it reports as if called directly. Only for fixed texts of our own.
  v8::MaybeLocal<v8::Value> runInternalScript(const char* script);
  void garbageCollect();
  // Runs V8's queued platform tasks and the native side of finished collections; the main
  // loop calls it once per frame.
  void pumpMessageLoop();

  void setExceptionCallback(const ScriptErrorCallback& callback);
  void setFileOperationDelegate(const ScriptFileDelegate& delegate);
  const ScriptFileDelegate& getFileOperationDelegate() const { return _fileOperationDelegate; }

  Object* getGlobalObject() const { return _globalObject; }
  v8::Local<v8::Context> getContext() const;
  v8::Isolate* getIsolate() const { return _isolate; }
  bool isValid() const { return _isValid; }
  bool isInCleanup() const { return _isInCleanup; }
  void setInGarbageCollection(bool value) { _isGarbageCollecting = value; }
  bool inGarbageCollection() const { return _isGarbageCollecting; }
  int64_t getStartTime() const { return _startTime; }
  // Does nothing: script errors have been reported and cleared when this is reached.
  void flushPendingException() {}
  // Whether native code may call script now: a valid engine whose script was not stopped (the
  // heap ran out) and that is not terminating. callScriptFunction asks before every call.
  bool canRunScript() const;

  // The heap limit of the next init in bytes (0: V8's own default); kept across restarts.
  void setHeapLimit(size_t bytes) { _heapLimit = bytes; }
  size_t getHeapLimit() const { return _heapLimit; }
  // When the heap nears its limit, the engine logs the out-of-memory report once, grants the
  // heap a little room, terminates the running script and stops all later script (until the
  // next init), then calls this hook, which must not touch V8: the host ends its loop, cleans
  // the engine up and exits with kOutOfMemoryExitStatus. Kept across restarts.
  void setOutOfMemoryHook(const EngineHook& hook) { _outOfMemoryHook = hook; }
  bool isOutOfMemory() const { return _outOfMemory; }
  // The exit status of a process whose script heap ran out. When even the granted room is not
  // enough, V8 cannot go on and the engine ends the process itself with it (no clean-up).
  static constexpr int kOutOfMemoryExitStatus = 3;

  static ScriptClass* privateDataClass();
  // The id of the thread that ran init (the only one allowed to evaluate).
  std::thread::id engineThread() const { return _engineThreadId; }

  // Calls `target.update(dt)` the way a per-frame script update does: when "update" is in the
  // target and reading it gives a function, that function is called with the target as this
  // and dt; a lookup that throws is not reported and calls nothing. One fixed script function,
  // compiled at init, does the lookup and the call in optimised code; its frame never shows in
  // an error report. The call goes through callScriptFunction (`caller` names it in the
  // failure line), so what the update throws is reported and contained. False when nothing was
  // called or the call threw. The caller holds a handle scope.
  bool callUpdate(v8::Local<v8::Object> target, double dt, const void* caller);
  // Function.prototype.call bound to itself as it was at init, before any game script could
  // replace it: call(f, self, a...) calls f with self as `this`. For trampolines of our own made
  // later (empty before init). Needs a handle scope.
  v8::Local<v8::Function> boundCall() const;
  // `seconds` as a script Number for a per-frame call: calls in a row with the same value (a
  // frame's updates and steps) share one Number, so they allocate nothing. Needs a handle scope.
  v8::Local<v8::Number> frameTimeValue(double seconds);

  // The uncaught-error report: the error line with the location and the stack, the exception
  // callback, then __errorHandler (a throw inside it only logs that the handler broke).
  // `exception` is used only when V8 made no message.
  void reportException(v8::Local<v8::Message> message, v8::Local<v8::Value> exception);

  // Error reports that V8 hands to its listeners.
  void onMessage(v8::Local<v8::Message> message, v8::Local<v8::Value> data);
  void onFatalError(const char* location, const char* message);
  void onOOMError(const char* location, bool isHeapOom);

  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

 private:
  ScriptEngine();
  ~ScriptEngine();
  void runHooks(std::vector<EngineHook>* hooks);
  bool compileUpdateTrampoline(v8::Local<v8::Context> context);
  size_t onNearHeapLimit(size_t currentLimit, size_t initialLimit);
  void logOutOfMemory(const char* location, bool isHeapOom);
  static size_t nearHeapLimitCallback(void* data, size_t currentLimit, size_t initialLimit);

  int64_t _startTime = 0;
  std::vector<ModuleRegisterFunction> _registerCallbacks;
  std::vector<EngineHook> _beforeInitHooks;
  std::vector<EngineHook> _beforeCleanupHooks;
  std::vector<EngineHook> _afterCleanupHooks;
  v8::Global<v8::Context> _context;
  v8::Global<v8::Function> _updateTrampoline;
  v8::Global<v8::Function> _boundCall;
  v8::Global<v8::Number> _updateTime;  // the last time given to an update, and its value
  double _updateTimeValue = 0;
  alignas(v8::HandleScope) unsigned char _baseScopeStorage[sizeof(v8::HandleScope)];
  v8::HandleScope* _baseScope = nullptr;
  v8::Platform* _platform = nullptr;
  v8::Isolate* _isolate = nullptr;
  std::unique_ptr<v8::ArrayBuffer::Allocator> _allocator;
  Object* _globalObject = nullptr;
  ScriptFileDelegate _fileOperationDelegate;
  ScriptErrorCallback _exceptionCallback;
  std::thread::id _engineThreadId;
  bool _isValid = false;
  bool _isGarbageCollecting = false;
  bool _isInCleanup = false;
  bool _isErrorHandleWorking = false;
  uintptr_t _stackLimit = 0;  // the lowest stack address script may use
  size_t _heapLimit = 0;
  EngineHook _outOfMemoryHook;
  bool _outOfMemory = false;
  bool _outOfMemoryReported = false;
  // Of the engine's own code (runInternalScript, the update trampoline): left out of stacks.
  std::vector<int> _internalScriptIds;
};

}  // namespace se
