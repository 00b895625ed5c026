# Images whose decoded samples are what the file stores: 16-bit PNGs, PNGs tagged with a gamma
# of 1.0 (gAMA 100000) in several colour types, an interlaced one, low-bit grey with a
# transparent value, and CMYK JPEGs with and without Adobe's marker. main.js saves each as an
# 8-bit PNG and expected.captures checks its samples.
import os
import struct
import sys

from image_fixtures import flat_cmyk_jpeg, png_samples

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


GAMMA_1 = (b"gAMA", struct.pack(">I", 100000))
GREY, RGB, PALETTE, GREY_ALPHA, RGBA = 0, 2, 3, 4, 6

# 16 bits, no gAMA. Grey: 0, 255, 1028, 32768, 52685, 65535.
write("grey16.png", png_samples(6, 1, 16, GREY, [[0, 255, 1028, 32768, 52685, 65535]]))
# RGBA: (52685, 1028, 255, 65535) and (65535, 0, 32768, 32896).
write("rgba16.png", png_samples(2, 1, 16, RGBA,
                                [[52685, 1028, 255, 65535, 65535, 0, 32768, 32896]]))
# gAMA 1.0: a palette of (1, 8, 200) and (255, 0, 0) with alpha 255 and 128 (tRNS) ...
write("palette_gamma1.png", png_samples(
    2, 1, 8, PALETTE, [[0, 1]],
    chunks=[GAMMA_1, (b"PLTE", bytes([1, 8, 200, 255, 0, 0])), (b"tRNS", bytes([255, 128]))]))
# ... grey 1 and 8 ...
write("grey_gamma1.png", png_samples(2, 1, 8, GREY, [[1, 8]], chunks=[GAMMA_1]))
# ... RGBA (1, 8, 64, 255) and (200, 100, 8, 64) ...
write("rgba_gamma1.png", png_samples(2, 1, 8, RGBA, [[1, 8, 64, 255, 200, 100, 8, 64]],
                                     chunks=[GAMMA_1]))
# ... and 16-bit RGB (257, 2056, 65535) = 8-bit (1, 8, 255).
write("rgb16_gamma1.png", png_samples(1, 1, 16, RGB, [[257, 2056, 65535]], chunks=[GAMMA_1]))
# Interlaced grey with alpha, 3x3: pixel (x, y) is grey 10 n + 5 with alpha 255 - 20 n,
# n = x + 3 y.
write("interlaced.png", png_samples(
    3, 3, 8, GREY_ALPHA,
    [[v for x in range(3) for v in (10 * (x + 3 * y) + 5, 255 - 20 * (x + 3 * y))]
     for y in range(3)], chunks=[GAMMA_1], interlaced=True))
# 2-bit grey 0, 1, 2, 3 with value 1 transparent (tRNS).
write("grey2_trns.png", png_samples(4, 1, 2, GREY, [[0, 1, 2, 3]],
                                    chunks=[(b"tRNS", struct.pack(">H", 1))]))
# CMYK, two 8x8 blocks. Adobe's files store 255 - ink: (200, 100, 50, 51) gives
# R = 200 x 51 / 255 = 40, G = 100 x 51 / 255 = 20, B = 50 x 51 / 255 = 10, and
# (255, 0, 128, 255) gives (255, 0, 128).
write("cmyk_adobe.jpg", flat_cmyk_jpeg([(200, 100, 50, 51), (255, 0, 128, 255)], adobe=True))
# Without the marker the samples are ink: (55, 155, 205, 204) gives
# R = (255 - 55) x (255 - 204) / 255 = 200 x 51 / 255 = 40, likewise G 20, B 10, and
# (0, 255, 127, 0) gives (255, 0, 128).
write("cmyk_plain.jpg", flat_cmyk_jpeg([(55, 155, 205, 204), (0, 255, 127, 0)], adobe=False))
# The Adobe CMYK file with its frame claiming 16384 x 16384 and 8192 x 8192 pixels.
for side in (16384, 8192):
    data = bytearray(flat_cmyk_jpeg([(200, 100, 50, 51)], adobe=True))
    frame = data.index(b"\xff\xc0")
    data[frame + 5:frame + 9] = struct.pack(">HH", side, side)
    write("cmyk_claims_%d.jpg" % side, bytes(data))
