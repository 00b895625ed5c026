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
#include "platform/location/GeoClueSource.h"

extern char** environ;

namespace desktop {

namespace {

// "%f": six decimals, always with a point.
std::string fixed6(double value) {
  if (!std::isfinite(value)) value = 0;
  char buffer[400];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0.000000");
}

const char* openOrClose(int state) { return state == kLocationFix ? "open" : "close"; }

}  // namespace

std::string locationStatusText(int state) {
  return std::string("{\"gpsStat\":\"") + openOrClose(state) + "\",\"errcode\":0}";
}

std::string locationPositionText(int state, double latitude, double longitude) {
  return std::string("{\"gpsStat\":\"") + openOrClose(state) + "\",\"gpsLat\":" + fixed6(latitude) +
         ",\"gpsLng\":" + fixed6(longitude) + ",\"errcode\":" + std::to_string(state) + "}";
}

LocationService::LocationService(LocationSource source) : _source(std::move(source)) {}

LocationService& LocationService::instance() {
  // Never destroyed: the source's thread may still answer while the process ends.
  static auto* service =
      new LocationService([source = std::make_shared<GeoClueSource>()](LocationAnswer answer) {
        source->request(std::move(answer));
      });
  return *service;
}

std::string LocationService::startLocation() {
  uint64_t request = 0;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_now.requesting && _source) {
      _now.requesting = true;
      request = ++_request;
    }
  }
  // Outside the lock: a source may answer at once, on this thread.
  if (request != 0)
    _source([this, request](int state, double latitude, double longitude) {
      finish(request, state, latitude, longitude);
    });
  std::lock_guard<std::mutex> lock(_mutex);
  return locationStatusText(_now.state);
}

std::string LocationService::getLocation() {
  startLocation();
  std::lock_guard<std::mutex> lock(_mutex);
  return locationPositionText(_now.state, _now.latitude, _now.longitude);
}

LocationService::Snapshot LocationService::snapshot() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _now;
}

void LocationService::finish(uint64_t request, int state, double latitude, double longitude) {
  std::lock_guard<std::mutex> lock(_mutex);
  // Only the running request's first answer counts.
  if (!_now.requesting || request != _request) return;
  const bool fix = state == kLocationFix && std::isfinite(latitude) && std::isfinite(longitude);
  if (state == kLocationFix && !fix) state = kLocationUnreadable;
  _now.state = state;
  _now.latitude = fix ? latitude : 0;
  _now.longitude = fix ? longitude : 0;
  _now.requesting = false;
}

bool openLocationSettings() {
  char program[] = "gnome-control-center";
  char panel[] = "location";
  char* argv[] = {program, panel, nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (error != 0) {
    gale::log("Location: no location settings to open (%s: %s)", program, std::strerror(error));
    return false;
  }
  // Reaped in the background, so the settings never linger as a zombie.
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace desktop
