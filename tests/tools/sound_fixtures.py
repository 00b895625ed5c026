# Sound files for the games' fixtures.py scripts.
import math
import os
import struct
import wave


def tone(folder, name, seconds, rate=8000, frequency=440.0, amplitude=0.3, channels=1, width=2):
    """Writes folder/name: a sine of `seconds` as a PCM WAV file (width 2: 16-bit, 1: 8-bit)."""
    frames = int(seconds * rate)
    data = bytearray()
    for i in range(frames):
        v = amplitude * math.sin(2 * math.pi * frequency * i / rate)
        for _ in range(channels):
            if width == 2:
                data += struct.pack("<h", int(v * 32767))
            else:
                data.append(int(128 + v * 127))
    with wave.open(os.path.join(folder, name), "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(width)
        w.setframerate(rate)
        w.writeframes(bytes(data))
