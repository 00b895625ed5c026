# A short tone for the sound services.
import os
import sys

from sound_fixtures import tone

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
tone(out, "tone.wav", 0.1)
