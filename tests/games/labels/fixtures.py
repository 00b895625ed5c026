# The fonts the labels use: a TTF file (Liberation Sans), a bitmap font of two letters with a
# kerning pair, and a character map of three cells with its property list.
import os
import shutil
import sys

from image_fixtures import write_png

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
shutil.copy("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
            os.path.join(out, "font.ttf"))

RED, GREEN, BLUE, CLEAR = (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (0, 0, 0, 0)
# "A" is the red 8x10 block at x 0, "B" the green one at x 10.
write_png(os.path.join(out, "ab.png"), 20, 10,
          [[RED] * 8 + [CLEAR] * 2 + [GREEN] * 8 + [CLEAR] * 2 for _ in range(10)])
with open(os.path.join(out, "ab.fnt"), "w") as f:
    f.write('info face="Blocks" size=12 bold=0 italic=0\n'
            "common lineHeight=12 base=10 scaleW=20 scaleH=10 pages=1\n"
            'page id=0 file="ab.png"\n'
            "chars count=3\n"
            "char id=65 x=0 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=10 page=0\n"
            "char id=66 x=10 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=10 page=0\n"
            "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=6 page=0\n"
            "char id=90 x=15 y=0 width=30 height=10 xoffset=0 yoffset=0 xadvance=10 page=0\n"
            "kerning first=65 second=66 amount=-2\n")

# Cells "0", "1", "2": red, green, blue, 10x10 each.
write_png(os.path.join(out, "map.png"), 30, 10,
          [[RED] * 10 + [GREEN] * 10 + [BLUE] * 10 for _ in range(10)])
with open(os.path.join(out, "map.plist"), "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>'
            "<key>version</key><integer>1</integer>"
            "<key>textureFilename</key><string>map.png</string>"
            "<key>itemWidth</key><integer>10</integer>"
            "<key>itemHeight</key><integer>10</integer>"
            "<key>firstChar</key><integer>48</integer>"
            "</dict></plist>\n")
