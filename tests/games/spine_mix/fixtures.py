# The skeleton, its atlas and the atlas pages (tests/tools/spine_fixtures.py).
import sys

from spine_fixtures import write_spine_fixtures

write_spine_fixtures(sys.argv[1])
