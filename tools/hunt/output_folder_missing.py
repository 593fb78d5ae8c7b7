#!/usr/bin/python3
"""/o naming a report in a folder that does not exist, or naming a folder:
the run must refuse naming /o (or the report) before anything is tested or
written, with a non-zero exit and a line on stderr under /SM. It was
tested, its page and eye images written, and only then "Can't open output
file" said (exit 2), naming the file but not /o. A report that becomes
unwritable during the run still leaves every capture's page
(BatchTest.UnwritableReportExitsTwoAndLosesNothingElse).

    output_folder_missing.py --build build/release [--keep]"""
import os

from hunt_common import clean, make_capture, options, report, run, shipped


def main():
    opt, corvane, siggen, work = options(__doc__, "ofolder")
    cap = make_capture(siggen, work)
    tpl = shipped("PCIe_5GT/TX_Jitter")
    cases = []
    for i, (how, out) in enumerate({"a missing folder": "nodir/report.txt",
                                    "a folder": "sub"}.items()):
        folder = os.path.join(work, f"case{i}")
        os.makedirs(os.path.join(folder, "sub"))
        os.symlink(cap, os.path.join(folder, "cap.swf"))
        rc, err = run(corvane, folder, ["/SM", "/f", "/d", folder, "/s", "cap.swf", "/t", tpl,
                                        "/o", out])
        written = sorted(f for f in os.listdir(folder) if f.endswith((".html", ".png")))
        ok = rc != 0 and err.strip() != "" and not written
        cases.append((f"/o in {how}", ok, f"rc {rc}, stderr {err.strip()[:120]!r}, written {written}"
                      + ("" if ok else "; tested and written before the report was found unusable")))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    raise SystemExit(main())
