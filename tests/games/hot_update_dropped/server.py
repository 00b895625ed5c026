# The update server of the dropped-manager game: version 2 of a game of 300 small files.
#   /version.manifest, /project.manifest  the remote side (packageUrl is /pkg/)
#   /pkg/PATH                             the files, each held 20 ms until /fast
#   /fast                                 serves the files at once from now on
#   /files                                every file's path and text, for the game's checks
#   /asked                                how many file requests arrived
import hashlib
import json
import time

import http_test_server as hts

PORT = {}
FILES = {
    "d%d/f%03d.txt" % (i % 3, i): ("file %03d of version 2 " % i).ljust(80, "x").encode()
    for i in range(300)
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
    elif path == "/asked":
        request.reply(200, str(hts.state.get("asked", 0)))
    elif path == "/fast":
        hts.update(lambda s: s.__setitem__("fast", True))
        request.reply(200, "fast")
    elif path.startswith("/pkg/") and path[len("/pkg/"):] in FILES:
        hts.update(lambda s: s.__setitem__("asked", s.get("asked", 0) + 1))
        # Slow enough that the first update runs for seconds: it is dropped in the middle.
        if not hts.state.get("fast"):
            time.sleep(0.02)
        request.reply(200, FILES[path[len("/pkg/"):]])
    else:
        request.reply(404, "no such file")


hts.serve_every_path(route, PORT)
