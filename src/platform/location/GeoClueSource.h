#pragma once

// One location fix from GeoClue2 on the system D-Bus, through GLib's GDBus. Each request, on the
// source's own thread: the service's current owner, a client from its manager (DesktopId
// "velquist", accuracy level 8 = exact), Start; the first LocationUpdated signal from that owner
// for that client names the new Location object, whose Latitude and Longitude are the fix; then
// Stop. Calls and signals never run on the caller's thread, so no frame waits for the bus.
//
// The bus is the system bus as GLib finds it ($DBUS_SYSTEM_BUS_ADDRESS, else the standard
// socket), on a connection of our own (a bus that goes away never ends the process).
//
// GIO is not linked: the first source opens it (gale::SharedLibrary). Where it cannot be opened
// (logged once) the source has no thread, and each request answers at once, on the caller's
// thread, as without a location service (kLocationNoService).

#include <memory>
#include <string>

#include "platform/location/LocationService.h"

namespace desktop {

class GeoClueSource {
 public:
  // `busAddress` "" is the system bus; tests give a private bus's address.
  explicit GeoClueSource(std::string busAddress = "");
  // Cancels what runs and stops the thread.
  ~GeoClueSource();
  GeoClueSource(const GeoClueSource&) = delete;
  GeoClueSource& operator=(const GeoClueSource&) = delete;

  // Starts one request (the caller runs one at a time); `answer` is called at most once, on the
  // source's thread (on the caller's, before this returns, without GIO): the fix (state 0) or a
  // failure state of LocationService.
  void request(LocationAnswer answer);

  struct Worker;

 private:
  std::unique_ptr<Worker> _worker;
};

}  // namespace desktop
