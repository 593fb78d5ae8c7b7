#!/usr/bin/env python3
"""Compares the defined dynamic symbols of a shared library with a list.

Usage: check_exports.py <library> <expected list or folder of lists>
A list holds one symbol a line; blank lines and lines starting with # are
skipped. Exits 1 and names every missing or unexpected symbol on a mismatch.
"""
import glob
import os
import subprocess
import sys

# Placed by the linker in every shared object, not by our code.
LINKER_SYMBOLS = {"_init", "_fini", "_edata", "_end", "__bss_start"}


def main():
    library, listing = sys.argv[1], sys.argv[2]
    listings = sorted(glob.glob(os.path.join(listing, "*.txt"))) if os.path.isdir(listing) else [listing]
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                         capture_output=True, text=True).stdout
    actual = {line.split()[-1] for line in out.splitlines() if line.strip()}
    actual -= LINKER_SYMBOLS
    expected = set()
    for name in listings:
        with open(name, encoding="utf-8") as f:
            expected |= {s.strip() for s in f if s.strip() and not s.startswith("#")}
    missing, extra = sorted(expected - actual), sorted(actual - expected)
    for name in missing:
        print(f"missing export: {name}")
    for name in extra:
        print(f"unexpected dynamic symbol: {name}")
    if missing or extra:
        return 1
    print(f"{len(actual)} exports as listed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
