#!/usr/bin/env python3
"""Installs the build into a temporary folder and runs a test command on the installed host.

    run_installed.py --build-dir BUILD -- COMMAND ARGS...

`cmake --install BUILD --prefix TMP/root` lays the folder out; its executable must find every
library of ours through a run path relative to itself. The command (a run_and_compare.py line,
with @VELQUIST@ standing for TMP/root/bin/velquist) then runs with HOME pointed at an empty
folder and no cache or library-path variables, so nothing of the build tree or the per-user
dependency cache can be reached by the usual ways."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


def fail(message):
    print(f"run_installed: {message}")
    return 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command

    tmp = tempfile.mkdtemp(prefix="velquist-install-")
    try:
        root = os.path.join(tmp, "root")
        subprocess.run(["cmake", "--install", args.build_dir, "--prefix", root], check=True,
                       stdout=subprocess.DEVNULL)
        exe = os.path.join(root, "bin", "velquist")
        dynamic = subprocess.run(["readelf", "-d", exe], check=True, capture_output=True,
                                 text=True).stdout
        paths = re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]", dynamic)
        if paths != ["$ORIGIN/../lib"]:
            return fail(f"the installed host's run path is {paths}, not ['$ORIGIN/../lib']")

        home = os.path.join(tmp, "home")
        os.mkdir(home)
        env = {k: v for k, v in os.environ.items()
               if k not in ("XDG_CACHE_HOME", "XDG_DATA_HOME", "DEPS_DIR", "LD_LIBRARY_PATH")}
        env["HOME"] = home
        libraries = subprocess.run(["ldd", exe], check=True, capture_output=True, text=True,
                                   env=env).stdout
        ours = re.findall(r"libnode\S*\s+=>\s+(\S+)", libraries)
        inside = [os.path.realpath(p).startswith(os.path.realpath(root) + os.sep) for p in ours]
        if inside != [True]:
            return fail(f"the V8 library does not resolve inside the installed folder: {ours}")

        module = os.path.join(root, "bin", "libvelquist_login_browser.so")
        unresolved = subprocess.run(["ldd", module], capture_output=True, text=True, env=env)
        if unresolved.returncode != 0 or "not found" in unresolved.stdout:
            return fail(f"the login browser module is missing or cannot load: {unresolved.stdout}")

        command = [exe if part == "@VELQUIST@" else part for part in command]
        return subprocess.run(command, env=env).returncode
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
