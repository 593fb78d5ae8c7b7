#!/usr/bin/python3
"""Mask vertices whose values switch the mask check off: a capture whose
non-transition eye fails the shipped TX_Jitter mask (0.55 V swing) is run with
the [template] mask's top and bottom vertices at 0 V (a mask of no height), or
its positions written in percent of a UI (12.5, 50, 87.5: a mask outside the
UI). The run must still fail the non-transition margins, or be refused naming
the vertex, or log the vertex and say the mask check is off.

    mask_vertex_values.py --build build/release [--keep]"""
from hunt_common import clean, make_capture, options, report
from template_runs import edited_run, fails, section_sub

SENTENCE = "Minimum Non Transition Eye Voltage Margin Above Eye"


def flat(text):
    text = section_sub(text, "template", "Point2 = 0.5 0.2524", "Point2 = 0.5 0")
    return section_sub(text, "template", "Point4 = 0.5 -0.2524", "Point4 = 0.5 0")


def percent(text):
    for old, new in (("Point1 = 0.125 0.0", "Point1 = 12.5 0.0"),
                     ("Point2 = 0.5 0.2524", "Point2 = 50 0.2524"),
                     ("Point3 = 0.875 0.0", "Point3 = 87.5 0.0"),
                     ("Point4 = 0.5 -0.2524", "Point4 = 50 -0.2524")):
        text = section_sub(text, "template", old, new)
    return text


CHANGES = {"shipped": lambda t: t, "top and bottom vertices at 0 V": flat,
           "positions in percent of a UI": percent}


def main():
    opt, corvane, siggen, work = options(__doc__, "maskvalues")
    cap = make_capture(siggen, work, "small", ["--swing", "0.55"])
    cases = []
    for how, edit in CHANGES.items():
        rc, err, row, lines, log = edited_run(corvane, work, how, cap, "PCIe_5GT/TX_Jitter", edit)
        verdict = row.get("Pass / Fail", "(no row)")
        failed = fails(lines, SENTENCE)
        refused = verdict not in ("Pass", "Fail") and "Point" in verdict
        named_off = any("Point" in s and "check is off" in s for s in log.splitlines())
        ok = failed or refused or named_off
        margin = next((s for s in lines if s.startswith(SENTENCE + ":")), "")
        cases.append((f"TX_Jitter [template] {how}", ok,
                      f"rc {rc}, verdict {verdict[:100]!r}, {margin!r}"
                      + ("" if ok else "; the mask check is off and nothing says so")))
    clean(work, opt.keep)
    return report(cases)


if __name__ == "__main__":
    raise SystemExit(main())
