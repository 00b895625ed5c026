# Sound files the audio game plays: short and long tones, a loud 1 kHz sine at the output's own
# rate, an 8-bit stereo file, and files that are not sounds.
import os
import sys

from sound_fixtures import tone

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)

tone(out, "beep.wav", 0.25)
tone(out, "long.wav", 2.0)
tone(out, "twelve.wav", 12.0)
tone(out, "sine.wav", 0.5, rate=44100, frequency=1000.0, amplitude=0.5)
tone(out, "stereo8.wav", 0.1, channels=2, width=1)
with open(os.path.join(out, "damaged.wav"), "wb") as f:
    f.write(b"RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00" + b"\xff" * 40)
open(os.path.join(out, "empty.wav"), "wb").close()
for name in ("notes.txt", "notes2.txt", "notes3.txt"):
    with open(os.path.join(out, name), "w") as f:
        f.write("not a sound\n")
