# The skeletons, their atlas and the atlas image (tests/tools/dragonbones_fixtures.py).
import sys

from dragonbones_fixtures import write_dragonbones_fixtures

write_dragonbones_fixtures(sys.argv[1])
