#!/usr/bin/env python3
"""Runs several instances of one game at once on one writable folder, as a player who starts the
game twice (or a launcher that starts it again) does.

    game_instances.py --velquist BIN --game DIR --common DIR --writable DIR --instances N
                      [--server SCRIPT] [--time-scale F] [--build-dir DIR]

Each instance gets a search path of its own holding "instance.js" (INSTANCE, its number from 0,
and INSTANCES), the game's test server's port.js (--server, as run_and_compare.py starts it) and
the shared writable folder, emptied once before they start. The game checks what it sees itself:
an instance passes when it exits with 0, prints the line "instance done", and prints no line
starting with "BAD". Afterwards no temporary file ("*.tmp*") may be left in the folder.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_and_compare import (empty_folder, home_environment, private_home,  # noqa: E402
                             start_server, stop_server, write_port_js)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velquist", required=True)
    parser.add_argument("--game", required=True)
    parser.add_argument("--common", required=True)
    parser.add_argument("--writable", required=True)
    parser.add_argument("--instances", type=int, default=2)
    parser.add_argument("--server", default=None)
    parser.add_argument("--time-scale", type=float, default=1)
    parser.add_argument("--build-dir", default=None)
    args = parser.parse_args()
    timeout = 90 * args.time_scale

    empty_folder(args.writable)
    home, variables = private_home(os.path.join(args.build_dir or tempfile.gettempdir(),
                                                "test-homes"))
    env = home_environment(os.environ, variables)
    folders = [tempfile.mkdtemp(prefix="game-instance-") for _ in range(args.instances)]
    server = None
    failed = []
    try:
        if args.server:
            server, ports = start_server(args.server, folders[0], timeout=15 * args.time_scale,
                                         base_env=env)
            env.update(ports.pop("env", {}))
        for number, folder in enumerate(folders):
            if args.server:
                write_port_js(folder, ports)
            with open(os.path.join(folder, "instance.js"), "w") as f:
                f.write(f"var INSTANCE = {number};\nvar INSTANCES = {args.instances};\n")
        games = [subprocess.Popen([args.velquist, "--frames", "100000", "--writable-path",
                                   args.writable, "--search-path", folder, "--search-path",
                                   args.common, args.game],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
                 for folder in folders]
        outputs = [None] * len(games)

        def collect(index):
            outputs[index] = games[index].communicate()[0].decode("utf-8", "replace")
        readers = [threading.Thread(target=collect, args=(i,)) for i in range(len(games))]
        for reader in readers:
            reader.start()
        for reader in readers:
            reader.join(timeout)
        for number, game in enumerate(games):
            if game.poll() is None:
                game.kill()
                failed.append(f"instance {number} did not end within {timeout:g} s")
        for reader in readers:
            reader.join()
        for number, (game, output) in enumerate(zip(games, outputs)):
            # The game's log lines: "D/jsbridge (N): JS: TEXT".
            lines = [line.split("JS: ", 1)[-1] for line in (output or "").splitlines()]
            if game.returncode != 0 or "instance done" not in lines or \
                    any(line.startswith("BAD") for line in lines):
                failed.append(f"instance {number} (exit {game.returncode}):\n{output}")
        left = [os.path.join(root, name) for root, _, names in os.walk(args.writable)
                for name in names if ".tmp" in name]
        if left:
            failed.append(f"temporary files left: {left}")
    finally:
        if server:
            stop_server(server, 5 * args.time_scale)
        for folder in folders:
            shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)
    for failure in failed:
        print(f"FAILED: {failure}")
    if not failed:
        print(f"{args.instances} instances of {os.path.basename(args.game)} ended well")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
