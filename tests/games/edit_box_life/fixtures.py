# A 12x12 background: a 3-texel white border around gray.
import os
import sys

from image_fixtures import write_png

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
white, gray = (255, 255, 255, 255), (90, 90, 90, 255)
rows = [[white if x < 3 or x > 8 or y < 3 or y > 8 else gray for x in range(12)] for y in range(12)]
write_png(os.path.join(out, "box.png"), 12, 12, rows)
