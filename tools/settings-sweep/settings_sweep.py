#!/usr/bin/python3
"""The saved-settings sweep: can a value the program keeps between runs change
a headless run's verdict without a word?

    settings_sweep.py --corvane CORVANE --siggen SIGGEN [--subset] [--jobs N]
                      [--out settings-sweep.md] [--work DIR] [--check]
                      [--plant] [--only TEXT]

For every value of the settings file (every key the program writes or
removes, an unknown one, the file damaged as a whole) and every file kept
between runs (the remembered Rj and Rn, `.CorvaneRjRMS`; the Q-space and
waveform names the settings remember), one headless `/t` run on a good and a
failing capture of each road (the eye library's `PCIe_2.5GT/TX_Eye`, the
analysis library's `PCIe_5GT/TX_Jitter` and a copy of it that asks for Rj)
is set beside the same run with fresh settings. Contract: the run's row
(every cell but the file, template, date and time) and its page's presence
are the fresh run's, or the page (when there is one) and the log both name
what changed it: the setting's name, or "remembered" for a remembered value.
A value the program cannot take (damaged, out of range) is named in the log
whatever the verdict; a failing page names a failing line; no input file
changes (capture, template).

--check exits 1 on a case outside the contract. --plant takes from every
page and log the lines that name a setting or a remembered value before
judging (a program that changes a verdict unsaid): the sweep must then find
every case whose change was named outside the contract; it exits 1 when one
slips through."""
import argparse
import concurrent.futures
import hashlib
import html
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
from sweep_program import copy_program, run_env, sweep_arguments  # noqa: E402

SECTION = "[Software\\Orvek\\Corvane]"
EYE, JITTER, RJ, QS = "PCIe_2.5GT/TX_Eye", "PCIe_5GT/TX_Jitter", "Custom/Rj", "Custom/QSpace"

# Each road's good and failing capture (generator arguments).
CAPTURES = {
    EYE: {"good": ["--ui", "400p", "--dt", "40p", "--bits", "5000", "--rise", "90p", "--rj",
                   "1.1p", "--swing", "0.95", "--eq", "0,-3.5"],
          "bad": ["--ui", "400p", "--dt", "40p", "--bits", "5000", "--rise", "90p", "--rj",
                  "1.1p", "--swing", "0.95", "--eq", "0,-6", "--offset", "-0.05", "--seed",
                  "43"]},
    JITTER: {"good": ["--ui", "200p", "--dt", "10p", "--rise", "40p", "--bits", "20000",
                      "--pattern", "cp8b10b", "--swing", "1", "--eq", "0,-3.5", "--rj", "1p"],
             "bad": ["--ui", "200p", "--dt", "10p", "--rise", "40p", "--bits", "20000",
                     "--pattern", "cp8b10b", "--swing", "1", "--eq", "0,-3.5", "--rj", "5.5p"]},
}
CAPTURES[RJ] = CAPTURES[QS] = CAPTURES[JITTER]


def b(value):
    """A double as the settings file keeps it."""
    return "b " + struct.pack("<d", value).hex()


# Cases outside the contract whose mend belongs to another part of the program
# (the outputs that write over inputs): shown, marked "known", and not failed by
# --check. An entry no longer needed is reported, to be removed.
KNOWN = {
    'QSpaceSaveFilename = s "{d}/cap.swf"':
        "a /QS name saved by an earlier run is written in a /t run that names none",
    'QSpaceSaveFilename = s "{d}/qs_saved.txt"':
        "the Q-space data goes where a name saved by an earlier run points, the log silent",
}


class Case:
    """One change of what a run finds kept: settings lines (or a whole file),
    a remembered Rj file, and the name the page and log must give."""

    def __init__(self, group, name, settings=None, body=None, rj=None, named=None,
                 damaged=False, templates=(EYE, JITTER), subset=False):
        self.group, self.name = group, name
        self.settings, self.body, self.rj = settings, body, rj
        self.named = named
        self.damaged, self.templates, self.subset = damaged, templates, subset


def key_cases():
    out = []

    def add(key, value, damaged=False, subset=False, templates=(EYE, JITTER), extra=""):
        out.append(Case(key, f"{key} = {value}", settings=f"{key} = {value}\n{extra}",
                        named=key, damaged=damaged, templates=templates, subset=subset))

    add("FileType", "u 0")
    add("FileType", "u 16")
    add("FileType", "u 3")
    add("FileType", "x", damaged=True)
    add("TechnologyIndex", "u 1")
    add("TechnologyIndex", "u 99", damaged=True, subset=True)
    add("TechnologyIndex", "u -1", damaged=True)
    add("TechnologyIndex", "PCIe", damaged=True)
    add("TemplateIndex", "u 99", damaged=True)
    add("SampleInterval", b(1e-12))
    add("SampleInterval", b(float("nan")), damaged=True)
    add("SampleInterval", "b 00", damaged=True)
    for key in ("LeftPlotWrapUI", "RightPlotWrapUI"):
        add(key, b(0.5))
        add(key, b(float("inf")), damaged=True)
    add("AbortFailuresEnable", "u 1", subset=True, extra="AbortFailCount = u 0\n")
    add("AbortFailuresEnable", "u 2", damaged=True)
    add("AbortFailCount", "u 0")
    add("AbortFailCount", "u 2000000", damaged=True)
    add("DerateDeemphasisJitter", "u 1", subset=True)
    add("DerateDeemphasisJitter", "u 65536", damaged=True)
    add("SaveHtmlFile", "u 0", subset=True)
    add("PlotJitterHistogram", "u 1")
    add("PlotVoltageData", "u 1")
    add("CheckEyeVoltageInfo", "u 0", subset=True)
    add("CheckEyeVoltageInfo", "u", damaged=True)
    add("CheckIndividualPointPassFail", "u 0")
    add("CheckVoltageMargins", "u 0", subset=True)
    add("HeaderLinesToSkip", "u 0")
    add("HeaderLinesToSkip", "u 1000000")
    add("MaxPointsToRead", "u 1000")
    add("MaxPointsToRead", "u 0", damaged=True)
    add("MaxPointsToRead", "u 4000000000", damaged=True)
    # Remembered output names: a run given neither /QS nor /ow writes nothing there.
    add("QSpaceSaveFilename", 's "{d}/cap.swf"', extra="QSpaceSaveState = u 1\n")
    add("DebugWaveSavePathname", 's "{d}/cap"', extra="DebugWaveSaveState = u 1\n")
    # The same with a template that draws the Q-space display (its data is saved).
    add("QSpaceSaveFilename", 's "{d}/cap.swf"', extra="QSpaceSaveState = u 1\n",
        templates=(QS,), subset=True)
    add("QSpaceSaveFilename", 's "{d}/qs_saved.txt"', extra="QSpaceSaveState = u 1\n",
        templates=(QS,))
    for key in ("DataFile", "DataFile2", "ClockFile", "ClockFile2"):
        add(key, 's "{d}/other.swf"')
    add("Bogus", "u 1", damaged=True)
    return out


def file_cases():
    good = f"{SECTION}\nCheckEyeVoltageInfo = u 1\nDerateDeemphasisJitter = u 0\n"
    return [
        Case("whole file", "cut in a value", body=f"{SECTION}\nCheckEyeVoltageInfo = u",
             named="CheckEyeVoltageInfo", damaged=True, subset=True),
        Case("whole file", "cut in a name", body=f"{SECTION}\nCheckEyeVolt",
             named="CheckEyeVolt", damaged=True),
        Case("whole file", "binary", body="\x7fELF\x02\x01\x01\x00" + good, named="byte 0x02",
             damaged=True, subset=True),
        Case("whole file", "no section header", body="CheckEyeVoltageInfo = u 0\n",
             named="CheckEyeVoltageInfo", damaged=True),
        Case("whole file", "a key twice", body=f"{SECTION}\nCheckVoltageMargins = u 1\n"
             "CheckVoltageMargins = u 0\n", named="CheckVoltageMargins", damaged=True),
        Case("whole file", "CRLF line ends", body=good.replace("\n", "\r\n"), named=None),
        Case("whole file", "empty", body="", named=None),
    ]


def rj_cases():
    """The remembered Rj and Rn, read by the template that asks for Rj."""
    t = (RJ,)
    return [
        Case("remembered Rj", "another capture's, 5.59 ps", rj=(5.59e-12, 0.0, "other"),
             named="remembered", templates=t, subset=True),
        Case("remembered Rj", "16 bytes alone, 5.59 ps", rj=(5.59e-12, 0.0, None),
             named="remembered", templates=t),
        Case("remembered Rj", "this capture's, 5.59 ps", rj=(5.59e-12, 0.0, "this"),
             named="remembered", templates=t, subset=True),
        Case("remembered Rj", "this capture's, 1 us", rj=(1e-6, 0.0, "this"),
             named="remembered", templates=t),
        Case("remembered Rj", "NaN", rj=(float("nan"), 0.0, "this"), named="remembered",
             templates=t),
        Case("remembered Rj", "5 bytes", rj=b"\x01\x02\x03\x04\x05", named="remembered",
             templates=t),
        Case("remembered Rj", "read by a template that asks for none",
             rj=(5.59e-12, 0.0, "other"), named="remembered", templates=(JITTER,)),
    ]


def all_cases(subset, only):
    out = key_cases() + file_cases() + rj_cases()
    if subset:
        out = [c for c in out if c.subset]
    if only:
        out = [c for c in out if only in c.name or only in c.group]
    return out


def sha(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest() if os.path.isfile(path) else None


def identity(path):
    """The capture as the program's remembered file names it."""
    real = os.path.realpath(path)
    st = os.stat(real)
    ns = st.st_mtime_ns
    return f"{real}\t{st.st_size}\t{ns // 10**9}.{ns % 10**9:09d}"


def text_of(path):
    if not os.path.isfile(path):
        return None
    raw = open(path, errors="replace").read()
    if path.endswith(".html"):
        raw = html.unescape(re.sub(r"<[^>]+>", "\n", raw))
    return raw


# What --plant takes out: every line that names a setting or a remembered value.
PLANT = re.compile(r"(Test Settings|Corvane Settings|settings file|SaveHtmlFile|remembered|"
                   r"is not measured|" + "|".join(
                       ["FileType", "TechnologyIndex", "TemplateIndex", "SampleInterval",
                        "PlotWrapUI", "Abort", "Derate", "CheckEye", "CheckIndividual",
                        "CheckVoltage", "HeaderLines", "MaxPoints", "QSpaceSave", "DebugWave",
                        "Bogus"]) + ")")


def plant(text):
    if text is None:
        return None
    return "\n".join(line for line in text.splitlines() if not PLANT.search(line))


class Run:
    """One headless /t run in a folder of its own."""

    def __init__(self, tools, work, template, kind, case, tag):
        self.folder = os.path.join(work, tag)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(os.path.join(self.folder, "config", "corvane"))
        cap = os.path.join(self.folder, "cap.swf")
        shutil.copy2(tools.captures[(template, kind)], cap)
        config = os.path.join(self.folder, "config", "corvane")
        if case and case.settings is not None:
            with open(os.path.join(config, "settings.ini"), "w", newline="") as f:
                f.write(f"{SECTION}\n" + case.settings.replace("{d}", self.folder))
        if case and case.body is not None:
            with open(os.path.join(config, "settings.ini"), "w", newline="") as f:
                f.write(case.body)
        if case and case.rj is not None:
            if isinstance(case.rj, bytes):
                data = case.rj
            else:
                rj, rn, whose = case.rj
                data = struct.pack("<dd", rj, rn)
                if whose == "this":
                    data += f"\ncapture\t{identity(cap)}\n".encode()
                elif whose == "other":
                    data += b"\ncapture\t/elsewhere/other.swf\t1\t1.000000000\n"
            with open(os.path.join(config, ".CorvaneRjRMS"), "wb") as f:
                f.write(data)
        tpl = template
        tpl_path = os.path.join(tools.program, "templates", template + ".dat")
        before = {"cap.swf": sha(cap), "template": sha(tpl_path)}
        args = [tools.corvane, "/SM", "/f", "/d", self.folder, "/s", "cap.swf", "/t", tpl, "/o",
                "r.txt"]
        try:
            p = subprocess.run(args, env=run_env(self.folder), capture_output=True, text=True,
                               timeout=600)
            self.rc, self.stderr = p.returncode, p.stderr
        except subprocess.SubprocessError as e:
            self.rc, self.stderr = None, str(e)
        after = {"cap.swf": sha(cap), "template": sha(tpl_path)}
        self.changed = [k for k in before if before[k] != after[k]]
        lines = (text_of(os.path.join(self.folder, "r.txt")) or "").splitlines()
        self.row = {}
        if len(lines) >= 2:
            self.row = dict(zip(lines[0].split("\t"), lines[-1].split("\t")))
        # Files a remembered name made this run write in its folder.
        self.written = sorted(f for f in os.listdir(self.folder)
                              if f.startswith("qs_saved") or f.startswith("cap_"))
        self.page = text_of(os.path.join(self.folder, "cap.html"))
        self.log = text_of(os.path.join(self.folder, "Corvane_ErrorLog.txt")) or ""
        if not tools.keep:
            shutil.rmtree(self.folder, ignore_errors=True)

    def cells(self):
        return {k: v for k, v in self.row.items()
                if k not in ("File Name", "Template", "Date", "Time")}


def judge(case, fresh, run, planted):
    page = plant(run.page) if planted else run.page
    log = plant(run.log) if planted else run.log
    out = []
    if run.changed:
        out.append("input changed: " + ", ".join(run.changed))
    same = run.cells() == fresh.cells() and (run.page is None) == (fresh.page is None) \
        and run.rc == fresh.rc
    named_log = case.named is not None and case.named in log
    named_page = case.named is not None and (page is None or case.named in page)
    if not same:
        diff = [k for k in fresh.cells() if run.cells().get(k) != fresh.cells()[k]]
        what = f"verdict {fresh.row.get('Pass / Fail')} -> {run.row.get('Pass / Fail')}" \
            if run.row.get("Pass / Fail") != fresh.row.get("Pass / Fail") else \
            (f"{len(diff)} cells ({', '.join(diff[:3])})" if diff else
             "page " + ("missing" if run.page is None else "written") if
             (run.page is None) != (fresh.page is None) else f"exit {run.rc}")
        if not (named_log and named_page):
            out.append(f"{what}, not named in the " +
                       " nor ".join(w for w, ok in (("log", named_log), ("page", named_page))
                                    if not ok))
        outcome = f"changed ({what}), named"
    else:
        outcome = "fresh verdict"
    for f in run.written:
        if f not in log:
            out.append(f"wrote {f}, a name remembered in the settings, without the log naming it")
    if case.damaged and not named_log:
        out.append(f"damaged value not named in the log ({case.named})")
    verdict = re.search(r"Overall Corvane Result:\s*Fail!", page or "")
    if verdict and "Fail" not in page[verdict.end():]:
        out.append("a failing page names no failing line")
    return (outcome if not out else "OUT"), not out, "; ".join(out)


def main():
    ap = sweep_arguments(__doc__)
    ap.add_argument("--plant", action="store_true")
    ap.add_argument("--only")
    opt = ap.parse_args()
    tools = argparse.Namespace(keep=opt.keep)
    start = time.time()
    with tempfile.TemporaryDirectory(prefix="corvane_settings_") as tmp:
        work = os.path.abspath(opt.work) if opt.work else tmp
        os.makedirs(work, exist_ok=True)
        tools.program, tools.corvane = copy_program(opt.corvane, work)
        # The jitter template that asks for Rj, beside the shipped ones.
        text = open(os.path.join(tools.program, "templates", JITTER + ".dat")).read()
        os.makedirs(os.path.join(tools.program, "templates", "Custom"), exist_ok=True)
        with open(os.path.join(tools.program, "templates", RJ + ".dat"), "w") as f:
            f.write(text + "\n[VelkSeparation]\nGetRjSelection = 1\n")
        # And one that draws the Q-space display, whose data a saved name receives.
        with open(os.path.join(tools.program, "templates", QS + ".dat"), "w") as f:
            f.write(text + "\n[common]\nPlotQSpace = 1\n")
        tools.captures = {}
        for template, kinds in CAPTURES.items():
            for kind, args in kinds.items():
                stem = os.path.join(work, f"{template.replace('/', '_')}_{kind}")
                if not os.path.isfile(stem + ".swf"):
                    subprocess.run([os.path.abspath(opt.siggen)] + args + ["--out", stem],
                                   check=True, capture_output=True)
                tools.captures[(template, kind)] = stem + ".swf"
        cases = all_cases(opt.subset, opt.only)
        jobs = [(c, t, k) for c in cases for t in c.templates for k in ("good", "bad")]
        with concurrent.futures.ThreadPoolExecutor(max(1, opt.jobs)) as pool:
            fresh_futures = {(t, k): pool.submit(Run, tools, work, t, k, None,
                                                 f"fresh_{t.replace('/', '_')}_{k}")
                             for t in CAPTURES for k in ("good", "bad")}
            fresh = {key: f.result() for key, f in fresh_futures.items()}
            futures = [pool.submit(Run, tools, work, t, k, c, f"case{i:03d}")
                       for i, (c, t, k) in enumerate(jobs)]
            results = []
            for i, ((c, t, k), f) in enumerate(zip(jobs, futures)):
                run = f.result()
                outcome, ok, note = judge(c, fresh[(t, k)], run, opt.plant)
                # Under --plant a case whose change was named must now be caught.
                results.append((c, t, k, outcome, ok, note,
                                judge(c, fresh[(t, k)], run, False)))
                print(f"[{i + 1}/{len(jobs)}] {c.group}: {c.name} ({t}, {k}): "
                      f"{'ok' if ok else 'OUT'} {outcome} {note}", file=sys.stderr, flush=True)
    seconds = time.time() - start
    if opt.out:
        command = "tools/settings-sweep/settings_sweep.py" + (" --subset" if opt.subset else "")
        with open(opt.out, "w") as f:
            f.write(document(results, command, seconds, fresh))
    known = [r for r in results if not r[4] and r[0].name in KNOWN]
    bad = [r for r in results if not r[4] and r[0].name not in KNOWN]
    stale = sorted(set(KNOWN) - {r[0].name for r in known}) if not opt.only else []
    print(f"{len(results)} runs in {seconds:.0f} s; {len(bad)} outside the contract, "
          f"{len(known)} known", file=sys.stderr)
    for name in stale:
        print(f"  known entry no longer needed: {name}", file=sys.stderr)
    for c, t, k, _, _, note, _ in bad:
        print(f"  {c.group}: {c.name} ({t}, {k}): {note}", file=sys.stderr)
    if opt.plant:
        # Every case the program named must be caught once its words are gone.
        slipped = [r for r in results if r[4] and r[6][0].startswith("changed")]
        caught = [r for r in results if not r[4] and r[6][1]]
        print(f"planted: {len(caught)} named cases caught without their words, "
              f"{len(slipped)} slipped through", file=sys.stderr)
        for c, t, k, *_ in slipped:
            print(f"  slipped: {c.name} ({t}, {k})", file=sys.stderr)
        return 1 if slipped or not caught else 0
    return 1 if opt.check and bad else 0


def document(results, command, seconds, fresh):
    lines = ["# Saved-settings sweep", "",
             f"Made by `{command}` ({len(results)} runs, {seconds:.0f} s). Each case is one "
             "headless run `/SM /f /d DIR /s cap.swf /t TEMPLATE /o r.txt` with the settings "
             "file (or remembered file) the case writes, set beside the same run with fresh "
             "settings. Contract: the row (every cell but the file, template, date and time) "
             "and the page's presence are the fresh run's, or the page and the log both name "
             "the setting (\"remembered\" for a remembered value); a damaged value is named in "
             "the log whatever the verdict; a failing page names a failing line; no input "
             "changes. **OUT** marks a run outside the contract. The oracle is checked by "
             "`--plant` (the test `settings_sweep_oracle`): with the lines that name a setting "
             "or a remembered value taken from every page and log, every case whose change "
             "they named must come out **OUT**.", "",
             "Fresh verdicts: " + ", ".join(
                 f"{t} {k}: {r.row.get('Pass / Fail')}" for (t, k), r in sorted(fresh.items())),
             "", "| group | case | template | capture | outcome |", "|---|---|---|---|---|"]
    for c, t, k, outcome, ok, note, _ in results:
        cell = outcome if ok else f"**OUT** {note}" + (
            f" (known: {KNOWN[c.name]})" if c.name in KNOWN else "")
        lines.append(f"| {c.group} | `{c.name.replace('|', '/')}` | {t} | {k} | {cell} |")
    bad = sum(1 for r in results if not r[4])
    known = sum(1 for r in results if not r[4] and r[0].name in KNOWN)
    lines += ["", f"{bad} of {len(results)} runs outside the contract ({known} known).", ""]
    return "\n".join(lines)


if __name__ == "__main__":
    sys.exit(main())
