# Sound files for the games' fixtures.py scripts.
import ctypes
import math
import os
import struct
import subprocess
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


def _riff(path, fmt_chunk, data, extra_chunks=b""):
    with open(path, "wb") as f:
        body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt_chunk)) + fmt_chunk + extra_chunks
        body += b"data" + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def float_wav(folder, name, frames, rate=44100, bits=32):
    """Writes folder/name: IEEE float samples (32 or 64 bit), `frames` a list of per-frame
    tuples (one value a channel; any float, NaN and values past +-1 included)."""
    channels = len(frames[0])
    code = "<%d%s" % (channels, "f" if bits == 32 else "d")
    data = b"".join(struct.pack(code, *frame) for frame in frames)
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHHH", 3, channels, rate, rate * block, block, bits, 0)
    fact = b"fact" + struct.pack("<II", 4, len(frames))
    _riff(os.path.join(folder, name), fmt, data, fact)


def pcm_wav(folder, name, frames, rate=44100, channel_mask=None):
    """Writes folder/name: 16-bit PCM of per-frame tuples of floats (full scale +-1); with a
    channel mask, as WAVE_FORMAT_EXTENSIBLE naming its speakers."""
    channels = len(frames[0])
    data = b"".join(struct.pack("<%dh" % channels,
                                *(max(-32768, min(32767, round(v * 32767))) for v in frame))
                    for frame in frames)
    block = channels * 2
    if channel_mask is None:
        fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block, block, 16)
    else:
        pcm_guid = struct.pack("<IHH", 1, 0, 0x10) + bytes([0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
        fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, rate, rate * block, block, 16, 22, 16,
                          channel_mask) + pcm_guid
    _riff(os.path.join(folder, name), fmt, data)


def sine(seconds, rate=44100, frequency=1000.0, amplitude=0.5):
    return [amplitude * math.sin(2 * math.pi * frequency * i / rate)
            for i in range(int(seconds * rate))]


def mp3(wav_path, mp3_path, *lame_options):
    """Encodes a WAV file with Debian's lame, without its Xing/Info length frame (-t)."""
    subprocess.run(["lame", "--quiet", "-t", *lame_options, wav_path, mp3_path], check=True)


_RATES = {3: (44100, 48000, 32000), 2: (22050, 24000, 16000), 0: (11025, 12000, 8000)}
_KBPS = {True: (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320),
         False: (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160)}


def mp3_frames(path):
    """The MPEG layer III frames of a file without tags: a list of (sample rate, channels,
    samples) per frame, read from the frame headers alone."""
    data = open(path, "rb").read()
    at, frames = 0, []
    while at + 4 <= len(data):
        h = int.from_bytes(data[at:at + 4], "big")
        if h >> 21 != 0x7FF:
            raise ValueError("no frame at %d" % at)
        version, bitrate, rate_index = (h >> 19) & 3, (h >> 12) & 15, (h >> 10) & 3
        mpeg1 = version == 3
        rate = _RATES[version][rate_index]
        size = (144 if mpeg1 else 72) * _KBPS[mpeg1][bitrate] * 1000 // rate + ((h >> 9) & 1)
        frames.append((rate, 1 if (h >> 6) & 3 == 3 else 2, 1152 if mpeg1 else 576))
        at += size
    return frames


def vorbis(path, frames, rate=44100, cut=None):
    """Writes an Ogg Vorbis file with the machine's libsndfile (per-frame tuples of floats);
    with `cut`, only that fraction of its bytes is kept. Gives the frame count that file
    decodes to, as libsndfile reads it."""
    sf = ctypes.CDLL("libsndfile.so.1")

    class Info(ctypes.Structure):
        _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int),
                    ("channels", ctypes.c_int), ("format", ctypes.c_int),
                    ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]

    sf.sf_open.restype = ctypes.c_void_p
    sf.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(Info)]
    sf.sf_close.argtypes = [ctypes.c_void_p]
    sf.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int64]
    sf.sf_readf_float.restype = ctypes.c_int64
    sf.sf_readf_float.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int64]
    channels = len(frames[0])
    info = Info(0, rate, channels, 0x200000 | 0x0060, 0, 0)  # SF_FORMAT_OGG | SF_FORMAT_VORBIS
    handle = sf.sf_open(path.encode(), 0x20, ctypes.byref(info))
    flat = [v for frame in frames for v in frame]
    sf.sf_writef_float(handle, (ctypes.c_float * len(flat))(*flat), len(frames))
    sf.sf_close(handle)
    if cut is not None:
        data = open(path, "rb").read()
        open(path, "wb").write(data[:int(len(data) * cut)])
    info = Info()
    handle = sf.sf_open(path.encode(), 0x10, ctypes.byref(info))
    buffer, count = (ctypes.c_float * (4096 * channels))(), 0
    while True:
        got = sf.sf_readf_float(handle, buffer, 4096)
        if got <= 0:
            break
        count += got
    sf.sf_close(handle)
    return count
