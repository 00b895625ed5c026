# An update store that an earlier run, a tool or a user left with named pipes where a resumed
# update reads and writes: an asset it would check, that asset's download and the manifest being
# saved. The game writes the store's record of the interrupted update around them.
import os
import sys

update = os.path.join(sys.argv[2], "pipes", ".update")
os.makedirs(update)
for name in ("a.txt", "a.txt.tmp", "project.manifest.temp.writing"):
    os.mkfifo(os.path.join(update, name))
