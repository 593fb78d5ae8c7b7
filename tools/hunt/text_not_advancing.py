#!/usr/bin/python3
"""A time column that does not advance (a line's time repeated, or the line
written twice): README says such a column "is called so"; the refusal says
only "out of step with the time column".

    text_not_advancing.py --build build/release [--keep]"""
from hunt_common import clean, options, report
from text_columns import csv_capture, text_run


def main():
    opt, corvane, siggen, work = options(__doc__, "notadvancing")
    t, v = csv_capture(siggen, work)
    base = ["Time (s),Voltage (V)\n"] + [f"{a:.12g},{b:.8g}\n" for a, b in zip(t, v)]
    repeated = list(base)
    repeated[5002] = repeated[5001]
    doubled = base[:5002] + [base[5001]] + base[5002:]
    cases = []
    for i, (how, lines) in enumerate({"a time repeated": repeated,
                                      "a line written twice": doubled}.items()):
        rc, err, row, log = text_run(corvane, work, f"case{i}", lines)
        verdict = row.get("Pass / Fail", "(no row)")
        ok = "line 5003" in verdict and ("not advance" in verdict or "does not advance" in verdict
                                          or "repeats" in verdict)
        cases.append((how, ok, f"verdict {verdict[:200]!r}"))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    raise SystemExit(main())
