#!/usr/bin/env python3
"""Compiles each public header of the analysis library alone, as C++ and as C,
and checks that every record of the headers has one definition.

Usage: check_headers.py <c++ compiler> <c compiler> <header folder> <include dir>...
The header folder is <include dir>/velk. Exits 1 and names every header that
does not compile on its own and every record defined more than once.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

# The name a record's definition gives: the closing line of a typedef'd
# struct, union or enum, or a one-line typedef.
RECORD = re.compile(r"^\}\s*(\w+)\s*;|^typedef\s[^;{]*?\b(\w+)\s*(?:\[\w*\])*\s*;", re.M)


def compiles(compiler, language, standard, header, includes, folder):
    source = os.path.join(folder, "alone." + ("cpp" if language == "c++" else "c"))
    with open(source, "w", encoding="utf-8") as f:
        f.write(f'#include "velk/{header}"\n')
    command = [compiler, "-x", language, f"-std={standard}", "-fsyntax-only", "-Wall",
               "-Wextra", "-Werror", "-pedantic"] + [f"-I{d}" for d in includes] + [source]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        print(f"{header} alone ({language}):\n{result.stderr}")
    return result.returncode == 0


def main():
    cxx, cc, headers, includes = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    names = sorted(os.path.basename(p) for p in glob.glob(os.path.join(headers, "*.h")))
    ok = bool(names)
    with tempfile.TemporaryDirectory() as folder:
        for header in names:
            ok &= compiles(cxx, "c++", "c++20", header, includes, folder)
            ok &= compiles(cc, "c", "c11", header, includes, folder)
    defined = {}
    for header in names:
        with open(os.path.join(headers, header), encoding="utf-8") as f:
            for m in RECORD.finditer(f.read()):
                defined.setdefault(m.group(1) or m.group(2), []).append(header)
    for name, where in sorted(defined.items()):
        if len(where) > 1:
            print(f"record {name} defined {len(where)} times ({', '.join(where)})")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
