# The images the program game draws with: a white texel and a two-texel strip (blue, yellow).
import os
import sys

from image_fixtures import write_png

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
write_png(os.path.join(out, "white.png"), 1, 1, [[(255, 255, 255, 255)]])
write_png(os.path.join(out, "strip.png"), 2, 1, [[(0, 0, 255, 255), (255, 255, 0, 255)]])
