// Benchmark of nodes driven from script (a program, not a test), on the director's frame loop
// without a window, all figures from one process, each the median of several rounds:
//   (a) one frame with N nodes in the running scene, each running a script update callback
//       (scheduleUpdate from script), with a real body (the update moves the node through
//       setPositionX and getPositionX) and with an empty one, against the same N update
//       functions called by a plain loop of v8::Function::Call, and against N native nodes
//       doing the same in a native update;
//   (b) node.getPosition() from script against a bare FunctionTemplate callback that returns an
//       {x, y} made from an ObjectTemplate;
//   (c) one frame with N nodes in the running scene, each holding a script schedule and a
//       scene-graph touch listener, with the host's after-frame refresh of what nodes keep for
//       script (jsb_node_keep) against the same frame without it: what the refresh costs a
//       frame in which nothing changed.
// Usage: node_bench [NODES (10000)] [CALLS (1000000)]
#include <cstdio>
#include <string>
#include <vector>

#include "app/ScriptHost.h"
#include "bench/bench_util.h"
#include "bench/frame_bench_util.h"
#include "bench/script_bench_util.h"
#include "bindings/auto/jsb_gale_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_gale_manual.h"
#include "bindings/manual/jsb_node.h"
#include "bindings/manual/jsb_node_keep.h"
#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerCustom.h"
#include "engine/base/Scheduler.h"
#include "engine/base/ScriptSupport.h"

using namespace bench;

namespace {

double emptyFrame(int frames) {
  gale::Director* director = freshDirector();
  director->runWithScene(gale::Scene::create());
  return medianFrameSeconds(director, frames);
}

double frameWithNativeUpdates(int nodes, int frames) {
  gale::Director* director = freshDirector();
  director->runWithScene(gale::Scene::create());
  director->mainLoop();  // the scene enters
  gale::Scene* scene = director->getRunningScene();
  for (int i = 0; i < nodes; ++i) {
    auto* node = new MovingNode();
    scene->addChild(node);
    node->release();
    node->scheduleUpdate();
  }
  return medianFrameSeconds(director, frames);
}

bool eval(se::ScriptEngine* engine, const std::string& script, se::Value* result = nullptr) {
  if (engine->evalString(script.c_str(), -1, result)) return true;
  std::fprintf(stderr, "node_bench: script failed: %s\n", script.c_str());
  return false;
}

// A running scene of `nodes` nodes whose script updates are scheduled; `update` names the
// function every node gets as its update.
gale::Director* sceneWithScriptUpdates(se::ScriptEngine* engine, int nodes) {
  gale::Director* director = freshDirector();
  if (!eval(engine,
            "var scene = new ge.Scene(); ge.Director.getInstance().runWithScene(scene);"
            "function move(dt) { this.setPositionX(this.getPositionX() + dt); }"
            "function rest(dt) {}"
            "for (var i = 0; i < " +
                std::to_string(nodes) +
                "; i++) { var n = new ge.Node(); n.update = move; scene.addChild(n);"
                " n.scheduleUpdate(); }"))
    return nullptr;
  director->mainLoop();  // the scene enters and its nodes' updates resume
  return director;
}

bool everyNodeMoved(se::ScriptEngine* engine, int nodes) {
  se::Value moved;
  if (eval(engine,
           "scene.getChildren().filter(function (n) { return n.getPositionX() > 0; }).length",
           &moved) &&
      moved.toNumber() == nodes)
    return true;
  std::fprintf(stderr, "node_bench: %g of %d nodes moved\n", moved.toNumber(), nodes);
  return false;
}

// The same frames with the updates made by plain v8::Function::Calls: while on, the nodes'
// script updates are unscheduled and one native per-frame function calls each node's update
// function (looked up when switched on) with the node as receiver and dt as argument, each call
// in a handle scope of its own (as native code calls script).
class PlainCalls {
 public:
  explicit PlainCalls(se::ScriptEngine* engine) : _engine(engine) {}
  ~PlainCalls() { off(); }

  bool on(gale::Director* director) {
    v8::Isolate* isolate = _engine->getIsolate();
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = _engine->getContext();
    se::Value children;
    if (!eval(_engine, "scene.getChildren()", &children) || !children.isObject()) return false;
    uint32_t length = 0;
    children.toObject()->getArrayLength(&length);
    v8::Local<v8::String> key = v8::String::NewFromUtf8Literal(isolate, "update");
    for (uint32_t i = 0; i < length; ++i) {
      se::Value child;
      children.toObject()->getArrayElement(i, &child);
      v8::Local<v8::Object> node = child.toObject()->v8Object();
      v8::Local<v8::Value> update;
      if (!node->Get(context, key).ToLocal(&update) || !update->IsFunction()) return false;
      _receivers.emplace_back(isolate, node);
      _functions.emplace_back(isolate, update.As<v8::Function>());
    }
    if (!eval(_engine, "scene.getChildren().forEach(function (n) { n.unscheduleUpdate(); });"))
      return false;
    _director = director;
    director->getScheduler()->schedulePerFrame([this](float dt) { frame(dt); }, this, 0, false);
    return true;
  }

  bool off() {
    if (!_director) return true;
    _director->getScheduler()->unscheduleUpdate(this);
    _director = nullptr;
    _receivers.clear();
    _functions.clear();
    return !_failed &&
           eval(_engine, "scene.getChildren().forEach(function (n) { n.scheduleUpdate(); });");
  }

 private:
  void frame(float dt) {
    v8::Isolate* isolate = _engine->getIsolate();
    v8::HandleScope scope(isolate);
    v8::Local<v8::Context> context = _engine->getContext();
    for (size_t i = 0; i < _receivers.size(); ++i) {
      v8::HandleScope callScope(isolate);
      v8::Local<v8::Value> argv[1] = {v8::Number::New(isolate, dt)};
      v8::Local<v8::Value> result;
      if (!_functions[i]
               .Get(isolate)
               ->Call(context, _receivers[i].Get(isolate), 1, argv)
               .ToLocal(&result))
        _failed = true;
    }
  }

  se::ScriptEngine* _engine;
  gale::Director* _director = nullptr;
  std::vector<v8::Global<v8::Object>> _receivers;
  std::vector<v8::Global<v8::Function>> _functions;
  bool _failed = false;
};

// Seconds per frame with script updates and with plain calls: many short rounds of the two,
// interleaved (the machine may be busy: both see the same load), medians of each.
constexpr int kPairRounds = 25;
constexpr int kFramesPerPairRound = 8;

bool scriptAgainstPlain(se::ScriptEngine* engine, gale::Director* director, double* script,
                        double* plain) {
  std::vector<double> scriptRounds, plainRounds;
  PlainCalls calls(engine);
  auto timeFrames = [director] {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFramesPerPairRound; ++i) director->mainLoop();
    return secondsSince(start) / kFramesPerPairRound;
  };
  for (int round = 0; round < kWarmupRounds + kPairRounds; ++round) {
    const double s = timeFrames();
    if (!calls.on(director)) return false;
    const double p = timeFrames();
    if (!calls.off()) return false;
    if (round < kWarmupRounds) continue;
    scriptRounds.push_back(s);
    plainRounds.push_back(p);
  }
  *script = median(scriptRounds);
  *plain = median(plainRounds);
  return true;
}

// Seconds per frame of a running scene of `nodes` nodes, each holding a script schedule and a
// touch listener, with and without the after-frame refresh (as the host adds it): interleaved
// rounds, medians of each. False when the refresh does not keep every node's object rooted.
bool keepRefreshFrames(se::ScriptEngine* engine, int nodes, double* with, double* without) {
  gale::Director* director = freshDirector();
  if (!eval(engine,
            "var keepScene = new ge.Scene(); ge.Director.getInstance().runWithScene(keepScene);"
            "var keepDispatcher = ge.Director.getInstance().getEventDispatcher();"
            "function began() { return true; }"
            "for (var i = 0; i < " +
                std::to_string(nodes) +
                "; i++) { var k = new ge.Node(); keepScene.addChild(k);"
                " var l = ge.EventListenerTouchOneByOne.create(); l.onTouchBegan = began;"
                " keepDispatcher.addEventListenerWithSceneGraphPriority(l, k);"
                " k.schedule(rest, 1); }"))
    return false;
  bool refreshing = true;
  gale::EventListenerCustom* refresh = director->getEventDispatcher()->addCustomEventListener(
      gale::Director::EVENT_AFTER_DRAW, [&refreshing](gale::EventCustom*) {
        if (refreshing) jsb::refreshNodeKeeps();
      });
  director->mainLoop();  // the scene enters; the refresh decides every new record
  std::vector<double> withRounds, withoutRounds;
  auto timeFrames = [director] {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFramesPerPairRound; ++i) director->mainLoop();
    return secondsSince(start) / kFramesPerPairRound;
  };
  for (int round = 0; round < kWarmupRounds + kPairRounds; ++round) {
    refreshing = true;
    const double on = timeFrames();
    refreshing = false;
    const double off = timeFrames();
    if (round < kWarmupRounds) continue;
    withRounds.push_back(on);
    withoutRounds.push_back(off);
  }
  director->getEventDispatcher()->removeEventListener(refresh);
  *with = median(withRounds);
  *without = median(withoutRounds);
  engine->garbageCollect();
  const jsb::NodeKeepCounts counts = jsb::nodeKeepCounts();
  if (counts.rooted >= static_cast<std::size_t>(nodes)) return true;
  std::fprintf(stderr, "node_bench: %zu of %d kept nodes rooted\n", counts.rooted, nodes);
  return false;
}

// The bare reference for getPosition: {x, y} from an ObjectTemplate, keys made once.
v8::Global<v8::ObjectTemplate> g_pointTemplate;
v8::Global<v8::String> g_keyX, g_keyY;

void barePoint(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  v8::Local<v8::Object> point;
  if (!g_pointTemplate.Get(isolate)->NewInstance(context).ToLocal(&point)) return;
  point->CreateDataProperty(context, g_keyX.Get(isolate), v8::Number::New(isolate, 3)).Check();
  point->CreateDataProperty(context, g_keyY.Get(isolate), v8::Number::New(isolate, 4)).Check();
  info.GetReturnValue().Set(point);
}

bool defineBarePoint(se::ScriptEngine* engine) {
  v8::Isolate* isolate = engine->getIsolate();
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = engine->getContext();
  g_pointTemplate.Reset(isolate, v8::ObjectTemplate::New(isolate));
  g_keyX.Reset(isolate,
               v8::String::NewFromUtf8Literal(isolate, "x", v8::NewStringType::kInternalized));
  g_keyY.Reset(isolate,
               v8::String::NewFromUtf8Literal(isolate, "y", v8::NewStringType::kInternalized));
  v8::Local<v8::FunctionTemplate> tmpl = v8::FunctionTemplate::New(isolate);
  tmpl->PrototypeTemplate()->Set(isolate, "getPosition",
                                 v8::FunctionTemplate::New(isolate, barePoint));
  v8::Local<v8::Function> ctor;
  v8::Local<v8::Object> instance;
  return tmpl->GetFunction(context).ToLocal(&ctor) &&
         ctor->NewInstance(context).ToLocal(&instance) &&
         context->Global()
             ->Set(context, v8::String::NewFromUtf8Literal(isolate, "bareProbe"), instance)
             .FromMaybe(false);
}

void forgetBarePoint() {
  g_pointTemplate.Reset();
  g_keyX.Reset();
  g_keyY.Reset();
}

// Nanoseconds per iteration of each loop(calls), rounds interleaved, medians after warm-up.
bool nanosPerCall(se::ScriptEngine* engine, const std::vector<std::string>& loops, int calls,
                  std::vector<double>* out) {
  std::vector<std::vector<double>> rounds(loops.size());
  for (int round = 0; round < kWarmupRounds + kRounds; ++round) {
    for (size_t i = 0; i < loops.size(); ++i) {
      se::Value result;
      const Clock::time_point start = Clock::now();
      if (!eval(engine, loops[i] + "(" + std::to_string(calls) + ")", &result) ||
          !result.isNumber())
        return false;
      if (round >= kWarmupRounds) rounds[i].push_back(secondsSince(start) * 1e9 / calls);
    }
  }
  for (const auto& r : rounds) out->push_back(median(r));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int nodes = positiveArgument(argc, argv, 1, 10000);
  const int calls = positiveArgument(argc, argv, 2, 1000000);
  constexpr int kFrames = 60;

  double empty = 0, native = 0, script = 0, scriptEmpty = 0, plain = 0, plainEmpty = 0, idle = 0;
  double getPosition = 0, bareGetPosition = 0, loopOnly = 0;
  double withRefresh = 0, withoutRefresh = 0;
  {
    QuietStdout quiet;
    empty = emptyFrame(kFrames);
    native = frameWithNativeUpdates(nodes, kFrames);

    prepareScriptHost();
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(js_gale_manual_register_all);  // the listener classes
    if (!engine->start()) {
      std::fprintf(stderr, "node_bench: the script engine did not start\n");
      return 1;
    }
    gale::Director* director = sceneWithScriptUpdates(engine, nodes);
    if (!director || !scriptAgainstPlain(engine, director, &script, &plain)) return 1;
    // Every node must have moved on every frame since the scene entered.
    if (!everyNodeMoved(engine, nodes)) return 1;
    if (!eval(engine, "scene.getChildren().forEach(function (n) { n.update = rest; });") ||
        !scriptAgainstPlain(engine, director, &scriptEmpty, &plainEmpty))
      return 1;
    // The same scene without any update: what visiting the nodes costs.
    if (!eval(engine, "scene.getChildren().forEach(function (n) { n.unscheduleUpdate(); });"))
      return 1;
    idle = medianFrameSeconds(director, kFrames);

    std::vector<double> perCall;
    if (!defineBarePoint(engine) ||
        !eval(engine,
              "var probe = new ge.Node(); probe.setPosition(3, 4);"
              "function loopGetPosition(n) { var s = 0;"
              "  for (var i = 0; i < n; i++) s += probe.getPosition().x; return s; }"
              "function loopBareGetPosition(n) { var s = 0;"
              "  for (var i = 0; i < n; i++) s += bareProbe.getPosition().x; return s; }"
              "function loopOnly(n) { var p = { x: 3, y: 4 }, s = 0;"
              "  for (var i = 0; i < n; i++) s += p.x; return s; }") ||
        !nanosPerCall(engine, {"loopGetPosition", "loopBareGetPosition", "loopOnly"}, calls,
                      &perCall))
      return 1;
    getPosition = perCall[0];
    bareGetPosition = perCall[1];
    loopOnly = perCall[2];
    forgetBarePoint();
    if (!keepRefreshFrames(engine, nodes, &withRefresh, &withoutRefresh)) return 1;
    gale::Director::destroyInstance();
    gale::ScriptEngineManager::destroyInstance();  // cleans the script engine up with its host
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  std::printf(
      "node_bench: medians, one process; frames: %d rounds of %d frames (script updates and\n"
      "plain calls: %d interleaved rounds of %d frames each); calls: %d interleaved rounds of %d\n",
      kRounds, kFrames, kPairRounds, kFramesPerPairRound, kRounds, calls);
  std::printf("%-62s %12s %12s\n", "measure", "per frame", "per node");
  auto row = [nodes](const std::string& name, double seconds, double base) {
    std::printf("%-62s %9.2f us %9.2f ns\n", name.c_str(), seconds * 1e6,
                (seconds - base) * 1e9 / nodes);
  };
  const std::string n = std::to_string(nodes);
  std::printf("%-62s %9.2f us %12s\n", "empty frame (running scene, no work)", empty * 1e6, "-");
  row("frame, " + n + " nodes without updates", idle, empty);
  row("frame, " + n + " nodes with native updates", native, empty);
  row("frame, " + n + " script updates (moving body)", script, empty);
  row("frame, " + n + " plain v8::Function::Calls (moving body)", plain, empty);
  row("frame, " + n + " script updates (empty body)", scriptEmpty, empty);
  row("frame, " + n + " plain v8::Function::Calls (empty body)", plainEmpty, empty);
  std::printf("%-62s %10.2f x\n", "ratio script updates / plain calls (moving body)",
              script / plain);
  std::printf("%-62s %10.2f x\n", "ratio script updates / plain calls (empty body)",
              scriptEmpty / plainEmpty);
  std::printf("%-62s %10.2f x\n", "ratio script / native updates (whole frame)", script / native);
  std::printf("%-62s %9.1f ns/call\n", "node.getPosition() from script", getPosition);
  std::printf("%-62s %9.1f ns/call\n", "bare callback: {x, y} from an ObjectTemplate",
              bareGetPosition);
  std::printf("%-62s %9.1f ns/iteration\n", "the same loop reading a plain object", loopOnly);
  std::printf("%-62s %10.2f x\n", "ratio getPosition / bare callback",
              getPosition / bareGetPosition);
  row("frame, " + n + " nodes with a schedule and a listener each", withoutRefresh, empty);
  row("the same with the after-frame refresh of what nodes keep", withRefresh, empty);
  std::printf("%-62s %9.2f us\n", "the refresh per frame (difference of the two)",
              (withRefresh - withoutRefresh) * 1e6);
  return 0;
}
