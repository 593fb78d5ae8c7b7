#!/usr/bin/python3
"""`PCIe_8GT/Base` at its least record: README's row and the refusal name
7,800 UI (ten repeats of the 780-UI compliance pattern), but a capture of
7,800 UI is refused, "the record holds 9 whole repeats ... 10 needed (7800
UI)": the repeats are counted over the runs between the record's first and
last crossings, which the bits before the first and after the last leave out.
The refusal must say what the user must capture: the UI of runs it counts,
and that they lie between the first and last crossings.

    base_least_record.py --build build/release [--keep]"""
import os
import re
import subprocess
import sys

from hunt_common import clean, options, report, rows, run

ARGS = "--ui 125p --dt 6.25p --rise 25p --pattern compliance --swing 1.0 --rj 0.5p"


def main():
    opt, corvane, siggen, work = options(__doc__, "baseleast")
    cases = []
    for bits, first in [(7800, None), (7800, "120p"), (7805, "2p")]:
        folder = os.path.join(work, f"b{bits}_{first}")
        os.makedirs(folder)
        extra = ["--first-edge", first] if first else []
        subprocess.run([siggen] + ARGS.split() + ["--bits", str(bits), *extra, "--out",
                                                  os.path.join(folder, "cap")],
                       check=True, stdout=subprocess.DEVNULL)
        rc, _ = run(corvane, folder, ["/SM", "/f", "/d", folder, "/s", "cap.swf", "/t",
                                      "PCIe_8GT/Base", "/o", "report.txt"])
        r = rows(os.path.join(folder, "report.txt"))
        verdict = r[-1].get("Pass / Fail", "") if r else "(no row)"
        if verdict in ("Pass", "Fail"):
            ok, detail = True, f"measured: {verdict}"
        else:
            # A refusal must name the span it counted, between the crossings.
            m = re.search(r"runs span (\d+) UI between its first and last crossings", verdict)
            ok = bool(m)
            detail = f"refused: {verdict[:260]!r}"
        cases.append((f"Base, {bits} UI, first edge {first or 'UI/2'}", ok, detail))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    sys.exit(main())
