# The hand-written skeletons of the data tests (tests/fixtures/dragonbones/data_*_ske.json).
import os
import shutil
import sys

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures",
                      "dragonbones")

out = os.path.join(sys.argv[1], "res")
os.makedirs(out, exist_ok=True)
for name in ("data_v50_ske.json", "data_frames_ske.json"):
    shutil.copy(os.path.join(SOURCE, name), os.path.join(out, name))
