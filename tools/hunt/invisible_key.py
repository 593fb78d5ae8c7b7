#!/usr/bin/python3
"""A limit key with an invisible character against it (a byte-order mark in
the middle of a file pasted together, a zero-width space): the key is not
read, so the log must name it and say its check is off, as it does for a key
with a blank inside ("Velk MaxTj"). A capture with 4 ps RJ fails VelkMaxTj
(Tj about 55 ps against 50).

    invisible_key.py --build build/release [--keep]"""
from hunt_common import clean, make_capture, options, report
from template_runs import edited_run, fails, section_sub

CHANGES = {
    "blank inside": "Velk MaxTj = 5e-11",
    "byte-order mark before it": "\ufeffVelkMaxTj = 5e-11",
    "zero-width space after it": "VelkMaxTj\u200b = 5e-11",
    "no-break space after it": "VelkMaxTj\u00a0= 5e-11",
}


def main():
    opt, corvane, siggen, work = options(__doc__, "invisible")
    cap = make_capture(siggen, work, "rj4", ["--rj", "4p"])
    cases = []
    for how, new in CHANGES.items():
        rc, err, row, lines, log = edited_run(
            corvane, work, how, cap, "PCIe_5GT/TX_Jitter",
            lambda t: section_sub(t, "common", "VelkMaxTj = 5e-11", new))
        failed = fails(lines, "Total Jitter at BER of 10E-12")
        off = any("VelkMaxTj" in s and "check is off" in s for s in log.splitlines())
        ok = failed or off
        cases.append((f"TX_Jitter VelkMaxTj, {how}", ok,
                      f"rc {rc}, verdict {row.get('Pass / Fail', '(no row)')!r}"
                      + ("" if ok else "; the Tj check is off and the log does not say so")))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    raise SystemExit(main())
