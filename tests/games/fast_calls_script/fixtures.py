# The fast-call game's files: the skeletons of the Spine and DragonBones games, and fast_methods.js, which lists
# every generated method that has V8 fast C functions and every class's kind of constructor, read
# from the manifests the binding generator wrote below $VELQUIST_GEN_DIR/src.
import glob
import json
import os
import sys

from dragonbones_fixtures import write_dragonbones_fixtures
from spine_fixtures import write_spine_fixtures


def fast_methods(gen_dir):
    rows, constructors = [], {}
    for path in sorted(glob.glob(os.path.join(gen_dir, "src", "**", "*.manifest.json"),
                                 recursive=True)):
        with open(path, encoding="utf-8") as f:
            manifest = json.load(f)
        # The unit tests' fixture module, which the game does not register.
        if manifest["module"] == "test":
            continue
        classes = {c["name"]: c for c in manifest["classes"]}
        for c in manifest["classes"]:
            owner = c["name"] if c.get("global") else manifest["namespace"] + "." + c["name"]
            constructors[owner] = c["constructor"]
        for fn in manifest["functions"]:
            # Functions of a namespace (the gl functions) have no receiver to prepare; the gl game
            # calls their fast forms.
            if not fn.get("fast") or fn.get("class") is None:
                continue
            cls = classes[fn["class"]]
            owner = fn["class"] if cls.get("global") else manifest["namespace"] + "." + fn["class"]
            rows.append([owner, fn["name"], min(fn["fast"]), fn["kind"] == "static"])
    return rows, constructors


def main(folder):
    write_spine_fixtures(folder)
    write_dragonbones_fixtures(folder)
    rows, constructors = fast_methods(os.environ["VELQUIST_GEN_DIR"])
    with open(os.path.join(folder, "fast_methods.js"), "w", encoding="utf-8") as out:
        out.write("// [owner, method, argument count, static] of every method with fast C functions,\n")
        out.write("// and each class's kind of constructor (default, named or none).\n")
        out.write("var FAST_METHODS = " + json.dumps(rows) + ";\n")
        out.write("var CONSTRUCTORS = " + json.dumps(constructors) + ";\n")


main(sys.argv[1])
