// Benchmark of events reaching script (a program, not a test), each against a baseline of the
// same run:
//   (a) one touch (BEGAN) through N scene-graph listeners made by
//       ge.EventListenerTouchOneByOne.create(), each on its own node of the running scene, with a
//       script onTouchBegan that counts and does not claim; baseline: N direct se::Object::call
//       of the same functions with the same arguments and receivers. Goal: at most 2x;
//   (b) one custom event to N script functions added with addCustomListener; baseline: N direct
//       calls of the same functions with the event's script object. Goal: at most 1.5x.
// The rounds of a measure and of its baseline alternate; each figure is a median over the rounds.
// Usage: event_bench [LISTENERS (1000)] [DISPATCHES_PER_ROUND (200)]
#include <cstdio>
#include <string>
#include <vector>

#include "app/ScriptHost.h"
#include "bench/bench_util.h"
#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_conversions.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "bindings/manual/jsb_global.h"
#include "bindings/manual/jsb_node.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/EventCustom.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventTouch.h"
#include "engine/base/ScriptSupport.h"
#include "engine/base/Touch.h"

using namespace bench;

namespace {

constexpr double kTouchGoal = 2.0;
constexpr double kCustomGoal = 1.5;

bool registerEngine(se::Object* global) {
  return js_gale_register_all(global) && js_node_register_all(global) &&
         js_gale_manual_register_all(global);
}

bool eval(se::ScriptEngine* engine, const std::string& script, se::Value* result = nullptr) {
  if (engine->evalString(script.c_str(), -1, result)) return true;
  std::fprintf(stderr, "event_bench: script failed: %s\n", script.c_str());
  return false;
}

// A measure against its baseline, their rounds alternating so the machine's load weighs on both
// alike: seconds per run of each (medians over kRounds after warm-up, `repeat` runs a round) and
// the median of the rounds' ratios.
struct Paired {
  double seconds = -1, baseline = -1, ratio = -1;
};

template <typename Work, typename Baseline>
Paired measurePaired(int repeat, Work&& work, Baseline&& baseline) {
  std::vector<double> works, baselines, ratios;
  auto timed = [repeat](auto& run) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < repeat; ++i) run();
    const double seconds = secondsSince(start) / repeat;
    se::ScriptEngine::getInstance()->pumpMessageLoop();
    return seconds;
  };
  for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
    const double a = timed(work);
    const double b = timed(baseline);
    if (round < kWarmupRounds) continue;
    works.push_back(a);
    baselines.push_back(b);
    ratios.push_back(a / b);
  }
  return Paired{median(works), median(baselines), median(ratios)};
}

// The functions and receivers of a script array of [function, receiver] pairs.
struct Calls {
  std::vector<se::Value> functions;
  std::vector<se::Value> receivers;
};

bool readPairs(se::ScriptEngine* engine, const char* expression, Calls* out) {
  se::Value pairs;
  uint32_t length = 0;
  if (!eval(engine, expression, &pairs) || !pairs.isObject() ||
      !pairs.toObject()->getArrayLength(&length))
    return false;
  for (uint32_t i = 0; i < length; ++i) {
    se::Value pair, function, receiver;
    pairs.toObject()->getArrayElement(i, &pair);
    if (!pair.isObject()) return false;
    pair.toObject()->getArrayElement(0, &function);
    pair.toObject()->getArrayElement(1, &receiver);
    if (!function.isObject()) return false;
    function.toObject()->root();
    out->functions.push_back(function);
    out->receivers.push_back(receiver);
  }
  return true;
}

void callAll(const Calls& calls, const se::ValueList& args) {
  for (size_t i = 0; i < calls.functions.size(); ++i) {
    se::Object* receiver = calls.receivers[i].isObject() ? calls.receivers[i].toObject() : nullptr;
    calls.functions[i].toObject()->call(args, receiver, nullptr);
  }
}

void unrootAll(Calls* calls) {
  for (se::Value& function : calls->functions) function.toObject()->unroot();
}

struct Figures {
  Paired touch, custom;
};

bool measure(se::ScriptEngine* engine, int listeners, int dispatches, Figures* figures) {
  gale::Director* director = gale::Director::getInstance();
  director->setFixedDeltaTime(1.0f / 60.0f);
  const std::string n = std::to_string(listeners);
  if (!eval(
          engine,
          "var scene = new ge.Scene(); ge.Director.getInstance().runWithScene(scene);"
          "var d = ge.Director.getInstance().getEventDispatcher(), touchPairs = [], counted = 0;"
          "function began(t, e) { counted++; return false; }"
          "for (var i = 0; i < " +
              n +
              "; i++) {"
              "  var node = new ge.Node(); node.setLocalZOrder(i % 7); scene.addChild(node);"
              "  var l = ge.EventListenerTouchOneByOne.create(); l.onTouchBegan = began;"
              "  d.addEventListenerWithSceneGraphPriority(l, node); touchPairs.push([began, l]); }"
              "var customPairs = [], heard = 0;"
              "for (var i = 0; i < " +
              n +
              "; i++) {"
              "  var f = function (e) { heard++; };"
              "  d.addCustomListener('bench', f); customPairs.push([f, d]); }"))
    return false;
  director->mainLoop();  // the scene and its nodes enter

  gale::EventDispatcher* dispatcher = director->getEventDispatcher();
  auto* touch = new gale::Touch();
  touch->setTouchInfo(0, 10, 10);
  auto* touchEvent = new gale::EventTouch();
  touchEvent->setTouches({touch});
  // The touch's script object made (and rooted) once, as the first began of a sequence does.
  dispatcher->dispatchEvent(touchEvent);

  Calls touchCalls, customCalls;
  if (!readPairs(engine, "touchPairs", &touchCalls) ||
      !readPairs(engine, "customPairs", &customCalls))
    return false;
  se::ValueList touchArgs(2);
  native_ptr_to_seval<gale::Touch>(touch, &touchArgs[0]);
  native_ptr_to_seval<gale::Event>(touchEvent, &touchArgs[1]);
  figures->touch = measurePaired(
      dispatches,
      [&] {
        touchEvent->setEventCode(gale::EventTouch::EventCode::BEGAN);
        dispatcher->dispatchEvent(touchEvent);
      },
      [&] { callAll(touchCalls, touchArgs); });
  // Each round's dispatches and direct calls reached every handler.
  se::Value counted;
  if (!eval(engine, "counted", &counted) ||
      counted.toNumber() !=
          static_cast<double>(listeners) * (1 + 2.0 * dispatches * (kWarmupRounds + kRounds))) {
    std::fprintf(stderr, "event_bench: the touch reached %g handlers\n", counted.toNumber());
    return false;
  }

  auto* customEvent = new gale::EventCustom("bench");
  se::ValueList customArgs(1);
  native_ptr_to_seval<gale::EventCustom>(customEvent, &customArgs[0]);
  figures->custom = measurePaired(
      dispatches, [&] { dispatcher->dispatchEvent(customEvent); },
      [&] { callAll(customCalls, customArgs); });

  touchEvent->setEventCode(gale::EventTouch::EventCode::CANCELLED);
  dispatcher->dispatchEvent(touchEvent);
  unrootAll(&touchCalls);
  unrootAll(&customCalls);
  touchArgs.clear();
  customArgs.clear();
  touchEvent->release();
  touch->release();
  customEvent->release();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int listeners = positiveArgument(argc, argv, 1, 1000);
  const int dispatches = positiveArgument(argc, argv, 2, 200);

  Figures figures;
  bool ok = false;
  {
    QuietStdout quiet;
    gale::ScriptEngineManager::getInstance()->setScriptEngine(ScriptHost::getInstance());
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(registerEngine);
    if (!engine->start()) {
      std::fprintf(stderr, "event_bench: the script engine did not start\n");
      return 1;
    }
    ok = measure(engine, listeners, dispatches, &figures);
    gale::Director::destroyInstance();
    gale::ScriptEngineManager::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  if (!ok) return 1;

  const double touchRatio = figures.touch.ratio;
  const double customRatio = figures.custom.ratio;
  std::printf("event_bench: median of %d rounds of %d dispatches, %d listeners\n", kRounds,
              dispatches, listeners);
  std::printf("%-62s %12s %12s\n", "measure", "per event", "per listener");
  auto row = [listeners](const char* name, double seconds) {
    std::printf("%-62s %9.1f us %9.1f ns\n", name, seconds * 1e6, seconds * 1e9 / listeners);
  };
  row("touch through scene-graph listeners with script handlers", figures.touch.seconds);
  row("  baseline: direct calls of the same handlers", figures.touch.baseline);
  row("custom event to script functions", figures.custom.seconds);
  row("  baseline: direct calls of the same functions", figures.custom.baseline);
  std::printf("%-62s %8.2f x (goal <= %.1f x) %s\n", "touch / baseline (median of the rounds)",
              touchRatio, kTouchGoal, touchRatio <= kTouchGoal ? "met" : "MISSED");
  std::printf("%-62s %8.2f x (goal <= %.1f x) %s\n",
              "custom event / baseline (median of the rounds)", customRatio, kCustomGoal,
              customRatio <= kCustomGoal ? "met" : "MISSED");
  return 0;
}
