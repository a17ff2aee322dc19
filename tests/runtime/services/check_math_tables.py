#!/usr/bin/env python3
"""Reruns tools/gen_math_tables.py into a temporary file and compares it with the committed
runtime/services/math_tables.cpp byte for byte. Usage: check_math_tables.py REPO_ROOT"""
import filecmp
import os
import subprocess
import sys
import tempfile


def main(argv):
    root = argv[1]
    committed = os.path.join(root, "runtime", "services", "math_tables.cpp")
    with tempfile.TemporaryDirectory() as out:
        fresh = os.path.join(out, "math_tables.cpp")
        r = subprocess.run([sys.executable, os.path.join(root, "tools", "gen_math_tables.py"), fresh])
        if r.returncode != 0:
            print("generator failed with exit code %d" % r.returncode)
            return 1
        if not filecmp.cmp(fresh, committed, shallow=False):
            print("math_tables.cpp differs from the generator's output: run tools/gen_math_tables.py")
            return 1
    print("math tables reproduced byte for byte")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
