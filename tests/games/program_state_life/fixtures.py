# The one image the game's sprites draw: a white texel.
import os
import sys

from image_fixtures import write_png

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
write_png(os.path.join(out, "white.png"), 1, 1, [[(255, 255, 255, 255)]])
