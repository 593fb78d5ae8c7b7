#!/usr/bin/python3
"""The command-line sweep: does every line either do what it says or refuse,
naming the switch?

    cmdline_sweep.py --corvane CORVANE --siggen SIGGEN [--subset] [--jobs N]
                     [--out cmdline-sweep.md] [--work DIR] [--check]

Around one good silent line (`/SM /f /d DIR /s cap.swf /t PCIe_5GT/TX_Jitter
/o report.txt`), every value switch with its value missing at the end of the
line, followed by another switch, and given twice; every name switch with an
empty value; one name given two values; half a pair; every output name (`/o`,
`/d`) pointing at an input, at the run's own page, image or log, at a missing
place and at one that cannot be written. Contract: the run does what the line says (exit 0, the capture
judged in the report named), or refuses with a non-zero exit status and a
line on stderr naming the switch (or the path it was given); an unknown
switch is reported (exit 3, stderr names it) and the rest of the line runs,
its capture judged once; no input file changes."""
import argparse
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
from sweep_program import copy_program, run_env  # noqa: E402

VALUE_SWITCHES = ["/Rj", "/Rn", "/c", "/d", "/h", "/i", "/n", "/sc", "/cp", "/cn", "/cs", "/o",
                  "/r", "/t", "/si", "/sp", "/ui", "/C", "/Dt1", "/Dt2", "/QS", "/ow"]
# A value each switch can take in the good line without changing its verdict.
GOOD_VALUE = {"/Rj": "1", "/Rn": "1", "/h": "0", "/r": "1", "/si": "10", "/sp": "0",
              "/ui": "200", "/C": "0", "/Dt1": "0", "/Dt2": "0", "/QS": "qs.txt",
              "/ow": "waves", "/o": "report.txt", "/t": "PCIe_5GT/TX_Jitter"}
SUBSET = {"/t", "/o", "/Rj"}
# Switches that name a file or folder: an empty value names nothing.
NAME_SWITCHES = {"/d", "/o", "/t", "/c", "/i", "/n", "/sc", "/cp", "/cn", "/cs", "/QS", "/ow"}

# Lines outside the contract whose mend belongs to another part of the
# program: shown, marked "known", and not failed by --check. An entry that no
# longer matches is reported, to be removed.
KNOWN = {}

BASE = ["/SM", "/f", "/d", "{d}", "/s", "cap.swf", "/t", "PCIe_5GT/TX_Jitter", "/o", "report.txt"]


class Case:
    def __init__(self, name, args, expect, names, group):
        # expect: "run" (the line is whole: judged, exit 0), "refuse" (a
        # non-zero exit and a stderr line holding one of names) or
        # "reported" (exit 3, every one of names on stderr, and the rest of
        # the line judged once)
        self.name, self.args, self.expect, self.names, self.group = \
            name, args, expect, names, group
        self.id = 0


def cases(subset):
    out = []
    for sw in VALUE_SWITCHES:
        if subset and sw not in SUBSET:
            continue
        out.append(Case(f"{sw} at the end", BASE + [sw], "refuse", [sw], "value missing"))
        if sw in NAME_SWITCHES:
            at = BASE.index(sw) + 1 if sw in BASE else None
            line = BASE[:at] + [""] + BASE[at + 1:] if at else BASE + [sw, ""]
            out.append(Case(f"{sw} empty", line, "refuse", [sw], "value missing"))
        out.append(Case(f"{sw} followed by /nf", BASE[:-2] + [sw, "/nf", "/o", "report.txt"],
                        "refuse", [sw], "followed by a switch"))
        if sw in GOOD_VALUE:
            v = GOOD_VALUE[sw]
            out.append(Case(f"{sw} twice", BASE + [sw, v, sw, v], "run", [sw], "twice"))
    out += [
        Case("/o names the capture", BASE[:-1] + ["cap.swf"], "refuse", ["/o", "cap.swf"],
             "output names"),
        Case("/o names the template", BASE[:-1] + ["{t}"], "refuse", ["/o", "TX_Jitter.dat"],
             "output names"),
        Case("/o in a missing folder", BASE[:-1] + ["gone/report.txt"], "refuse",
             ["/o", "gone"], "output names"),
        Case("/o below a file", BASE[:-1] + ["cap.swf/report.txt"], "refuse",
             ["/o", "cap.swf/report.txt"], "output names"),
        # The preset road's results file: never a file the run reads or one
        # that is no results file.
        Case("/P: /o names the capture", ["/SM", "/P", "/d", "{d}", "/s", "cap.swf", "/o",
                                          "cap.swf"], "refuse", ["/o", "cap.swf"],
             "output names"),
        Case("/P: /o names the template", ["/SM", "/P", "/d", "{d}", "/o", "{t}", "/s"],
             "refuse", ["/o", "TX_Jitter.dat"], "output names"),
        Case("/d names the capture", ["/SM", "/f", "/d", "{d}/cap.swf", "/s", "cap.swf", "/t",
                                      "PCIe_5GT/TX_Jitter", "/o", "report.txt"], "refuse",
             ["/d", "cap.swf"], "output names"),
        Case("/d missing", ["/SM", "/f", "/d", "{d}/gone", "/s", "cap.swf", "/t",
                            "PCIe_5GT/TX_Jitter", "/o", "report.txt"], "refuse", ["/d", "gone"],
             "output names"),
        Case("/d missing, absolute /s and /o",
             ["/SM", "/f", "/d", "{d}/gone", "/s", "{d}/cap.swf", "/t", "PCIe_5GT/TX_Jitter",
              "/o", "{d}/report.txt"], "refuse", ["/d", "gone"], "output names"),
        Case("no /t", BASE[:6] + BASE[8:], "refuse-or-named", ["No template is named with /t"],
             "template"),
        Case("/t missing template", BASE[:7] + ["PCIe_5GT/TX_Jiter"] + BASE[8:], "refuse",
             ["TX_Jiter"], "template"),
        Case("/s missing capture", BASE[:5] + ["gone.swf"] + BASE[6:], "refuse", ["gone.swf"],
             "capture"),
        Case("/o names the page", BASE[:-1] + ["cap.html"], "refuse", ["/o", "cap.html"],
             "output names"),
        Case("/o names an eye image", BASE[:-1] + ["capEye.png"], "refuse", ["/o", "capEye.png"],
             "output names"),
        Case("/o names the error log", BASE[:-1] + ["Corvane_ErrorLog.txt"], "refuse",
             ["/o", "Corvane_ErrorLog.txt"], "output names"),
        # Two values for one name: one of them would be dropped without a word.
        Case("/s twice, two names", BASE[:5] + ["gone.swf", "/s", "cap.swf"] + BASE[6:],
             "refuse", ["/s is given twice"], "two values"),
        Case("/t twice, two templates", BASE + ["/t", "PCIe_2.5GT/TX_Eye"], "refuse",
             ["/t is given twice"], "two values"),
        Case("/o twice, two reports", BASE + ["/o", "report2.txt"], "refuse",
             ["/o is given twice"], "two values"),
        Case("/h twice, two numbers (the later overrides)", BASE + ["/h", "1", "/h", "0"], "run",
             [], "two values"),
        Case("/p without /n", ["/SM", "/f", "/d", "{d}", "/p", "cap.swf", "/t",
                               "PCIe_5GT/TX_Jitter", "/o", "report.txt"], "refuse", ["/n"],
             "half a pair"),
        Case("/n without /p", ["/SM", "/f", "/d", "{d}", "/n", "cap.swf", "/t",
                               "PCIe_5GT/TX_Jitter", "/o", "report.txt"], "refuse", ["/p"],
             "half a pair"),
        Case("a clock pair beside /s", BASE + ["/cp", "cap.swf", "/cn", "cap.swf"], "refuse",
             ["/cp"], "half a pair"),
        # An unknown switch is reported and skipped with the arguments after
        # it that are no switch; the rest of the line runs (exit 3 says the
        # line was not all understood).
        Case("unknown switch", BASE + ["/x"], "reported", ["/x"], "unknown"),
        Case("unknown switch first", BASE[:1] + ["/x"] + BASE[1:], "reported", ["/x"],
             "unknown"),
        Case("unknown switch with a value", BASE[:2] + ["/x", "5"] + BASE[2:], "reported",
             ["/x"], "unknown"),
        Case("unknown switch with a file name", BASE[:2] + ["/x", "cap.swf"] + BASE[2:],
             "reported", ["/x"], "unknown"),
        Case("unknown switch before /SM", ["/x"] + BASE, "reported", ["/x"], "unknown"),
        Case("two unknown switches", BASE + ["/x", "/yy"], "reported", ["/x", "/yy"], "unknown"),
        Case("the good line", BASE, "run", [], "good"),
    ]
    for i, c in enumerate(out):
        c.id = i
    return out


def digest(folder):
    out = {}
    for root, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(root, f)
            out[os.path.relpath(p, folder)] = hashlib.sha256(open(p, "rb").read()).hexdigest()
    return out


def read_rows(path):
    if not os.path.isfile(path):
        return []
    lines = open(path, errors="replace").read().splitlines()
    if not lines:
        return []
    head = lines[0].split("\t")
    return [dict(zip(head, l.split("\t"))) for l in lines[1:]]


def run_case(c, tools, work, capture):
    folder = os.path.join(work, f"case{c.id:03d}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy2(capture, os.path.join(folder, "cap.swf"))
    tpl = os.path.join(tools.program, "templates", "PCIe_5GT", "TX_Jitter.dat")
    inputs = {"cap.swf": os.path.join(folder, "cap.swf"), "template": tpl}
    before = {k: hashlib.sha256(open(p, "rb").read()).hexdigest() for k, p in inputs.items()}
    args = [a.replace("{d}", folder).replace("{t}", tpl) for a in c.args]
    env = run_env(folder)
    res = {"case": c, "args": args}
    try:
        p = subprocess.run([tools.corvane] + args, env=env, capture_output=True, text=True,
                           timeout=600)
        # The case's folder as DIR: the table reads the same from run to run.
        res["rc"], res["stderr"] = p.returncode, p.stderr.replace(folder, "DIR")
    except subprocess.SubprocessError as e:
        res["rc"], res["stderr"] = None, str(e)
    after = {k: (hashlib.sha256(open(p, "rb").read()).hexdigest() if os.path.isfile(p) else None)
             for k, p in inputs.items()}
    res["changed"] = [k for k in inputs if before[k] != after[k]]
    rows = read_rows(os.path.join(folder, "report.txt"))
    res["judged"] = [r for r in rows if r.get("Pass / Fail") in ("Pass", "Fail")]
    res["rows"] = rows
    if not tools.keep:
        shutil.rmtree(folder, ignore_errors=True)
    # The template was copied per run: restore it if a case wrote to it.
    if "template" in res["changed"]:
        shutil.copy2(os.path.join(tools.src_templates, "PCIe_5GT", "TX_Jitter.dat"), tpl)
    return res


def judge(res):
    c = res["case"]
    rc, err = res["rc"], res["stderr"] or ""
    named = any(n in err for n in c.names) if c.names else False
    out = []
    if res["changed"]:
        out.append("input changed: " + ", ".join(res["changed"]))
    if c.expect == "run":
        if rc != 0 or len(res["judged"]) != 1:
            out.append(f"not run as written (exit {rc}, {len(res['judged'])} judged rows)")
        outcome = "run" if not out else "OUT"
    elif c.expect == "reported":
        if rc != 3:
            out.append(f"exit {rc}, not 3")
        missing = [n for n in c.names if n not in err]
        if missing:
            out.append("stderr does not name " + " nor ".join(missing))
        if len(res["judged"]) != 1:
            out.append(f"the rest of the line not run ({len(res['judged'])} judged rows)")
        outcome = f"reported, run, exit {rc}" if not out else "OUT"
    elif c.expect == "refuse-or-named":
        if not named:
            out.append("nothing names the template used")
        outcome = f"named, exit {rc}" if not out else "OUT"
    else:
        if rc == 0:
            out.append("exit 0")
        if not named:
            out.append("stderr names neither " + " nor ".join(c.names))
        if res["judged"] and c.group in ("output names",):
            out.append(f"{len(res['judged'])} judged rows")
        outcome = f"refused, exit {rc}" if not out else "OUT"
    first = err.strip().splitlines()[0] if err.strip() else ""
    return outcome, not out, "; ".join(out), first


def document(results, command, seconds):
    lines = ["# Command-line sweep", "",
             f"Made by `{command}` ({len(results)} lines, {seconds:.0f} s). Around the good "
             "line `/SM /f /d DIR /s cap.swf /t PCIe_5GT/TX_Jitter /o report.txt`. Contract: the "
             "run does what the line says (exit 0, the capture judged once), or refuses with a "
             "non-zero exit and a stderr line naming the switch or path; an unknown switch is "
             "reported (exit 3, stderr names it) and skipped with the arguments after it that "
             "are no switch, and the rest of the line runs; no input file changes. "
             "**OUT** marks a line outside the contract.", "",
             "| group | line | outcome | stderr (first line) |", "|---|---|---|---|"]
    for outcome, ok, note, first, res in results:
        c = res["case"]
        cell = outcome if ok else f"**OUT** {note}" + (
            f" (known: {KNOWN[c.name]})" if c.name in KNOWN else "")
        lines.append(f"| {c.group} | {c.name} | {cell} | {first.replace('|', '/')[:160]} |")
    bad = sum(1 for r in results if not r[1])
    known = sum(1 for r in results if not r[1] and r[4]["case"].name in KNOWN)
    lines += ["", f"{bad} of {len(results)} lines outside the contract ({known} known).", ""]
    return "\n".join(lines)


class Tools:
    pass


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corvane", required=True)
    ap.add_argument("--siggen", required=True)
    ap.add_argument("--subset", action="store_true")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--out")
    ap.add_argument("--work")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--check", action="store_true")
    opt = ap.parse_args()
    tools = Tools()
    tools.keep = opt.keep
    start = time.time()
    with tempfile.TemporaryDirectory(prefix="corvane_cmdline_") as tmp:
        work = os.path.abspath(opt.work) if opt.work else tmp
        os.makedirs(work, exist_ok=True)
        tools.src_templates = os.path.join(os.path.dirname(os.path.abspath(opt.corvane)),
                                           "templates")
        tools.program, tools.corvane = copy_program(opt.corvane, work)
        capture = os.path.join(work, "cap")
        subprocess.run([os.path.abspath(opt.siggen), "--ui", "200p", "--dt", "10p", "--rise", "40p",
                        "--bits", "8000", "--pattern", "cp8b10b", "--swing", "1.0", "--eq",
                        "0,-3.5", "--rj", "1p", "--out", capture], check=True, capture_output=True)
        all_cases = cases(opt.subset)
        # One at a time where a case may write into the shared templates.
        with concurrent.futures.ThreadPoolExecutor(max(1, opt.jobs)) as pool:
            futures = [pool.submit(run_case, c, tools, work, capture + ".swf") for c in all_cases]
            results = []
            for f in futures:
                res = f.result()
                outcome, ok, note, first = judge(res)
                results.append((outcome, ok, note, first, res))
                print(f"[{res['case'].id + 1}/{len(all_cases)}] {res['case'].name}: "
                      f"{'ok' if ok else 'OUT'} {outcome} {note}", file=sys.stderr, flush=True)
    seconds = time.time() - start
    command = "tools/cmdline-sweep/cmdline_sweep.py" + (" --subset" if opt.subset else "")
    if opt.out:
        with open(opt.out, "w") as f:
            f.write(document(results, command, seconds))
    bad = [r for r in results if not r[1] and r[4]["case"].name not in KNOWN]
    known = [r for r in results if not r[1] and r[4]["case"].name in KNOWN]
    stale = sorted(set(KNOWN) - {r[4]["case"].name for r in known})
    print(f"{len(results)} lines in {seconds:.0f} s; {len(bad)} outside the contract, "
          f"{len(known)} known", file=sys.stderr)
    for name in stale:
        print(f"  known entry no longer needed: {name}", file=sys.stderr)
    for r in bad:
        print(f"  {r[4]['case'].name}: {r[2]}", file=sys.stderr)
    return 1 if opt.check and bad else 0


if __name__ == "__main__":
    sys.exit(main())
