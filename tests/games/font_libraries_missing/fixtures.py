# A font file for the labels (Liberation Sans).
import os
import shutil
import sys

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
shutil.copy("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
            os.path.join(out, "font.ttf"))
