# The fast-call game's files: the skeleton of the Spine games, and fast_methods.js, which lists
# every generated method that has V8 fast C functions, read from the manifests the binding
# generator wrote below $VELQUIST_GEN_DIR/src.
import glob
import json
import os
import sys

from spine_fixtures import write_spine_fixtures


def fast_methods(gen_dir):
    rows = []
    for path in sorted(glob.glob(os.path.join(gen_dir, "src", "**", "*.manifest.json"),
                                 recursive=True)):
        with open(path, encoding="utf-8") as f:
            manifest = json.load(f)
        classes = {c["name"]: c for c in manifest["classes"]}
        for fn in manifest["functions"]:
            if not fn.get("fast"):
                continue
            cls = classes[fn["class"]]
            owner = fn["class"] if cls.get("global") else manifest["namespace"] + "." + fn["class"]
            rows.append([owner, fn["name"], min(fn["fast"]), fn["kind"] == "static"])
    return rows


def main(folder):
    write_spine_fixtures(folder)
    rows = fast_methods(os.environ["VELQUIST_GEN_DIR"])
    with open(os.path.join(folder, "fast_methods.js"), "w", encoding="utf-8") as out:
        out.write("// [owner, method, argument count, static] of every method with fast C functions.\n")
        out.write("var FAST_METHODS = " + json.dumps(rows) + ";\n")


main(sys.argv[1])
