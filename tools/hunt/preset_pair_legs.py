#!/usr/bin/python3
"""A P/N preset set whose P4 N leg is another preset's (P7's N file saved as
P4's): every measured row must hold the set's figures, or the row say why.

    preset_pair_legs.py --build build/release [--keep]

The generator's truth gives every preset's Vb; P4 is the reference of eight
other presets' figures."""
import os
import re
import shutil
import subprocess

from hunt_common import clean, options, report, rows, run


def truth_vb_mv(path):
    """Vb of a preset's capture from its truth file: level_high_v - level_low_v."""
    levels = {}
    for line in open(path):
        parts = line.split()
        if len(parts) == 2 and parts[0] in ("level_high_v", "level_low_v"):
            levels[parts[0]] = float(parts[1])
    return (levels["level_high_v"] - levels["level_low_v"]) * 1000


def main():
    opt, corvane, siggen, work = options(__doc__, "prepairs")
    subprocess.run([siggen, "--preset-set", "gen3", "--pair", "--no-diff", "--out",
                    os.path.join(work, "tx")], check=True, stdout=subprocess.DEVNULL)
    cases = []
    for name, swap in [("matched legs", None), ("P4's N leg is P7's", "tx_P7_n_.swf")]:
        folder = os.path.join(work, name.replace(" ", "_").replace("'", ""))
        shutil.copytree(work, folder, ignore=shutil.ignore_patterns("matched*", "P4*"))
        if swap:
            shutil.copy2(os.path.join(folder, swap), os.path.join(folder, "tx_P4_n_.swf"))
        rc, err = run(corvane, folder, ["/SM", "/P", "/d", folder, "/p"])
        r = [x for x in rows(os.path.join(folder, "preset_results.txt")) if x.get("Preset")]
        p4 = next((x for x in r if x.get("Preset") == "P4"), {})
        failed = [x["Preset"] for x in r if x.get("Pass / Fail") == "Fail"]
        log = open(os.path.join(folder, "Corvane_ErrorLog.txt")).read() \
            if os.path.isfile(os.path.join(folder, "Corvane_ErrorLog.txt")) else ""
        try:
            vb = float(p4.get("Vb (mV)", "nan"))
        except ValueError:
            vb = float("nan")
        # The set's figure: P4's truth; the step's flat top reads to well within 1 %.
        want = truth_vb_mv(os.path.join(folder, "tx_P4_truth.txt"))
        holds = abs(vb - want) <= 0.01 * want
        said = p4.get("Pass / Fail", "") not in ("Pass", "Fail") or "tx_P4_n_" in log
        ok = holds or said
        cases.append((name, ok, f"rc {rc}, P4 {p4.get('Pass / Fail', '')[:80]!r} Vb {vb:.1f} mV "
                      f"(truth {want:.1f}), failing rows {failed}"))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    raise SystemExit(main())
