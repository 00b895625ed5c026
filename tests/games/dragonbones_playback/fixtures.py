# The hand-written skeleton of the playback tests (tests/fixtures/dragonbones/play_ske.json).
import os
import shutil
import sys

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures",
                      "dragonbones")

out = os.path.join(sys.argv[1], "res")
os.makedirs(out, exist_ok=True)
shutil.copy(os.path.join(SOURCE, "play_ske.json"), os.path.join(out, "play_ske.json"))
