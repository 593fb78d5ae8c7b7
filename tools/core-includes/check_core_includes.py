#!/usr/bin/env python3
"""Fails when a file of the program's core reaches a window or view header.

The core is app/ without app/ui/ and app/views/: it reads, measures and judges
without a window, and reaches the windows and pages only through the headers
that declare what it asks of them. Every core source the build compiles is
run through the preprocessor with its own flags, so every header it reaches
is found however it is spelt (a macro, a digraph, a path through a symlink or
another folder); one under app/ui/, app/views/ or the GUI engine's include
folder is named with the core header that led to it.

Usage: check_core_includes.py --app APP_FOLDER --commands compile_commands.json
                              [--engine GUI_ENGINE_INCLUDE_FOLDER]
"""
import argparse
import json
import os
import shlex
import subprocess
import sys

VIEW_FOLDERS = ("ui", "views")
HEADERS = (".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp", ".tpp")


def inside(path, folder):
    return os.path.commonpath([path, folder]) == folder


def preprocess_args(entry):
    """The entry's compile command, made to preprocess only and list every header."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a not in ("-c", "-MD", "-MMD") and not a.endswith((".cpp", ".cc", ".cxx")):
            out.append(a)
    language = ["-x", "c++-header"] if entry.get("header") else []
    return out + ["-E", "-H", "-o", os.devnull] + language + [entry["file"]]


def reached(entry):
    """(header, first header of the file on the way there) for every header the file reaches."""
    run = subprocess.run(preprocess_args(entry), cwd=entry["directory"],
                         capture_output=True, text=True, errors="replace")
    if run.returncode != 0:
        raise RuntimeError(f"{entry['file']} does not preprocess:\n{run.stderr}")
    top = None
    for line in run.stderr.splitlines():
        dots, _, header = line.partition(" ")
        if not dots or dots.strip(".") or not header:
            continue  # not a header line of -H
        header = os.path.realpath(os.path.join(entry["directory"], header))
        if len(dots) == 1:
            top = header
        yield header, top


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True)
    parser.add_argument("--commands", required=True)
    parser.add_argument("--engine", default=None)
    opts = parser.parse_args()
    app = os.path.realpath(opts.app)
    forbidden = [os.path.join(app, f) for f in VIEW_FOLDERS]
    if opts.engine:
        forbidden.append(os.path.realpath(opts.engine))
    with open(opts.commands, encoding="utf-8") as f:
        entries = json.load(f)
    core = []
    for e in entries:
        path = os.path.realpath(os.path.join(e["directory"], e["file"]))
        if inside(path, app) and not any(inside(path, v) for v in forbidden):
            core.append(dict(e, file=path))
    if not core:
        print(f"no core source of {app} is in {opts.commands}", file=sys.stderr)
        return 2
    # A core header no core source includes is looked at on its own, with a
    # core source's flags.
    compiled = {e["file"] for e in core}
    for folder, dirs, files in os.walk(app):
        dirs[:] = [d for d in dirs if not any(inside(os.path.realpath(os.path.join(folder, d)), v)
                                              for v in forbidden)]
        for name in sorted(files):
            path = os.path.realpath(os.path.join(folder, name))
            if name.endswith(HEADERS) and path not in compiled:
                core.append(dict(core[0], file=path, header=True))
    found = set()
    for e in core:
        for header, top in reached(e):
            if any(inside(header, v) for v in forbidden):
                via = "" if top == header else f" through {os.path.relpath(top, app)}"
                found.add(f"{os.path.relpath(e['file'], app)}: reaches "
                          f"{os.path.relpath(header, os.path.dirname(app))}{via}")
    for line in sorted(found):
        print(line)
    if found:
        print(f"{len(found)} window or view header(s) reached from the core")
        return 1
    print(f"the core ({len(core)} sources) reaches no window or view header")
    return 0


if __name__ == "__main__":
    sys.exit(main())
