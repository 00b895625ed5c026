# Opaque grey pictures: 1x1, 1024x1024, and 8192x8192 (the most decoded bytes an image may have).
# And "memory_scale.js": the suite's memory scale (see memory_scale.py).
import os
import sys

from image_fixtures import write_flat_png
from memory_scale import write_memory_scale_js

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
for size in (1, 1024, 8192):
    write_flat_png(os.path.join(out, "grey%d.png" % size), size, (0x80, 0x80, 0x80, 0xFF))
write_memory_scale_js(sys.argv[1])
