#!/usr/bin/env python3
"""Runs tests/games/saves_killed the ways a player's machine treats a game, and checks that every
file the game saves comes through whole.

    saves_killed.py --velquist BIN --game DIR --common DIR --work DIR [--kills N] [--time-scale F]

  kills   the game saves every frame (a screenshot from the picture worker and from the main
          thread under one name, a progress file, a stored item) and is killed (SIGKILL) at a
          random moment, N times; after each kill every file is whole (the old one or a new
          one). A last clean run then leaves no temporary file of a killed save behind.
  link    links (one pointing nowhere, one into another folder) stand where the game saves: the
          save replaces them, and nothing is written where they point.
  full    a small screenshot is saved, the disk filled, and a larger one saved: the small one
          stays whole, a line names the failure, no success callback comes, and the game goes on
          drawing frames and ends. The disk is a small tmpfs in a mount namespace of our own
          where the system allows one (as root); elsewhere a file-size limit fails the writes.

Prints "N passed, N failed" and exits non-zero on any failure.
"""
import argparse
import os
import random
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_and_compare import home_environment, private_home  # noqa: E402


def png_problem(path):
    """None when `path` holds a whole PNG (every chunk's CRC right, the pixels all there), else
    what is wrong."""
    try:
        data = open(path, "rb").read()
    except OSError as e:
        return f"cannot read: {e}"
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return f"not a PNG ({len(data)} bytes)"
    at, idat, header = 8, b"", None
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = data[at + 8 + length:at + 12 + length]
        if len(body) != length or len(crc) != 4:
            return f"cut in its {kind!r} chunk ({len(data)} bytes)"
        if zlib.crc32(kind + body) != struct.unpack(">I", crc)[0]:
            return f"the {kind!r} chunk is damaged"
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            if header is None:
                return "no header"
            width, height, depth, colour = header[0], header[1], header[2], header[3]
            channels = {2: 3, 6: 4}.get(colour, 0)
            if depth != 8 or channels == 0:
                return f"an unexpected pixel format {header}"
            try:
                pixels = zlib.decompress(idat)
            except zlib.error as e:
                return f"its pixels do not inflate: {e}"
            if len(pixels) != height * (1 + width * channels):
                return f"{len(pixels)} bytes of pixels for {width}x{height}"
            return None
        at += 12 + length
    return f"no end chunk ({len(data)} bytes)"


def progress_problem(path):
    try:
        text = open(path, encoding="ascii").read()
    except OSError as e:
        return f"cannot read: {e}"
    lines = text.split("\n")
    if len(lines) != 4 or not lines[0].startswith("progress ") or lines[3] != "" or \
            lines[2] != "end " + lines[0][len("progress "):] or lines[1] != "x" * 20000:
        return f"not a whole progress file ({len(text)} bytes)"
    return None


class Game:
    """The game, run with its writable folder `writable` and the run's home."""

    def __init__(self, args, env):
        self.args, self.env = args, env

    def command(self, writable, real_time):
        step = [] if real_time else ["--fixed-step", "0.016666668"]
        return [self.args.velquist, "--frames", "100000", *step, "--writable-path", writable,
                "--search-path", self.args.common, self.args.game]

    def start(self, writable, mode, real_time=False, limits=None):
        with open(os.path.join(writable, "mode.txt"), "w") as f:
            f.write(mode)
        return subprocess.Popen(self.command(writable, real_time), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, env=self.env, preexec_fn=limits)

    def run(self, writable, mode, real_time=False, limits=None, until_line=None, then=None):
        """Runs to its end: (exit status, output). `then` runs once `until_line` was printed."""
        game = self.start(writable, mode, real_time, limits)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(
            line.decode("utf-8", "replace") for line in game.stdout), daemon=True)
        reader.start()
        deadline = time.monotonic() + 60 * self.args.time_scale
        done_then = then is None
        while game.poll() is None and time.monotonic() < deadline:
            if not done_then and any(until_line in line for line in list(lines)):
                then()
                done_then = True
            time.sleep(0.05)
        if game.poll() is None:
            game.kill()
        game.wait()
        reader.join(5)
        return game.returncode, "".join(lines)


class Checks:
    def __init__(self):
        self.passed, self.failed = 0, 0

    def expect(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAILED: {what}")


def killed_saves(game, work, kills, checks):
    writable = os.path.join(work, "kills")
    os.makedirs(writable)
    status, out = game.run(writable, "once")
    checks.expect(status == 0 and "saved shot.png" in out, f"a first save ends well:\n{out}")
    damaged = []
    for kill in range(kills):
        running = game.start(writable, "loop")
        seen = threading.Event()

        def watch(stream=running.stdout):
            for line in stream:
                if b"saving" in line:
                    seen.set()
        threading.Thread(target=watch, daemon=True).start()
        deadline = time.monotonic() + 60 * game.args.time_scale
        while not seen.wait(0.05) and running.poll() is None and time.monotonic() < deadline:
            pass
        if not seen.is_set():
            running.kill()
            running.wait()
            checks.expect(False, f"run {kill + 1} never started saving")
            break
        time.sleep(random.uniform(0.0, 0.4))
        running.send_signal(signal.SIGKILL)
        running.wait()
        for name, problem in (("shot.png", png_problem), ("progress.txt", progress_problem)):
            what = problem(os.path.join(writable, name))
            if what:
                damaged.append(f"after kill {kill + 1}, {name}: {what}")
    checks.expect(not damaged, "every kill left whole files:\n  " + "\n  ".join(damaged))
    status, out = game.run(writable, "once")
    checks.expect(status == 0 and "saved shot.png" in out, f"a save after the kills:\n{out}")
    left = sorted(name for name in os.listdir(writable) if ".tmp" in name)
    checks.expect(not left, f"no temporary file of a killed save is left: {left}")


def linked_names(game, work, checks):
    writable = os.path.join(work, "links")
    outside = os.path.join(work, "outside")
    os.makedirs(writable)
    os.makedirs(outside)
    with open(os.path.join(outside, "progress.txt"), "w") as f:
        f.write("not the game's")
    os.symlink(os.path.join(outside, "created-by-save.png"), os.path.join(writable, "shot.png"))
    os.symlink(os.path.join(outside, "progress.txt"), os.path.join(writable, "progress.txt"))
    status, out = game.run(writable, "once")
    checks.expect(status == 0 and "saved shot.png" in out, f"saves over links end well:\n{out}")
    checks.expect(sorted(os.listdir(outside)) == ["progress.txt"] and
                  open(os.path.join(outside, "progress.txt")).read() == "not the game's",
                  f"nothing is written where the links point: {os.listdir(outside)}")
    for name, problem in (("shot.png", png_problem), ("progress.txt", progress_problem)):
        path = os.path.join(writable, name)
        checks.expect(not os.path.islink(path) and problem(path) is None,
                      f"{name} is the game's own whole file: {problem(path)}")


def fill(folder):
    """Fills the disk of `folder` to its last byte."""
    fd = os.open(os.path.join(folder, "filler"), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
    try:
        for size in (65536, 4096, 512, 64, 1):
            try:
                while os.write(fd, b"\0" * size) > 0:
                    pass
            except OSError:
                pass
    finally:
        os.close(fd)


def full_disk(game, work, checks, on_tmpfs):
    writable = os.path.join(work, "full")
    limits = None
    if not on_tmpfs:
        print("no mount namespace here: a file-size limit fails the writes instead")

        def limits():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
    status, out = game.run(writable, "small", limits=limits)
    checks.expect(status == 0 and "saved shot.png" in out, f"the small screenshot:\n{out}")
    shot = os.path.join(writable, "shot.png")
    before = open(shot, "rb").read() if os.path.exists(shot) else b""
    if on_tmpfs:
        fill(writable)
    status, out = game.run(writable, "large", real_time=True, limits=limits,
                           until_line="cannot write",
                           then=lambda: open(os.path.join(writable, "end"), "w").close())
    after = open(shot, "rb").read() if os.path.exists(shot) else b""
    checks.expect(before != b"" and after == before and png_problem(shot) is None,
                  f"the earlier screenshot stays whole ({len(before)} bytes, then {len(after)})")
    checks.expect("cannot write" in out and "saved shot.png" not in out and
                  "frames go on" in out and status == 0,
                  f"a line names the failure, no success callback, the game goes on:\n{out}")
    left = sorted(name for name in os.listdir(writable) if ".tmp" in name)
    checks.expect(not left, f"the refused save leaves no temporary file: {left}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velquist", required=True)
    parser.add_argument("--game", required=True)
    parser.add_argument("--common", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--kills", type=int, default=12)
    parser.add_argument("--time-scale", type=float, default=1)
    parser.add_argument("--in-namespace", action="store_true")
    args = parser.parse_args()

    if not args.in_namespace:
        shutil.rmtree(args.work, ignore_errors=True)
        os.makedirs(args.work)
        # A mount namespace of our own, so that the full disk is a real small disk.
        again = ["unshare", "--mount", "--propagation", "private", sys.executable,
                 os.path.abspath(__file__), "--in-namespace", *sys.argv[1:]]
        if shutil.which("unshare") and os.geteuid() == 0:
            probe = subprocess.run(["unshare", "--mount", "true"], capture_output=True)
            if probe.returncode == 0:
                return subprocess.run(again).returncode
    full = os.path.join(args.work, "full")
    os.makedirs(full, exist_ok=True)
    on_tmpfs = args.in_namespace and subprocess.run(
        ["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", full]).returncode == 0

    home, variables = private_home(os.path.join(args.work, "home"))
    game = Game(args, home_environment(os.environ, variables))
    checks = Checks()
    try:
        killed_saves(game, args.work, args.kills, checks)
        linked_names(game, args.work, checks)
        full_disk(game, args.work, checks, on_tmpfs)
    finally:
        if on_tmpfs:
            subprocess.run(["umount", full])
        shutil.rmtree(home, ignore_errors=True)
    print(f"saves_killed: {checks.passed} checks held, {checks.failed} failed")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
