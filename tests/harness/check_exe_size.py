#!/usr/bin/env python3
"""Checks that the executable a release ships is stub-sized: at most 1.5 MiB
(1,572,864 bytes) and without debug sections (the symbols live in a separate
file). Prints the size and the section table. Usage: check_exe_size.py EXE"""

import os
import sys

from check_pe import section_table

MAX_BYTES = 1536 * 1024
DEBUG_PREFIXES = (".debug_", ".zdebug_")


def main():
    path = sys.argv[1]
    data = open(path, "rb").read()
    size = os.path.getsize(path)
    problems = []
    print("%s: %d bytes (at most %d)" % (os.path.basename(path), size, MAX_BYTES))
    for name, _, vsize, _, rsize in section_table(data):
        print("  %-16s %8d bytes in the file" % (name, rsize))
        if name.startswith(DEBUG_PREFIXES):
            problems.append("debug section %s (%d bytes)" % (name, rsize))
    if size > MAX_BYTES:
        problems.append("%d bytes, more than %d" % (size, MAX_BYTES))
    if problems:
        print("\n".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
