/*
 * Obtains one geographic position per request by talking to a D-Bus service with blocking calls,
 * on a thread that runs its own GLib main loop. A request is queued under a mutex and the loop is
 * woken; the thread then finds the service, sets up a client, subscribes to its signal and starts
 * it. Control goes back to the loop until the signal arrives, whose handler reads both
 * coordinates, stops the client and answers. Progress is kept in one record used on that thread,
 * and a failed step ends the request through the same answering step as a fix.
 */
#include "platform/location/GeoClueSource.h"

#include <gio/gio.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/base/Log.h"
#include "engine/base/ThreadReport.h"
#include "engine/platform/SharedLibrary.h"

namespace desktop {

namespace {

// GDBus, opened at the first location request. Its GObject and GLib functions are found through
// GIO too: dlsym searches the libraries GIO itself depends on. Header macros that call GLib
// (G_VARIANT_TYPE, g_clear_object...) are not used: every call goes through this table.
#define VELQUIST_GIO_FUNCTIONS(X)           \
  X(g_cancellable_new)                      \
  X(g_cancellable_cancel)                   \
  X(g_dbus_address_get_for_bus_sync)        \
  X(g_dbus_connection_new_for_address_sync) \
  X(g_dbus_connection_is_closed)            \
  X(g_dbus_connection_call_sync)            \
  X(g_dbus_connection_signal_subscribe)     \
  X(g_dbus_connection_signal_unsubscribe)   \
  X(g_dbus_error_get_remote_error)          \
  X(g_object_unref)                         \
  X(g_main_context_new)                     \
  X(g_main_context_unref)                   \
  X(g_main_context_invoke)                  \
  X(g_main_context_push_thread_default)     \
  X(g_main_context_pop_thread_default)      \
  X(g_main_loop_new)                        \
  X(g_main_loop_run)                        \
  X(g_main_loop_quit)                       \
  X(g_main_loop_unref)                      \
  X(g_error_free)                           \
  X(g_free)                                 \
  X(g_variant_type_checked_)                \
  X(g_variant_new)                          \
  X(g_variant_new_string)                   \
  X(g_variant_new_uint32)                   \
  X(g_variant_get)                          \
  X(g_variant_get_child_value)              \
  X(g_variant_get_string)                   \
  X(g_variant_get_double)                   \
  X(g_variant_is_of_type)                   \
  X(g_variant_unref)
// A function called through `gio->` has to be in the list above, which makes the members of this
// table.
VELQUIST_DECLARE_LIBRARY_TABLE(GioFunctions, VELQUIST_GIO_FUNCTIONS)
VELQUIST_DEFINE_LIBRARY_TABLE(gioFunctions, GioFunctions, VELQUIST_GIO_FUNCTIONS,
                              VELQUIST_GIO_SONAME, "Location")

constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationInterface = "org.freedesktop.GeoClue2.Location";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kDesktopId = "velquist";
constexpr guint32 kAccuracyExact = 8;
// How long one call may take before the request fails.
constexpr gint kCallTimeoutMs = 10000;

// Owns the GError a GLib call may store through `&error` and frees it at the end of the scope.
// GLib wants the pointer null before a call, so one holder serves a row of calls because the first
// failure ends the row, as in bus() and start().
struct ErrorHolder {
  explicit ErrorHolder(const GioFunctions* functions) : gio(functions) {}
  ~ErrorHolder() {
    if (error) gio->g_error_free(error);
  }
  ErrorHolder(const ErrorHolder&) = delete;
  ErrorHolder& operator=(const ErrorHolder&) = delete;
  const char* message() const { return error && error->message ? error->message : "unknown"; }

  const GioFunctions* gio;
  GError* error = nullptr;
};

}  // namespace

struct GeoClueSource::Worker {
  explicit Worker(const GioFunctions* functions) : gio(functions) {}

  const GioFunctions* gio;
  std::string address;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  // Passed to every blocking call. It is cancelled once, at destruction; from then on calls fail
  // at once instead of waiting.
  GCancellable* cancellable = nullptr;
  std::thread thread;
  // Requests on their way to the worker thread. They pass under this lock rather than inside
  // GLib's own queue, whose futex-based locking the thread sanitizer cannot see.
  std::mutex requestsMutex;
  std::deque<LocationAnswer> requests;

  // Used on the worker thread only.
  GDBusConnection* connection = nullptr;
  // What one request has gathered so far; assigning a fresh Running forgets it all. A subscription
  // of 0 means none is held.
  struct Running {
    LocationAnswer answer;
    std::string owner;
    std::string client;
    guint subscription = 0;
  } running;

  // The order matters. Cancelling first makes a blocking call in progress return, so the thread
  // gets back to its loop soon. The quit is then sent through the context: it waits there as an
  // event even if the thread has not reached g_main_loop_run yet, where a direct quit would be
  // lost.
  ~Worker() {
    gio->g_cancellable_cancel(cancellable);
    gio->g_main_context_invoke(
        context,
        [](gpointer data) -> gboolean {
          auto* worker = static_cast<Worker*>(data);
          worker->gio->g_main_loop_quit(worker->loop);
          return G_SOURCE_REMOVE;
        },
        this);
    // The thread uses the objects below up to its last line, so they are released after it has
    // ended.
    if (thread.joinable()) thread.join();
    if (connection) gio->g_object_unref(connection);
    gio->g_object_unref(cancellable);
    gio->g_main_loop_unref(loop);
    gio->g_main_context_unref(context);
  }

  void run() {
    gale::nameCurrentThread("location");
    // GDBus delivers signals to the context that is the thread's default when it subscribes.
    // Without this push, LocationUpdated would go to the process's default context instead of this
    // loop.
    gio->g_main_context_push_thread_default(context);
    gio->g_main_loop_run(loop);
    // Left over at the end: forget the request without answering.
    endRequest();
    gio->g_main_context_pop_thread_default(context);
  }

  // The connection, made again when the bus went away; null (logged) when there is no bus.
  GDBusConnection* bus() {
    if (connection && !gio->g_dbus_connection_is_closed(connection)) return connection;
    if (connection) gio->g_object_unref(connection);
    // Cleared at once, because the early return below would otherwise leave a pointer to a
    // released connection.
    connection = nullptr;
    ErrorHolder failure(gio);
    std::string where = address;
    if (where.empty()) {
      gchar* found =
          gio->g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancellable, &failure.error);
      if (!found) {
        gale::log("Location: no system bus: %s", failure.message());
        return nullptr;
      }
      where = found;
      gio->g_free(found);
    }
    // The message-bus flag makes GDBus register with the bus (its Hello call), which gives the
    // connection the unique name that replies and signals are sent to.
    connection = gio->g_dbus_connection_new_for_address_sync(
        where.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, &failure.error);
    if (!connection) gale::log("Location: no system bus: %s", failure.message());
    return connection;
  }

  // A call on the bus; its reply (of `replyType`) or null with `failure` set.
  GVariant* call(const std::string& destination, const std::string& path, const char* interface,
                 const char* method, GVariant* parameters, const char* replyType,
                 ErrorHolder* failure) {
    // Needs a successful bus() before it. The call takes over the floating reference of
    // `parameters`, so callers build it in place and do not release it. Without a `replyType` a
    // reply of any shape is accepted.
    return gio->g_dbus_connection_call_sync(
        connection, destination.c_str(), path.c_str(), interface, method, parameters,
        replyType ? gio->g_variant_type_checked_(replyType) : nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, cancellable, &failure->error);
  }

  // A call whose reply is one string or object path ("(s)" or "(o)"), read into `text`.
  bool callForText(const std::string& destination, const std::string& path, const char* interface,
                   const char* method, GVariant* parameters, const char* replyType,
                   std::string* text, ErrorHolder* failure) {
    GVariant* reply = call(destination, path, interface, method, parameters, replyType, failure);
    if (!reply) return false;
    GVariant* inner = gio->g_variant_get_child_value(reply, 0);
    *text = gio->g_variant_get_string(inner, nullptr);
    gio->g_variant_unref(inner);
    gio->g_variant_unref(reply);
    return true;
  }

  bool setClientProperty(const char* name, GVariant* value, ErrorHolder* failure) {
    GVariant* reply =
        call(running.owner, running.client, kProperties, "Set",
             gio->g_variant_new("(ssv)", kClientInterface, name, value), nullptr, failure);
    if (reply) gio->g_variant_unref(reply);
    // The released pointer is compared with null here, not followed.
    return reply != nullptr;
  }

  // Ends the request, then reports. The handler is moved out first because endRequest() wipes
  // `running`, and it is called last, when the subscription is gone and the record is empty again.
  void answer(int state, double latitude = 0, double longitude = 0) {
    LocationAnswer done = std::move(running.answer);
    endRequest();
    if (done) done(state, latitude, longitude);
  }

  void endRequest() {
    if (running.subscription && connection)
      gio->g_dbus_connection_signal_unsubscribe(connection, running.subscription);
    running = Running();
  }

  // Makes up to five calls one after the other, each limited to 10000 ms, so a silent service can
  // hold this thread for nearly 50 s; queued requests wait that long. A request still waiting for
  // its signal is dropped unanswered.
  void start(LocationAnswer done) {
    // Comes before bus(), which may replace the connection: the old subscription has to be removed
    // from the connection it was made on.
    endRequest();
    running.answer = std::move(done);
    if (!bus()) return answer(kLocationNoBus);

    ErrorHolder failure(gio);
    // Calls go to, and signals are taken only from, the process that owns the service now.
    if (!callForText("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetNameOwner", gio->g_variant_new("(s)", kService), "(s)", &running.owner,
                     &failure)) {
      gale::log("Location: no location service on the bus: %s", failure.message());
      return answer(kLocationNoService);
    }
    if (!callForText(running.owner, kManagerPath, kManagerInterface, "GetClient", nullptr, "(o)",
                     &running.client, &failure)) {
      gale::log("Location: the location service gave no client: %s", failure.message());
      return answer(kLocationNoService);
    }
    if (!setClientProperty("DesktopId", gio->g_variant_new_string(kDesktopId), &failure) ||
        !setClientProperty("RequestedAccuracyLevel", gio->g_variant_new_uint32(kAccuracyExact),
                           &failure)) {
      gale::log("Location: the location client cannot be set up: %s", failure.message());
      return answer(kLocationNoService);
    }

    // Subscribed before Start, so an update sent right after it is not missed. The handler cannot
    // run in the middle of this method, as signals are dispatched by the loop this thread returns
    // to.
    running.subscription = gio->g_dbus_connection_signal_subscribe(
        connection, running.owner.c_str(), kClientInterface, "LocationUpdated",
        running.client.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Worker::onLocationUpdated, this,
        nullptr);
    GVariant* started =
        call(running.owner, running.client, kClientInterface, "Start", nullptr, nullptr, &failure);
    if (!started) {
      // The remote name is null when the error did not come from the other side, a timeout for
      // example. AccessDenied gives state 7, anything else state 2.
      gchar* remote = failure.error ? gio->g_dbus_error_get_remote_error(failure.error) : nullptr;
      const bool denied =
          remote && std::strcmp(remote, "org.freedesktop.DBus.Error.AccessDenied") == 0;
      gio->g_free(remote);
      gale::log("Location: the location service %s", denied ? "refused access" : "failed to start");
      return answer(denied ? kLocationDenied : kLocationStartFailed);
    }
    // Start worked, but there is no answer yet: the request stays in `running` until
    // locationUpdated() completes it.
    gio->g_variant_unref(started);
  }

  static void onLocationUpdated(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant* parameters, gpointer data) {
    static_cast<Worker*>(data)->locationUpdated(parameters);
  }

  // Runs on the worker thread, from its loop. A signal whose arguments are not two object paths is
  // skipped, and the request goes on waiting.
  void locationUpdated(GVariant* parameters) {
    if (!running.answer ||
        !gio->g_variant_is_of_type(parameters, gio->g_variant_type_checked_("(oo)")))
      return;
    // One report per request: nothing more is heard from this one.
    gio->g_dbus_connection_signal_unsubscribe(connection, running.subscription);
    // Zeroed so that endRequest(), reached through answer(), does not unsubscribe a second time.
    running.subscription = 0;
    const gchar* newPath = nullptr;
    // The & formats lend pointers into `parameters` instead of copying; the first path is passed
    // over and the second names the new location.
    gio->g_variant_get(parameters, "(&o&o)", nullptr, &newPath);
    const std::string location = newPath ? newPath : "/";
    double latitude = 0, longitude = 0;
    // Longitude is asked for only after Latitude was read. A pair such as 48.5 and 200 fails the
    // range check and is reported as unreadable, without its numbers.
    const bool read = readCoordinate(location, "Latitude", &latitude) &&
                      readCoordinate(location, "Longitude", &longitude) &&
                      std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180;
    // Stop is sent after a good or a bad reading, and before answer(), which clears the owner and
    // client it is addressed to. Its own failure does not change the result.
    ErrorHolder ignored(gio);
    GVariant* stopped =
        call(running.owner, running.client, kClientInterface, "Stop", nullptr, nullptr, &ignored);
    if (stopped) gio->g_variant_unref(stopped);
    if (!read) {
      gale::log("Location: the new location cannot be read");
      return answer(kLocationUnreadable);
    }
    answer(kLocationFix, latitude, longitude);
  }

  bool readCoordinate(const std::string& path, const char* name, double* value) {
    ErrorHolder failure(gio);
    GVariant* reply = call(running.owner, path, kProperties, "Get",
                           gio->g_variant_new("(ss)", kLocationInterface, name), "(v)", &failure);
    if (!reply) return false;
    GVariant* inner = nullptr;
    gio->g_variant_get(reply, "(v)", &inner);
    // G_VARIANT_TYPE_DOUBLE is a plain cast of a constant string, so unlike G_VARIANT_TYPE it
    // needs no function from the table.
    const bool ok = inner && gio->g_variant_is_of_type(inner, G_VARIANT_TYPE_DOUBLE);
    if (ok) *value = gio->g_variant_get_double(inner);
    if (inner) gio->g_variant_unref(inner);
    gio->g_variant_unref(reply);
    // `*value` may already hold an infinity or NaN when this returns false, so callers use it only
    // after true.
    return ok && std::isfinite(*value);
  }
};

GeoClueSource::GeoClueSource(std::string busAddress) {
  // Without GIO (logged once) there is no worker: every request answers as without a location
  // service.
  const GioFunctions* gio = gioFunctions();
  if (gio == nullptr) return;
  _worker = std::make_unique<Worker>(gio);
  _worker->address = std::move(busAddress);
  _worker->context = gio->g_main_context_new();
  _worker->loop = gio->g_main_loop_new(_worker->context, FALSE);
  _worker->cancellable = gio->g_cancellable_new();
  // Started last, because run() uses the context and loop at once. The raw pointer holds, as
  // ~Worker joins the thread.
  _worker->thread = std::thread([worker = _worker.get()] { worker->run(); });
}

// Defined here, where Worker is a complete type, as unique_ptr needs to delete it; ~Worker does
// the stopping.
GeoClueSource::~GeoClueSource() = default;

void GeoClueSource::request(LocationAnswer answer) {
  if (!_worker) {
    if (answer) answer(kLocationNoService, 0, 0);
    return;
  }
  {
    // Queued before the wake-up is sent, so the callback finds it.
    std::lock_guard<std::mutex> lock(_worker->requestsMutex);
    _worker->requests.push_back(std::move(answer));
  }
  // One wake-up per request; each takes the oldest request waiting.
  _worker->gio->g_main_context_invoke(
      _worker->context,
      [](gpointer data) -> gboolean {
        auto* worker = static_cast<Worker*>(data);
        LocationAnswer next;
        {
          std::lock_guard<std::mutex> lock(worker->requestsMutex);
          if (worker->requests.empty()) return G_SOURCE_REMOVE;
          next = std::move(worker->requests.front());
          worker->requests.pop_front();
        }
        // Called with the lock released: start() can block for seconds, and request() would hold
        // up its caller for as long.
        worker->start(std::move(next));
        return G_SOURCE_REMOVE;
      },
      _worker.get());
}

}  // namespace desktop
