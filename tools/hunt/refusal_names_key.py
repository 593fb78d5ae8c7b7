#!/usr/bin/python3
"""Template values the analysis refuses: the refusal must name the key (and
not a figure the key's value became). EyeVoltageMarginType outside its
methods gives "One or more input parameters not valid"; RemoveBinsNumPointsCEM
below 0 names a count of 4294967276.

    refusal_names_key.py --build build/release [--keep]"""
from hunt_common import clean, make_capture, options, report
from template_runs import edited_run, section_sub

CHANGES = {
    "EyeVoltageMarginType = 5": ("EyeVoltageMarginType = 0", "EyeVoltageMarginType = 5"),
    "EyeVoltageMarginType = -1": ("EyeVoltageMarginType = 0", "EyeVoltageMarginType = -1"),
    "RemoveBinsNumPointsCEM = -20": ("RemoveBinsNumPointsCEM = 20", "RemoveBinsNumPointsCEM = -20"),
}


def main():
    opt, corvane, siggen, work = options(__doc__, "refusalkey")
    cap = make_capture(siggen, work)
    cases = []
    for how, (old, new) in CHANGES.items():
        key = how.split()[0]
        rc, err, row, lines, log = edited_run(corvane, work, how, cap, "PCIe_5GT/TX_Jitter",
                                              lambda t: section_sub(t, "VelkSeparation", old, new))
        verdict = row.get("Pass / Fail", "(no row)")
        judged = verdict in ("Pass", "Fail")
        ok = judged or key in verdict
        cases.append((f"TX_Jitter {how}", ok, f"rc {rc}, verdict {verdict[:140]!r}"
                      + ("" if ok else f"; the refusal does not name {key}")))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    raise SystemExit(main())
