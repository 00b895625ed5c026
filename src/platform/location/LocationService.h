#pragma once

// The player's position for the game: one request at a time for one fix, a state number and the
// last position, and the two JSON texts scripts poll. The request runs on a source (GeoClue on
// the system bus, see GeoClueSource) that answers at most once, on its own thread. An answer
// from another thread is applied on the main thread at the director's next update (handed over
// through gale::MainThread), so what a script reads never changes while it runs; an answer given
// at once on the main thread (no location service) applies at once. State and position are read
// and written under one lock, so a text never shows half of a result.
//
// States: 0 a fix arrived (also before any request, with position 0, 0); 1 no system bus;
// 2 the source failed to start; 5 no location service or no client from it; 6 the fix could
// not be read; 7 access denied. 3 and 4 are not produced here. Every failure leaves position
// 0, 0. A new request that starts well leaves the previous state and position visible until its
// own answer arrives.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace desktop {

enum LocationState : int {
  kLocationFix = 0,
  kLocationNoBus = 1,
  kLocationStartFailed = 2,
  kLocationNoService = 5,
  kLocationUnreadable = 6,
  kLocationDenied = 7,
};

// {"gpsStat":"open"|"close","errcode":0}: "open" for state 0; errcode is always 0 here.
std::string locationStatusText(int state);
// {"gpsStat":...,"gpsLat":%f,"gpsLng":%f,"errcode":state}, independent of the C locale.
std::string locationPositionText(int state, double latitude, double longitude);

// The answer of a source: a state and, for kLocationFix, the position.
using LocationAnswer = std::function<void(int state, double latitude, double longitude)>;
// Starts one request; calls the answer at most once, on any thread.
using LocationSource = std::function<void(LocationAnswer answer)>;

class LocationService {
 public:
  explicit LocationService(LocationSource source);

  // The game's service, over GeoClue on the system bus.
  static LocationService& instance();

  // Starts a request unless one runs; the status text of the state as it now is.
  std::string startLocation();
  // startLocation, then the position text.
  std::string getLocation();

  // What the texts are made of, read under the lock.
  struct Snapshot {
    int state = kLocationFix;
    double latitude = 0;
    double longitude = 0;
    bool requesting = false;
  };
  Snapshot snapshot() const;

 private:
  // Shared with answers on their way to the main thread, which may arrive after the service.
  struct Shared {
    std::mutex mutex;
    Snapshot now;
    uint64_t request = 0;  // the running request's number (counts every request)
    void finish(uint64_t request, int state, double latitude, double longitude);
  };

  LocationSource _source;
  std::shared_ptr<Shared> _shared = std::make_shared<Shared>();
};

// Opens the desktop's location settings (gnome-control-center, found through PATH, started
// directly with a fixed argument list). False, with a debug line, when it is not there.
bool openLocationSettings();

}  // namespace desktop
