# The update server of the hostile slices game: version 2 of a game of 100 small files in four
# folders.
#   /version.manifest, /project.manifest  the remote side (packageUrl is /pkg/); the same text at
#                                         every request
#   /pkg/PATH                             the files
#   /files                                every file's path and text, for the game's checks
import hashlib
import json

import http_test_server as hts

PORT = {}
FILES = {
    "d%d/f%03d.txt" % (i % 4, i): ("file %03d of version 2 " % i).ljust(100, "x").encode()
    for i in range(100)
}


def manifest(with_assets):
    base = f"http://127.0.0.1:{PORT['http']}/"
    body = {"packageUrl": base + "pkg/", "remoteManifestUrl": base + "project.manifest",
            "remoteVersionUrl": base + "version.manifest", "version": "2.0.0", "searchPaths": []}
    if with_assets:
        body["assets"] = {path: {"md5": hashlib.md5(data).hexdigest(), "size": len(data)}
                          for path, data in FILES.items()}
    return json.dumps(body)


def route(request):
    path = request.path
    if path == "/version.manifest":
        request.reply(200, manifest(False))
    elif path == "/project.manifest":
        request.reply(200, manifest(True))
    elif path == "/files":
        request.reply(200, json.dumps({p: d.decode() for p, d in FILES.items()}))
    elif path.startswith("/pkg/") and path[len("/pkg/"):] in FILES:
        request.reply(200, FILES[path[len("/pkg/"):]])
    else:
        request.reply(404, "no such file")


hts.serve_every_path(route, PORT)
