#!/usr/bin/python3
"""A report (/o) named as one of the run's own other outputs (its HTML page,
an eye image, the error log): the report must keep its row, or the line be
refused naming /o before anything is written.

    report_on_output.py --build build/release [--keep]"""
import os
import shutil

from hunt_common import clean, make_capture, options, report, rows, run, shipped

HEADER = "File Name\tPass / Fail"


def main():
    opt, corvane, siggen, work = options(__doc__, "outputs")
    cap = make_capture(siggen, work)
    tpl = shipped("PCIe_5GT/TX_Jitter")
    cases = []
    # The last: a run the 2.5 GT/s template refuses, so that the log is written.
    for i, (name, t) in enumerate([("cap.html", tpl), ("capEye.png", tpl),
                                   ("capTransitionEye.png", tpl), ("Corvane_ErrorLog.txt", tpl),
                                   ("Corvane_ErrorLog.txt", shipped("PCIe_2.5GT/TX_Eye"))]):
        folder = os.path.join(work, f"case{i}")
        os.makedirs(folder)
        shutil.copy2(cap, folder)
        rc, err = run(corvane, folder, ["/SM", "/f", "/d", folder, "/s", "cap.swf", "/t", t,
                                        "/o", name])
        path = os.path.join(folder, name)
        text = open(path, "rb").read().decode("utf-8", "replace") if os.path.isfile(path) else ""
        kept = text.startswith(HEADER) and len(rows(path)) > 0
        # A report that shares its file with another output is not a report either.
        whole = kept and all(len(l.split("\t")) == len(text.splitlines()[0].split("\t"))
                             for l in text.splitlines() if l)
        refused = rc != 0 and "/o" in err or (rc != 0 and name in err)
        ok = whole or refused
        cases.append((f"/o {name}" + (" (a refused run)" if t != tpl else ""), ok, f"rc {rc}, the file starts {text[:40]!r}, stderr "
                      f"{err.strip()[:80]!r}"))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    raise SystemExit(main())
