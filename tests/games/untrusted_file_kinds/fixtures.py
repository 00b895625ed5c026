# What players' folders can hold under a name a game reads or writes: named pipes, links to
# /dev/zero, sparse files of 20 GB and 2 GB (no disk is used), a link loop and a link to a folder
# elsewhere; and, beside them, the good files the game loads next. Made at run time: none of this
# can live in the repository. The writable folder (the second argument) gets what earlier runs or
# a user could have left there.
import os
import sys

from image_fixtures import png_bytes
from sound_fixtures import pcm_wav, sine

folder, writable = sys.argv[1], sys.argv[2]
kinds = os.path.join(folder, "kinds")
os.makedirs(kinds)


def sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


with open(os.path.join(kinds, "good.png"), "wb") as f:
    f.write(png_bytes(4, 2, [[(255, 0, 0, 255)] * 4] * 2))
pcm_wav(kinds, "good.wav", [(v,) for v in sine(0.2)])
for name in ("pipe.png", "pipe.wav"):
    os.mkfifo(os.path.join(kinds, name))
os.symlink("/dev/zero", os.path.join(kinds, "zero.png"))
os.symlink("loop-b.png", os.path.join(kinds, "loop-a.png"))
os.symlink("loop-a.png", os.path.join(kinds, "loop-b.png"))
sparse(os.path.join(kinds, "huge.png"), 20 << 30)
sparse(os.path.join(kinds, "huge.fnt"), 20 << 30)
sparse(os.path.join(kinds, "huge.manifest"), 2 << 30)
os.makedirs(os.path.join(folder, "elsewhere"))
with open(os.path.join(folder, "elsewhere", "precious.txt"), "w") as f:
    f.write("kept")

os.mkfifo(os.path.join(writable, "pipe-save.png"))
os.symlink("/dev/zero", os.path.join(writable, "zero-save.png"))
os.makedirs(os.path.join(writable, "dl"))
os.mkfifo(os.path.join(writable, "dl", "file.txt.tmp"))
os.symlink(os.path.join(folder, "elsewhere"), os.path.join(writable, "cache"))
