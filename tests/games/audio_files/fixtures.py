# Sound files as tools write them: float WAVs, a 5.1 WAV, MP3s without a length frame (one
# variable-rate, one half an hour long, one changing its format mid-stream), cut Ogg Vorbis files,
# random bytes named .mp3; and the lengths they decode to, from their own headers or an
# independent decode, for the game to compare with.
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

from sound_fixtures import float_wav, mp3, mp3_frames, pcm_wav, sine, vorbis

out = os.path.join(sys.argv[1], "res")
os.makedirs(out)
work = tempfile.mkdtemp()
rng = random.Random(72)
lengths = {}

# The same 1 kHz tone at half of full scale: 16-bit integer, 32- and 64-bit float.
tone = sine(0.3)
pcm_wav(out, "tone16.wav", [(v,) for v in tone])
float_wav(out, "tone32.wav", [(v,) for v in tone], bits=32)
float_wav(out, "tone64.wav", [(v,) for v in tone], bits=64)
# Float samples past full scale (a 1 kHz sine six times too loud), then NaNs.
float_wav(out, "hostile.wav", [(6 * v,) for v in tone] + [(float("nan"),)] * 8820)
# 5.1 (front left, right, centre, LFE, back left, right) with the tone in the centre alone.
pcm_wav(out, "centre51.wav", [(0, 0, v, 0, 0, 0) for v in tone], channel_mask=0x3F)

# Variable rate, no length frame: loud noise first (large frames, so an estimate from the first
# frame is far too short), a long quiet middle, and the tone at the very end.
pcm_wav(work, "vbr.wav", [(rng.uniform(-0.8, 0.8),) for _ in range(22050)] +
        [(0.0,)] * (44100 * 11) + [(v,) for v in sine(0.5)])
mp3(os.path.join(work, "vbr.wav"), os.path.join(out, "vbr.mp3"), "-V", "2")
lengths["vbr"] = sum(f[2] for f in mp3_frames(os.path.join(out, "vbr.mp3"))) / 44100

# Half an hour at 22.05 kHz: ten seconds encoded once, repeated.
pcm_wav(work, "ten.wav", [(v * 0.3,) for v in sine(10, rate=22050, frequency=440)], rate=22050)
mp3(os.path.join(work, "ten.wav"), os.path.join(work, "ten.mp3"), "-b", "32", "-m", "m")
ten = open(os.path.join(work, "ten.mp3"), "rb").read()
with open(os.path.join(out, "long.mp3"), "wb") as f:
    f.write(ten * 180)
lengths["long"] = 180 * sum(f[2] for f in mp3_frames(os.path.join(work, "ten.mp3"))) / 22050

# One second at 44.1 kHz stereo, then one at 22.05 kHz mono, in one stream.
pcm_wav(work, "a.wav", [(v, v) for v in sine(1)])
pcm_wav(work, "b.wav", [(v,) for v in sine(1, rate=22050)], rate=22050)
mp3(os.path.join(work, "a.wav"), os.path.join(work, "a.mp3"), "-b", "128")
mp3(os.path.join(work, "b.wav"), os.path.join(work, "b.mp3"), "-b", "32", "-m", "m")
with open(os.path.join(out, "changes.mp3"), "wb") as f:
    f.write(open(os.path.join(work, "a.mp3"), "rb").read() + open(os.path.join(work, "b.mp3"), "rb").read())
lengths["changes"] = sum(f[2] for f in mp3_frames(os.path.join(work, "a.mp3"))) / 44100

# A variable-rate MP3 with its length frame, cut after half of its frames: the frame promises
# twice what is there (libmpg123 warns of such files on stderr unless told to be quiet).
noise = random.Random(5)
pcm_wav(work, "vbr2.wav", [(noise.uniform(-0.5, 0.5),) for _ in range(22050)] + [(v,) for v in sine(1.5)])
subprocess.run(["lame", "--quiet", "-V", "2", os.path.join(work, "vbr2.wav"),
                os.path.join(work, "vbr2.mp3")], check=True)
whole = open(os.path.join(work, "vbr2.mp3"), "rb").read()
with open(os.path.join(work, "probe.mp3"), "wb") as f:
    f.write(whole)
frames = mp3_frames(os.path.join(work, "probe.mp3"))
kept, at = len(frames) // 2, 0
for _ in range(kept):
    h = int.from_bytes(whole[at:at + 4], "big")
    at += 144 * [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320][(h >> 12) & 15] \
        * 1000 // 44100 + ((h >> 9) & 1)
with open(os.path.join(out, "cutvbr.mp3"), "wb") as f:
    f.write(whole[:at])
# Its audio frames (the first holds the length frame), as decoded without the encoder's delay
# and padding removed (the promised length no longer holds).
lengths["cutvbr"] = (kept - 1) * 1152 / 44100

# Ogg Vorbis cut short: three seconds, and twelve (longer than a sound kept in memory).
noisy = [(v, rng.uniform(-0.2, 0.2)) for v in sine(3, frequency=440)]
lengths["cut"] = vorbis(os.path.join(out, "cut.ogg"), noisy, cut=0.5) / 44100
vorbis(os.path.join(out, "cutlong.ogg"), noisy * 4, cut=0.95)

# Random bytes under a sound's name.
with open(os.path.join(out, "noise.mp3"), "wb") as f:
    f.write(bytes(rng.getrandbits(8) for _ in range(200000)))
# Twelve seconds to cut while it streams, and short beeps for many plays.
pcm_wav(out, "twelve.wav", [(v,) for v in sine(12, rate=8000, frequency=440, amplitude=0.3)],
        rate=8000)
# Eleven seconds in another format (stereo), to replace the twelve between plays.
pcm_wav(out, "eleven.wav", [(v, v) for v in sine(11, rate=8000, frequency=440, amplitude=0.3)],
        rate=8000)
pcm_wav(out, "blip.wav", [(v,) for v in sine(0.2, rate=8000, frequency=440, amplitude=0.1)],
        rate=8000)

with open(os.path.join(out, "lengths.json"), "w") as f:
    json.dump(lengths, f)
shutil.rmtree(work)
