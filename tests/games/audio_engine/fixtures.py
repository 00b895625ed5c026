# Sound files the audio game plays: short and long tones, a loud 1 kHz sine at the output's own
# rate, an 8-bit stereo file, and files that are not sounds.
import math
import os
import struct
import sys
import wave

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)


def tone(name, seconds, rate=8000, frequency=440.0, amplitude=0.3, channels=1, width=2):
    frames = int(seconds * rate)
    data = bytearray()
    for i in range(frames):
        v = amplitude * math.sin(2 * math.pi * frequency * i / rate)
        for _ in range(channels):
            if width == 2:
                data += struct.pack("<h", int(v * 32767))
            else:
                data.append(int(128 + v * 127))
    with wave.open(os.path.join(out, name), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(bytes(data))


tone("beep.wav", 0.25)
tone("long.wav", 2.0)
tone("twelve.wav", 12.0)
tone("sine.wav", 0.5, rate=44100, frequency=1000.0, amplitude=0.5)
tone("stereo8.wav", 0.1, channels=2, width=1)
with open(os.path.join(out, "damaged.wav"), "wb") as f:
    f.write(b"RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00" + b"\xff" * 40)
open(os.path.join(out, "empty.wav"), "wb").close()
with open(os.path.join(out, "notes.txt"), "w") as f:
    f.write("not a sound\n")
