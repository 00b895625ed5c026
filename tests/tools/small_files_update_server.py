"""An update server of many small files, for games that time nothing but count what a hot update
does while it runs: version 2.0.0 of a game of COUNT files of WIDTH bytes in FOLDERS folders
("d1/f007.txt": "file 007 of version 2 xxx...").

    /version.manifest, /project.manifest   the remote side (packageUrl is /pkg/); the same text at
                                           every request
    /pkg/PATH                              the files
    /files                                 every file's path and text, for the game's checks
    /asked                                 how many file requests arrived

`extra(request)` answers further paths (true when it did); `before_file()` runs before each file is
served (a server that holds its files back).
"""
import hashlib
import json

import http_test_server as hts


def serve(count, folders=4, width=100, extra=None, before_file=None):
    port = {}
    files = {
        "d%d/f%03d.txt" % (i % folders, i): ("file %03d of version 2 " % i).ljust(width, "x").encode()
        for i in range(count)
    }

    def manifest(with_assets):
        base = f"http://127.0.0.1:{port['http']}/"
        body = {"packageUrl": base + "pkg/", "remoteManifestUrl": base + "project.manifest",
                "remoteVersionUrl": base + "version.manifest", "version": "2.0.0",
                "searchPaths": []}
        if with_assets:
            body["assets"] = {path: {"md5": hashlib.md5(data).hexdigest(), "size": len(data)}
                              for path, data in files.items()}
        return json.dumps(body)

    def route(request):
        path = request.path
        if extra is not None and extra(request):
            return
        if path == "/version.manifest":
            request.reply(200, manifest(False))
        elif path == "/project.manifest":
            request.reply(200, manifest(True))
        elif path == "/files":
            request.reply(200, json.dumps({p: d.decode() for p, d in files.items()}))
        elif path == "/asked":
            request.reply(200, str(hts.state.get("asked", 0)))
        elif path.startswith("/pkg/") and path[len("/pkg/"):] in files:
            hts.update(lambda s: s.__setitem__("asked", s.get("asked", 0) + 1))
            if before_file is not None:
                before_file()
            request.reply(200, files[path[len("/pkg/"):]])
        else:
            request.reply(404, "no such file")

    hts.serve_every_path(route, port)
