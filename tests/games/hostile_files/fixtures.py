# Hostile files generated for the run (nothing large is kept in the repository): JSON nested
# 200,000 levels deep, a 4096 x 4096 TMX layer with every tile set (zlib, about 70 KB), maps
# whose layers together place too many tiles, a 4096 x 4096 run-length TGA tile map, PNG files
# declaring more pixels than they hold, and a noise image the game turns into damaged JPEGs.
import base64
import os
import random
import struct
import sys
import zlib

from image_fixtures import png_bytes
from spine_fixtures import write_spine_fixtures
from tmx_fixtures import layer_data, write_maps

folder = sys.argv[1]
res = os.path.join(folder, "res")
maps = os.path.join(folder, "maps")
write_spine_fixtures(folder)
write_maps(maps)


def write(path, data):
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


# 200,000 levels: objects and arrays in turn.
write(os.path.join(res, "deep.json"), '{"a":[' * 100000 + "]}" * 100000)


def square_map(layers, side):
    """A map of `layers` side x side layers over tiles.png, every tile set, zlib-compressed."""
    data = base64.b64encode(zlib.compress(b"\1\0\0\0" * (side * side), 9)).decode()
    body = "".join(f' <layer name="l{i}" width="{side}" height="{side}">\n'
                   f'  <data encoding="base64" compression="zlib">{data}</data>\n </layer>\n'
                   for i in range(layers))
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.10" orientation="orthogonal" '
            f'width="{side}" height="{side}" tilewidth="8" tileheight="8">\n'
            ' <tileset firstgid="1" name="colours" tilewidth="8" tileheight="8">\n'
            '  <image source="tiles.png" width="32" height="16"/>\n </tileset>\n' + body + "</map>\n")


write(os.path.join(maps, "big-layer.tmx"), square_map(1, 4096))
write(os.path.join(maps, "many-layers.tmx"), square_map(3, 1024))

# A run-length TGA of 4096 x 4096 tiles, every one cell 1: packets of 128 equal pixels.
header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, 4096, 4096, 24, 0)
write(os.path.join(maps, "big.tga"), header + b"\xff\x00\x00\x01" * (4096 * 4096 // 128))


# PNG headers: 16384 x 16384 with no pixel data; 10000 x 10000 with enough bytes to be possible
# but over the decoded-size limit.
def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_header(width, height, idat):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat)
            + chunk(b"IEND", b""))


write(os.path.join(res, "empty-huge.png"), png_header(16384, 16384, zlib.compress(b"")))
write(os.path.join(res, "over-limit.png"), png_header(10000, 10000, bytes(13000)))

# 64 x 64 pixels of noise: its JPEG has entropy-coded data worth cutting.
rng = random.Random(51)
noise = [[(rng.randrange(256), rng.randrange(256), rng.randrange(256), 255) for _ in range(64)]
         for _ in range(64)]
write(os.path.join(res, "noise.png"), png_bytes(64, 64, noise))
