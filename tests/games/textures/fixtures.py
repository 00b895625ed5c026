# The images the texture games load: the 4x2 PNG (four colours on top, a half-transparent and a
# transparent texel below), two small PNGs, a truncated PNG and a text file named like an image.
import os
import sys

from image_fixtures import png_bytes, write_4x2, write_png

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
