# Opaque grey pictures: 1x1, 1024x1024, and 8192x8192 (the most decoded bytes an image may have),
# written row by row so the largest never sits in memory here. And "memory_scale.js": how many
# times the process's own memory the build's sanitizer adds (MEMORY_SCALE, set by the test in the
# sanitizer builds, whose allocators keep freed memory and shadow what is used).
import os
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_grey(path, size):
    rows = (b"\0" + b"\x80\x80\x80\xff" * size) * min(size, 64)
    packer = zlib.compressobj(1)
    data = b"".join(packer.compress(rows) for _ in range(max(1, size // 64))) + packer.flush()
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data)
                + chunk(b"IEND", b""))


out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
for size in (1, 1024, 8192):
    write_grey(os.path.join(out, "grey%d.png" % size), size)
with open(os.path.join(sys.argv[1], "memory_scale.js"), "w") as f:
    f.write("var MEMORY_SCALE = %d;\n" % int(os.environ.get("MEMORY_SCALE", "1")))
