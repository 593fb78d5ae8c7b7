#!/usr/bin/python3
"""/t naming a file that is no template (the capture itself, the generator's
truth file, an empty file): the run must refuse naming /t and the file, exit
non-zero with a line on stderr under /SM, and test nothing. Such a file was
read as a template of no keys: every byte line logged as a key not read,
defaults standing in, and the capture judged or refused against a template
it never named. Mended but for the empty file, which still gives every
default (the reader's empty template is its defaults, which its callers use).

    template_not_a_template.py --build build/release [--keep]"""
import os

from hunt_common import clean, make_capture, options, report, rows, run


def main():
    opt, corvane, siggen, work = options(__doc__, "nottemplate")
    cap = make_capture(siggen, work)
    open(os.path.join(work, "empty.dat"), "w").close()
    with open(os.path.join(work, "notes.dat"), "w") as f:
        f.write("; a note\nkind nrz\n")
    names = {"the capture": cap, "the truth file": os.path.join(work, "cap_truth.txt"),
             "an empty file": os.path.join(work, "empty.dat"),
             "a file of no sections": os.path.join(work, "notes.dat")}
    cases = []
    for i, (how, tpl) in enumerate(names.items()):
        folder = os.path.join(work, f"case{i}")
        os.makedirs(folder)
        os.symlink(cap, os.path.join(folder, "cap.swf"))
        rc, err = run(corvane, folder, ["/SM", "/f", "/d", folder, "/s", "cap.swf", "/t", tpl,
                                        "/o", "report.txt"])
        r = rows(os.path.join(folder, "report.txt"))
        verdict = r[-1].get("Pass / Fail", "") if r else "(no row)"
        log = os.path.join(folder, "Corvane_ErrorLog.txt")
        log_lines = len(open(log, errors="replace").read().splitlines()) if os.path.isfile(log) else 0
        named = "template" in err.lower() and os.path.basename(tpl) in err
        ok = rc != 0 and named and verdict not in ("Pass", "Fail")
        cases.append((f"/t {how}", ok,
                      f"rc {rc}, verdict {verdict[:110]!r}, {log_lines} log lines"
                      + ("" if ok else "; not refused as no template")))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    raise SystemExit(main())
