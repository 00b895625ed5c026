"""An X server of one test's own, for test servers (see run_and_compare.py --server).

A game whose windows or input must not meet other tests' (keys typed into a dialog, windows that
open over another game's) runs on a private Xvfb: the server starts it, hands its DISPLAY to the
game through the "env" member of its first line, and stops it when the harness stops the server.
"""
import json
import os
import signal
import subprocess
import sys


def start_display():
    """Starts a private Xvfb on a display it finds free itself: (process, display name)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1280x1024x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number.isdigit():
        server.kill()
        server.wait()
        raise RuntimeError("Xvfb named no display")
    return server, f":{number}"


def serve(xserver, display, cleanup=None):
    """Names the display to the harness, then serves until the harness stops this server (its
    standard input closes, or SIGTERM); stops the X server and runs `cleanup` at the end."""
    print(json.dumps({"env": {"DISPLAY": display}}), flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        sys.stdin.read()
    finally:
        xserver.terminate()
        xserver.wait()
        if cleanup:
            cleanup()
