"""Frames captured from velquist (--capture) and the pixels they must show.

A captures file names the frames to capture and what to check in each ("#" starts a comment):
    capture FRAME NAME        frame FRAME is written as NAME
    file NAME                 a PNG file the game writes below its writable folder
    size WIDTH HEIGHT         the last named capture's (or file's) size
    channels N                the last file's channels: 3 (RGB) or 4 (RGBA)
    pixel X Y R G B A [TOL]   its pixel at X, Y (from the top left), each channel within TOL
    colours X Y W H N [TOL]   the W x H rectangle at X, Y holds at least N clearly different
                              colours: no two of them within TOL (default 24) in every channel,
                              so a smooth gradient counts as one colour (for frames whose exact
                              pixels may vary: text, physics)
"""
import os
import struct
import zlib


def read_png(path):
    """Decodes an 8-bit RGB or RGBA PNG without interlacing into (width, height, RGBA rows)."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, color, _, _, interlace = header
    if depth != 8 or color not in (2, 6) or interlace != 0:
        raise ValueError(f"{path}: depth {depth}, colour type {color}, interlace {interlace}")
    bpp = 4 if color == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            upleft = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else upleft)
                line[i] = (line[i] + pred) & 255
        rows.append(line if bpp == 4 else bytearray(
            b for x in range(width) for b in (*line[x * 3:x * 3 + 3], 255)))
        previous = line
    return width, height, rows


def parse_captures(path):
    """The captures of a captures file: [(frame, name, [checks])]."""
    captures = []
    for number, text in enumerate(open(path, encoding="utf-8"), 1):
        words = text.split("#", 1)[0].split()
        if not words:
            continue
        if words[0] == "capture" and len(words) == 3:
            captures.append((int(words[1]), words[2], []))
        elif words[0] == "file" and len(words) == 2:
            captures.append((None, words[1], []))
        elif words[0] in ("size", "pixel", "colours", "channels") and captures:
            captures[-1][2].append((number, words[0], [int(w) for w in words[1:]]))
        else:
            raise ValueError(f"{path}:{number}: cannot read \"{text.strip()}\"")
    return captures


def png_channels(path):
    """3 for an RGB PNG, 4 for RGBA (the colour type in its header)."""
    return 4 if open(path, "rb").read(26)[25] == 6 else 3


def check_captures(captures, folder, writable_folder=None):
    ok = True
    for frame, name, checks in captures:
        path = os.path.join(folder if frame is not None else (writable_folder or ""), name)
        if not os.path.exists(path):
            what = f"capture of frame {frame}" if frame is not None else "file"
            print(f"{what} ({name}) was not written")
            ok = False
            continue
        width, height, rows = read_png(path)
        for line, kind, values in checks:
            if kind == "channels":
                if png_channels(path) != values[0]:
                    print(f"line {line}: {name} has {png_channels(path)} channels, expected {values[0]}")
                    ok = False
                continue
            if kind == "size":
                if (width, height) != tuple(values):
                    print(f"line {line}: {name} is {width}x{height}, expected {values[0]}x{values[1]}")
                    ok = False
                continue
            if kind == "colours":
                ok = check_colours(name, line, width, height, rows, values) and ok
                continue
            x, y, expected, tolerance = values[0], values[1], values[2:6], (values[6:] or [0])[0]
            if not (0 <= x < width and 0 <= y < height):
                print(f"line {line}: pixel {x},{y} is outside {name} ({width}x{height})")
                ok = False
                continue
            actual = list(rows[y][x * 4:x * 4 + 4])
            if any(abs(a - e) > tolerance for a, e in zip(actual, expected)):
                print(f"line {line}: {name} pixel {x},{y} is {actual}, expected {expected}"
                      f" (within {tolerance})")
                ok = False
    return ok


def distinct_colours(rows, x, y, w, h, tolerance, enough):
    """Colours of the rectangle no two of which lie within `tolerance` in every channel; the
    search stops once `enough` are found."""
    found = []
    for row in rows[y:y + h]:
        for i in range(x * 4, (x + w) * 4, 4):
            pixel = row[i:i + 4]
            if not any(all(abs(a - b) <= tolerance for a, b in zip(pixel, seen)) for seen in found):
                found.append(pixel)
                if len(found) >= enough:
                    return found
    return found


def check_colours(name, line, width, height, rows, values):
    x, y, w, h, least, tolerance = (values + [24])[:6]
    if not (0 <= x and 0 <= y and w > 0 and h > 0 and x + w <= width and y + h <= height):
        print(f"line {line}: the rectangle {x},{y} {w}x{h} is not inside {name} ({width}x{height})")
        return False
    found = distinct_colours(rows, x, y, w, h, tolerance, least)
    if len(found) < least:
        print(f"line {line}: {name} shows {len(found)} colours in {x},{y} {w}x{h}"
              f" ({', '.join(str(list(c)) for c in found)}), expected at least {least}")
        return False
    return True


def capture_arguments(captures, folder):
    """The velquist switches that write each capture into `folder`."""
    arguments = []
    for frame, name, _ in captures:
        if frame is not None:
            arguments += ["--capture", f"{frame}:{os.path.join(folder, name)}"]
    return arguments
