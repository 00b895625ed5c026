# The atlas's tile image (maps/tiles.png: 4 x 2 cells of 8 x 8 pixels, one colour each), its map
# as a 24-bit TGA and as a 32-bit run-length TGA, and map files that must be refused.
import os
import struct
import sys

from tmx_fixtures import write_maps, write_tga

out = os.path.join(sys.argv[1], "maps")
write_maps(out)
# Rows from the bottom; the red value picks the cell.
MAP = [[(1, 10, 20), (2, 11, 21), (0, 0, 0), (3, 12, 22)],
       [(4, 13, 23), (0, 5, 5), (0, 0, 0), (5, 14, 24)],
       [(0, 0, 0), (6, 15, 25), (7, 16, 26), (0, 0, 0)],
       [(1, 1, 1), (1, 1, 1), (1, 1, 1), (1, 1, 1)]]
write_tga(os.path.join(out, "map.tga"), 4, 4, MAP)
write_tga(os.path.join(out, "map-rle.tga"), 4, 4, MAP, bits=32, rle=True)
with open(os.path.join(out, "map.tga"), "rb") as f:
    good = f.read()
with open(os.path.join(out, "map-rle.tga"), "rb") as f:
    rle = f.read()
bad = {
    # a colour-mapped image
    "colormap": good[:1] + b"\x01\x01" + good[3:],
    # 16 bits a pixel
    "16bit": good[:16] + b"\x10" + good[17:],
    # a header claiming 5000 x 5000 pixels
    "big": good[:12] + struct.pack("<HH", 5000, 5000) + good[16:],
    # pixels missing, plain and run-length
    "short": good[:30],
    "short-rle": rle[:24],
    # not a TGA file at all
    "text": b"just some text, long enough to be a header",
}
for name, data in bad.items():
    with open(os.path.join(out, "bad-" + name + ".tga"), "wb") as f:
        f.write(data)
