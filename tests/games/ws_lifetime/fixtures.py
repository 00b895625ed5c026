# "memory_scale.js": the suite's memory scale (see memory_scale.py), by which the game's bound on
# resident memory grows in the sanitizer builds.
import sys

from memory_scale import write_memory_scale_js

write_memory_scale_js(sys.argv[1])
