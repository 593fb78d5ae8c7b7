#!/usr/bin/python3
"""A value switch given twice with two different values, or with an empty
value, and half a pair (/p without /n, /cp without /cn, a clock pair beside
/s): the run must do what the line says or refuse naming the switch
(non-zero exit, a stderr line naming it under /SM).

    command_lines.py --build build/release [--keep]"""
import os
import shutil

from hunt_common import clean, make_capture, options, report, rows, run, shipped


def main():
    opt, corvane, siggen, work = options(__doc__, "twice")
    cap = make_capture(siggen, work)
    make_capture(siggen, work, "other", ["--rj", "2p"])
    tpl = shipped("PCIe_5GT/TX_Jitter")
    eye = shipped("PCIe_2.5GT/TX_Eye")
    head = ["/SM", "/f", "/d", "{d}"]
    lines = {
        "/s twice, two captures": (head + ["/s", "cap.swf", "/s", "other.swf", "/t", tpl,
                                           "/o", "report.txt"], "/s"),
        "/o twice, two reports": (head + ["/s", "cap.swf", "/t", tpl, "/o", "r1.txt",
                                          "/o", "report.txt"], "/o"),
        "/t twice, two templates": (head + ["/s", "cap.swf", "/t", eye, "/t", tpl,
                                            "/o", "report.txt"], "/t"),
        # A number given again overrides the earlier one: run, and the log says so.
        "/si twice, two intervals": (head + ["/s", "cap.swf", "/t", tpl, "/si", "10",
                                             "/si", "20", "/o", "report.txt"], "log /si"),
        "/o empty": (head + ["/s", "cap.swf", "/t", tpl, "/o", ""], "/o"),
        "/s empty": (head + ["/s", "", "/t", tpl, "/o", "report.txt"], "/s"),
        "/p without /n": (head + ["/p", "cap.swf", "/t", tpl, "/o", "report.txt"], "/n"),
        "/n without /p": (head + ["/n", "cap.swf", "/t", tpl, "/o", "report.txt"], "/p"),
        "/cp without /cn": (head + ["/p", "cap.swf", "/n", "other.swf", "/cp", "cap.swf",
                                    "/t", tpl, "/o", "report.txt"], "/cn"),
        "/s with /cp and /cn": (head + ["/s", "cap.swf", "/cp", "cap.swf", "/cn", "other.swf",
                                        "/t", tpl, "/o", "report.txt"], "/s"),
    }
    cases = []
    for i, (name, (args, sw)) in enumerate(lines.items()):
        folder = os.path.join(work, f"case{i}")
        os.makedirs(folder)
        shutil.copy2(cap, folder)
        shutil.copy2(os.path.join(work, "other.swf"), folder)
        rc, err = run(corvane, folder, [a.replace("{d}", folder) for a in args])
        judged = [r for r in rows(os.path.join(folder, "report.txt"))
                  if r.get("Pass / Fail") in ("Pass", "Fail")]
        if sw.startswith("log "):
            # Found before any capture is known: the log in the program's folder.
            log = os.path.join(os.path.dirname(corvane), "Corvane_ErrorLog.txt")
            sw = sw[4:]
            ok = rc == 0 and len(judged) == 1 and os.path.isfile(log) and \
                f"{sw} is given twice" in open(log).read()
        else:
            ok = rc != 0 and sw in err
        cases.append((name, ok, f"rc {rc}, {len(judged)} judged row(s) in report.txt, stderr "
                      f"{err.strip()[:100]!r}" + ("" if ok else f": nothing names {sw}")))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    raise SystemExit(main())
