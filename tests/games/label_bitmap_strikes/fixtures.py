# A colour bitmap font of our own (CBDT/CBLC, as colour emoji fonts are made: no outlines), with
# strikes of 20 and 80 pixels holding "A" and U+1F600. Each glyph is a square image (16 px at 20,
# 64 px at 80) that is black and opaque but for a transparent border one twentieth of the square
# wide; it stands 1/10 of the size right of the pen, its top at the ascender (4/5 of the size),
# and advances by the whole size.
import os
import sys

from font_fixtures import Glyph, write_colour_bitmap_font

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)


def strike(ppem):
    side, border = ppem * 4 // 5, ppem // 20
    rows = [[(0, 0, 0, 255) if border <= x < side - border and border <= y < side - border
             else (0, 0, 0, 0) for x in range(side)] for y in range(side)]
    glyph = Glyph(side, side, ppem // 10, side, ppem, rows)
    return (ppem, side, -(ppem // 5), {ord("A"): glyph, 0x1F600: glyph})


write_colour_bitmap_font(os.path.join(out, "strikes.ttf"), "Strikes", [strike(20), strike(80)])
