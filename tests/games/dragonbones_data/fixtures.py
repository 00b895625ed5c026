# The hand-written skeletons of the data tests (tests/fixtures/dragonbones/data_*_ske.json).
import sys

from dragonbones_fixtures import copy_skeletons

copy_skeletons(sys.argv[1], ("data_v50_ske.json", "data_frames_ske.json"))
