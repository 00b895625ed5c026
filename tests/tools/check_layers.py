#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer it must not see.

The engine, the kits and the platform stand-ins know nothing of V8 or the bindings; the script
runtime knows nothing of the engine; nothing below the game host (src/app) includes it."""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.MULTILINE)
ENGINE_SIDE = ("v8.h", "v8-", "libplatform/", "bindings/", "app/")
RULES = [
    ("src/engine", ENGINE_SIDE),
    ("src/kits", ENGINE_SIDE),
    ("src/platform", ENGINE_SIDE),
    ("src/bindings/jsbridge", ("engine/", "kits/", "platform/", "app/", "bindings/manual/",
                               "bindings/auto/")),
    ("src/bindings", ("app/",)),
]


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    faults = []
    for folder, forbidden in RULES:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".hpp", ".cpp", ".cc", ".c"):
                continue
            for header in INCLUDE.findall(path.read_text(errors="replace")):
                if header.startswith(forbidden):
                    faults.append(f"{path.relative_to(root)}: includes {header}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} layering faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
