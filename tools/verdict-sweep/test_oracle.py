#!/usr/bin/python3
"""The sweep's own test: every judged limit of the table of limits
(docs/template-limits.md), loosened by 20 % and tightened by 20 %
(sweep_mutations.py), must make `--check` fail on cells of the sweep, the
failure on that limit; the shipped templates must pass it.

    test_oracle.py --corvane CORVANE --siggen SIGGEN [--results BASE.jsonl]
                   [--subset] [--jobs N] [--only TEXT] [--list]

The sweep's cells are run once on the shipped templates (or read from
--results, the raw results of a run on the shipped templates: the CI test
takes the subset test's). For each mutation the cells whose truth the moved
limit turns (a must-fail figure within the loosened limit, a must-pass one
past the tightened limit) are run again on a template copy that carries it,
nearest first, until one is caught; a mutation no cell can turn is a fault of
the sweep as much as one that passes. --subset checks the mutations of one
template per road (CI), the full run every template's."""
import argparse
import concurrent.futures
import copy
import json
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
SWEEP = os.path.join(HERE, "verdict_sweep.py")
import sweep_mutations  # noqa: E402
import verdict_sweep as vs  # noqa: E402

# The templates whose mutations CI checks: one a road (eye library,
# analysis library, base, time-domain clock recovery, SSC, low frequency).
CI_TEMPLATES = ("PCIe_2.5GT/TX_Eye", "PCIe_5GT/TX_Jitter", "PCIe_8GT/Base",
                "Sweep/TX_CTLE_DFE_TDCDR", "USB3/SSC", "USB3/LFPS")
# Runs on the road of another template: the mutation is made in that one.
DERIVED = {"Sweep/TX_CTLE_DFE_TDCDR": "PCIe_8GT/TX_CTLE_DFE"}
TRIES = 6


def judged_rows(records):
    """(record, rows) of each cell, rows as the sweep judges them."""
    out = []
    for rec in records:
        res = vs.result_from_record(rec)
        _, rows, err = vs.judge(res)
        if not err:
            out.append((rec, res, rows))
    return out


def moved_corner_truths(res, m):
    """{limit key: truth} of a data cell with the clock recovery's corner
    moved as the mutation moves the template's."""
    t = res["cell"].template
    if t.cdr is None or t.road != "data":
        return {}
    saved = t.cdr
    corner, order = saved
    t.cdr = (sweep_mutations.moved_value(corner, "corner", m.direction), order)
    try:
        return {lim.key: tv for lim, tv, _ in vs.data_limits(res["cell"], res["truth"], res["ddj"])}
    finally:
        t.cdr = saved


def candidates(m, road, cells):
    """Cells of this road whose verdict the mutation turns, nearest the
    moved limit first: (distance, record)."""
    out = []
    for rec, res, rows in cells:
        if res["cell"].template.name != road:
            continue
        moved = moved_corner_truths(res, m) if m.bound == "corner" else {}
        best = None
        for r in rows:
            lim = r["limit"]
            if r["false"]:
                continue  # already false: it would say nothing of the mutation
            if m.bound != "corner" and lim.key != m.limit:
                continue
            if m.bound == "corner" and lim.key not in moved:
                continue
            if not sweep_mutations.catches(m, lim, r["truth"], r["expected"],
                                           moved.get(lim.key)):
                continue
            # Nearest the limit: the least figure past it or the largest
            # within (under a moved corner, the truth it then has).
            truth = moved[lim.key] if m.bound == "corner" else r["truth"]
            ends = truth if isinstance(truth, tuple) else (truth,)
            d = abs(math.log(max(min(lim.ratio(v) for v in ends), 1e-9)))
            if m.bound == "corner":
                # The cells the corner moves most first (led by PJ near it).
                now = r["truth"]
                now = now if isinstance(now, tuple) else (now,)
                d = -abs(math.log(max(min(lim.ratio(v) for v in ends), 1e-9) /
                                  max(min(lim.ratio(v) for v in now), 1e-9)))
            best = d if best is None else min(best, d)
        if best is not None:
            out.append((best, rec))
    out.sort(key=lambda x: x[0])
    return out


def run_cells(opt, records, changes, template, results):
    with open(results + ".cells", "w") as f:
        for rec in records:
            f.write(json.dumps(rec["cell"]) + "\n")
    cmd = [sys.executable, SWEEP, "--corvane", opt.corvane, "--siggen", opt.siggen, "--check",
           "--jobs", "1", "--cache", opt.cache, "--cells", results + ".cells", "--results", results]
    for change in changes:
        cmd += ["--break", f"{template}:{change}"]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=3600)
    return p


def try_mutation(opt, m, road, found, tmp):
    """Runs the nearest candidates one at a time until one is caught."""
    if not found:
        return False, "no cell of the sweep lies between the limit and its moved value"
    template = DERIVED.get(road, road)
    notes = []
    for n, (_, rec) in enumerate(found[:TRIES]):
        out = os.path.join(tmp, f"{id(m)}_{road.replace('/', '_')}_{n}.jsonl")
        p = run_cells(opt, [rec], m.changes, template, out)
        rows = judged_rows([json.loads(x) for x in open(out)]) if os.path.exists(out) else []
        own = [r for _, _, rs in rows for r in rs if r["false"] and not r["known"] and
               (m.bound == "corner" or r["limit"].key == m.limit)]
        if p.returncode == 1 and own:
            return True, f"caught by `{vs.cell_command(vs.result_from_record(rec)['cell'])}`"
        notes.append(f"{rec['cell']['axis']}: exit {p.returncode}, " +
                     ", ".join(f"{r['observed']} (figure {vs.fmt(r['figure'])})"
                               for _, _, rs in rows for r in rs if r["limit"].key == m.limit))
    return False, "not caught: " + "; ".join(notes)


def judge_checks():
    """The judge on recorded runs: a Fail whose page and log pass every line
    is a false verdict whatever the truth (here a transmitter exactly at its
    eye's 0.4 V, which the truth cannot decide)."""
    args = vs.parse_args_text("--ui 200p --dt 10p --rise 40p --bits 40001 --pattern cp8b10b "
                              "--seed 7081 --rj 1p --swing 0.80 --eq 0,-3.5")
    lines = ["Mean Unit Interval", "Total Jitter at BER of 10E-12", vs.UPPER_RAIL, vs.LOWER_RAIL,
             vs.MARGIN.format("Transition", "Above"), vs.MARGIN.format("Transition", "Below")]
    truth = {"swing_v": 0.8, "eq_c_pre": 0.0, "eq_c_main": 0.8341, "eq_c_post": -0.1659,
             "edges": 20000, "bits": 40001}
    failures = []
    for verdict, sentences, want in (("Fail", [(n, True) for n in lines], True),
                                     ("Fail", [(lines[-1], False)], False),
                                     ("Pass", [(n, True) for n in lines], False)):
        res = {"cell": vs.Cell(vs.T5, "command line", args), "truth": truth, "ddj": 1e-12,
               "row": {"Pass / Fail": verdict}, "sentences": sentences, "overall": verdict,
               "messages": []}
        _, rows, _ = vs.judge(res)
        got = any(r["false"] == "no line" and r["limit"].key == "failing line" for r in rows)
        ok = got == want
        print(f"{'ok ' if ok else 'BAD'} judge: a {verdict} with "
              f"{'every line passing' if all(ok2 for _, ok2 in sentences) else 'a failing line'}"
              f" is {'false' if got else 'not false'}")
        if not ok:
            failures.append(f"judge: {verdict} {sentences}")
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--corvane", required=True)
    ap.add_argument("--siggen", required=True)
    ap.add_argument("--results", help="raw results of the sweep on the shipped templates")
    ap.add_argument("--subset", action="store_true", help="CI: one template a road, CI's cells")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--only", help="mutations whose template or key holds this text")
    ap.add_argument("--list", action="store_true", help="list the mutations and their cells only")
    opt = ap.parse_args()
    muts, problems, skipped = sweep_mutations.mutations()
    for p in problems:
        print(f"BAD {p}")
    for template, key, why in skipped:
        print(f"--  {template} {key}: no cell can catch it ({why})")
    targets = []
    for m in muts:
        roads = [m.template] + [d for d, base in DERIVED.items() if base == m.template]
        for road in roads:
            if opt.subset and road not in CI_TEMPLATES:
                continue
            if opt.only and opt.only not in road and opt.only not in m.name:
                continue
            targets.append((m, road))
    failures = list(problems) + judge_checks()
    with tempfile.TemporaryDirectory(prefix="corvane_oracle_") as tmp:
        opt.cache = os.path.join(tmp, "cache")
        os.makedirs(opt.cache)
        base = opt.results
        if not base:
            base = os.path.join(tmp, "base.jsonl")
            cmd = [sys.executable, SWEEP, "--corvane", opt.corvane, "--siggen", opt.siggen,
                   "--check", "--jobs", str(opt.jobs), "--cache", opt.cache, "--results", base]
            p = subprocess.run(cmd + (["--subset"] if opt.subset else []), capture_output=True,
                               text=True)
            print(f"{'ok ' if p.returncode == 0 else 'BAD'} shipped templates: --check exits "
                  f"{p.returncode}")
            if p.returncode != 0:
                failures.append("the shipped templates fail --check:\n" + p.stderr[-3000:])
        cells = judged_rows([json.loads(x) for x in open(base)])
        plan = [(m, road, candidates(m, road, cells)) for m, road in targets]
        if opt.list:
            for m, road, found in plan:
                print(f"{len(found):4d} {road} {m.name} {m.direction}: {'; '.join(m.changes)}")
            return 0
        with concurrent.futures.ThreadPoolExecutor(max(1, opt.jobs)) as pool:
            runs = {pool.submit(try_mutation, opt, m, road, found, tmp): (m, road)
                    for m, road, found in plan}
            for f in concurrent.futures.as_completed(runs):
                m, road = runs[f]
                ok, why = f.result()
                print(f"{'ok ' if ok else 'BAD'} {road} {m.name} {m.direction} "
                      f"({'; '.join(m.changes)}): {why}", flush=True)
                if not ok:
                    failures.append(f"{road} {m.name} {m.direction}: {why}")
    print(f"{len(targets)} mutations, {len(failures)} not as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
