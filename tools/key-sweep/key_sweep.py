#!/usr/bin/python3
"""The template-key sweep: can one changed line of a shipped template switch
a check off without a word?

    key_sweep.py --corvane CORVANE --siggen SIGGEN [--subset] [--jobs N]
                 [--out key-sweep.md] [--work DIR] [--check] [--only TEXT]

For every key of every shipped template that sets a limit, the key is first
tightened so that the template's good capture fails on it (the "tight"
template; its run must fail that limit, or the key is reported as not
reaching the capture). Then the key's line is changed, one way at a time:
below 0, 0, empty, a unit or a word glued to the value, a comment after it,
no "=" ("Key value", "Key: value"), twice, moved to another section,
misspelt, its section header misspelt, and the option that switches the
template's road off. Contract: the run still fails on that limit, or it is
refused naming the key, or the log names the key and says the check is off
(and the page never says the limit "Passes"). A changed line never switches
off another check without the log naming that check's key.

--every changes every key of every shipped template instead (switches,
orders, windows and mask vertices included: 0, -1, its sign flipped, a
thousand times larger and smaller, a hundredth, 1e39, left out; and the
whole template's line ends), on the template's good capture and on a
failing one. Contract: both keep their verdicts, failing lines and figures,
or the run is refused naming the key, or the page or log names the key or
says the check is not checked; a limit key may change a verdict on a line
that names the bound it crossed. --plant KEY makes the outputs of KEY's runs
those of a program that removes a check unsaid (the sweep's own test).

--check exits 1 on a case outside the contract; --subset runs the CI cases."""
import argparse
import concurrent.futures
import contextlib
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo"))
from sweep_program import copy_program, run_env  # noqa: E402


class Tpl:
    def __init__(self, name, road, capture, road_off, page):
        self.name, self.road, self.capture, self.road_off, self.page = \
            name, road, capture, road_off, page


def nrz(**kw):
    return kw


# Each template's good capture (generator arguments), the line that switches
# its road off (section, line), and the page its sentences are on ("" when
# the road has no page: the row's verdict is judged).
TEMPLATES = {
    "PCIe_5GT/TX_Jitter": Tpl("PCIe_5GT/TX_Jitter", "data",
                              nrz(ui="200p", dt="10p", rise="40p", bits=20000, pattern="cp8b10b",
                                  swing=1.0, eq="0,-3.5", rj="1p", pj="3p", **{"pj-freq": "50M"}),
                              ("VelkSeparation", "OfferVelkSeparationOption = 0"), "cap.html"),
    "PCIe_2.5GT/TX_Eye": Tpl("PCIe_2.5GT/TX_Eye", "data",
                             nrz(ui="400p", dt="25p", rise="60p", bits=20000, pattern="prbs7",
                                 swing=1.0, eq="0,-3.5", rj="2p"),
                             ("VelkSeparation", "OfferVelkSeparationOption = 1"), "cap.html"),
    "PCIe_8GT/Base": Tpl("PCIe_8GT/Base", "data",
                         nrz(ui="125p", dt="6.25p", rise="25p", bits=40000, pattern="compliance",
                             swing=1.0, rj="0.7p", pj="3p", dcd="3p", **{"pj-freq": "50M"}),
                         ("common", "DoBaseTest = 0"), "cap_base.html"),
    "PCIe_8GT/TX_CTLE_DFE": Tpl("PCIe_8GT/TX_CTLE_DFE", "data",
                                nrz(ui="125p", dt="6.25p", rise="25p", bits=20000,
                                    pattern="compliance", swing=0.8, pole1="3G", rj="1p"),
                                ("VelkSeparation", "OfferVelkSeparationOption = 0"), "cap.html"),
    "USB3/SSC": Tpl("USB3/SSC", "data",
                    nrz(ui="200p", dt="10p", rise="40p", bits=400000, pattern="cp8b10b",
                        swing=0.8, rj="1p", ssc=5000, **{"ssc-freq": "31.5k"}),
                    ("common", "SSCProfileTest = 0"), ""),
    "USB3/LFPS": Tpl("USB3/LFPS", "lf",
                     {"mode": "lfps", "lfps-period": "40n", "duty": 0.5, "bursts": 5,
                      "high": 0.5, "low": -0.5, "burst": "1u", "idle": "10u"},
                     ("common", "LfTypeCheck = 0"), "cap_p_LFPS.html"),
    "MPHY/PWM_G1": Tpl("MPHY/PWM_G1", "lf",
                       {"mode": "pwm", "pwm-bit": "200n", "high": 0.2, "low": -0.2,
                        "pwm-ratio": 2},
                       ("common", "PWMTypeCheck = 0"), ""),
}

# (template, section, key, tight value, page sentence). The tight value fails
# the template's good capture; the sentence is the page line that judges it.
# Not here: keys these captures give no figure for (the base test's EIEOS
# and AC common-mode limits need EIEOS blocks and a P/N pair, the LFPS
# common mode a common-mode swing; no positive PWJ Dj_dd of the base capture
# to fail DjDeltaDeltaPWJLimit), the mask vertices (two numbers a line).
KEYS = [
    ("PCIe_5GT/TX_Jitter", "common", "MinAllowedUnitInterval", "2.01e-10", "Mean Unit Interval"),
    ("PCIe_5GT/TX_Jitter", "common", "MaxAllowedUnitInterval", "1.99e-10", "Mean Unit Interval"),
    ("PCIe_5GT/TX_Jitter", "common", "VelkMaxTj", "1e-12", "Total Jitter at BER of 10E-12"),
    ("PCIe_5GT/TX_Jitter", "common", "VelkMaxDj_dd", "1e-13", "Deterministic Jitter Delta-Delta"),
    ("PCIe_5GT/TX_Jitter", "common", "VelkMaxRjRMS", "1e-14", "Random Jitter (RMS)"),
    ("PCIe_5GT/TX_Jitter", "template", "Upper", "0.1", "Maximum Non Transition Eye Voltage"),
    ("PCIe_5GT/TX_Jitter", "template", "Lower", "-0.1", "Minimum Non Transition Eye Voltage"),
    ("PCIe_5GT/TX_Jitter", "TransitionTemplate", "Upper", "0.1", "Maximum Transition Eye Voltage"),
    ("PCIe_5GT/TX_Jitter", "TransitionTemplate", "Lower", "-0.1", "Minimum Transition Eye Voltage"),
    ("PCIe_2.5GT/TX_Eye", "common", "MinAllowedUnitInterval", "4.02e-10", "Mean Unit Interval"),
    ("PCIe_2.5GT/TX_Eye", "common", "MaxAllowedUnitInterval", "3.98e-10", "Mean Unit Interval"),
    ("PCIe_2.5GT/TX_Eye", "TransitionTemplate", "MedianPeakJitterLimit", "1e-12",
     "Max Median to Peak Jitter"),
    ("PCIe_2.5GT/TX_Eye", "TransitionTemplate", "PeakPeakJitterLimit", "1e-12",
     "Max Peak to Peak Jitter"),
    ("PCIe_2.5GT/TX_Eye", "common", "MinTimeBetweenCrossovers", "1e-9",
     "Min Time Between Crossovers"),
    ("PCIe_2.5GT/TX_Eye", "template", "Upper", "0.1", "Maximum Non Transition Eye Voltage"),
    ("PCIe_2.5GT/TX_Eye", "TransitionTemplate", "Lower", "-0.1", "Minimum Transition Eye Voltage"),
    ("PCIe_8GT/Base", "common", "MinAllowedUnitInterval", "1.2505e-10", "Mean Unit Interval"),
    ("PCIe_8GT/Base", "common", "MaxAllowedUnitInterval", "1.2495e-10", "Mean Unit Interval"),
    ("PCIe_8GT/Base", "common", "MaxMeanPeakTIEAtQLimit", "1e-13", "Uncorrelated TIE Tj"),
    ("PCIe_8GT/Base", "common", "DjDeltaDeltaTIELimit", "1e-14", "Uncorrelated TIE Dj_dd"),
    ("PCIe_8GT/Base", "common", "MaxMeanPeakPWJAtQLimit", "1e-13", "Uncorrelated PWJ Tj"),
    ("PCIe_8GT/Base", "common", "DDjPeakToPeakLimit", "1e-15", "DDj"),
    ("PCIe_8GT/Base", "common", "V_tx_no_eq_maxLimit", "0.1", "VTx Max Voltage"),
    ("PCIe_8GT/Base", "common", "V_tx_no_eq_minLimit", "5", "VTx Max Voltage"),
    ("PCIe_8GT/TX_CTLE_DFE", "common", "VelkMaxTj", "1e-12", "Total Jitter at BER of 10E-12"),
    ("PCIe_8GT/TX_CTLE_DFE", "common", "MinAllowedUnitInterval", "1.26e-10", "Mean Unit Interval"),
    ("PCIe_8GT/TX_CTLE_DFE", "common", "MaxAllowedUnitInterval", "1.245e-10", "Mean Unit Interval"),
    ("USB3/SSC", "common", "SSCModRateMin", "40000", ""),
    ("USB3/SSC", "common", "SSCModRateMax", "31000", ""),
    ("USB3/SSC", "common", "SSCFreqDevMinTrough", "-4000", ""),
    ("USB3/SSC", "common", "SSCFreqDevMaxTrough", "-5200", ""),
    ("USB3/SSC", "common", "SSCDfDtMax", "1", ""),
    ("USB3/LFPS", "common", "LfMinDiffVoltagePP", "5", "Peak-Peak Min Voltage"),
    ("USB3/LFPS", "common", "LfMaxDiffVoltagePP", "0.1", "Peak-Peak Max Voltage"),
    ("USB3/LFPS", "common", "LfMaxRiseFall", "1e-12", "Rise Time"),
    ("USB3/LFPS", "common", "LfMinDutyCycle", "55", "Min Duty Cycle"),
    ("USB3/LFPS", "common", "LfMaxDutyCycle", "45", "Max Duty Cycle"),
    ("USB3/LFPS", "common", "LfMinBurst", "5", "Min Burst Time"),
    ("USB3/LFPS", "common", "LfMaxBurst", "0.1", "Max Burst Time"),
    ("USB3/LFPS", "common", "LfMinRepeat", "50", "Min Repeat Time"),
    ("USB3/LFPS", "common", "LfMaxRepeat", "1", "Max Repeat Time"),
    ("USB3/LFPS", "common", "LfMinBitDuration", "90", "Min Period"),
    ("USB3/LFPS", "common", "LfMaxBitDuration", "10", "Max Period"),
    ("MPHY/PWM_G1", "common", "LfMinBitDuration", "300", ""),
    ("MPHY/PWM_G1", "common", "LfMaxBitDuration", "150", ""),
    ("MPHY/PWM_G1", "common", "LfMinDiffVoltagePP", "5", ""),
    ("MPHY/PWM_G1", "common", "LfMaxDiffVoltagePP", "0.01", ""),
    ("MPHY/PWM_G1", "common", "LfMinTransmitRatio", "3", ""),
    ("MPHY/PWM_G1", "common", "LfMaxTransmitRatio", "1.6", ""),
    ("MPHY/PWM_G1", "common", "LfMaxRiseFall", "1e-12", ""),
]

SUBSET = {("PCIe_5GT/TX_Jitter", "VelkMaxTj"), ("PCIe_5GT/TX_Jitter", "MaxAllowedUnitInterval"),
          ("USB3/LFPS", "LfMaxBurst")}

MUTATIONS = ["tight", "below 0", "0", "empty", "unit glued", "word glued", "comment after",
             "no = (space)", "no = (colon)", "twice", "other section", "misspelt",
             "section header misspelt", "road off"]


# ---------------------------------------------------------------- templates

def sections(text):
    """[(name, start, end)] of the template's sections by character offsets."""
    out = []
    for m in re.finditer(r"^\[([^\]]*)\][^\n]*\n", text, re.M):
        if out:
            out[-1][2] = m.start()
        out.append([m.group(1), m.start(), len(text)])
    return out


def set_line(text, section, key, line):
    """The text with the key's line in its section replaced (line None: removed),
    or the line added at the section's start."""
    for name, a, b in sections(text):
        if name != section:
            continue
        body = text[a:b]
        m = re.search(r"^" + re.escape(key) + r"\s*=[^\n]*\n", body, re.M)
        if m:
            new = "" if line is None else line + "\n"
            return text[:a] + body[:m.start()] + new + body[m.end():] + text[b:]
        head = body.index("\n") + 1
        if line is None:
            return text
        return text[:a] + body[:head] + line + "\n" + body[head:] + text[b:]
    if line is None:
        return text
    return text + f"\n[{section}]\n{line}\n"


def other_section(text, section):
    names = [n for n, _, _ in sections(text)]
    for n in ["common", "VelkSeparation", "template", "TransitionTemplate"]:
        if n != section and n in names:
            return n
    return "Other"


def misspell(word):
    """The last two letters swapped, or the last dropped when they are the same."""
    if len(word) <= 2:
        return word + "x"
    return word[:-1] if word[-1] == word[-2] else word[:-2] + word[-1] + word[-2]


# The changes that rewrite the key's own line.
ONE_LINE = {"0": "{key} = 0", "empty": "{key} =", "unit glued": "{key} = {tight}s",
            "word glued": "{key} = {tight}O", "comment after": "{key} = {tight} ; the limit"}


def mutate(text, section, key, tight, how, tpl):
    t = set_line(text, section, key, f"{key} = {tight}")
    neg = "-" + tight
    if how == "tight":
        return t
    if how == "below 0":
        return set_line(text, section, key, f"{key} = {neg}")
    if how in ONE_LINE:
        return set_line(text, section, key, ONE_LINE[how].format(key=key, tight=tight))
    if how in ("no = (space)", "no = (colon)"):
        sep = ":" if "colon" in how else ""
        return set_line(t, section, key, None).replace(
            f"[{section}]\n", f"[{section}]\n{key}{sep} {tight}\n", 1)
    if how == "twice":
        return set_line(t, section, key, f"{key} = {tight}\n{key} = {tight}")
    if how == "other section":
        return set_line(set_line(t, section, key, None), other_section(t, section), key,
                        f"{key} = {tight}")
    if how == "misspelt":
        return set_line(set_line(t, section, key, None), section, misspell(key),
                        f"{misspell(key)} = {tight}")
    if how == "section header misspelt":
        return t.replace(f"[{section}]", f"[{misspell(section)}]", 1)
    if how == "road off":
        s, line = tpl.road_off
        k = line.split("=")[0].strip()
        return set_line(t, s, k, line)
    raise ValueError(how)


# ---------------------------------------------------------------- running

def siggen_args(args):
    out = []
    for k, v in args.items():
        out += [f"--{k}"] if v is None else [f"--{k}", str(v)]
    return out


def page_lines(folder):
    """{sentence: 'Passes'|'Fails'|'Is Not Checked'} of the run's pages (a
    changed line may take the run to another road, with a page of its own)."""
    text = ""
    for f in sorted(os.listdir(folder)):
        if f.endswith(".html"):
            text += html.unescape(re.sub(r"<[^>]+>", "\n", open(os.path.join(folder, f),
                                                                 errors="replace").read()))
    out = {}
    for line in text.splitlines():
        m = re.search(r"([A-Za-z][A-Za-z0-9 /()\-_.]*?) (Passes|Fails|Is Not Checked)"
                      r"( Corvane Limits| \()", line)
        if m:
            out[m.group(1).strip()] = m.group(2)
    return out


def read_row(path):
    if not os.path.exists(path):
        return {}
    lines = open(path, errors="replace").read().splitlines()
    if len(lines) < 2:
        return {}
    return dict(zip(lines[0].split("\t"), lines[-1].split("\t")))


class Case:
    def __init__(self, tpl, section, key, tight, sentence, how):
        self.tpl, self.section, self.key, self.tight, self.sentence, self.how = \
            tpl, section, key, tight, sentence, how
        self.id = 0


def run_case(c, tools, work, captures):
    folder = os.path.join(work, f"case{c.id:04d}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    text = open(os.path.join(tools.program, "templates", c.tpl.name + ".dat")).read()
    tpath = os.path.join(folder, "T.dat")
    with open(tpath, "w") as f:
        f.write(mutate(text, c.section, c.key, c.tight, c.how, c.tpl))
    for f in os.listdir(captures[c.tpl.name]):
        if f.endswith(".swf"):
            os.symlink(os.path.join(captures[c.tpl.name], f), os.path.join(folder, f))
    env = run_env(folder)
    data = ["/p", "cap_p.swf", "/n", "cap_n.swf"] if c.tpl.road == "lf" else ["/s", "cap.swf"]
    cmd = [tools.corvane, "/SM", "/f", "/d", folder] + data + ["/t", tpath, "/o", "report.txt"]
    res = {"case": c}
    start = time.time()
    try:
        p = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=1800)
        res["rc"] = p.returncode
    except subprocess.SubprocessError as e:
        res["error"] = str(e)
    res["seconds"] = time.time() - start
    res["row"] = read_row(os.path.join(folder, "report.txt"))
    res["page"] = page_lines(folder)
    log = os.path.join(folder, "Corvane_ErrorLog.txt")
    res["log"] = open(log, errors="replace").read() if os.path.exists(log) else ""
    if not tools.keep:
        shutil.rmtree(folder, ignore_errors=True)
    return res


# ---------------------------------------------------------------- judging

OFF = re.compile(r"check is off|is not judged|not given in \[[^\]]*\][^;]*; its default")


def key_logged_off(log, key):
    """A log line that names the key and says its check is off (or which
    default stands in for it)."""
    for line in log.splitlines():
        if re.search(r"\b" + re.escape(key) + r"\b", line) and OFF.search(line):
            return True
    return False


def refused_naming(row, key):
    v = row.get("Pass / Fail", "")
    return v not in ("Pass", "Fail", "Incomplete", "") and key in v


def is_maximum(key):
    return not re.search("min", key, re.I) and key not in ("EIEOSLimitFS", "Lower")


def shared_line(c):
    return bool(c.sentence) and sum(1 for k in KEYS_BY_TPL[c.tpl.name] if k[3] == c.sentence) > 1


# A unit-interval bound that a short record's steady rate crosses on the slow
# side may be a spread's trough: such a run is refused naming the record a
# spread needs, which withholds that bound's verdict and says why.
UI_BOUNDS = ("MaxAllowedUnitInterval", "MinAllowedUnitInterval")


def refused_as_unshown_spread(row, key):
    return key in UI_BOUNDS and "too short to tell a spread-spectrum clock from a steady " \
        "offset" in row.get("Pass / Fail", "")


def judge(res, base):
    """(outcome, within contract, note) of one case against its tight run."""
    c = res["case"]
    if "error" in res:
        return "error", False, res["error"]
    row, page, log = res["row"], res["page"], res["log"]
    verdict = row.get("Pass / Fail", "") or "no row"
    if c.sentence and c.tpl.page:
        state = page.get(c.sentence, "")
        fails = state == "Fails"
    else:
        state = verdict
        fails = verdict == "Fail"
    notes = []
    ok = True
    if fails:
        outcome = "fails"
    elif refused_naming(row, c.key):
        outcome = "refused, naming the key"
    elif refused_as_unshown_spread(row, c.key):
        outcome = "refused, naming the record a spread needs"
    elif verdict not in ("Pass", "Fail", "Incomplete", "no row") and re.search(
            r"\b" + re.escape(c.key) + r" = [^\n]* is not read by this template's test", log):
        # Refused for another key of the section whose header is misspelt;
        # the log names this key's line as not read.
        outcome = "refused; the log says the key is not read"
    elif c.how == "0" and is_maximum(c.key) and (state == "Is Not Checked" or shared_line(c)):
        # A maximum of 0 is the documented "no limit": its page line says so,
        # or passes on the other bound it shares.
        outcome = "page: no limit (a maximum of 0)"
    elif key_logged_off(log, c.key):
        default = re.search(r"\b" + re.escape(c.key) +
                            r" is not given in \[[^\]]*\][^;\n]*; its default", log)
        outcome = "logged: its default is used" if default else "logged: check off"
        # A line another bound shares may pass on that bound.
        if state == "Passes" and not default and not shared_line(c):
            ok = False
            notes.append("the page says it passes")
    else:
        outcome = f"not failed ({state or verdict})"
        ok = False
    # Every other check of the tight run that is no longer judged is named.
    if base is not None and c.how != "tight":
        for k in KEYS_BY_TPL[c.tpl.name]:
            sec, key, _, sent = k
            if key == c.key or not sent or base["page"].get(sent) not in ("Passes", "Fails"):
                continue
            if page.get(sent) in ("Passes", "Fails") or refused_naming(row, c.key) or \
                    verdict not in ("Pass", "Fail"):
                continue
            if any(key_logged_off(log, k2[1]) for k2 in KEYS_BY_TPL[c.tpl.name] if k2[3] == sent):
                continue
            ok = False
            notes.append(f"{sent} no longer judged, no key named")
    # A tight value refused naming its key says as much as a fail.
    if c.how == "tight" and not fails and not refused_naming(row, c.key) and \
            not refused_as_unshown_spread(row, c.key):
        outcome = f"tight value not failed ({state or verdict})"
        ok = False
    return outcome, ok, "; ".join(notes)


KEYS_BY_TPL = {}
for t, sec, key, tight, sent in KEYS:
    KEYS_BY_TPL.setdefault(t, []).append((sec, key, tight, sent))


# ---------------------------------------------------------------- every key

# A capture of each road that fails the shipped template on one line or a
# few (generator arguments over the good capture's): the key must not pass it
# without a word.
BAD = {
    "PCIe_5GT/TX_Jitter": {"rj": "4p"},
    "PCIe_2.5GT/TX_Eye": {"swing": 0.7},
    "PCIe_8GT/Base": {"dcd": "16p"},
    "PCIe_8GT/TX_CTLE_DFE": {"rj": "10p"},
    "USB3/SSC": {"ssc": 3000},
    "USB3/LFPS": {"duty": 0.3},
    "MPHY/PWM_G1": {"pwm-ratio": 1.2},
}

# How each key's line is changed; a key whose value is two numbers (a mask
# vertex) has its own changes. "removed" leaves a companion key without it.
EVERY = ["0", "-1", "sign flipped", "x1000", "/1000", "/100", "float range", "removed"]
VERTEX = {"0": "{x} 0", "-1": "{x} -1", "sign flipped": "{x} {ny}", "x1000": "{x100} {y}",
          "/1000": "{x} {y1000}", "/100": "{x} {y100}", "float range": "{x} 1e39",
          "removed": None}
LINE_ENDS = {"CRLF": "\r\n", "CR": "\r"}
# The CI set: one template per road family, every change of a few keys.
EVERY_SUBSET = {("PCIe_5GT/TX_Jitter", "Point2"), ("PCIe_5GT/TX_Jitter", "JitterFilterOrder"),
                ("PCIe_8GT/Base", "BaseDisableTimingTests"), ("USB3/LFPS", "LfMinDutyCycle"),
                ("USB3/SSC", "SSCDfDtWindowSize"), ("PCIe_2.5GT/TX_Eye", "HasTransitionEye"),
                ("PCIe_5GT/TX_Jitter", "(line ends)")}


def shipped_keys(text):
    """[(section, key, value)] of every "Key = value" line of a template."""
    out, section = [], ""
    for line in text.splitlines():
        t = line.strip()
        if not t or t[0] in ";#":
            continue
        if t.startswith("["):
            section = t[1:t.index("]")]
            continue
        if "=" in t:
            k, v = t.split("=", 1)
            out.append((section, k.strip(), v.split(";")[0].strip()))
    return out


def fmt(v):
    return f"{v:.7g}"


def changed_value(key, value, how):
    """The key's new value for a change, "" to remove the line, or None when
    the change is no change (0 of a 0)."""
    if how == "removed":
        return ""
    parts = value.split()
    if key.startswith("Point") and len(parts) == 2:
        x, y = float(parts[0]), float(parts[1])
        if how == "sign flipped" and y == 0:
            return None
        return VERTEX[how].format(x=parts[0], y=parts[1], ny=fmt(-y), x100=fmt(100 * x),
                                  y1000=fmt(y * 1000), y100=fmt(y / 100))
    try:
        v = float(value)
    except ValueError:
        return None
    new = {"0": 0.0, "-1": -1.0, "sign flipped": -v, "x1000": v * 1000, "/1000": v / 1000,
           "/100": v / 100}.get(how)
    if how == "float range":
        return "1e39"
    if new is None or new == v:
        return None
    return str(int(new)) if new == int(new) and abs(new) < 1e15 and "." not in value and \
        "e" not in value.lower() else fmt(new)


class EveryCase:
    def __init__(self, tpl, section, key, how, value, bad):
        self.tpl, self.section, self.key, self.how, self.value, self.bad = \
            tpl, section, key, how, value, bad
        self.id = 0


def every_text(c, shipped):
    if c.key == "(line ends)":
        return shipped.replace("\n", LINE_ENDS[c.how])
    if c.how is None:
        return shipped
    return set_line(shipped, c.section, c.key, None if c.value == "" else f"{c.key} = {c.value}")


def run_every(c, tools, work, captures, shipped, plant):
    folder = os.path.join(work, f"every{c.id:05d}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "T.dat"), "w", newline="") as f:
        f.write(every_text(c, shipped[c.tpl.name]))
    src = captures[(c.tpl.name, c.bad)]
    for f in os.listdir(src):
        if f.endswith(".swf"):
            os.symlink(os.path.join(src, f), os.path.join(folder, f))
    data = ["/p", "cap_p.swf", "/n", "cap_n.swf"] if c.tpl.road == "lf" else ["/s", "cap.swf"]
    cmd = [tools.corvane, "/SM", "/f", "/d", folder] + data + \
        ["/t", os.path.join(folder, "T.dat"), "/o", "report.txt"]
    res = {"case": c}
    try:
        p = subprocess.run(cmd, env=run_env(folder), capture_output=True, text=True, timeout=1800)
        res["rc"] = p.returncode
    except subprocess.SubprocessError as e:
        res["error"] = str(e)
    if plant and c.key == plant and c.how is not None:
        plant_fault(folder)
    res["row"] = read_row(os.path.join(folder, "report.txt"))
    res["page"] = page_lines(folder)
    res["page_text"] = "".join(
        html.unescape(re.sub(r"<[^>]+>", "\n", open(os.path.join(folder, f), errors="replace").read()))
        for f in sorted(os.listdir(folder)) if f.endswith(".html"))
    log = os.path.join(folder, "Corvane_ErrorLog.txt")
    res["log"] = open(log, errors="replace").read() if os.path.exists(log) else ""
    # The roads without a page write each limit's line to the log.
    for line in res["log"].splitlines():
        cells = line.split("\t")
        m = re.match(r"(.*?) (Passes|Fails|Is Not Checked)( Corvane Limits| \()", cells[4]) \
            if len(cells) > 4 and cells[3] == "Limit" else None
        if m:
            res["page"][m.group(1).strip()] = m.group(2)
    if not tools.keep:
        shutil.rmtree(folder, ignore_errors=True)
    return res


def plant_fault(folder):
    """A program whose key removes a check unsaid: the run's Fail becomes a
    Pass, its failing page lines pass and its log says nothing. The oracle's
    own test plants it to show the sweep catches it."""
    path = os.path.join(folder, "report.txt")
    if os.path.exists(path):
        lines = open(path).read().splitlines()
        if len(lines) >= 2:
            head = lines[0].split("\t")
            cells = lines[-1].split("\t")
            if "Pass / Fail" in head and cells[head.index("Pass / Fail")] == "Fail":
                cells[head.index("Pass / Fail")] = "Pass"
            lines[-1] = "\t".join(cells)
            open(path, "w").write("\n".join(lines) + "\n")
    for f in os.listdir(folder):
        if f.endswith(".html"):
            p = os.path.join(folder, f)
            t = open(p, errors="replace").read().replace("Fails Corvane Limits", "Passes Corvane Limits")
            open(p, "w").write(t.replace("Fail!", "Pass!"))
    open(os.path.join(folder, "Corvane_ErrorLog.txt"), "w").close()


FIGURE = re.compile(r"^-?\d+(\.\d+)?([eE][-+]?\d+)?$")
# Cells that are no figure of the capture (names, times of the run).
NOT_FIGURES = {"Pass / Fail", "Date", "Time", "File Name", "FileName", "Template"}


def figures_moved(row, base, key=""):
    """The first figure of the row more than 10 % off the shipped run's. A
    mask vertex's margins and eye heights are measured against it: they move
    with it by their definition (how far a vertex may move is a limit, judged
    by the limit keys' table and the verdict sweep)."""
    for k, b in base.items():
        a = row.get(k, "")
        if k in NOT_FIGURES or not FIGURE.match(b or ""):
            continue
        if key.startswith("Point") and ("Margin" in k or "Height" in k or "Violations" in k):
            continue
        if not FIGURE.match(a or ""):
            return f"{k} {b} -> {a or '(none)'}"
        x, y = float(a), float(b)
        if abs(x - y) > 0.1 * max(abs(x), abs(y)) + 1e-3:
            return f"{k} {b} -> {a}"
    return ""


def failing_lines(page):
    return sorted(k for k, v in page.items() if v == "Fails")


# The page's settings lines that show a key's value under a name of their own.
PAGE_NAMES = {"ClockWindowAdvanceUI": "Window Advance (UI)",
              "JitterAnalysisWindowSize": "Jitter Analysis Window Size (UI)",
              "ClockRecoveryWindowSize": "Clock Recovery Window Size (UI)",
              "ClockRecovery": "Clock Recovery Method",
              "JitterNormMethod": "Method For Normalizing Jitter",
              "AmbiguousIntervalMethod": "Ambiguous UI Resolution Method",
              "MinUIForTest": "Minimum Data For Testing (UI)"}
# Keys that are limits: a changed value may change a verdict, and the page's
# failing line then names the bound it crossed (the limit keys' table above
# sweeps them one by one).
LIMITS = {k[2] for k in KEYS} | {"Upper", "Lower", "MinTimeBetweenCrossovers",
                                 "MedianPeakJitterLimit", "PeakPeakJitterLimit",
                                 "MeanPeakJitterLimit", "DjDeltaDeltaPWJLimit",
                                 "PS21TxRatio_dBLimit", "EIEOSLimitFS", "V_ac_cm_LPLimit",
                                 "V_ac_cm_BPLimit", "SSCFreqDevMinPeak1", "SSCFreqDevMaxPeak1",
                                 "SSCFreqDevMinPeak2", "SSCFreqDevMaxPeak2", "LfMaxCommonMode",
                                 "LfMinDiffVoltageDC", "LfMaxDiffVoltageDC", "LfMinPrepare",
                                 "LfMaxPrepare", "SSCFreqDevMinTrough", "DFEFilterTap1Min",
                                 "DFEFilterTap1Max"}
BOUND = re.compile(r"Fails Corvane Limits(: (above|below) the (maximum|minimum) of|$)")


def key_named(log, key):
    return any(re.search(r"(?<![A-Za-z0-9_])" + re.escape(key) + r"(?![A-Za-z0-9_])", line)
               for line in log.splitlines())


def every_judge(res, base):
    """(outcome, within contract) of one changed key on one capture."""
    c = res["case"]
    if "error" in res:
        return "error", False
    row, log = res["row"], res["log"]
    verdict = row.get("Pass / Fail", "") or "no row"
    bverdict = base["row"].get("Pass / Fail", "") or "no row"
    # The page names the keys of what it measured with (the clock recovery's),
    # or shows their values in its settings.
    page_text = res.get("page_text", "")
    named = c.key != "(line ends)" and (
        key_named(log + page_text, c.key) or
        (c.key in PAGE_NAMES and c.value != "" and
         PAGE_NAMES[c.key] + ": " + c.value in page_text.replace("\n", " ")))
    if verdict not in ("Pass", "Fail", "Incomplete"):
        if c.key != "(line ends)" and c.key in verdict:
            return "refused, naming the key", True
        return f"refused naming no key: {verdict[:90]}", False
    same = verdict == bverdict and failing_lines(res["page"]) == failing_lines(base["page"])
    moved = figures_moved(row, base["row"], c.key) if same else ""
    if same and not moved:
        return "keeps its verdict" + (" (key logged)" if named else ""), True
    what = f"{bverdict} -> {verdict}" if verdict != bverdict else (moved or "other failing lines")
    if named:
        return f"logged: {what}", True
    # A limit acts as one: every line it makes fail names the bound crossed
    # (or is a limit line of a road without a page).
    new_fails = [k for k in failing_lines(res["page"]) if base["page"].get(k) != "Fails"]
    if c.key in LIMITS and verdict == "Fail" and new_fails:
        return f"limit acts: {what}", True
    # A line that failed and now says "Is Not Checked" says its check is off.
    lost = [k for k in failing_lines(base["page"]) if res["page"].get(k) != "Fails"]
    if lost and all(res["page"].get(k) == "Is Not Checked" for k in lost) and \
            not [k for k in failing_lines(res["page"]) if base["page"].get(k) != "Fails"]:
        return f"page: check off ({what})", True
    return f"changed unsaid: {what}", False


def every_main(opt, tools, work):
    names = [n for n in TEMPLATES if (not opt.only or opt.only in n) and
             (not opt.subset or any(t == n for t, _ in EVERY_SUBSET))]
    shipped = {n: open(os.path.join(tools.program, "templates", n + ".dat"), newline="").read()
               for n in names}
    cases = []
    for n in names:
        t = TEMPLATES[n]
        keys = [(sec, k, v) for sec, k, v in shipped_keys(shipped[n])]
        # The seven CTLE filters are read alike: the first stands for them.
        keys = [x for x in keys if not re.match(r"CTLEFilter[2-9]", x[1])]
        if opt.keys:
            keys = [x for x in keys if x[1] in opt.keys.split(",")]
        for bad in (False, True):
            cases.append(EveryCase(t, "", "(shipped)", None, "", bad))
        todo = [(sec, k, how, changed_value(k, v, how)) for sec, k, v in keys for how in EVERY]
        todo += [("", "(line ends)", how, "") for how in LINE_ENDS]
        for sec, k, how, value in todo:
            if value is None or (opt.subset and (n, k) not in EVERY_SUBSET):
                continue
            if opt.keys and k not in opt.keys.split(","):
                continue
            for bad in (False, True):
                cases.append(EveryCase(t, sec, k, how, value, bad))
    for i, c in enumerate(cases):
        c.id = i
    captures = make_every_captures(tools, work, names)
    done = {}
    with concurrent.futures.ThreadPoolExecutor(max(1, opt.jobs)) as pool:
        futures = [pool.submit(run_every, c, tools, work, captures, shipped, opt.plant)
                   for c in cases]
        for f in futures:
            r = f.result()
            c = r["case"]
            done[(c.tpl.name, c.section, c.key, c.how, c.bad)] = r
    results = []
    for c in cases:
        if c.how is None:
            continue
        r = done[(c.tpl.name, c.section, c.key, c.how, c.bad)]
        base = done[(c.tpl.name, "", "(shipped)", None, c.bad)]
        outcome, ok = every_judge(r, base)
        results.append((outcome, ok, r))
        print(f"[{c.id + 1}/{len(cases)}] {c.tpl.name} [{c.section}] {c.key} {c.how} "
              f"{'bad' if c.bad else 'good'}: {'ok' if ok else 'OUT'} {outcome}",
              file=sys.stderr, flush=True)
    # The shipped runs themselves: the good capture passes, the bad one fails.
    for n in names:
        for bad in (False, True):
            v = done[(n, "", "(shipped)", None, bad)]["row"].get("Pass / Fail", "")
            if v != ("Fail" if bad else "Pass"):
                print(f"{n}: the shipped template gives {v!r} on its {'bad' if bad else 'good'} "
                      "capture", file=sys.stderr)
                results.append((f"shipped {'bad' if bad else 'good'} capture: {v}", False,
                                done[(n, "", "(shipped)", None, bad)]))
    return results


def make_every_captures(tools, work, names):
    out = {}
    for n in names:
        t = TEMPLATES[n]
        for bad in (False, True):
            folder = os.path.join(work, "captures", n.replace("/", "_") + ("_bad" if bad else ""))
            os.makedirs(folder, exist_ok=True)
            args = dict(t.capture)
            if bad:
                args.update(BAD[n])
            if t.road == "lf":
                args.update({"pair": None, "no-diff": None})
            subprocess.run([tools.siggen] + siggen_args(args) +
                           ["--out", os.path.join(folder, "cap")],
                           check=True, capture_output=True, timeout=600)
            out[(n, bad)] = folder
    return out


def every_document(results, command, seconds):
    lines = ["", "## Every key", "",
             "Made by `" + command + "` (" + f"{len(results)} changed runs and the shipped ones, "
             f"{seconds:.0f} s). Every \"Key = value\" line of every shipped template (the "
             "preset template aside: its road needs a preset set; CTLE filters 2 to 7 are read "
             "as filter 1 is) is changed one way at a time: 0, -1, its sign flipped, a "
             "thousand times larger and smaller, a hundredth (a fraction for percent), beyond "
             "the float range (1e39), removed (a companion written without it); a mask "
             "vertex: its voltage 0, -1, its sign flipped, its position in percent, its "
             "voltage in mV or a hundredth, 1e39; and the whole template with CR LF and CR "
             "alone between lines. Each change runs on the template's good capture and on a "
             "failing one. Contract: both keep their verdicts, failing page lines and figures "
             "(within 10 %), or the run is refused naming the key, or the log names the key "
             "(which check is off or changed, and why). Each cell: good / failing capture; "
             "**OUT** marks a case outside the contract.", ""]
    by = {}
    for outcome, ok, r in results:
        c = r["case"]
        if c.how is None:
            lines.append(f"**OUT** {outcome}")
            continue
        by.setdefault((c.tpl.name, c.section, c.key), {}).setdefault(c.how, {})[c.bad] = \
            (outcome, ok)
    hows = EVERY + list(LINE_ENDS)
    lines.append("| template | key | " + " | ".join(hows) + " |")
    lines.append("|---|---|" + "---|" * len(hows))
    for (t, sec, key), cells in by.items():
        row = [t, f"[{sec}] `{key}`" if sec else key]
        for h in hows:
            if h not in cells:
                row.append("")
                continue
            parts = []
            for bad in (False, True):
                if bad in cells[h]:
                    outcome, ok = cells[h][bad]
                    parts.append(("" if ok else "**OUT** ") + outcome)
            row.append(" / ".join(parts))
        lines.append("| " + " | ".join(row) + " |")
    bad = sum(1 for _, ok, _ in results if not ok)
    lines += ["", f"{bad} of {len(results)} cases outside the contract.", ""]
    return "\n".join(lines)


# ---------------------------------------------------------------- main

class Tools:
    pass


@contextlib.contextmanager
def workspace(opt, prefix):
    """(tools, work folder) of a sweep: the program copied into the work
    folder (a temporary one unless --work names it)."""
    tools = Tools()
    tools.siggen = os.path.abspath(opt.siggen)
    tools.keep = opt.keep
    with tempfile.TemporaryDirectory(prefix=prefix) as tmp:
        work = os.path.abspath(opt.work) if opt.work else tmp
        os.makedirs(work, exist_ok=True)
        tools.program, tools.corvane = copy_program(opt.corvane, work)
        yield tools, work


def make_captures(tools, work, names):
    out = {}
    for n in names:
        t = TEMPLATES[n]
        folder = os.path.join(work, "captures", n.replace("/", "_"))
        os.makedirs(folder, exist_ok=True)
        args = dict(t.capture)
        if t.road == "lf":
            args.update({"pair": None, "no-diff": None})
        subprocess.run([tools.siggen] + siggen_args(args) + ["--out", os.path.join(folder, "cap")],
                       check=True, capture_output=True, timeout=600)
        out[n] = folder
    return out


def document(results, command, seconds):
    lines = ["# Template-key sweep", "",
             "Made by `" + command + "` (" + f"{len(results)} runs, {seconds:.0f} s). For every "
             "key of a shipped template that sets a limit, the key is tightened so that the "
             "template's good generated capture fails on it, then its line is changed one way at "
             "a time. Contract: the run still fails on that limit, or is refused naming the key, "
             "or the log names the key and says the check is off; another check that is no "
             "longer judged has its key named in the log too. Each cell gives the outcome; "
             "**OUT** marks a case outside the contract.", ""]
    by = {}
    for outcome, ok, note, res in results:
        c = res["case"]
        by.setdefault((c.tpl.name, c.section, c.key), {})[c.how] = (outcome, ok, note)
    hows = [h for h in MUTATIONS if any(h in v for v in by.values())]
    lines.append("| template | key | " + " | ".join(hows) + " |")
    lines.append("|---|---|" + "---|" * len(hows))
    for (t, sec, key), cells in by.items():
        row = [t, f"[{sec}] `{key}`"]
        for h in hows:
            if h not in cells:
                row.append("")
                continue
            outcome, ok, note = cells[h]
            row.append(("" if ok else "**OUT** ") + outcome + (f" ({note})" if note else ""))
        lines.append("| " + " | ".join(row) + " |")
    bad = sum(1 for _, ok, _, _ in results if not ok)
    lines += ["", f"{bad} of {len(results)} cases outside the contract.", ""]
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corvane", required=True)
    ap.add_argument("--siggen", required=True)
    ap.add_argument("--subset", action="store_true", help="the CI cases")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--out", help="write the table (Markdown) here")
    ap.add_argument("--work", help="work folder (default: a temporary one)")
    ap.add_argument("--keep", action="store_true", help="keep each case's folder")
    ap.add_argument("--only", help="cases whose template or key holds this text")
    ap.add_argument("--check", action="store_true", help="exit 1 on a case outside the contract")
    ap.add_argument("--every", action="store_true",
                    help="every key of every shipped template, not only the limits")
    ap.add_argument("--keys", help="--every: only these keys (comma-separated)")
    ap.add_argument("--plant", help="--every: plant a fault, KEY removes a check unsaid")
    opt = ap.parse_args()
    if opt.every:
        return every(opt)
    keys = [k for k in KEYS if not opt.subset or (k[0], k[2]) in SUBSET]
    if opt.only:
        keys = [k for k in keys if opt.only in k[0] or opt.only in k[2]]
    start = time.time()
    with workspace(opt, "corvane_keys_") as (tools, work):
        captures = make_captures(tools, work, sorted({k[0] for k in keys}))
        cases = []
        for t, sec, key, tight, sent in keys:
            for how in MUTATIONS:
                # A signed bound below 0 or at 0 is an ordinary value.
                if how in ("below 0", "0") and tight.startswith("-"):
                    continue
                cases.append(Case(TEMPLATES[t], sec, key, tight, sent, how))
        for i, c in enumerate(cases):
            c.id = i
        done = {}
        with concurrent.futures.ThreadPoolExecutor(max(1, opt.jobs)) as pool:
            futures = [pool.submit(run_case, c, tools, work, captures) for c in cases]
            for f in futures:
                res = f.result()
                c = res["case"]
                done[(c.tpl.name, c.section, c.key, c.how)] = res
        results = []
        for c in cases:
            res = done[(c.tpl.name, c.section, c.key, c.how)]
            base = done.get((c.tpl.name, c.section, c.key, "tight"))
            outcome, ok, note = judge(res, base)
            results.append((outcome, ok, note, res))
            print(f"[{c.id + 1}/{len(cases)}] {c.tpl.name} [{c.section}] {c.key} {c.how}: "
                  f"{'ok' if ok else 'OUT'} {outcome} {note} {res.get('seconds', 0):.1f} s",
                  file=sys.stderr, flush=True)
    seconds = time.time() - start
    command = "tools/key-sweep/key_sweep.py" + (" --subset" if opt.subset else "") + \
        (f" --only '{opt.only}'" if opt.only else "")
    if opt.out:
        # The every-key table (--every) keeps its place after this one.
        kept = ""
        if os.path.exists(opt.out):
            parts = open(opt.out).read().split("\n## Every key\n")
            kept = "\n## Every key\n" + parts[1] if len(parts) > 1 else ""
        with open(opt.out, "w") as f:
            f.write(document(results, command, seconds) + kept)
    bad = [r for r in results if not r[1]]
    print(f"{len(results)} cases in {seconds:.0f} s; {len(bad)} outside the contract",
          file=sys.stderr)
    for outcome, _, note, res in bad:
        c = res["case"]
        print(f"  {c.tpl.name} [{c.section}] {c.key} {c.how}: {outcome} {note}", file=sys.stderr)
    return 1 if opt.check and bad else 0


def every(opt):
    start = time.time()
    with workspace(opt, "corvane_every_") as (tools, work):
        results = every_main(opt, tools, work)
    seconds = time.time() - start
    command = "tools/key-sweep/key_sweep.py --every" + (" --subset" if opt.subset else "") + \
        (f" --only '{opt.only}'" if opt.only else "")
    if opt.out:
        # The every-key table follows the limit keys' table in the same document.
        text = open(opt.out).read() if os.path.exists(opt.out) else "# Template-key sweep\n"
        text = text.split("\n## Every key\n")[0].rstrip("\n") + "\n"
        with open(opt.out, "w") as f:
            f.write(text + every_document(results, command, seconds))
    bad = [r for r in results if not r[1]]
    print(f"{len(results)} cases in {seconds:.0f} s; {len(bad)} outside the contract",
          file=sys.stderr)
    for outcome, _, r in bad:
        c = r["case"]
        print(f"  {c.tpl.name} [{c.section}] {c.key} {c.how} {'bad' if c.bad else 'good'}: "
              f"{outcome}", file=sys.stderr)
    return 1 if opt.check and bad else 0


if __name__ == "__main__":
    sys.exit(main())
