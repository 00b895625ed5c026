# An 8x8 frame: a 2-texel red border around a green middle.
import os
import sys

from image_fixtures import write_png

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
red, green = (255, 0, 0, 255), (0, 255, 0, 255)
rows = [[red if x < 2 or x > 5 or y < 2 or y > 5 else green for x in range(8)] for y in range(8)]
write_png(os.path.join(out, "frame.png"), 8, 8, rows)
