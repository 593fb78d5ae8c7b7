"""What the hunt scripts share: a 5 GT/s capture made by the generator, one
headless run in a folder of its own, and the contract checks."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmdline-sweep"))
from sweep_program import run_env  # noqa: E402
from cmdline_sweep import read_rows as rows  # noqa: E402,F401

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def options(doc, tag):
    """(options, corvane, siggen, work folder) from the command line."""
    ap = argparse.ArgumentParser(description=doc)
    ap.add_argument("--build", default="build/release")
    ap.add_argument("--keep", action="store_true")
    opt = ap.parse_args()
    corvane, siggen = tools(os.path.abspath(opt.build))
    return opt, corvane, siggen, workdir(tag)


def tools(build):
    corvane = os.path.join(build, "app", "corvane")
    siggen = os.path.join(build, "tools", "siggen", "corvane-siggen")
    return corvane, siggen


def make_capture(siggen, folder, name="cap", extra=()):
    """The TX_Jitter good capture: 5 Gb/s 8b/10b, -3.5 dB de-emphasis, 1 ps RJ."""
    subprocess.run([siggen, "--ui", "200p", "--dt", "10p", "--rise", "40p", "--bits", "20000",
                    "--pattern", "cp8b10b", "--swing", "1", "--eq", "0,-3.5", "--rj", "1p",
                    *extra, "--out", os.path.join(folder, name)],
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(folder, name + ".swf")


def shipped(template):
    return os.path.join(ROOT, "app", "templates", template + ".dat")


def run(corvane, folder, args):
    """(exit status, stderr) of one headless run in folder."""
    p = subprocess.run([corvane] + args, env=run_env(folder), capture_output=True, text=True,
                       cwd=folder, timeout=600)
    return p.returncode, p.stderr


def page_text(path):
    if not os.path.isfile(path):
        return ""
    return re.sub(r"<[^>]*>", "\n", open(path, errors="replace").read())


def workdir(tag):
    return tempfile.mkdtemp(prefix=f"hunt_{tag}_")


def report(cases):
    """cases: [(name, ok, detail)]; exit status 1 when any case is outside its contract."""
    bad = 0
    for name, ok, detail in cases:
        print(f"{'ok  ' if ok else 'FAIL'} {name}: {detail}")
        bad += not ok
    print(f"{len(cases) - bad} of {len(cases)} cases within the contract")
    return 1 if bad else 0


def clean(folder, keep):
    if not keep:
        shutil.rmtree(folder, ignore_errors=True)
