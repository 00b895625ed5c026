// Benchmark of the binding template (a program, not a test): a script loop calling a
// generated method with two number arguments and a number result (ge_test.Widget.add of the
// test-only module) next to the same work through a bare V8 FunctionTemplate callback.
// Usage: binding_bench [CALLS_PER_ROUND]
#include <string>

#include "bench/bench_util.h"
#include "bindings/auto/jsb_test_auto.h"
#include "bindings/jsbridge/v8/se.h"

using namespace bench;

namespace {

void bareAdd(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (info.Length() != 2) return;
  v8::Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
  const float a = static_cast<float>(info[0]->NumberValue(context).FromMaybe(0));
  const float b = static_cast<float>(info[1]->NumberValue(context).FromMaybe(0));
  info.GetReturnValue().Set(static_cast<double>(a + b));
}

bool defineBareTarget(se::ScriptEngine* engine) {
  v8::Isolate* isolate = engine->getIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = engine->getContext();
  v8::Local<v8::FunctionTemplate> tmpl = v8::FunctionTemplate::New(isolate);
  tmpl->PrototypeTemplate()->Set(isolate, "add", v8::FunctionTemplate::New(isolate, bareAdd));
  v8::Local<v8::Function> ctor;
  v8::Local<v8::Object> instance;
  return tmpl->GetFunction(context).ToLocal(&ctor) &&
         ctor->NewInstance(context).ToLocal(&instance) &&
         context->Global()
             ->Set(context, v8::String::NewFromUtf8Literal(isolate, "bare"), instance)
             .FromMaybe(false);
}

double callRound(se::ScriptEngine* engine, const std::string& call, int count) {
  se::Value sum;
  const Clock::time_point start = Clock::now();
  const bool ok = engine->evalString(call.c_str(), -1, &sum);
  const double seconds = secondsSince(start);
  if (!ok || !sum.isNumber()) return -1;
  return seconds * 1e9 / count;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = positiveArgument(argc, argv, 1, 2000000);
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  std::vector<double> generated, bare, loop;
  {
    QuietStdout quiet;
    engine->addModuleRegisterFunction(js_test_register_all);
    if (!engine->start() || !defineBareTarget(engine)) {
      std::fprintf(stderr, "binding_bench: set-up failed\n");
      return 1;
    }
    engine->evalString(
        "var w = new ge_test.Widget();"
        "function loopGen(n) { var s = 0; for (var i = 0; i < n; i++) s += w.add(i & 1023, 1);"
        "  return s; }"
        "function loopBare(n) { var s = 0; for (var i = 0; i < n; i++) s += bare.add(i & 1023, 1);"
        "  return s; }"
        "function loopOnly(n) { var s = 0; for (var i = 0; i < n; i++) s += (i & 1023) + 1;"
        "  return s; }");
    const std::string n = std::to_string(calls);
    for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
      const double g = callRound(engine, "loopGen(" + n + ")", calls);
      const double b = callRound(engine, "loopBare(" + n + ")", calls);
      const double l = callRound(engine, "loopOnly(" + n + ")", calls);
      if (g < 0 || b < 0 || l < 0) {
        std::fprintf(stderr, "binding_bench: a loop failed\n");
        return 1;
      }
      if (round < kWarmupRounds) continue;
      generated.push_back(g);
      bare.push_back(b);
      loop.push_back(l);
    }
    engine->cleanup();
  }
  const double g = median(generated), b = median(bare), l = median(loop);
  std::printf("%-52s %10.1f ns/call\n", "generated method add(a, b) through the template", g);
  std::printf("%-52s %10.1f ns/call\n", "bare V8 FunctionTemplate callback", b);
  std::printf("%-52s %10.1f ns/iteration\n", "empty loop", l);
  std::printf("%-52s %10.2f x\n", "ratio generated / bare", g / b);
  std::printf("%-52s %10.2f x\n", "ratio, loop cost subtracted", (g - l) / (b - l));
  return 0;
}
