#!/usr/bin/env python3
# Ends the game with SIGTERM once it says its update's files are in (the file "files-in" in its
# writable folder), while the host holds the update's finish on its own thread.
import os
import signal
import time

game_pid = int(os.environ["GAME_PID"])
with open("/proc/%d/cmdline" % game_pid, "rb") as f:
    command = [part.decode() for part in f.read().split(b"\0") if part]
writable = command[command.index("--writable-path") + 1]
marker = os.path.join(writable, "files-in")
deadline = time.monotonic() + 120
while not os.path.exists(marker):
    if time.monotonic() > deadline:
        raise SystemExit("the game never said its files are in")
    time.sleep(0.02)
os.kill(game_pid, signal.SIGTERM)
