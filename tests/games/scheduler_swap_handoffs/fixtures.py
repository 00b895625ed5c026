# The images the scheduler-swap game loads: the same 4x2 PNG under two names, so the texture
# cache's load and the asynchronous texture read different files.
import os
import sys

from image_fixtures import write_4x2

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
write_4x2(os.path.join(out, "cache.png"))
write_4x2(os.path.join(out, "async.png"))
