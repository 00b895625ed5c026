# A particle file in the editors' property-list form, its texture beside it, and a second file
# whose only texture is embedded (base64 of a gzip-compressed PNG), as editors also write them.
import base64
import gzip
import os
import sys

from image_fixtures import png_bytes, write_png

out = os.path.join(sys.argv[1], "fx")
os.makedirs(out)
write_png(os.path.join(out, "dot.png"), 2, 2, [[(255, 255, 255, 255)] * 2] * 2)


def plist(entries):
    body = []
    for key, value in entries:
        body.append("\t<key>%s</key>" % key)
        if isinstance(value, str):
            body.append("\t<string>%s</string>" % value)
        elif isinstance(value, int):
            body.append("\t<integer>%d</integer>" % value)
        else:
            body.append("\t<real>%r</real>" % value)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
            '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
            '<plist version="1.0">\n<dict>\n' + "\n".join(body) + "\n</dict>\n</plist>\n")


BASIC = [
    ("maxParticles", 30), ("duration", -1.0), ("emitterType", 0), ("angle", 90.0),
    ("angleVariance", 10.0), ("speed", 50.0), ("speedVariance", 5.0), ("gravityx", 0.0),
    ("gravityy", -20.0), ("radialAcceleration", 1.5), ("tangentialAcceleration", -2.5),
    ("particleLifespan", 1.5), ("particleLifespanVariance", 0.0), ("startParticleSize", 8.0),
    ("finishParticleSize", 2.0), ("rotationStart", 0.0), ("rotationEnd", 90.0),
    ("startColorRed", 1.0), ("startColorGreen", 0.5), ("startColorBlue", 0.25),
    ("startColorAlpha", 1.0), ("finishColorRed", 0.0), ("finishColorGreen", 0.0),
    ("finishColorBlue", 0.0), ("finishColorAlpha", 0.0), ("sourcePositionx", 100.0),
    ("sourcePositiony", 200.0), ("sourcePositionVariancex", 4.0),
    ("sourcePositionVariancey", 0.0), ("blendFuncSource", 770), ("blendFuncDestination", 1),
    ("positionType", 1), ("textureFileName", "dot.png"),
]
with open(os.path.join(out, "basic.plist"), "w") as f:
    f.write(plist(BASIC))

# Radius mode; the named texture is missing, so the embedded image is used.
red = png_bytes(4, 4, [[(255, 0, 0, 255)] * 4] * 4)
EDITOR = [
    ("angle", 0), ("angleVariance", 0), ("blendFuncDestination", 771), ("blendFuncSource", 1),
    ("duration", -1), ("emitterType", 1), ("finishColorAlpha", 1), ("finishColorBlue", 1),
    ("finishColorGreen", 1), ("finishColorRed", 1), ("finishColorVarianceAlpha", 0),
    ("finishColorVarianceBlue", 0), ("finishColorVarianceGreen", 0),
    ("finishColorVarianceRed", 0), ("finishParticleSize", -1), ("finishParticleSizeVariance", 0),
    ("gravityx", 0), ("gravityy", 0), ("maxParticles", 12), ("maxRadius", 40),
    ("maxRadiusVariance", 0), ("minRadius", 10), ("minRadiusVariance", 0),
    ("particleLifespan", 2), ("particleLifespanVariance", 0), ("radialAccelVariance", 0),
    ("radialAcceleration", 0), ("rotatePerSecond", 180), ("rotatePerSecondVariance", 0),
    ("rotationEnd", 0), ("rotationEndVariance", 0), ("rotationStart", 0),
    ("rotationStartVariance", 0), ("sourcePositionVariancex", 0), ("sourcePositionVariancey", 0),
    ("sourcePositionx", 0), ("sourcePositiony", 0), ("speed", 0), ("speedVariance", 0),
    ("startColorAlpha", 1), ("startColorBlue", 1), ("startColorGreen", 1), ("startColorRed", 1),
    ("startColorVarianceAlpha", 0), ("startColorVarianceBlue", 0),
    ("startColorVarianceGreen", 0), ("startColorVarianceRed", 0), ("startParticleSize", 16),
    ("startParticleSizeVariance", 0), ("tangentialAccelVariance", 0),
    ("tangentialAcceleration", 0), ("textureFileName", "editor_spark.png"),
    ("textureImageData", "\n".join(
        base64.b64encode(gzip.compress(red)).decode("ascii")[i:i + 60]
        for i in range(0, len(base64.b64encode(gzip.compress(red))), 60))),
]
with open(os.path.join(out, "editor.plist"), "w") as f:
    f.write(plist(EDITOR))

# The same with damaged embedded data: base64 of bytes that are not gzip nor an image.
damaged = [(k, v) for k, v in EDITOR if k not in ("textureImageData", "textureFileName")]
damaged.append(("textureImageData", base64.b64encode(b"\x1f\x8b\x08\x00broken").decode("ascii")))
with open(os.path.join(out, "damaged.plist"), "w") as f:
    f.write(plist(damaged))
with open(os.path.join(out, "empty.plist"), "w") as f:
    f.write(plist([]))
with open(os.path.join(out, "notaplist.plist"), "w") as f:
    f.write("maxParticles = 10\n")
