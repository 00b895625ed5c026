#!/usr/bin/env python3
"""Runs a command and compares its stdout and stderr with expected files, exactly.

    run_and_compare.py --expect-dir DIR --name NAME [--exit N] [--timeout S]
                       [--captures FILE] -- CMD ARGS...

DIR/NAME.stdout and DIR/NAME.stderr hold the expected texts (a missing file means "empty").
Only what legitimately varies is normalised before comparing, in both texts:
  - hexadecimal addresses (0x7f...)           -> 0xADDR
  - the line numbers of messages from generated bindings, written in the expected text as
    "(#)" where the real text has "(123)"; put "(#)" in the expected file to accept any number
  - the build and source folders' absolute prefixes -> <BUILD>/ and <SRC>/
  - "{N}" in an expected line matches any whole number there (counts that change whenever a
    class is added, such as the collector's "all objects: {N}")
  - a line "...": in the expected text it matches any run of lines (zero or more)

--captures FILE names the frames the command (velquist) writes as PNG files and what their
pixels must be; each capture is passed to the command as "--capture N:PATH" with PATH in a
temporary folder. Lines of FILE ("#" starts a comment):
    capture FRAME NAME        frame FRAME is written as NAME
    size WIDTH HEIGHT         the last named capture's size
    pixel X Y R G B A [TOL]   its pixel at X, Y (from the top left), each channel within TOL
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib


def normalise(text, prefixes):
    text = re.sub(r"0x[0-9a-fA-F]+", "0xADDR", text)
    for marker, prefix in prefixes:
        if prefix:
            text = text.replace(prefix.rstrip("/") + "/", marker + "/")
    return text


def line_matches(expected, actual):
    if "(#)" not in expected and "{N}" not in expected:
        return expected == actual
    pattern = re.escape(expected).replace(r"\(\#\)", r"\(\d+\)").replace(r"\{N\}", r"-?\d+")
    return re.match("^" + pattern + "$", actual) is not None


def match_lines(expected, actual):
    """Matches expected lines against actual ones; "..." matches any run of lines."""
    memo = {}

    def go(i, j):
        key = (i, j)
        if key in memo:
            return memo[key]
        if i == len(expected):
            result = j == len(actual)
        elif expected[i] == "...":
            result = any(go(i + 1, k) for k in range(j, len(actual) + 1))
        else:
            result = j < len(actual) and line_matches(expected[i], actual[j]) and go(i + 1, j + 1)
        memo[key] = result
        return result

    return go(0, 0)


def compare(kind, expected_text, actual_text):
    if match_lines(expected_text.split("\n"), actual_text.split("\n")):
        return True
    print(f"--- {kind} differs; expected:\n{expected_text}\n--- actual:\n{actual_text}\n---")
    return False


def read_png(path):
    """Decodes an 8-bit RGB or RGBA PNG without interlacing into (width, height, RGBA rows)."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, color, _, _, interlace = header
    if depth != 8 or color not in (2, 6) or interlace != 0:
        raise ValueError(f"{path}: depth {depth}, colour type {color}, interlace {interlace}")
    bpp = 4 if color == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            upleft = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else upleft)
                line[i] = (line[i] + pred) & 255
        rows.append(line if bpp == 4 else bytearray(
            b for x in range(width) for b in (*line[x * 3:x * 3 + 3], 255)))
        previous = line
    return width, height, rows


def parse_captures(path):
    """The captures of a captures file: [(frame, name, [checks])]."""
    captures = []
    for number, text in enumerate(open(path, encoding="utf-8"), 1):
        words = text.split("#", 1)[0].split()
        if not words:
            continue
        if words[0] == "capture" and len(words) == 3:
            captures.append((int(words[1]), words[2], []))
        elif words[0] in ("size", "pixel") and captures:
            captures[-1][2].append((number, words[0], [int(w) for w in words[1:]]))
        else:
            raise ValueError(f"{path}:{number}: cannot read \"{text.strip()}\"")
    return captures


def check_captures(captures, folder):
    ok = True
    for frame, name, checks in captures:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            print(f"capture of frame {frame} ({name}) was not written")
            ok = False
            continue
        width, height, rows = read_png(path)
        for line, kind, values in checks:
            if kind == "size":
                if (width, height) != tuple(values):
                    print(f"line {line}: {name} is {width}x{height}, expected {values[0]}x{values[1]}")
                    ok = False
                continue
            x, y, expected, tolerance = values[0], values[1], values[2:6], (values[6:] or [0])[0]
            if not (0 <= x < width and 0 <= y < height):
                print(f"line {line}: pixel {x},{y} is outside {name} ({width}x{height})")
                ok = False
                continue
            actual = list(rows[y][x * 4:x * 4 + 4])
            if any(abs(a - e) > tolerance for a, e in zip(actual, expected)):
                print(f"line {line}: {name} pixel {x},{y} is {actual}, expected {expected}"
                      f" (within {tolerance})")
                ok = False
    return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--expect-dir", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--exit", type=int, default=0)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--source-dir", default="")
    parser.add_argument("--build-dir", default="")
    parser.add_argument("--cwd", default=None)
    parser.add_argument("--captures", default=None)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command and args.command[0] == "--" else args.command
    captures = parse_captures(args.captures) if args.captures else []
    capture_dir = tempfile.TemporaryDirectory(prefix="velquist-captures-")
    for frame, name, _ in captures:
        command += ["--capture", f"{frame}:{os.path.join(capture_dir.name, name)}"]

    try:
        proc = subprocess.run(command, capture_output=True, timeout=args.timeout, cwd=args.cwd)
    except subprocess.TimeoutExpired as e:
        print(f"timed out after {args.timeout} s")
        print((e.stdout or b"").decode("utf-8", "replace"))
        print((e.stderr or b"").decode("utf-8", "replace"), file=sys.stderr)
        return 1

    prefixes = [("<BUILD>", args.build_dir), ("<SRC>", args.source_dir)]
    ok = True
    for kind, data in (("stdout", proc.stdout), ("stderr", proc.stderr)):
        path = os.path.join(args.expect_dir, f"{args.name}.{kind}")
        expected = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
        actual = normalise(data.decode("utf-8", "replace"), prefixes)
        ok = compare(kind, normalise(expected, prefixes), actual) and ok
    if proc.returncode != args.exit:
        print(f"exit status {proc.returncode}, expected {args.exit}")
        ok = False
    ok = check_captures(captures, capture_dir.name) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
