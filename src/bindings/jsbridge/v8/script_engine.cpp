#include "bindings/jsbridge/v8/script_engine.h"

#include <libplatform/libplatform.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "bindings/jsbridge/v8/binding_entry.h"
#include "bindings/jsbridge/v8/call_state.h"
#include "bindings/jsbridge/v8/fast_call.h"
#include "bindings/jsbridge/v8/helpers.h"
#include "bindings/jsbridge/v8/log.h"
#include "bindings/jsbridge/v8/mapping.h"
#include "bindings/jsbridge/v8/object.h"
#include "bindings/jsbridge/v8/script_class.h"

namespace se {

namespace {

constexpr int kMaxStackFrames = 20;
// What a heap near its limit is granted once, so the terminated script can unwind and the
// engine can be cleaned up.
constexpr size_t kOutOfMemoryRoom = 32u << 20;
// The stack script may use (V8's own default), and what __errorHandler may use beyond it when it
// reports an error thrown at that limit. The engine thread's real stack is far larger.
constexpr uintptr_t kScriptStackSize = 984u << 10;
constexpr uintptr_t kErrorHandlerStackRoom = 256u << 10;

// The machine stack's position (never a sanitizer's substitute frame), as V8 measures it.
inline uintptr_t currentStackPosition() {
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

ScriptEngine* g_instance = nullptr;
ScriptClass* g_privateDataClass = nullptr;

// V8 and its platform live once per process; engines come and go inside it.
v8::Platform* processPlatform() {
  static std::unique_ptr<v8::Platform> platform = [] {
    // Source positions are recorded when a function is compiled, not on demand: an error
    // reported at the stack's limit (recursion through natives) still shows where it happened.
    v8::V8::SetFlagsFromString("--no-enable-lazy-source-positions");
    // Generated bindings give their scalar methods C functions that optimised code calls
    // directly (see fast_call.h).
    v8::V8::SetFlagsFromString("--turbo-fast-api-calls");
    // Further V8 flags for tests and diagnosis (the fast-call game optimises its callers with
    // --allow-natives-syntax).
    if (const char* extra = std::getenv("VELQUIST_V8_FLAGS")) v8::V8::SetFlagsFromString(extra);
    auto p =
        v8::platform::NewDefaultPlatform(0, v8::platform::IdleTaskSupport::kDisabled,
                                         v8::platform::InProcessStackDumping::kDisabled, nullptr);
    v8::V8::InitializePlatform(p.get());
    v8::V8::Initialize();
    return p;
  }();
  return platform.get();
}

// The six console functions replaced at init; the originals are called after our output.
enum ConsoleSlot { kLog, kDebug, kInfo, kWarn, kError, kAssert, kConsoleSlots };
const char* const kConsoleNames[kConsoleSlots] = {"log",  "debug", "info",
                                                  "warn", "error", "assert"};
Value g_savedConsole[kConsoleSlots];

// The stack lines of a report; frames of the scripts whose ids `hidden` holds (the engine's own
// code, such as the update trampoline) are left out, so a report reads as if native code had
// called the function.
std::string stackTraceToString(v8::Isolate* isolate, v8::Local<v8::StackTrace> stack,
                               const std::vector<int>& hidden) {
  std::string result;
  if (stack.IsEmpty()) return result;
  int shown = 0;
  for (int i = 0; i < stack->GetFrameCount(); ++i) {
    v8::Local<v8::StackFrame> frame = stack->GetFrame(isolate, static_cast<uint32_t>(i));
    if (std::find(hidden.begin(), hidden.end(), frame->GetScriptId()) != hidden.end()) continue;
    if (shown > 0) result += "\n";
    char number[100] = {0};
    std::snprintf(number, sizeof number, "%d", shown++);
    result += "[";
    result += number;
    result += "]";
    std::string function = internal::toUtf8(isolate, frame->GetFunctionName());
    result += function.empty() ? "anonymous" : function;
    result += "@";
    std::string script = internal::toUtf8(isolate, frame->GetScriptName());
    result += script.empty() ? "(no filename)" : script;
    std::memset(number, 0, sizeof number);
    std::snprintf(number, sizeof number, ":%d:%d", frame->GetLineNumber(), frame->GetColumn());
    result += number;
  }
  return result;
}

// Function.prototype.call bound to itself, captured at init before any game script runs.
constexpr const char kBoundCall[] = "Function.prototype.call.bind(Function.prototype.call)";

// The update trampoline: the lookup of "update" and the call, in script so that V8 optimises
// them. The lookup is contained in the trampoline (a throwing getter or Proxy trap calls
// nothing and reports nothing); the call is not, so what the update throws reaches the native
// caller's report. It is made with the bound call captured at init.
constexpr const char kUpdateTrampoline[] =
    "(function (call) {\n"
    "  'use strict';\n"
    "  return function (dt) {\n"
    "    var f;\n"
    "    try {\n"
    "      if (!('update' in this)) return false;\n"
    "      f = this.update;\n"
    "    } catch (e) {\n"
    "      return false;\n"
    "    }\n"
    "    if (typeof f !== 'function') return false;\n"
    "    call(f, this, dt);\n"
    "    return true;\n"
    "  };\n"
    "})";

// Prints a console call: one argument as it is; otherwise the first is a format whose %d, %s
// and %f take the following arguments in turn, the rest appended after a blank.
bool consoleFormat(CallState& state, const char* prefix, int start) {
  if (start < 0) return false;
  const ValueList& args = state.args();
  const int count = static_cast<int>(args.size());
  if (count - start == 1) {
    logDebug("D/jsbridge (133): JS: %s%s\n", prefix,
             args[static_cast<size_t>(start)].toDisplayString().c_str());
    return true;
  }
  if (count < 2 || start >= count) return true;
  std::string text = args[static_cast<size_t>(start)].toDisplayString();
  for (int i = start + 1; i < count; ++i) {
    std::string argument = args[static_cast<size_t>(i)].toDisplayString();
    size_t pos = text.find('%');
    if (pos != std::string::npos && pos + 1 < text.size() &&
        (text[pos + 1] == 'd' || text[pos + 1] == 's' || text[pos + 1] == 'f')) {
      text.replace(pos, 2, argument);
    } else {
      text += " ";
      text += argument;
    }
  }
  logDebug("D/jsbridge (152): JS: %s%s\n", prefix, text.c_str());
  return true;
}

// Runs a console replacement like a binding entry: argument list, call state, body.
template <typename Body>
void consoleEntry(const v8::FunctionCallbackInfo<v8::Value>& info, Body body) {
  v8::HandleScope scope(info.GetIsolate());
  runWithCallState(info, internal::getPrivate(info.GetIsolate(), info.This()),
                   [&body](CallState& state) {
                     body(state);
                     return true;
                   });
}

// V8's own console formats its arguments too: a Proxy reaches it as the text printed for it,
// so its traps never run there either.
void callSaved(ConsoleSlot slot, CallState& state) {
  Object* saved = g_savedConsole[slot].toObject();
  if (!saved || !saved->isFunction()) return;
  const ValueList& args = state.args();
  if (std::none_of(args.begin(), args.end(),
                   [](const Value& v) { return v.isObject() && v.toObject()->isProxy(); })) {
    saved->call(args, state.thisObject(), nullptr);
    return;
  }
  ValueList shown(args);
  for (Value& v : shown)
    if (v.isObject() && v.toObject()->isProxy()) v.setString(v.toDisplayString());
  saved->call(shown, state.thisObject(), nullptr);
}

template <ConsoleSlot slot>
void consolePrint(const v8::FunctionCallbackInfo<v8::Value>& info) {
  static const char* const prefixes[kConsoleSlots] = {
      "", "[DEBUG]: ", "[INFO]: ", "[WARN]: ", "[ERROR]: ", "[ASSERT]: "};
  consoleEntry(info, [](CallState& state) {
    consoleFormat(state, prefixes[slot], 0);
    callSaved(slot, state);
  });
}

void consoleAssert(const v8::FunctionCallbackInfo<v8::Value>& info) {
  consoleEntry(info, [](CallState& state) {
    const ValueList& args = state.args();
    if (args.empty() || !args[0].isBoolean() || args[0].toBoolean()) return;
    consoleFormat(state, "[ASSERT]: ", 1);
    callSaved(kAssert, state);
  });
}

const v8::FunctionCallback kConsoleFunctions[kConsoleSlots] = {
    consolePrint<kLog>,  consolePrint<kDebug>, consolePrint<kInfo>,
    consolePrint<kWarn>, consolePrint<kError>, consoleAssert};

void jsLog(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (info.Length() < 1 || !info[0]->IsString()) return;
  logDebug("D/jsbridge (60): JS: %s\n", internal::toUtf8(info.GetIsolate(), info[0]).c_str());
}

void jsForceGC(const v8::FunctionCallbackInfo<v8::Value>&) {
  ScriptEngine::getInstance()->garbageCollect();
}

// A collection may free or move maps: the cache of instance maps starts afresh.
void onGarbageCollectionStart(v8::Isolate*, v8::GCType, v8::GCCallbackFlags) {
  internal::forgetInstanceMaps();
}

void onMessageListener(v8::Local<v8::Message> message, v8::Local<v8::Value> data) {
  if (g_instance) g_instance->onMessage(message, data);
}
void onFatalErrorListener(const char* location, const char* message) {
  if (g_instance) g_instance->onFatalError(location, message);
}
void onOOMErrorListener(const char* location, bool isHeapOom) {
  if (g_instance) g_instance->onOOMError(location, isHeapOom);
}

}  // namespace

ScriptEngine* ScriptEngine::getInstance() {
  if (!g_instance) g_instance = new ScriptEngine();
  return g_instance;
}

void ScriptEngine::destroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

ScriptClass* ScriptEngine::privateDataClass() { return g_privateDataClass; }

ScriptEngine::ScriptEngine() : _platform(processPlatform()) {}

// The platform stays: a later engine in the same process starts from it again.
ScriptEngine::~ScriptEngine() { cleanup(); }

void ScriptEngine::addBeforeInitHook(const EngineHook& hook) {
  if (hook) _beforeInitHooks.push_back(hook);
}
void ScriptEngine::addBeforeCleanupHook(const EngineHook& hook) {
  if (hook) _beforeCleanupHooks.push_back(hook);
}
void ScriptEngine::addAfterCleanupHook(const EngineHook& hook) {
  if (hook) _afterCleanupHooks.push_back(hook);
}
void ScriptEngine::addModuleRegisterFunction(ModuleRegisterFunction function) {
  _registerCallbacks.push_back(function);
}

void ScriptEngine::runHooks(std::vector<EngineHook>* hooks) {
  // Hooks may add hooks of their own kind; those run in the same pass.
  for (size_t i = 0; i < hooks->size(); ++i) {
    EngineHook hook = (*hooks)[i];
    if (hook) hook();
  }
  hooks->clear();
}

void ScriptEngine::setExceptionCallback(const ScriptErrorCallback& callback) {
  _exceptionCallback = callback;
}

void ScriptEngine::setFileOperationDelegate(const ScriptFileDelegate& delegate) {
  _fileOperationDelegate = delegate;
}

v8::Local<v8::Context> ScriptEngine::getContext() const {
  if (!_isolate || _context.IsEmpty()) return v8::Local<v8::Context>();
  return _context.Get(_isolate);
}

bool ScriptEngine::init() {
  cleanup();
  logDebug("D/jsbridge (370): Initializing V8, version: %s\n", v8::V8::GetVersion());
  _engineThreadId = std::this_thread::get_id();
  runHooks(&_beforeInitHooks);

  v8::Isolate::CreateParams params;
  _allocator.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  params.array_buffer_allocator = _allocator.get();
  if (_heapLimit > 0) params.constraints.ConfigureDefaultsFromHeapSize(0, _heapLimit);
  _outOfMemory = false;
  _outOfMemoryReported = false;
  logDebug("D/jsbridge (387): Initializing V81, version: %s\n", v8::V8::GetVersion());
  _isolate = v8::Isolate::New(params);
  logDebug("D/jsbridge (389): Initializing V82, version: %s\n", v8::V8::GetVersion());

  // The engine's base handle scope, open until cleanup: native code (a frame's updates, event
  // handlers) enters script through scopes of its own, and each of those now nests in an open
  // block instead of allocating and freeing a block of its own. Nothing is created in it.
  _baseScope = ::new (&_baseScopeStorage) v8::HandleScope(_isolate);
  v8::HandleScope scope(_isolate);
  _isolate->Enter();
  // Set here rather than left to V8, so that the error report knows where the limit is.
  _stackLimit = currentStackPosition() - kScriptStackSize;
  _isolate->SetStackLimit(_stackLimit);
  logDebug("D/jsbridge (392): Initializing V83, version: %s\n", v8::V8::GetVersion());

  _isolate->SetCaptureStackTraceForUncaughtExceptions(
      true, kMaxStackFrames,
      static_cast<v8::StackTrace::StackTraceOptions>(
          v8::StackTrace::kLineNumber | v8::StackTrace::kColumnOffset |
          v8::StackTrace::kScriptName | v8::StackTrace::kFunctionName | v8::StackTrace::kScriptId));
  _isolate->SetFatalErrorHandler(onFatalErrorListener);
  _isolate->SetOOMErrorHandler(onOOMErrorListener);
  _isolate->AddMessageListener(onMessageListener);
  _isolate->AddNearHeapLimitCallback(nearHeapLimitCallback, this);
  internal::forgetInstanceMaps();
  _isolate->AddGCPrologueCallback(onGarbageCollectionStart);

  v8::Local<v8::Context> context = v8::Context::New(_isolate);
  _context.Reset(_isolate, context);
  context->Enter();

  NativePtrToObjectMap::init();
  NonRefNativePtrMap::init();
  ScriptClass::setIsolate(_isolate);
  Object::setIsolate(_isolate);

  _globalObject = Object::wrapNewScriptObject(nullptr, context->Global());
  _globalObject->root();
  _globalObject->setProperty("window", Value(_globalObject, false));

  Value console;
  if (_globalObject->getProperty("console", &console) && console.isObject()) {
    for (int i = 0; i < kConsoleSlots; ++i) {
      console.toObject()->getProperty(kConsoleNames[i], &g_savedConsole[i]);
      console.toObject()->defineFunction(kConsoleNames[i], kConsoleFunctions[i]);
    }
  }
  _globalObject->setProperty("scriptEngineType", Value("V8"));
  _globalObject->defineFunction("log", jsLog);
  _globalObject->defineFunction("forceGC", jsForceGC);

  compileUpdateTrampoline(context);

  g_privateDataClass = ScriptClass::create("__PrivateData", _globalObject, nullptr, nullptr);
  if (g_privateDataClass) {
    g_privateDataClass->defineFinalizeFunction(nullptr);
    g_privateDataClass->setMakesPrototype(false);
    g_privateDataClass->install();
  }

  _isValid = true;
  return _isValid;
}

bool ScriptEngine::start() {
  if (!init()) return false;
  v8::HandleScope scope(_isolate);
  _startTime = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
  bool ok = false;
  for (ModuleRegisterFunction callback : _registerCallbacks) {
    ok = callback && callback(_globalObject);
    if (!ok) break;
  }
  _registerCallbacks.clear();
  return ok;
}

void ScriptEngine::cleanup() {
  if (!_isValid) return;
  logDebug("D/jsbridge (460): ScriptEngine::cleanup begin ...\n");
  _isInCleanup = true;
  {
    v8::HandleScope scope(_isolate);
    runHooks(&_beforeCleanupHooks);
    _globalObject->unroot();
    _globalObject->decRef();
    _globalObject = nullptr;
    Object::cleanup();
    ScriptClass::cleanup();
    g_privateDataClass = nullptr;
    garbageCollect();
    for (Value& saved : g_savedConsole) saved.setUndefined();
    internal::resetCachedStrings();
    _internalScriptIds.clear();
    _updateTrampoline.Reset();
    _boundCall.Reset();
    _updateTime.Reset();
    v8::Local<v8::Context> context = _context.Get(_isolate);
    context->Exit();
    _context.Reset();
  }
  _baseScope->~HandleScope();
  _baseScope = nullptr;
  _isolate->Exit();
  _isolate->Dispose();
  internal::forgetInstanceMaps();
  _allocator.reset();
  _isolate = nullptr;
  _isValid = false;
  _registerCallbacks.clear();
  runHooks(&_afterCleanupHooks);
  _isInCleanup = false;
  NativePtrToObjectMap::destroy();
  NonRefNativePtrMap::destroy();
  logDebug("D/jsbridge (521): ScriptEngine::cleanup end ...\n");
}

bool ScriptEngine::evalString(const char* script, ssize_t length, Value* rval,
                              const char* fileName) {
  if (std::this_thread::get_id() != _engineThreadId || !canRunScript() || !script ||
      internal::refuseInFastCall())
    return false;
  if (length < 0) length = static_cast<ssize_t>(std::strlen(script));
  if (!fileName) fileName = "(no filename)";

  static const std::string kPreviewPrefix = "/temp/preview-scripts/";
  std::string sourceName = fileName;
  size_t cut = sourceName.find(kPreviewPrefix);
  if (cut != std::string::npos) sourceName = sourceName.substr(cut + kPreviewPrefix.size());

  v8::HandleScope scope(_isolate);
  // The text ends at its first zero byte.
  std::string text(script, static_cast<size_t>(length));
  v8::Local<v8::String> source;
  v8::Local<v8::String> name;
  if (!internal::newString(_isolate, text.c_str()).ToLocal(&source) ||
      !internal::newString(_isolate, sourceName.c_str()).ToLocal(&name))
    return false;

  v8::Local<v8::Context> context = _context.Get(_isolate);
  v8::ScriptOrigin origin(_isolate, name);
  v8::Local<v8::Script> compiled;
  v8::Local<v8::Value> result;
  // Contained like every call into script: evaluation may be asked for from inside a native
  // (require), and what the script throws must not travel on to that native's caller.
  v8::TryCatch tryCatch(_isolate);
  if (!v8::Script::Compile(context, source, &origin).ToLocal(&compiled) ||
      !compiled->Run(context).ToLocal(&result)) {
    if (tryCatch.HasCaught() && !tryCatch.HasTerminated())
      reportException(tryCatch.Message(), tryCatch.Exception());
    logError("E/jsbridge (687): ScriptEngine::evalString script %s, failed!\n", fileName);
    return false;
  }
  if (rval && !result->IsUndefined()) internal::toValue(_isolate, result, rval);
  return true;
}

v8::MaybeLocal<v8::Value> ScriptEngine::runInternalScript(const char* script) {
  if (!canRunScript() || !script) return {};
  v8::EscapableHandleScope scope(_isolate);
  v8::Local<v8::String> source;
  v8::Local<v8::String> name;
  if (!internal::newString(_isolate, script).ToLocal(&source) ||
      !internal::newString(_isolate, "(engine)").ToLocal(&name))
    return {};
  v8::Local<v8::Context> context = _context.Get(_isolate);
  v8::ScriptOrigin origin(_isolate, name);
  v8::TryCatch tryCatch(_isolate);
  v8::Local<v8::Script> compiled;
  v8::Local<v8::Value> result;
  if (!v8::Script::Compile(context, source, &origin).ToLocal(&compiled) ||
      !compiled->Run(context).ToLocal(&result)) {
    if (tryCatch.HasCaught() && !tryCatch.HasTerminated())
      reportException(tryCatch.Message(), tryCatch.Exception());
    return {};
  }
  _internalScriptIds.push_back(compiled->GetUnboundScript()->GetId());
  return scope.Escape(result);
}

bool ScriptEngine::runScript(const std::string& path, Value* rval) {
  std::string text;
  if (_fileOperationDelegate.readString) text = _fileOperationDelegate.readString(path);
  if (text.empty()) {
    logError("E/jsbridge (724): ScriptEngine::runScript script %s, buffer is empty!\n",
             path.c_str());
    return false;
  }
  return evalString(text.c_str(), static_cast<ssize_t>(text.size()), rval, path.c_str());
}

void ScriptEngine::garbageCollect() {
  if (!_isolate) return;
  logDebug("D/jsbridge (599): GC begin ..., (js->native map) size: %d, all objects: %d\n",
           static_cast<int>(NativePtrToObjectMap::size()),
           static_cast<int>(Object::liveObjectCount()));
  _isolate->ContextDisposedNotification(true);
  _isolate->IdleNotificationDeadline(_platform->MonotonicallyIncreasingTime() + 1.0);
  _isolate->LowMemoryNotification();
  V8ObjectHandle::drainPendingFinalizations();
  logDebug("D/jsbridge (607): GC end ..., (js->native map) size: %d, all objects: %d\n",
           static_cast<int>(NativePtrToObjectMap::size()),
           static_cast<int>(Object::liveObjectCount()));
}

void ScriptEngine::pumpMessageLoop() {
  if (!_isolate) return;
  Object::reportDeferredExternalMemory();
  while (v8::platform::PumpMessageLoop(_platform, _isolate)) {
  }
  V8ObjectHandle::drainPendingFinalizations();
}

bool ScriptEngine::canRunScript() const {
  return _isValid && !_outOfMemory && !_isolate->IsExecutionTerminating();
}

bool ScriptEngine::compileUpdateTrampoline(v8::Local<v8::Context> context) {
  v8::HandleScope scope(_isolate);
  v8::TryCatch tryCatch(_isolate);
  v8::Local<v8::String> source;
  v8::Local<v8::String> name;
  v8::Local<v8::Script> script;
  v8::Local<v8::Script> callScript;
  v8::Local<v8::Value> call;
  v8::Local<v8::Value> factory;
  v8::Local<v8::Value> trampoline;
  if (!internal::newString(_isolate, kBoundCall).ToLocal(&source) ||
      !v8::Script::Compile(context, source).ToLocal(&callScript) ||
      !callScript->Run(context).ToLocal(&call) || !call->IsFunction())
    return false;
  _boundCall.Reset(_isolate, call.As<v8::Function>());
  if (!internal::newString(_isolate, kUpdateTrampoline).ToLocal(&source) ||
      !internal::newString(_isolate, "(update)").ToLocal(&name))
    return false;
  v8::ScriptOrigin origin(_isolate, name);
  if (!v8::Script::Compile(context, source, &origin).ToLocal(&script) ||
      !script->Run(context).ToLocal(&factory) || !factory->IsFunction() ||
      !factory.As<v8::Function>()->Call(context, factory, 1, &call).ToLocal(&trampoline) ||
      !trampoline->IsFunction())
    return false;
  _internalScriptIds.push_back(script->GetUnboundScript()->GetId());
  _updateTrampoline.Reset(_isolate, trampoline.As<v8::Function>());
  return true;
}

bool ScriptEngine::callUpdate(v8::Local<v8::Object> target, double dt, const void* caller) {
  // callScriptFunction asks whether script may run; nothing before it may touch the heap in a
  // fast call.
  if (_updateTrampoline.IsEmpty() || target.IsEmpty() || internal::refuseInFastCall()) return false;
  v8::Local<v8::Value> argv[1] = {frameTimeValue(dt)};
  v8::Local<v8::Value> called;
  return callScriptFunction(_updateTrampoline.Get(_isolate), target, 1, argv, &called, caller) &&
         called->IsTrue();
}

v8::Local<v8::Function> ScriptEngine::boundCall() const { return _boundCall.Get(_isolate); }

v8::Local<v8::Number> ScriptEngine::frameTimeValue(double seconds) {
  if (_updateTime.IsEmpty() || std::memcmp(&seconds, &_updateTimeValue, sizeof seconds) != 0) {
    _updateTime.Reset(_isolate, v8::Number::New(_isolate, seconds));
    _updateTimeValue = seconds;
  }
  return _updateTime.Get(_isolate);
}

void ScriptEngine::onMessage(v8::Local<v8::Message> message, v8::Local<v8::Value> data) {
  reportException(message, data);
}

void ScriptEngine::reportException(v8::Local<v8::Message> message, v8::Local<v8::Value> exception) {
  if (!_isolate) return;
  v8::HandleScope scope(_isolate);
  v8::Local<v8::Context> context = _context.Get(_isolate);
  Value messageText;
  Value resourceName;
  int line = 0;
  int column = 0;
  std::string stack;
  if (!message.IsEmpty()) {
    internal::toValue(_isolate, message->Get(), &messageText);
    internal::toValue(_isolate, message->GetScriptOrigin().ResourceName(), &resourceName);
    line = message->GetLineNumber(context).FromMaybe(0);
    column = message->GetStartColumn(context).FromMaybe(-1) + 1;
    stack = stackTraceToString(_isolate, message->GetStackTrace(), _internalScriptIds);
    // Thrown where the engine's own code calls a function (one that cannot be called, a native
    // that throws): reported as V8 reports a throw that no script frame made.
    if (std::find(_internalScriptIds.begin(), _internalScriptIds.end(),
                  message->GetScriptOrigin().ScriptId()) != _internalScriptIds.end()) {
      resourceName.setUndefined();
      line = 0;
      column = 0;
    }
  } else if (!exception.IsEmpty()) {
    // No message was made: the exception's own text, read without running script.
    messageText.setString("Uncaught " + internal::toUtf8(_isolate, exception->TypeOf(_isolate)));
    if (exception->IsString() || exception->IsNumber() || exception->IsBoolean())
      messageText.setString("Uncaught " + internal::toUtf8(_isolate, exception));
  }

  std::string location = resourceName.toDisplayString() + ":" + Value(line).toDisplayString() +
                         ":" + Value(column).toDisplayString();
  std::string text = messageText.toDisplayString() + ", location: " + location;
  if (!stack.empty()) {
    if (line == 0) location = "(see stack)";
    text += "\nSTACK:\n" + stack;
  }
  logError("E/jsbridge (275): ERROR: %s\n", text.c_str());

  if (_exceptionCallback)
    _exceptionCallback(location.c_str(), messageText.toDisplayString().c_str(), stack.c_str());

  if (_isErrorHandleWorking) {
    logError("E/jsbridge (301): ERROR: __errorHandler has exception\n");
    return;
  }
  _isErrorHandleWorking = true;
  // An error thrown at the stack's limit (recursion through natives) is reported right there:
  // the handler gets room beyond the limit, or it would only overflow again.
  const bool nearLimit = currentStackPosition() < _stackLimit + kErrorHandlerStackRoom;
  if (nearLimit) _isolate->SetStackLimit(_stackLimit - kErrorHandlerStackRoom);
  Value handler;
  if (_globalObject && _globalObject->getProperty("__errorHandler", &handler) &&
      handler.isObject() && handler.toObject()->isFunction()) {
    ValueList args;
    args.reserve(4);
    args.push_back(resourceName);
    args.emplace_back(static_cast<int32_t>(line));
    args.push_back(messageText);
    args.emplace_back(stack);
    handler.toObject()->call(args, _globalObject, nullptr);
  }
  if (nearLimit) _isolate->SetStackLimit(_stackLimit);
  _isErrorHandleWorking = false;
}

void ScriptEngine::onFatalError(const char* location, const char* message) {
  runBeforeFatalEnd();
  std::string text = std::string("[FATAL ERROR] location: ") + (location ? location : "") +
                     ", message: " + (message ? message : "");
  logError("E/jsbridge (222): %s\n", text.c_str());
  if (_exceptionCallback)
    _exceptionCallback(location ? location : "", message ? message : "", "(no stack information)");
}

void ScriptEngine::logOutOfMemory(const char* location, bool isHeapOom) {
  if (_outOfMemoryReported) return;
  _outOfMemoryReported = true;
  std::string detail = std::string("is heap out of memory: ") + (isHeapOom ? "true" : "false");
  std::string text =
      std::string("[OOM ERROR] location: ") + (location ? location : "") + ", " + detail;
  logError("E/jsbridge (241): %s\n", text.c_str());
  if (_exceptionCallback)
    _exceptionCallback(location ? location : "", detail.c_str(), "(no stack information)");
}

size_t ScriptEngine::nearHeapLimitCallback(void* data, size_t currentLimit, size_t initialLimit) {
  return static_cast<ScriptEngine*>(data)->onNearHeapLimit(currentLimit, initialLimit);
}

// Runs inside a collection: nothing here may allocate on the heap or call script.
size_t ScriptEngine::onNearHeapLimit(size_t currentLimit, size_t /*initialLimit*/) {
  // The room is granted once; running short again, V8 gives up and onOOMError ends the process.
  if (_outOfMemory) return currentLimit;
  _outOfMemory = true;
  logOutOfMemory("Reached heap limit", true);
  _isolate->TerminateExecution();
  if (_outOfMemoryHook) _outOfMemoryHook();
  return currentLimit + kOutOfMemoryRoom;
}

// V8 cannot go on after this report, and returning would abort the process with a stack dump:
// the process ends here with the out-of-memory status instead.
void ScriptEngine::onOOMError(const char* location, bool isHeapOom) {
  runBeforeFatalEnd();
  logOutOfMemory(location, isHeapOom);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(kOutOfMemoryExitStatus);
}

}  // namespace se
