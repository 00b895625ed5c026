# The atlas of the other skeleton games (tests/tools/spine_fixtures.py) and damaged skeletons:
# IK chains whose second bone is not the first one's child and scale keys that are not finite.
import json
import math
import os
import struct
import sys

from spine_fixtures import write_spine_fixtures

folder = sys.argv[1]
write_spine_fixtures(folder)
res = os.path.join(folder, "res")


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def string(text):
    data = text.encode()
    return varint(len(data) + 1) + data


def floats(*values):
    return b"".join(struct.pack(">f", v) for v in values)


# (name, parent index or None, x, length); no rotation, scale 1, no shear.
def binary(bones, ik_chain, animations):
    out = string("h") + string("3.6.52") + floats(0, 0) + b"\0"
    out += varint(len(bones))
    for name, parent, x, length in bones:
        out += string(name) + (varint(parent) if parent is not None else b"")
        out += floats(0, x, 0, 1, 1, 0, 0, length) + varint(0)
    out += varint(0)  # slots
    if ik_chain:
        out += varint(1) + string("chain") + varint(0) + varint(len(ik_chain))
        out += b"".join(varint(b) for b in ik_chain) + varint(len(bones) - 1) + floats(1) + b"\1"
    else:
        out += varint(0)
    out += varint(0) * 5  # transform, path constraints, default and other skins, events
    return out + animations


def write(name, data):
    with open(os.path.join(res, name), "wb") as f:
        f.write(data)


def ik_json(parent_of_c):
    bones = [{"name": "root"}, {"name": "p", "parent": "root", "length": 60},
             {"name": "m", "parent": "p", "x": 60}, {"name": "c", "parent": parent_of_c, "x": 60,
                                                      "length": 80},
             {"name": "t", "parent": "root", "x": 60, "y": 80}]
    return {"skeleton": {"spine": "3.6.52"}, "bones": bones,
            "ik": [{"name": "chain", "bones": ["p", "c"], "target": "t"}]}


# A chain whose second bone is a grandchild of the first (JSON) or its sibling (binary).
write("ik_grandchild.json", json.dumps(ik_json("m")).encode())
write("ik_sibling.skel", binary([("root", None, 0, 0), ("p", 0, 0, 60), ("c", 0, 60, 80),
                                 ("t", 0, 60, 0)], [1, 2], varint(0)))

# b keyed (2, 3) at 0 and (NaN, 4) at 1; c under it.
scale_bones = [("root", None, 0, 0), ("b", 0, 10, 10), ("c", 1, 10, 0)]
grow = varint(1) + string("grow") + varint(0)  # one animation, no slot timelines
grow += varint(1) + varint(1) + varint(1) + b"\2" + varint(2)  # bone b: a scale timeline
grow += floats(0, 2, 3) + b"\0" + floats(1, math.nan, 4)
grow += varint(0) * 6  # IK, transform, path, deform, draw order, event timelines
write("scale_nan.skel", binary(scale_bones, None, grow))
# The same in JSON with 1e39, a number too large for a float.
write("scale_big.json", b"""{"skeleton": {"spine": "3.6.52"}, "bones": [{"name": "root"},
  {"name": "b", "parent": "root", "x": 10, "length": 10}, {"name": "c", "parent": "b", "x": 10}],
  "animations": {"grow": {"bones": {"b": {"scale": [{"time": 0, "x": 2, "y": 3},
    {"time": 1, "x": 1e39, "y": 4}]}}}}}""")
