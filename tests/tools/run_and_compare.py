#!/usr/bin/env python3
"""Runs a command and compares its stdout and stderr with expected files, exactly.

    run_and_compare.py --expect-dir DIR --name NAME [--exit N] [--timeout S]
                       [--server SCRIPT] [--captures FILE] [--fixtures SCRIPT] [--driver PROGRAM]
                       -- CMD ARGS...

DIR/NAME.stdout and DIR/NAME.stderr hold the expected texts (a missing file means "empty").

--server SCRIPT starts a test server (python3 SCRIPT, see http_test_server.py; or for a .js
script, NODE SCRIPT with the npm packages of --node-modules, see node_test_server.js) before the
run and stops it by its process id afterwards. The server prints one JSON line naming its loopback ports
({"http": 40001, ...}); the harness writes them into port.js (SERVER_PORT, the "http" one, and
SERVER_PORTS) in a fresh folder, which replaces the token @SERVER_DIR@ in the command, so the game
can require("port.js"); the server finds that folder in $SERVER_DIR and may leave files there
for the game (a CA certificate). "@PORT:name@" in the command or in an environment variable's
value becomes that port's number, and so does "<PORT:name>" in the expected texts (the output
itself is not rewritten). An entry "env" of that line is no port: its variables are set for the
command (how to reach a service that is found through the environment, see
pulse_test_server.py).

--time-scale F multiplies every limit of the harness (--timeout, the server's start and stop):
the sanitizer build runs several times slower.

The command's writable folder (--writable-path) is emptied before the run, so what a run that
died left there cannot change the next; --keep-writable leaves it as it is (for a game that reads
what an earlier one wrote on purpose).

Every program of the run (the command, its server, fixture script and driver) gets a home of
its own: HOME and the XDG folders point into a fresh folder below BUILD/test-homes (--build-dir;
the temporary folder without one), removed after the run, and no session bus is named. What
such programs keep per user (a dialog's recent files, a sound client's cookie, a settings cache)
then never lands in the user's home, and what is there never changes a run.

--driver PROGRAM runs while the command runs (for input from outside, such as the X pointer),
with the command's process id in the environment variable GAME_PID; the driver's own output is
not compared, and its failure fails the run.

--read-only-writable runs the command with its writable folder read-only, as a disk mounted
read-only shows it to every user, root included (whom permissions do not stop): the folder is
bind-mounted read-only over itself in a mount namespace of the command's own (unshare), so
nothing else sees the mount. Where the system refuses that (no privilege for a mount
namespace), the run is skipped with exit status 77 and a line saying why.
Only what legitimately varies is normalised before comparing, in both texts:
  - the build and source folders' absolute prefixes -> <BUILD>/ and <SRC>/, and the server's
    folder -> <SERVER_DIR>/ (first, so that a random folder name holding "0x" stays a folder)
  - hexadecimal addresses (0x7f...)           -> 0xADDR
  - the line numbers of messages from generated bindings, written in the expected text as
    "(#)" where the real text has "(123)"; put "(#)" in the expected file to accept any number
  - "{N}" in an expected line matches any whole number there (counts that change whenever a
    class is added, such as the collector's "all objects: {N}")
  - a line "...": in the expected text it matches any run of lines (zero or more)

--captures FILE names frames the command (velquist) writes as PNG files and the pixels they must
show (format in frame_captures.py); each is passed as "--capture N:PATH" with PATH in a
temporary folder and checked after the run. Its "file" entries are PNG files the game writes
below its writable folder (--writable-path), checked the same way.

A run whose output says that a method reached script inside a fast call fails whatever the
expected texts say: that script work (an event, a listener, a callback) was skipped.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

import frame_captures

# The line a generated method logs when its fast C function reached script (fast_call.cpp).
FAST_CALL_REFUSAL = "reached script inside a fast call"


def normalise(text, prefixes):
    # Folders first: a temporary folder's random name may hold "0x", and it must still be
    # recognised as the folder.
    for marker, prefix in prefixes:
        if prefix:
            text = text.replace(prefix.rstrip("/") + "/", marker + "/")
    return re.sub(r"0x[0-9a-fA-F]+", "0xADDR", text)


def expected_with_ports(text, ports):
    """The expected text with each <PORT:name> written as this run's number.

    The actual output is left as it is: rewriting every number that equals a port there would
    also rewrite a count or a limit that happens to take that value."""
    for name, port in ports.items():
        text = text.replace(f"<PORT:{name}>", str(port))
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


def start_server(script, server_dir, node="node", node_modules="", timeout=15,
                 stop_timeout=5, base_env=None):
    """Starts the server script (in `base_env`, default this process's environment); returns
    (process, ports) once it has named its ports."""
    script = os.path.abspath(script)
    tools = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ if base_env is None else base_env, SERVER_DIR=server_dir)
    if script.endswith(".js"):
        command = [node, script]
        env["NODE_PATH"] = os.pathsep.join(p for p in (tools, node_modules) if p)
    else:
        command = [sys.executable, script]
        env["PYTHONPATH"] = tools
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            cwd=os.path.dirname(script), env=env)
    first = []
    reader = threading.Thread(target=lambda: first.append(proc.stdout.readline()), daemon=True)
    reader.start()
    reader.join(timeout)
    try:
        ports = json.loads(first[0]) if first else None
    except ValueError:
        ports = None
    if not ports or not isinstance(ports, dict):
        stop_server(proc, stop_timeout)
        raise RuntimeError(f"the test server {script} did not name its ports")
    return proc, ports


def stop_server(proc, timeout=5):
    proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def with_ports(text, ports):
    for name, port in ports.items():
        text = text.replace(f"@PORT:{name}@", str(port))
    return text


def write_port_js(folder, ports):
    with open(os.path.join(folder, "port.js"), "w", encoding="utf-8") as f:
        f.write("// Written by the test harness: where this run's test servers listen.\n")
        f.write(f"var SERVER_PORT = {ports.get('http', 0)};\n")
        f.write(f"var SERVER_PORTS = {json.dumps(ports)};\n")


def private_home(root):
    """A fresh home below `root` (made when missing): (its folder, the variables naming it)."""
    os.makedirs(root, exist_ok=True)
    home = tempfile.mkdtemp(prefix="home-", dir=root)
    variables = {"HOME": home,
                 "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                 "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                 "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                 "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
                 # Per-user sockets and sound-client state go here (private, as the rules of this
                 # folder ask), never to a user's session or the temporary folder.
                 "XDG_RUNTIME_DIR": os.path.join(home, "runtime")}
    for folder in variables.values():
        os.makedirs(folder, mode=0o700, exist_ok=True)
    return home, variables


def home_environment(base, variables):
    """`base` with the home `variables`, and without the user's session bus (its services would
    keep the run's settings in the user's home)."""
    env = dict(base, **variables)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def empty_folder(folder):
    """Leaves `folder` existing and empty."""
    if os.path.isdir(folder) and not os.path.islink(folder):
        shutil.rmtree(folder)
    elif os.path.lexists(folder):
        os.remove(folder)
    os.makedirs(folder)


# The exit status of a run skipped because the system cannot give it what it needs (ctest's
# SKIP_RETURN_CODE).
SKIPPED = 77

# Bind-mounts $1 read-only over itself, in the mount namespace that unshare made private.
READ_ONLY_MOUNT = 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1"'


def read_only_refused(folder):
    """Why the folder cannot be mounted read-only for a command (None when it can)."""
    if not folder:
        return "the command names no writable folder (--writable-path)"
    try:
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                READ_ONLY_MOUNT + ' && ! touch "$1/.probe" 2>/dev/null', "sh",
                                folder], capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as e:
        return str(e)
    if probe.returncode != 0:
        return probe.stderr.decode("utf-8", "replace").strip() or f"status {probe.returncode}"
    return None


def read_only_command(folder, command):
    """The command run with `folder` read-only (for it alone)."""
    return (["unshare", "--mount", "--propagation", "private", "sh", "-c",
             READ_ONLY_MOUNT + ' && shift && exec "$@"', "sh", folder] + command)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--expect-dir", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--exit", type=int, default=0)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--source-dir", default="")
    parser.add_argument("--build-dir", default="")
    parser.add_argument("--cwd", default=None)
    parser.add_argument("--server", default=None)
    parser.add_argument("--node", default="node")
    parser.add_argument("--node-modules", default="")
    parser.add_argument("--captures", default=None)
    # A script that writes the game's generated files into the folder it is given; the folder
    # replaces @FIXTURE_DIR@ in the command and reads <FIXTURES> in the compared output.
    parser.add_argument("--fixtures", default=None)
    parser.add_argument("--driver", default=None)
    parser.add_argument("--time-scale", type=float, default=1)
    parser.add_argument("--keep-writable", action="store_true")
    parser.add_argument("--read-only-writable", action="store_true")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command and args.command[0] == "--" else args.command
    timeout = args.timeout * args.time_scale
    writable = command[command.index("--writable-path") + 1] if "--writable-path" in command else None
    if writable and not args.keep_writable:
        empty_folder(writable)
    if args.read_only_writable:
        refusal = read_only_refused(writable)
        if refusal:
            print(f"skipped: this system refuses a read-only mount of the writable folder: {refusal}")
            return SKIPPED
        command = read_only_command(writable, command)

    home_root = os.path.join(args.build_dir, "test-homes") if args.build_dir else None
    home, home_variables = private_home(home_root or tempfile.gettempdir())
    try:
        return run(args, command, timeout, writable, home_environment(os.environ, home_variables))
    finally:
        shutil.rmtree(home, ignore_errors=True)


def run(args, command, timeout, writable, base_env):
    captures = frame_captures.parse_captures(args.captures) if args.captures else []
    capture_dir = tempfile.TemporaryDirectory(prefix="velquist-captures-")
    command += frame_captures.capture_arguments(captures, capture_dir.name)

    fixture_dir = None
    if args.fixtures:
        fixture_dir = tempfile.mkdtemp(prefix="game-fixtures-")
        fixture_env = dict(base_env, PYTHONPATH=os.path.dirname(os.path.abspath(__file__)))
        # The writable folder (emptied above, unless kept) comes second, for a fixture that
        # leaves there what a player's earlier runs could have.
        made = subprocess.run([sys.executable, args.fixtures, fixture_dir] + ([writable] if writable else []),
                              env=fixture_env)
        if made.returncode != 0:
            print(f"the fixture script {args.fixtures} failed")
            return 1
        command = [part.replace("@FIXTURE_DIR@", fixture_dir) for part in command]

    driver_status = 0
    server, ports, server_dir, env = None, {}, None, dict(base_env)
    stop_timeout = 5 * args.time_scale
    if args.server:
        server_dir = tempfile.mkdtemp(prefix="game-server-")
        try:
            server, ports = start_server(args.server, server_dir, args.node, args.node_modules,
                                         15 * args.time_scale, stop_timeout, base_env)
        except RuntimeError:
            shutil.rmtree(server_dir, ignore_errors=True)
            raise
        env.update(ports.pop("env", {}))
        write_port_js(server_dir, ports)
        command = [with_ports(part.replace("@SERVER_DIR@", server_dir), ports) for part in command]
    env = {name: with_ports(value, ports) for name, value in env.items()}
    try:
        if args.driver:
            game = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    cwd=args.cwd, env=env)
            try:
                driver_env = dict(env, GAME_PID=str(game.pid))
                driver = subprocess.run([args.driver], capture_output=True, timeout=timeout,
                                        env=driver_env)
                driver_status = driver.returncode
                if driver_status != 0:
                    print(f"driver {args.driver} failed with {driver_status}:")
                    print(driver.stdout.decode("utf-8", "replace"))
                    print(driver.stderr.decode("utf-8", "replace"))
                out, err = game.communicate(timeout=timeout)
            except subprocess.TimeoutExpired as e:
                game.kill()
                out, err = game.communicate()
                raise subprocess.TimeoutExpired(command, timeout, out, err) from e
            proc = subprocess.CompletedProcess(command, game.returncode, out, err)
        else:
            proc = subprocess.run(command, capture_output=True, timeout=timeout,
                                  cwd=args.cwd, env=env)
    except subprocess.TimeoutExpired as e:
        print(f"timed out after {timeout:g} s")
        print((e.stdout or b"").decode("utf-8", "replace"))
        print((e.stderr or b"").decode("utf-8", "replace"), file=sys.stderr)
        return 1
    finally:
        if server:
            stop_server(server, stop_timeout)
            shutil.rmtree(server_dir, ignore_errors=True)
        if fixture_dir:
            shutil.rmtree(fixture_dir, ignore_errors=True)

    prefixes = [("<BUILD>", args.build_dir), ("<SRC>", args.source_dir),
                ("<SERVER_DIR>", server_dir)]
    if fixture_dir:
        prefixes.insert(0, ("<FIXTURES>", fixture_dir))
    ok = True
    for kind, data in (("stdout", proc.stdout), ("stderr", proc.stderr)):
        path = os.path.join(args.expect_dir, f"{args.name}.{kind}")
        expected = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
        actual = normalise(data.decode("utf-8", "replace"), prefixes)
        ok = compare(kind, normalise(expected_with_ports(expected, ports), prefixes), actual) and ok
        if FAST_CALL_REFUSAL in actual:
            print(f"{kind} says a method {FAST_CALL_REFUSAL}: its script work was lost")
            ok = False
    if proc.returncode != args.exit:
        print(f"exit status {proc.returncode}, expected {args.exit}")
        ok = False
    ok = frame_captures.check_captures(captures, capture_dir.name, writable) and ok
    return 0 if ok and driver_status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
