# Files for the refused-sounds game: good PNGs of three sizes, and files the sound libraries
# refuse: an empty .wav, a PNG named .wav, a WAV cut inside its header, an AAC in an MP4 box, a
# folder named .wav.
import os
import struct
import sys

import image_fixtures

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
image_fixtures.write_png(os.path.join(out, "red.png"), 16, 16, [[(255, 0, 0, 255)] * 16] * 16)
image_fixtures.write_png(os.path.join(out, "green.png"), 8, 4, [[(0, 255, 0, 255)] * 8] * 4)
image_fixtures.write_4x2(os.path.join(out, "wide.png"))

open(os.path.join(out, "empty.wav"), "wb").close()
with open(os.path.join(out, "image.wav"), "wb") as f:
    f.write(image_fixtures.png_bytes(4, 4, [[(1, 2, 3, 255)] * 4] * 4))
with open(os.path.join(out, "header.wav"), "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 1036) + b"WAVEfmt " + struct.pack("<IH", 16, 1))
with open(os.path.join(out, "song.m4a"), "wb") as f:
    f.write(struct.pack(">I", 32) + b"ftypM4A " + b"\0\0\0\0" + b"M4A mp42isom\0\0\0\0")
    f.write(struct.pack(">I", 4104) + b"mdat" + bytes((i * 13) % 256 for i in range(4096)))
os.makedirs(os.path.join(out, "folder.wav"))
