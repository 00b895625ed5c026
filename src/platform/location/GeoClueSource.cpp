#include "platform/location/GeoClueSource.h"

#include <gio/gio.h>

#include <cmath>
#include <thread>
#include <utility>

#include "engine/base/Log.h"

namespace desktop {

namespace {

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

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() { g_clear_error(&error); }
  const char* message() const { return error && error->message ? error->message : "unknown"; }
};

}  // namespace

struct GeoClueSource::Worker {
  std::string address;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GCancellable* cancellable = nullptr;
  std::thread thread;

  // Used on the worker thread only.
  GDBusConnection* connection = nullptr;
  struct Running {
    LocationAnswer answer;
    std::string owner;
    std::string client;
    guint subscription = 0;
  } running;

  ~Worker() {
    g_cancellable_cancel(cancellable);
    g_main_context_invoke(
        context,
        [](gpointer data) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        loop);
    if (thread.joinable()) thread.join();
    if (connection) g_object_unref(connection);
    g_object_unref(cancellable);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  void run() {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    // Left over at the end: forget the request without answering.
    endRequest();
    g_main_context_pop_thread_default(context);
  }

  // The connection, made again when the bus went away; null (logged) when there is no bus.
  GDBusConnection* bus() {
    if (connection && !g_dbus_connection_is_closed(connection)) return connection;
    g_clear_object(&connection);
    ErrorHolder failure;
    gchar* where = address.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancellable,
                                                                     &failure.error)
                                   : g_strdup(address.c_str());
    if (!where) {
      gale::log("Location: no system bus: %s", failure.message());
      return nullptr;
    }
    connection = g_dbus_connection_new_for_address_sync(
        where,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, &failure.error);
    g_free(where);
    if (!connection) gale::log("Location: no system bus: %s", failure.message());
    return connection;
  }

  // A call on the bus; its reply (of `replyType`) or null with `failure` set.
  GVariant* call(const std::string& destination, const std::string& path, const char* interface,
                 const char* method, GVariant* parameters, const char* replyType,
                 ErrorHolder* failure) {
    return g_dbus_connection_call_sync(
        connection, destination.c_str(), path.c_str(), interface, method, parameters,
        replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kCallTimeoutMs, cancellable, &failure->error);
  }

  // A call whose reply is one string or object path ("(s)" or "(o)"), read into `text`.
  bool callForText(const std::string& destination, const std::string& path, const char* interface,
                   const char* method, GVariant* parameters, const char* replyType,
                   std::string* text, ErrorHolder* failure) {
    GVariant* reply = call(destination, path, interface, method, parameters, replyType, failure);
    if (!reply) return false;
    GVariant* inner = g_variant_get_child_value(reply, 0);
    *text = g_variant_get_string(inner, nullptr);
    g_variant_unref(inner);
    g_variant_unref(reply);
    return true;
  }

  bool setClientProperty(const char* name, GVariant* value, ErrorHolder* failure) {
    GVariant* reply = call(running.owner, running.client, kProperties, "Set",
                           g_variant_new("(ssv)", kClientInterface, name, value), nullptr, failure);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }

  void answer(int state, double latitude = 0, double longitude = 0) {
    LocationAnswer done = std::move(running.answer);
    endRequest();
    if (done) done(state, latitude, longitude);
  }

  void endRequest() {
    if (running.subscription && connection)
      g_dbus_connection_signal_unsubscribe(connection, running.subscription);
    running = Running();
  }

  void start(LocationAnswer done) {
    endRequest();
    running.answer = std::move(done);
    if (!bus()) return answer(kLocationNoBus);

    ErrorHolder failure;
    // Calls go to, and signals are taken only from, the process that owns the service now.
    if (!callForText("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetNameOwner", g_variant_new("(s)", kService), "(s)", &running.owner,
                     &failure)) {
      gale::log("Location: no location service on the bus: %s", failure.message());
      return answer(kLocationNoService);
    }
    if (!callForText(running.owner, kManagerPath, kManagerInterface, "GetClient", nullptr, "(o)",
                     &running.client, &failure)) {
      gale::log("Location: the location service gave no client: %s", failure.message());
      return answer(kLocationNoService);
    }
    if (!setClientProperty("DesktopId", g_variant_new_string(kDesktopId), &failure) ||
        !setClientProperty("RequestedAccuracyLevel", g_variant_new_uint32(kAccuracyExact),
                           &failure)) {
      gale::log("Location: the location client cannot be set up: %s", failure.message());
      return answer(kLocationNoService);
    }

    running.subscription = g_dbus_connection_signal_subscribe(
        connection, running.owner.c_str(), kClientInterface, "LocationUpdated",
        running.client.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Worker::onLocationUpdated, this,
        nullptr);
    GVariant* started =
        call(running.owner, running.client, kClientInterface, "Start", nullptr, nullptr, &failure);
    if (!started) {
      gchar* remote = failure.error ? g_dbus_error_get_remote_error(failure.error) : nullptr;
      const bool denied =
          remote && g_strcmp0(remote, "org.freedesktop.DBus.Error.AccessDenied") == 0;
      g_free(remote);
      gale::log("Location: the location service %s", denied ? "refused access" : "failed to start");
      return answer(denied ? kLocationDenied : kLocationStartFailed);
    }
    g_variant_unref(started);
  }

  static void onLocationUpdated(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar*, GVariant* parameters, gpointer data) {
    static_cast<Worker*>(data)->locationUpdated(parameters);
  }

  void locationUpdated(GVariant* parameters) {
    if (!running.answer || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oo)"))) return;
    // One report per request: nothing more is heard from this one.
    g_dbus_connection_signal_unsubscribe(connection, running.subscription);
    running.subscription = 0;
    const gchar* newPath = nullptr;
    g_variant_get(parameters, "(&o&o)", nullptr, &newPath);
    const std::string location = newPath ? newPath : "/";
    double latitude = 0, longitude = 0;
    const bool read = readCoordinate(location, "Latitude", &latitude) &&
                      readCoordinate(location, "Longitude", &longitude) &&
                      std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180;
    ErrorHolder ignored;
    GVariant* stopped =
        call(running.owner, running.client, kClientInterface, "Stop", nullptr, nullptr, &ignored);
    if (stopped) g_variant_unref(stopped);
    if (!read) {
      gale::log("Location: the new location cannot be read");
      return answer(kLocationUnreadable);
    }
    answer(kLocationFix, latitude, longitude);
  }

  bool readCoordinate(const std::string& path, const char* name, double* value) {
    ErrorHolder failure;
    GVariant* reply = call(running.owner, path, kProperties, "Get",
                           g_variant_new("(ss)", kLocationInterface, name), "(v)", &failure);
    if (!reply) return false;
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    const bool ok = inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_DOUBLE);
    if (ok) *value = g_variant_get_double(inner);
    if (inner) g_variant_unref(inner);
    g_variant_unref(reply);
    return ok && std::isfinite(*value);
  }
};

GeoClueSource::GeoClueSource(std::string busAddress) : _worker(std::make_unique<Worker>()) {
  _worker->address = std::move(busAddress);
  _worker->context = g_main_context_new();
  _worker->loop = g_main_loop_new(_worker->context, FALSE);
  _worker->cancellable = g_cancellable_new();
  _worker->thread = std::thread([worker = _worker.get()] { worker->run(); });
}

GeoClueSource::~GeoClueSource() = default;

void GeoClueSource::request(LocationAnswer answer) {
  struct Job {
    Worker* worker;
    LocationAnswer answer;
  };
  g_main_context_invoke_full(
      _worker->context, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        job->worker->start(std::move(job->answer));
        return G_SOURCE_REMOVE;
      },
      new Job{_worker.get(), std::move(answer)},
      [](gpointer data) { delete static_cast<Job*>(data); });
}

}  // namespace desktop
