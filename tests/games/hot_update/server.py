# The update server of the hot-update game. Each scenario is a folder of its own:
#   /NAME/version.manifest, /NAME/project.manifest  the remote side
#   /NAME/pkg/PATH                                   the assets (packageUrl is /NAME/pkg/)
# /info gives the MD5 of the unchanged asset (the game's local manifest lists it); /count?path=P
# how often an asset path was asked for. The full update's dir/b.txt comes gzip-coded, as a static
# host serving pre-compressed files sends it: its digest is the decoded file's.
import gzip
import hashlib
import io
import json
import time
import warnings
import zipfile

import http_test_server as hts

PORT = {}


def md5(data):
    return hashlib.md5(data).hexdigest()


def zipped(entries, method=zipfile.ZIP_STORED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression=method) as archive, warnings.catch_warnings():
        warnings.simplefilter("ignore")  # two entries of one name are written on purpose
        for name, data in entries:
            archive.writestr(name, data)
    return buffer.getvalue()


UNCHANGED = b"the same in both versions"
GOOD = {
    "unchanged.txt": UNCHANGED,
    "a.txt": b"alpha, version 2",
    "dir/b.txt": b"beta, version 2",
    "pack.zip": zipped([("packed/", b""), ("packed/c.txt", b"gamma from the archive")]),
}


def scenario(name, version, assets, compressed=(), md5_override=None, extra_assets=None,
             search_paths=("res/",)):
    listed = {}
    for path, data in assets.items():
        listed[path] = {"md5": (md5_override or {}).get(path, md5(data).upper() if path == "a.txt" else md5(data)),
                        "size": len(data), "compressed": path in compressed}
    listed.update(extra_assets or {})
    return {"version": version, "assets": assets, "listed": listed, "searchPaths": list(search_paths)}


SCENARIOS = {
    "full": scenario("full", "2.0.0", GOOD, compressed=("pack.zip",)),
    "same": scenario("same", "1.0.0", {"unchanged.txt": UNCHANGED}),
    # a.txt is served with other bytes than its digest says; dir/b.txt fails once, then works.
    "tampered": scenario("tampered", "2.0.0", {"unchanged.txt": UNCHANGED, "a.txt": b"alpha",
                                               "dir/b.txt": b"beta"},
                         md5_override={"a.txt": md5(b"what the manifest promised")}),
    "unsafe": scenario("unsafe", "2.0.0", {"a.txt": b"alpha"},
                       extra_assets={"../outside.txt": {"md5": md5(b"x"), "size": 1}}),
    "zipslip": scenario("zipslip", "2.0.0",
                        {"evil.zip": zipped([("fine.txt", b"fine"), ("../escaped.txt", b"escaped")])},
                        compressed=("evil.zip",)),
    # The last asset hangs on its first request: the game interrupts that update.
    "resume": scenario("resume", "3.0.0", {"r1.txt": b"first", "r2.txt": b"second",
                                           "r3.txt": b"third, slow the first time"}),
    "badjson": {"version": "2.0.0", "raw": b"{\"version\": \"2.0.0\", \"assets\": "},
    # 8 MiB of zeros in an archive of a few kilobytes: past the compression-ratio limit.
    "bomb": scenario("bomb", "2.0.0", {"a.txt": b"alpha",
                                       "bomb.zip": zipped([("zeros.bin", bytes(8 << 20))],
                                                          zipfile.ZIP_DEFLATED)},
                     compressed=("bomb.zip",)),
    # An entry compressed with bzip2, which the host does not decode.
    "bzip2": scenario("bzip2", "2.0.0", {"b.zip": zipped([("b.txt", b"bzip2 " * 100)],
                                                         zipfile.ZIP_BZIP2)},
                      compressed=("b.zip",)),
    # Search paths that climb out of the storage path, and far too many of them.
    "climbing": scenario("climbing", "2.0.0", {"a.txt": b"alpha"},
                         search_paths=["res/", "../../../../etc"]),
    "many": scenario("many", "2.0.0", {"a.txt": b"alpha"},
                     search_paths=["res%d/" % i for i in range(50000)]),
    # Archives of a studio that zipped its whole output folder: entries at the names the update
    # keeps for itself, two entries of one name, two that differ only in letter case.
    "ownnames": scenario("ownnames", "2.0.0", dict(
        ("%d.zip" % i, zipped([("packed/fine%d.txt" % i, b"fine")] + entries))
        for i, entries in enumerate([
            [("project.manifest", b'{"version": "99.0"}')],
            [("project.manifest.temp", b'{"version": "2.0.0", "assets": {}}')],
            [(".update.journal", b"{}")],
            [(".update.lock", b"")],
            [(".update.manifest", b"{}")],
            [(".update/a.txt", b"into the download folder")],
            [("dup.txt", b"first"), ("dup.txt", b"second")],
            [("Case.txt", b"upper"), ("case.TXT", b"lower")],
        ])), compressed=tuple("%d.zip" % i for i in range(8))),
    # Files a verify callback changes after their own check (see the game).
    "changed": scenario("changed", "2.0.0", {"a.txt": b"alpha, checked", "b.txt": b"beta, checked",
                                             "c.txt": b"gamma", "d.txt": b"delta"}),
}

MANIFEST_LIMIT = 16 << 20  # the host's Manifest::kMaxManifestBytes
CHANGED = {"1.0.0": b"changed, version 1", "2.0.0": b"changed, version 2"}


def many_files(name, version, limit):
    # A compact manifest of as many files as fit under `limit` bytes (16-character paths in 200
    # folders, sizes as integers and as floats, as tools write them); only changed.txt differs
    # between the versions, so an update fetches that one file.
    base = f"http://127.0.0.1:{PORT['http']}/{name}/"
    head = json.dumps({"packageUrl": base + "pkg/", "remoteManifestUrl": base + "project.manifest",
                       "remoteVersionUrl": base + "version.manifest", "version": version,
                       "searchPaths": []}, separators=(",", ":"))[:-1] + ',"assets":{'
    parts = ['"changed.txt":{"md5":"%s","size":%d}' % (md5(CHANGED[version]), len(CHANGED[version]))]
    size = len(head) + len(parts[0]) + 2
    index = 0
    while True:
        entry = '"d%03d/f%06d.bin":{"md5":"%s","size":%s}' % (
            index % 200, index, md5(b"file %d" % index), "48" if index % 2 else "48.0")
        if size + len(entry) + 1 > limit:
            break
        parts.append(entry)
        size += len(entry) + 1
        index += 1
    return (head + ",".join(parts) + "}}").encode()


LARGE = {}


def large(name, version):
    # Just under the limit, or for version 2 of "toolarge" a file or two past it.
    key = (name, version)
    if key not in LARGE:
        over = name == "toolarge" and version == "2.0.0"
        LARGE[key] = many_files(name, version, MANIFEST_LIMIT + (160 if over else -64))
        assert (len(LARGE[key]) > MANIFEST_LIMIT) == over
    return LARGE[key]


def manifest(name, with_assets):
    s = SCENARIOS[name]
    base = f"http://127.0.0.1:{PORT['http']}/{name}/"
    body = {"packageUrl": base + "pkg/", "remoteManifestUrl": base + "project.manifest",
            "remoteVersionUrl": base + "version.manifest", "version": s["version"],
            "searchPaths": s.get("searchPaths", ["res/"])}
    if with_assets:
        body["assets"] = s["listed"]
    return json.dumps(body)


def count(path):
    hts.update(lambda st: st.setdefault("asked", {}).__setitem__(path, st["asked"].get(path, 0) + 1))
    return hts.state["asked"][path]


def route(request):
    parts = request.path.split("/", 3)  # "", NAME, file or "pkg", rest
    name = parts[1]
    if name == "info":
        request.reply(200, json.dumps({"unchanged": md5(UNCHANGED)}))
        return
    if name == "count":
        request.reply(200, str(hts.state.get("asked", {}).get(request.arg("path"), 0)))
        return
    if name in ("large", "toolarge"):
        # The game's own manifest of version 1 (local.manifest), and version 2 as served.
        if parts[2] == "local.manifest":
            request.reply(200, large(name, "1.0.0"))
        elif parts[2] == "version.manifest":
            request.reply(200, json.dumps({"version": "2.0.0"}))
        elif parts[2] == "project.manifest":
            request.reply(200, large(name, "2.0.0"))
        elif parts[2] == "pkg" and len(parts) == 4 and parts[3] == "changed.txt":
            count(name + "/" + parts[3])
            request.reply(200, CHANGED["2.0.0"])
        else:
            request.reply(404, "no such file")
        return
    if name not in SCENARIOS:
        request.reply(404, "no such scenario")
        return
    s = SCENARIOS[name]
    if parts[2] == "version.manifest":
        request.reply(200, manifest(name, False))
    elif parts[2] == "project.manifest":
        request.reply(200, s["raw"] if "raw" in s else manifest(name, True))
    elif parts[2] == "pkg" and len(parts) == 4 and parts[3] in s["assets"]:
        times = count(name + "/" + parts[3])
        if name == "tampered" and parts[3] == "dir/b.txt" and times == 1:
            request.reply(500, "try again")
            return
        if name == "resume" and parts[3] == "r3.txt" and times == 1:
            time.sleep(6)
        data = s["assets"][parts[3]]
        if name == "full" and parts[3] == "dir/b.txt":
            request.reply(200, gzip.compress(data), [("Content-Encoding", "gzip")])
            return
        request.reply(200, data)
    else:
        request.reply(404, "no such file")


hts.serve_every_path(route, PORT, closed_port=True)
