#!/usr/bin/env python3
# Runs beside the game: when the game has written "cut-now" into its writable folder, cuts the
# streamed cut.wav there in place to its first three seconds (the stream keeps its open file) and
# writes "cut-done". Gives up when the game ends first or after a generous guard.
import os
import sys
import time

pid = int(os.environ["GAME_PID"])
with open(f"/proc/{pid}/cmdline", "rb") as f:
    args = f.read().split(b"\0")
folder = os.fsdecode(args[args.index(b"--writable-path") + 1])


def game_running():
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


guard = time.monotonic() + 120 * float(os.environ.get("VELQUIST_TEST_TIME_SCALE", "1"))
while not os.path.exists(os.path.join(folder, "cut-now")):
    if not game_running():
        sys.exit(0)  # the game ended before its cut: its output tells what went wrong
    if time.monotonic() > guard:
        sys.exit("the game never asked for the cut")
    time.sleep(0.01)
# A 44-byte header, then 8000 frames a second of 16-bit mono.
os.truncate(os.path.join(folder, "cut.wav"), 44 + 8000 * 2 * 3)
with open(os.path.join(folder, "cut-done.tmp"), "w") as f:
    f.write("done")
os.replace(os.path.join(folder, "cut-done.tmp"), os.path.join(folder, "cut-done"))
