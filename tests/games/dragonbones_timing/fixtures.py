# The hand-written skeletons of the timing tests (tests/fixtures/dragonbones/timing_ske.json and
# timing_v50_ske.json).
import os
import shutil
import sys

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures",
                      "dragonbones")

out = os.path.join(sys.argv[1], "res")
os.makedirs(out, exist_ok=True)
for name in ("timing_ske.json", "timing_v50_ske.json"):
    shutil.copy(os.path.join(SOURCE, name), os.path.join(out, name))
