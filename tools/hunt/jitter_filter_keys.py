#!/usr/bin/python3
"""Clock-recovery keys with values no response has: JitterFilterOrder below 0
or past the orders a response is built for, JitterFilterDamp of 0 or below,
JitterCornerFreq below 0. The good TX_Jitter capture with 50 ps of periodic
jitter at 1 MHz (which the shipped 10 MHz high-pass takes out: Tj about 18 ps)
must read the shipped figure, or be refused naming the key, or the log must
name the key and the response used.

    jitter_filter_keys.py --build build/release [--keep]"""
import re

from hunt_common import clean, make_capture, options, report
from template_runs import edited_run, section_sub

CHANGES = {
    "JitterFilterOrder = -1": ("JitterFilterOrder = 2", "JitterFilterOrder = -1"),
    "JitterFilterOrder = -2": ("JitterFilterOrder = 2", "JitterFilterOrder = -2"),
    "JitterFilterOrder = 11": ("JitterFilterOrder = 2", "JitterFilterOrder = 11"),
    "JitterFilterDamp = 0": ("JitterFilterDamp = 0.707", "JitterFilterDamp = 0"),
    "JitterFilterDamp = -0.707": ("JitterFilterDamp = 0.707", "JitterFilterDamp = -0.707"),
    "JitterCornerFreq = -1e7": ("JitterCornerFreq = 1e7", "JitterCornerFreq = -1e7"),
}


def tj(row):
    try:
        return float(row.get("Tj@E-12", "nan"))
    except ValueError:
        return float("nan")


def main():
    opt, corvane, siggen, work = options(__doc__, "jfilter")
    cap = make_capture(siggen, work, "lfpj", ["--pj", "50p", "--pj-freq", "1M"])
    rc, err, row, lines, log = edited_run(corvane, work, "shipped", cap, "PCIe_5GT/TX_Jitter",
                                          lambda t: t)
    ref = tj(row)
    cases = [("TX_Jitter shipped", row.get("Pass / Fail") == "Pass", f"Tj {ref:.2f} ps")]
    for how, (old, new) in CHANGES.items():
        key = how.split()[0]
        rc, err, row, lines, log = edited_run(corvane, work, how, cap, "PCIe_5GT/TX_Jitter",
                                              lambda t: section_sub(t, "VelkSeparation", old, new))
        verdict = row.get("Pass / Fail", "(no row)")
        same = abs(tj(row) - ref) < 0.05 * ref
        refused = verdict not in ("Pass", "Fail") and key in verdict
        logged = any(key in s for s in log.splitlines())
        ok = same or refused or logged
        cases.append((f"TX_Jitter {how}", ok,
                      f"rc {rc}, verdict {verdict[:110]!r}, Tj {tj(row):.2f} ps"
                      + ("" if ok else f" against {ref:.2f}; nothing names {key}")))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    raise SystemExit(main())
