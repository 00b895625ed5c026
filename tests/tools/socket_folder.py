"""A fresh folder for a test server's Unix sockets (the private PulseAudio server, the test bus).

A socket's path must fit the 108 bytes of its address (sun_path, with the closing NUL), and
PulseAudio splits its server list (PULSE_SERVER) at white space and reads quotes and backslashes
in its module arguments. The user's temporary folder may be long or hold such letters, so the
folder goes there only when a socket's path in it fits and is plain; otherwise into /tmp, and
when neither will do, the server fails saying why. The caller removes the folder.
"""
import os
import tempfile

SOCKET_PATH_MAX = 107
# mkdtemp's random part.
RANDOM_LETTERS = 8
SPECIAL = " \t\n\r\v\f\"'\\"


def usable(base, prefix, longest_name):
    path = os.path.join(base, prefix + "x" * RANDOM_LETTERS, "x" * longest_name)
    return (len(os.fsencode(path)) <= SOCKET_PATH_MAX
            and not any(c in SPECIAL for c in path)
            and os.path.isdir(base) and os.access(base, os.W_OK | os.X_OK))


def socket_folder(prefix, longest_name):
    """Makes the folder (its name starting with `prefix`) in which sockets whose names have at
    most `longest_name` bytes will be made; returns its path."""
    temporary = tempfile.gettempdir()
    for base in (temporary, "/tmp"):
        if usable(base, prefix, longest_name):
            return tempfile.mkdtemp(prefix=prefix, dir=base)
    raise RuntimeError(
        f"no folder for a test server's Unix socket: a socket path holds at most "
        f"{SOCKET_PATH_MAX} bytes and no white space, quote or backslash, and neither the "
        f"temporary folder {temporary!r} nor /tmp (writable?) gives such a path")
