#!/usr/bin/env python3
"""Runs a command and compares its stdout and stderr with expected files, exactly.

    run_and_compare.py --expect-dir DIR --name NAME [--exit N] [--timeout S]
                       [--driver PROGRAM] -- CMD ARGS...

With --driver, PROGRAM runs while the command runs (for input from outside, such as the X
pointer), with the command's process id in the environment variable GAME_PID; the driver's own
output is not compared, and its failure fails the run.

DIR/NAME.stdout and DIR/NAME.stderr hold the expected texts (a missing file means "empty").
Only what legitimately varies is normalised before comparing, in both texts:
  - hexadecimal addresses (0x7f...)           -> 0xADDR
  - the line numbers of messages from generated bindings, written in the expected text as
    "(#)" where the real text has "(123)"; put "(#)" in the expected file to accept any number
  - the build and source folders' absolute prefixes -> <BUILD>/ and <SRC>/
  - "{N}" in an expected line matches any whole number there (counts that change whenever a
    class is added, such as the collector's "all objects: {N}")
  - a line "...": in the expected text it matches any run of lines (zero or more)
"""
import argparse
import os
import re
import subprocess
import sys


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--expect-dir", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--exit", type=int, default=0)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--source-dir", default="")
    parser.add_argument("--build-dir", default="")
    parser.add_argument("--cwd", default=None)
    parser.add_argument("--driver", default=None)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command and args.command[0] == "--" else args.command

    driver_status = 0
    try:
        if args.driver:
            game = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    cwd=args.cwd)
            try:
                env = dict(os.environ, GAME_PID=str(game.pid))
                driver = subprocess.run([args.driver], capture_output=True, timeout=args.timeout,
                                        env=env)
                driver_status = driver.returncode
                if driver_status != 0:
                    print(f"driver {args.driver} failed with {driver_status}:")
                    print(driver.stdout.decode("utf-8", "replace"))
                    print(driver.stderr.decode("utf-8", "replace"))
                out, err = game.communicate(timeout=args.timeout)
            except subprocess.TimeoutExpired as e:
                game.kill()
                out, err = game.communicate()
                raise subprocess.TimeoutExpired(command, args.timeout, out, err) from e
            proc = subprocess.CompletedProcess(command, game.returncode, out, err)
        else:
            proc = subprocess.run(command, capture_output=True, timeout=args.timeout,
                                  cwd=args.cwd)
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
    return 0 if ok and driver_status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
