"""The skeleton-animation games' files: the hand-written skeleton and atlas of
tests/fixtures/spine and the atlas pages, written with the standard library only.

    write_spine_fixtures(folder)   folder/res: chain.json, chain.skel (its binary form),
                                   chain.atlas, chain.png (64x16: red, blue, green and yellow
                                   squares of 16), tile.png (8x8 white), page.png (chain.png
                                   again); cliptint.json, .skel and .atlas with cliptint.png
                                   (64x16: white, black, yellow and black squares)
"""
import os
import shutil

from image_fixtures import write_png

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "spine")

SQUARES = [(255, 0, 0, 255), (0, 0, 255, 255), (0, 255, 0, 255), (255, 255, 0, 255)]


def write_spine_fixtures(folder):
    out = os.path.join(folder, "res")
    os.makedirs(out, exist_ok=True)
    names = ("chain.json", "chain.skel", "chain.atlas", "cliptint.json", "cliptint.skel",
             "cliptint.atlas")
    for name in names:
        shutil.copy(os.path.join(SOURCE, name), os.path.join(out, name))
    row = [SQUARES[x // 16] for x in range(64)]
    write_png(os.path.join(out, "chain.png"), 64, 16, [row] * 16)
    # The same page under a name no atlas file uses, for the texture maps of script.
    write_png(os.path.join(out, "page.png"), 64, 16, [row] * 16)
    black, white, yellow = (0, 0, 0, 255), (255, 255, 255, 255), (255, 255, 0, 255)
    tint_row = [[white, black, yellow, black][x // 16] for x in range(64)]
    write_png(os.path.join(out, "cliptint.png"), 64, 16, [tint_row] * 16)
    write_png(os.path.join(out, "tile.png"), 8, 8, [[(255, 255, 255, 255)] * 8] * 8)
