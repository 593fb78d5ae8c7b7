#!/usr/bin/python3
"""The verdict sweep: does each shipped template pass a good transmitter and
fail a bad one?

    verdict_sweep.py --corvane CORVANE --siggen SIGGEN [--subset] [--random N]
                     [--seed S] [--jobs N] [--out verdict-sweep.md] [--work DIR] [--cache DIR]
                     [--check] [--only TEXT] [--break TEMPLATE:[SECTION]KEY=VALUE]
    verdict_sweep.py --corvane ... --siggen ... --template T --args 'SIGGEN ARGS'

For every shipped template and road a grid of generated captures, and random
ones drawn over every axis at once (sweep_random.py), runs through `corvane`
headless. Each judged limit's truth (from the generator) says whether it must
pass (at most PASS of its limit) or fail (FAIL or more); the program's verdict
on it is its own line, on the page or in the log. A legal capture that fails
any line or is refused, a must-fail limit that passes or is refused without
naming its cause, and a failing run without a line for a judged limit are
false verdicts.

--check exits 1 on a false verdict that the allow-list below does not name;
--subset runs the grid that CI runs; --args judges one capture alone (each
cell's line gives that command); --break runs on a copy of the templates with
one key changed, which the oracle's own test uses."""
import argparse
import concurrent.futures
import hashlib
import html
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# The truth file's reader is the sample runner's.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
from run_sample import read_truth  # noqa: E402
from sweep_grid import (EQ, T5, T8B, T8C, T8P, T8T, T25, TLFPS, TPWM, TSSC, Cell,  # noqa: E402
                        grid)
from sweep_grid import (BASE_DDJ, BASE_DJ, BASE_PWJ_DJ, BASE_TJ, DIRECT, MP_25,  # noqa: E402
                        PP_25, RATE, SPREAD_BAND, STATISTICAL, TIMING, TJ_5, TJ_8,
                        TJ_PJ, TJ_PJ_5, PP_25_DJ)
from sweep_random import finish, random_cells  # noqa: E402

Q_BER12 = 7.03  # two-sided Q of a 1e-12 bit error ratio, as the templates


# Known limits of the method, not mended: (template, limit, text in the cell's
# axis) -> reason. A false verdict that matches one is shown, marked "known".
ALLOWED = [
    # Bounded uncorrelated jitter has no spectral line to cut: the separation
    # counts it as random and extrapolates it to the BER.
    ("PCIe_5GT/TX_Jitter", "Tj", "BUJ", "bounded uncorrelated jitter extrapolated as random"),
    ("PCIe_8GT/TX_CTLE_DFE", "Tj", "BUJ", "bounded uncorrelated jitter extrapolated as random"),
    ("Sweep/TX_CTLE_DFE_TDCDR", "Tj", "BUJ", "bounded uncorrelated jitter extrapolated as random"),
    ("Sweep/TX_CTLE_DFE_WINDOWED_SHORT", "Tj", "BUJ",
     "bounded uncorrelated jitter extrapolated as random"),
    ("Sweep/TX_CTLE_DFE_WINDOWED", "Tj", "BUJ", "bounded uncorrelated jitter extrapolated as random"),
    ("Sweep/TX_CTLE_DFE_TDCDR_WINDOWED", "Tj", "BUJ",
     "bounded uncorrelated jitter extrapolated as random"),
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
    # The largest rise time over a burst's edges takes each noisy edge's
    # timing error with it (README Limits).
    ("MPHY/PWM_G1", "Rise", "noise", "the largest rise over noisy edges reads their noise too"),
]


# ---------------------------------------------------------------- limits

class Limit:
    """One limit: kind max, min or window (lo, hi); the page's (or log's) lines
    that give the program's verdict on it, by their exact names; what a
    refusal must name to stand for this limit's failure (a pattern, or None:
    no refusal does)."""

    def __init__(self, key, lines, kind, value, band, unit="", refusal=None):
        self.key, self.kind, self.value, self.band, self.unit = key, kind, value, band, unit
        self.lines = [lines] if isinstance(lines, str) else list(lines or [])
        self.refusal = refusal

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
    """pass, fail or - (not judged), and the ratio. A truth given as a pair
    bounds the figure: both ends must lie on the same side."""
    if truth is None:
        return "-", math.nan
    ends = truth if isinstance(truth, tuple) else (truth,)
    ratios = [limit.ratio(v) for v in ends]
    if limit.kind == "window" and len(ends) == 2 and \
            min(ends) <= 0.5 * sum(limit.value) <= max(ends):
        # A range across the window's centre may read anywhere in it: both
        # ends outside on opposite sides say nothing about the figure.
        return "-", max(ratios)
    if max(ratios) <= limit.band[0]:
        return "pass", max(ratios)
    if min(ratios) >= limit.band[1]:
        return "fail", min(ratios)
    return "-", max(ratios)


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

RATE_CAUSE = r"unit interval|rate|ppm"
SPREAD = r"spread|SSC|modulation"
UPPER_RAIL, LOWER_RAIL = "Maximum Transition Eye Voltage", "Minimum Transition Eye Voltage"
MARGIN = "Minimum {} Eye Voltage Margin {} Eye"


def eye_levels(truth):
    """The transmitter's eye levels from its FIR taps (no channel): the
    transition eye's inner and outer top, the non-transition eye's."""
    half = 0.5 * truth["swing_v"]
    cp, cm, cq = truth["eq_c_pre"], truth["eq_c_main"], truth["eq_c_post"]
    off = truth.get("offset_v", 0.0)
    return {"t_inner": off + half * (cm + cq - abs(cp)), "t_outer": off + half * (abs(cp) + cm + cq),
            "n_inner": off + half * (cm - cq - abs(cp)), "n_outer": off + half * (abs(cp) + cm - cq)}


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
    if t is not TSSC:
        # Periodic jitter moves a record's mean unit interval by its phase's
        # change over the record: at most 2 A / T, and its slope 2 pi f A.
        span = si(a.get("bits", 1)) * ui_s
        wander = min(2 * math.pi * pjf * pj, 2 * pj / span) * 1e6 if pj and span > 0 else 0.0
        depth = si(a.get("ssc", 0))
        spread = depth and t in (T25, T5) + EQ
        # Under a spread the carrier is the profile's top, judged on its own line.
        ui_lines = ["Mean Unit Interval"] + (["Spread Top (Carrier) Rate"] if spread else [])
        out.append((Limit("UI", ui_lines, "window", (-300, 300), RATE, " ppm",
                          RATE_CAUSE), (ppm - wander, ppm + wander) if wander else ppm, None))
        if spread:
            # A spread's trough, on a clock at its carrier: at most the
            # deepest legal one, 5000 ppm below a clock 300 ppm slow.
            out.append((Limit("Spread trough", ["Mean Unit Interval", "Spread Trough Rate"],
                              "max", 5300, RATE, " ppm", RATE_CAUSE + "|" + SPREAD),
                        depth - ppm, None))
    swing = si(a.get("swing", 0.8))
    clean_levels = "pole1" not in a and "noise" not in a
    pp = 0.0
    if t is T25:
        # Peak-to-peak over each 250-UI analysis window, the worst window
        # kept: random jitter spans between a window's edges' range and the
        # whole record's.
        n = max(2, truth.get("edges", 2))
        n_window = max(2, 250 * n / max(truth.get("bits", n), 1))
        fixed = ddj + buj + 2 * pj_seen
        pp_range = tuple((fixed + 2 * rj * math.sqrt(2 * math.log(k))) * 1e12
                         for k in (n_window, n))
        pp = pp_range[1]
        led = fixed * 1e12 >= 0.5 * pp
        out.append((Limit("Max pp", "Max Peak to Peak Jitter", "max", 100,
                          PP_25_DJ if led else PP_25, " ps"),
                    pp_range, "Max Peak-to-Peak Jitter"))
        out.append((Limit("Max median-peak", "Max Median to Peak Jitter", "max", 50, MP_25,
                          " ps"), tuple(v / 2 for v in pp_range), "Max Median-to-Peak Jitter"))
    if t in (T5,) + EQ:
        out.append((Limit("Tj", "Total Jitter at BER of 10E-12", "max",
                          50 if t is T5 else 83.75,
                          (TJ_PJ_5 if t is T5 else TJ_PJ) if 2 * pj_seen * 1e12 >= 0.5 * tj
                          else TJ_5 if t is T5 else TJ_8,
                          " ps"), tj,
                    "Tj@E-12"))
    if t in (T25, T5):
        nt_min = 0.2525 if t is T25 else 0.2524
        # Both rails of each eye, and its margins above and below (symmetric
        # levels). A channel pole leaves the levels unknown (not judged);
        # noise widens each extreme by up to 7 sigma.
        if "pole1" in a:
            outer = t_inner = n_outer = n_inner = None
        else:
            lv = eye_levels(truth)
            sigma = 7 * si(a.get("noise", 0))
            # The non-transition eye's span starts where a transition bit ends.
            outer = (lv["t_outer"], lv["t_outer"] + sigma)
            n_outer = (lv["n_outer"], lv["t_outer"] + sigma)
            t_inner = (lv["t_inner"] - sigma, lv["t_inner"])
            n_inner = (lv["n_inner"] - sigma, lv["n_inner"])
            # Jitter near or over its limit moves edges into the mask's span:
            # the margins are then no longer the levels'.
            # So does a slow edge: its half width (the 0-100 % time over two),
            # half the jitter and the distortion must stay off the mask's
            # flat top (0.3 UI at 2.5 GT/s; the 5 GT/s diamond's slopes).
            reach = 0.5 * si(a.get("rise", "20p")) / 0.6 + 0.5 * (pp if t is T25 else tj) * 1e-12 \
                + si(a.get("dcd", 0))
            if (pp / 100 if t is T25 else tj / 50) > 0.75 or \
                    reach > (0.25 if t is T25 else 0.35) * ui_s:
                t_inner = n_inner = None
        out += [
            (Limit("Max transition V", UPPER_RAIL, "max", 0.6, DIRECT, " V"), outer,
             "Max Transition Voltage"),
            (Limit("Min transition V", LOWER_RAIL, "max", 0.6, DIRECT, " V"), outer, None),
            (Limit("Max non-transition V", "Maximum Non Transition Eye Voltage", "max", 0.6,
                   DIRECT, " V"), n_outer, None),
            (Limit("Min non-transition V", "Minimum Non Transition Eye Voltage", "max", 0.6,
                   DIRECT, " V"), n_outer, None),
            (Limit("Transition eye", MARGIN.format("Transition", "Above"), "min", 0.4, DIRECT,
                   " V"), t_inner, None),
            (Limit("Transition eye below", MARGIN.format("Transition", "Below"), "min", 0.4,
                   DIRECT, " V"), t_inner, None),
            (Limit("Non-transition eye", MARGIN.format("Non Transition", "Above"), "min", nt_min,
                   DIRECT, " V"), n_inner, None),
            (Limit("Non-transition eye below", MARGIN.format("Non Transition", "Below"), "min",
                   nt_min, DIRECT, " V"), n_inner, None),
        ]
    if t in EQ:
        # The equalised eye is at most the swing (the reference CTLE's gain is
        # at most 1); without a channel it is at least the lowest DC gain's
        # share. Half of it against the mask's half height, above and below.
        half = None
        if swing <= 0.034 / DIRECT[1]:
            half = 0.5 * swing
        elif clean_levels:
            half = (0.5 * 0.251189 * swing, 0.5 * swing)
        if half is not None:
            # Each margin line also holds the margin under the rail: at most
            # 0.65 V past the mask's 0.017 V.
            for side in ("Above", "Below"):
                line = MARGIN.format("Transition", side)
                out += [(Limit(f"Eye {side.lower()}", line, "min", 0.017, DIRECT, " V"), half, None),
                        (Limit(f"Eye {side.lower()} rail", line, "max", 0.667, DIRECT, " V"), half,
                         None)]
        # The rails: the equalised peak lies between the lowest DC gain's
        # share of the swing and the swing, the DFE's 30 mV tap either way.
        if "noise" not in a:
            peak = (0.5 * 0.251189 * swing - 0.03, 0.5 * swing + 0.03)
            out += [(Limit("Upper rail", UPPER_RAIL, "max", 0.65, DIRECT, " V"), peak, None),
                    (Limit("Lower rail", LOWER_RAIL, "max", 0.65, DIRECT, " V"), peak, None)]
    if t is T8B:
        rj_pw = math.sqrt(2) * rj
        pw_pj = 2 * pj * abs(math.sin(math.pi * pjf * ui_s)) if pj else 0.0
        out += [
            (Limit("TIE Tj", "Uncorrelated TIE Tj", "max", 31.25, BASE_TJ, " ps"),
             (buj + 2 * pj_seen + 2 * Q_BER12 * rj) * 1e12, "Uncorrelated TIE Tj@E-12"),
            (Limit("TIE Dj", "Uncorrelated TIE Dj_dd", "max", 12, BASE_DJ, " ps"),
             (buj + 2 * pj_seen) * 1e12, "Uncorrelated TIE Dj_dd"),
            (Limit("PWJ Tj", "Uncorrelated PWJ Tj", "max", 24, BASE_TJ, " ps"),
             (2 * buj + 2 * pw_pj + 2 * Q_BER12 * rj_pw) * 1e12, "Uncorrelated PWJ Tj@E-12"),
            (Limit("PWJ Dj", "Uncorrelated PWJ Dj_dd", "max", 10, BASE_PWJ_DJ, " ps"),
             (2 * buj + 2 * pw_pj) * 1e12, "Uncorrelated PWJ Dj_dd"),
            (Limit("DDj", "DDj", "max", 15, BASE_DDJ, " ps"), ddj * 1e12, "DDj"),
        ]
        if "noise" not in a:
            out.append((Limit("VTx", "VTx Max Voltage", "window", (0.8, 1.2), DIRECT, " V"), swing,
                        "VTx no EQ"))
        if a.get("pattern") == "compliance":
            # The least record: ten whole repeats of the 780-UI pattern, a
            # shorter one refused naming the repeats it holds.
            out.append((Limit("Repeats", None, "min", 10, (1.0, 1.0001), "",
                              r"Not enough Unit Intervals.*whole repeats"),
                        float(int(si(a.get("bits", 0)) // 780)), None))
    if t is TSSC:
        d = si(a.get("ssc", 0))
        f = si(a.get("ssc-freq", 0))
        shape = a.get("ssc-shape", "tri")
        dfdt = (math.pi if shape == "sine" else 2.0) * d * f * 1e-6
        out += [(Limit("SSC rate", "SSC Modulation Rate", "window", (30e3, 33e3), SPREAD_BAND,
                       " Hz", SPREAD), f, "SSC Modulation Rate (KHz)"),
                (Limit("SSC trough", "SSC Frequency Deviation Trough", "window", (-5300, -3700),
                       SPREAD_BAND, " ppm", SPREAD), -d + ppm,
                 ["SSC Frequency Deviation Min Trough (ppm)",
                  "SSC Frequency Deviation Max Trough (ppm)"]),
                (Limit("SSC peak", "SSC Frequency Deviation Peak", "window", (-300, 300),
                       SPREAD_BAND, " ppm", SPREAD), ppm,
                 ["SSC Frequency Deviation Min Peak (ppm)",
                  "SSC Frequency Deviation Max Peak (ppm)"]),
                (Limit("SSC df/dt", "SSC df/dt", "max", 1250, STATISTICAL, " ppm/us", SPREAD), dfdt,
                 "SSC df/dt (ppm/us)")]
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
        out.append((Limit("Preshoot", f"P{p} Preshoot", "window", ps[1], STATISTICAL, " dB"),
                    20 * math.log10(vb(ps[0]) / vb(p)), "Preshoot (dB)"))
    if de:
        out.append((Limit("De-emphasis", f"P{p} De-emphasis", "window", de[1], STATISTICAL, " dB"),
                    20 * math.log10(vb(p) / vb(de[0])), "De-emphasis (dB)"))
    return out


def lf_limits(c, truth):
    a = c.args
    # The generator's levels when a cell gives none.
    level = 0.4 if c.template is TLFPS else 0.2
    high, low = si(a.get("high", level)), si(a.get("low", -level))
    rise = si(a.get("rise", "2n"))
    minmax = lambda name: [f"Min {name}", f"Max {name}"]
    edges = ["Rise Time", "Fall Time"]
    out = []
    if c.template is TLFPS:
        period = si(a["lfps-period"]) * 1e9
        burst = si(a["burst"]) * 1e6
        # Noise on each leg moves the differential's extremes by up to 7
        # sigma each way.
        spread = 2 * 7 * math.sqrt(2) * si(a.get("noise", 0))
        vpp = (high - low - spread, high - low + spread) if spread else high - low
        out += [
            (Limit("Vpp", ["Peak-Peak Min Voltage", "Peak-Peak Max Voltage"], "window", (0.8, 1.2),
                   DIRECT, " V"), vpp, ["Min Amplitude (V)", "Max Amplitude (V)"]),
            (Limit("Period", minmax("Period"), "window", (20, 100), TIMING, " ns"), period,
             ["Min Period (ns)", "Max Period (ns)"]),
            (Limit("Burst", minmax("Burst Time"), "window", (0.6, 1.4), TIMING, " us",
                   r"burst"), burst, ["Min Burst Time (us)", "Max Burst Time (us)"]),
            (Limit("Repeat", minmax("Repeat Time"), "window", (6, 14), TIMING, " us",
                   r"burst"), burst + si(a["idle"]) * 1e6,
             ["Min Repeat time (us)", "Max Repeat time (us)"]),
            (Limit("Duty", minmax("Duty Cycle"), "window", (40, 60), TIMING, " %"),
             100 * si(a["duty"]), ["Min Duty Cycle", "Max Duty Cycle"]),
            (Limit("Rise", edges, "max", 4, DIRECT, " ns"), rise * 1e9,
             ["Rise Time (ps)", "Fall Time (ps)"]),
            (Limit("Bursts", None, "min", 4, (1.0, 1.0001), "", r"Not enough bursts"),
             si(a.get("bursts", 3)), None),
            # The pair's common mode, peak to peak: a sine's twice its
            # amplitude. Noise and skew add to it by amounts not known here;
            # a flat one reads exactly 0, which the page gives no line.
            (Limit("CM", "Common Mode Voltage", "max", 0.1, DIRECT, " V"),
             None if si(a.get("noise", 0)) or si(a.get("skew", 0)) or not si(a.get("cm-ac", 0))
             else 2 * si(a.get("cm-ac", 0)), "Max CM AC (mV)"),
        ]
    else:
        bit = si(a["pwm-bit"]) * 1e9
        out += [
            (Limit("Bit duration", minmax("Bit Duration"), "window", (111.1, 333.3), TIMING,
                   " ns"), bit, ["Min Bit Duration (ns)", "Max Bit Duration (ns)"]),
            (Limit("Ratio", minmax("Transmit Ratio"), "window", (1.5, 4.0), TIMING, ""),
             si(a["pwm-ratio"]), ["Min Transmit Ratio", "Max Transmit Ratio"]),
            (Limit("Rise", edges, "max", 5, DIRECT, " ns"), rise * 1e9,
             ["Rise Time (ps)", "Fall Time (ps)"]),
            (Limit("Bursts", None, "min", 2, (1.0, 1.0001), "", r"Not enough bursts"),
             si(a.get("bursts", 2)), None),
        ]
        # Each level's magnitude, and the DIFF DC line's twice it; a level
        # under the 0.1 V a burst is found by is refused, naming that level.
        levels = sorted((abs(high), abs(low)))
        span = lambda k: (k * levels[0], k * levels[1]) if levels[0] != levels[1] else k * levels[0]
        out += [
            (Limit("Amplitude", minmax("Amplitude"), "window", (0.1, 0.5), DIRECT, " V",
                   r"0\.1 V"), span(1), ["Min Amplitude (V)", "Max Amplitude (V)"]),
            (Limit("DIFF DC", minmax("DIFF DC"), "window", (0.16, 0.5), DIRECT, " V",
                   r"0\.1 V"), span(2), ["Min DIFF DC (V)", "Max DIFF DC (V)"]),
            (Limit("Prepare", "Max Prepare Time", "max", 10000, DIRECT, " ns"),
             si(a.get("prepare", "2u")) * 1e9, "Max Prepare Time (ns)"),
        ]
    return out


# ---------------------------------------------------------------- running

SENTENCE = re.compile(r"([A-Za-z][A-Za-z0-9 /()\-_.]*?) (Passes|Fails) Corvane Limits[!:]")


def page_sentences(folder):
    """Every '<name> Passes|Fails Corvane Limits' of the run's pages and of
    its log (the roads without a page write one line per judged limit there),
    the overall result line, and the log's other messages."""
    found, overall, messages = [], "", []
    for f in sorted(os.listdir(folder)):
        if not f.endswith(".html"):
            continue
        text = html.unescape(re.sub(r"<[^>]+>", "\n", open(os.path.join(folder, f)).read()))
        for line in text.splitlines():
            m = SENTENCE.search(line)
            if m:
                found.append((m.group(1).strip(), m.group(2) == "Passes"))
        m = re.search(r"Overall Corvane Result:\s*(\w+)", text)
        if m:
            overall = m.group(1)
    log = os.path.join(folder, "Corvane_ErrorLog.txt")
    if os.path.exists(log):
        for line in open(log, errors="replace").read().splitlines()[1:]:
            cells = line.split("\t")
            if len(cells) < 5:
                continue
            m = SENTENCE.match(cells[4]) if cells[3] == "Limit" else None
            if m:
                found.append((m.group(1).strip(), m.group(2) == "Passes"))
            else:
                messages.append(cells[4])
    return found, overall, messages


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


def parse_args_text(text):
    """'--ui 200p --pair' back into the cell's arguments."""
    words, out, i = text.split(), {}, 0
    while i < len(words):
        key = words[i][2:]
        if i + 1 < len(words) and not words[i + 1].startswith("--"):
            value = words[i + 1]
            out[key] = int(value) if re.fullmatch(r"-?\d+", value) else value
            i += 2
        else:
            out[key] = None
            i += 1
    return out


def cell_command(c):
    """The one command that remakes and judges the cell."""
    return (f"tools/verdict-sweep/verdict_sweep.py --template {c.template.name} --args "
            f"'{' '.join(siggen_args(c.args))}'")


CLEAN_DROPS = ("rj", "pj", "pj-freq", "dj", "ssc", "ssc-freq", "ssc-shape", "ppm", "noise")


def generate(tools, argv, folder, base):
    """The generator's files for `argv` as `folder/base*`. With a cache folder
    each command runs once, however many cells and runs ask for it (the
    generator is deterministic: its seed is an argument): later ones link or
    copy its files."""
    if not tools.cache:
        subprocess.run([tools.siggen] + argv + ["--out", os.path.join(folder, base)],
                       check=True, capture_output=True, text=True, timeout=600)
        return
    made = os.path.join(tools.cache, hashlib.sha256("\0".join(argv).encode()).hexdigest()[:32])
    if not os.path.isdir(made):
        part = tempfile.mkdtemp(dir=tools.cache)
        try:
            subprocess.run([tools.siggen] + argv + ["--out", os.path.join(part, "x")],
                           check=True, capture_output=True, text=True, timeout=600)
            os.rename(part, made)
        except OSError:
            pass  # another run made it first
        finally:
            shutil.rmtree(part, ignore_errors=True)
    for f in os.listdir(made):
        src, dst = os.path.join(made, f), os.path.join(folder, base + f[1:])
        if os.path.lexists(dst):
            os.remove(dst)  # replaced as the generator would, never written through the link
        try:
            os.link(src, dst)
        except OSError:
            shutil.copyfile(src, dst)


# Cells that differ only in what the clean capture drops, and a random cell's
# plan and run, read the same clean capture: its DDJ is taken once.
_ddj_memo = {}
_ddj_lock = threading.Lock()


def clean_ddj(c, tools, folder):
    clean = {k: v for k, v in c.args.items() if k not in CLEAN_DROPS}
    clean["bits"] = min(int(clean["bits"]), 40000)
    argv = siggen_args(clean) + ["--output-crossings"]
    key = (tuple(argv), c.template.ui_s)
    with _ddj_lock:
        if key in _ddj_memo:
            return _ddj_memo[key]
    generate(tools, argv, folder, "clean")
    ddj = ddj_pp(os.path.join(folder, "clean_output_crossings.txt"), c.template.ui_s)
    for f in os.listdir(folder):
        if f.startswith("clean"):
            os.remove(os.path.join(folder, f))
    with _ddj_lock:
        _ddj_memo[key] = ddj
    return ddj


def plan_random(c, tools, folder):
    """A random cell's aimed axis, from a probe of its levels at 1 V and its
    clean capture's data-dependent jitter."""
    probe = {k: v for k, v in c.args.items() if k not in CLEAN_DROPS}
    probe.update({"swing": 1.0, "bits": 64})
    for k in ("pole1", "ssc", "ssc-freq", "ssc-shape"):
        probe.pop(k, None)
    generate(tools, siggen_args(probe), folder, "probe")
    probe_truth = read_truth(os.path.join(folder, "probe_truth.txt"))
    for f in os.listdir(folder):
        if f.startswith("probe"):
            os.remove(os.path.join(folder, f))
    finish(c, probe_truth, clean_ddj(c, tools, folder))


def run_cell(c, tools, work):
    folder = os.path.join(work, f"cell{c.id:04d}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"), TZ="UTC")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    gen = lambda args, base: generate(tools, siggen_args(args), folder, base)
    t = c.template
    res = {"cell": c, "ddj": 0.0}
    try:
        if t.road == "preset":
            # The whole set (each preset is measured against its reference
            # presets), the cell's preset made again with the cell's changes.
            p = c.args["preset"]
            generate(tools, ["--preset-set", "gen3", "--lane", "3"], folder, "tx")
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
            if getattr(c, "aim", None) and not getattr(c, "planned", False):
                plan_random(c, tools, folder)
                c.planned = True
            gen(c.args, "cap")
            res["truth"] = read_truth(os.path.join(folder, "cap_truth.txt"))
            res["ddj"] = clean_ddj(c, tools, folder)
            cmd = ["/SM", "/f", "/d", folder, "/s", "cap.swf", "/t", t.name, "/o", "report.txt"]
            report = os.path.join(folder, "report.txt")
        start = time.time()
        proc = subprocess.run([tools.corvane] + cmd, env=env, capture_output=True, text=True,
                              timeout=1800)
        res["seconds"] = time.time() - start
        res["rc"] = proc.returncode
        res["row"] = read_row(report, res.get("row_match"))
        res["sentences"], res["overall"], res["messages"] = page_sentences(folder)
        if t.road == "preset":
            # The set's other presets write their own lines.
            own = f"P{c.args['preset']} "
            res["sentences"] = [(n, ok) for n, ok in res["sentences"] if n.startswith(own)]
    except (subprocess.SubprocessError, OSError) as e:
        res["error"] = str(e)
    if not tools.keep:
        shutil.rmtree(folder, ignore_errors=True)
    return res


def judge(res):
    """Rows of (limit, truth, figure, observed, expected, ratio, false, known).

    The program's own verdict on each limit is its line (page or log) of that
    name; a run that passes passes every limit. A legal capture (every limit
    must pass) that fails on any line, or is refused, is a false verdict; a
    must-fail limit that is refused is one unless the refusal names the
    limit's cause."""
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
    refused = verdict not in ("Pass", "Fail")
    said = " ".join([verdict] + res.get("messages", []))
    sentences = res["sentences"]
    judged = [(lim, tv, columns, *expected(lim, tv)) for lim, tv, columns in limits]
    legal = all(e == "pass" for _, _, _, e, _ in judged)
    # A refusal is right only for a cause a must-fail limit names; without
    # one it withholds every must-pass limit's verdict, whatever the limits
    # the truth cannot decide ("-") read.
    must_fail = any(e == "fail" for _, _, _, e, _ in judged)
    # A spread the record is too short to show may be refused, naming the
    # record length a spread needs: that is no verdict, right or wrong.
    spread_too_short = refused and si(c.args.get("ssc", 0)) > 0 and re.search(
        r"(spread|SSC)[^.]*(record|UI|long)|(record|UI|long)[^.]*(spread|SSC)", said, re.I)
    out = []

    def add(lim, tv, figure, obs, exp, ratio, false):
        known = ""
        if false:
            for tn, key, text, reason in ALLOWED:
                # An unjudged failing line is named by its page line: "other:<line>".
                own = f"other:{figure}" if lim.key == "other" else lim.key
                if tn == t.name and key in (own, "*") and text in c.axis:
                    known = reason
        out.append({"limit": lim, "truth": tv, "figure": figure, "observed": obs,
                    "expected": exp, "ratio": ratio, "false": false, "known": known})

    for lim, tv, columns, exp, ratio in judged:
        cols = [columns] if isinstance(columns, str) else (columns or [])
        figure = " / ".join(row.get(col, "") for col in cols)
        names = {n.lower() for n in lim.lines}
        named = [ok for name, ok in sentences if name.lower() in names]
        if lim.key in ("Bursts", "Repeats"):
            # Too few bursts (or repeats) has no line of its own: the run names it.
            obs = "fail" if re.search(lim.refusal, said) else ("refused" if refused else "pass")
            # Bursts a must-fail limit hides (levels under the burst
            # threshold), named by the refusal, are that limit's verdict.
            if obs == "fail" and exp == "pass" and any(
                    e == "fail" and l2.refusal and re.search(l2.refusal, said)
                    for l2, _, _, e, _ in judged if l2 is not lim):
                obs = "refused, named"
        elif refused:
            named_cause = lim.refusal and re.search(lim.refusal, said, re.I)
            obs = "refused, named" if exp == "fail" and named_cause else "refused"
            if obs == "refused" and spread_too_short:
                obs = "refused, named"
        elif named:
            obs = "pass" if all(named) else "fail"
        elif verdict == "Pass":
            obs = "pass"
        else:
            obs = "no line"
        if obs == "fail" and exp == "pass":
            # A line that judges two limits (a margin and its rail) fails for
            # the other one when that one must fail or is not judged.
            failing = {n.lower() for n, ok in sentences if not ok} & names
            shared = [e for l2, _, _, e, _ in judged
                      if l2 is not lim and failing & {n.lower() for n in l2.lines}]
            if any(e in ("fail", "-") for e in shared):
                obs = "fail (the line's other limit)"
        false = ""
        if exp == "pass" and obs == "fail":
            false = "false fail"
        elif exp == "fail" and obs == "pass":
            false = "false pass"
        elif obs == "refused" and (exp == "fail" or legal or (exp == "pass" and not must_fail)):
            false = "refused"
        elif obs == "no line" and exp in ("pass", "fail"):
            false = "no line"
        add(lim, tv, figure, obs, exp, ratio, false)
    if not refused:
        # A failing line no judged limit claims, on a capture that fails no
        # judged limit, is a false verdict as much as a judged one.
        claimed = {n.lower() for lim, *_ in judged for n in lim.lines}
        failing_claimed = any(r["observed"] == "fail" and r["expected"] in ("fail", "-")
                              for r in out)
        other = [n for n, ok in sentences if not ok and n.lower() not in claimed]
        if verdict == "Fail" and not any(not ok for _, ok in sentences):
            # A Fail whose page and log say every line passes tells the user
            # nothing: false whatever the truth (a transmitter exactly at its
            # limit, too).
            add(Limit("failing line", None, "none", 0, STATISTICAL), math.nan,
                "(the run fails, naming no limit)", "fail", "a failing line", math.nan, "no line")
        if other and not failing_claimed:
            add(Limit("other", None, "none", 0, STATISTICAL), math.nan, ", ".join(other), "fail",
                "pass" if legal else "-", math.nan, "false fail" if legal else "")
    overall = res.get("overall", "")
    # A refusal in the row beside a failing page agrees: neither passes, and
    # the page names the refusal's cause among its failing lines.
    if overall and overall != verdict and not (refused and overall == "Fail"):
        add(Limit("page vs row", None, "none", 0, STATISTICAL), math.nan,
            f"page {overall}, row {verdict}", overall.lower(), verdict.lower(), math.nan,
            "page disagrees")
    return verdict, out, ""


# ---------------------------------------------------------------- document

def fmt(v):
    if isinstance(v, tuple):
        return "..".join(fmt(x) for x in v)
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


FALSE_KINDS = ("false pass", "false fail", "refused", "no line", "page disagrees")


def document(results, command, seconds, jobs):
    n_random = sum(1 for *_, res in results if getattr(res["cell"], "random", False))
    lines = ["# Verdict sweep", "",
             f"Generated by `{command}`; do not edit. {len(results)} captures "
             f"({len(results) - n_random} of the fixed grid, {n_random} random), "
             f"{seconds / 60:.1f} minutes with {jobs} runs at once.", "",
             "Each shipped template runs headless (`corvane /SM /f /d DIR /s CAPTURE /t "
             "TEMPLATE /o report.txt`; the preset road `/SM /P /d DIR /s`; LFPS and PWM as a "
             "P/N pair) on `corvane-siggen` captures a transmitter of its rate can give; "
             "`Sweep/TX_CTLE_DFE_TDCDR` is `PCIe_8GT/TX_CTLE_DFE` with `RunEfficientMode = 1` "
             "(the time-domain-CDR road). The program's own verdict on each limit is its line "
             "of that name: the HTML page's \"... Passes Corvane Limits!\", or, on the roads "
             "without a page (SSC, PWM, each preset's figures), the same line in "
             "`Corvane_ErrorLog.txt`; a run that passes passes every limit. A figure whose "
             "truth lies at most a of its limit must pass, at b or more it must fail, with "
             "(a, b) each limit's band from its estimator's spread (figure over truth): the "
             "unit interval, a spread's trough, levels, LFPS and PWM timings 0.9 and 1.1; "
             "the SSC profile 0.85 and 1.15; the base test's Dj 1.0 and 1.22, its "
             "uncorrelated Tj 0.95 and 1.1, its DDj 0.85 and 1.07, its pulse-width Dj 1.0 "
             "and 1.8; Tj 0.95 and 1.2 at 5 GT/s, 0.9 and 1.35 behind "
             "the equaliser, 0.8 and 1.2 (5 GT/s) or 0.78 and 1.2 where PJ is half of it or "
             "more; the 2.5 GT/s "
             "peak-to-peak 0.85 and 1.32 (0.85 and 1.1 where PJ, DCD and DDJ are half of "
             "it or more), its median-to-peak "
             "0.78 and 1.3; presets and df/dt 0.75 and 1.33 (`tools/verdict-sweep/"
             "sweep_grid.py` gives each band's estimator spread). Between them nothing is judged (`-`). For a minimum limit the ratio is limit / truth; for a window, the distance "
             "from its centre over its half-width. A truth given as a range bounds a figure "
             "the generator does not give exactly (the equalised eye): both ends must lie on "
             "one side.", "",
             "False verdicts: **FALSE PASS**, **FALSE FAIL**; **REFUSED**: a capture legal on "
             "every judged limit refused, or a must-fail limit refused without naming its "
             "cause (the unit interval or rate, the spread, too few bursts); **OTHER**: a "
             "legal capture failing on a line no judged limit claims (or failing without "
             "naming a limit); **NO LINE**: a failing run that gives no verdict for a judged "
             "limit; **PAGE DISAGREES**: the page's overall result is not the row's. *known* "
             "marks a false verdict the allow-list names (a method limit in the README's "
             "Limits).", "",
             "Truth: the generator's truth file; the data-dependent jitter (ISI, "
             "de-emphasis, channel pole, DCD) is the peak-to-peak of the output crossings "
             "of the same capture made without random, periodic and bounded uncorrelated "
             "jitter, rate offset, spread or noise (`--output-crossings`). Tj = DDJ + BUJ + "
             "2 PJ |H(f)| + 2 x 7.03 x RJ, RJ including additive noise over the edge slope. "
             "H is the clock recovery the sweep takes as the standard's reference: "
             "first order 1.5 MHz at 2.5 GT/s, second order 10 MHz (damping 0.707) at 5 and "
             "8 GT/s; spread-spectrum clocking is no jitter. The 2.5 GT/s peak-to-peak "
             "takes RJ as 2 sqrt(2 ln N) sigma over the N edges. The eye's levels come from "
             "the transmitter's taps (inner and outer levels of the transition and "
             "non-transition eyes). The unit interval's limit is the standard's +/-300 ppm, "
             "spread aside, on every PCIe template.", "",
             "Random cells (`random N: LIMIT SIDE at RATIO`) are drawn from a seeded generator "
             "over every axis at once (`tools/verdict-sweep/sweep_random.py`): samples a UI "
             "(5-32), rise time, first edge, odd record lengths from the template's minimum to "
             "20 times it, pattern, RJ, PJ (100 kHz-100 MHz, half of them 3-30 MHz; the "
             "`Tj PJ` aims carry the budget on PJ at 6-16 MHz), DCD, "
             "de-emphasis and preshoot, a channel pole, swing, noise, spread (sine and "
             "triangle, 500-5000 ppm, 30-33 kHz, on every aim of the PCIe data roads but the "
             "base test's, the unit interval's included, so a carrier past +-300 ppm meets "
             "a spread; a tenth of them 2-5 us long), a spread's trough past the deepest "
             "legal one, rate offsets; SSC: peak, trough, rate, "
             "shape with PJ and noise; LFPS: period, duty, burst, repeat, swing, rise, noise, "
             "common mode, bursts; PWM: bit duration, ratio, rise, swing, noise (2-30 mV), "
             "prepare, stall, bursts; "
             "presets: each preset's preshoot and de-emphasis. Each aims one limit at a "
             "ratio and keeps the others legal; the aimed axis is set from a probe of the "
             "capture's levels and its clean data-dependent jitter. Half the aims lie "
             "within 0.08 inside the limit's band, so that a limit moved by 20 % turns "
             "them; edge cells (`edge + ...`, `edge - ...`: both sides of a window) aim "
             "every limit just inside both ends of its band.", "",
             "A Fail whose page and log name no failing line is a false verdict whatever "
             "the truth (`failing line`, **NO LINE**).", "",
             "Each cell's command (`--template ... --args '...'`, with `--corvane` and "
             "`--siggen` as above, `--keep --work DIR` to keep its files) remakes and judges "
             "it alone.", ""]
    table = {}
    for verdict, rows, err, res in results:
        tn = res["cell"].template.name
        for r in rows:
            k = (tn, r["limit"].key)
            e = table.setdefault(k, {"pass": 0, "fail": 0, **{f: 0 for f in FALSE_KINDS},
                                     "known": 0})
            if r["expected"] in ("pass", "fail"):
                e[r["expected"]] += 1
            if r["false"]:
                e["known" if r["known"] else r["false"]] += 1
    lines += ["## Judged limits and false verdicts", "",
              "Per template and limit: cells where it must pass and must fail, and the false "
              "verdicts (outside the allow-list; *known*: inside it).", "",
              "| template | limit | must pass | must fail | false pass | false fail | refused | "
              "no line | page disagrees | known |", "|---|---|---|---|---|---|---|---|---|---|"]
    for (tn, key), e in sorted(table.items()):
        lines.append(f"| {tn} | {key} | {e['pass']} | {e['fail']} | "
                     + " | ".join(str(e[f]) or "" for f in FALSE_KINDS) + f" | {e['known']} |")
    lines.append("")
    unexplained = [(res["cell"], r) for _, rows, _, res in results for r in rows
                   if r["false"] and not r["known"]]
    errors = [(res["cell"], err) for _, _, err, res in results if err]
    lines += ["## False verdicts outside the allow-list", ""]
    if not unexplained and not errors:
        lines += ["None.", ""]
    for c, r in unexplained:
        lines.append(f"- #{c.id} {c.template.name} {c.axis}: **{r['false'].upper()}** on "
                     f"{r['limit'].key} (truth {fmt(r['truth'])}, figure {fmt(r['figure'])}, "
                     f"limit {r['limit'].text()}): `{cell_command(c)}`")
    for c, err in errors:
        lines.append(f"- #{c.id} {c.template.name} {c.axis}: could not run ({err}): "
                     f"`{cell_command(c)}`")
    lines += ["", "## Allow-list", "",
              "False verdicts the method gives by its nature, named in the README's Limits; "
              "`--check` lets them through.", "", "| template | limit | capture axis | reason |",
              "|---|---|---|---|"]
    lines += [f"| {tn} | {key} | {text} | {reason} |" for tn, key, text, reason in ALLOWED]
    lines += ["", "## Cells", "",
              "| # | template | capture | verdict | limit | limit value | truth | ratio | "
              "figure | program | expected | |", "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for verdict, rows, err, res in results:
        c = res["cell"]
        cap = f"{c.axis}: `{cell_command(c)}`"
        if err:
            lines.append(f"| {c.id} | {c.template.name} | {cap} | error | | | | | | | | {err} |")
            continue
        first = True
        for r in rows:
            mark = ""
            if r["false"]:
                mark = f"**{r['false'].upper()}**" + (f" *known: {r['known']}*" if r["known"] else "")
            lead = f"| {c.id} | {c.template.name} | {cap} | {verdict.replace('|', '/')} " \
                if first else "| | | | "
            first = False
            lines.append(f"{lead}| {r['limit'].key} | {r['limit'].text()} | "
                         f"{fmt(r['truth'])} | {ratio_text(r['ratio'])} | "
                         f"{fmt(r['figure']).replace('|', '/')} | {r['observed']} | "
                         f"{r['expected']} | {mark} |")
        if not rows:
            lines.append(f"| {c.id} | {c.template.name} | {cap} | {verdict} | | | | | | | | |")
    return "\n".join(lines) + "\n"


class Tools:
    pass


KEPT = ("truth", "set_truth", "ddj", "seconds", "rc", "row", "sentences", "overall", "messages",
        "error", "row_match")


def result_record(res):
    """A run's raw result, to judge again later (--rejudge) without running it."""
    c = res["cell"]
    rec = {k: res[k] for k in KEPT if k in res}
    rec["cell"] = {"id": c.id, "template": c.template.name, "axis": c.axis, "args": c.args,
                   "random": getattr(c, "random", False)}
    return rec


def result_from_record(rec):
    d = rec["cell"]
    c = Cell(TEMPLATES[d["template"]], d["axis"], d["args"])
    c.id, c.random = d["id"], d["random"]
    res = {k: rec[k] for k in KEPT if k in rec}
    if "set_truth" in res:
        res["set_truth"] = {int(k): v for k, v in res["set_truth"].items()}
    res["sentences"] = [tuple(s) for s in res.get("sentences", [])]
    res["cell"] = c
    return res


def break_template(path, spec):
    """KEY=VALUE or [section]KEY=VALUE: the key's line set (added to the
    section, [common] by default, when absent)."""
    m = re.fullmatch(r"(?:\[([^\]]+)\])?([A-Za-z0-9_]+)=(.*)", spec)
    if not m:
        raise SystemExit(f"--break: {spec!r} is not [section]KEY=VALUE")
    section, key, value = m.group(1) or "common", m.group(2), m.group(3)
    lines = open(path).read().splitlines()
    current, at, header = "", None, None
    for i, line in enumerate(lines):
        s = line.strip()
        if s.startswith("["):
            current = s.strip("[]")
            if current == section and header is None:
                header = i
        elif current == section and re.match(rf"{key}\s*=", s):
            at = i
            break
    if at is not None:
        lines[at] = f"{key} = {value}"
    elif header is not None:
        lines.insert(header + 1, f"{key} = {value}")
    else:
        lines += [f"[{section}]", f"{key} = {value}"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


TEMPLATES = {t.name: t for t in (T25, T5, T8B, T8P, TSSC, TLFPS, TPWM) + EQ}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--corvane", required=True)
    ap.add_argument("--siggen", required=True)
    ap.add_argument("--out", help="the table (Markdown); none: a summary only")
    ap.add_argument("--subset", action="store_true", help="the CI grid")
    ap.add_argument("--random", type=int, default=None, metavar="N",
                    help="random cells per template and road (default: 190, with --subset 23)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the random cells (default 1)")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--work", help="folder for the captures (default a temporary one)")
    ap.add_argument("--keep", action="store_true", help="keep each cell's folder")
    ap.add_argument("--cache", help="folder where each generator command's files are kept "
                    "and shared by the runs given it (default: none)")
    ap.add_argument("--only", help="cells whose template or axis holds this text")
    ap.add_argument("--template", help="with --args: judge these captures alone on this template")
    ap.add_argument("--args", action="append", default=[],
                    help="a cell's generator arguments (repeatable), as a cell's line gives them")
    ap.add_argument("--break", dest="breaks", action="append", default=[],
                    metavar="TEMPLATE:[SECTION]KEY=VALUE",
                    help="run on a copy of the templates with this key changed (the oracle's test)")
    ap.add_argument("--cells", metavar="FILE",
                    help="run these cells (JSON lines of template, axis, args, as --results "
                         "keeps them) instead of the grid")
    ap.add_argument("--results", help="also write each run's raw result here (JSON lines)")
    ap.add_argument("--rejudge", metavar="RESULTS",
                    help="judge the raw results of an earlier run again instead of running")
    ap.add_argument("--check", action="store_true",
                    help="exit 1 on a false verdict outside the allow-list or a cell that "
                         "could not run")
    opt = ap.parse_args()
    tools = Tools()
    tools.siggen = os.path.abspath(opt.siggen)
    tools.keep = opt.keep
    tools.cache = os.path.abspath(opt.cache) if opt.cache else None
    if opt.args:
        if opt.template not in TEMPLATES:
            raise SystemExit(f"--args needs --template, one of {', '.join(TEMPLATES)}")
        cells = [Cell(TEMPLATES[opt.template], "command line", parse_args_text(a)) for a in opt.args]
        for i, c in enumerate(cells):
            c.id = i + 1
    elif opt.cells:
        cells = []
        for line in open(opt.cells):
            d = json.loads(line)
            d = d.get("cell", d)
            c = Cell(TEMPLATES[d["template"]], d["axis"], d["args"])
            c.random = d.get("random", False)
            cells.append(c)
        for i, c in enumerate(cells):
            c.id = i + 1
    else:
        cells = grid(not opt.subset)
        n_random = opt.random if opt.random is not None else (23 if opt.subset else 190)
        extra = random_cells(opt.seed, n_random)
        for c in extra:
            c.random = True
        cells += extra
        for i, c in enumerate(cells):
            c.id = i + 1
    if opt.only:
        cells = [c for c in cells if opt.only in c.template.name or opt.only in c.axis]
    start = time.time()
    if opt.rejudge:
        results = []
        for line in open(opt.rejudge):
            res = result_from_record(json.loads(line))
            verdict, rows, err = judge(res)
            results.append((verdict, rows, err, res))
        results.sort(key=lambda r: r[3]["cell"].id)
        return finish_run(opt, results, float(open(opt.rejudge + ".seconds").read())
                          if os.path.exists(opt.rejudge + ".seconds") else 0.0)
    saved = open(opt.results, "w") if opt.results else None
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
        for spec in opt.breaks:
            name, _, change = spec.partition(":")
            path = os.path.join(program, "templates", name + ".dat")
            if not os.path.exists(path):
                raise SystemExit(f"--break: no template {name}")
            break_template(path, change)
        for t in {c.template for c in cells if hasattr(c.template, "derived")}:
            # The shipped template (as broken) with the derived keys set.
            shipped, section, lines = t.derived
            path = os.path.join(program, "templates", t.name + ".dat")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            shutil.copyfile(os.path.join(program, "templates", shipped + ".dat"), path)
            for line in lines.split("\n"):
                key, _, value = line.partition("=")
                break_template(path, f"{section}{key.strip()}={value.strip()}")
        results = []
        with concurrent.futures.ThreadPoolExecutor(max(1, opt.jobs)) as pool:
            futures = [pool.submit(run_cell, c, tools, work) for c in cells]
            for n, f in enumerate(futures):
                res = f.result()
                verdict, rows, err = judge(res)
                results.append((verdict, rows, err, res))
                if saved:
                    saved.write(json.dumps(result_record(res)) + "\n")
                    saved.flush()
                bad = [r for r in rows if r["false"]]
                tag = "; ".join(f"{r['false']} {r['limit'].key}" + (" (known)" if r["known"] else "")
                                for r in bad)
                print(f"[{n + 1}/{len(cells)}] #{res['cell'].id} {res['cell'].template.name} "
                      f"{res['cell'].axis}: {verdict[:80]} {res.get('seconds', 0):.1f} s {err} {tag}",
                      file=sys.stderr, flush=True)
    seconds = time.time() - start
    if saved:
        saved.close()
        with open(opt.results + ".seconds", "w") as f:
            f.write(f"{seconds:.1f}\n")
    return finish_run(opt, results, seconds)


def finish_run(opt, results, seconds):
    if opt.args or opt.cells:
        command = "tools/verdict-sweep/verdict_sweep.py --template ... --args ..."
    else:
        command = "tools/verdict-sweep/verdict_sweep.py" + (" --subset" if opt.subset else "") + \
            (f" --random {opt.random}" if opt.random is not None else "") + \
            (f" --seed {opt.seed}" if opt.seed != 1 else "") + \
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
              f"(truth {fmt(r['truth'])}, figure {fmt(r['figure'])}, limit {r['limit'].text()})\n"
              f"    {cell_command(c)}", file=sys.stderr)
    if opt.check and (unexplained or errors):
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
