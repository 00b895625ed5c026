# Download folders that earlier runs, tools or users left in the way of an update:
#   pipes/.update/     named pipes where a resumed update reads and writes (an asset it would
#                      check, that asset's download, the manifest being saved), and a link to the
#                      player's folder where an asset's folder goes; the game writes the store's
#                      record of the interrupted update around them
#   abandoned/.update/ what two abandoned updates of other versions left: files of the version in
#                      place changed, files no version has, a folder where a file goes, a pipe and a
#                      link to the player's folder
#   linked/.update     a link to the player's folder, and a dangling link at the lock's name
#   resumezip/         the player's save.dat in the storage path, and in .update/ a file planted
#                      beside it; the game writes a record of an interrupted update that names
#                      both as files its archive's extraction wrote
#   big/.update/       a record of an interrupted update of 100 MB (sparse)
#   player/            the player's own files, which no update may touch
import os
import sys

writable = sys.argv[2]
player = os.path.join(writable, "player")
os.makedirs(os.path.join(player, "photos"))
with open(os.path.join(player, "notes.txt"), "w") as f:
    f.write("the player's notes")
with open(os.path.join(player, "photos", "cat.jpg"), "w") as f:
    f.write("a cat")

update = os.path.join(writable, "pipes", ".update")
os.makedirs(update)
for name in ("a.txt", "a.txt.tmp", "project.manifest.temp.writing"):
    os.mkfifo(os.path.join(update, name))
os.symlink(player, os.path.join(update, "dir"))

abandoned = os.path.join(writable, "abandoned", ".update")
os.makedirs(os.path.join(abandoned, "a.txt"))
os.makedirs(os.path.join(abandoned, "old"))
os.makedirs(os.path.join(abandoned, "packed"))
for name, text in (("unchanged.txt", "unchanged, as version 1.5 had it"),
                   ("old/gone.txt", "a file of version 1.6 alone"),
                   ("packed/c.txt", "gamma, as version 1.5 had it"),
                   ("project.manifest.temp", '{"version": "1.6.0", "assets": {}}')):
    with open(os.path.join(abandoned, name), "w") as f:
        f.write(text)
os.mkfifo(os.path.join(abandoned, "pipe"))
os.symlink(player, os.path.join(abandoned, "photos"))

linked = os.path.join(writable, "linked")
os.makedirs(linked)
os.symlink(player, os.path.join(linked, ".update"))
os.symlink(os.path.join(writable, "made-through-the-lock-link"), os.path.join(linked, ".update.lock"))

resumezip = os.path.join(writable, "resumezip")
os.makedirs(os.path.join(resumezip, ".update"))
with open(os.path.join(resumezip, "save.dat"), "w") as f:
    f.write("the player's save")
for name in ("save.dat", "planted.txt"):
    with open(os.path.join(resumezip, ".update", name), "w") as f:
        f.write("planted in the download folder")

big = os.path.join(writable, "big", ".update")
os.makedirs(big)
with open(os.path.join(big, "project.manifest.temp"), "wb") as f:
    f.truncate(100 << 20)
