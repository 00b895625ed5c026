"""Writes a 3.6 binary skeleton from skeleton JSON, for the test fixtures (standard library only).

    python3 spine_binary.py IN.json OUT.skel      or   write_skeleton_binary(json_text) -> bytes

The binary form: big-endian ints, floats and shorts; varints of seven bits a byte, least
significant group first; strings as varint (byte count + 1, 0 for none) then UTF-8. Nonessential
data (editor colours, mesh edges and sizes) is written, with the flag set.
"""
import json
import struct
import sys

BLEND = ["normal", "additive", "multiply", "screen"]
TRANSFORM = ["normal", "onlyTranslation", "noRotationOrReflection", "noScale", "noScaleOrReflection"]
POSITION = ["fixed", "percent"]
SPACING = ["length", "fixed", "percent"]
ROTATE = ["tangent", "chain", "chainScale"]
ATTACHMENT = ["region", "boundingbox", "mesh", "linkedmesh", "path", "point", "clipping"]


class Out:
    def __init__(self):
        self.data = bytearray()

    def byte(self, v):
        self.data.append(v & 0xFF)

    def boolean(self, v):
        self.byte(1 if v else 0)

    def short(self, v):
        self.data += struct.pack(">H", v & 0xFFFF)

    def int(self, v):
        self.data += struct.pack(">I", v & 0xFFFFFFFF)

    def float(self, v):
        self.data += struct.pack(">f", v)

    def varint(self, v):
        v &= 0xFFFFFFFF
        while True:
            b = v & 0x7F
            v >>= 7
            if v:
                self.byte(b | 0x80)
            else:
                self.byte(b)
                return

    def signed_varint(self, v):
        self.varint((v << 1) ^ (v >> 31))

    def string(self, s):
        if s is None:
            self.varint(0)
            return
        raw = s.encode("utf-8")
        self.varint(len(raw) + 1)
        self.data += raw

    def color(self, hex_text, alpha=True):
        hex_text = hex_text or "ffffffff"
        for i in range(4 if alpha else 3):
            part = hex_text[i * 2:i * 2 + 2]
            self.byte(int(part, 16) if part else 255)


def write_skeleton_binary(text):
    root = json.loads(text)
    o = Out()
    sk = root.get("skeleton", {})
    o.string(sk.get("hash"))
    o.string(sk.get("spine"))
    o.float(sk.get("width", 0))
    o.float(sk.get("height", 0))
    o.boolean(True)
    o.float(sk.get("fps", 30))
    o.string(sk.get("images"))

    bones = root.get("bones", [])
    bone_index = {b["name"]: i for i, b in enumerate(bones)}
    o.varint(len(bones))
    for i, b in enumerate(bones):
        o.string(b["name"])
        if i > 0:
            o.varint(bone_index[b["parent"]])
        for key, default in (("rotation", 0), ("x", 0), ("y", 0), ("scaleX", 1), ("scaleY", 1),
                             ("shearX", 0), ("shearY", 0), ("length", 0)):
            o.float(b.get(key, default))
        o.varint(TRANSFORM.index(b.get("transform", "normal")))
        o.int(0x989898FF)

    slots = root.get("slots", [])
    slot_index = {s["name"]: i for i, s in enumerate(slots)}
    o.varint(len(slots))
    for s in slots:
        o.string(s["name"])
        o.varint(bone_index[s["bone"]])
        o.color(s.get("color"))
        if "dark" in s:
            o.byte(0)
            o.color(s["dark"], alpha=False)
        else:
            o.int(0xFFFFFFFF)
        o.string(s.get("attachment"))
        o.varint(BLEND.index(s.get("blend", "normal")))

    iks = root.get("ik", [])
    o.varint(len(iks))
    for k in iks:
        o.string(k["name"])
        o.varint(k.get("order", 0))
        o.varint(len(k["bones"]))
        for b in k["bones"]:
            o.varint(bone_index[b])
        o.varint(bone_index[k["target"]])
        o.float(k.get("mix", 1))
        o.byte(1 if k.get("bendPositive", True) else 0xFF)

    transforms = root.get("transform", [])
    o.varint(len(transforms))
    for t in transforms:
        o.string(t["name"])
        o.varint(t.get("order", 0))
        o.varint(len(t["bones"]))
        for b in t["bones"]:
            o.varint(bone_index[b])
        o.varint(bone_index[t["target"]])
        o.boolean(t.get("local", False))
        o.boolean(t.get("relative", False))
        for key, default in (("rotation", 0), ("x", 0), ("y", 0), ("scaleX", 0), ("scaleY", 0),
                             ("shearY", 0), ("rotateMix", 1), ("translateMix", 1),
                             ("scaleMix", 1), ("shearMix", 1)):
            o.float(t.get(key, default))

    paths = root.get("path", [])
    path_index = {p["name"]: i for i, p in enumerate(paths)}
    o.varint(len(paths))
    for p in paths:
        o.string(p["name"])
        o.varint(p.get("order", 0))
        o.varint(len(p["bones"]))
        for b in p["bones"]:
            o.varint(bone_index[b])
        o.varint(slot_index[p["target"]])
        o.varint(POSITION.index(p.get("positionMode", "percent")))
        o.varint(SPACING.index(p.get("spacingMode", "length")))
        o.varint(ROTATE.index(p.get("rotateMode", "tangent")))
        for key, default in (("rotation", 0), ("position", 0), ("spacing", 0), ("rotateMix", 1),
                             ("translateMix", 1)):
            o.float(p.get(key, default))

    skins = root.get("skins", {})
    skin_names = ["default"] if "default" in skins else []
    skin_names += [n for n in skins if n != "default"]
    skin_index = {n: i for i, n in enumerate(skin_names)}

    def vertices(a, count):
        values = a.get("vertices", [])
        if len(values) == count * 2:
            o.boolean(False)
            for v in values:
                o.float(v)
            return
        o.boolean(True)
        i = 0
        for _ in range(count):
            n = int(values[i])
            i += 1
            o.varint(n)
            for _ in range(n):
                o.varint(int(values[i]))
                o.float(values[i + 1])
                o.float(values[i + 2])
                o.float(values[i + 3])
                i += 4

    def attachment(key, a):
        name = a.get("name")
        o.string(name)
        name = name or key
        kind = a.get("type", "region")
        o.byte(ATTACHMENT.index(kind))
        if kind == "region":
            o.string(a.get("path"))
            for k, d in (("rotation", 0), ("x", 0), ("y", 0), ("scaleX", 1), ("scaleY", 1),
                         ("width", 32), ("height", 32)):
                o.float(a.get(k, d))
            o.color(a.get("color"))
        elif kind == "boundingbox":
            o.varint(a["vertexCount"])
            vertices(a, a["vertexCount"])
            o.int(0x60F000FF)
        elif kind == "mesh":
            o.string(a.get("path"))
            o.color(a.get("color"))
            uvs = a["uvs"]
            count = len(uvs) // 2
            o.varint(count)
            for v in uvs:
                o.float(v)
            o.varint(len(a["triangles"]))
            for t in a["triangles"]:
                o.short(t)
            vertices(a, count)
            o.varint(a.get("hull", 0))
            edges = a.get("edges", [])
            o.varint(len(edges))
            for e in edges:
                o.short(e)
            o.float(a.get("width", 32))
            o.float(a.get("height", 32))
        elif kind == "linkedmesh":
            o.string(a.get("path"))
            o.color(a.get("color"))
            o.string(a.get("skin"))
            o.string(a.get("parent"))
            o.boolean(a.get("deform", True))
            o.float(a.get("width", 32))
            o.float(a.get("height", 32))
        elif kind == "path":
            o.boolean(a.get("closed", False))
            o.boolean(a.get("constantSpeed", True))
            o.varint(a["vertexCount"])
            vertices(a, a["vertexCount"])
            for v in a["lengths"]:
                o.float(v)
            o.int(0xFF7F00FF)
        elif kind == "point":
            for k in ("rotation", "x", "y"):
                o.float(a.get(k, 0))
            o.int(0xF1F100FF)
        elif kind == "clipping":
            o.varint(slot_index[a["end"]])
            o.varint(a["vertexCount"])
            vertices(a, a["vertexCount"])
            o.int(0xCE3A3AFF)

    def skin_body(skin):
        o.varint(len(skin))
        for slot_name, entries in skin.items():
            o.varint(slot_index[slot_name])
            o.varint(len(entries))
            for key, a in entries.items():
                o.string(key)
                attachment(key, a)

    skin_body(skins.get("default", {}))
    others = [n for n in skin_names if n != "default"]
    o.varint(len(others))
    for n in others:
        o.string(n)
        skin_body(skins[n])

    events = root.get("events", {})
    event_index = {n: i for i, n in enumerate(events)}
    o.varint(len(events))
    for n, e in events.items():
        o.string(n)
        o.signed_varint(e.get("int", 0))
        o.float(e.get("float", 0))
        o.string(e.get("string", ""))

    def curve(key, last):
        if last:
            return
        c = key.get("curve")
        if c == "stepped":
            o.byte(1)
        elif isinstance(c, list):
            o.byte(2)
            for v in c:
                o.float(v)
        else:
            o.byte(0)

    def frames(keys, write):
        o.varint(len(keys))
        for i, key in enumerate(keys):
            o.float(key.get("time", 0))
            write(key)
            curve(key, i == len(keys) - 1)

    animations = root.get("animations", {})
    o.varint(len(animations))
    for name, anim in animations.items():
        o.string(name)
        slot_tl = anim.get("slots", {})
        o.varint(len(slot_tl))
        for slot_name, kinds in slot_tl.items():
            o.varint(slot_index[slot_name])
            o.varint(len(kinds))
            for kind, keys in kinds.items():
                if kind == "attachment":
                    o.byte(0)
                    o.varint(len(keys))
                    for key in keys:
                        o.float(key.get("time", 0))
                        o.string(key.get("name"))
                elif kind == "color":
                    o.byte(1)
                    frames(keys, lambda k: o.color(k.get("color")))
                elif kind == "twoColor":
                    o.byte(2)

                    def two(k):
                        o.color(k.get("light"))
                        o.byte(0)
                        o.color(k.get("dark", "000000"), alpha=False)
                    frames(keys, two)
        bone_tl = anim.get("bones", {})
        o.varint(len(bone_tl))
        for bone_name, kinds in bone_tl.items():
            o.varint(bone_index[bone_name])
            o.varint(len(kinds))
            for kind, keys in kinds.items():
                o.byte(["rotate", "translate", "scale", "shear"].index(kind))
                if kind == "rotate":
                    frames(keys, lambda k: o.float(k.get("angle", 0)))
                else:
                    d = 1 if kind == "scale" else 0
                    frames(keys, lambda k, d=d: (o.float(k.get("x", d)), o.float(k.get("y", d))))
        ik_tl = anim.get("ik", {})
        o.varint(len(ik_tl))
        ik_index = {k["name"]: i for i, k in enumerate(iks)}
        for n, keys in ik_tl.items():
            o.varint(ik_index[n])
            frames(keys, lambda k: (o.float(k.get("mix", 1)),
                                    o.byte(1 if k.get("bendPositive", True) else 0xFF)))
        tr_tl = anim.get("transform", {})
        o.varint(len(tr_tl))
        tr_index = {t["name"]: i for i, t in enumerate(transforms)}
        for n, keys in tr_tl.items():
            o.varint(tr_index[n])
            frames(keys, lambda k: [o.float(k.get(m, 1)) for m in
                                    ("rotateMix", "translateMix", "scaleMix", "shearMix")])
        path_tl = anim.get("paths", {})
        o.varint(len(path_tl))
        for n, kinds in path_tl.items():
            o.varint(path_index[n])
            o.varint(len(kinds))
            for kind, keys in kinds.items():
                o.byte(["position", "spacing", "mix"].index(kind))
                if kind == "mix":
                    frames(keys, lambda k: (o.float(k.get("rotateMix", 1)),
                                            o.float(k.get("translateMix", 1))))
                else:
                    frames(keys, lambda k, kind=kind: o.float(k.get(kind, 0)))
        deform = anim.get("deform", {})
        o.varint(len(deform))
        for skin_name, slots_of in deform.items():
            o.varint(skin_index[skin_name])
            o.varint(len(slots_of))
            for slot_name, meshes in slots_of.items():
                o.varint(slot_index[slot_name])
                o.varint(len(meshes))
                for key, keys in meshes.items():
                    o.string(key)

                    def deform_frame(k):
                        values = k.get("vertices", [])
                        o.varint(len(values))
                        if values:
                            o.varint(k.get("offset", 0))
                            for v in values:
                                o.float(v)
                    frames(keys, deform_frame)
        draw = anim.get("drawOrder", anim.get("draworder", []))
        o.varint(len(draw))
        for key in draw:
            o.float(key.get("time", 0))
            offsets = key.get("offsets", [])
            o.varint(len(offsets))
            for off in offsets:
                o.varint(slot_index[off["slot"]])
                o.varint(off["offset"])
        ev = anim.get("events", [])
        o.varint(len(ev))
        for key in ev:
            data = events[key["name"]]
            o.float(key.get("time", 0))
            o.varint(event_index[key["name"]])
            o.signed_varint(key.get("int", data.get("int", 0)))
            o.float(key.get("float", data.get("float", 0)))
            o.boolean("string" in key)
            if "string" in key:
                o.string(key["string"])
    return bytes(o.data)


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        out = write_skeleton_binary(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(out)
