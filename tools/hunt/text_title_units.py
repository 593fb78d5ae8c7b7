#!/usr/bin/python3
"""A text capture whose title gives its columns' units: "Voltage (mV)" with
the values in mV, "Time (ms)" with the times in ms. The file must read to the
.swf's samples and interval (the verdict the .swf's, Pass), or be refused or
logged naming the unit the title gives. The mV values were judged as
volts (Fail, every level 1000 times its size) without a word, and the ms
times as seconds (refused: "not at the template's rate").

    text_title_units.py --build build/release [--keep]"""
from hunt_common import clean, options, report
from text_columns import csv_capture, text_run


def main():
    opt, corvane, siggen, work = options(__doc__, "titleunits")
    t, v = csv_capture(siggen, work)
    files = {
        "Voltage (mV)": ["Time (s),Voltage (mV)\n"] + [f"{a:.12g},{b * 1e3:.8g}\n" for a, b in zip(t, v)],
        "Time (ms)": ["Time (ms),Voltage (V)\n"] + [f"{a * 1e3:.15g},{b:.8g}\n" for a, b in zip(t, v)],
    }
    cases = []
    for i, (title, lines) in enumerate(files.items()):
        rc, err, row, log = text_run(corvane, work, f"case{i}", lines)
        verdict = row.get("Pass / Fail", "(no row)")
        unit = title.split("(")[1].rstrip(")")
        named = any(unit in s and ("title" in s or "unit" in s) for s in log.splitlines())
        ok = verdict == "Pass" or named
        cases.append((f"title {title!r}", ok, f"rc {rc}, verdict {verdict[:120]!r}"
                      + ("" if ok else f"; nothing names the title's {unit}")))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    raise SystemExit(main())
