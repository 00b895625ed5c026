# A short tone for the sound services and a font file for the text.
import os
import shutil
import sys

from sound_fixtures import tone

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
tone(out, "tone.wav", 0.1)
shutil.copy("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
            os.path.join(out, "font.ttf"))
