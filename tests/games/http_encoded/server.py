# Compressed answers for the content-coding game: gzip, zlib-wrapped and raw deflate, two codings
# stacked, a body that claims gzip but is not, one cut short, an unknown coding, a redirect to a
# gzip file, and a compression bomb. Each answers whatever the client asked for, as static file
# hosts serving pre-compressed files do.
import gzip
import zlib

import http_test_server as hts

LEVELS = '{"levels": [{"name": "meadow", "stars": 3}, {"name": "cave", "stars": 1}]}'
TEXT = "déjà vu, " * 200


def content(size):
    return bytes((i * 7 + 3) % 256 for i in range(size))


def raw_deflate(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    return packer.compress(data) + packer.flush()


FILE = content(300000)
BOMB = gzip.compress(bytes(64 << 20), 9)  # 64 MiB of zeros in about 64 KiB


def coded(body, coding, content_type="application/octet-stream"):
    return lambda r: r.reply(200, body, [("Content-Type", content_type),
                                         ("Content-Encoding", coding)])


hts.main({
    "/levels.json": coded(gzip.compress(LEVELS.encode()), "gzip", "application/json"),
    "/text-zlib": coded(zlib.compress(TEXT.encode()), "deflate", "text/plain; charset=utf-8"),
    "/text-raw": coded(raw_deflate(TEXT.encode()), "Deflate", "text/plain; charset=utf-8"),
    # deflate applied first, then gzip: undone in the other order
    "/stacked": coded(gzip.compress(zlib.compress(LEVELS.encode())), "deflate, gzip"),
    "/two-members": coded(gzip.compress(b"first half, ") + gzip.compress(b"second half"), "x-gzip"),
    "/not-gzip": coded(b"this was never compressed", "gzip", "text/plain"),
    "/cut-short": coded(gzip.compress(LEVELS.encode())[:30], "gzip", "application/json"),
    "/unknown": coded(b"kept as sent", "frobnicate", "text/plain"),
    "/identity": coded(b"identity is no coding", "identity", "text/plain"),
    "/redirect": lambda r: r.reply(302, "", [("Location", "/levels.json")]),
    "/file.bin": coded(gzip.compress(FILE), "gzip"),
    "/bomb": coded(BOMB, "gzip"),
})
