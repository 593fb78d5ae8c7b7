#!/usr/bin/python3
"""Limits the low-frequency rows and logs judge that the verdict sweep did not:
a template copy with one of them loosened must be caught by --check, and the
shipped template's right verdict on the same capture must not be filed as
false.

    sweep_lf_unjudged.py --build build/release [--keep]

`MPHY/PWM_G1` writes a line for its amplitude (0.1..0.5 V), its DIFF DC
(twice the level, 0.16..0.5 V) and its prepare (at most 10,000 ns);
`USB3/LFPS` one for the common mode's peak-to-peak (at most 100 mV on a
pair). The sweep judged none of them: a failing one on the shipped template
was a "false fail" on a failing line no limit claims, and with the limit
loosened so the program passes an illegal capture, --check exited 0."""
import os
import subprocess
import sys

from hunt_common import ROOT, clean, options, report

PWM = "--mode pwm --pwm-bit 200n --pwm-ratio 2 --bursts 2 --seed 4"
LFPS = ("--mode lfps --bursts 4 --lfps-period 50n --duty 0.5 --high 0.45 --low -0.45 --burst 1u "
        "--idle 8u --seed 6")

# (template, what, capture (truth past the shipped limit), loosened keys (;): the
# amplitude cannot pass 0.5 V without twice it passing the DIFF DC's 0.5 V)
CASES = [
    ("MPHY/PWM_G1", "DIFF DC 0.6 V (max 0.5)", PWM + " --high 0.3 --low -0.3",
     "LfMaxDiffVoltageDC=1.0"),
    ("MPHY/PWM_G1", "amplitude 0.6 V (max 0.5)", PWM + " --high 0.6 --low -0.6",
     "LfMaxDiffVoltagePP=1.0;LfMaxDiffVoltageDC=2.0"),
    ("MPHY/PWM_G1", "prepare 15 us (max 10 us)", PWM + " --high 0.2 --low -0.2 --prepare 15u",
     "LfMaxPrepare=40000"),
    ("USB3/LFPS", "common mode 160 mV pk-pk (max 100)",
     LFPS + " --cm 0.3 --cm-ac 0.08 --cm-freq 3M", "LfMaxCommonMode=0.5"),
]


def sweep(corvane, siggen, template, cell, brk=None):
    cmd = [sys.executable, os.path.join(ROOT, "tools", "verdict-sweep", "verdict_sweep.py"),
           "--corvane", corvane, "--siggen", siggen, "--template", template, "--args", cell,
           "--check", "--jobs", "1"]
    for change in (brk.split(";") if brk else []):
        cmd += ["--break", f"{template}:{change}"]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
    said = [ln.strip() for ln in p.stderr.splitlines() if ln.strip().startswith("#")]
    return p.returncode, said


def main():
    opt, corvane, siggen, work = options(__doc__, "lfunjudged")
    cases = []
    for template, what, cell, brk in CASES:
        rc, said = sweep(corvane, siggen, template, cell)
        cases.append((f"{template} {what}, shipped: --check exits 0", rc == 0,
                      f"exits {rc}" + (f"; {said[0]}" if said else "")))
        rc, said = sweep(corvane, siggen, template, cell, brk)
        cases.append((f"{template} {what}, {brk}: --check exits 1", rc == 1,
                      f"exits {rc}" + (f"; {said[0]}" if said else "")))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    sys.exit(main())
