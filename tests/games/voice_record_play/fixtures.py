# A link left at the recording's working file, pointing at a file of the player's: the recording
# replaces the link and never writes through it.
import os
import sys

writable = sys.argv[2]
os.makedirs(os.path.join(writable, "voicemsgs"))
with open(os.path.join(writable, "players-own.wav"), "w") as f:
    f.write("the player's own file")
os.symlink(os.path.join(writable, "players-own.wav"),
           os.path.join(writable, "voicemsgs", "temp_record.wav"))
