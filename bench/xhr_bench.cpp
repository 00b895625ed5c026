// Benchmark of HTTP requests made from script (a program, not a test): N GETs of 1 KiB from a
// loopback server with M in flight,
//   (a) through XMLHttpRequest from script, the director's frame loop running unpaced (each
//       onload starts the next request), next to
//   (b) the same transfers made by a bare libcurl multi loop on one thread,
// in the same run against the same server. Reported: requests per second of each (median of
// several rounds), their ratio, and the main thread's time per completed response in (a) (the
// scheduler's update, where answers are delivered and the script handlers run).
// Usage: xhr_bench [REQUESTS (1000)] [IN_FLIGHT (50)]
#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "bench/loopback_server.h"
#include "bindings/jsbridge/v8/se.h"
#include "bindings/manual/jsb_xmlhttprequest.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Director.h"
#include "engine/base/EventDispatcher.h"
#include "engine/base/EventListenerCustom.h"
#include "engine/network/HttpClient.h"

using namespace bench;

namespace {

constexpr size_t kBodySize = 1024;
constexpr int kBenchRounds = 5;

size_t keep(char* bytes, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(bytes, size * count);
  return size * count;
}

// The bare loop: the same options the engine's client sets that matter on loopback. Its multi
// handle lives across rounds, like the client's, so both reuse warm connections.
double bareCurlSeconds(CURLM* multi, const std::string& url, int requests, int inFlight) {
  struct Transfer {
    CURL* easy;
    std::string headers, body;
  };
  int started = 0, finished = 0;
  auto add = [&] {
    auto* t = new Transfer{curl_easy_init(), {}, {}};
    curl_easy_setopt(t->easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(t->easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(t->easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(t->easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(t->easy, CURLOPT_HEADERFUNCTION, keep);
    curl_easy_setopt(t->easy, CURLOPT_HEADERDATA, &t->headers);
    curl_easy_setopt(t->easy, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(t->easy, CURLOPT_WRITEDATA, &t->body);
    curl_easy_setopt(t->easy, CURLOPT_PRIVATE, t);
    curl_multi_add_handle(multi, t->easy);
    ++started;
  };
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < inFlight && started < requests; ++i) add();
  while (finished < requests) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      Transfer* t = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      if (t->body.size() != kBodySize) std::fprintf(stderr, "xhr_bench: short body\n");
      delete t;
      ++finished;
      if (started < requests) add();
    }
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  return secondsSince(start);
}

struct ScriptRound {
  double seconds = -1;
  double updateSeconds = 0;  // in the scheduler's update, summed over the round
};

// Requests from script with the frame loop unpaced; each onload starts the next request.
ScriptRound scriptRound(se::ScriptEngine* engine, const std::string& url, int requests,
                        int inFlight) {
  ScriptRound round;
  gale::Director* director = gale::Director::getInstance();
  Clock::time_point updateStart;
  auto* before = director->getEventDispatcher()->addCustomEventListener(
      gale::Director::EVENT_BEFORE_UPDATE, [&](gale::EventCustom*) { updateStart = Clock::now(); });
  auto* after = director->getEventDispatcher()->addCustomEventListener(
      gale::Director::EVENT_AFTER_UPDATE,
      [&](gale::EventCustom*) { round.updateSeconds += secondsSince(updateStart); });
  const std::string script =
      "var bench = { total: " + std::to_string(requests) +
      ", started: 0, done: 0, bytes: 0 };"
      "function next() {"
      "  if (bench.started >= bench.total) return;"
      "  bench.started++;"
      "  var xhr = new XMLHttpRequest();"
      "  xhr.open('GET', '" +
      url +
      "');"
      "  xhr.onload = function () { bench.bytes += this.responseText.length; bench.done++;"
      "    next(); };"
      "  xhr.send();"
      "}";
  const Clock::time_point start = Clock::now();
  if (!engine->evalString(script.c_str()) ||
      !engine->evalString(
          ("for (var i = 0; i < " + std::to_string(inFlight) + "; i++) next();").c_str()))
    return round;
  se::Value bench, done;
  engine->getGlobalObject()->getProperty("bench", &bench);
  for (;;) {
    director->mainLoop();
    if (bench.toObject()->getProperty("done", &done) && done.toNumber() >= requests) break;
  }
  round.seconds = secondsSince(start);
  se::Value bytes;
  bench.toObject()->getProperty("bytes", &bytes);
  if (bytes.toNumber() != static_cast<double>(requests) * kBodySize)
    std::fprintf(stderr, "xhr_bench: %g bytes arrived\n", bytes.toNumber());
  director->getEventDispatcher()->removeEventListener(before);
  director->getEventDispatcher()->removeEventListener(after);
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = positiveArgument(argc, argv, 1, 1000);
  const int inFlight = positiveArgument(argc, argv, 2, 50);

  LoopbackServer server;
  if (!server.start(kBodySize)) {
    std::fprintf(stderr, "xhr_bench: the loopback server did not start\n");
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/data";

  std::vector<double> bare, fromScript, perResponse;
  {
    QuietStdout quiet;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addModuleRegisterFunction(js_xmlhttprequest_register_all);
    if (!engine->start()) {
      std::fprintf(stderr, "xhr_bench: the script engine did not start\n");
      return 1;
    }
    gale::Director::getInstance();
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 100L);
    for (int round = 0; round < 1 + kBenchRounds; ++round) {  // the first round warms up
      const double bareSeconds = bareCurlSeconds(multi, url, requests, inFlight);
      const ScriptRound script = scriptRound(engine, url, requests, inFlight);
      if (script.seconds < 0) return 1;
      engine->garbageCollect();
      gale::PoolManager::getInstance()->getCurrentPool()->clear();
      if (round == 0) continue;
      bare.push_back(requests / bareSeconds);
      fromScript.push_back(requests / script.seconds);
      perResponse.push_back(script.updateSeconds / requests);
    }
    curl_multi_cleanup(multi);
    gale::network::HttpClient::destroyInstance();
    se::ScriptEngine::destroyInstance();
    gale::Director::destroyInstance();
    gale::PoolManager::getInstance()->getCurrentPool()->clear();
  }
  server.stop();

  const double bareRate = median(bare), scriptRate = median(fromScript);
  std::printf("xhr_bench: %d GETs of %zu bytes, %d in flight, median of %d rounds\n", requests,
              kBodySize, inFlight, kBenchRounds);
  std::printf("%-58s %10.0f requests/s\n", "bare libcurl multi loop", bareRate);
  std::printf("%-58s %10.0f requests/s\n", "XMLHttpRequest from script, frame loop unpaced",
              scriptRate);
  std::printf("%-58s %10.2f x\n", "ratio script / bare", scriptRate / bareRate);
  std::printf("%-58s %10.1f us\n", "main-thread time per completed response",
              median(perResponse) * 1e6);
  return 0;
}
