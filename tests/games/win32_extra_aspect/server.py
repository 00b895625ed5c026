"""Where the game's window opens. By default on the tests' display, as it is (on the tests' own
X server no window manager, so no frame). With ASPECT_WINDOW_MANAGER (a command line, such as
"openbox --sm-disable") on an X server of this run's own, managed by that window manager, which
draws a frame around the window; the manager runs with configuration and cache folders of its
own, and the game starts once it has taken the screen."""
import json
import os
import shutil
import subprocess
import tempfile
import time

import server_stop
from private_display import serve, start_display

command = os.environ.get("ASPECT_WINDOW_MANAGER", "").split()
if not command:
    print(json.dumps({"env": {}}), flush=True)
    server_stop.wait_until_stopped()
    raise SystemExit(0)

xserver, display = start_display()
folder = tempfile.mkdtemp(prefix="aspect-window-manager-")
manager = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL,
                           env=dict(os.environ, DISPLAY=display, HOME=folder,
                                    XDG_CONFIG_HOME=folder, XDG_CACHE_HOME=folder))


def stop_manager():
    manager.terminate()
    try:
        manager.wait(timeout=5)
    except subprocess.TimeoutExpired:
        manager.kill()
        manager.wait()
    shutil.rmtree(folder, ignore_errors=True)


# A running manager names its check window on the root window (10 s is a guard).
deadline = time.time() + 10
while "window id" not in subprocess.run(
        ["xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"],
        capture_output=True, text=True).stdout:
    if manager.poll() is not None or time.time() > deadline:
        stop_manager()
        xserver.kill()
        xserver.wait()
        raise RuntimeError(f"the window manager {command[0]} did not take the screen")
    time.sleep(0.05)
serve(xserver, display, stop_manager)
