#!/usr/bin/python3
"""The verdict sweep: does each shipped template pass a good transmitter and
fail a bad one?

    verdict_sweep.py --corvane CORVANE --siggen SIGGEN [--subset] [--jobs N]
                     [--out verdict-sweep.md] [--work DIR] [--check] [--only TEXT]

For every shipped template a grid of generated captures that a transmitter of
its rate and road can give is run through `corvane` headless; each judged
figure's verdict is set beside the verdict of the generator's truth. A figure
whose truth lies at most PASS of its limit must pass, at FAIL or more it must
fail on that limit (named on the page); between them nothing is judged.

--check exits 1 when a false verdict is found that the allow-list below does
not name; --subset runs the few-minute grid that CI runs."""
import argparse
import concurrent.futures
import html
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# The truth file's reader is the sample runner's.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
from run_sample import read_truth  # noqa: E402
from sweep_grid import T5, T8B, T8C, T8T, T25, TLFPS, TSSC, grid  # noqa: E402

Q_BER12 = 7.03  # two-sided Q of a 1e-12 bit error ratio, as the templates

# Bands: (must pass at or below, must fail at or above), as a ratio to the limit.
STATISTICAL = (0.75, 1.33)  # extrapolated and rate figures: jitter at a BER, UI offset
DIRECT = (0.9, 1.1)  # levels and durations read straight off the waveform

# Known limits of the method, not mended: (template, limit, text in the cell's
# axis) -> reason. A false verdict that matches one is shown, marked "known".
ALLOWED = [
    # Bounded uncorrelated jitter has no spectral line to cut: the separation
    # counts it as random and extrapolates it to the BER.
    ("PCIe_5GT/TX_Jitter", "Tj", "BUJ", "bounded uncorrelated jitter extrapolated as random"),
    ("PCIe_8GT/TX_CTLE_DFE", "Tj", "BUJ", "bounded uncorrelated jitter extrapolated as random"),
    ("Sweep/TX_CTLE_DFE_TDCDR", "Tj", "BUJ", "bounded uncorrelated jitter extrapolated as random"),
    ("PCIe_8GT/Base", "PWJ Tj", "BUJ", "bounded uncorrelated jitter extrapolated as random"),
    ("PCIe_8GT/Base", "TIE Tj", "BUJ", "bounded uncorrelated jitter extrapolated as random"),
    # The same seen from the other side: the dual-Dirac fit of a record whose
    # bounded part has no line reads a Dj below 0, which no maximum fails.
    ("PCIe_8GT/Base", "TIE Dj", "BUJ", "bounded uncorrelated jitter: dual-Dirac Dj below 0"),
    ("PCIe_8GT/Base", "PWJ Dj", "BUJ", "bounded uncorrelated jitter: dual-Dirac Dj below 0"),
    # The base test takes the pattern's data-dependent jitter out of the
    # edges as captured, so it measures with the spread off: a spread capture
    # is refused, the spread named ("*": every limit of the run).
    ("PCIe_8GT/Base", "*", "SSC", "measured with the spread off: refused, naming the spread"),
    # Named in the README's Limits with its figures.
    ("PCIe_8GT/TX_CTLE_DFE", "Tj", "rate -8000",
     "a capture slower than the template's unit interval allows (which fails it) is equalised "
     "on the template's UI: its Tj is no measurement"),
]


# ---------------------------------------------------------------- limits

class Limit:
    """One limit: kind max, min or window (lo, hi); the page's sentence name."""

    def __init__(self, key, sentence, kind, value, band, unit="", scale=1.0):
        self.key, self.sentence, self.kind, self.value = key, sentence, kind, value
        self.band, self.unit, self.scale = band, unit, scale  # row figure x scale: limit's unit

    def outside(self, v):
        if self.kind == "max":
            return not v <= self.value
        if self.kind == "min":
            return not v >= self.value
        return not self.value[0] <= v <= self.value[1]

    def ratio(self, truth):
        if self.kind == "max":
            return truth / self.value
        if self.kind == "min":
            return self.value / truth if truth > 0 else math.inf
        lo, hi = self.value
        return abs(truth - 0.5 * (lo + hi)) / (0.5 * (hi - lo))

    def text(self):
        if self.kind == "none":
            return ""
        if self.kind == "window":
            return f"{self.value[0]:g}..{self.value[1]:g}{self.unit}"
        return ("<= " if self.kind == "max" else ">= ") + f"{self.value:g}{self.unit}"


def expected(limit, truth):
    r = limit.ratio(truth)
    if r <= limit.band[0]:
        return "pass", r
    if r >= limit.band[1]:
        return "fail", r
    return "-", r


# ---------------------------------------------------------------- truth

def si(v):
    """A siggen number (100p, 3G, 0.5) as a float."""
    if isinstance(v, (int, float)):
        return float(v)
    m = re.fullmatch(r"([-+0-9.eE]+)([pnumkMG]?)", v)
    scale = {"": 1, "p": 1e-12, "n": 1e-9, "u": 1e-6, "m": 1e-3, "k": 1e3, "M": 1e6, "G": 1e9}
    return float(m.group(1)) * scale[m.group(2)]


def ddj_pp(path, ui_s):
    """Data-dependent jitter peak-to-peak of a capture made without random,
    periodic and bounded uncorrelated jitter, rate offset or spread: its
    output crossings against the nominal grid (ISI, de-emphasis, channel, DCD)."""
    times = [float(x) for x in open(path).read().split()]
    if len(times) < 2:
        return 0.0
    t0 = times[0]
    tie = [t - t0 - round((t - t0) / ui_s) * ui_s for t in times]
    return max(tie) - min(tie)


def edge_noise_rms(args):
    """Additive noise seen as timing jitter on a linear edge (the 20-80 % time
    spans 0.6 of the swing)."""
    noise = si(args.get("noise", 0))
    if noise <= 0:
        return 0.0
    rise = si(args.get("rise", "20p"))
    swing = si(args.get("swing", 0.8))
    return noise * rise / (0.6 * swing) if swing > 0 else 0.0


# ---------------------------------------------------------------- judging

def data_limits(c, truth, ddj):
    """(limit, truth figure, report column) of a data-road cell."""
    t, a = c.template, c.args
    ui_s = t.ui_s
    rj = math.hypot(si(a.get("rj", 0)), edge_noise_rms(a))
    pj = si(a.get("pj", 0))
    pjf = si(a.get("pj-freq", 0))
    buj = si(a.get("dj", 0))
    pj_seen = t.pj_seen(pj, pjf) if pj else 0.0
    tj = (ddj + buj + 2 * pj_seen + 2 * Q_BER12 * rj) * 1e12
    ppm = si(a.get("ppm", 0))
    out = []
    ui_limit = Limit("UI", "Mean Unit Interval", "window", (-300, 300), STATISTICAL, " ppm")
    if t is not TSSC:
        out.append((ui_limit, ppm, None))
    swing = si(a.get("swing", 0.8))
    clean_levels = "pole1" not in a and "noise" not in a
    if t is T25:
        n = max(2, truth.get("edges", 2))
        pp = (ddj + buj + 2 * pj_seen + 2 * rj * math.sqrt(2 * math.log(n))) * 1e12
        out.append((Limit("Max pp", "Max Peak to Peak Jitter", "max", 100, STATISTICAL, " ps"),
                    pp, "Max Peak-to-Peak Jitter"))
        out.append((Limit("Max median-peak", "Max Median to Peak Jitter", "max", 50, STATISTICAL,
                          " ps"), pp / 2, "Max Median-to-Peak Jitter"))
    if t in (T5, T8C, T8T):
        out.append((Limit("Tj", "Total Jitter at BER of 10E-12", "max",
                          50 if t is T5 else 83.75, STATISTICAL, " ps"), tj, "Tj@E-12"))
    if t in (T25, T5) and clean_levels:
        out.append((Limit("Max transition V", "Maximum Transition Eye Voltage", "max", 0.6,
                          DIRECT, " V"), truth["peak_high_v"], "Max Transition Voltage"))
        out.append((Limit("Transition eye", "Minimum Transition Eye Voltage Margin Above Eye",
                          "min", 0.4, DIRECT, " V"), truth["peak_high_v"], None))
        out.append((Limit("Non-transition eye",
                          "Minimum Non Transition Eye Voltage Margin Above Eye", "min",
                          0.2525 if t is T25 else 0.2524, DIRECT, " V"),
                    truth["level_high_v"], None))
    if t in (T8C, T8T):
        # The equalised eye is at most the swing (the reference CTLE's gain is
        # at most 1); without a channel it is at least the lowest DC gain's share.
        lim = Limit("Eye height", "Margin Above Eye", "min", 0.034, DIRECT, " V")
        if swing <= 0.034 / DIRECT[1]:
            out.append((lim, swing, None))
        elif "pole1" not in a and "noise" not in a:
            out.append((lim, 0.251189 * swing, None))
    if t is T8B:
        rj_pw = math.sqrt(2) * rj
        pw_pj = 2 * pj * abs(math.sin(math.pi * pjf * ui_s)) if pj else 0.0
        out += [
            (Limit("TIE Tj", "Uncorrelated TIE Tj", "max", 31.25, STATISTICAL, " ps"),
             (buj + 2 * pj_seen + 2 * Q_BER12 * rj) * 1e12, "Uncorrelated TIE Tj@E-12"),
            (Limit("TIE Dj", "Uncorrelated TIE Dj_dd", "max", 12, STATISTICAL, " ps"),
             (buj + 2 * pj_seen) * 1e12, "Uncorrelated TIE Dj_dd"),
            (Limit("PWJ Tj", "Uncorrelated PWJ Tj", "max", 24, STATISTICAL, " ps"),
             (2 * buj + 2 * pw_pj + 2 * Q_BER12 * rj_pw) * 1e12, "Uncorrelated PWJ Tj@E-12"),
            (Limit("PWJ Dj", "Uncorrelated PWJ Dj_dd", "max", 10, STATISTICAL, " ps"),
             (2 * buj + 2 * pw_pj) * 1e12, "Uncorrelated PWJ Dj_dd"),
            (Limit("DDj", "DDj", "max", 15, STATISTICAL, " ps"), ddj * 1e12, "DDj"),
        ]
        if "noise" not in a:
            out.append((Limit("VTx", "VTx", "window", (0.8, 1.2), DIRECT, " V"), swing,
                        "VTx no EQ"))
    if t is TSSC:
        d = si(a.get("ssc", 0))
        f = si(a.get("ssc-freq", 0))
        out += [(Limit("SSC rate", "SSC Modulation Rate", "window", (30e3, 33e3), STATISTICAL,
                       " Hz", 1e3), f, "SSC Modulation Rate (KHz)"),
                (Limit("SSC trough", "SSC Frequency Deviation Trough", "window", (-5300, -3700),
                       STATISTICAL, " ppm"), -d + ppm, ["SSC Frequency Deviation Min Trough (ppm)",
                                  "SSC Frequency Deviation Max Trough (ppm)"]),
                (Limit("SSC peak", "SSC Frequency Deviation Peak", "window", (-300, 300),
                       STATISTICAL, " ppm"), ppm, ["SSC Frequency Deviation Min Peak (ppm)",
                             "SSC Frequency Deviation Max Peak (ppm)"])]
    return out


# Preset -> ((reference, (lo, hi)) of the preshoot or None, the same of the
# de-emphasis), dB: each ratio is taken against a reference preset's level.
PRESET_LIMITS = {
    0: (None, (4, (-7.5, -4.5))), 1: (None, (4, (-4.5, -2.5))), 2: (None, (4, (-5.9, -2.9))),
    3: (None, (4, (-3.5, -1.5))), 4: (None, None), 5: ((4, (0.9, 2.9)), None),
    6: ((4, (1.5, 3.5)), None), 7: ((2, (2.5, 4.5)), (5, (-7.5, -4.5))),
    8: ((3, (2.5, 4.5)), (6, (-4.5, -2.5))), 9: ((4, (2.5, 4.5)), None),
    10: (None, (4, (-11.0, -8.0))),
}


def preset_limits(c, set_truth):
    """The preset road's figures as it defines them: 20 log10 of the steady
    (low-frequency) level of the preset against its reference's."""
    p = c.args["preset"]
    ps, de = PRESET_LIMITS[p]
    vb = lambda q: set_truth[q]["level_high_v"]
    out = []
    if ps:
        out.append((Limit("Preshoot", None, "window", ps[1], STATISTICAL, " dB"),
                    20 * math.log10(vb(ps[0]) / vb(p)), "Preshoot (dB)"))
    if de:
        out.append((Limit("De-emphasis", None, "window", de[1], STATISTICAL, " dB"),
                    20 * math.log10(vb(p) / vb(de[0])), "De-emphasis (dB)"))
    return out


def lf_limits(c, truth):
    a = c.args
    high, low = si(a.get("high", 0)), si(a.get("low", 0))
    rise = si(a.get("rise", "2n"))
    out = []
    if c.template is TLFPS:
        period = si(a["lfps-period"]) * 1e9
        burst = si(a["burst"]) * 1e6
        out += [
            (Limit("Vpp", "Peak-Peak", "window", (0.8, 1.2), STATISTICAL, " V"), high - low,
             ["Min Amplitude (V)", "Max Amplitude (V)"]),
            (Limit("Period", "Period", "window", (20, 100), STATISTICAL, " ns"), period,
             ["Min Period (ns)", "Max Period (ns)"]),
            (Limit("Burst", "Burst Time", "window", (0.6, 1.4), STATISTICAL, " us"), burst,
             ["Min Burst Time (us)", "Max Burst Time (us)"]),
            (Limit("Repeat", "Repeat Time", "window", (6, 14), STATISTICAL, " us"),
             burst + si(a["idle"]) * 1e6, ["Min Repeat time (us)", "Max Repeat time (us)"]),
            (Limit("Duty", "Duty Cycle", "window", (40, 60), STATISTICAL, " %"),
             100 * si(a["duty"]), ["Min Duty Cycle", "Max Duty Cycle"]),
            (Limit("Rise", "Rise Time", "max", 4, DIRECT, " ns", 1e-3), rise * 1e9,
             ["Rise Time (ps)", "Fall Time (ps)"]),
            (Limit("Bursts", None, "min", 4, (1.0, 1.0001), ""), si(a["bursts"]), None),
        ]
    else:
        bit = si(a["pwm-bit"]) * 1e9
        out += [
            (Limit("Bit duration", "Bit Duration", "window", (111.1, 333.3), STATISTICAL, " ns"),
             bit, ["Min Bit Duration (ns)", "Max Bit Duration (ns)"]),
            (Limit("Ratio", "Transmit Ratio", "window", (1.5, 4.0), STATISTICAL, ""),
             si(a["pwm-ratio"]), ["Min Transmit Ratio", "Max Transmit Ratio"]),
            (Limit("Rise", "Rise", "max", 5, DIRECT, " ns", 1e-3), rise * 1e9,
             ["Rise Time (ps)", "Fall Time (ps)"]),
        ]
    return out


# ---------------------------------------------------------------- running

def page_sentences(folder):
    """Every '<name> Passes|Fails Corvane Limits' of the run's pages, and the
    overall result line."""
    found, overall = [], ""
    for f in sorted(os.listdir(folder)):
        if not f.endswith(".html"):
            continue
        text = html.unescape(re.sub(r"<[^>]+>", "\n", open(os.path.join(folder, f)).read()))
        for line in text.splitlines():
            # A failing line goes on to name the bound it crossed.
            m = re.search(r"([A-Za-z][A-Za-z0-9 /()\-_.]*?) (Passes|Fails) Corvane Limits[!:]", line)
            if m:
                found.append((m.group(1).strip(), m.group(2) == "Passes"))
        m = re.search(r"Overall Corvane Result:\s*(\w+)", text)
        if m:
            overall = m.group(1)
    return found, overall


def read_row(path, first_column_match=None):
    if not os.path.exists(path):
        return {}
    lines = open(path).read().splitlines()
    if len(lines) < 2:
        return {}
    head = lines[0].split("\t")
    for line in lines[1:]:
        cells = line.split("\t")
        row = dict(zip(head, cells))
        if first_column_match is None or first_column_match in row.get("File Name", ""):
            return row
    return {}


def siggen_args(args):
    out = []
    for k, v in args.items():
        out += [f"--{k}"] if v is None else [f"--{k}", str(v)]
    return out


def run_cell(c, tools, work):
    folder = os.path.join(work, f"cell{c.id:04d}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"), TZ="UTC")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    gen = lambda args, base: subprocess.run(
        [tools.siggen] + siggen_args(args) + ["--out", os.path.join(folder, base)],
        check=True, capture_output=True, text=True, timeout=600)
    t = c.template
    res = {"cell": c, "ddj": 0.0}
    try:
        if t.road == "preset":
            # The whole set (each preset is measured against its reference
            # presets), the cell's preset made again with the cell's changes.
            p = c.args["preset"]
            subprocess.run([tools.siggen, "--preset-set", "gen3", "--lane", "3", "--out",
                            os.path.join(folder, "tx")], check=True, capture_output=True,
                           timeout=600)
            changes = {k: v for k, v in c.args.items() if k != "preset"}
            truth_path = os.path.join(folder, f"tx_P{p}_truth.txt")
            if changes:
                set_truth = read_truth(truth_path)
                dt = set_truth["sample_interval_s"]
                a = {"ui": "125p", "dt": f"{dt!r}", "rise": f"{0.3 * dt!r}",
                     "first-edge": f"{62.5e-12 + 0.5 * dt!r}", "swing": 0.8,
                     "pattern": "compliance", "preset": p, "lane": 3,
                     "bits": int(set_truth["bits"]), "seed": int(set_truth["seed"])}
                a.update(changes)
                gen(a, f"tx_P{p}_d_")
                os.replace(os.path.join(folder, f"tx_P{p}_d__truth.txt"), truth_path)
            res["truth"] = read_truth(truth_path)
            res["set_truth"] = {q: read_truth(os.path.join(folder, f"tx_P{q}_truth.txt"))
                                for q in range(11)}
            res["row_match"] = f"tx_P{p}_d_"
            cmd = ["/SM", "/P", "/d", folder, "/s"]
            report = os.path.join(folder, "preset_results.txt")
        elif t.road == "lf":
            gen({**c.args, "pair": None, "no-diff": None}, "cap")
            res["truth"] = read_truth(os.path.join(folder, "cap_truth.txt"))
            cmd = ["/SM", "/f", "/d", folder, "/p", "cap_p.swf", "/n", "cap_n.swf",
                   "/t", t.name, "/o", "report.txt"]
            report = os.path.join(folder, "report.txt")
        else:
            gen(c.args, "cap")
            res["truth"] = read_truth(os.path.join(folder, "cap_truth.txt"))
            clean = {k: v for k, v in c.args.items()
                     if k not in ("rj", "pj", "pj-freq", "dj", "ssc", "ssc-freq", "ssc-shape",
                                  "ppm", "noise")}
            clean["bits"] = min(int(clean["bits"]), 40000)
            subprocess.run([tools.siggen] + siggen_args(clean) + [
                "--output-crossings", "--out", os.path.join(folder, "clean")],
                check=True, capture_output=True, timeout=600)
            res["ddj"] = ddj_pp(os.path.join(folder, "clean_output_crossings.txt"), t.ui_s)
            for f in os.listdir(folder):
                if f.startswith("clean"):
                    os.remove(os.path.join(folder, f))
            cmd = ["/SM", "/f", "/d", folder, "/s", "cap.swf", "/t", t.name, "/o", "report.txt"]
            report = os.path.join(folder, "report.txt")
        start = time.time()
        proc = subprocess.run([tools.corvane] + cmd, env=env, capture_output=True, text=True,
                              timeout=1800)
        res["seconds"] = time.time() - start
        res["rc"] = proc.returncode
        res["row"] = read_row(report, res.get("row_match"))
        res["sentences"], res["overall"] = page_sentences(folder)
        log = os.path.join(folder, "Corvane_ErrorLog.txt")
        res["log"] = open(log, errors="replace").read() if os.path.exists(log) else ""
    except (subprocess.SubprocessError, OSError) as e:
        res["error"] = str(e)
    if not tools.keep:
        shutil.rmtree(folder, ignore_errors=True)
    return res


def judge(res):
    """Rows of (limit, truth, figure, observed, expected, ratio, false, known)."""
    c = res["cell"]
    t = c.template
    if "error" in res:
        return "error", [], res["error"]
    truth = res["truth"]
    row = res["row"]
    verdict = row.get("Pass / Fail", "") or "none"
    if t.road == "preset":
        limits = preset_limits(c, res["set_truth"])
    elif t.road == "lf":
        limits = lf_limits(c, truth)
    else:
        limits = data_limits(c, truth, res["ddj"])
    out = []
    refused = verdict not in ("Pass", "Fail")
    judged = [(lim, tv, columns, *expected(lim, tv)) for lim, tv, columns in limits]
    # A capture the template must not pass may be refused.
    legal = not any(e == "fail" for _, _, _, e, _ in judged)
    failing_named = [n for n, ok in res["sentences"] if not ok]
    for lim, tv, columns, exp, ratio in judged:
        cols = [columns] if isinstance(columns, str) else (columns or [])
        figures = [row.get(col, "") for col in cols]
        values = []
        for f in figures:
            try:
                values.append(float(f) * lim.scale)
            except ValueError:
                pass
        named = [ok for name, ok in res["sentences"]
                 if lim.sentence and lim.sentence.lower() in name.lower()]
        if lim.key == "Bursts":
            # The burst count has no figure: the run names too few bursts.
            said = verdict + " " + " ".join(n for n, _ in res["sentences"])
            obs = "fail" if "Not enough bursts" in said else "pass"
        elif refused:
            obs = "refused"
        elif named and t.road != "preset":
            obs = "pass" if all(named) else "fail"
        elif verdict == "Pass":
            obs = "pass"
        elif values:
            # A failing run without the limit's own sentence: its figure
            # against the template's limit says whether it failed on it.
            obs = "fail" if any(lim.outside(v) for v in values) else "pass"
        else:
            obs = "pass" if failing_named else "fail"
        false = ""
        if exp == "pass" and obs == "fail":
            false = "false fail"
        elif exp == "pass" and obs == "refused" and legal:
            false = "refused"
        elif exp == "fail" and obs == "pass":
            false = "false pass"
        known = ""
        if false:
            for tn, key, text, reason in ALLOWED:
                if tn == t.name and key in (lim.key, "*") and text in c.axis:
                    known = reason
        out.append({"limit": lim, "truth": tv, "figure": " / ".join(figures), "observed": obs,
                    "expected": exp, "ratio": ratio, "false": false, "known": known})
    overall = res.get("overall", "")
    # A refusal in the row beside a failing page agrees: neither passes, and
    # the page names the refusal's cause among its failing lines.
    if overall and overall != verdict and not (refused and overall == "Fail"):
        out.append({"limit": Limit("page vs row", None, "none", 0, STATISTICAL), "truth": math.nan,
                    "figure": f"page {overall}, row {verdict}", "observed": overall.lower(),
                    "expected": verdict.lower(), "ratio": math.nan,
                    "false": "page disagrees", "known": ""})
    # A failing verdict that no judged limit explains on a legal capture.
    if verdict == "Fail" and out and all(r["expected"] == "pass" for r in out) \
            and not any(r["false"] for r in out):
        failing = [n for n, ok in res["sentences"] if not ok]
        out.append({"limit": Limit("other", None, "none", 0, STATISTICAL), "truth": math.nan,
                    "figure": ", ".join(failing) or "(no limit named)", "observed": "fail",
                    "expected": "-", "ratio": math.nan, "false": "", "known": ""})
    return verdict, out, ""


# ---------------------------------------------------------------- document

def fmt(v):
    if isinstance(v, str):
        parts = v.split(" / ")
        try:
            return " / ".join(fmt(float(x)) for x in parts)
        except ValueError:
            return v
    if v is None or (isinstance(v, float) and math.isnan(v)):
        return ""
    a = abs(v)
    if a != 0 and (a < 1e-3 or a >= 1e5):
        return f"{v:.3g}"
    return f"{v:.4g}"


def ratio_text(r):
    return "" if math.isnan(r) else f"{r:.2f}"


def document(results, command, seconds, jobs):
    lines = ["# Verdict sweep", "",
             f"Generated by `{command}` (`cmake --build build/release --target "
             f"verdict_sweep_doc`); do not edit. {len(results)} captures, "
             f"{seconds / 60:.1f} minutes with {jobs} runs at once.", "",
             "Each shipped template runs headless (`corvane /SM /f /d DIR /s CAPTURE /t "
             "TEMPLATE /o report.txt`; the preset road `/SM /P /d DIR /s`; LFPS and PWM as a "
             "P/N pair) on `corvane-siggen` captures a transmitter of its rate can give. "
             "Each judged limit's verdict (the page's sentence for it, else the row's "
             "verdict) is set beside the truth's: a figure whose truth lies at most 0.75 of "
             "its limit must pass, at 1.33 or more it must fail on that limit (levels and "
             "durations read directly: 0.9 and 1.1); between them nothing is judged (`-`). "
             "For a minimum limit the ratio is limit / truth; for a window, the distance "
             "from its centre over its half-width.", "",
             "Truth: the generator's truth file; the data-dependent jitter (ISI, "
             "de-emphasis, channel pole, DCD) is the peak-to-peak of the output crossings "
             "of the same capture made without random, periodic and bounded uncorrelated "
             "jitter, rate offset, spread or noise (`--output-crossings`). Tj = DDJ + BUJ + "
             "2 PJ |H(f)| + 2 x 7.03 x RJ, RJ including additive noise over the edge slope. "
             "H is the clock recovery the sweep takes as the standard's reference: "
             "first order 1.5 MHz at 2.5 GT/s, second order 10 MHz (damping 0.707) at 5 and "
             "8 GT/s; spread-spectrum clocking is no jitter. The 2.5 GT/s peak-to-peak "
             "takes RJ as 2 sqrt(2 ln N) sigma over the N edges. The unit interval's limit "
             "is the standard's +/-300 ppm, spread aside, on every PCIe template.", "",
             "Marks: **FALSE PASS**, **FALSE FAIL**, **REFUSED** (a legal capture not "
             "measured); *known* when the allow-list in the tool names the method limit.", ""]
    counts = {}
    for verdict, rows, err, res in results:
        for r in rows:
            if r["false"]:
                k = (res["cell"].template.name, r["limit"].key, r["false"], bool(r["known"]))
                counts[k] = counts.get(k, 0) + 1
    lines += ["## False verdicts", ""]
    if not counts:
        lines += ["None.", ""]
    else:
        lines += ["| template | limit | kind | cells | known |", "|---|---|---|---|---|"]
        for (tn, key, kind, known), n in sorted(counts.items()):
            lines.append(f"| {tn} | {key} | {kind} | {n} | {'yes' if known else ''} |")
        lines.append("")
    lines += ["## Allow-list", "",
              "False verdicts the method gives by its nature, not mended; `--check` lets "
              "them through.", "", "| template | limit | capture axis | reason |",
              "|---|---|---|---|"]
    lines += [f"| {tn} | {key} | {text} | {reason} |" for tn, key, text, reason in ALLOWED]
    lines += ["", "## Cells", "",
              "| # | template | capture | verdict | limit | limit value | truth | ratio | "
              "figure | page | expected | |", "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for verdict, rows, err, res in results:
        c = res["cell"]
        cap = f"{c.axis}: `{' '.join(siggen_args(c.args))}`"
        if err:
            lines.append(f"| {c.id} | {c.template.name} | {cap} | error | | | | | | | | {err} |")
            continue
        first = True
        for r in rows:
            mark = ""
            if r["false"]:
                mark = f"**{r['false'].upper()}**" + (f" *known: {r['known']}*" if r["known"] else "")
            lead = f"| {c.id} | {c.template.name} | {cap} | {verdict} " if first else "| | | | "
            first = False
            lines.append(f"{lead}| {r['limit'].key} | {r['limit'].text()} | "
                         f"{fmt(r['truth'])} | {ratio_text(r['ratio'])} | "
                         f"{fmt(r['figure'])} | {r['observed']} | {r['expected']} | {mark} |")
        if not rows:
            lines.append(f"| {c.id} | {c.template.name} | {cap} | {verdict} | | | | | | | | |")
    return "\n".join(lines) + "\n"


class Tools:
    pass


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--corvane", required=True)
    ap.add_argument("--siggen", required=True)
    ap.add_argument("--out", help="the table (Markdown); none: a summary only")
    ap.add_argument("--subset", action="store_true", help="the CI grid")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--work", help="folder for the captures (default a temporary one)")
    ap.add_argument("--keep", action="store_true", help="keep each cell's folder")
    ap.add_argument("--only", help="cells whose template or axis holds this text")
    ap.add_argument("--check", action="store_true",
                    help="exit 1 on a false verdict outside the allow-list")
    opt = ap.parse_args()
    tools = Tools()
    tools.siggen = os.path.abspath(opt.siggen)
    tools.keep = opt.keep
    cells = grid(not opt.subset)
    if opt.only:
        cells = [c for c in cells if opt.only in c.template.name or opt.only in c.axis]
    start = time.time()
    with tempfile.TemporaryDirectory(prefix="corvane_sweep_") as tmp:
        work = os.path.abspath(opt.work) if opt.work else tmp
        os.makedirs(work, exist_ok=True)
        # The program from a folder of its own: it makes its folder current.
        program = os.path.join(work, "program")
        shutil.rmtree(program, ignore_errors=True)
        src = os.path.dirname(os.path.abspath(opt.corvane))
        os.makedirs(program)
        shutil.copy2(opt.corvane, program)
        shutil.copytree(os.path.join(src, "templates"), os.path.join(program, "templates"))
        tools.corvane = os.path.join(program, os.path.basename(opt.corvane))
        for t in {c.template for c in cells if hasattr(c.template, "derived")}:
            shipped, section, line = t.derived
            text = open(os.path.join(program, "templates", shipped + ".dat")).read()
            text = text.replace(section + "\n", section + "\n" + line + "\n", 1)
            os.makedirs(os.path.dirname(os.path.join(program, "templates", t.name)), exist_ok=True)
            with open(os.path.join(program, "templates", t.name + ".dat"), "w") as f:
                f.write(text)
        results = []
        with concurrent.futures.ThreadPoolExecutor(max(1, opt.jobs)) as pool:
            futures = [pool.submit(run_cell, c, tools, work) for c in cells]
            for n, f in enumerate(futures):
                res = f.result()
                verdict, rows, err = judge(res)
                results.append((verdict, rows, err, res))
                bad = [r for r in rows if r["false"]]
                tag = "; ".join(f"{r['false']} {r['limit'].key}" + (" (known)" if r["known"] else "")
                                for r in bad)
                print(f"[{n + 1}/{len(cells)}] {res['cell'].template.name} {res['cell'].axis}: "
                      f"{verdict} {res.get('seconds', 0):.1f} s {err} {tag}", file=sys.stderr,
                      flush=True)
    seconds = time.time() - start
    command = "tools/verdict-sweep/verdict_sweep.py" + (" --subset" if opt.subset else "") + \
        (f" --only '{opt.only}'" if opt.only else "")
    if opt.out:
        with open(opt.out, "w") as f:
            f.write(document(results, command, seconds, opt.jobs))
    unexplained = [(res["cell"], r) for _, rows, _, res in results for r in rows
                   if r["false"] and not r["known"]]
    errors = [res["cell"] for _, _, err, res in results if err]
    print(f"{len(results)} cells in {seconds:.0f} s; {len(unexplained)} false verdicts outside "
          f"the allow-list; {len(errors)} cells could not run", file=sys.stderr)
    for c, r in unexplained:
        print(f"  #{c.id} {c.template.name} {c.axis}: {r['false']} on {r['limit'].key} "
              f"(truth {fmt(r['truth'])}, figure {fmt(r['figure'])}, limit {r['limit'].text()})",
              file=sys.stderr)
    if opt.check and (unexplained or errors):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
