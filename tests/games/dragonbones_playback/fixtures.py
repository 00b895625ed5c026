# The hand-written skeleton of the playback tests (tests/fixtures/dragonbones/play_ske.json).
import sys

from dragonbones_fixtures import copy_skeletons

copy_skeletons(sys.argv[1], ("play_ske.json",))
