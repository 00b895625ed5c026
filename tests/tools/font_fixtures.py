"""Small font files for game tests, written with the standard library only.

    write_colour_bitmap_font(path, family, strikes)
        An OpenType font with colour bitmaps only (CBDT/CBLC, PNG images, as colour emoji fonts
        are made): no outlines, so FreeType can draw it only at the sizes of its strikes.
        strikes: [(ppem, ascender, descender, glyphs)], glyphs {code point: Glyph}; every
        strike must hold the same code points.

    Glyph(width, height, bearing_x, bearing_y, advance, rows)
        A glyph image in pixels of its strike: rows from the top, each a list of (r, g, b, a);
        bearing_x from the pen to the image's left, bearing_y from the baseline up to its top.
"""
import collections
import struct

from image_fixtures import png_bytes

Glyph = collections.namedtuple("Glyph", "width height bearing_x bearing_y advance rows")

UNITS_PER_EM = 2048


def _checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(f">{len(data) // 4}I", data)) & 0xFFFFFFFF


def _sfnt(tables):
    """The font file of {tag: bytes}: header, table records sorted by tag, 4-byte aligned."""
    tags = sorted(tables)
    count = len(tags)
    power = 1
    while power * 2 <= count:
        power *= 2
    header = struct.pack(">IHHHH", 0x00010000, count, power * 16, power.bit_length() - 1,
                         count * 16 - power * 16)
    offset = len(header) + 16 * count
    records, body = b"", b""
    for tag in tags:
        data = tables[tag]
        records += struct.pack(">4sIII", tag.encode(), _checksum(data), offset + len(body),
                               len(data))
        body += data + b"\0" * (-len(data) % 4)
    return header + records + body


def _name_table(family):
    names = [(1, family), (2, "Regular"), (4, family + " Regular")]
    records, strings = b"", b""
    for name_id, text in names:
        encoded = text.encode("utf-16-be")
        records += struct.pack(">HHHHHH", 3, 1, 0x409, name_id, len(encoded), len(strings))
        strings += encoded
    return struct.pack(">HHH", 0, len(names), 6 + len(records)) + records + strings


def _cmap_table(codes):
    # Format 12 (all of Unicode, emoji included), one group per character; glyph 0 is .notdef.
    groups = b"".join(struct.pack(">III", code, code, gid) for gid, code in enumerate(codes, 1))
    subtable = struct.pack(">HHIII", 12, 0, 16 + len(groups), 0, len(codes)) + groups
    return struct.pack(">HHHHI", 0, 1, 3, 10, 12) + subtable


def _line_metrics(ascender, descender, width_max):
    return struct.pack(">bbBbbbbbbbbb", ascender, descender, width_max, 1, 0, 0, 0, 0, ascender,
                       descender, 0, 0)


def write_colour_bitmap_font(path, family, strikes):
    codes = sorted(strikes[0][3])
    for _, _, _, glyphs in strikes:
        assert sorted(glyphs) == codes, "every strike holds the same characters"
    num_glyphs = len(codes) + 1
    first, last = 1, len(codes)

    # CBDT: per strike, the images of glyphs first..last in format 17 (small metrics, PNG).
    cbdt = bytearray(struct.pack(">HH", 3, 0))
    strike_offsets = []
    for _, _, _, glyphs in strikes:
        start = len(cbdt)
        offsets = []
        for code in codes:
            g = glyphs[code]
            offsets.append(len(cbdt) - start)
            image = png_bytes(g.width, g.height, g.rows)
            cbdt += struct.pack(">BBbbBI", g.height, g.width, g.bearing_x, g.bearing_y, g.advance,
                                len(image)) + image
        offsets.append(len(cbdt) - start)
        strike_offsets.append((start, offsets))

    # CBLC: the strikes' sizes, each with one index subtable (format 1: 32-bit offsets).
    size_records = b""
    index_tables = b""
    tables_start = 8 + 48 * len(strikes)
    for (ppem, ascender, descender, glyphs), (start, offsets) in zip(strikes, strike_offsets):
        subtable = struct.pack(">HHI", 1, 17, start) + b"".join(struct.pack(">I", o)
                                                                for o in offsets)
        array = struct.pack(">HHI", first, last, 8) + subtable
        width_max = max(g.width for g in glyphs.values())
        size_records += (struct.pack(">IIII", tables_start + len(index_tables), len(array), 1, 0)
                         + _line_metrics(ascender, descender, width_max)
                         + _line_metrics(ascender, descender, width_max)
                         + struct.pack(">HHBBBb", first, last, ppem, ppem, 32, 1))
        index_tables += array
    cblc = struct.pack(">HHI", 3, 0, len(strikes)) + size_records + index_tables

    ascent, descent = UNITS_PER_EM * 4 // 5, -UNITS_PER_EM // 5
    tables = {
        "head": struct.pack(">IIIIHHqqhhhhHHhhh", 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0x000B,
                            UNITS_PER_EM, 0, 0, 0, descent, UNITS_PER_EM, ascent, 0, 8, 2, 0, 0),
        "hhea": struct.pack(">Ihhh" + "H" + "hhh" + "hhh" + "hhhh" + "hH", 0x00010000, ascent,
                            descent, 0, UNITS_PER_EM, 0, 0, UNITS_PER_EM, 1, 0, 0, 0, 0, 0, 0, 0,
                            num_glyphs),
        "hmtx": struct.pack(">Hh", UNITS_PER_EM, 0) * num_glyphs,
        "maxp": struct.pack(">IH", 0x00005000, num_glyphs),
        "cmap": _cmap_table(codes),
        "name": _name_table(family),
        "post": struct.pack(">IIhhIIIII", 0x00030000, 0, 0, 0, 0, 0, 0, 0, 0),
        "CBLC": cblc,
        "CBDT": bytes(cbdt),
    }
    with open(path, "wb") as f:
        f.write(_sfnt(tables))
