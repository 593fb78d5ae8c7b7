#!/usr/bin/python3
"""A mask vertex line missing, misspelt or without "=": the run must still fail
the mask a capture violates, or name the vertex and say the mask check is off.

    mask_vertex.py --build build/release [--keep]

Each eye template's [template] mask is tightened until the good capture's
non-transition eye hits it (its top vertex raised), then that vertex's line is
changed one way at a time."""
import os
import re

from hunt_common import clean, make_capture, options, page_text, report, rows, run, shipped

CHANGES = {
    "tight": lambda line: line,
    "line removed": lambda line: "",
    "misspelt": lambda line: line.replace("Point", "Piont", 1),
    "no =": lambda line: line.replace(" =", "", 1),
    "colon": lambda line: line.replace(" =", ":", 1),
}


def main():
    opt, corvane, siggen, work = options(__doc__, "mask")
    cap = make_capture(siggen, work)
    base = open(shipped("PCIe_5GT/TX_Jitter")).read()
    # The non-transition eye of this capture reaches about 0.44 V: a top vertex at
    # 0.45 V is crossed.
    tight = re.sub(r"(\[template\][^\[]*?)Point2 = [^\n]*", r"\1Point2 = 0.5 0.45", base, 1,
                   re.S)
    cases = []
    for how, change in CHANGES.items():
        text = re.sub(r"(\[template\][^\[]*?)(Point2 = [^\n]*)\n",
                      lambda m: m.group(1) + (change(m.group(2)) + "\n" if change(m.group(2)) else ""),
                      tight, 1, re.S)
        folder = os.path.join(work, how.replace(" ", "_").replace("=", "eq"))
        os.makedirs(folder)
        tpl = os.path.join(folder, "T.dat")
        open(tpl, "w").write(text)
        os.symlink(cap, os.path.join(folder, "cap.swf"))
        rc, err = run(corvane, folder, ["/SM", "/f", "/d", folder, "/s", "cap.swf", "/t", tpl,
                                        "/o", "report.txt"])
        r = rows(os.path.join(folder, "report.txt"))
        verdict = r[-1].get("Pass / Fail", "") if r else "(no row)"
        page = page_text(os.path.join(folder, "cap.html"))
        log = open(os.path.join(folder, "Corvane_ErrorLog.txt")).read() \
            if os.path.isfile(os.path.join(folder, "Corvane_ErrorLog.txt")) else ""
        failed = verdict == "Fail"
        named_off = "Point2" in log and ("check is off" in log or "refused" in log.lower())
        refused = verdict not in ("Pass", "Fail") and "Point2" in verdict
        ok = failed or named_off or refused
        cases.append((f"TX_Jitter [template] Point2 {how}", ok,
                      f"rc {rc}, verdict {verdict[:120]!r}"
                      + ("" if ok else "; the log does not name Point2 with the check off")))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    raise SystemExit(main())
