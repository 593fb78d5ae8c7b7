"""Mutations of the shipped templates' limits, generated from the table of
limits (docs/template-limits.md): each judged limit loosened and tightened by
20 %. A limit key is one the table lists for a template and the template
writes; the sweep's limit that judges it is found here by the key's name, so a
key the table gains that the sweep does not judge stops the oracle's test
until it is judged, called a setting, or named in the table's list of limits
no cell can catch.

The rule (the same on the template's value and on the sweep's own limit):
a maximum times 1.2 (loosened) or 0.8, a minimum times 0.8 or 1.2, a
window's bound moved by 20 % of the window's width, a unit-interval bound by
20 % of its distance from the nominal unit interval (60 ppm of +-300), a mask
vertex's level by 20 % of itself (a flat top's two vertices move together),
a mask vertex's time by 20 % of its distance from its unit interval's edge.
The clock recovery's corner frequency moves by 20 % too: its mutation is
judged by the truth the cells would have under the moved corner."""
import os
import re

DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                   "template-limits.md")
TEMPLATES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app",
                         "templates")

# Keys the table lists that set how a figure is measured or what the road is,
# not a bound a verdict line holds it to.
SETTINGS = {
    "TargetUnitInterval", "NominalRate", "MinUIForTest", "ClockRecoveryWindowSize",
    "JitterAnalysisWindowSize", "JitterFilterOrder", "JitterFilterDamp", "SSCDfDtWindowSize",
    "SSCDfDtWindowSizeOutputMultiplier", "LfNomBitDuration", "DFEFilterTap1Min",
    "DFEFilterTap1Max",
}
SETTING_PATTERNS = (r"CTLEFilter\d.*",)
# The SSC road reads its profile through this low-pass: its own setting.
TEMPLATE_SETTINGS = {"USB3/SSC": {"JitterCornerFreq"}}

# (template, section, key) -> (the sweep's limit, bound). Bounds: max, min;
# lo, hi (a window's, with its partner key); ui-fast, ui-slow (the unit
# interval's, as ppm hi and lo); v (a vertex's level, a minimum); corner.
# A section of None is any section.
JUDGED = {
    "MinAllowedUnitInterval": ("UI", "ui-fast"),
    "MaxAllowedUnitInterval": ("UI", "ui-slow"),
    "VelkMaxTj": ("Tj", "max"),
    "JitterCornerFreq": ("Tj", "corner"),
    "[TransitionTemplate]PeakPeakJitterLimit": ("Max pp", "max"),
    "[TransitionTemplate]MedianPeakJitterLimit": ("Max median-peak", "max"),
    "MaxMeanPeakTIEAtQLimit": ("TIE Tj", "max"),
    "DjDeltaDeltaTIELimit": ("TIE Dj", "max"),
    "MaxMeanPeakPWJAtQLimit": ("PWJ Tj", "max"),
    "DjDeltaDeltaPWJLimit": ("PWJ Dj", "max"),
    "DDjPeakToPeakLimit": ("DDj", "max"),
    "V_tx_no_eq_minLimit": ("VTx", "lo"),
    "V_tx_no_eq_maxLimit": ("VTx", "hi"),
    "SSCModRateMin": ("SSC rate", "lo"),
    "SSCModRateMax": ("SSC rate", "hi"),
    "SSCFreqDevMinTrough": ("SSC trough", "lo"),
    "SSCFreqDevMaxTrough": ("SSC trough", "hi"),
    "SSCFreqDevMinPeak1": ("SSC peak", "lo"),
    "SSCFreqDevMaxPeak1": ("SSC peak", "hi"),
    "SSCDfDtMax": ("SSC df/dt", "max"),
    "LfMinDiffVoltagePP": ("Vpp", "lo"),
    "LfMaxDiffVoltagePP": ("Vpp", "hi"),
    "LfMinBitDuration": ("Period", "lo"),
    "LfMaxBitDuration": ("Period", "hi"),
    "LfMaxRiseFall": ("Rise", "max"),
    "LfMinDutyCycle": ("Duty", "lo"),
    "LfMaxDutyCycle": ("Duty", "hi"),
    "LfMaxCommonMode": ("CM", "max"),
    "LfMinBurst": ("Burst", "lo"),
    "LfMaxBurst": ("Burst", "hi"),
    "LfMinRepeat": ("Repeat", "lo"),
    "LfMaxRepeat": ("Repeat", "hi"),
    "LfMinTransmitRatio": ("Ratio", "lo"),
    "LfMaxTransmitRatio": ("Ratio", "hi"),
    "LfMinDiffVoltageDC": ("DIFF DC", "lo"),
    "LfMaxDiffVoltageDC": ("DIFF DC", "hi"),
}
# The templates whose sweep limits are named apart from the key.
PER_TEMPLATE = {
    "MPHY/PWM_G1": {"LfMinBitDuration": ("Bit duration", "lo"),
                    "LfMaxBitDuration": ("Bit duration", "hi"),
                    "LfMinDiffVoltagePP": ("Amplitude", "lo"),
                    "LfMaxDiffVoltagePP": ("Amplitude", "hi")},
    # Behind the equaliser: one eye, its rails and its margins.
    "PCIe_8GT/TX_CTLE_DFE": {"[template]Upper": ("Upper rail", "max"),
                             "[template]Lower": ("Lower rail", "max"),
                             "[template]Point2": ("Eye above", "v"),
                             "[template]Point4": ("Eye below", "v")},
}
# On a PCIe template the trough is the slow bound of a spread capture's unit
# interval: moved by 20 % of its distance from the nominal rate.
for _t in ("PCIe_2.5GT/TX_Eye", "PCIe_5GT/TX_Jitter", "PCIe_8GT/TX_CTLE_DFE"):
    PER_TEMPLATE.setdefault(_t, {})["SSCFreqDevMinTrough"] = ("Spread trough", "ppm")
# The eyes' rails and margins on the 2.5 and 5 GT/s eye roads.
EYE_KEYS = {"[TransitionTemplate]Upper": ("Max transition V", "max"),
            "[TransitionTemplate]Lower": ("Min transition V", "max"),
            "[template]Upper": ("Max non-transition V", "max"),
            "[template]Lower": ("Min non-transition V", "max")}
PER_TEMPLATE["PCIe_2.5GT/TX_Eye"].update(EYE_KEYS, **{
    "[TransitionTemplate]Point2": ("Transition eye", "v"),
    "[TransitionTemplate]Point5": ("Transition eye below", "v"),
    "[template]Point2": ("Non-transition eye", "v"),
    "[template]Point5": ("Non-transition eye below", "v")})
PER_TEMPLATE["PCIe_5GT/TX_Jitter"].update(EYE_KEYS, **{
    "[TransitionTemplate]Point2": ("Transition eye", "v"),
    "[TransitionTemplate]Point4": ("Transition eye below", "v"),
    "[template]Point2": ("Non-transition eye", "v"),
    "[template]Point4": ("Non-transition eye below", "v")})
# Vertices that move with another: a flat top's second vertex.
PARTNERS = {"PCIe_2.5GT/TX_Eye": {"Point2": "Point3", "Point5": "Point6"}}
# The peak passes in either window: the second window moves with the first.
TWINS = {"SSCFreqDevMinPeak1": "SSCFreqDevMinPeak2", "SSCFreqDevMaxPeak1": "SSCFreqDevMaxPeak2"}


def read_template(name):
    """{(section, key): value text} of a shipped template."""
    out, section = {}, "common"
    for line in open(os.path.join(TEMPLATES, name + ".dat")):
        s = line.split(";", 1)[0].strip()
        if s.startswith("["):
            section = s.strip("[]")
        elif "=" in s:
            k, _, v = s.partition("=")
            out[(section, k.strip())] = v.strip()
    return out


def table_keys(doc=DOC):
    """{template: [(section or None, key)]} from the first column of each
    template's table, and the doc's list of limits no cell can catch:
    {(template, key): why}."""
    keys, uncatchable, template = {}, {}, None
    in_list = False
    for line in open(doc):
        m = re.match(r"## `([^`]+)`", line)
        if m:
            template, in_list = m.group(1), False
            keys.setdefault(template, [])
            continue
        if line.startswith("## "):
            template = None
            in_list = line.startswith("## Limits no cell can catch")
            continue
        if in_list:
            m = re.match(r"- `([^`]+)` `([^`]+)`( loosened| tightened)?: (.+)", line)
            if m:
                key = m.group(2) + (m.group(3) or "")
                uncatchable[(m.group(1), key)] = m.group(4).strip()
            continue
        if template is None or not line.startswith("| `"):
            continue
        first = line.split("|")[1]
        # `Point2` ... `Point6`: every point between.
        first = re.sub(r"`Point(\d)` \.\.\. `Point(\d)`", lambda m: ", ".join(
            f"`Point{i}`" for i in range(int(m.group(1)), int(m.group(2)) + 1)), first)
        section = None
        for word in re.findall(r"`([^`]+)`", first):
            if word.startswith("["):
                section = word.strip("[]")
                continue
            keys[template].append((section, word))
    return keys, uncatchable


def _num(text):
    return float(text.split()[0])


def _fmt(v):
    return f"{v:.7g}"


class Mutation:
    """One limit of one template moved: the template's lines (change list for
    --break), the sweep's limit and bound, the direction, and the sweep-side
    move (a function of the sweep's Limit giving the moved Limit's value)."""

    def __init__(self, template, name, changes, limit, bound, direction, factor):
        self.template, self.name, self.changes = template, name, changes
        self.limit, self.bound, self.direction, self.factor = limit, bound, direction, factor

    def text(self):
        return f"{self.template} {self.name} {self.direction}: " + "; ".join(self.changes)


def moved_value(value, kind, direction, pair=None, nominal=None):
    """The rule, on one number: pair is the window's (lo, hi), nominal the unit
    interval's centre."""
    sign = 1 if direction == "loosened" else -1
    if kind == "max":
        return value * (1 + 0.2 * sign)
    if kind in ("min", "v"):
        return value * (1 - 0.2 * sign)
    if kind in ("lo", "hi"):
        width = pair[1] - pair[0]
        return value - sign * 0.2 * width if kind == "lo" else value + sign * 0.2 * width
    if kind == "ppm":
        return value * (1 + 0.2 * sign)
    if kind in ("ui-fast", "ui-slow", "centre"):
        return nominal + (value - nominal) * (1 + 0.2 * sign)
    if kind == "corner":
        return value * (1 + 0.2 * sign)
    raise ValueError(kind)


def mutations(doc=DOC):
    """Every mutation, and the problems: table keys that no sweep limit judges
    and that are neither settings nor named as uncatchable."""
    keys, uncatchable = table_keys(doc)
    out, problems, skipped = [], [], []
    for template, listed in keys.items():
        if not os.path.exists(os.path.join(TEMPLATES, template + ".dat")):
            continue
        values = read_template(template)
        own = PER_TEMPLATE.get(template, {})
        seen = set()
        for section, key in listed:
            places = [(s, k) for (s, k) in values if k == key and (section in (None, s))]
            for s, k in places:
                if (s, k) in seen:
                    continue
                seen.add((s, k))
                qualified = f"[{s}]{k}"
                if k in SETTINGS or any(re.fullmatch(p, k) for p in SETTING_PATTERNS) or \
                        k in TEMPLATE_SETTINGS.get(template, ()):
                    continue
                if (template, k) in uncatchable or (template, qualified) in uncatchable:
                    skipped.append((template, qualified, uncatchable.get(
                        (template, k), uncatchable.get((template, qualified)))))
                    continue
                text = values[(s, k)]
                if not k.startswith("Point") and _num(text) == 0:
                    continue  # the check is off
                if k in TWINS.values() or (k in PARTNERS.get(template, {}).values()):
                    continue  # moves with its first
                judged = own.get(qualified) or own.get(k) or JUDGED.get(qualified) or JUDGED.get(k)
                if judged is None:
                    problems.append(f"{template} {qualified} = {text}: the table lists it, the "
                                    "sweep judges no limit by it")
                    continue
                limit, bound = judged
                if bound == "corner" and s != "VelkSeparation":
                    continue
                v = _num(text) if bound != "v" else float(text.split()[1])
                if bound in ("max", "min") and v <= 0 and "Upper" not in k and "Lower" not in k:
                    continue  # 0 or below: the check is off
                for direction in ("loosened", "tightened"):
                    why = uncatchable.get((template, f"{k} {direction}"))
                    if why:
                        skipped.append((template, f"{qualified} {direction}", why))
                        continue
                    changes = []
                    if bound == "v":
                        x = text.split()[0]
                        nv = moved_value(v, "v", direction)
                        changes.append(f"[{s}]{k}={x} {_fmt(nv)}")
                        partner = PARTNERS.get(template, {}).get(k)
                        if partner:
                            px = values[(s, partner)].split()[0]
                            changes.append(f"[{s}]{partner}={px} {_fmt(nv)}")
                    elif bound in ("lo", "hi"):
                        other = k.replace("Min", "Max", 1) if bound == "lo" else \
                            k.replace("Max", "Min", 1)
                        if "no_eq_" in k:
                            other = k.replace("min", "max") if bound == "lo" else \
                                k.replace("max", "min")
                        ov = _num(values[(s, other)])
                        pair = (v, ov) if bound == "lo" else (ov, v)
                        nv = moved_value(v, bound, direction, pair)
                        changes.append(f"[{s}]{k}={_fmt(nv)}")
                        twin = TWINS.get(k)
                        if twin:
                            changes.append(f"[{s}]{twin}={_fmt(nv)}")
                    elif bound in ("ui-fast", "ui-slow"):
                        nominal = _num(values[("common", "TargetUnitInterval")])
                        nv = moved_value(v, bound, direction, nominal=nominal)
                        changes.append(f"[{s}]{k}={nv:.10g}")
                    elif bound == "max" and ("Upper" in k or "Lower" in k):
                        changes.append(f"[{s}]{k}={_fmt(moved_value(v, 'max', direction))}")
                    else:
                        changes.append(f"[{s}]{k}={_fmt(moved_value(v, bound, direction))}")
                    out.append(Mutation(template, qualified, changes, limit, bound, direction, 0.2))
    return out, problems, skipped


def moved_limit(limit, m):
    """The sweep's own limit (verdict_sweep.Limit) moved as the template's
    was, or None for a mutation judged through the truth (the corner)."""
    import copy
    if m.bound == "corner":
        return None
    new = copy.copy(limit)
    if limit.kind == "window":
        lo, hi = limit.value
        if m.bound == "ui-fast":
            hi = moved_value(hi, "centre", m.direction, nominal=0.5 * (lo + hi))
        elif m.bound == "ui-slow":
            lo = moved_value(lo, "centre", m.direction, nominal=0.5 * (lo + hi))
        elif m.bound == "lo":
            lo = moved_value(lo, "lo", m.direction, (lo, hi))
        else:
            hi = moved_value(hi, "hi", m.direction, (lo, hi))
        new.value = (lo, hi)
    elif limit.kind == "max" or m.bound == "ppm":
        new.value = moved_value(limit.value, "max", m.direction)
    else:
        new.value = moved_value(limit.value, "min", m.direction)
    return new


def side_of(m, limit, truth):
    """Whether a truth (number or range) lies on the mutated bound's side of a
    window (the other bound's cells say nothing of this one)."""
    if limit.kind != "window":
        return True
    ends = truth if isinstance(truth, tuple) else (truth,)
    centre = 0.5 * sum(limit.value)
    high = m.bound in ("hi", "ui-fast")
    return all((v > centre) == high for v in ends)


# How far past the moved limit a truth may lie and still be tried: an
# estimator that reads low (the 5 GT/s Tj reads 0.85-0.91 of its truth) turns
# a must-fail cell some way past a loosened limit, one that reads high a
# must-pass cell short of a tightened one.
REACH = (0.8, 1.3)


def ratios(limit, truth):
    ends = truth if isinstance(truth, tuple) else (truth,)
    return [limit.ratio(v) for v in ends]


def catches(m, limit, truth, expected_now, moved_truth=None):
    """A cell whose verdict the mutation may turn: a must-fail truth within
    or near the loosened limit, a must-pass truth past or near the
    tightened one (on the moved bound's side of a window)."""
    if truth is None or expected_now not in ("pass", "fail"):
        return False
    if m.bound == "corner":
        if moved_truth is None:
            return False
        # A higher corner tracks more jitter: the figure falls (loosened).
        r = ratios(limit, moved_truth)
        if m.direction == "loosened":
            return expected_now == "fail" and max(r) < REACH[1]
        return expected_now == "pass" and min(r) > REACH[0]
    if not side_of(m, limit, truth):
        return False
    r = ratios(moved_limit(limit, m), truth)
    if m.direction == "loosened":
        return expected_now == "fail" and max(r) < REACH[1]
    return expected_now == "pass" and min(r) > REACH[0]
