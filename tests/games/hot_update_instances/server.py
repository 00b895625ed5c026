# The update server of the hot-update instances game. Every version has the same 60 files (version
# 5's first ten hold version 3's bytes):
#   /vN/project.manifest, /vN/version.manifest, /vN/pkg/a/fNN.txt   version N, served at once
#   /live/...            the version /publish?version=N made current, each file a little late,
#                        so that instances started together overlap
import hashlib
import json
import time

import http_test_server as hts

PORT = {}
FILES = ["a/f%02d.txt" % i for i in range(1, 61)]


# Version 5 takes its first ten files back to version 3's bytes.
REVERTED = {5: (3, 10)}


def content(version, path):
    if version in REVERTED and FILES.index(path) < REVERTED[version][1]:
        version = REVERTED[version][0]
    return ("%s of version %d\n" % (path, version)).encode()


def manifest(channel, version, with_assets):
    base = "http://127.0.0.1:%d/%s/" % (PORT["http"], channel)
    body = {"packageUrl": base + "pkg/", "remoteManifestUrl": base + "project.manifest",
            "remoteVersionUrl": base + "version.manifest", "version": str(version),
            "searchPaths": []}
    if with_assets:
        body["assets"] = {path: {"md5": hashlib.md5(content(version, path)).hexdigest(),
                                 "size": len(content(version, path))} for path in FILES}
    return json.dumps(body)


def route(request):
    parts = request.path.split("?")[0].split("/", 3)  # "", channel, file or "pkg", rest
    channel = parts[1]
    if channel == "publish":
        hts.update(lambda st: st.__setitem__("live", int(request.arg("version"))))
        request.reply(200, "published")
        return
    if channel == "live":
        version = hts.state.get("live", 2)
    elif channel.startswith("v") and channel[1:].isdigit():
        version = int(channel[1:])
    else:
        request.reply(404, "no such version")
        return
    if len(parts) == 3 and parts[2] in ("version.manifest", "project.manifest"):
        request.reply(200, manifest(channel, version, parts[2] == "project.manifest"))
    elif len(parts) == 4 and parts[2] == "pkg" and parts[3] in FILES:
        if channel == "live":
            time.sleep(0.2)
        request.reply(200, content(version, parts[3]))
    else:
        request.reply(404, "no such file")


hts.serve_every_path(route, PORT)
