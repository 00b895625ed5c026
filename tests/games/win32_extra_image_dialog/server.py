"""Plays the player at the game's image dialogs (the real zenity): picks a file whose path is not
ASCII in the first dialog, cancels the second. It answers with xdotool, as keys typed into the
dialog, and serves until the harness stops it.

The game runs on an X server of this test alone (its DISPLAY is handed to the game): keys go to
the focused window, and on the shared server another test's new window could take the focus
and the keys."""
import os
import shutil
import subprocess
import tempfile
import threading
import time

from private_display import serve, start_display

xserver, display = start_display()
os.environ["DISPLAY"] = display
folder = tempfile.mkdtemp(prefix="velquist-pictures-")
pictures = os.path.join(folder, "Bilder für später")
os.makedirs(pictures)
picture = os.path.join(pictures, "straße.png")
with open(picture, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)


def wait_for_dialog(seconds=40):
    """The dialog's visible window, or None."""
    end = time.time() + seconds
    while time.time() < end:
        found = xdotool("search", "--onlyvisible", "--class", "zenity").stdout.split()
        if found:
            return found[-1]
        time.sleep(0.1)
    return None


def wait_until_gone(window, seconds=20):
    end = time.time() + seconds
    while time.time() < end and window in xdotool("search", "--onlyvisible", "--class",
                                                  "zenity").stdout.split():
        time.sleep(0.1)


def player():
    for answer in ("pick", "cancel"):
        window = wait_for_dialog()
        if window is None:
            return
        time.sleep(0.5)  # the dialog lays itself out before it takes keys
        xdotool("windowfocus", "--sync", window)
        if answer == "pick":
            xdotool("key", "ctrl+l")
            time.sleep(0.3)
            xdotool("type", "--delay", "20", picture)
            time.sleep(0.3)
            xdotool("key", "Return")
        else:
            xdotool("key", "Escape")
        wait_until_gone(window)


threading.Thread(target=player, daemon=True).start()
serve(xserver, display, cleanup=lambda: shutil.rmtree(folder, ignore_errors=True))
