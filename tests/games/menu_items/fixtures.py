# The images the items show: a character map of three 10x10 cells (red, green, blue) and three
# plain 20x10 images.
import os
import sys

from image_fixtures import write_png

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
RED, GREEN, BLUE = (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255)
write_png(os.path.join(out, "map.png"), 30, 10,
          [[RED] * 10 + [GREEN] * 10 + [BLUE] * 10 for _ in range(10)])
for name, colour in (("red", RED), ("green", GREEN), ("blue", BLUE)):
    write_png(os.path.join(out, name + ".png"), 20, 10, [[colour] * 20 for _ in range(10)])
