#!/usr/bin/env python3
"""Fails when a file of the program's core includes a window or view header.

The core is app/ without app/ui/ and app/views/: it reads, measures and judges
without a window, and reaches the windows and pages only through the headers
that declare what it asks of them. A core file that includes a header of
app/ui/ or app/views/ (by any spelling of the path), or the GUI engine's
header, is named with its line.
Usage: check_core_includes.py APP_FOLDER
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
VIEW_FOLDERS = ("ui", "views")
ENGINE = "corvane/ui/"


def offending(app, path, target):
    """Why an include of `target` in the core file `path` reaches a window, or None."""
    if target.startswith(ENGINE):
        return "the GUI engine"
    # Resolved as the compiler would: beside the file, then the app folder
    # and app/ui (both on the include path).
    for base in (os.path.dirname(path), app, os.path.join(app, "ui")):
        full = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(full):
            rel = os.path.relpath(full, app)
            if rel.split(os.sep)[0] in VIEW_FOLDERS:
                return rel
            return None
    return None


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    app = os.path.abspath(sys.argv[1])
    found = []
    for name in sorted(os.listdir(app)):
        path = os.path.join(app, name)
        if not (os.path.isfile(path) and name.endswith((".cpp", ".hpp", ".h"))):
            continue
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                why = m and offending(app, path, m.group(1))
                if why:
                    found.append(f"app/{name}:{number}: includes {m.group(1)} ({why})")
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) of a window or view header in the core", file=sys.stderr)
        return 1
    print("the core includes no window or view header")
    return 0


if __name__ == "__main__":
    sys.exit(main())
