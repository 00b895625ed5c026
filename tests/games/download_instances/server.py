# Files for instances of one game that download the same names at once. /arrive answers every
# instance once all have arrived, so their downloads start together; /file sends 4 MiB in 64 KiB
# chunks with pauses, each instance its own bytes, so that the transfers overlap.
import time

import http_test_server as hts

SIZE = 4 << 20
CHUNK = 64 << 10


def arrive(request):
    count = int(request.arg("of", "2"))
    hts.update(lambda s: s.__setitem__("arrived", s.get("arrived", 0) + 1))
    hts.wait_for(lambda: hts.state.get("arrived", 0) >= count, timeout=120)
    request.reply(200, b"go")


def file(request):
    seed = int(request.arg("instance", "0"))
    body = bytes((i * 7 + 3 + seed * 101) % 256 for i in range(251)) * (SIZE // 251 + 1)
    body = body[:SIZE]
    request.raw(f"HTTP/1.1 200 OK\r\nContent-Length: {SIZE}\r\n\r\n".encode())
    for at in range(0, SIZE, CHUNK):
        request.raw(body[at:at + CHUNK])
        time.sleep(0.01)


hts.main({"/arrive": arrive, "/file": file})
