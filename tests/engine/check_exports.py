#!/usr/bin/env python3
"""Checks that the engine library's dynamic symbol table defines exactly the public API."""
import subprocess
import sys

# Every export of the library; extend this list together with include/glyphora/glyphora.h.
EXPECTED = {
    "GlyphoraEngine",
    "gyAcquireObject", "gyCloneObject", "gyCreateEngine", "gyCreateObject", "gyCreateObjectEx",
    "gyDestroyEngine", "gyGetError", "gyGetInterface", "gyGetProperty", "gyGetType",
    "gyGetTypeProperty", "gyImplements", "gyIsCompatible", "gyIsSame", "gyLoadObject", "gyLoadObjectFromFile",
    "gyReleaseObject", "gyStoreObject", "gyStoreObjectToFile",
    "gySetError", "gySetProperty", "gySetTypeProperty", "gyTypeToServiceName",
}


def main():
    library = sys.argv[1]
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 3:
            found[fields[2].split("@")[0]] = fields[1]
    names = set(found)
    ok = True
    for name in sorted(names - EXPECTED):
        print(f"unexpected export: {name} ({found[name]})")
        ok = False
    for name in sorted(EXPECTED - names):
        print(f"missing export: {name}")
        ok = False
    if found.get("GlyphoraEngine") not in (None, "D", "R"):
        print(f"GlyphoraEngine is not a data symbol ({found['GlyphoraEngine']})")
        ok = False
    for name in EXPECTED - {"GlyphoraEngine"}:
        if name in found and found[name] != "T":
            print(f"{name} is not a function ({found[name]})")
            ok = False
    print(f"{len(names)} exports checked")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
