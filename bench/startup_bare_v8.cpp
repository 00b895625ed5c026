// The V8 floor of startup_bench: startup_bare's window and cleared frame, plus what any host of
// libnode's V8 pays to run script at all: the platform, an isolate, a context, one empty script,
// and their disposal. Nothing of the host's own. Exit status 0 when the frame was drawn and the
// script ran.
#include <libplatform/libplatform.h>
#include <v8.h>

#include <cstdio>
#include <memory>

#include "bench/startup_bare_window.h"

namespace {

bool runEmptyScript() {
  std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
  v8::V8::InitializePlatform(platform.get());
  v8::V8::Initialize();
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator(
      v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator.get();
  v8::Isolate* isolate = v8::Isolate::New(params);
  bool ran = false;
  {
    v8::Isolate::Scope isolateScope(isolate);
    v8::HandleScope handles(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope contextScope(context);
    v8::Local<v8::String> source = v8::String::NewFromUtf8Literal(isolate, "\n");
    v8::Local<v8::Script> script;
    v8::Local<v8::Value> result;
    ran = v8::Script::Compile(context, source).ToLocal(&script) &&
          script->Run(context).ToLocal(&result);
  }
  isolate->Dispose();
  v8::V8::Dispose();
  v8::V8::DisposePlatform();
  return ran;
}

}  // namespace

int main() {
  const int status = bench::drawOneClearedFrame("startup_bare_v8");
  if (status != 0) return status;
  if (!runEmptyScript()) {
    std::fprintf(stderr, "startup_bare_v8: the empty script did not run\n");
    return 1;
  }
  return 0;
}
