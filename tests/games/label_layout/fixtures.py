# A bitmap font whose glyphs stand out from their pens (negative and positive x offsets, varied
# y offsets), with two kerning pairs, and the TTF font the wrapping comparison uses.
#
#   glyph  colour  image (w x h)  xoffset  yoffset  xadvance
#   A      red     8 x 10         -2       1        6
#   V      green   8 x 10         1        1        9
#   T      blue    6 x 8          3        2        8
#   o      white   5 x 6          0        4        6
#   space  -       none           0        0        4
#   kerning A V -3, V A -2; the font's size 10, its line height 12.
import os
import shutil
import sys

from image_fixtures import write_png

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
shutil.copy("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
            os.path.join(out, "font.ttf"))

RED, GREEN, BLUE, WHITE, CLEAR = ((255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255),
                                  (255, 255, 255, 255), (0, 0, 0, 0))
# Glyph images side by side from x 0, 10, 20, 30, each from the page's top.
cells = [(0, 8, 10, RED), (10, 8, 10, GREEN), (20, 6, 8, BLUE), (30, 5, 6, WHITE)]
rows = []
for y in range(16):
    row = [CLEAR] * 40
    for x0, w, h, colour in cells:
        if y < h:
            row[x0:x0 + w] = [colour] * w
    rows.append(row)
write_png(os.path.join(out, "pens.png"), 40, 16, rows)
with open(os.path.join(out, "pens.fnt"), "w") as f:
    f.write('info face="Pens" size=10 bold=0 italic=0\n'
            "common lineHeight=12 base=10 scaleW=40 scaleH=16 pages=1\n"
            'page id=0 file="pens.png"\n'
            "chars count=5\n"
            "char id=65 x=0 y=0 width=8 height=10 xoffset=-2 yoffset=1 xadvance=6 page=0\n"
            "char id=86 x=10 y=0 width=8 height=10 xoffset=1 yoffset=1 xadvance=9 page=0\n"
            "char id=84 x=20 y=0 width=6 height=8 xoffset=3 yoffset=2 xadvance=8 page=0\n"
            "char id=111 x=30 y=0 width=5 height=6 xoffset=0 yoffset=4 xadvance=6 page=0\n"
            "char id=32 x=0 y=0 width=0 height=0 xoffset=0 yoffset=0 xadvance=4 page=0\n"
            "kernings count=2\n"
            "kerning first=65 second=86 amount=-3\n"
            "kerning first=86 second=65 amount=-2\n")
