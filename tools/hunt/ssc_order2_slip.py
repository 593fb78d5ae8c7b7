#!/usr/bin/python3
"""The windowed loop of DFE order 2 with `SSCMode = 1` (README: "order 2's
proportional-integral loop follows it") refuses a legal 5000 ppm down-spread
at 33 kHz: "Unable to recover clock with given equalization: the SSC clock
slipped against the data: its crossings wander 2.44 UI against it ... the
data's rate running up to 167 ppm off the recovered clock's" (8 GT/s
compliance pattern behind a 3 GHz pole, 0.8 V, 1 ps RJ, 200,001 UI, seed 2).
A legal spread (down to 5000 ppm at 30 to 33 kHz) must be measured: Pass.

    ssc_order2_slip.py --build build/release [--keep]

`PCIe_8GT/TX_CTLE_DFE` copied with SSCMode = 1 and DFEOrderOfOperation = 2,
on both analysis roads (RunEfficientMode 0 and 1)."""
import os
import re
import subprocess
import sys

from hunt_common import clean, options, report, rows, run, shipped

ARGS = ("--ui 125p --dt 6.25p --rise 25p --pattern compliance --swing 0.8 --rj 1p --pole1 3G "
        "--ssc 5000")
CASES = [  # (modulation, bits, seed, RunEfficientMode)
    ("33k", 200001, 2, 0), ("33k", 200001, 2, 1), ("33k", 200001, 6, 0),
    ("31.5k", 200001, 2, 0), ("33k", 120001, 2, 0),
]


def template(folder, efficient):
    text = open(shipped("PCIe_8GT/TX_CTLE_DFE")).read()
    text = re.sub(r"DFEOrderOfOperation = \d+", "DFEOrderOfOperation = 2", text)
    # 15 to 25 us do not show the spread's top and trough (the unit interval's
    # verdict refuses such a record): its slow bound is off, the loop is judged.
    text = re.sub(r"MaxAllowedUnitInterval = \S+", "MaxAllowedUnitInterval = 0", text)
    text = text.replace("[common]\n", f"[common]\nSSCMode = 1\nRunEfficientMode = {efficient}\n", 1)
    path = os.path.join(folder, "T.dat")
    open(path, "w").write(text)
    return path


def main():
    opt, corvane, siggen, work = options(__doc__, "sscorder2")
    cases = []
    for freq, bits, seed, eff in CASES:
        folder = os.path.join(work, f"{freq}_{bits}_{seed}_{eff}")
        os.makedirs(folder)
        subprocess.run([siggen] + ARGS.split() + ["--ssc-freq", freq, "--bits", str(bits),
                                                  "--seed", str(seed), "--out",
                                                  os.path.join(folder, "cap")],
                       check=True, stdout=subprocess.DEVNULL)
        tpl = template(folder, eff)
        rc, _ = run(corvane, folder, ["/SM", "/f", "/d", folder, "/s", "cap.swf", "/t", tpl,
                                      "/o", "report.txt"])
        r = rows(os.path.join(folder, "report.txt"))
        verdict = r[-1].get("Pass / Fail", "") if r else "(no row)"
        cases.append((f"5000 ppm at {freq}, {bits} UI, seed {seed}, RunEfficientMode {eff}",
                      verdict == "Pass", f"{verdict[:300]!r}"))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    sys.exit(main())
