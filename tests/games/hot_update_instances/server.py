# The update server of the hot-update instances game. Every version has the same 60 files (version
# 5's first ten hold version 3's bytes):
#   /vN/project.manifest, /vN/version.manifest, /vN/pkg/a/fNN.txt   version N, served at once
#   /live/...            the version /publish?version=N made current, each file a little late,
#                        so that instances started together overlap (/fetched counts them)
#   /zip/...             the version /publish?channel=zip&version=N made current of a game with an
#                        archive: 30 plain files z/fNN.txt, packed/extra.txt and pack.zip, whose
#                        entries are packed/c01.txt ... packed/c10.txt. Every version has the same
#                        files and archive but packed/extra.txt. /hold?on=1 keeps the answer for
#                        packed/extra.txt back until /hold?on=0 (/held tells whether one waits)
import hashlib
import io
import json
import time
import zipfile

import http_test_server as hts

PORT = {}
FILES = ["a/f%02d.txt" % i for i in range(1, 61)]


# Version 5 takes its first ten files back to version 3's bytes.
REVERTED = {5: (3, 10)}


def content(version, path):
    if version in REVERTED and FILES.index(path) < REVERTED[version][1]:
        version = REVERTED[version][0]
    return ("%s of version %d\n" % (path, version)).encode()


ZIP_FILES = ["z/f%02d.txt" % i for i in range(1, 31)] + ["packed/extra.txt"]


def archive():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as packed:
        for i in range(1, 11):
            entry = zipfile.ZipInfo("packed/c%02d.txt" % i, date_time=(2026, 1, 1, 0, 0, 0))
            packed.writestr(entry, "c%02d of the archive\n" % i)
    return buffer.getvalue()


ARCHIVE = archive()


def zip_content(version, path):
    if path == "pack.zip":
        return ARCHIVE
    return ("%s of version %d\n" % (path, version if path == "packed/extra.txt" else 3)).encode()


def zip_manifest(version, with_assets):
    base = "http://127.0.0.1:%d/zip/" % PORT["http"]
    body = {"packageUrl": base + "pkg/", "remoteManifestUrl": base + "project.manifest",
            "remoteVersionUrl": base + "version.manifest", "version": str(version),
            "searchPaths": []}
    if with_assets:
        body["assets"] = {path: {"md5": hashlib.md5(zip_content(version, path)).hexdigest(),
                                 "size": len(zip_content(version, path)),
                                 "compressed": path == "pack.zip"}
                          for path in ZIP_FILES + ["pack.zip"]}
    return json.dumps(body)


def zip_route(request, parts):
    version = hts.state.get("zip", 3)
    if len(parts) == 3 and parts[2] in ("version.manifest", "project.manifest"):
        request.reply(200, zip_manifest(version, parts[2] == "project.manifest"))
    elif len(parts) == 4 and parts[2] == "pkg" and parts[3] in ZIP_FILES + ["pack.zip"]:
        if parts[3] == "packed/extra.txt" and hts.state.get("hold"):
            hts.update(lambda st: st.__setitem__("held", True))
            hts.wait_for(lambda: not hts.state.get("hold"), 60)
            hts.update(lambda st: st.__setitem__("held", False))
        request.reply(200, zip_content(version, parts[3]))
    else:
        request.reply(404, "no such file")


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
        hts.update(lambda st: st.__setitem__(request.arg("channel", "live"), int(request.arg("version"))))
        request.reply(200, "published")
        return
    if channel == "hold":
        hts.update(lambda st: st.__setitem__("hold", request.arg("on") == "1"))
        request.reply(200, "held" if request.arg("on") == "1" else "released")
        return
    if channel == "fetched":
        request.reply(200, str(hts.state.get("fetched", 0)))
        return
    if channel == "held":
        request.reply(200, "yes" if hts.state.get("held") else "no")
        return
    if channel == "zip":
        zip_route(request, parts)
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
            hts.update(lambda st: st.__setitem__("fetched", st.get("fetched", 0) + 1))
            time.sleep(0.2)
        request.reply(200, content(version, parts[3]))
    else:
        request.reply(404, "no such file")


hts.serve_every_path(route, PORT)
