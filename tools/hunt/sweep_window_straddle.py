#!/usr/bin/python3
"""The verdict sweep's oracle on a window limit whose truth is a range: a range
that holds the window's centre cannot say the figure must fail.

    sweep_window_straddle.py --build build/release [--keep]

An LFPS pair with 20 or 30 mV RMS of noise a leg and a 0.9 V swing: the
oracle bounds the peak-to-peak reading by the noise (0.50..1.30 V, 0.31..1.49
V), both ends outside the 0.8..1.2 V window on opposite sides, and once took
that for "must fail": the program's pass on Vpp was filed as a false pass,
and the capture as illegal, so a failing line no judged limit claims was not
looked at. Judged alone, such a cell's --check must exit 0 with no false
verdict on Vpp; the oracle's own band function must give "-" for any range
across the window."""
import os
import subprocess
import sys

from hunt_common import HERE, ROOT, clean, options, report

sys.path.insert(0, os.path.join(ROOT, "tools", "verdict-sweep"))
import verdict_sweep as vs  # noqa: E402

LFPS = ("--mode lfps --bursts 4 --lfps-period 50n --duty 0.5 --high 0.45 --low -0.45 --burst 0.9u "
        "--idle 8u")
CELLS = [LFPS + " --noise 0.02 --seed 17", LFPS + " --noise 0.03 --seed 18",
         LFPS + " --noise 0.025 --seed 6"]


def main():
    opt, corvane, siggen, work = options(__doc__, "straddle")
    cases = []
    window = vs.Limit("Vpp", "x", "window", (0.8, 1.2), vs.STATISTICAL, " V")
    for truth in [(0.504, 1.296), (0.306, 1.494), (0.79, 1.21), (1.0, 1.5)]:
        exp, _ = vs.expected(window, truth)
        # A range that reaches inside the window may read inside it.
        want = "-" if truth[0] <= 1.2 and truth[1] >= 0.8 else "fail"
        cases.append((f"expected(window 0.8..1.2, truth {truth[0]}..{truth[1]})", exp == want,
                      f"{exp!r}, must be {want!r}"))
    for a in CELLS:
        p = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "verdict-sweep",
                                                         "verdict_sweep.py"),
                            "--corvane", corvane, "--siggen", siggen, "--template", "USB3/LFPS",
                            "--args", a, "--check", "--jobs", "1"],
                           capture_output=True, text=True, timeout=600)
        bad = [ln.strip() for ln in p.stderr.splitlines() if "false pass on Vpp" in ln]
        cases.append((f"USB3/LFPS {a[a.index('--noise'):]}", p.returncode == 0 and not bad,
                      f"--check exits {p.returncode}" + (f"; {bad[0]}" if bad else "")))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    sys.exit(main())
