#!/usr/bin/python3
"""Under /SM a capture that is not there exits 3 (README). /s naming a folder
and /cs naming a clock file that does not exist exit 0.

    capture_not_there.py --build build/release [--keep]"""
import os

from hunt_common import clean, make_capture, options, report, run, shipped


def main():
    opt, corvane, siggen, work = options(__doc__, "notthere")
    cap = make_capture(siggen, work)
    tpl = shipped("PCIe_5GT/TX_Jitter")
    lines = {"/s naming a folder": ["/s", "sub"],
             "/cs naming a missing clock": ["/s", "cap.swf", "/cs", "noclock.swf"],
             "/s naming a missing capture": ["/s", "nocap.swf"]}
    cases = []
    for i, (how, args) in enumerate(lines.items()):
        folder = os.path.join(work, f"case{i}")
        os.makedirs(os.path.join(folder, "sub"))
        os.symlink(cap, os.path.join(folder, "cap.swf"))
        rc, err = run(corvane, folder, ["/SM", "/f", "/d", folder, *args, "/t", tpl,
                                        "/o", "report.txt"])
        ok = rc == 3 and err.strip() != ""
        cases.append((how, ok, f"rc {rc}, stderr {err.strip()[:140]!r}"))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    raise SystemExit(main())
