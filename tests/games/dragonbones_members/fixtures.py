# The skeleton and atlas files of the kit's own tests, and the atlas image they name (64x32,
# one colour per 16x16 cell).
import os
import shutil
import sys

from image_fixtures import write_png

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.join(here, "..", "..", "fixtures", "dragonbones")
out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
for name in ("rig_ske.json", "rig_tex.json"):
    shutil.copy(os.path.join(source, name), os.path.join(out, name))
colours = [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 0, 255)]
write_png(os.path.join(out, "rig_tex.png"), 64, 32,
          [[colours[x // 16] for x in range(64)] for _ in range(32)])
