#!/usr/bin/env python3
"""Checks that libbrellix.so exports exactly the symbols of exports.txt and
links nothing of the analysis library or its signal primitives."""
import subprocess
import sys

library, expected_file = sys.argv[1], sys.argv[2]
expected = {line.strip() for line in open(expected_file) if line.strip()}
nm = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True, text=True, check=True)
exported = set()
for line in nm.stdout.splitlines():
    parts = line.split()
    if len(parts) == 3 and parts[1] in "TtWwDdBbRrVvu":
        exported.add(parts[2])
problems = []
if exported != expected:
    problems.append(f"missing: {sorted(expected - exported)}")
    problems.append(f"unexpected: {sorted(exported - expected)}")
readelf = subprocess.run(["readelf", "-d", library], capture_output=True, text=True, check=True)
for line in readelf.stdout.splitlines():
    if "(NEEDED)" in line and ("velk" in line or "qmx" in line):
        problems.append(f"links the analysis library: {line.strip()}")
if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"{len(exported)} exports, as listed")
