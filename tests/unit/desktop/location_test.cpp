// Location: the texts, the request state machine over a stand-in source, and GeoClue on a
// private bus served by tests/tools/geoclue_test_bus.py (fix, refusal, failures, absence).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/MainThread.h"
#include "platform/location/GeoClueSource.h"
#include "platform/location/LocationService.h"
#include "tests/support/server_process.h"

namespace {

using namespace desktop;

TEST(LocationTexts, ExactFormatsWhateverTheLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous ? previous : "C";
  // A locale with a decimal comma, when the machine has one: the texts must not follow it.
  std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  EXPECT_EQ(locationStatusText(0), "{\"gpsStat\":\"open\",\"errcode\":0}");
  EXPECT_EQ(locationStatusText(7), "{\"gpsStat\":\"close\",\"errcode\":0}");
  EXPECT_EQ(locationPositionText(0, 48.1, 11.5),
            "{\"gpsStat\":\"open\",\"gpsLat\":48.100000,\"gpsLng\":11.500000,\"errcode\":0}");
  EXPECT_EQ(locationPositionText(6, 0, 0),
            "{\"gpsStat\":\"close\",\"gpsLat\":0.000000,\"gpsLng\":0.000000,\"errcode\":6}");
  EXPECT_EQ(locationPositionText(0, -33.8688197, 151.2093),
            "{\"gpsStat\":\"open\",\"gpsLat\":-33.868820,\"gpsLng\":151.209300,\"errcode\":0}");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// A source that keeps every answer function it is given, for the test to call.
struct HeldSource {
  std::vector<LocationAnswer> answers;
  LocationSource source() {
    return [this](LocationAnswer answer) { answers.push_back(std::move(answer)); };
  }
};

TEST(LocationService, OneRequestAtATimeAndOneAnswerPerRequest) {
  HeldSource held;
  LocationService service(held.source());
  // Before any request: state 0 at 0, 0; this very call starts a request.
  EXPECT_EQ(service.getLocation(),
            "{\"gpsStat\":\"open\",\"gpsLat\":0.000000,\"gpsLng\":0.000000,\"errcode\":0}");
  ASSERT_EQ(held.answers.size(), 1u);
  EXPECT_EQ(service.startLocation(), "{\"gpsStat\":\"open\",\"errcode\":0}");
  EXPECT_EQ(held.answers.size(), 1u) << "a running request is not started again";

  held.answers[0](kLocationDenied, 1, 2);
  EXPECT_EQ(service.getLocation(),
            "{\"gpsStat\":\"close\",\"gpsLat\":0.000000,\"gpsLng\":0.000000,\"errcode\":7}");
  ASSERT_EQ(held.answers.size(), 2u) << "getLocation after an answer starts the next request";
  // The first request's late second answer, and the old request's answers, change nothing.
  held.answers[0](kLocationFix, 10, 20);
  EXPECT_EQ(service.startLocation(), "{\"gpsStat\":\"close\",\"errcode\":0}");
  EXPECT_EQ(held.answers.size(), 2u);

  held.answers[1](kLocationFix, 48.1, 11.5);
  held.answers[1](kLocationUnreadable, 0, 0);  // a second answer to one request
  LocationService::Snapshot now = service.snapshot();
  EXPECT_EQ(now.state, kLocationFix);
  EXPECT_DOUBLE_EQ(now.latitude, 48.1);
  EXPECT_DOUBLE_EQ(now.longitude, 11.5);
  EXPECT_FALSE(now.requesting);

  // A new request keeps the old fix visible until its own answer, which may be a failure.
  EXPECT_EQ(service.getLocation(),
            "{\"gpsStat\":\"open\",\"gpsLat\":48.100000,\"gpsLng\":11.500000,\"errcode\":0}");
  ASSERT_EQ(held.answers.size(), 3u);
  held.answers[2](kLocationFix, std::nan(""), 3);  // a fix that is not a position
  EXPECT_EQ(service.snapshot().state, kLocationUnreadable);
  EXPECT_EQ(service.snapshot().latitude, 0);
}

// An answer from another thread is applied on the main thread when the director's update runs
// what other threads handed over, never while the game reads; and never half-written.
TEST(LocationService, AnAnswerFromAnotherThreadIsAppliedOnTheMainThreadWhole) {
  HeldSource held;
  LocationService service(held.source());
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      const LocationService::Snapshot now = service.snapshot();
      ASSERT_EQ(now.latitude, now.longitude);  // every answer below has equal coordinates
      std::this_thread::yield();
    }
  });
  for (int i = 1; i <= 300; ++i) {
    service.startLocation();
    LocationAnswer answer = held.answers.back();
    std::thread([answer, i] { answer(kLocationFix, i % 90, i % 90); }).join();
    ASSERT_TRUE(service.snapshot().requesting) << "applied before the main thread took it";
    gale::MainThread::runPosted();
    const LocationService::Snapshot now = service.snapshot();
    ASSERT_FALSE(now.requesting);
    ASSERT_EQ(now.latitude, i % 90);
  }
  stop = true;
  reader.join();
  // An answer that arrives after its service is gone changes nothing.
  LocationAnswer late;
  {
    LocationService gone(held.source());
    gone.startLocation();
    late = held.answers.back();
  }
  std::thread([late] { late(kLocationFix, 1, 1); }).join();
  gale::MainThread::runPosted();
}

// A private system bus with the test's GeoClue service (or none), for as long as it lives.
class TestBus {
 public:
  explicit TestBus(const std::vector<std::string>& answers) {
    _log = testing::TempDir() + "geoclue-" + std::to_string(getpid()) + "-" +
           std::to_string(++s_count) + ".log";
    std::remove(_log.c_str());
    std::vector<std::string> args{
        "/usr/bin/python3", VELQUIST_SOURCE_DIR "/tests/tools/geoclue_test_bus.py", "--log", _log};
    args.insert(args.end(), answers.begin(), answers.end());
    _service.start(args);
    // {"env": {"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=..."}}
    const std::string& line = _service.firstLine();
    const std::string key = "\"DBUS_SYSTEM_BUS_ADDRESS\": \"";
    const size_t start = line.find(key);
    const size_t end = start == std::string::npos ? start : line.find('"', start + key.size());
    if (end != std::string::npos)
      _address = line.substr(start + key.size(), end - start - key.size());
  }
  ~TestBus() {
    _service.stop();
    std::remove(_log.c_str());
  }
  const std::string& address() const { return _address; }
  std::string calls() const {
    std::ifstream file(_log);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  static inline int s_count = 0;
  test_support::ServerProcess _service;
  std::string _address;
  std::string _log;
};

struct Answer {
  int state;
  double latitude, longitude;
};

// One request on the source; its answer, or none within `patience`. The default is a guard,
// not a measure: the D-Bus connection is made on the source's own thread, which a busy machine
// may leave waiting for many seconds; the test's time limit is far above it.
std::optional<Answer> ask(GeoClueSource& source,
                          std::chrono::milliseconds patience = std::chrono::seconds(60)) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Answer> answer;
  };
  auto shared = std::make_shared<Shared>();
  source.request([shared](int state, double latitude, double longitude) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->answer = Answer{state, latitude, longitude};
    shared->changed.notify_all();
  });
  std::unique_lock<std::mutex> lock(shared->mutex);
  shared->changed.wait_for(lock, patience, [&] { return shared->answer.has_value(); });
  return shared->answer;
}

TEST(GeoClueSource, AnswersFromTheLocationService) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  struct Case {
    const char* answer;
    int state;
    double latitude, longitude;
    const char* calls;  // what the service heard, in order
  };
  const Case cases[] = {
      {"fix:48.1,11.5", kLocationFix, 48.1, 11.5,
       "GetClient\nSet DesktopId velquist\nSet RequestedAccuracyLevel 8\n"
       "Start -> fix:48.1,11.5\nStop\n"},
      {"fix:-33.868820,151.2093@0", kLocationFix, -33.86882, 151.2093, nullptr},
      {"deny", kLocationDenied, 0, 0,
       "GetClient\nSet DesktopId velquist\n"
       "Set RequestedAccuracyLevel 8\nStart -> deny\n"},
      {"fail", kLocationStartFailed, 0, 0, nullptr},
      {"bad", kLocationUnreadable, 0, 0,
       "GetClient\nSet DesktopId velquist\n"
       "Set RequestedAccuracyLevel 8\nStart -> bad\nStop\n"},
      {"absent", kLocationNoService, 0, 0, ""},
  };
  for (const Case& c : cases) {
    TestBus bus({c.answer});
    ASSERT_FALSE(bus.address().empty()) << c.answer << ": the test bus did not start";
    GeoClueSource source(bus.address());
    const std::optional<Answer> got = ask(source);
    ASSERT_TRUE(got.has_value()) << c.answer;
    EXPECT_EQ(got->state, c.state) << c.answer;
    EXPECT_DOUBLE_EQ(got->latitude, c.latitude) << c.answer;
    EXPECT_DOUBLE_EQ(got->longitude, c.longitude) << c.answer;
    if (c.calls) {
      EXPECT_EQ(bus.calls(), c.calls) << c.answer;
    }
  }
}

TEST(GeoClueSource, RequestsInTurnAndSilenceAndNoBus) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
  {
    TestBus bus({"deny", "fix:1.5,2.5", "silent"});
    ASSERT_FALSE(bus.address().empty());
    GeoClueSource source(bus.address());
    EXPECT_EQ(ask(source)->state, kLocationDenied);
    const std::optional<Answer> fix = ask(source);
    ASSERT_TRUE(fix.has_value());
    EXPECT_EQ(fix->state, kLocationFix);
    EXPECT_DOUBLE_EQ(fix->latitude, 1.5);
    // A service that starts and never reports: no answer, and the source still ends cleanly.
    EXPECT_FALSE(ask(source, std::chrono::milliseconds(500)).has_value());
  }
  GeoClueSource noBus("unix:path=/nonexistent/velquist-test-bus");
  const std::optional<Answer> none = ask(noBus);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->state, kLocationNoBus);
}

TEST(LocationSettings, StartsTheSettingsPanelFromPathOrSaysItIsAbsent) {
  const char* path = std::getenv("PATH");
  const std::string savedPath = path ? path : "";
  const std::string folder = testing::TempDir() + "settings-" + std::to_string(getpid());
  const std::string opened = folder + "/opened.txt";
  ASSERT_EQ(system(("mkdir -p '" + folder + "/bin' '" + folder + "/empty'").c_str()), 0);
  {
    std::ofstream program(folder + "/bin/gnome-control-center");
    program << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << opened << ".part' && /bin/mv '" << opened
            << ".part' '" << opened << "'\n";
  }
  ASSERT_EQ(chmod((folder + "/bin/gnome-control-center").c_str(), 0700), 0);

  setenv("PATH", (folder + "/bin").c_str(), 1);
  EXPECT_TRUE(openLocationSettings());
  std::string arguments;
  for (int i = 0; i < 500 && arguments.empty(); ++i) {
    std::ifstream file(opened);
    std::getline(file, arguments);
    if (arguments.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(arguments, "location|");

  setenv("PATH", (folder + "/empty").c_str(), 1);
  EXPECT_FALSE(openLocationSettings());
  setenv("PATH", savedPath.c_str(), 1);
  system(("rm -rf '" + folder + "'").c_str());
}

}  // namespace
