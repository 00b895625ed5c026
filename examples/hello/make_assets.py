#!/usr/bin/env python3
"""Draws the example game's art and sound with the standard library alone.

    python3 examples/hello/make_assets.py

writes into examples/hello/res/:
    sheet.png    a 256x128 atlas: three crates, a ground tile, the sun and a cloud
    sheet.plist  its frames (property list of format 2, the image named in its metadata)
    thud.wav     the short landing sound (22,050 Hz, mono, 16-bit)

The output is the same on every run, so the committed files only change when this script does.
"""
import math
import os
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.join(HERE, "res")
ATLAS_W, ATLAS_H = 256, 128
SUPERSAMPLE = 4  # coverage samples per pixel side for the smooth edges of round shapes


class Canvas:
    """Straight-alpha RGBA pixels, rows from the top."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]

    def blend(self, x, y, colour, coverage=1.0):
        """Draws `colour` over the pixel at (x, y) with the given coverage (source-over)."""
        if not (0 <= x < self.width and 0 <= y < self.height) or coverage <= 0:
            return
        r, g, b, a = colour
        sa = a / 255.0 * min(coverage, 1.0)
        dr, dg, db, da = self.pixels[y][x]
        da /= 255.0
        out_a = sa + da * (1 - sa)
        if out_a <= 0:
            return

        def mix(s, d):
            return round((s * sa + d * da * (1 - sa)) / out_a)

        self.pixels[y][x] = (mix(r, dr), mix(g, dg), mix(b, db), round(out_a * 255))

    def rect(self, x0, y0, w, h, colour):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                self.blend(x, y, colour)

    def shape(self, x0, y0, w, h, inside, colour):
        """Fills the pixels of the box whose sample points satisfy inside(px, py), by coverage."""
        n = SUPERSAMPLE
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                hits = sum(1 for i in range(n) for j in range(n)
                           if inside(x + (i + 0.5) / n, y + (j + 0.5) / n))
                self.blend(x, y, colour, hits / (n * n))

    def png(self):
        raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in self.pixels)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def draw_crate(c, x0, y0, size, panel, frame, light):
    """A wooden crate: a frame, planks across the panel, a diagonal brace and corner nails."""
    c.rect(x0, y0, size, size, frame)
    c.rect(x0 + 4, y0 + 4, size - 8, size - 8, panel)
    for k in (1, 2):  # plank seams
        c.rect(x0 + 4, y0 + 4 + k * (size - 8) // 3, size - 8, 1, frame)
    c.rect(x0 + 4, y0 + 4, size - 8, 1, light)  # light catches the top edge of the panel
    # The brace from the bottom left to the top right, 5 pixels wide.
    c.shape(x0 + 4, y0 + 4, size - 8, size - 8,
            lambda px, py: abs((px - x0) + (py - y0) - size) <= 3.5, frame)
    for nx, ny in ((2, 2), (size - 3, 2), (2, size - 3), (size - 3, size - 3)):
        c.rect(x0 + nx, y0 + ny, 1, 1, light)


def draw_ground(c, x0, y0, w, h):
    """A tile of grass over earth that repeats seamlessly side by side."""
    c.rect(x0, y0, w, h, (121, 85, 58, 255))
    c.rect(x0, y0, w, 9, (92, 168, 62, 255))
    for x in range(w):  # a wavy edge of grass blades over the earth
        depth = 9 + int(2.5 + 2.5 * math.sin(x * 2 * math.pi / 16))
        c.rect(x0 + x, y0 + 9, 1, depth - 9, (92, 168, 62, 255))
        if x % 4 == 1:
            c.rect(x0 + x, y0, 1, 3, (140, 205, 90, 255))
    seed = 7
    for _ in range(14):  # pebbles at fixed pseudo-random places
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        px, py = seed % (w - 3), 16 + (seed >> 8) % (h - 19)
        c.rect(x0 + px, y0 + py, 3, 2, (95, 64, 42, 255))


def draw_sun(c, x0, y0, size):
    cx, cy, radius = x0 + size / 2, y0 + size / 2, size * 0.31

    def ray(px, py):
        dx, dy = px - cx, py - cy
        r = math.hypot(dx, dy)
        if r > size / 2 - 1:
            return False
        # Twelve pointed rays: the allowed distance falls off away from each ray's axis.
        phase = (math.atan2(dy, dx) * 12 / (2 * math.pi)) % 1.0
        return r <= radius + (size / 2 - 1 - radius) * max(0.0, 1 - 2 * abs(phase - 0.5) * 2.2)

    c.shape(x0, y0, size, size, ray, (255, 176, 40, 255))
    c.shape(x0, y0, size, size, lambda px, py: math.hypot(px - cx, py - cy) <= radius,
            (255, 221, 64, 255))
    c.shape(x0, y0, size, size,
            lambda px, py: math.hypot(px - cx + radius * 0.3, py - cy + radius * 0.3) <= radius * 0.45,
            (255, 243, 170, 160))


def draw_cloud(c, x0, y0, w, h):
    puffs = [(20, 31, 13), (42, 22, 17), (64, 25, 15), (80, 32, 11), (48, 33, 13)]  # x, y, radius

    def inside(px, py, shrink=0.0):
        return any(math.hypot(px - x0 - cx, py - y0 - cy) <= r - shrink for cx, cy, r in puffs)

    c.shape(x0, y0, w, h, inside, (214, 226, 240, 255))  # the shaded underside
    c.shape(x0, y0, w, h, lambda px, py: inside(px, py + 3, 1.0), (255, 255, 255, 255))


def plist(frames):
    """A sprite sheet of format 2 for frames {name: (x, y, w, h)} of sheet.png."""
    def entry(name, rect):
        x, y, w, h = rect
        return ("<key>%s</key><dict>"
                "<key>frame</key><string>{{%d,%d},{%d,%d}}</string>"
                "<key>offset</key><string>{0,0}</string>"
                "<key>rotated</key><false/>"
                "<key>sourceColorRect</key><string>{{0,0},{%d,%d}}</string>"
                "<key>sourceSize</key><string>{%d,%d}</string>"
                "</dict>\n" % (name, x, y, w, h, w, h, w, h))

    body = "".join(entry(name, rect) for name, rect in frames.items())
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
            '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
            '<plist version="1.0"><dict>\n<key>frames</key><dict>\n%s</dict>\n'
            "<key>metadata</key><dict><key>format</key><integer>2</integer>"
            "<key>textureFileName</key><string>sheet.png</string>"
            "<key>size</key><string>{%d,%d}</string></dict>\n"
            "</dict></plist>\n" % (body, ATLAS_W, ATLAS_H))


def thud(path, rate=22050, seconds=0.2):
    """A soft knock: a falling low tone and a short burst of filtered noise, both dying away."""
    seed, low, phase, samples = 1, 0.0, 0.0, []
    for i in range(int(rate * seconds)):
        t = i / rate
        phase += 2 * math.pi * (55 + 95 * math.exp(-t / 0.03)) / rate
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        low += 0.18 * ((seed / 0x3FFFFFFF - 1.0) - low)  # one-pole low-pass of white noise
        value = 0.55 * math.sin(phase) * math.exp(-t / 0.05) + 0.9 * low * math.exp(-t / 0.012)
        fade = min(1.0, (seconds - t) / 0.01)  # no click at the end
        samples.append(int(max(-1.0, min(1.0, value * fade)) * 32767))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


def main():
    os.makedirs(RES, exist_ok=True)
    frames = {
        "crate_wood.png": (0, 0, 40, 40),
        "crate_teal.png": (42, 0, 40, 40),
        "crate_red.png": (84, 0, 40, 40),
        "ground.png": (128, 0, 64, 32),
        "sun.png": (192, 0, 64, 64),
        "cloud.png": (0, 64, 96, 48),
    }
    c = Canvas(ATLAS_W, ATLAS_H)
    light = (250, 226, 170, 255)
    draw_crate(c, 0, 0, 40, (196, 137, 76, 255), (120, 77, 38, 255), light)
    draw_crate(c, 42, 0, 40, (70, 170, 165, 255), (30, 95, 100, 255), light)
    draw_crate(c, 84, 0, 40, (214, 84, 70, 255), (125, 40, 36, 255), light)
    draw_ground(c, 128, 0, 64, 32)
    draw_sun(c, 192, 0, 64)
    draw_cloud(c, 0, 64, 96, 48)
    with open(os.path.join(RES, "sheet.png"), "wb") as f:
        f.write(c.png())
    with open(os.path.join(RES, "sheet.plist"), "w", encoding="utf-8") as f:
        f.write(plist(frames))
    thud(os.path.join(RES, "thud.wav"))


if __name__ == "__main__":
    main()
