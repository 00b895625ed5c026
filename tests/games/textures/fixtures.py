# The images the texture games load: the 4x2 PNG (four colours on top, a half-transparent and a
# transparent texel below), two small PNGs, a truncated PNG and a text file named like an image.
# "textures_run.js" names the run (TEXTURES_RUN, "" for the cache's own run); the runs with loads
# in flight also get large pictures: 8192 x 8192 opaque ones (the most an image may decode to)
# and 4096 x 4096 ones (RGBA, so that their decode reads the premultiply setting).
import os
import sys

from image_fixtures import png_bytes, write_4x2, write_flat_png, write_png

run = os.environ.get("TEXTURES_RUN", "")
out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
write_4x2(os.path.join(out, "4x2.png"))
write_png(os.path.join(out, "dot.png"), 1, 1, [[(10, 20, 30, 255)]])
write_png(os.path.join(out, "b.png"), 2, 1, [[(10, 20, 30, 255), (1, 2, 3, 255)]])
data = png_bytes(8, 8, [[(1, 2, 3, 255)] * 8] * 8)
with open(os.path.join(out, "truncated.png"), "wb") as f:
    f.write(data[: len(data) // 2])
with open(os.path.join(out, "notimage.png"), "w") as f:
    f.write("this is text, not an image\n")
if run == "exit":
    for name in ("huge_a", "huge_b"):
        write_flat_png(os.path.join(out, name + ".png"), 8192, (0x80, 0x80, 0x80, 0xFF))
elif run:
    for name in ("big_a", "big_b"):
        write_flat_png(os.path.join(out, name + ".png"), 4096, (0xC0, 0x40, 0x20, 0xFF))
with open(os.path.join(sys.argv[1], "textures_run.js"), "w") as f:
    f.write('var TEXTURES_RUN = "%s";\n' % run)
