"""An X server of one test's own, for test servers (see run_and_compare.py --server).

A game whose windows or input must not meet other tests' (keys typed into a dialog, windows that
open over another game's) runs on a private Xvfb: the server starts it, hands its DISPLAY to the
game through the "env" member of its first line, and stops it when the harness stops the server.
"""
import json
import os
import random
import socket
import subprocess
import sys
import time

import server_stop


def lock_owner(number):
    """The process id in the display's lock file, or None."""
    try:
        with open(f"/tmp/.X{number}-lock") as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def accepts(number):
    """Whether the display's socket takes connections: the server makes the socket file a moment
    before it listens on it, and a client that comes in between is refused."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as probe:
        try:
            probe.connect(f"/tmp/.X11-unix/X{number}")
            return True
        except OSError:
            return False


def start_display():
    """Starts a private Xvfb on a free display: (process, display name such as ":213"). A
    display counts as ours only once its lock names our server and its socket is there."""
    numbers = list(range(150, 400))
    random.shuffle(numbers)
    for number in numbers:
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        # -noreset: by default the server resets whenever its last client leaves, and a client
        # that connects during the reset (a window manager started after a check) finds no
        # display.
        server = subprocess.Popen(["Xvfb", f":{number}", "-noreset", "-screen", "0",
                                   "1280x1024x24", "-nolisten", "tcp"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while time.time() < deadline and server.poll() is None:
            if lock_owner(number) == server.pid and accepts(number):
                return server, f":{number}"
            time.sleep(0.05)
        if server.poll() is None:
            server.kill()
            server.wait()
    raise RuntimeError("no free X display")


def serve(xserver, display, cleanup=None):
    """Names the display to the harness, then serves until the harness stops this server (its
    standard input closes, or SIGTERM); stops the X server and runs `cleanup` at the end."""
    print(json.dumps({"env": {"DISPLAY": display}}), flush=True)
    try:
        server_stop.wait_until_stopped()
    finally:
        xserver.terminate()
        try:
            xserver.wait(timeout=5)
        except subprocess.TimeoutExpired:
            print(f"private display {display}: Xvfb still running 5 s after SIGTERM; killed",
                  file=sys.stderr)
            xserver.kill()
            xserver.wait()
        if cleanup:
            cleanup()
