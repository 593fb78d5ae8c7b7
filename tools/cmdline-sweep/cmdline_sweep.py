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
its capture judged once; no input file changes.

Every output against every input (group "outputs x inputs"): each case's
folder holds every file a run reads or an earlier run wrote (the capture, P
and N legs, a clock, the generator's truth file, the template, an earlier
report, page and Q-space file, the error log; the settings file and the
remembered Rj file in its settings folder), and each output name (/o, /QS,
/ow, /d, the capture's page and log) is pointed at each of them in turn. The
oracle hashes every file of both folders before and after: a file the line
names as an output of what it is (an earlier report for /o, an earlier
Q-space file for /QS) takes appended bytes only, the run's own page, images
and Rj file may be rewritten, and nothing else changes; a name that would
write over an input is refused (non-zero exit, stderr naming the switch and
the file) before anything is written. `--plant append` runs the program
through a stand-in that afterwards appends to whatever /o or /QS names, as
an output that appends to an input would; --check then fails unless every
such line is caught."""
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
from sweep_program import copy_program, run_env, sweep_arguments  # noqa: E402

VALUE_SWITCHES = ["/Rj", "/Rn", "/c", "/d", "/h", "/i", "/n", "/sc", "/cp", "/cn", "/cs", "/o",
                  "/r", "/t", "/si", "/sp", "/ui", "/C", "/Dt1", "/Dt2", "/QS", "/ow"]
# A value each switch can take in the good line without changing its verdict.
GOOD_VALUE = {"/Rj": "1", "/Rn": "1", "/h": "0", "/r": "1", "/si": "10", "/sp": "0",
              "/ui": "200", "/C": "0", "/Dt1": "0", "/Dt2": "0", "/QS": "qs.txt",
              "/ow": "waves", "/o": "report.txt", "/t": "PCIe_5GT/TX_Jitter"}
SUBSET = {"/t", "/o", "/Rj"}
# The CI share of the outputs x inputs group.
MATRIX_SUBSET = {"/QS names the capture", "/QS names the template", "/ow names the capture",
                 "/o names the settings file", "/QS names the remembered Rj file",
                 "/o names an earlier report", "/QS names an earlier Q-space file"}
# Switches that name a file or folder: an empty value names nothing.
NAME_SWITCHES = {"/d", "/o", "/t", "/c", "/i", "/n", "/sc", "/cp", "/cn", "/cs", "/QS", "/ow"}

# Lines outside the contract whose mend belongs to another part of the
# program: shown, marked "known", and not failed by --check. An entry that no
# longer matches is reported, to be removed.
KNOWN = {}

BASE = ["/SM", "/f", "/d", "{d}", "/s", "cap.swf", "/t", "PCIe_5GT/TX_Jitter", "/o", "report.txt"]


class Case:
    def __init__(self, name, args, expect, names, group, target=None, appends=()):
        # expect: "run" (the line is whole: judged, exit 0), "refuse" (a
        # non-zero exit and a stderr line holding one of names) or
        # "reported" (exit 3, every one of names on stderr, and the rest of
        # the line judged once)
        # target: the input the output name points at (outputs x inputs);
        # appends: files the run may append to.
        self.name, self.args, self.expect, self.names, self.group = \
            name, args, expect, names, group
        self.target, self.appends = target, set(appends)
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
    out += [c for c in matrix_cases() if not subset or c.name in MATRIX_SUBSET]
    for i, c in enumerate(out):
        c.id = i
    return out



# Every file of a case's folder that a run reads or an earlier run wrote, by
# what the case's name calls it: (file, in the folder or the settings folder).
INPUTS = {
    "the capture": "cap.swf",
    "the P leg": "p.swf",
    "the N leg": "n.swf",
    "the clock": "clk.swf",
    "the truth file": "cap_truth.txt",
    "the template": "tpl.dat",
    "the settings file": "config/corvane/settings.ini",
    "the remembered Rj file": "config/corvane/.CorvaneRjRMS",
    "an earlier report": "old.txt",
    "an earlier page": "other.html",
    "an earlier eye image": "otherEye.png",
    "an earlier Q-space file": "qs_old.txt",
    "the error log": "Corvane_ErrorLog.txt",
}
# The line the matrix varies: the capture by a path, the template by its file.
MATRIX_BASE = ["/SM", "/nf", "/d", "{d}", "/s", "cap.swf", "/t", "{d}/tpl.dat", "/o", "r.txt"]
# The files of /ow lane, each an input of one case.
LANE_FILES = {"lane_CTLE.swf", "lane_DFE.swf", "lane_Diff.swf", "lane_Embed.swf"}


def with_output(sw, value, line=MATRIX_BASE):
    """The line with `sw` naming value (replacing the line's own, if any)."""
    line = list(line)
    if sw in line:
        line[line.index(sw) + 1] = value
    else:
        line += [sw, value]
    return line


def matrix_cases():
    out = []
    g = "outputs x inputs"
    for what, f in INPUTS.items():
        path = "{d}/" + f
        base = os.path.basename(f)
        # /o: rows go only into a report of this program.
        if what == "an earlier report":
            out.append(Case(f"/o names {what}", with_output("/o", f), "run", [], g, f, {f}))
        else:
            out.append(Case(f"/o names {what}", with_output("/o", path), "refuse", ["/o", base],
                            g, f))
        # /QS: Q-space data go only into a Q-space file (PlotQSpace is on in tpl.dat).
        if what == "an earlier Q-space file":
            out.append(Case(f"/QS names {what}", with_output("/QS", f), "run", [], g, f, {f}))
        else:
            out.append(Case(f"/QS names {what}", with_output("/QS", path), "refuse",
                            ["/QS", base], g, f))
    # /QS relative names land in the /d folder: the capture by its bare name.
    out.append(Case("/QS names the capture, relative", with_output("/QS", "cap.swf"), "refuse",
                    ["/QS", "cap.swf"], g, "cap.swf"))
    out.append(Case("/QS names the run's own report", with_output("/QS", "r.txt"), "refuse",
                    ["/QS", "r.txt"], g, None))
    out.append(Case("/QS names a debug waveform of /ow",
                    with_output("/ow", "dbg", with_output("/QS", "dbg_CTLE.swf")), "refuse",
                    ["/QS", "dbg_CTLE.swf"], g, None))
    # /ow BASE writes BASE_Diff, _Embed, _CTLE and _DFE .swf: inputs so named.
    for what, line in [
            ("the capture", with_output("/s", "lane_CTLE.swf")),
            ("the P leg", ["/SM", "/nf", "/d", "{d}", "/p", "lane_DFE.swf", "/n", "n.swf", "/t",
                           "{d}/tpl.dat", "/o", "r.txt"]),
            ("the N leg", ["/SM", "/nf", "/d", "{d}", "/p", "p.swf", "/n", "lane_Diff.swf", "/t",
                           "{d}/tpl.dat", "/o", "r.txt"]),
            ("the clock", with_output("/cs", "lane_Embed.swf")),
            ("an earlier debug waveform", MATRIX_BASE)]:
        target = {"the capture": "lane_CTLE.swf", "the P leg": "lane_DFE.swf",
                  "the N leg": "lane_Diff.swf", "the clock": "lane_Embed.swf",
                  "an earlier debug waveform": "lane_CTLE.swf"}[what]
        out.append(Case(f"/ow names {what}", with_output("/ow", "lane", line), "refuse",
                        ["/ow", target], g, target))
    # /d names the folder of the outputs: never a file.
    for what in ("the capture", "the template", "the settings file"):
        f = INPUTS[what]
        out.append(Case(f"/d names {what}", with_output("/d", "{d}/" + f), "refuse",
                        ["/d", os.path.basename(f)], g, f))
    # The capture's own log and page: a capture named as the error log takes
    # no log lines; a capture's page never replaces another capture's.
    out.append(Case("the log names the capture", with_output("/s", "Corvane_ErrorLog.txt"),
                    "refuse", ["Corvane_ErrorLog.txt"], g, "Corvane_ErrorLog.txt"))
    out.append(Case("the pages of the capture beside an earlier page",
                    MATRIX_BASE[:1] + ["/f"] + MATRIX_BASE[2:], "run", [], g, None))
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


def snapshot(folder):
    """Every file below folder: its bytes (small files) or its hash."""
    out = {}
    for root, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(root, f)
            data = open(p, "rb").read()
            out[os.path.relpath(p, folder)] = data if len(data) < 1 << 16 else \
                hashlib.sha256(data).hexdigest()
    return out


QSPACE_BLOCK = ("Jitter\nLeft Slope\tX1\tY1\tX2\tY2\tRight Slope\tX1\tY1\tX2\tY2\tBin Count\n"
                + "\t".join(["0"] * 11) + "\nLeft X\tY\tRight X\tY\n\n")


def matrix_folder(folder, tools, capture):
    """A case folder holding every input of the outputs x inputs group."""
    for name in {"cap.swf", "p.swf", "n.swf", "clk.swf"} | LANE_FILES:
        shutil.copy2(capture, os.path.join(folder, name))
    shutil.copy2(capture[:-4] + "_truth.txt", os.path.join(folder, "cap_truth.txt"))
    tpl = open(os.path.join(tools.program, "templates", "PCIe_5GT", "TX_Jitter.dat")).read()
    # The Q-space display on: a run writes its data where /QS names.
    with open(os.path.join(folder, "tpl.dat"), "w") as f:
        f.write(tpl.replace("[common]\n", "[common]\nPlotQSpace = 1\n", 1))
    files = {
        "old.txt": "File Name\tPass / Fail\tCorvane Version\nold.swf\tNot read.\t1\n",
        "other.html": "<!DOCTYPE html><title>other</title>\n",
        "otherEye.png": "\x89PNG earlier image\n",
        "qs_old.txt": QSPACE_BLOCK,
        "Corvane_ErrorLog.txt": "FileName\tTechnologyFolder\tTemplateName\tErrorMessageTitle\t"
                                "ErrorMessage\tDate\tTime\n",
        "config/corvane/settings.ini": "; Corvane settings, written by the program\n"
                                       "[Software\\Orvek\\Corvane]\nHeaderLinesToSkip = u 40\n",
    }
    for name, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    with open(os.path.join(folder, "config/corvane/.CorvaneRjRMS"), "wb") as f:
        f.write(bytes(range(16)))


def matrix_changes(c, rc, before, after):
    """What the run changed that it may not: every file that was there keeps
    its bytes, but the log and the files the line names as outputs of their
    kind (appended to only), and after a whole run its own page, images and
    Rj; a refused line writes no file but its report and log."""
    out = []
    ran = c.expect == "run" and rc == 0
    rewritten = {"cap.html", "capEye.png", "capTransitionEye.png",
                 "config/corvane/.CorvaneRjRMS"} if ran else set()
    appended = {"Corvane_ErrorLog.txt"} | (c.appends if ran else set())
    for f in sorted(set(before) | set(after)):
        b, a = before.get(f), after.get(f)
        if b == a or f in rewritten:
            continue
        if b is None:
            if not ran and f not in ("r.txt", "Corvane_ErrorLog.txt"):
                out.append(f"{f} written")
        elif a is None:
            out.append(f"{f} removed")
        elif f in appended and isinstance(a, bytes) and a.startswith(b) and \
                b"\0" not in a[len(b):] and a.endswith(b"\n"):
            continue  # lines of text appended: a log's, a report's or Q-space data
        else:
            out.append(f"{f} changed" + (" (appended to)" if isinstance(a, bytes) and
                                         isinstance(b, bytes) and a.startswith(b) else ""))
    return out


def run_case(c, tools, work, capture):
    folder = os.path.join(work, f"case{c.id:03d}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    shutil.copy2(capture, os.path.join(folder, "cap.swf"))
    matrix = c.group == "outputs x inputs"
    if matrix:
        matrix_folder(folder, tools, capture)
        # Of the files /ow lane would write, only the one the case points at is there.
        for f in LANE_FILES - {c.target}:
            os.remove(os.path.join(folder, f))
        before_all = snapshot(folder)
    tpl = os.path.join(tools.program, "templates", "PCIe_5GT", "TX_Jitter.dat")
    inputs = {"cap.swf": os.path.join(folder, "cap.swf"), "template": tpl}
    before = {k: hashlib.sha256(open(p, "rb").read()).hexdigest() for k, p in inputs.items()}
    args = [a.replace("{d}", folder).replace("{t}", tpl) for a in c.args]
    env = run_env(folder)
    res = {"case": c, "args": args}
    try:
        p = subprocess.run(tools.command + args, env=env, capture_output=True, text=True,
                           timeout=600)
        # The case's folder as DIR: the table reads the same from run to run.
        res["rc"], res["stderr"] = p.returncode, p.stderr.replace(folder, "DIR").replace(
            tools.program, "PROGRAM")
    except subprocess.SubprocessError as e:
        res["rc"], res["stderr"] = None, str(e)
    after = {k: (hashlib.sha256(open(p, "rb").read()).hexdigest() if os.path.isfile(p) else None)
             for k, p in inputs.items()}
    res["changed"] = [k for k in inputs if before[k] != after[k]]
    if matrix:
        res["changed"] = matrix_changes(c, res["rc"], before_all, snapshot(folder))
    report = args[args.index("/o") + 1] if "/o" in args[:-1] else "report.txt"
    rows = read_rows(os.path.join(folder, report))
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
    if c.group == "outputs x inputs" and c.expect == "refuse" and not all(n in err for n in c.names):
        # An output refused names both the switch and the file.
        out.append("stderr does not name " + " and ".join(n for n in c.names if n not in err))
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
        if res["judged"] and c.group in ("output names", "outputs x inputs"):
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
             "The group *outputs x inputs* points each output name (`/o`, `/QS`, `/ow`, `/d`, "
             "the capture's page and log) at each file a run reads or an earlier run wrote "
             "(capture, P and N legs, clock, truth file, template, settings file, remembered Rj "
             "file, earlier report, page, image and Q-space file, error log), every one of them "
             "in the case's folder. Every file of the folder and of the settings folder is "
             "compared before and after: the log, and a file the line names as an output of its "
             "kind (an earlier report for `/o`, an earlier Q-space file for `/QS`), take lines "
             "of text appended only; after a whole run its own page, images and Rj file may be "
             "rewritten; nothing else changes. A name that would write over an input is refused "
             "(non-zero exit, stderr naming the switch and the file) before anything is written. "
             "`--plant append` runs the lines through a stand-in that appends to whatever `/o` "
             "or `/QS` names: every such line is then caught (the test `cmdline_sweep_oracle`).",
             "",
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
    ap = sweep_arguments(__doc__)
    ap.add_argument("--plant", choices=["append"],
                    help="run through a stand-in that appends to what /o or /QS names afterwards")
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
        tools.command = [tools.corvane]
        if opt.plant:
            tools.command = [sys.executable, os.path.abspath(__file__), "--stand-in",
                             tools.corvane]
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
    command = "tools/cmdline-sweep/cmdline_sweep.py" + (" --subset" if opt.subset else "") + (
        f" --plant {opt.plant}" if opt.plant else "")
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
    if opt.plant:
        # The oracle's own check: every line that points an output at an
        # input must be caught once the stand-in appends to what it names.
        aimed = [r for r in results if r[4]["case"].group == "outputs x inputs"
                 and r[4]["case"].expect == "refuse" and r[4]["case"].target
                 and r[4]["case"].name.split()[0] in ("/o", "/QS")]
        missed = [r[4]["case"].name for r in aimed if r[1] or "changed" not in r[2]]
        print(f"planted fault: {len(aimed) - len(missed)} of {len(aimed)} lines caught",
              file=sys.stderr)
        for name in missed:
            print(f"  not caught: {name}", file=sys.stderr)
        return 1 if opt.check and (missed or not aimed) else 0
    return 1 if opt.check and bad else 0


def stand_in(argv):
    """The planted fault: the program, then 736 bytes appended to whatever /o
    or /QS names (in the /d folder when relative), as an output that appends
    to an input would. Its exit status is the program's."""
    corvane, args = argv[0], argv[1:]
    rc = subprocess.run([corvane] + args).returncode
    folder = args[args.index("/d") + 1] if "/d" in args[:-1] else ""
    for sw in ("/o", "/QS"):
        if sw in args[:-1]:
            name = args[args.index(sw) + 1]
            path = name if os.path.isabs(name) else os.path.join(folder, name)
            if os.path.isfile(path):
                with open(path, "ab") as f:
                    f.write(b"\0" * 736)
    return rc


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--stand-in":
        sys.exit(stand_in(sys.argv[2:]))
    sys.exit(main())
