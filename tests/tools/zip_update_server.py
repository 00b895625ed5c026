"""An update server with one compressed asset, for games that make the host extract an archive.

    /version.manifest, /project.manifest   version 2.0.0 of the remote side
    /pkg/pack.zip                          the archive (packed/c.txt), listed as compressed

A game's local manifest names version 1.0.0, no assets, and the server's URLs: an update then
downloads pack.zip and extracts it into the storage path. The URLs in the remote manifests are
made from the Host header of each request, so the server needs no port of its own.
"""
import hashlib
import io
import json
import zipfile

import http_test_server as hts


def archive():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression=zipfile.ZIP_DEFLATED) as zipped:
        zipped.writestr("packed/", b"")
        zipped.writestr("packed/c.txt", b"gamma from the archive")
    return buffer.getvalue()


PACK = archive()


def manifest(request, with_assets):
    host = dict((name.lower(), value) for name, value in request.headers)["host"]
    base = f"http://{host}/"
    body = {"packageUrl": base + "pkg/", "remoteManifestUrl": base + "project.manifest",
            "remoteVersionUrl": base + "version.manifest", "version": "2.0.0", "searchPaths": []}
    if with_assets:
        body["assets"] = {"pack.zip": {"md5": hashlib.md5(PACK).hexdigest(), "size": len(PACK),
                                       "compressed": True}}
    return json.dumps(body)


def main():
    hts.main({
        "/version.manifest": lambda request: request.reply(200, manifest(request, False)),
        "/project.manifest": lambda request: request.reply(200, manifest(request, True)),
        "/pkg/pack.zip": lambda request: request.reply(200, PACK),
    })
