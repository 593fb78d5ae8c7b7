"""What the sweeps share: the program copied into a folder of its own (it
makes its folder current and reads its templates there), and the quiet
environment of one headless run."""
import os
import shutil


def copy_program(corvane, work):
    """(the copy's folder, the copy's path) of the program and its shipped templates."""
    program = os.path.join(work, "program")
    shutil.rmtree(program, ignore_errors=True)
    os.makedirs(program)
    shutil.copy2(corvane, program)
    shutil.copytree(os.path.join(os.path.dirname(os.path.abspath(corvane)), "templates"),
                    os.path.join(program, "templates"))
    return program, os.path.join(program, os.path.basename(corvane))


def run_env(folder):
    """Settings of the run's own, UTC, and no display."""
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"), TZ="UTC")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def sweep_arguments(doc):
    """The options every sweep takes; the caller adds its own and parses."""
    import argparse
    ap = argparse.ArgumentParser(description=doc.splitlines()[0])
    ap.add_argument("--corvane", required=True)
    ap.add_argument("--siggen", required=True)
    ap.add_argument("--subset", action="store_true")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--out")
    ap.add_argument("--work")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--check", action="store_true")
    return ap
