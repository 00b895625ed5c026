// The V8 floor of startup_bench: startup_bare's window and cleared frame, plus what any host of
// libnode's V8 pays to run script at all: the platform, an isolate, a context, one empty script,
// and their disposal. Nothing of the host's own. Exit status 0 when the frame was drawn and the
// script ran.
#include <libplatform/libplatform.h>
#include <v8.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "bench/startup_bare_window.h"

namespace {

// libnode's V8 with one isolate and context that have run an empty script; disposed of with it.
class EmptyScriptEngine {
 public:
  EmptyScriptEngine() {
    _platform = v8::platform::NewDefaultPlatform();
    v8::V8::InitializePlatform(_platform.get());
    v8::V8::Initialize();
    _allocator.reset(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = _allocator.get();
    _isolate = v8::Isolate::New(params);
  }
  ~EmptyScriptEngine() {
    _isolate->Dispose();
    v8::V8::Dispose();
    v8::V8::DisposePlatform();
  }
  EmptyScriptEngine(const EmptyScriptEngine&) = delete;
  EmptyScriptEngine& operator=(const EmptyScriptEngine&) = delete;

  bool runEmptyScript() {
    v8::Isolate::Scope isolateScope(_isolate);
    v8::HandleScope handles(_isolate);
    v8::Local<v8::Context> context = v8::Context::New(_isolate);
    v8::Context::Scope contextScope(context);
    v8::Local<v8::String> source = v8::String::NewFromUtf8Literal(_isolate, "\n");
    v8::Local<v8::Script> script;
    v8::Local<v8::Value> result;
    return v8::Script::Compile(context, source).ToLocal(&script) &&
           script->Run(context).ToLocal(&result);
  }

 private:
  std::unique_ptr<v8::Platform> _platform;
  std::unique_ptr<v8::ArrayBuffer::Allocator> _allocator;
  v8::Isolate* _isolate = nullptr;
};

}  // namespace

// As the host does: the window, then the script engine and its script, then the frame; the
// engine is disposed of after the frame is shown.
int main() {
  std::optional<EmptyScriptEngine> engine;
  return bench::drawOneClearedFrame("startup_bare_v8", [&engine] {
    engine.emplace();
    if (engine->runEmptyScript()) return true;
    std::fprintf(stderr, "startup_bare_v8: the empty script did not run\n");
    return false;
  });
}
