# A white texture for the batch node, another texture, a two-colour one, and a particle file whose only texture
# is embedded (base64 of a gzip-compressed 4x4 red PNG): one motionless particle 40 points wide.
import base64
import gzip
import os
import sys

from image_fixtures import png_bytes, write_png

out = os.path.join(sys.argv[1], "fx")
os.makedirs(out)
write_png(os.path.join(out, "white.png"), 2, 2, [[(255, 255, 255, 255)] * 2] * 2)
write_png(os.path.join(out, "other.png"), 1, 1, [[(9, 9, 9, 255)]])
# Yellow on the left, magenta on the right.
write_png(os.path.join(out, "halves.png"), 2, 1, [[(255, 255, 0, 255), (255, 0, 255, 255)]])
data = base64.b64encode(gzip.compress(png_bytes(4, 4, [[(255, 0, 0, 255)] * 4] * 4), mtime=0))
entries = {
    "maxParticles": "1", "particleLifespan": "100", "startParticleSize": "40",
    "startColorRed": "1", "startColorGreen": "1", "startColorBlue": "1", "startColorAlpha": "1",
    "sourcePositionx": "100", "sourcePositiony": "600", "positionType": "2",
    "textureImageData": data.decode("ascii"),
}
with open(os.path.join(out, "square.plist"), "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n')
    for key, value in entries.items():
        f.write("\t<key>%s</key>\n\t<string>%s</string>\n" % (key, value))
    f.write("</dict>\n</plist>\n")
