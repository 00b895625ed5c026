# Files for the downloader game: whole files, a file sent in slow chunks (one of them held after its
# first chunk until the game has seen progress), a stalling answer, error statuses, a count of how many transfers ran at once, and a transfer held in flight until the
# game releases it.
import time

import http_test_server as hts


def content(size):
    return bytes((i * 7 + 3) % 256 for i in range(size))


def file(request):
    request.reply(200, content(int(request.arg("size", "1000"))))


def track(change):
    def apply(s):
        s["running"] = s.get("running", 0) + change
        s["most"] = max(s.get("most", 0), s["running"])
    hts.update(apply)


def chunked(request):
    """/chunks?n=N&ms=M: N chunks of 64 KiB, M ms apart, with the length announced."""
    count, pause = int(request.arg("n", "8")), int(request.arg("ms", "50")) / 1000.0
    body = content(65536 * count)
    track(1)
    try:
        request.raw(f"HTTP/1.1 200 OK\r\nContent-Length: {len(body)}\r\n\r\n".encode())
        for i in range(count):
            request.raw(body[i * 65536:(i + 1) * 65536])
            time.sleep(pause)
    finally:
        track(-1)


def watched(request):
    """/watched?n=N&ms=M: as /chunks, but after the first chunk the rest waits until the game has
    told /seen that its progress callback ran: the game sees progress before the transfer ends,
    and again after, however slowly or quickly its frames run. The wait's guard, far above the
    game's own limit, only ends a handler whose game never told."""
    count, pause = int(request.arg("n", "8")), int(request.arg("ms", "50")) / 1000.0
    body = content(65536 * count)
    request.raw(f"HTTP/1.1 200 OK\r\nContent-Length: {len(body)}\r\n\r\n".encode() + body[:65536])
    hts.wait_for(lambda: hts.state.get("progress seen"), timeout=600)
    for i in range(1, count):
        time.sleep(pause)
        request.raw(body[i * 65536:(i + 1) * 65536])


def seen(request):
    hts.update(lambda s: s.__setitem__("progress seen", True))
    request.reply(200, "seen")


def stall(request):
    """Announces 1000 bytes, sends 10, then nothing for a minute (longer than the default limit)."""
    request.raw(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + content(10))
    time.sleep(60)
    request.close_connection()


def held(request):
    """/held: announces 6 chunks of 64 KiB and sends the first, then holds the rest until /release
    came (the game has done what it does mid-transfer), however slowly the game's frames run. The
    wait's guard, far above the game's own limit, only ends a handler whose game never released."""
    body = content(65536 * 6)
    try:
        request.raw(f"HTTP/1.1 200 OK\r\nContent-Length: {len(body)}\r\n\r\n".encode() +
                    body[:65536])
        hts.wait_for(lambda: hts.state.get("released"), timeout=600)
        request.raw(body[65536:])
    finally:
        hts.update(lambda s: s.__setitem__("held ended", True))


def release(request):
    """/release: lets /held go on, and answers once its handler has ended: the rest is sent, or
    the connection broke (the game's side closed it)."""
    hts.update(lambda s: s.__setitem__("released", True))
    hts.wait_for(lambda: hts.state.get("held ended"))
    request.reply(200, "released")


def most(request):
    request.reply(200, str(hts.state.get("most", 0)))


hts.main({"/file": file, "/chunks": chunked, "/watched": watched, "/seen": seen,
          "/stall": stall, "/most": most,
          "/held": held, "/release": release,
          "/missing": lambda r: r.reply(404, "nothing here"),
          "/broken": lambda r: r.reply(500, "broken")}, closed_port=True)
