// Benchmark of armature events reaching script (a program, not a test). In one run: EVENTS event
// objects handed by the kit to an armature display whose event callback is a script function
// (each event borrowed from its pool, queued by the armature on its clock's event queue, and
// delivered by the queue's pass: wrapped for script, handed to the display, pooled and unbound,
// as a tick does), against calling the same script function from C++ with a fresh plain object.
// Every figure is the median of several rounds.
// Usage: dragonbones_event_bench [EVENTS_PER_ROUND (20000)]
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/script_bench_util.h"
#include "bindings/auto/jsb_gale_dragonbones_auto.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_dragonbones_manual.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "kits/dragonbones/Armature.h"
#include "kits/dragonbones/EventObject.h"
#include "kits/dragonbones/EventQueue.h"
#include "kits/dragonbones/GEArmatureDisplay.h"
#include "kits/dragonbones/WorldClock.h"

using namespace bench;

namespace {

// A skeleton of one bone and no slots is all an armature display needs to receive events.
const char* const kSkeleton =
    "{\"name\": \"bench\", \"version\": \"5.5\", \"frameRate\": 24, \"armature\": [{\"name\": "
    "\"hero\", \"bone\": [{\"name\": \"root\"}]}]}";

bool registerDragonBones(se::Object* global) {
  return js_gale_dragonbones_register_all(global) && js_dragonbones_manual_register_all(global);
}

// The display's armature is on `clock`: each event goes through the clock's queue.
double deliverThroughDisplay(dragonBones::GEArmatureDisplay* display,
                             dragonBones::WorldClock& clock, int events) {
  dragonBones::Armature* armature = display->getArmature();
  dragonBones::EventQueue& queue = clock._eventQueue();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < events; ++i) {
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    auto* event = dragonBones::BaseObject::borrowObject<dragonBones::EventObject>();
    event->type = dragonBones::EventObject::FRAME_EVENT;
    event->name = "hit";
    event->armature = armature;
    armature->_bufferEvent(event);
    queue.deliver();
  }
  return secondsSince(start) / events;
}

double callDirectly(se::Object* function, int events) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < events; ++i) {
    v8::HandleScope scope(se::ScriptEngine::getInstance()->getIsolate());
    se::Object* plain = se::Object::createPlainObject();
    function->call({se::Value(plain)}, nullptr);
    plain->decRef();
  }
  return secondsSince(start) / events;
}

}  // namespace

int main(int argc, char** argv) {
  const int events = positiveArgument(argc, argv, 1, 20000);
  std::vector<double> eventRounds, directRounds;
  int delivered = 0;
  {
    QuietStdout quiet;
    prepareScriptHost();
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(registerDragonBones);
    if (!engine->start()) return 1;
    v8::HandleScope scope(engine->getIsolate());
    engine->getGlobalObject()->setProperty("__skeleton", se::Value(kSkeleton));
    se::Value display, function;
    engine->evalString(
        "var seen = 0; function onEvent(e) { if (e) seen++; }"
        "var factory = dragonBones.GEFactory.getFactory();"
        "factory.parseDragonBonesData(__skeleton);"
        "var display = factory.buildArmatureDisplay('hero');"
        "display.setEventCallback(onEvent);",
        -1, nullptr, "bench.js");
    engine->getGlobalObject()->getProperty("display", &display);
    engine->getGlobalObject()->getProperty("onEvent", &function);
    if (!display.isObject() || !function.isObject()) return 1;
    auto* native = dynamic_cast<dragonBones::GEArmatureDisplay*>(
        static_cast<gale::Ref*>(display.toObject()->getPrivateData()));
    if (native == nullptr || native->getArmature() == nullptr) return 1;
    dragonBones::WorldClock clock;
    clock.add(native->getArmature());
    for (int round = -kWarmupRounds; round < kRounds; ++round) {
      const double viaDisplay = deliverThroughDisplay(native, clock, events);
      const double direct = callDirectly(function.toObject(), events);
      if (round >= 0) {
        eventRounds.push_back(viaDisplay);
        directRounds.push_back(direct);
      }
      gale::PoolManager::getInstance()->getCurrentPool()->clear();
    }
    se::Value seen;
    engine->getGlobalObject()->getProperty("seen", &seen);
    delivered = seen.toInt32();
    clock.clear();
    engine->cleanup();
  }
  const double eventUs = median(eventRounds) * 1e6, directUs = median(directRounds) * 1e6;
  std::printf("%d events per round, median of %d rounds (%d delivered events seen by script)\n",
              events, kRounds, delivered);
  std::printf("%-58s %10s\n", "", "us/event");
  std::printf("%-58s %10.3f\n", "event object delivered to the display's script callback", eventUs);
  std::printf("%-58s %10.3f\n", "the same function called from C++ with a fresh plain object",
              directUs);
  std::printf("ratio (delivered / direct): %.2f (goal <= 2)\n", eventUs / directUs);
  return 0;
}
