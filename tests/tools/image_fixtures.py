"""Small image files for game tests, written with the standard library only.

    write_png(path, width, height, pixels)   pixels: rows from the top, each a list of
                                              (r, g, b, a) tuples; 8-bit RGBA, no interlace
    write_4x2(path)                           the texture games' 4x2 image (FOUR_BY_TWO)
    write_flat_png(path, side, rgba)          a side x side RGBA PNG of one colour, written row
                                              block by row block (an 8192 x 8192 one never sits
                                              in memory here)
    png_samples(width, height, depth, colour, rows, chunks=(), interlaced=False)
                                              PNG bytes of any depth and colour type: rows of
                                              samples (ints, channel after channel), extra
                                              chunks [(b"gAMA", data)] before the image data,
                                              Adam7 interlacing on request
    flat_cmyk_jpeg(colours, adobe)            a baseline JPEG of 8x8 blocks side by side, each
                                              one CMYK colour (C, M, Y, K as stored), with or
                                              without Adobe's marker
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


def _pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in samples)
    if depth == 8:
        return bytes(samples)
    # 1, 2 or 4 bits: packed from the high bits, the last byte padded with zeros.
    per_byte, out = 8 // depth, bytearray()
    for i in range(0, len(samples), per_byte):
        byte = 0
        for j, v in enumerate(samples[i:i + per_byte]):
            byte |= v << (8 - depth * (j + 1))
        out.append(byte)
    return bytes(out)


# Adam7: (first x, first y, x step, y step) of each pass.
_ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
          (0, 1, 1, 2)]


def png_samples(width, height, depth, colour, rows, chunks=(), interlaced=False):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    pixel = lambda row, x: row[x * channels:(x + 1) * channels]
    if interlaced:
        raw = b""
        for x0, y0, dx, dy in _ADAM7:
            xs = range(x0, width, dx)
            if not xs:
                continue
            for y in range(y0, height, dy):
                samples = [v for x in xs for v in pixel(rows[y], x)]
                raw += b"\0" + _pack_row(samples, depth)
    else:
        raw = b"".join(b"\0" + _pack_row(row, depth) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header)
            + b"".join(_chunk(kind, data) for kind, data in chunks)
            + _chunk(b"IDAT", zlib.compress(raw)) + _chunk(b"IEND", b""))


def _huffman_codes(bits, values):
    """Canonical JPEG Huffman codes: {value: (code, length)} from the counts per length."""
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


def _segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


def flat_cmyk_jpeg(colours, adobe):
    """Each block flat, so only its DC coefficient is not 0: with every quantiser 1 it is
    8 x (sample - 128), and the decoder's inverse transform gives the sample back exactly."""
    dc_bits = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]  # the usual DC table, sizes 0-11
    dc_values = list(range(12))
    dc = _huffman_codes(dc_bits, dc_values)
    ac_bits = [1] + [0] * 15  # one code, "0": end of block
    out_bits = []

    def put(code, length):
        out_bits.extend((code >> (length - 1 - i)) & 1 for i in range(length))

    previous = [0, 0, 0, 0]
    for colour in colours:  # one MCU: a block of each component
        for c in range(4):
            value = 8 * (colour[c] - 128)
            diff, previous[c] = value - previous[c], value
            size = abs(diff).bit_length()
            put(*dc[size])
            if size:
                put(diff if diff > 0 else diff + (1 << size) - 1, size)
            put(0, 1)
    out_bits.extend([1] * (-len(out_bits) % 8))
    scan = bytearray()
    for i in range(0, len(out_bits), 8):
        byte = int("".join(map(str, out_bits[i:i + 8])), 2)
        scan += bytes([byte, 0]) if byte == 0xFF else bytes([byte])
    width, height = 8 * len(colours), 8
    data = b"\xff\xd8"
    if adobe:  # version 100, no flags, transform 0: the components are C, M, Y, K
        data += _segment(0xEE, b"Adobe" + struct.pack(">HHHB", 100, 0, 0, 0))
    data += _segment(0xDB, b"\0" + b"\1" * 64)
    data += _segment(0xC0, struct.pack(">BHHB", 8, height, width, 4)
                     + b"".join(bytes([i + 1, 0x11, 0]) for i in range(4)))
    data += _segment(0xC4, b"\x00" + bytes(dc_bits) + bytes(dc_values))
    data += _segment(0xC4, b"\x10" + bytes(ac_bits) + b"\x00")
    data += _segment(0xDA, b"\4" + b"".join(bytes([i + 1, 0]) for i in range(4)) + b"\0\x3f\0")
    return data + bytes(scan) + b"\xff\xd9"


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


def write_flat_png(path, side, rgba):
    rows = (b"\0" + bytes(rgba) * side) * min(side, 64)
    packer = zlib.compressobj(1)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n"
                + _chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)))
        data = b"".join(packer.compress(rows) for _ in range(max(1, side // 64))) + packer.flush()
        f.write(_chunk(b"IDAT", data) + _chunk(b"IEND", b""))
