#!/usr/bin/python3
"""The preset sweep's oracle on made-up results: every way a run can break
the contract is caught, and a run within it passes."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import preset_sweep as ps  # noqa: E402


def row(verdict="Pass", vb="800.0", ps_="", de="", cp=None, lane="3", name="tx"):
    return {"File Name": name, "Pass / Fail": verdict, "Vb (mV)": vb, "Preshoot (dB)": ps_,
            "De-emphasis (dB)": de, "CP Preset": cp, "CP Lane": lane}


BASE = {p: row(cp=str(p), vb=str(800.0 - p)) for p in range(ps.PRESETS)}


def copy(rows):
    return {p: dict(r) for p, r in rows.items()}


def faulted(case):
    """Rows of a run that keeps the contract for `case`."""
    rows = copy(BASE)
    owned = case.touched if case.kind not in ("doubled",) else set()
    if case.kind == "truncated" and case.factor >= 0.5:
        owned = set()
    for p in owned:
        rows[p] = row(verdict="The record holds 655 UI", vb="", cp="", lane="")
        for q in ps.dependants(p):
            rows[q]["Pass / Fail"] = "Incomplete: no de-emphasis: its reference P%d" % p
    return rows


class Oracle(unittest.TestCase):
    def test_within_the_contract(self):
        for case in ps.cases(False):
            log = "tx_P%d_d_copy.swf is passed over" % case.preset
            case.extra = "tx_P%d_d_copy.swf" % case.preset if case.kind == "doubled" else None
            self.assertEqual(ps.judge(case, BASE, faulted(case), log), [], case.label())

    def test_each_break_is_caught(self):
        case = ps.Case("missing", 4)
        breaks = []
        rows = faulted(case)
        rows[4]["Pass / Fail"] = "Pass"  # the faulty row passes without a word
        breaks.append(rows)
        rows = faulted(case)
        rows[0]["Pass / Fail"] = "Fail"  # a dependant judged on a figure it cannot have
        breaks.append(rows)
        rows = faulted(case)
        rows[8]["Vb (mV)"] = "801.5"  # an untouched row's figure moved
        breaks.append(rows)
        rows = faulted(case)
        rows[8]["CP Preset"] = "211"  # an untouched row's pattern field moved
        breaks.append(rows)
        rows = faulted(case)
        del rows[8]  # a row lost
        breaks.append(rows)
        for i, rows in enumerate(breaks):
            self.assertNotEqual(ps.judge(case, BASE, rows, ""), [], i)

    def test_a_file_passed_over_without_a_word(self):
        case = ps.Case("doubled", 2)
        case.extra = "tx_P2_d_copy.swf"
        self.assertNotEqual(ps.judge(case, BASE, copy(BASE), "nothing said"), [])
        self.assertEqual(ps.judge(case, BASE, copy(BASE), "tx_P2_d_copy.swf is passed over"), [])

    def test_a_cut_record_moves_its_figures_little(self):
        case = ps.Case("truncated", 4, factor=0.5)
        rows = copy(BASE)
        rows[4]["Vb (mV)"] = str(796.0 * 1.004)
        self.assertEqual(ps.judge(case, BASE, rows, ""), [])
        rows[4]["Vb (mV)"] = str(796.0 * 1.02)
        self.assertNotEqual(ps.judge(case, BASE, rows, ""), [])


if __name__ == "__main__":
    unittest.main()
