// Benchmark of WebSocket messages delivered to script (a program, not a test): 100-byte text
// messages echoed by a loopback server (the npm package ws on Node.js) with M in flight,
//   (a) through WebSocket from script, the director's frame loop running unpaced (every
//       onmessage sends the next message), next to
//   (b) the same echoes through a bare Boost.Beast client on one thread,
// in the same run against the same server, each over one connection kept across rounds.
// Reported: messages per second of each (median of several rounds), their ratio, and the main
// thread's time per delivered message in (a): the scheduler's updates in which messages were
// delivered (where the script handler runs and sends the next message), summed; the unpaced
// loop also runs frames in which nothing arrived, counted in the frames per message.
// Usage: websocket_bench [MESSAGES (20000)] [IN_FLIGHT (100)]
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/websocket_bare_client.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_classtype.h"
#include "bindings/manual/jsb_websocket.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerCustom.h"
#include "engine/base/ScriptSupport.h"
#include "engine/network/WebSocket.h"
#include "tests/support/server_process.h"

using namespace bench;

namespace {

constexpr int kBenchRounds = 5;
constexpr size_t kMessageSize = 100;

// The echo peer of tests/tools/ws_peer.js on Node.js.
bool startEchoServer(test_support::ServerProcess* server) {
  return server->start(
             {VELQUIST_NODE, "-e",
              "require('node_test_server').main(() => "
              "({ ws: require('ws_peer').peer(require('http').createServer()) }))"},
             {{"NODE_PATH", VELQUIST_SOURCE_DIR "/tests/tools:" VELQUIST_NODE_MODULES}}) &&
         server->port("ws") > 0;
}

struct ScriptRound {
  double seconds = -1;
  double updateSeconds = 0;  // in the scheduler's updates that delivered messages
  long deliveringUpdates = 0;
};

bool numberIs(se::Object* object, const char* name, double wanted) {
  se::Value value;
  return object->getProperty(name, &value) && value.toNumber() >= wanted;
}

// Frames run, for the frames-per-message figure.
long g_frames = 0;

void runFramesUntil(se::Object* bench, const char* name, double wanted) {
  gale::Director* director = gale::Director::getInstance();
  while (!numberIs(bench, name, wanted)) {
    director->mainLoop();
    ++g_frames;
  }
}

ScriptRound scriptRound(se::ScriptEngine* engine, se::Object* bench, int messages) {
  ScriptRound round;
  gale::Director* director = gale::Director::getInstance();
  Clock::time_point updateStart;
  auto* before = director->getEventDispatcher()->addCustomEventListener(
      gale::Director::EVENT_BEFORE_UPDATE, [&](gale::EventCustom*) { updateStart = Clock::now(); });
  double delivered = 0;
  auto* after = director->getEventDispatcher()->addCustomEventListener(
      gale::Director::EVENT_AFTER_UPDATE, [&](gale::EventCustom*) {
        const double seconds = secondsSince(updateStart);
        se::Value done;
        bench->getProperty("done", &done);
        if (done.toNumber() == delivered) return;  // a frame in which nothing arrived
        delivered = done.toNumber();
        round.updateSeconds += seconds;
        ++round.deliveringUpdates;
      });
  const Clock::time_point start = Clock::now();
  if (!engine->evalString(("startRound(" + std::to_string(messages) + ");").c_str())) return round;
  runFramesUntil(bench, "done", messages);
  round.seconds = secondsSince(start);
  director->getEventDispatcher()->removeEventListener(before);
  director->getEventDispatcher()->removeEventListener(after);
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  const int messages = positiveArgument(argc, argv, 1, 20000);
  const int inFlight = positiveArgument(argc, argv, 2, 100);

  test_support::ServerProcess server;
  if (!startEchoServer(&server)) {
    std::fprintf(stderr, "websocket_bench: the echo server did not start\n");
    return 1;
  }
  const std::string text(kMessageSize, 'm');
  BareWebSocketClient bare;
  if (!bare.connect("127.0.0.1", server.port("ws"), "/echo")) return 1;

  std::vector<double> bareRates, scriptRates, perMessage, perUpdate;
  {
    QuietStdout quiet;
    gale::ScriptEngineManager::getInstance();  // script events need the manager
    gale::Director::getInstance();
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addBeforeInitHook([] { ClassTypeMap::init(); });
    engine->addAfterCleanupHook([] { ClassTypeMap::destroy(); });
    engine->addModuleRegisterFunction(js_websocket_register_all);
    if (!engine->start()) {
      std::fprintf(stderr, "websocket_bench: the script engine did not start\n");
      return 1;
    }
    const std::string script =
        "var jsb = { registerNativeRef: function () {}, unregisterNativeRef: function () {} };"
        "var bench = { total: 0, sent: 0, done: 0, open: 0, inFlight: " +
        std::to_string(inFlight) + ", text: '" + text +
        "' };"
        "bench.ws = new WebSocket('ws://127.0.0.1:" +
        std::to_string(server.port("ws")) +
        "/echo');"
        "bench.ws.onopen = function () { bench.open = 1; };"
        "bench.ws.onerror = function () { bench.open = -1; };"
        "bench.ws.onclose = function () {};"
        "bench.ws.onmessage = function (event) {"
        "  if (event.data.length === bench.text.length) bench.done++;"
        "  if (bench.sent < bench.total) { bench.sent++; this.send(bench.text); }"
        "};"
        "function startRound(n) {"
        "  bench.total = n; bench.sent = 0; bench.done = 0;"
        "  while (bench.sent < n && bench.sent < bench.inFlight) {"
        "    bench.sent++; bench.ws.send(bench.text);"
        "  }"
        "}";
    se::Value benchValue;
    if (!engine->evalString(script.c_str()) ||
        !engine->getGlobalObject()->getProperty("bench", &benchValue) || !benchValue.isObject()) {
      std::fprintf(stderr, "websocket_bench: the script did not run\n");
      return 1;
    }
    se::Object* bench = benchValue.toObject();
    runFramesUntil(bench, "open", 1);

    for (int round = 0; round < 1 + kBenchRounds; ++round) {  // the first round warms up
      const double bareSeconds = bare.echo(text, messages, inFlight);
      const ScriptRound fromScript = scriptRound(engine, bench, messages);
      if (bareSeconds < 0 || fromScript.seconds < 0) return 1;
      engine->garbageCollect();
      gale::PoolManager::getInstance()->getCurrentPool()->clear();
      if (round == 0) continue;
      bareRates.push_back(messages / bareSeconds);
      scriptRates.push_back(messages / fromScript.seconds);
      perMessage.push_back(fromScript.updateSeconds / messages);
      perUpdate.push_back(static_cast<double>(messages) / fromScript.deliveringUpdates);
    }
    benchValue.setUndefined();
    se::ScriptEngine::destroyInstance();
    gale::ScriptEngineManager::destroyInstance();
    gale::network::WebSocket::closeAllConnections();
    gale::Director::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  bare.close();
  server.stop();

  const double bareRate = median(bareRates), scriptRate = median(scriptRates);
  std::printf("websocket_bench: %d echoes of %zu-byte texts, %d in flight, median of %d rounds\n",
              messages, kMessageSize, inFlight, kBenchRounds);
  std::printf("%-58s %10.0f messages/s\n", "bare Boost.Beast client", bareRate);
  std::printf("%-58s %10.0f messages/s\n", "WebSocket from script, frame loop unpaced", scriptRate);
  std::printf("%-58s %10.2f x\n", "ratio script / bare", scriptRate / bareRate);
  std::printf("%-58s %10.2f us\n", "main-thread time per delivered message",
              median(perMessage) * 1e6);
  std::printf("%-58s %10.1f\n", "messages per update that delivered any", median(perUpdate));
  std::printf("%-58s %10.1f\n", "frames per delivered message (all rounds)",
              static_cast<double>(g_frames) / ((1 + kBenchRounds) * static_cast<double>(messages)));
  return 0;
}
