/*
 * Keeps the latest location result and formats it as JSON for callers that poll. Starting a
 * request gives it a number and hands the source a callback; the answer is brought to the main
 * thread, where it is stored if its number is still the running one. The lock is held for reading
 * and writing that record, but not while the source is called. Opening the desktop's settings is
 * independent of all this.
 */
#include "platform/location/LocationService.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "engine/base/Log.h"
#include "engine/base/MainThread.h"
#include "platform/location/GeoClueSource.h"

extern char** environ;

namespace desktop {

namespace {

// "%f": six decimals, always with a point.
std::string fixed6(double value) {
  // Infinity and NaN have no JSON form, so they are written as 0.
  if (!std::isfinite(value)) value = 0;
  // Room for any double: the largest has 309 digits before the point, and a sign, the point and
  // six decimals make 317.
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0.000000");
}

const char* openOrClose(int state) { return state == kLocationFix ? "open" : "close"; }

}  // namespace

std::string locationStatusText(int state) {
  return std::string("{\"gpsStat\":\"") + openOrClose(state) + "\",\"errcode\":0}";
}

// State 7 at 0, 0 gives {"gpsStat":"close","gpsLat":0.000000,"gpsLng":0.000000,"errcode":7}.
std::string locationPositionText(int state, double latitude, double longitude) {
  return std::string("{\"gpsStat\":\"") + openOrClose(state) + "\",\"gpsLat\":" + fixed6(latitude) +
         ",\"gpsLng\":" + fixed6(longitude) + ",\"errcode\":" + std::to_string(state) + "}";
}

LocationService::LocationService(LocationSource source) : _source(std::move(source)) {}

LocationService& LocationService::instance() {
  // Never destroyed: the source's thread may still answer while the process ends.
  static auto* service =
      new LocationService([source = std::make_shared<GeoClueSource>()](LocationAnswer answer) {
        // Held by shared_ptr because a std::function must be copyable and GeoClueSource is not.
        source->request(std::move(answer));
      });
  return *service;
}

std::string LocationService::startLocation() {
  uint64_t request = 0;
  {
    std::lock_guard<std::mutex> lock(_shared->mutex);
    if (!_shared->now.requesting && _source) {
      _shared->now.requesting = true;
      // Numbers start at 1, which leaves 0 to mean that this call started nothing.
      request = ++_shared->request;
    }
  }
  // Outside the lock: a source may answer at once, on this thread.
  if (request != 0)
    _source([weak = std::weak_ptr<Shared>(_shared), request](int state, double latitude,
                                                             double longitude) {
      // Holds the state weakly, so an answer that comes after the service is gone is dropped.
      auto apply = [weak, request, state, latitude, longitude] {
        if (std::shared_ptr<Shared> shared = weak.lock())
          shared->finish(request, state, latitude, longitude);
      };
      if (gale::MainThread::isCurrent()) {
        apply();
      } else {
        gale::MainThread::post(std::move(apply));
      }
    });
  // Read after the source was called, so a failure reported at once on the main thread is already
  // in this text; otherwise it shows the previous result.
  std::lock_guard<std::mutex> lock(_shared->mutex);
  return locationStatusText(_shared->now.state);
}

std::string LocationService::getLocation() {
  startLocation();
  std::lock_guard<std::mutex> lock(_shared->mutex);
  return locationPositionText(_shared->now.state, _shared->now.latitude, _shared->now.longitude);
}

LocationService::Snapshot LocationService::snapshot() const {
  std::lock_guard<std::mutex> lock(_shared->mutex);
  return _shared->now;
}

void LocationService::Shared::finish(uint64_t answered, int state, double latitude,
                                     double longitude) {
  std::lock_guard<std::mutex> lock(mutex);
  // Only the running request's first answer counts.
  if (!now.requesting || answered != request) return;
  const bool fix = state == kLocationFix && std::isfinite(latitude) && std::isfinite(longitude);
  // A fix with a coordinate that is not finite becomes state 6, and both numbers are stored as 0.
  if (state == kLocationFix && !fix) state = kLocationUnreadable;
  now.state = state;
  now.latitude = fix ? latitude : 0;
  now.longitude = fix ? longitude : 0;
  now.requesting = false;
}

// True means the program was started, not that its panel was shown.
bool openLocationSettings() {
  // Arrays rather than literals, since argv takes pointers to non-const char.
  char program[] = "gnome-control-center";
  char panel[] = "location";
  char* argv[] = {program, panel, nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so errno is not consulted.
  const int error = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (error != 0) {
    gale::log("Location: no location settings to open (%s: %s)", program, std::strerror(error));
    return false;
  }
  // Reaped in the background, so the settings never linger as a zombie.
  std::thread([pid] {
    // Waits again when a signal interrupts it; any other error ends the loop.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace desktop
