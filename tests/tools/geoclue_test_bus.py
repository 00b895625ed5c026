"""A private D-Bus system bus with a small GeoClue2 service, for the location tests.

    geoclue_test_bus.py [--log FILE] ANSWER...

Run with the distribution's interpreter (/usr/bin/python3: the service needs python3-dbus and
python3-gi). It starts its own dbus-daemon (tests/tools/test_bus.conf: no activation, anyone may
own any name), serves org.freedesktop.GeoClue2 on it and prints one JSON line before it serves:
    {"env": {"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=..."}}
so a test (or run_and_compare.py's --server) points the host at this bus. It serves until it is
terminated (SIGTERM) or its standard input closes, then stops the bus.

Each Start of the client takes the next ANSWER (the last one repeats):
    fix:LAT,LNG[@MS]   Start succeeds; after MS milliseconds (default 50) LocationUpdated names a
                       new Location object with that Latitude and Longitude
    bad[@MS]           Start succeeds; LocationUpdated names a Location object that does not exist
    deny               Start fails with org.freedesktop.DBus.Error.AccessDenied
    fail               Start fails with org.freedesktop.GeoClue2.Error.Failed
    silent             Start succeeds and nothing follows
    absent             (only as the first answer) no service at all: the bus is bare
--log FILE appends one line per call the service receives ("GetClient", "Set DesktopId velquist",
"Start", ...), so a test sees what the host asked for.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import traceback

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

from socket_folder import socket_folder

BUS_NAME = "org.freedesktop.GeoClue2"
MANAGER_PATH = "/org/freedesktop/GeoClue2/Manager"
CLIENT_PATH = "/org/freedesktop/GeoClue2/Client/1"
MANAGER_IFACE = "org.freedesktop.GeoClue2.Manager"
CLIENT_IFACE = "org.freedesktop.GeoClue2.Client"
LOCATION_IFACE = "org.freedesktop.GeoClue2.Location"
PROPS_IFACE = "org.freedesktop.DBus.Properties"


class Failed(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.GeoClue2.Error.Failed"


class AccessDenied(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.AccessDenied"


class Recorder:
    def __init__(self, path):
        self.path = path

    def __call__(self, line):
        if self.path:
            with open(self.path, "a", encoding="utf-8") as f:
                f.write(line + "\n")


class PropertiesObject(dbus.service.Object):
    """An object whose properties (self.props) script can read."""

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props[name]

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.props


class Location(PropertiesObject):
    def __init__(self, bus, path, lat, lng):
        super().__init__(bus, path)
        self.props = {"Latitude": dbus.Double(lat), "Longitude": dbus.Double(lng),
                      "Accuracy": dbus.Double(25.0), "Altitude": dbus.Double(-1.7976931348623157e308),
                      "Speed": dbus.Double(-1.0), "Heading": dbus.Double(-1.0),
                      "Description": dbus.String("test fix"),
                      "Timestamp": dbus.Struct((dbus.UInt64(0), dbus.UInt64(0)), signature="tt")}


class Client(PropertiesObject):
    def __init__(self, bus, answers, record):
        super().__init__(bus, CLIENT_PATH)
        self.bus = bus
        self.answers = answers
        self.record = record
        self.props = {"DesktopId": dbus.String(""), "RequestedAccuracyLevel": dbus.UInt32(0),
                      "DistanceThreshold": dbus.UInt32(0), "TimeThreshold": dbus.UInt32(0),
                      "Active": dbus.Boolean(False),
                      "Location": dbus.ObjectPath("/")}
        self.starts = 0
        self.reports = 0

    def next_answer(self):
        answer = self.answers[min(self.starts, len(self.answers) - 1)]
        self.starts += 1
        return answer

    @dbus.service.method(PROPS_IFACE, in_signature="ssv")
    def Set(self, interface, name, value):
        self.record(f"Set {name} {value}")
        self.props[name] = value

    @dbus.service.method(CLIENT_IFACE)
    def Start(self):
        answer = self.next_answer()
        self.record(f"Start -> {answer}")
        kind, _, rest = answer.partition(":")
        kind, _, delay = kind.partition("@")
        if kind == "deny":
            raise AccessDenied("the test's agent allows no one")
        if kind == "fail":
            raise Failed("the test's service failed to start")
        self.props["Active"] = dbus.Boolean(True)
        if kind == "silent":
            return
        rest, _, delay2 = rest.partition("@")
        delay_ms = int(delay or delay2 or 50)
        GLib.timeout_add(delay_ms, self.report, kind, rest)

    @dbus.service.method(CLIENT_IFACE)
    def Stop(self):
        self.record("Stop")
        self.props["Active"] = dbus.Boolean(False)

    def report(self, kind, rest):
        self.reports += 1
        path = f"/org/freedesktop/GeoClue2/Location/{self.reports}"
        if kind == "fix":
            lat, lng = (float(x) for x in rest.split(","))
            Location(self.bus, path, lat, lng)
        old = self.props["Location"]
        self.props["Location"] = dbus.ObjectPath(path)
        self.LocationUpdated(old, dbus.ObjectPath(path))
        return False

    @dbus.service.signal(CLIENT_IFACE, signature="oo")
    def LocationUpdated(self, old, new):
        pass


class Manager(dbus.service.Object):
    def __init__(self, bus, client, record):
        super().__init__(bus, MANAGER_PATH)
        self.client = client
        self.record = record

    @dbus.service.method(MANAGER_IFACE, out_signature="o")
    def GetClient(self):
        self.record("GetClient")
        return dbus.ObjectPath(CLIENT_PATH)


# The bytes a D-Bus address value may hold as they are; any other is written %XX.
ADDRESS_PLAIN = frozenset(b"-_/.\\*0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")


def address_value(path):
    """`path` as a value in a D-Bus address (a folder may hold spaces, commas, other letters)."""
    return "".join(chr(b) if b in ADDRESS_PLAIN else f"%{b:02x}" for b in os.fsencode(path))


def start_bus(folder):
    config = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_bus.conf")
    read_end, write_end = os.pipe()
    daemon = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork",
                               f"--address=unix:dir={address_value(folder)}",
                               f"--print-address={write_end}"],
                              pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        address = f.readline().strip()
    if not address:
        daemon.kill()
        raise RuntimeError("dbus-daemon named no address")
    return daemon, address


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", default=None)
    parser.add_argument("answers", nargs="+")
    args = parser.parse_args()

    # dbus-daemon names its socket "dbus-" and ten random letters.
    folder = socket_folder("velquist-bus-", len("dbus-") + 10)
    try:
        daemon, address = start_bus(folder)
    except BaseException:
        shutil.rmtree(folder, ignore_errors=True)
        raise
    loop = GLib.MainLoop()
    try:
        if args.answers[0] != "absent":
            dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
            bus = dbus.bus.BusConnection(address)
            record = Recorder(args.log)
            client = Client(bus, args.answers, record)
            manager = Manager(bus, client, record)
            name = dbus.service.BusName(BUS_NAME, bus)  # the service's objects live in
                                                         # these locals for the loop's life
        print(json.dumps({"env": {"DBUS_SYSTEM_BUS_ADDRESS": address}}), flush=True)

        # Ends on SIGTERM or when standard input closes.
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
        threading.Thread(target=lambda: (sys.stdin.read(), GLib.idle_add(loop.quit)),
                         daemon=True).start()
        loop.run()
    except BaseException:
        traceback.print_exc()
    finally:
        daemon.terminate()
        try:
            daemon.wait(timeout=5)
        except subprocess.TimeoutExpired:
            print("geoclue test bus: dbus-daemon still running 5 s after SIGTERM; killed",
                  file=sys.stderr)
            daemon.kill()
            daemon.wait()
        shutil.rmtree(folder, ignore_errors=True)
        # The bus is gone: the service objects' destructors would only fail to release their
        # names on it (what went wrong is printed above).
        sys.stdout.flush()
        os._exit(0)


if __name__ == "__main__":
    main()
