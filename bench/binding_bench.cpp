// Benchmark of the binding template (a program, not a test): a script loop calling a
// generated method with two number arguments and a number result (ge_test.Widget.add of the
// test-only module) next to the same work through a bare V8 FunctionTemplate callback, in
// optimised code (where V8 calls the method's fast C function) and in code V8 never optimises
// (interpreter and baseline tiers, where the method's direct entry runs). All figures come from
// one process; each is the median of several rounds.
// Usage: binding_bench [CALLS_PER_ROUND]
#include <string>

#include "bench/bench_util.h"
#include "bindings/auto/jsb_test_auto.h"
#include "bindings/jsbridge/v8/fast_call.h"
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

// The loops, each once as V8 optimises it and once as V8 must never optimise it.
const char* const kLoops =
    "var w = new ge_test.Widget();"
    "function loopGen(n) { var s = 0; for (var i = 0; i < n; i++) s += w.add(i & 1023, 1);"
    "  return s; }"
    "function loopBare(n) { var s = 0; for (var i = 0; i < n; i++) s += bare.add(i & 1023, 1);"
    "  return s; }"
    "function loopOnly(n) { var s = 0; for (var i = 0; i < n; i++) s += (i & 1023) + 1;"
    "  return s; }"
    "function slowGen(n) { var s = 0; for (var i = 0; i < n; i++) s += w.add(i & 1023, 1);"
    "  return s; }"
    "function slowBare(n) { var s = 0; for (var i = 0; i < n; i++) s += bare.add(i & 1023, 1);"
    "  return s; }"
    "function slowOnly(n) { var s = 0; for (var i = 0; i < n; i++) s += (i & 1023) + 1;"
    "  return s; }"
    "%NeverOptimizeFunction(slowGen); %NeverOptimizeFunction(slowBare);"
    "%NeverOptimizeFunction(slowOnly);";

struct Figures {
  std::vector<double> generated, bare, loop;
};

bool measure(se::ScriptEngine* engine, const char* gen, const char* bareLoop, const char* only,
             int calls, Figures* out) {
  const std::string n = "(" + std::to_string(calls) + ")";
  for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
    const double g = callRound(engine, gen + n, calls);
    const double b = callRound(engine, bareLoop + n, calls);
    const double l = callRound(engine, only + n, calls);
    if (g < 0 || b < 0 || l < 0) return false;
    if (round < kWarmupRounds) continue;
    out->generated.push_back(g);
    out->bare.push_back(b);
    out->loop.push_back(l);
  }
  return true;
}

void print(const char* title, const Figures& f) {
  const double g = median(f.generated), b = median(f.bare), l = median(f.loop);
  std::printf("%s\n", title);
  std::printf("  %-50s %10.1f ns/call\n", "generated method add(a, b)", g);
  std::printf("  %-50s %10.1f ns/call\n", "bare V8 FunctionTemplate callback", b);
  std::printf("  %-50s %10.1f ns/iteration\n", "empty loop", l);
  std::printf("  %-50s %10.2f x\n", "ratio generated / bare", g / b);
  std::printf("  %-50s %10.2f x\n", "ratio, loop cost subtracted", (g - l) / (b - l));
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = positiveArgument(argc, argv, 1, 2000000);
  // The unoptimised loops are marked with V8's test syntax.
  v8::V8::SetFlagsFromString("--allow-natives-syntax");
  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  Figures optimised, unoptimised;
  uint64_t fastCalls = 0, directCalls = 0;
  {
    QuietStdout quiet;
    engine->addModuleRegisterFunction(js_test_register_all);
    if (!engine->start() || !defineBareTarget(engine) || !engine->evalString(kLoops)) {
      std::fprintf(stderr, "binding_bench: set-up failed\n");
      return 1;
    }
    if (!measure(engine, "loopGen", "loopBare", "loopOnly", calls, &optimised) ||
        !measure(engine, "slowGen", "slowBare", "slowOnly", calls, &unoptimised)) {
      std::fprintf(stderr, "binding_bench: a loop failed\n");
      return 1;
    }
    if (se::FastCallSite* site = se::FastCallSite::find("js_test_Widget_add")) {
      fastCalls = site->fastCalls();
      directCalls = site->directCalls();
    }
    engine->cleanup();
  }
  std::printf("binding_bench: median of %d rounds of %d calls, all in one process\n", kRounds,
              calls);
  print("optimised code (the fast C function)", optimised);
  print("never optimised (interpreter and baseline: the direct entry)", unoptimised);
  std::printf("calls of add that took the fast C function: %llu, the direct entry: %llu\n",
              static_cast<unsigned long long>(fastCalls),
              static_cast<unsigned long long>(directCalls));
  return 0;
}
