# A short tone for the sound rows.
import os
import sys
import wave

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
with wave.open(os.path.join(out, "tone.wav"), "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(8000)
    w.writeframes(bytes(800 * 2))
