"""Small image files for game tests, written with the standard library only.

    write_png(path, width, height, pixels)   pixels: rows from the top, each a list of
                                              (r, g, b, a) tuples; 8-bit RGBA, no interlace
    write_4x2(path)                           the texture games' 4x2 image (FOUR_BY_TWO)
"""
import struct
import zlib


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_bytes(width, height, pixels):
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(raw))
            + _chunk(b"IEND", b""))


def write_png(path, width, height, pixels):
    with open(path, "wb") as f:
        f.write(png_bytes(width, height, pixels))


# Red, green, blue, white on top; yellow, cyan, half-transparent red and transparent below.
FOUR_BY_TWO = [
    [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255)],
    [(255, 255, 0, 255), (0, 255, 255, 255), (255, 0, 0, 128), (0, 0, 0, 0)],
]


def write_4x2(path):
    write_png(path, 4, 2, FOUR_BY_TWO)
