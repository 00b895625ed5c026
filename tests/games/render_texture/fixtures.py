# The 4x2 image drawn into a render texture.
import os
import sys

from image_fixtures import write_4x2

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
write_4x2(os.path.join(out, "4x2.png"))
