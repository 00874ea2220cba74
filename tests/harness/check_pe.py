#!/usr/bin/env python3
"""Checks that a file is a 32-bit x86 Windows GUI executable that imports no
MinGW runtime DLL (the build links them statically) and, at start, only DLLs
that Windows takes from its KnownDLLs: any other name would be looked for
first in the program's own folder. Usage: check_pe.py EXE"""

import struct
import sys

RUNTIME_DLL_PREFIXES = ("libstdc++", "libgcc", "libwinpthread")
# In HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs of both
# Windows 7 and Windows 10, or loaded with kernel32 (kernelbase).
WINDOWS_KNOWN_DLLS = frozenset((
    "advapi32", "clbcatq", "comdlg32", "difxapi", "gdi32", "imagehlp", "imm32", "kernel32", "kernelbase", "msctf",
    "msvcrt", "normaliz", "nsi", "ole32", "oleaut32", "psapi", "rpcrt4", "sechost", "setupapi", "shell32", "shlwapi",
    "user32", "wldap32", "ws2_32"))


def section_table(data):
    """(name, va, vsize, raw, rsize) of each section; names longer than eight
    bytes ("/N") are read from the COFF string table."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    _, nsections, _, symbols, nsymbols, opt_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
    strings = symbols + 18 * nsymbols
    table = []
    sec_off = pe + 24 + opt_size
    for i in range(nsections):
        name = data[sec_off + 40 * i:sec_off + 40 * i + 8].rstrip(b"\0").decode("ascii")
        if name.startswith("/") and symbols:
            at = strings + int(name[1:])
            name = data[at:data.index(b"\0", at)].decode("ascii")
        vsize, va, rsize, raw = struct.unpack_from("<IIII", data, sec_off + 40 * i + 8)
        table.append((name, va, vsize, raw, rsize))
    return table


def imports(data, opt_off, sections):
    import_rva = struct.unpack_from("<I", data, opt_off + 104)[0]

    def at(rva):
        for va, vsize, raw, rsize in sections:
            if va <= rva < va + max(vsize, rsize):
                return raw + rva - va
        raise ValueError("RVA %#x outside the sections" % rva)

    names = []
    off = at(import_rva)
    while True:
        desc = struct.unpack_from("<5I", data, off)
        if desc == (0, 0, 0, 0, 0):
            break
        name_off = at(desc[3])
        names.append(data[name_off:data.index(b"\0", name_off)].decode("ascii"))
        off += 20
    return names


def main():
    data = open(sys.argv[1], "rb").read()
    problems = []
    if data[:2] != b"MZ":
        sys.exit("not an MZ file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit("no PE signature")
    machine, nsections, _, _, _, opt_size, characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
    opt_off = pe + 24
    magic = struct.unpack_from("<H", data, opt_off)[0]
    subsystem = struct.unpack_from("<H", data, opt_off + 68)[0]
    if machine != 0x14C:
        problems.append("machine %#x, not i386" % machine)
    if magic != 0x10B:
        problems.append("optional header magic %#x, not PE32" % magic)
    if subsystem != 2:
        problems.append("subsystem %d, not Windows GUI (2)" % subsystem)
    if not characteristics & 0x0002:
        problems.append("not marked executable")
    sections = [(va, vsize, raw, rsize) for _, va, vsize, raw, rsize in section_table(data)]
    dlls = imports(data, opt_off, sections)
    for dll in dlls:
        if dll.lower().startswith(RUNTIME_DLL_PREFIXES):
            problems.append("imports the MinGW runtime DLL " + dll)
        elif dll.lower().rsplit(".", 1)[0] not in WINDOWS_KNOWN_DLLS:
            problems.append("imports %s, which is no KnownDLL (delay-load it)" % dll)
    print("imports: " + ", ".join(dlls))
    if problems:
        print("\n".join(problems))
        return 1
    print("PE32 GUI executable for i386, no MinGW runtime DLL, static imports only KnownDLLs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
