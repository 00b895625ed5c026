"""Plays the player at the game's image dialogs (the real zenity): picks a file whose path is not
ASCII in the first dialog, cancels the second. It answers with xdotool, as keys pressed in the
dialog (the path pasted), and serves until the harness stops it.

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
# The path is pasted, not typed: the dialog completes what is typed while it is typed, and under
# load its completions land between the keys and change the path. xclip serves the clipboard
# until the X server goes.
subprocess.run(["xclip", "-selection", "clipboard"], input=picture.encode(), timeout=20,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)


def dialogs():
    return xdotool("search", "--onlyvisible", "--class", "zenity").stdout.split()


def wait_for_dialog(seconds=40):
    """The dialog's visible window, or None."""
    end = time.time() + seconds
    while time.time() < end:
        found = dialogs()
        if found:
            return found[-1]
        time.sleep(0.2)
    return None


def wait_until_gone(window, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if window not in dialogs():
            return True
        time.sleep(0.2)
    return False


def answer(window, how):
    time.sleep(0.3)  # the dialog lays itself out before it takes keys
    # Keys only while the dialog is there: once it has gone they would reach the next one.
    if window not in dialogs() or xdotool("windowfocus", "--sync", window).returncode != 0:
        return
    if how == "pick":
        # The location entry, emptied of whatever an earlier try left in it, takes the path.
        xdotool("key", "ctrl+l")
        time.sleep(0.2)
        xdotool("key", "ctrl+a", "ctrl+v")
        time.sleep(0.2)
        xdotool("key", "Return")
    else:
        xdotool("key", "Escape")


def player():
    for how in ("pick", "cancel"):
        window = wait_for_dialog()
        if window is None:
            return
        # A dialog still laying itself out drops the keys: answer again until it goes.
        for _ in range(6):
            answer(window, how)
            if wait_until_gone(window, 5):
                break


threading.Thread(target=player, daemon=True).start()
serve(xserver, display, cleanup=lambda: shutil.rmtree(folder, ignore_errors=True))
