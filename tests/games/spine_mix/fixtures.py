# The shared skeleton files and atlas pages (tests/tools/spine_fixtures.py), and the mixing
# skeleton with its atlas on the same page.
import os
import shutil
import sys

from spine_fixtures import SOURCE, write_spine_fixtures

write_spine_fixtures(sys.argv[1])
for name in ("mix_poses.json", "mix_poses.atlas"):
    shutil.copy(os.path.join(SOURCE, name), os.path.join(sys.argv[1], "res", name))
