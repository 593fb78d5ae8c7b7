#!/usr/bin/python3
"""The verdict sweep's oracle on a refused capture whose levels it cannot
know: a refusal withholds the verdicts its must-pass limits are owed.

    sweep_refusal_unknown.py --build build/release [--keep]

A capture behind a channel pole leaves the 2.5 and 5 GT/s eyes' levels
unknown to the oracle ("-"), so it never counted the capture as legal, and a
refusal was false only where a limit had to fail: a template copy that
refuses every capture (`MinUIForTest` raised past the record) passed --check
on such cells while its Tj must pass. Each cell below, judged alone on that
copy, must exit 1; on the shipped template 0."""
import os
import subprocess
import sys

from hunt_common import ROOT, clean, options, report

B5 = "--ui 200p --dt 10p --rise 40p --bits 20000 --pattern cp8b10b --swing 1.0 --eq 0,-3.5"
B25 = "--ui 400p --dt 25p --rise 60p --bits 20000 --pattern prbs7 --swing 1.0 --eq 0,-3.5"
CASES = [
    ("PCIe_5GT/TX_Jitter", B5 + " --rj 1p --pole1 6G", "MinUIForTest=100000"),
    ("PCIe_5GT/TX_Jitter", B5 + " --rj 1.5p --pole1 4G --seed 7", "MinUIForTest=100000"),
    ("PCIe_2.5GT/TX_Eye", B25 + " --rj 2p --pole1 3G", "MinUIForTest=100000"),
]


def sweep(corvane, siggen, template, cell, brk=None):
    cmd = [sys.executable, os.path.join(ROOT, "tools", "verdict-sweep", "verdict_sweep.py"),
           "--corvane", corvane, "--siggen", siggen, "--template", template, "--args", cell,
           "--check", "--jobs", "1"]
    if brk:
        cmd += ["--break", f"{template}:{brk}"]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
    said = [ln.strip() for ln in p.stderr.splitlines() if ln.strip().startswith("#")]
    return p.returncode, said


def main():
    opt, corvane, siggen, work = options(__doc__, "refusal")
    cases = []
    for template, cell, brk in CASES:
        tag = cell[cell.index("--rj"):]
        rc, said = sweep(corvane, siggen, template, cell)
        cases.append((f"{template} {tag}, shipped: --check exits 0", rc == 0,
                      f"exits {rc}" + (f"; {said[0]}" if said else "")))
        rc, said = sweep(corvane, siggen, template, cell, brk)
        cases.append((f"{template} {tag}, {brk}: --check exits 1", rc == 1,
                      f"exits {rc}" + (f"; {said[0]}" if said else "")))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    sys.exit(main())
