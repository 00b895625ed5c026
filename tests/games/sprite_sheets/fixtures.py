# Sheets of each format over one 4x2 image: frames "a" (left half) and "b" (right half).
# sheets/plain.plist (format 0) takes its image from its own name (sheets/plain.png); the others
# name it in their metadata, relative to the sheet.
import os
import sys

from image_fixtures import write_4x2

root = sys.argv[1]
sheets = os.path.join(root, "sheets")
os.makedirs(os.path.join(sheets, "img"))
for path in ("plain.png", "img/4x2.png"):
    write_4x2(os.path.join(sheets, path))


def plist(frames, metadata):
    def value(v):
        if isinstance(v, bool):
            return "<true/>" if v else "<false/>"
        if isinstance(v, (int, float)):
            return "<real>%s</real>" % v
        if isinstance(v, list):
            return "<array>%s</array>" % "".join(value(x) for x in v)
        if isinstance(v, dict):
            return "<dict>%s</dict>" % "".join("<key>%s</key>%s" % (k, value(x)) for k, x in v.items())
        return "<string>%s</string>" % v
    body = {"frames": frames}
    if metadata is not None:
        body["metadata"] = metadata
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">%s</plist>\n' % value(body))


def write(name, frames, metadata):
    with open(os.path.join(sheets, name), "w") as f:
        f.write(plist(frames, metadata))


def zero(x):
    return {"x": x, "y": 0, "width": 2, "height": 2, "offsetX": 0, "offsetY": 0,
            "originalWidth": 2, "originalHeight": -2}


write("plain.plist", {"a0": zero(0), "b0": zero(2)}, None)
write("one.plist", {
    "a1": {"frame": "{{0,0},{2,2}}", "offset": "{0,0}", "sourceSize": "{2,2}"},
    "b1": {"frame": "{{2,0},{2,2}}", "offset": "{1,0}", "sourceSize": "{4,2}"},
}, {"format": 1, "textureFileName": "img/4x2.png"})
write("two.plist", {
    "a2": {"frame": "{{0,0},{2,2}}", "offset": "{0,0}", "rotated": False, "sourceColorRect": "{{0,0},{2,2}}", "sourceSize": "{2,2}"},
    "r2": {"frame": "{{0,0},{1,2}}", "offset": "{0,0}", "rotated": True, "sourceColorRect": "{{0,0},{1,2}}", "sourceSize": "{1,2}"},
}, {"format": 2, "textureFileName": "img/4x2.png"})
write("three.plist", {
    "a3": {"textureRect": "{{0,0},{2,2}}", "spriteOffset": "{0,0}", "spriteSourceSize": "{2,2}",
           "textureRotated": False, "aliases": ["alias-a", "other-a"]},
}, {"format": 3, "textureFileName": "img/4x2.png"})
write("damaged.plist", {
    "good": {"frame": "{{0,0},{2,2}}", "offset": "{0,0}", "sourceSize": "{2,2}"},
    "bad-rect": {"frame": "{{0,0},{2}}", "offset": "{0,0}", "sourceSize": "{2,2}"},
    "not-a-dict": "frame",
}, {"format": 1, "textureFileName": "img/4x2.png"})
write("future.plist", {"x": {"frame": "{{0,0},{2,2}}"}}, {"format": 7, "textureFileName": "img/4x2.png"})
