#!/usr/bin/python3
"""The preset-set sweep: does the preset road say why whenever a set is not
what its names claim?

    preset_sweep.py --corvane CORVANE --siggen SIGGEN [--subset] [--jobs N]
                    [--out preset-sweep.md] [--work DIR] [--check]

A generated Gen3 preset set (P0 to P10, one compliance-pattern capture each)
is run through `corvane /SM /P /d DIR /s` once as written, then once for each
fault of one preset at a time: missing, damaged, truncated (below one
repetition of the pattern, and above it), doubled, swapped with another
preset's file, 5 to 10 % off the rate, or named for another preset.

Contract, judged on the preset results and the run's log:
  - every row measured as Pass or Fail holds the set's figures (the clean
    run's, within the rounding of a cut record);
  - every other row, and every row measured against it as a reference, says
    why in its Pass / Fail cell;
  - nothing is chosen or mismatched without a word: a doubled preset names
    the file passed over (row or log), a capture carrying another preset's
    number is named in its row.

--check exits 1 when a case breaks the contract; --subset runs the CI cases."""
import argparse
import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# The truth file's reader is the sample runner's.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
from run_sample import read_truth  # noqa: E402

PRESETS = 11
# Each figure's reference preset (preshoot, de-emphasis) in the Gen3 table:
# a row whose reference gave no Vb cannot hold that figure.
PRESHOOT_REF = {5: 4, 6: 4, 7: 2, 8: 3, 9: 4}
DEEMPHASIS_REF = {0: 4, 1: 4, 2: 4, 3: 4, 7: 5, 8: 6, 10: 4}
PLAIN = ("Pass", "Fail")


def dependants(p):
    """Presets with a figure measured against preset p."""
    return sorted({q for q, r in PRESHOOT_REF.items() if r == p} |
                  {q for q, r in DEEMPHASIS_REF.items() if r == p})


# ---------------------------------------------------------------- files

def read_swf(path):
    with open(path, "rb") as f:
        data = f.read()
    _, count, dt = struct.unpack("<IIf", data[:12])
    return count, dt, data[12:12 + 4 * count]


def write_swf(path, count, dt, body):
    with open(path, "wb") as f:
        f.write(struct.pack("<IIf", 0, count, dt))
        f.write(body[:4 * count])


def name(base, p):
    return "%s_P%d_d_.swf" % (base, p)


# ---------------------------------------------------------------- faults

class Case:
    """One fault of one preset; `touched` the presets whose own file it
    changes, `extra` a file the run must name when it passes it over."""

    def __init__(self, kind, preset, other=None, factor=None):
        self.kind, self.preset, self.other, self.factor = kind, preset, other, factor
        self.touched = {preset} if other is None or kind == "doubled" else {preset, other}
        if kind == "named":
            self.touched = {other}
        self.extra = None

    def label(self):
        if self.kind == "swapped":
            return "P%d and P%d swapped" % (self.preset, self.other)
        if self.kind == "named":
            return "P%d's capture saved as P%d's file" % (self.preset, self.other)
        if self.kind == "rate":
            return "P%d at %+.0f %% of the rate" % (self.preset, (1 / self.factor - 1) * 100)
        if self.kind == "truncated":
            return "P%d cut to %.0f %% of its samples" % (self.preset, self.factor * 100)
        return "P%d %s" % (self.preset, self.kind)

    def apply(self, folder):
        p = os.path.join(folder, name("tx", self.preset))
        if self.kind == "missing":
            os.remove(p)
        elif self.kind == "damaged":
            count, dt, body = read_swf(p)
            with open(p, "wb") as f:  # a header that promises more than the file holds
                f.write(struct.pack("<IIf", 7, count * 3, dt))
                f.write(body[:len(body) // 5])
        elif self.kind == "truncated":
            count, dt, body = read_swf(p)
            write_swf(p, max(1, int(count * self.factor)), dt, body)
        elif self.kind == "doubled":
            self.extra = "tx_P%d_d_copy.swf" % self.preset
            shutil.copy(p, os.path.join(folder, self.extra))
        elif self.kind == "swapped":
            q = os.path.join(folder, name("tx", self.other))
            tmp = p + ".tmp"
            os.rename(p, tmp)
            os.rename(q, p)
            os.rename(tmp, q)
        elif self.kind == "rate":
            # The same samples on a scaled interval: every UI as much longer.
            count, dt, body = read_swf(p)
            write_swf(p, count, dt / self.factor, body)
        elif self.kind == "named":
            shutil.copy(p, os.path.join(folder, name("tx", self.other)))


def cases(subset):
    presets = [4, 7, 2] if subset else list(range(PRESETS))
    out = []
    for p in presets:
        q = (p + 3) % PRESETS
        out += [Case("missing", p), Case("damaged", p), Case("truncated", p, factor=0.07),
                Case("truncated", p, factor=0.5), Case("doubled", p),
                Case("swapped", p, other=q), Case("rate", p, factor=1 / 1.05),
                Case("rate", p, factor=1 / 0.92), Case("named", p, other=q)]
    if subset:  # keep CI short: the kinds once each beside P4's full list
        out = [c for c in out if c.preset == 4 or c.kind in ("truncated", "rate", "named")]
    return out


# ---------------------------------------------------------------- runs

def read_rows(folder):
    path = os.path.join(folder, "preset_results.txt")
    rows = {}
    if not os.path.exists(path):
        return rows
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    header = None
    for line in lines:
        cells = line.split("\t")
        if cells[0] == "File Name":
            header = cells
            continue
        if header is None or len(cells) < 3:
            continue
        row = dict(zip(header, cells))
        try:
            rows[int(row["Preset"].lstrip("P"))] = row
        except ValueError:
            pass
    return rows


def read_log(folder):
    text = []
    for entry in sorted(os.listdir(folder)):
        if entry.endswith((".log", ".txt")) and entry != "preset_results.txt":
            with open(os.path.join(folder, entry), encoding="utf-8", errors="replace") as f:
                text.append(f.read())
    return "\n".join(text)


def run(corvane, folder):
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, ".config"))
    proc = subprocess.run([corvane, "/SM", "/P", "/d", folder, "/s"], cwd=folder, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    return proc.returncode, read_rows(folder), read_log(folder) + proc.stderr.decode(
        errors="replace")


FIGURES = ("Vb (mV)", "Preshoot (dB)", "De-emphasis (dB)", "CP Preset", "CP Lane")


def close(a, b, cut):
    if a == b:
        return True
    try:
        x, y = float(a), float(b)
    except ValueError:
        return False
    # A record cut to half reads its levels over fewer runs: 0.5 % of Vb, 0.05 dB.
    return abs(x - y) <= (max(0.005 * abs(y), 0.05) if cut else 1e-9 + 1e-6 * abs(y))


def judge(case, base, rows, log):
    """The broken clauses of the contract, as text (empty: within it)."""
    bad = []
    owned = case.touched if case.kind != "truncated" or case.factor < 0.5 else set()
    if case.kind == "doubled":
        owned = set()
    affected = set(owned)
    for p in owned:
        affected |= set(dependants(p))
    for p in range(PRESETS):
        row = rows.get(p)
        if row is None:
            bad.append("P%d: no row" % p)
            continue
        verdict = row.get("Pass / Fail", "")
        if p in affected:
            if verdict in PLAIN or not verdict:
                bad.append("P%d: %s without a word" % (p, verdict or "empty"))
            continue
        if verdict != base[p].get("Pass / Fail"):
            bad.append("P%d: %s, the set gives %s" % (p, verdict, base[p].get("Pass / Fail")))
            continue
        for col in FIGURES:
            if not close(row.get(col, ""), base[p].get(col, ""), case.kind == "truncated"):
                bad.append("P%d: %s %s, the set gives %s" % (p, col, row.get(col),
                                                             base[p].get(col)))
    if case.kind == "doubled" and case.extra not in log and not any(
            case.extra in r.get("File Name", "") + r.get("Pass / Fail", "")
            for r in rows.values()):
        bad.append("P%d: %s passed over without a word" % (case.preset, case.extra))
    return bad


def one(args, folder_clean, case, index):
    folder = os.path.join(args.work, "case%03d" % index)
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(folder_clean, folder)
    case.apply(folder)
    code, rows, log = run(args.corvane, folder)
    return case, code, rows, log, folder


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--corvane", required=True)
    ap.add_argument("--siggen", required=True)
    ap.add_argument("--subset", action="store_true")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--out")
    ap.add_argument("--work")
    args = ap.parse_args()
    args.corvane, args.siggen = os.path.abspath(args.corvane), os.path.abspath(args.siggen)
    own_work = args.work is None
    args.work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="preset_sweep_"))
    os.makedirs(args.work, exist_ok=True)
    clean = os.path.join(args.work, "set")
    shutil.rmtree(clean, ignore_errors=True)
    os.makedirs(clean)
    generate = [args.siggen, "--preset-set", "gen3", "--lane", "3", "--out",
                os.path.join(clean, "tx")]
    subprocess.run(generate, check=True, stdout=subprocess.DEVNULL)
    truth = {}
    for entry in os.listdir(clean):  # the truth files are not captures
        if entry.endswith("_truth.txt"):
            t = read_truth(os.path.join(clean, entry))
            truth[int(t["preset"])] = t
            os.remove(os.path.join(clean, entry))
    base_folder = os.path.join(args.work, "clean")
    shutil.rmtree(base_folder, ignore_errors=True)
    shutil.copytree(clean, base_folder)
    _, base, _ = run(args.corvane, base_folder)
    problems = []
    if sorted(base) != list(range(PRESETS)) or any(
            base[p].get("Pass / Fail") != "Pass" for p in base):
        problems.append("the clean set does not pass on every row: %s" %
                        {p: r.get("Pass / Fail") for p, r in base.items()})

    # The set's own figures are the generator's: Vb within 0.1 % (the
    # window averages steady samples of a noise-free capture), the CP fields
    # exactly.
    for p, row in sorted(base.items()):
        t = truth.get(p, {})
        want = (t.get("level_high_v", 0) - t.get("level_low_v", 0)) * 1000
        try:
            vb = float(row.get("Vb (mV)", "nan"))
        except ValueError:
            vb = float("nan")
        if not abs(vb - want) <= 1e-3 * want:
            problems.append("P%d: Vb %s mV, the generator's %.6g" % (p, row.get("Vb (mV)"), want))
        for col, key in (("CP Preset", "preset"), ("CP Lane", "lane")):
            if row.get(col) != "%d" % int(t.get(key, -1)):
                problems.append("P%d: %s %s, the generator's %s" % (p, col, row.get(col),
                                                                   t.get(key)))

    todo = cases(args.subset)
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(one, args, clean, c, i) for i, c in enumerate(todo)]
        for f in futures:
            case, code, rows, log, folder = f.result()
            bad = judge(case, base, rows, log) if base else ["no clean run"]
            results.append((case, code, rows, bad, folder))
            if not bad:
                shutil.rmtree(folder, ignore_errors=True)

    command = ("tools/preset-sweep/preset_sweep.py --corvane build/release/app/corvane "
               "--siggen build/release/tools/siggen/corvane-siggen" +
               (" --subset" if args.subset else ""))
    lines = ["# Preset-set sweep", "",
             "Written by `%s --out docs/preset-sweep.md`." % command, "",
             "A Gen3 preset set from `corvane-siggen --preset-set gen3 --lane 3`, run through",
             "`corvane /SM /P /d DIR /s` as written and with one fault at a time. Contract:",
             "a row measured as Pass or Fail holds the set's figures; a row whose file is",
             "at fault, and every row measured against it, says why in its Pass / Fail",
             "cell; a file passed over or a capture carrying another preset is named.", "",
             "Rows measured against a row at fault show as \"Incomplete\" (their cell names",
             "that reference, its file and why).", "",
             "| # | case | rows that say why | contract |", "|---|---|---|---|"]
    false = 0
    for i, (case, code, rows, bad, folder) in enumerate(results):
        def short(text):
            text = text.replace(folder + os.sep, "")
            return "Incomplete" if text.startswith("Incomplete") else text[:100]
        said = "; ".join("P%d: %s" % (p, short(r.get("Pass / Fail", "")))
                         for p, r in sorted(rows.items())
                         if r.get("Pass / Fail", "") not in PLAIN)
        lines.append("| %d | %s | %s | %s |" % (i + 1, case.label(), said.replace("|", "/") or "-",
                                                "held" if not bad else
                                                "**broken**: " + "; ".join(bad).replace("|", "/")))
        false += bool(bad)
    lines += ["", "%d cases, %d within the contract, %d broken." %
              (len(results), len(results) - false, false)]
    for p in problems:
        lines.append("")
        lines.append("Clean run: " + p)
    text = "\n".join(lines) + "\n"
    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    for case, _, _, bad, _ in results:
        if bad:
            sys.stderr.write("%s: %s\n" % (case.label(), "; ".join(bad)))
    if own_work and not false and not problems:
        shutil.rmtree(args.work, ignore_errors=True)
    return 1 if args.check and (false or problems) else 0


if __name__ == "__main__":
    sys.exit(main())
