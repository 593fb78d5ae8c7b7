#!/usr/bin/python3
"""The legs of a pair (or a forwarded clock) in two formats, a .swf leg beside
a .csv one: the capture must be read, or refused naming the file and the cause
(the legs' two formats), never with a cause the files do not have.

    pair_formats.py --build build/release [--keep]"""
import os
import subprocess

from hunt_common import clean, make_capture, options, report, rows, run, shipped


def main():
    opt, corvane, siggen, work = options(__doc__, "pairs")
    subprocess.run([siggen, "--ui", "200p", "--dt", "10p", "--rise", "40p", "--bits", "20000",
                    "--pattern", "cp8b10b", "--swing", "1", "--eq", "0,-3.5", "--rj", "1p",
                    "--pair", "--format", "swf,csv", "--out", os.path.join(work, "cap")],
                   check=True, stdout=subprocess.DEVNULL)
    make_capture(siggen, work, "d")
    tpl = shipped("PCIe_5GT/TX_Jitter")
    lines = {"/p .swf, /n .csv": ["/p", "cap_p.swf", "/n", "cap_n.csv"],
             "/p .csv, /n .swf": ["/p", "cap_p.csv", "/n", "cap_n.swf"],
             "/s .swf, /cs .csv": ["/s", "d.swf", "/cs", "cap_p.csv"]}
    cases = []
    for name, args in lines.items():
        for f in os.listdir(work):
            if f.endswith(".txt"):
                os.remove(os.path.join(work, f))
        rc, err = run(corvane, work, ["/SM", "/nf", "/h", "1", "/d", work, "/t", tpl,
                                      "/o", "report.txt"] + args)
        r = rows(os.path.join(work, "report.txt"))
        cell = r[-1].get("Pass / Fail", "") if r else "(no row)"
        ok = cell in ("Pass", "Fail") or "format" in cell
        cases.append((name, ok, f"rc {rc}, {cell[:160]!r}"))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    raise SystemExit(main())
