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
