# The 4x2 image, and a file that only looks like a PNG.
import os
import sys

from image_fixtures import write_4x2

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
write_4x2(os.path.join(out, "4x2.png"))
with open(os.path.join(out, "broken.png"), "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
