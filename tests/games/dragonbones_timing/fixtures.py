# The hand-written skeletons of the timing tests (tests/fixtures/dragonbones/timing_* and
# delivery_ske.json).
import sys

from dragonbones_fixtures import copy_skeletons

copy_skeletons(sys.argv[1], ("timing_ske.json", "timing_v50_ske.json", "delivery_ske.json"))
