"""A private PulseAudio server for the sound-capture tests (Python standard library only).

A game folder's server.py calls main(), with HTTP routes (see http_test_server.py) when the game
needs to ask the server for something:

    import pulse_test_server
    pulse_test_server.main({"/stop-pulse": pulse_test_server.stop_pulse})

main() starts `pulseaudio` in a fresh folder (socket_folder.py: its socket's path must be short
and plain) with one null sink, "voicetest" (8000 Hz, one
channel), whose monitor is the default capture source, and feeds it a 440 Hz sine (amplitude
8000) with `paplay`, over and over. It prints one JSON line for the test harness,
    {"env": {"PULSE_SERVER": "unix:/tmp/.../native"}}
which the harness puts into the environment of the command it runs, so every PulseAudio client
there (OpenAL's capture) reaches this server and no other; with routes the line also names the
HTTP port ("http"). It serves until it is terminated (SIGTERM) or its standard input closes, then
stops paplay and the server by their process ids. The route stop_pulse ends the PulseAudio
server at once (a sound device that goes away) and answers when it is gone.

The server and its tools run in the C locale: the server names its devices in the language of
its locale ("Monitor of Null Output"), and the tests compare those names.
"""
import json
import math
import os
import shutil
import struct
import subprocess
import threading
import time
import wave

import http_test_server as hts
import server_stop
from run_and_compare import stop_server
from socket_folder import socket_folder

RATE = 8000
TONE_HZ = 440
AMPLITUDE = 8000


def write_tone(path, seconds):
    with wave.open(path, "wb") as tone:
        tone.setnchannels(1)
        tone.setsampwidth(2)
        tone.setframerate(RATE)
        tone.writeframes(b"".join(
            struct.pack("<h", round(AMPLITUDE * math.sin(2 * math.pi * TONE_HZ * i / RATE)))
            for i in range(RATE * seconds)))


def stop_process(process):
    if process.poll() is None:
        stop_server(process)


_server = []


def stop_pulse(request):
    if _server:
        stop_process(_server[0])
    request.reply(200, "stopped")


def main(routes=None):
    folder = socket_folder("pulse-test-", len("native"))
    socket_path = os.path.join(folder, "native")
    env = dict(os.environ, HOME=folder, XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=folder,
               XDG_CACHE_HOME=folder, XDG_DATA_HOME=folder, XDG_STATE_HOME=folder,
               PULSE_RUNTIME_PATH=os.path.join(folder, "runtime"),
               PULSE_STATE_PATH=os.path.join(folder, "state"),
               PULSE_SERVER="unix:" + socket_path, LC_ALL="C.UTF-8")
    # LANGUAGE would still choose the messages' language under some locales.
    for name in ("DBUS_SESSION_BUS_ADDRESS", "LANGUAGE"):
        env.pop(name, None)
    tone = os.path.join(folder, "tone.wav")
    write_tone(tone, 10)
    server = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--disable-shm=yes", "--log-target=stderr", "--log-level=error",
         "-L", f"module-native-protocol-unix socket={socket_path} auth-anonymous=1",
         "-L", f"module-null-sink sink_name=voicetest rate={RATE} channels=1"],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _server.append(server)
    stop = threading.Event()
    feeder, http = None, None
    try:
        deadline = time.monotonic() + 10
        while subprocess.run(["pactl", "info"], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL).returncode != 0:
            if server.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the private PulseAudio server did not start")
            time.sleep(0.1)
        subprocess.run(["pactl", "set-default-source", "voicetest.monitor"], env=env, check=True,
                       stdout=subprocess.DEVNULL)

        playing = []

        def feed():
            while not stop.is_set() and server.poll() is None:
                player = subprocess.Popen(["paplay", "--device=voicetest", tone], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                playing[:] = [player]
                while player.poll() is None and not stop.wait(0.1):
                    pass
                stop_process(player)

        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        info = {"env": {"PULSE_SERVER": env["PULSE_SERVER"]}}
        if routes:
            hts.Handler.routes = routes
            http = hts.start(hts.ThreadingHTTPServer(("127.0.0.1", 0), hts.Handler))
            info["http"] = http.server_address[1]
        print(json.dumps(info), flush=True)

        server_stop.wait_until_stopped()
    finally:
        stop.set()
        if feeder:
            feeder.join(timeout=5)
        if http:
            http.shutdown()
            http.server_close()
        stop_process(server)
        shutil.rmtree(folder, ignore_errors=True)
