// Benchmark of file downloads (a program, not a test): N files of 64 KiB from a loopback server
//   (a) through the engine's downloader with its default hints (6 tasks at once, temporary file
//       then rename), driven by a frame's update step (the director's scheduler, then the
//       main-thread queue that delivers the downloads' results), next to
//   (b) a bare libcurl multi loop on one thread with 6 transfers in flight, each written to its
//       own file,
// in the same run against the same server. Reported: files per second of each (median of several
// rounds), their ratio, and the main thread's time per task in (a) (the update steps that
// delivered results: the rename into place and the callbacks).
// Usage: download_bench [FILES (200)]
// A round of either side still running after 60 s fails the run (the server is local: a round of
// the default size takes well under a second).
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_util.h"
#include "bench/loopback_server.h"
#include "engine/base/Director.h"
#include "engine/base/MainThread.h"
#include "engine/base/Scheduler.h"
#include "engine/network/Downloader.h"

using namespace bench;

namespace {

constexpr size_t kFileSize = 64 * 1024;
constexpr int kInFlight = 6;
constexpr int kBenchRounds = 5;
constexpr double kRoundLimitSeconds = 60;

size_t writeFile(char* bytes, size_t size, size_t count, void* user) {
  return std::fwrite(bytes, 1, size * count, static_cast<std::FILE*>(user));
}

// Seconds to fetch `files` copies of `url`, 6 at a time; negative (said on stderr) when a transfer
// failed or the round passed its time limit.
double bareCurlSeconds(CURLM* multi, const std::string& url, const std::string& folder, int files) {
  struct Transfer {
    CURL* easy;
    std::FILE* file;
    std::string path;
  };
  int started = 0, finished = 0, failed = 0;
  std::vector<Transfer*> live;
  auto end = [&](Transfer* t) {
    curl_multi_remove_handle(multi, t->easy);
    curl_easy_cleanup(t->easy);
    if (t->file != nullptr) std::fclose(t->file);
    live.erase(std::find(live.begin(), live.end(), t));
    delete t;
  };
  auto add = [&] {
    const std::string path = folder + "bare" + std::to_string(started);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ++started;
    if (file == nullptr) {
      ++failed;
      ++finished;
      return;
    }
    auto* t = new Transfer{curl_easy_init(), file, path};
    live.push_back(t);
    curl_easy_setopt(t->easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(t->easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(t->easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(t->easy, CURLOPT_TIMEOUT, static_cast<long>(kRoundLimitSeconds));
    curl_easy_setopt(t->easy, CURLOPT_WRITEFUNCTION, writeFile);
    curl_easy_setopt(t->easy, CURLOPT_WRITEDATA, t->file);
    curl_easy_setopt(t->easy, CURLOPT_PRIVATE, t);
    curl_multi_add_handle(multi, t->easy);
  };
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kInFlight && started < files; ++i) add();
  while (finished < files && secondsSince(start) < kRoundLimitSeconds) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      const bool transferred = message->data.result == CURLE_OK;
      const std::string path = t->path;
      end(t);
      std::error_code error;
      if (!transferred || std::filesystem::file_size(path, error) != kFileSize) ++failed;
      ++finished;
      while (started < files && started - finished < kInFlight) add();
    }
    if (finished < files) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  const double seconds = secondsSince(start);
  while (!live.empty()) end(live.front());
  if (finished < files) {
    std::fprintf(stderr, "download_bench: the bare loop passed %.0f s\n", kRoundLimitSeconds);
    return -1;
  }
  if (failed > 0) {
    std::fprintf(stderr, "download_bench: %d bare transfer(s) failed or came short\n", failed);
    return -1;
  }
  return seconds;
}

struct EngineRound {
  double seconds = -1;
  double updateSeconds = 0;  // in update steps that delivered results, summed over the round
};

EngineRound engineRound(const std::string& url, const std::string& folder, int files) {
  EngineRound round;
  gale::Scheduler* scheduler = gale::Director::getInstance()->getScheduler();
  gale::network::Downloader downloader;
  int done = 0, failed = 0;
  downloader.setOnFileTaskSuccess([&](const gale::network::DownloadTask&) { ++done; });
  downloader.setOnTaskError(
      [&](const gale::network::DownloadTask&, int, int, const std::string& text) {
        ++done;
        if (failed++ == 0) std::fprintf(stderr, "download_bench: %s\n", text.c_str());
      });
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < files; ++i)
    downloader.createDownloadFileTask(url, folder + "engine" + std::to_string(i));
  while (done < files && secondsSince(start) < kRoundLimitSeconds) {
    const int before = done;
    const Clock::time_point update = Clock::now();
    // A frame's update step: the scheduler, then what the network thread handed over (the
    // downloader's results arrive only through the main-thread queue).
    scheduler->update(0);
    gale::MainThread::runPosted();
    // Steps that delivered nothing are the loop's idle polling, not the tasks' cost.
    if (done != before) round.updateSeconds += secondsSince(update);
  }
  round.seconds = secondsSince(start);
  if (done < files) {
    // The downloader cancels what is left as it goes.
    std::fprintf(stderr, "download_bench: the engine round passed %.0f s (%d of %d files)\n",
                 kRoundLimitSeconds, done, files);
    return EngineRound{};
  }
  return failed == 0 ? round : EngineRound{};
}

}  // namespace

int main(int argc, char** argv) {
  const int files = positiveArgument(argc, argv, 1, 200);
  LoopbackServer server;
  if (!server.start(kFileSize)) {
    std::fprintf(stderr, "download_bench: the loopback server did not start\n");
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/file";
  std::error_code error;
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("download_bench_" + std::to_string(getpid())))
          .string() +
      "/";
  std::filesystem::create_directories(folder, error);

  std::vector<double> bare, engine, perTask;
  bool ok = true;
  {
    QuietStdout quiet;
    CURLM* multi = curl_multi_init();
    for (int round = 0; round < 1 + kBenchRounds && ok; ++round) {  // the first round warms up
      const double bareSeconds = bareCurlSeconds(multi, url, folder, files);
      const EngineRound result = bareSeconds < 0 ? EngineRound{} : engineRound(url, folder, files);
      ok = bareSeconds >= 0 && result.seconds >= 0;
      if (!ok || round == 0) continue;
      bare.push_back(files / bareSeconds);
      engine.push_back(files / result.seconds);
      perTask.push_back(result.updateSeconds / files);
    }
    curl_multi_cleanup(multi);
    gale::Director::destroyInstance();
  }
  server.stop();
  std::filesystem::remove_all(folder, error);
  if (!ok) return 1;

  const double bareRate = median(bare), engineRate = median(engine);
  std::printf("download_bench: %d files of %zu bytes, %d in flight, median of %d rounds\n", files,
              kFileSize, kInFlight, kBenchRounds);
  std::printf("%-58s %10.0f files/s\n", "bare libcurl multi loop", bareRate);
  std::printf("%-58s %10.0f files/s\n", "engine downloader (default hints)", engineRate);
  std::printf("%-58s %10.2f x\n", "ratio engine / bare", engineRate / bareRate);
  std::printf("%-58s %10.1f us\n", "main-thread time per task", median(perTask) * 1e6);
  return 0;
}
