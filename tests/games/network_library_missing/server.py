# Answers for every network service of the game: run with libcurl they all succeed, so their
# failures without it come from the missing library alone.
import json

import http_test_server as hts
import image_fixtures

WIDE = image_fixtures.png_bytes(4, 2, image_fixtures.FOUR_BY_TWO)
VERSION = json.dumps({"version": "1.0.0", "packageUrl": "", "remoteManifestUrl": "",
                      "remoteVersionUrl": ""})

hts.main({"/hello": lambda r: r.reply(200, "hello", [("Content-Type", "text/plain")]),
          "/echo": lambda r: r.reply(200, r.body),
          "/file": lambda r: r.reply(200, bytes(range(256)) * 40),
          "/wide.png": lambda r: r.reply(200, WIDE, [("Content-Type", "image/png")]),
          "/version.manifest": lambda r: r.reply(200, VERSION),
          "/project.manifest": lambda r: r.reply(200, VERSION)})
