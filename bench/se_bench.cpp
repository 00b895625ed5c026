// Benchmark of the script runtime (a program, not a test):
//   (a) script objects bound to native pointers, created by script and collected, per second;
//   (b) the cost of one script call into a native function through se, next to the same
//       function as a bare V8 FunctionTemplate callback, and their ratio, in the same run.
// Usage: se_bench [OBJECTS_PER_ROUND] [CALLS_PER_ROUND]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bindings/jsbridge/v8/se.h"

using namespace bench;

namespace {

// ---- (a) bound objects ----------------------------------------------------------------------

struct Thing {
  double payload[4];
};

se::ScriptClass* g_thingClass = nullptr;
int64_t g_finalized = 0;

// The constructor entry: a heap native bound to the object that `new` made.
void thingConstructor(const v8::FunctionCallbackInfo<v8::Value>& info) {
  se::Object* object = se::Object::wrapNewScriptObject(g_thingClass, info.This());
  if (object) object->setPrivateData(new Thing{});
}

void thingFinalize(void* native) {
  delete static_cast<Thing*>(native);
  ++g_finalized;
}

void registerThing(se::Object* global) {
  g_thingClass = se::ScriptClass::create("Thing", global, nullptr, thingConstructor);
  g_thingClass->defineFinalizeFunction(thingFinalize);
  g_thingClass->install();
}

// One round: script makes `count` objects and drops them; a collection finalizes them all.
// Returns objects per second, or a negative number when not every object was finalized.
double objectRound(se::ScriptEngine* engine, int count) {
  const std::string script =
      "for (let i = 0; i < " + std::to_string(count) + "; i++) new Thing(); undefined";
  const int64_t before = g_finalized;
  const Clock::time_point start = Clock::now();
  engine->evalString(script.c_str());
  engine->garbageCollect();
  const double seconds = secondsSince(start);
  if (g_finalized - before != count) return -1;
  return count / seconds;
}

// ---- (b) native calls -----------------------------------------------------------------------

bool addNumbers(se::CallState& state) {
  const se::ValueList& args = state.args();
  if (args.size() < 2) return false;
  state.rval().setNumber(args[0].toNumber() + args[1].toNumber());
  return true;
}
SE_BIND_FUNC(addNumbers)

void bareAddNumbers(const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (info.Length() < 2) return;
  v8::Local<v8::Context> context = info.GetIsolate()->GetCurrentContext();
  const double a = info[0]->NumberValue(context).FromMaybe(0);
  const double b = info[1]->NumberValue(context).FromMaybe(0);
  info.GetReturnValue().Set(a + b);
}

// seNative.add through se::Object::defineFunction; bareNative.add from a FunctionTemplate.
bool defineCallTargets(se::ScriptEngine* engine) {
  se::Object* global = engine->getGlobalObject();
  se::Object* seNative = se::Object::createPlainObject();
  bool ok = seNative->defineFunction("add", addNumbers_entry) &&
            global->setProperty("seNative", se::Value(seNative));
  seNative->decRef();

  v8::Isolate* isolate = engine->getIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = engine->getContext();
  v8::Local<v8::Function> function;
  ok = ok &&
       v8::FunctionTemplate::New(isolate, bareAddNumbers)->GetFunction(context).ToLocal(&function);
  if (!ok) return false;
  v8::Local<v8::Object> bareNative = v8::Object::New(isolate);
  ok = bareNative->Set(context, v8::String::NewFromUtf8Literal(isolate, "add"), function)
           .FromMaybe(false) &&
       context->Global()
           ->Set(context, v8::String::NewFromUtf8Literal(isolate, "bareNative"), bareNative)
           .FromMaybe(false);

  // One loop function per target, so that each call site only ever sees its own function.
  const char* loops =
      "function loopSe(n) { var s = 0; for (var i = 0; i < n; i++) s += seNative.add(i, 1);"
      "  return s; }"
      "function loopBare(n) { var s = 0; for (var i = 0; i < n; i++) s += bareNative.add(i, 1);"
      "  return s; }"
      "function loopOnly(n) { var s = 0; for (var i = 0; i < n; i++) s += i + 1; return s; }";
  return ok && engine->evalString(loops);
}

// Nanoseconds per iteration of `call` (a script expression running `count` iterations);
// negative when the loop's sum is wrong, so the calls did not happen as written.
double callRound(se::ScriptEngine* engine, const std::string& call, int count) {
  se::Value sum;
  const Clock::time_point start = Clock::now();
  const bool ok = engine->evalString(call.c_str(), -1, &sum);
  const double seconds = secondsSince(start);
  const double expected = static_cast<double>(count) * (count + 1) / 2;
  if (!ok || !sum.isNumber() || sum.toNumber() != expected) return -1;
  return seconds * 1e9 / count;
}

}  // namespace

int main(int argc, char** argv) {
  const int objects = positiveArgument(argc, argv, 1, 100000);
  const int calls = positiveArgument(argc, argv, 2, 2000000);

  se::ScriptEngine* engine = se::ScriptEngine::getInstance();
  std::vector<double> objectRates;
  std::vector<double> seCalls;
  std::vector<double> bareCalls;
  std::vector<double> loopOnly;
  bool failed = false;
  {
    QuietStdout quiet;
    if (!engine->init()) {
      std::fprintf(stderr, "se_bench: engine init failed\n");
      return 1;
    }
    registerThing(engine->getGlobalObject());
    if (!defineCallTargets(engine)) {
      std::fprintf(stderr, "se_bench: could not define the call targets\n");
      return 1;
    }

    for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
      const double rate = objectRound(engine, objects);
      failed |= rate < 0;
      if (round >= kWarmupRounds) objectRates.push_back(rate);
    }

    const std::string n = std::to_string(calls);
    // Interleaved, so that drift of the machine touches both sides alike.
    for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
      const double viaSe = callRound(engine, "loopSe(" + n + ")", calls);
      const double viaBare = callRound(engine, "loopBare(" + n + ")", calls);
      const double loop = callRound(engine, "loopOnly(" + n + ")", calls);
      failed |= viaSe < 0 || viaBare < 0 || loop < 0;
      if (round < kWarmupRounds) continue;
      seCalls.push_back(viaSe);
      bareCalls.push_back(viaBare);
      loopOnly.push_back(loop);
    }
    engine->cleanup();
  }
  if (failed) {
    std::fprintf(stderr, "se_bench: a round did not do the work it measures\n");
    return 1;
  }

  const double rate = median(objectRates);
  const double viaSe = median(seCalls);
  const double bare = median(bareCalls);
  const double loop = median(loopOnly);
  std::printf("se benchmark, V8 %s, median of %d rounds after %d warm-up rounds\n\n",
              v8::V8::GetVersion(), kRounds, kWarmupRounds);
  std::printf("%-46s %14s %12s\n", "measure", "per round", "result");
  std::printf("%-46s %14d %12.0f objects/s (%.0f ns each)\n",
              "bound objects: script new + collect + finalize", objects, rate, 1e9 / rate);
  std::printf("%-46s %14d %12.1f ns/call\n", "native add(a, b) through se", calls, viaSe);
  std::printf("%-46s %14d %12.1f ns/call\n", "native add(a, b) as bare FunctionTemplate", calls,
              bare);
  std::printf("%-46s %14d %12.1f ns/iteration\n", "script loop alone (no call)", calls, loop);
  std::printf("%-46s %14s %12.2f x\n", "ratio se / bare", "", viaSe / bare);
  std::printf("%-46s %14s %12.2f x\n", "ratio se / bare, loop subtracted", "",
              (viaSe - loop) / (bare - loop));
  return 0;
}
