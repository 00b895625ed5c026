# A 1x1 texture for the textured streak.
import os
import sys

from image_fixtures import write_png

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
write_png(os.path.join(out, "dot.png"), 1, 1, [[(10, 20, 30, 255)]])
