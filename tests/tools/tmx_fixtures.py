"""Tile-map fixtures for game tests, written with the standard library only.

    write_maps(folder)    tile images, an external TSX tileset, maps of every orientation and
                          layer encoding, and the hostile maps the parser must refuse
    write_tga(path, width, height, pixels, bits=24, rle=False)
                          a true-colour TGA; pixels: rows from the BOTTOM, (r, g, b) tuples

The tileset image "tiles.png" is 4 x 2 tiles of 8 x 8 pixels, each one colour (TILE_COLOURS,
GID 1 at the top left); "spaced.png" holds the same tiles with a margin of 1 and a spacing of 2.
"""
import base64
import gzip
import os
import struct
import zlib

from image_fixtures import write_png

TILE = 8
TILE_COLOURS = [
    (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255),
    (255, 255, 0, 255), (0, 255, 255, 255), (255, 0, 255, 255), (128, 128, 128, 255),
]

# The tiles of the 4 x 3 maps, row by row from the top (0: no tile).
GROUND = [1, 2, 3, 4,
          5, 0, 6, 7,
          8, 1, 2, 3]


def _tile_image(margin, spacing):
    width = 2 * margin + 4 * TILE + 3 * spacing
    height = 2 * margin + 2 * TILE + spacing
    rows = [[(0, 0, 0, 0)] * width for _ in range(height)]
    for index, colour in enumerate(TILE_COLOURS):
        left = margin + (index % 4) * (TILE + spacing)
        top = margin + (index // 4) * (TILE + spacing)
        for y in range(top, top + TILE):
            for x in range(left, left + TILE):
                rows[y][x] = colour
    return width, height, rows


def _le32(values):
    return b"".join(struct.pack("<I", v) for v in values)


def _b64(data):
    return base64.b64encode(data).decode()


def layer_data(tiles, encoding):
    """The <data> element of the tiles in one of the encodings: xml, csv, base64, zlib, gzip."""
    if encoding == "xml":
        return "<data>\n" + "".join(f'  <tile gid="{t}"/>\n' for t in tiles) + "</data>"
    if encoding == "csv":
        rows = [",".join(str(t) for t in tiles[i:i + 4]) for i in range(0, len(tiles), 4)]
        return '<data encoding="csv">\n' + ",\n".join(rows) + "\n</data>"
    raw = _le32(tiles)
    if encoding == "base64":
        return f'<data encoding="base64">\n   {_b64(raw)}\n  </data>'
    if encoding == "zlib":
        return f'<data encoding="base64" compression="zlib">{_b64(zlib.compress(raw))}</data>'
    if encoding == "gzip":
        return f'<data encoding="base64" compression="gzip">{_b64(gzip.compress(raw))}</data>'
    raise ValueError(encoding)


TSX = """<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" tiledversion="1.10.2" name="colours" tilewidth="8" tileheight="8" tilecount="8" columns="4">
 <image source="tiles.png" width="32" height="16"/>
 <tile id="2">
  <properties>
   <property name="solid" type="bool" value="true"/>
   <property name="cost" type="int" value="7"/>
  </properties>
  <objectgroup draworder="index" id="2">
   <object id="1" x="0" y="0" width="8" height="8"/>
  </objectgroup>
 </tile>
 <wangsets/>
</tileset>
"""

# The editor's current format: classes, groups, an image layer, editor settings, an external
# tileset, typed and multi-line properties, every object shape.
ORTHO = """<?xml version="1.0" encoding="UTF-8"?>
<map version="1.10" tiledversion="1.10.2" class="level" orientation="orthogonal" renderorder="right-down" width="4" height="3" tilewidth="8" tileheight="8" infinite="0" nextlayerid="6" nextobjectid="8">
 <editorsettings>
  <export target="ortho.json" format="json"/>
 </editorsettings>
 <properties>
  <property name="name" value="demo"/>
  <property name="gravity" type="float" value="9.5"/>
  <property name="note">first line
second line</property>
 </properties>
 <tileset firstgid="1" source="tiles.tsx"/>
 <layer id="1" name="ground" class="terrain" width="4" height="3">
  <properties>
   <property name="depth" type="int" value="2"/>
  </properties>
  {ground}
 </layer>
 <imagelayer id="2" name="sky">
  <image source="sky.png" width="4" height="4"/>
 </imagelayer>
 <group id="3" name="decor">
  <layer id="4" name="top" width="4" height="3" opacity="0.5" offsetx="2" offsety="4">
   {top}
  </layer>
 </group>
 <objectgroup id="5" name="objs" color="#ff8000" offsetx="1" offsety="2">
  <properties>
   <property name="layer" value="objects"/>
  </properties>
  <object id="1" name="spawn" class="marker" x="8" y="4" width="16" height="8">
   <properties>
    <property name="kind" value="start"/>
   </properties>
  </object>
  <object id="2" name="pond" type="water" x="0" y="0" width="8" height="6" rotation="45">
   <ellipse/>
  </object>
  <object id="3" name="fence" x="4" y="4">
   <polygon points="0,0 8,0 8,8"/>
  </object>
  <object id="4" name="road" x="0" y="16" visible="0">
   <polyline points="0,0 16,0 16,-8 24,-8"/>
  </object>
  <object id="5" name="flag" x="20" y="20">
   <point/>
  </object>
  <object id="6" name="chest" gid="3" x="16" y="24" width="16" height="16"/>
  <object id="7" name="label" x="1" y="1" width="20" height="5">
   <text wrap="1">hello</text>
  </object>
 </objectgroup>
</map>
"""

ENCODINGS = ["xml", "csv", "base64", "zlib", "gzip"]


def _map(orientation, layers, extra="", tileset=None):
    tileset = tileset or ('<tileset firstgid="1" name="colours" tilewidth="8" tileheight="8">\n'
                          '  <image source="tiles.png" width="32" height="16"/>\n </tileset>')
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.10" orientation="{orientation}" '
            f'width="4" height="3" tilewidth="8" tileheight="8" {extra}>\n {tileset}\n'
            + "".join(f' <layer name="{name}" width="4" height="3">\n  {data}\n </layer>\n'
                      for name, data in layers)
            + "</map>\n")


def _write(folder, name, text):
    mode = "wb" if isinstance(text, bytes) else "w"
    with open(os.path.join(folder, name), mode) as f:
        f.write(text)


def write_maps(folder):
    os.makedirs(folder, exist_ok=True)
    width, height, rows = _tile_image(0, 0)
    write_png(os.path.join(folder, "tiles.png"), width, height, rows)
    width, height, rows = _tile_image(1, 2)
    write_png(os.path.join(folder, "spaced.png"), width, height, rows)
    write_png(os.path.join(folder, "sky.png"), 4, 4, [[(0, 0, 0, 255)] * 4] * 4)
    _write(folder, "tiles.tsx", TSX)
    top = [0] * 12
    top[0] = 2 | 0x80000000
    _write(folder, "ortho.tmx", ORTHO.replace("{ground}", layer_data(GROUND, "zlib"))
           .replace("{top}", layer_data(top, "csv")))
    _write(folder, "encodings.tmx",
           _map("orthogonal", [(e, layer_data(GROUND, e)) for e in ENCODINGS]))
    for orientation, extra in [("isometric", ""), ("hexagonal",
                               'staggeraxis="x" staggerindex="odd" hexsidelength="4"'),
                               ("staggered", 'staggeraxis="y" staggerindex="even"')]:
        _write(folder, orientation + ".tmx",
               _map(orientation, [("ground", layer_data(GROUND, "csv"))], extra))
    spaced = ('<tileset firstgid="11" name="spaced" tilewidth="8" tileheight="8" spacing="2" '
              'margin="1">\n  <tileoffset x="3" y="5"/>\n  <image source="spaced.png" '
              'width="40" height="20"/>\n </tileset>')
    _write(folder, "spaced.tmx",
           _map("orthogonal", [("ground", layer_data([t + 10 if t else 0 for t in GROUND], "csv"))],
                tileset=spaced))
    # A map whose tiles carry every flag combination.
    flags = [3 | (f << 29) for f in range(8)] + [0, 0, 0, 0]
    _write(folder, "flags.tmx", _map("orthogonal", [("flags", layer_data(flags, "gzip"))]))
    write_bad_maps(folder)


def write_bad_maps(folder):
    """Maps that must be refused as a whole: bad-NAME.tmx."""
    good = layer_data(GROUND, "csv")
    raw = _le32(GROUND)
    bomb = zlib.compress(b"\0" * (1 << 20), 9)
    deep = "<group>" * 80 + "</group>" * 80
    bad = {
        "huge": _map("orthogonal", [], "").replace('width="4" height="3" tilewidth',
                                                   'width="100000" height="100000" tilewidth'),
        "layer-huge": _map("orthogonal", [("big", good)]).replace(
            '<layer name="big" width="4" height="3">', '<layer name="big" width="65536" height="65536">'),
        "layer-zero": _map("orthogonal", [("none", good)]).replace(
            '<layer name="none" width="4" height="3">', '<layer name="none" width="0" height="3">'),
        "tile-size": _map("orthogonal", [("g", good)]).replace('tilewidth="8" tileheight="8" >',
                                                                'tilewidth="5000" tileheight="8" >'),
        "short": _map("orthogonal", [("g", f'<data encoding="base64">{_b64(raw[:-4])}</data>')]),
        "long": _map("orthogonal", [("g", f'<data encoding="base64">{_b64(raw + raw[:4])}</data>')]),
        "bomb": _map("orthogonal", [("g", '<data encoding="base64" compression="zlib">'
                                          f'{_b64(bomb)}</data>')]),
        "zlib-damaged": _map("orthogonal", [("g", '<data encoding="base64" compression="zlib">'
                                                  f'{_b64(zlib.compress(raw)[:-6])}</data>')]),
        "zstd": _map("orthogonal", [("g", f'<data encoding="base64" compression="zstd">{_b64(raw)}</data>')]),
        "base64-chars": _map("orthogonal", [("g", '<data encoding="base64">AAAA*AAA</data>')]),
        "csv-few": _map("orthogonal", [("g", '<data encoding="csv">1,2,3,4,5,6,7,8,1,2,3</data>')]),
        "csv-many": _map("orthogonal", [("g", '<data encoding="csv">1,2,3,4,5,6,7,8,1,2,3,4,5</data>')]),
        "csv-big-number": _map("orthogonal", [("g", '<data encoding="csv">1,2,3,4,5,6,7,8,1,2,3,'
                                                    '99999999999</data>')]),
        "xml-few": _map("orthogonal", [("g", "<data>" + '<tile gid="1"/>' * 11 + "</data>")]),
        "chunk": _map("orthogonal", [("g", '<data encoding="csv"><chunk x="0" y="0" width="4" '
                                           'height="3">1,2,3,4,5,6,7,8,1,2,3,4</chunk></data>')],
                      'infinite="0"'),
        "infinite": _map("orthogonal", [("g", good)], 'infinite="1"'),
        "entity": '<?xml version="1.0"?>\n<!DOCTYPE map [<!ENTITY a "aaaaaaaaaa">]>\n'
                  + _map("orthogonal", [("g", good)]).split("\n", 1)[1].replace('name="g"', 'name="&a;"'),
        "deep": _map("orthogonal", [("g", good)]).replace("</map>", deep + "</map>"),
        "orientation": _map("diagonal", [("g", good)]),
        "missing-tsx": _map("orthogonal", [("g", good)],
                            tileset='<tileset firstgid="1" source="missing.tsx"/>'),
        "not-xml": "<map><layer></map>",
        "encoding": _map("orthogonal", [("g", '<data encoding="hex">00</data>')]),
    }
    for name, text in bad.items():
        _write(folder, f"bad-{name}.tmx", text)


def write_tga(path, width, height, pixels, bits=24, rle=False):
    """A true-colour TGA (type 2, or 10 with run-length packets), rows from the bottom."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10 if rle else 2, 0, 0, 0, 0, 0, width, height,
                         bits, 8 if bits == 32 else 0)

    def pixel(p):
        b = bytes([p[2], p[1], p[0]])
        return b + (bytes([255]) if bits == 32 else b"")

    body = b""
    for row in pixels:
        if not rle:
            body += b"".join(pixel(p) for p in row)
            continue
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 128:
                run += 1
            if run > 1:
                body += bytes([0x80 | (run - 1)]) + pixel(row[x])
            else:
                body += bytes([0]) + pixel(row[x])
            x += run
    with open(path, "wb") as f:
        f.write(header + body)
