# The 4x2 image the sprites show, and a 1x1 image of another texture.
import os
import sys

from image_fixtures import write_4x2, write_png

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
write_4x2(os.path.join(out, "4x2.png"))
write_png(os.path.join(out, "dot.png"), 1, 1, [[(10, 20, 30, 255)]])
