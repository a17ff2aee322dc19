#!/usr/bin/env python3
"""Reruns tools/gen_unicode.py into a temporary folder and compares its output
with the committed tables byte for byte.

Usage: check_tables_regenerate.py REPO_ROOT DATA_DIR
Exit codes: 0 same, 1 different or generator failed, 77 data folder absent (skip).
"""

import filecmp
import os
import subprocess
import sys
import tempfile

SKIP = 77
TABLES = ("unicode_tables.h", "unicode_tables.cpp")


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 1
    root, data = argv[1], argv[2]
    if not os.path.isfile(os.path.join(data, "UnicodeData.txt")):
        print("SKIP: Unicode 4.1.0 data not found at %s; table regeneration not checked" % data)
        return SKIP
    generator = os.path.join(root, "tools", "gen_unicode.py")
    committed = os.path.join(root, "runtime", "unicode")
    with tempfile.TemporaryDirectory() as out:
        r = subprocess.run([sys.executable, generator, data, out])
        if r.returncode != 0:
            print("generator failed with exit code %d" % r.returncode)
            return 1
        bad = [n for n in TABLES if not filecmp.cmp(os.path.join(out, n), os.path.join(committed, n), shallow=False)]
    if bad:
        print("committed tables differ from the generator's output: %s" % ", ".join(bad))
        print("run tools/gen_unicode.py and commit the result")
        return 1
    print("tables reproduced byte for byte")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
