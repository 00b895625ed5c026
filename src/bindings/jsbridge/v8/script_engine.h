#pragma once

#include <v8.h>

#include <cstdint>
#include <functional>
#include <memory>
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
  // Does nothing: script errors have been reported when this is reached.
  void flushPendingException() {}

  static ScriptClass* privateDataClass();
  // The id of the thread that ran init (the only one allowed to evaluate).
  std::thread::id engineThread() const { return _engineThreadId; }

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

  int64_t _startTime = 0;
  std::vector<ModuleRegisterFunction> _registerCallbacks;
  std::vector<EngineHook> _beforeInitHooks;
  std::vector<EngineHook> _beforeCleanupHooks;
  std::vector<EngineHook> _afterCleanupHooks;
  v8::Global<v8::Context> _context;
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
};

}  // namespace se
