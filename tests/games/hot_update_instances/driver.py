#!/usr/bin/env python3
# Runs further instances of the host on the game's writable folder (the command line of the
# instance the harness started, with updater/ or reader/ as the game and a job of their own),
# kills some of them at chosen moments, and writes what they said into report.txt for the game
# to show. Kills at a rename go through the preloaded library $KILL_AT_RENAME_LIBRARY, which
# counts the renames into the live storage path (not into its .update/ folder).
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
game_pid = int(os.environ["GAME_PID"])
with open("/proc/%d/cmdline" % game_pid, "rb") as f:
    COMMAND = [part.decode() for part in f.read().split(b"\0") if part]
W = COMMAND[COMMAND.index("--writable-path") + 1].rstrip("/") + "/"
COMMAND[COMMAND.index("--frames") + 1] = "3000"
report = []
jobs = tempfile.mkdtemp(prefix="hot-update-jobs-")


def server_port():
    for i, part in enumerate(COMMAND):
        if part == "--search-path" and os.path.exists(os.path.join(COMMAND[i + 1], "port.js")):
            text = open(os.path.join(COMMAND[i + 1], "port.js")).read()
            return int(text.split("SERVER_PORT = ")[1].split(";")[0])
    raise RuntimeError("no port.js")


PORT = server_port()


def ask(path):
    return urllib.request.urlopen("http://127.0.0.1:%d/%s" % (PORT, path)).read().decode()


def publish(version, channel="live"):
    ask("publish?version=%d&channel=%s" % (version, channel))


def start(game, storage, channel="live", name="one", kill=None, writable=None, retries=400, job=None):
    """An instance on the game's writable folder or on `writable`; `storage` below that folder, or
    absolute. `job` adds options to the instance's JOB."""
    writable = writable or W
    storage_path = storage if storage.startswith("/") else writable + storage
    folder = tempfile.mkdtemp(dir=jobs)
    with open(os.path.join(folder, "job.js"), "w") as f:
        f.write("var JOB = %s;\n" % json.dumps(dict({"storage": storage, "channel": channel, "name": name,
                                                     "retries": retries}, **(job or {}))))
    env = dict(os.environ)
    env.pop("GAME_PID", None)
    if kill:
        # By its file name, its folder first on the loader's path: LD_PRELOAD splits at spaces.
        library = os.environ["KILL_AT_RENAME_LIBRARY"]
        env.update(LD_PRELOAD=os.path.basename(library),
                   LD_LIBRARY_PATH=os.path.dirname(library) + ":" + env.get("LD_LIBRARY_PATH", ""),
                   KILL_RENAME_UNDER=storage_path + "/", ASAN_OPTIONS="verify_asan_link_order=0", **kill)
    command = COMMAND[:-1] + ["--search-path", folder, os.path.join(HERE, game)]
    command[command.index("--writable-path") + 1] = writable
    return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


def said(process):
    out, err = process.communicate(timeout=120)
    lines = [line.split("JS: | ", 1)[1] for line in out.decode("utf-8", "replace").splitlines()
             if "JS: | " in line]
    if process.returncode == -signal.SIGKILL:
        return "killed"
    if process.returncode != 0 or not lines:
        return "exit %d: %s %s" % (process.returncode, out.decode()[-2000:], err.decode()[-2000:])
    return "; ".join(lines)


def run(game, storage, **options):
    return said(start(game, storage, **options))


def leftovers(storage):
    # Temporary files of downloads, extractions or saves in the live storage, and records left.
    found = []
    for root, dirs, files in os.walk(W + storage):
        dirs[:] = [d for d in dirs if d != ".update"]
        found += [name for name in files if ".tmp" in name or name.endswith((".unzipping", ".writing"))]
    records = os.listdir(W + ".unfinished-updates") if os.path.isdir(W + ".unfinished-updates") else []
    return "temporary files in the storage: %d, records left: %d" % (len(found), len(records))


def check(storage_path):
    # What a storage holds, looked at from outside: the versions of its files' bytes, the version its
    # manifest names, and how many files do not have the digest that manifest gives them.
    storage_path = storage_path.rstrip("/") + "/"
    try:
        with open(storage_path + "project.manifest") as f:
            manifest = json.load(f)
    except (OSError, ValueError):
        return "no manifest"
    versions = {}
    wrong = 0
    for i in range(1, 61):
        name = "a/f%02d.txt" % i
        data = b""
        if os.path.isfile(storage_path + name):
            with open(storage_path + name, "rb") as f:
                data = f.read()
        found = re.search(rb" of version (\d+)", data)
        version = found.group(1).decode() if found else "none"
        versions[version] = versions.get(version, 0) + 1
        asset = manifest.get("assets", {}).get(name)
        if asset is None or hashlib.md5(data).hexdigest() != asset["md5"].lower():
            wrong += 1
    return "holds %s; the manifest names version %s; files not as it says: %d" % (
        ", ".join("%d of version %s" % (versions[v], v) for v in sorted(versions)),
        manifest.get("version"), wrong)


def wait_for_file(path, limit=60):
    until = time.monotonic() + limit
    while not os.path.exists(path) and time.monotonic() < until:
        time.sleep(0.02)
    return os.path.exists(path)


def installed_before_version_4(storage):
    # Version 3 installed into `storage` and kept aside as `storage`-v3; version 4 published.
    publish(3)
    report.append("installing version 3: " + run("updater", storage))
    publish(4)
    shutil.copytree(W + storage, W + storage + "-v3", symlinks=True)


def killed_finishes():
    report.append("-- an update killed while it puts version 4 in place, then two starts")
    installed_before_version_4("store")
    cases = [("before the first move", {"KILL_RENAME_AT": "1"}, None),
             ("after one move", {"KILL_RENAME_AFTER": "1"}, None),
             ("after 30 moves", {"KILL_RENAME_AFTER": "30"}, None),
             ("before the manifest", {"KILL_RENAME_AT": "61"}, None),
             ("after the manifest", {"KILL_RENAME_AFTER": "61"}, None),
             ("after 30 moves, and the next start after 10 more", {"KILL_RENAME_AFTER": "30"},
              {"KILL_RENAME_AFTER": "10"})]
    for label, kill, kill_start in cases:
        shutil.rmtree(W + "store")
        shutil.copytree(W + "store-v3", W + "store", symlinks=True)
        report.append("killed " + label + ": " + run("updater", "store", kill=kill))
        if kill_start:
            report.append("  the start that finishes it: " + run("reader", "store", kill=kill_start))
        report.append("  first start: " + run("reader", "store"))
        report.append("  second start: " + run("reader", "store"))
        report.append("  " + leftovers("store"))


def instances(label, storages, version, kill_first=False):
    report.append("-- " + label)
    publish(version)
    processes = [start("updater", storage, name="i%d" % i) for i, storage in enumerate(storages)]
    ends = []
    if kill_first:
        until = time.monotonic() + 60
        holder = None
        while holder is None and time.monotonic() < until:
            holder = next((i for i in range(len(processes))
                           if os.path.exists(W + "i%d.downloading" % i)), None)
            time.sleep(0.01)
        if holder is None:
            report.append("no instance began to download")
        else:
            processes[holder].send_signal(signal.SIGKILL)
            ends.append(said(processes.pop(holder)))
            processes.append(start("updater", storages[0], name="late"))
    ends += [said(p) for p in processes]
    report.append("ends: " + " | ".join(sorted(ends)))
    report.append("next start: " + run("reader", storages[0]))
    report.append(leftovers(storages[0]))
    for name in os.listdir(W):
        if name.endswith(".downloading"):
            os.remove(W + name)


def newer_version_between_starts():
    report.append("-- version 3 published, one instance downloads it, version 4 published, a second starts")
    publish(3)
    first = start("updater", "store3", name="first")
    began = wait_for_file(W + "first.downloading")
    publish(4)
    second = start("updater", "store3", name="second")
    report.append("the first began to download: %s" % began)
    report.append("first: " + said(first))
    report.append("second: " + said(second))
    report.append("next start: " + run("reader", "store3"))
    report.append(leftovers("store3"))


def abandoned_download():
    report.append("-- an update killed part-way through its downloads; the next version takes ten files back")
    publish(3)
    report.append("installing version 3: " + run("updater", "store6"))
    publish(4)
    report.append("killed after 20 downloads: " + run("updater", "store6", kill={"KILL_DOWNLOADS_AFTER": "20"}))
    publish(5)
    report.append("updating to version 5: " + run("updater", "store6"))
    report.append("  the storage " + check(W + "store6"))
    report.append("  next start: " + run("reader", "store6"))
    report.append("  " + leftovers("store6"))


def two_writable_folders():
    report.append("-- one storage, two writable folders: the first's finish killed at its 30th move, "
                  "the second updates it past that")
    other = tempfile.mkdtemp(dir=jobs) + "/"
    publish(3)
    report.append("installing version 3: " + run("updater", "store7"))
    publish(4)
    report.append("killed after 30 moves: " + run("updater", "store7", kill={"KILL_RENAME_AFTER": "30"}))
    publish(5)
    report.append("the second folder's update: " + run("updater", W + "store7", writable=other))
    report.append("  the first folder's next start: " + run("reader", "store7"))
    report.append("  the storage " + check(W + "store7"))
    report.append("  " + leftovers("store7"))


def moved_writable_folder():
    report.append("-- a finish killed at its 30th move, then its writable folder (the storage inside) moved")
    portable = tempfile.mkdtemp(dir=jobs) + "/"
    publish(3)
    report.append("installing version 3: " + run("updater", "store8", writable=portable))
    publish(4)
    report.append("killed after 30 moves: " + run("updater", "store8", writable=portable,
                                                  kill={"KILL_RENAME_AFTER": "30"}))
    moved = portable.rstrip("/") + "-moved/"
    shutil.move(portable, moved)
    # Its saved search paths name the old place: what it reads says nothing; the storage does.
    ended = run("reader", "store8", writable=moved)
    report.append("  the next start in the moved folder: " + ("ran" if ended.startswith("read:") else ended))
    report.append("  the storage " + check(moved + "store8"))
    report.append("  journals left: %d" % len([n for n in os.listdir(moved + "store8") if n.startswith(".update.")
                                                and n != ".update.lock"]))


def snapshot(folder):
    # Every file below `folder` with its bytes.
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                found[os.path.relpath(os.path.join(root, name), folder)] = f.read()
    return found


def changed_after_killed_finish():
    # A finish of version 4 killed after its 5th move, then what it was to move, or where, changed:
    # the next start completes it without reading or moving anything outside the storage, names
    # what is not in place, and the next update (still version 4) fetches exactly that.
    report.append("-- a finish killed after its 5th move, then its files or their place changed")
    installed_before_version_4("store9")
    player = W + "player9/"

    def delete_download_folder():
        shutil.rmtree(W + "store9/.update")

    def link_download_folder():
        # A folder of the download folder replaced by a link to the player's folder, which holds
        # files of the same names.
        for i in range(1, 61):
            with open(player + "a/f%02d.txt" % i, "w") as f:
                f.write("the player's file %d" % i)
        shutil.rmtree(W + "store9/.update/a")
        os.symlink(player + "a", W + "store9/.update/a")

    def link_storage_file():
        with open(player + "f40.txt", "w") as f:
            f.write("the player's f40")
        os.remove(W + "store9/a/f40.txt")
        os.symlink(player + "f40.txt", W + "store9/a/f40.txt")

    def link_storage_folder():
        # The player moved the storage's folder elsewhere to save space, and linked it.
        os.rmdir(player + "a")
        shutil.move(W + "store9/a", player + "a")
        os.symlink(player + "a", W + "store9/a")

    cases = [(".update/ deleted by a cleaning tool", delete_download_folder),
             (".update/a a link to the player's folder", link_download_folder),
             ("a/f40.txt of the storage a link to a player's file", link_storage_file),
             ("a/ of the storage a link to the player's folder", link_storage_folder)]
    for label, change in cases:
        shutil.rmtree(W + "store9")
        shutil.copytree(W + "store9-v3", W + "store9", symlinks=True)
        shutil.rmtree(player, ignore_errors=True)
        os.makedirs(player + "a")
        report.append(label + ": " + run("updater", "store9", kill={"KILL_RENAME_AFTER": "5"}))
        change()
        before = snapshot(player)
        report.append("  first start: " + run("reader", "store9"))
        report.append("  the storage " + check(W + "store9"))
        report.append("  the update of version 4 again: " + run("updater", "store9"))
        report.append("  the storage " + check(W + "store9"))
        report.append("  the player's files: %d, as they were: %s" % (len(before), snapshot(player) == before))
        report.append("  " + leftovers("store9"))


def zip_check(storage):
    # What a storage of the archive channel holds: its manifest's version, its plain files that do
    # not have that manifest's digest, the archive's files standing in a real packed/ folder with
    # their bytes, and the assets it names to fetch again.
    path = W + storage + "/"
    try:
        with open(path + "project.manifest") as f:
            manifest = json.load(f)
    except (OSError, ValueError):
        return "no manifest"
    wrong = 0
    for name, asset in manifest["assets"].items():
        if asset.get("compressed"):
            continue
        data = open(path + name, "rb").read() if os.path.isfile(path + name) else b""
        wrong += hashlib.md5(data).hexdigest() != asset["md5"]
    entries = 0
    if not os.path.islink(path + "packed"):
        for i in range(1, 11):
            name = path + "packed/c%02d.txt" % i
            entries += os.path.isfile(name) and open(name).read() == "c%02d of the archive\n" % i
    named = []
    if os.path.exists(path + ".update.refetch"):
        with open(path + ".update.refetch") as f:
            named = json.load(f)["assets"]
    return "names version %s; plain files not as it says: %d; the archive's files in place: %d of 10; " \
           "named to fetch again: %s" % (manifest["version"], wrong, entries, ", ".join(named) or "none")


def moved_archive_folder():
    # The player moved the storage's packed/ folder (an archive's files and a plain asset) to
    # another disk and linked it back. The update that moves into it removes the link, never
    # writing through it: whatever stood behind it, the archive's files too, is fetched again into
    # the storage, and the moved copy stays as it was.
    report.append("-- version 3 of a game with an archive installed, its packed/ folder moved elsewhere "
                  "and linked back, then version 4, which changes only packed/extra.txt")
    player = W + "player10/"

    def install():
        shutil.rmtree(W + "zstore", ignore_errors=True)
        shutil.rmtree(player, ignore_errors=True)
        os.makedirs(player)
        publish(3, "zip")
        report.append("installing version 3: " + run("updater", "zstore", channel="zip"))
        report.append("  the storage " + zip_check("zstore"))

    def move_away():
        shutil.move(W + "zstore/packed", player + "packed")
        os.symlink(player + "packed", W + "zstore/packed")

    def then_updates(before):
        report.append("  the storage " + zip_check("zstore"))
        report.append("  the next update: " + run("updater", "zstore", channel="zip"))
        report.append("  the storage " + zip_check("zstore"))
        report.append("  the update after it: " + run("updater", "zstore", channel="zip"))
        report.append("  the player's moved copy: %d files, as they were: %s"
                      % (len(before), snapshot(player) == before))

    for label, kill in (("the update of version 4", None),
                        ("the update of version 4 killed at its first move", {"KILL_RENAME_AT": "1"})):
        install()
        move_away()
        before = snapshot(player)
        publish(4, "zip")
        report.append(label + ": " + run("updater", "zstore", channel="zip", kill=kill))
        if kill:
            ran = run("reader", "zstore")
            report.append("  the start that completes it: " + ("ran" if ran.startswith("read:") else ran))
        then_updates(before)
    publish(5, "zip")
    report.append("version 5, the same archive: " + run("updater", "zstore", channel="zip"))
    report.append("  the storage " + zip_check("zstore"))

    report.append("-- the same, packed/ moved and linked back while the update of version 4 downloads")
    install()
    publish(4, "zip")
    ask("hold?on=1")
    updater = start("updater", "zstore", channel="zip")
    until = time.monotonic() + 60
    while ask("held") != "yes" and time.monotonic() < until:
        time.sleep(0.02)
    move_away()
    before = snapshot(player)
    ask("hold?on=0")
    report.append("the update of version 4: " + said(updater))
    then_updates(before)
    report.append("  " + leftovers("zstore"))


def settled_fetch_count():
    # Requests a killed instance sent may still reach the server's threads: the server's count of
    # files sent, once it stands still for a second (10 s at most).
    count = int(ask("fetched"))
    until = time.monotonic() + 10
    while time.monotonic() < until:
        time.sleep(1)
        now = int(ask("fetched"))
        if now == count:
            break
        count = now
    return count


def resumed_download():
    # An update killed after its 20th download resumes the same version: the record of the
    # downloads says nothing of each file, so the resume keeps every file of .update/ that has its
    # digest and fetches only what it lacks.
    report.append("-- an update of version 4 killed after its 20th download, then the same update again")
    publish(3)
    report.append("installing version 3: " + run("updater", "store12"))
    publish(4)
    report.append("killed after 20 downloads: " + run("updater", "store12", kill={"KILL_DOWNLOADS_AFTER": "20"}))
    before = settled_fetch_count()
    report.append("  the resumed update: " + run("updater", "store12"))
    fetched = int(ask("fetched")) - before
    report.append("  files it fetched: %s" % ("the 40 not downloaded before" if fetched == 40 else fetched))
    report.append("  the storage " + check(W + "store12"))
    report.append("  " + leftovers("store12"))


def downloads_in_place(storage, version=None):
    # The files of the live channel standing under their own names in the storage's .update/
    # (never the downloads' temporary names); with `version`, only those holding its bytes whole.
    found = 0
    for i in range(1, 61):
        name = "a/f%02d.txt" % i
        path = W + storage + "/.update/" + name
        if os.path.isfile(path) and version is not None:
            with open(path, "rb") as f:
                found += f.read() == ("%s of version %d\n" % (name, version)).encode()
        else:
            found += os.path.isfile(path)
    return found


def killed_while_blocked():
    # The verify callback holds the main thread from the first file on, while the network thread
    # goes on downloading and putting files in .update/. Killed once 30 files stand there, the
    # update loses only the transfers under way: the resumed update fetches exactly what .update/
    # lacked, and of the files the killed instance asked for, at most its concurrency again.
    report.append("-- an update whose verify callback holds the main thread, killed once 30 files stand in "
                  ".update/, then the same update again")
    concurrency = 6
    began, ended = W + "blocked.verify-began", W + "blocked.verify-ended"
    publish(4)
    began_at = time.monotonic()
    before = int(ask("fetched"))  # the instances before this one ended on their own
    # Held far longer than 30 files take, so that a slow machine still kills it while held; an
    # engine that stops the downloads meanwhile ends the wait when the hold ends.
    updater = start("updater", "store13", name="blocked",
                    job={"concurrency": concurrency, "blockVerify": 15})
    until = time.monotonic() + 20
    while time.monotonic() < until and updater.poll() is None and not os.path.exists(ended):
        if os.path.exists(began) and downloads_in_place("store13") >= 30:
            break
        time.sleep(0.01)
    updater.send_signal(signal.SIGKILL)
    ending = said(updater)
    # The instance is gone: what stands in .update/ and the markers say where the kill fell.
    kept = downloads_in_place("store13", 4)
    blocked = os.path.exists(began) and not os.path.exists(ended)
    if ending == "killed" and blocked and kept >= 30:
        report.append("killed with the main thread held, 30 files or more in .update/: killed")
    else:
        report.append("killed with the main thread held, 30 files or more in .update/: not so (%s; held: %s; "
                      "files in .update/: %d)" % (ending, blocked, kept))
    asked = settled_fetch_count() - before
    report.append("  the resumed update: " + run("updater", "store13"))
    fetched = int(ask("fetched")) - before - asked
    again = asked - kept
    # The counts vary from run to run: kept out of the report, in the writable folder's notes.txt.
    with open(W + "notes.txt", "a") as f:
        f.write("killed while held: %d files in .update/, %d asked for, %d fetched by the resume, %d again; "
                "%.1f s\n" % (kept, asked, fetched, again, time.monotonic() - began_at))
    report.append("  files it fetched: %s" % ("those .update/ lacked at the kill" if fetched == 60 - kept
                                              else "%d, while .update/ lacked %d" % (fetched, 60 - kept)))
    report.append("  files fetched again: %s" % (
        "at most the downloads in flight" if 0 <= again <= concurrency
        else "%d (asked for %d, %d in .update/), more than the %d in flight at most" % (again, asked, kept,
                                                                                         concurrency)))
    report.append("  the storage " + check(W + "store13"))
    report.append("  " + leftovers("store13"))


def rolled_back_server():
    # Files of the storage's version are off (a finish of version 5 killed, then its download
    # folder deleted by a cleaning tool), and the studio rolls its server back to version 4: the
    # update fails, saying so, and keeps them named until version 5 or later is served.
    report.append("-- a finish of version 5 killed after its 5th move, .update/ deleted, then the server "
                  "rolled back to version 4")
    publish(4)
    report.append("installing version 4: " + run("updater", "store11"))
    publish(5)
    report.append("killed after 5 moves: " + run("updater", "store11", kill={"KILL_RENAME_AFTER": "5"}))
    shutil.rmtree(W + "store11/.update")
    report.append("  first start: " + run("reader", "store11"))
    report.append("  the storage " + check(W + "store11"))
    publish(4)
    report.append("  the update with version 4 served: " + run("updater", "store11", retries=0))
    report.append("  the storage " + check(W + "store11"))
    publish(5)
    report.append("  the update with version 5 served again: " + run("updater", "store11"))
    report.append("  the storage " + check(W + "store11"))
    report.append("  " + leftovers("store11"))


try:
    killed_finishes()
    instances("two instances update one storage to version 2", ["store2", "store2"], 2)
    newer_version_between_starts()
    instances("three instances at once, the one that downloads killed, a fourth started at once",
              ["store4", "store4", "store4"], 2, kill_first=True)
    os.makedirs(W + "store5")
    os.symlink(W + "store5", W + "link5")
    instances("two instances, one naming the storage through a link", ["store5", "link5"], 2)
    abandoned_download()
    two_writable_folders()
    moved_writable_folder()
    changed_after_killed_finish()
    moved_archive_folder()
    rolled_back_server()
    resumed_download()
    killed_while_blocked()
finally:
    with open(W + "report.txt", "w") as f:
        f.write("\n".join(report) + "\n")
    open(W + "report.done", "w").close()
    shutil.rmtree(jobs, ignore_errors=True)
