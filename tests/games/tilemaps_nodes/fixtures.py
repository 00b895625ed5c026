# The tile maps (every orientation and encoding, an external tileset, the hostile ones) in maps/.
import os
import sys

from tmx_fixtures import write_maps

write_maps(os.path.join(sys.argv[1], "maps"))
