"""How a test server waits for the harness to stop it (Python standard library only).

The harness closes the server's standard input and sends SIGTERM at about the same moment.
A Python signal handler runs on the main thread between any two bytecodes, so a handler that
takes a lock (threading.Event.set, for one) can find that lock held by the very code it
interrupted and wait for ever. Here the handler only raises, and the main thread blocks in a
bare os.read, holding no lock, until its input ends or the signal arrives.
"""
import os
import signal


class Stopped(Exception):
    """Raised on the main thread by SIGTERM while the server waits."""


def _on_term(*_):
    # A second SIGTERM must not interrupt the clean-up that follows the first.
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    raise Stopped()


def catch_stop():
    """From now on SIGTERM raises Stopped on the main thread. A server that makes files calls this
    before it makes them: the harness may stop it the moment it has named its ports, before it
    waits, and its clean-up must run then too."""
    signal.signal(signal.SIGTERM, _on_term)


def wait_until_stopped():
    """Returns once standard input is closed or SIGTERM arrived. Either way SIGTERM is ignored
    from then on: the harness sends both, and the one that comes second must not interrupt the
    server's clean-up."""
    catch_stop()
    try:
        try:
            while os.read(0, 65536):
                pass
        finally:
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
    except Stopped:
        pass
