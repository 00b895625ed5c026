"""The DragonBones games' files: the skeleton and atlas of the kit's own tests
(tests/fixtures/dragonbones) and the atlas image they name, written with the standard library only.

    write_dragonbones_fixtures(folder)   folder/res: rig_ske.json, rig_tex.json, poses_ske.json,
                                         events_ske.json,
                                         rig_tex.png (64x32, one colour per 16x16 cell)
    copy_skeletons(folder, names)        folder/res: those files of tests/fixtures/dragonbones
"""
import os
import shutil

from image_fixtures import write_png

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "dragonbones")

COLOURS = [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 0, 255)]


def copy_skeletons(folder, names):
    out = os.path.join(folder, "res")
    os.makedirs(out, exist_ok=True)
    for name in names:
        shutil.copy(os.path.join(SOURCE, name), os.path.join(out, name))
    return out


def write_dragonbones_fixtures(folder):
    out = copy_skeletons(folder, ("rig_ske.json", "rig_tex.json", "poses_ske.json",
                                  "events_ske.json"))
    write_png(os.path.join(out, "rig_tex.png"), 64, 32,
              [[COLOURS[x // 16] for x in range(64)] for _ in range(32)])
