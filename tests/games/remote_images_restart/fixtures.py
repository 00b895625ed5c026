# The local files of the remote-image game: a 4x2 PNG and a text file named like an image.
import os
import sys

from image_fixtures import write_4x2

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
write_4x2(os.path.join(out, "4x2.png"))
with open(os.path.join(out, "notimage.png"), "w") as f:
    f.write("this is text, not an image\n")
