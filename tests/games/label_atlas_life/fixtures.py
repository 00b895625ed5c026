# Fonts a game deletes while their labels still draw: two copies of Liberation Sans and two
# bitmap fonts of one solid letter each, with a page image of their own.
import os
import shutil
import sys

from image_fixtures import write_png

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
for name in ("font.ttf", "copy.ttf"):
    shutil.copy("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
                os.path.join(out, name))

# "A" is a red 8 x 10 block in ab.png, "C" a green one in cd.png.
for name, letter, colour in (("ab", 65, (255, 0, 0, 255)), ("cd", 67, (0, 255, 0, 255))):
    write_png(os.path.join(out, name + ".png"), 8, 10, [[colour] * 8 for _ in range(10)])
    with open(os.path.join(out, name + ".fnt"), "w") as f:
        f.write(f'info face="{name}" size=12 bold=0 italic=0\n'
                "common lineHeight=12 base=10 scaleW=8 scaleH=10 pages=1\n"
                f'page id=0 file="{name}.png"\n'
                "chars count=1\n"
                f"char id={letter} x=0 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=10 "
                "page=0\n")
