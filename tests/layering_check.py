#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own."""
import pathlib, re, sys

LAYERS = ["platform", "runtime", "engine", "storage", "documents", "java"]
root = pathlib.Path(sys.argv[1])
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
bad = []
for rank, layer in enumerate(LAYERS):
    folder = root / layer
    if not folder.is_dir():
        continue
    for path in folder.rglob("*"):
        if path.suffix not in (".h", ".cpp", ".c"):
            continue
        for target in include.findall(path.read_text(errors="replace")):
            top = target.split("/", 1)[0]
            if top in LAYERS and LAYERS.index(top) > rank:
                bad.append(f"{path.relative_to(root)}: includes {target}")
for line in bad:
    print(line)
sys.exit(1 if bad else 0)
