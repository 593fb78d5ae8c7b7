"""Random cells beside the fixed grid: for each template and road, captures
drawn from a seeded generator over every axis at once. Each cell aims one
limit at a truth/limit ratio (at most 0.75 or at least 1.33) and keeps the
others legal; a few figures are only known once the capture's shape is (the
levels, the pattern's data-dependent jitter), so the aimed axis is set in
`finish`, after the sweep has read them off a probe and a clean capture."""
import math
import random

from sweep_grid import (BASE_DDJ, BASE_DJ, BASE_PWJ_DJ, BASE_TJ, DIRECT, EQ, MP_25, PP_25,
                        PP_25_DJ, RATE,
                        SPREAD_BAND, T5, T8B, T8C, T8P, T8T, T8TW, T8WL, T8WS, T25, TIMING,
                        TJ_5, TJ_8, TJ_PJ, TJ_PJ_5, TLFPS, TPWM, TSSC, Cell)

Q_BER12 = 7.03
PASS_AIM = (0.25, 0.72)
FAIL_AIM = (1.4, 2.5)


def log_uniform(rng, lo, hi):
    return math.exp(rng.uniform(math.log(lo), math.log(hi)))


def ps(v):
    return f"{v * 1e12:.4g}p"


def pj_freq(rng):
    """100 kHz to 100 MHz, half of the draws around the 10 MHz clock-recovery corner."""
    if rng.random() < 0.5:
        return log_uniform(rng, 3e6, 30e6)
    return log_uniform(rng, 1e5, 1e8)


# The limits each data template's random cells aim at; "Tj" stands for the
# template's total-jitter figure (peak-to-peak on the 2.5 GT/s eye road).
# "Tj PJ" aims the total jitter with periodic jitter near the clock
# recovery's corner (where a moved corner moves the figure), "Spread trough"
# a spread's depth on a legal carrier, "Non-transition V" the
# non-transition eye's rails (little de-emphasis: its levels are then known).
AIMS = {
    T25: ["Tj", "UI", "Transition eye", "Transition eye below", "Non-transition eye",
          "Max transition V", "Tj PJ", "Spread trough", "Non-transition V"],
    T5: ["Tj", "UI", "Transition eye", "Transition eye below", "Non-transition eye",
         "Max transition V", "Tj PJ", "Spread trough", "Non-transition V"],
    T8C: ["Tj", "UI", "Eye height", "Tj PJ", "Spread trough"],
    T8T: ["Tj", "UI", "Eye height", "Tj PJ", "Spread trough"],
    T8WS: ["Tj", "UI", "Eye height", "Tj PJ", "Spread trough"],
    T8WL: ["Tj", "UI", "Tj PJ", "Spread trough"],
    T8TW: ["Tj", "UI", "Eye height", "Tj PJ", "Spread trough"],
    T8B: ["TIE Tj", "TIE Dj", "PWJ Tj", "DDj", "UI", "VTx", "PWJ Dj", "TIE Tj PJ"],
}
# The band each aim's limit is judged in: near aims sit just inside it.
BAND = {"UI": RATE, "Spread trough": RATE, "TIE Tj": BASE_TJ, "PWJ Tj": BASE_TJ,
        "TIE Dj": BASE_DJ, "PWJ Dj": BASE_PWJ_DJ, "DDj": BASE_DDJ, "TIE Tj PJ": BASE_TJ}
# Base: ten repeats of the compliance pattern, the least record the road measures.
# The windowed loop's least record: 32 x CDRIterations x 1.01 UI; the
# long loop's cells reach 3 x its least record (a few million samples).
MIN_UI = {T25: 3500, T5: 1000, T8C: 2000, T8T: 2000, T8B: 7800, T8WS: 6500, T8WL: 97000,
          T8TW: 13000}
JITTER_LIMIT = {T25: 100e-12, T5: 50e-12, T8B: 31.25e-12, **{t: 83.75e-12 for t in EQ}}


DIRECT_AIMS = {"Transition eye", "Transition eye below", "Non-transition eye",
               "Max transition V", "Eye height", "VTx", "Rise"}


DIRECT_AIMS |= {"Non-transition V", "Vpp", "CM"}


def band_of(t, aim):
    if aim in DIRECT_AIMS:
        return DIRECT
    if aim.startswith("Tj"):
        if t is T25:
            return PP_25_DJ if aim == "Tj PJ" else PP_25
        if aim == "Tj PJ":
            return TJ_PJ_5 if t is T5 else TJ_PJ
        return TJ_5 if t is T5 else TJ_8
    if aim.startswith("SSC"):
        return SPREAD_BAND
    if t in (TLFPS, TPWM):
        return TIMING
    return BAND.get(aim, RATE)


def aim_ratio(rng, aim, side, t=None):
    """Half the aims lie just inside the limit's band (within 20 % of the
    limit: a limit moved by 20 % turns them), half anywhere past it."""
    lo, hi = band_of(t, aim)
    near = rng.random() < 0.5
    if aim in DIRECT_AIMS and side == "pass":
        # The eye's levels pass only in a narrow window of swings at all.
        return rng.uniform(0.8, lo - 0.01)
    if side == "pass":
        return rng.uniform(max(0.8, lo - 0.08), lo - 0.01) if near else \
            rng.uniform(min(0.25, lo - 0.1), lo - 0.01)
    return rng.uniform(hi + 0.01, hi + 0.08) if near else rng.uniform(hi + 0.01, max(1.6, hi + 0.3))


def data_cell(t, rng, n, forced=None):
    """A random cell of a data road; forced (aim, side, ratio, sign) sets the
    aim (the edge cells)."""
    aim = AIMS[t][n % len(AIMS[t])]
    side = "fail" if (n // len(AIMS[t])) % 2 else "pass"
    ratio = aim_ratio(rng, aim, side, t)
    if aim == "Eye height" and side == "pass":
        ratio = rng.uniform(0.25, 0.72)
    sign, plain = None, False
    if forced:
        aim, side, ratio, sign = forced[:4]
        plain = forced[4:] == ("plain",)
    ui = t.ui_s
    lo = MIN_UI[t]
    bits = int(log_uniform(rng, lo, (3 if lo > 50000 else 20) * lo)) | 1
    # A spread crosses every aim but the base road's (which refuses one):
    # the unit interval's too, so a carrier off its +-300 ppm is judged
    # beside a spread. The trough's aim always carries one.
    spread = t is not T8B and (rng.random() < 0.3 or aim == "Spread trough") and not plain
    short = False
    if spread:
        # At least one modulation period, or (a tenth of them) 2-5 us:
        # too short to tell a spread from an offset unless read right.
        short = aim not in ("UI", "Spread trough") and rng.random() < 0.1
        if short:
            bits = max(lo, int(rng.uniform(2e-6, 5e-6) / ui)) | 1
        else:
            bits = max(bits, int(rng.uniform(1.0, 1.5) / 30e3 / ui) | 1)
    # Keep each capture to a few million samples.
    spu = rng.randint(5, max(5, min(32, 3_000_000 // bits)))
    dt = ui / spu
    # The eye roads' masks leave slow edges little room.
    top = 0.22 if t in (T25, T5) else 0.35
    a = {"ui": ps(ui), "dt": f"{dt:.6g}",
         "rise": ps(rng.uniform(max(1.5 * dt, 0.1 * ui), max(1.5 * dt, top * ui))),
         "bits": bits, "seed": rng.randint(1, 99999),
         "first-edge": ps(rng.uniform(0.02, 0.98) * ui)}
    if t in EQ + (T8B,):
        a["pattern"] = "compliance"
    else:
        a["pattern"] = rng.choice(["cp8b10b", "prbs7"] + (["prbs15"] if bits >= 70000 else []))
    legal_jitter = JITTER_LIMIT[t]
    # Small components on every axis; the aimed one is set in finish().
    a["rj"] = ps(rng.uniform(0.02, 0.04) * legal_jitter)
    if rng.random() < 0.7:
        f = pj_freq(rng)
        a["pj"] = ps(min(rng.uniform(0.01, 0.06) * legal_jitter / max(t.pj_seen(1.0, f), 0.05),
                         0.25 * ui))
        a["pj-freq"] = f"{f:.6g}"
    if rng.random() < 0.5:
        a["dcd"] = ps(rng.uniform(0.0, 0.04) * ui)
    buj = rng.random() < 0.2
    if buj:
        a["dj"] = ps(rng.uniform(0.5e-12, 1.5e-12))
    if t in (T25, T5):
        # The eye's levels are legal only for a narrow set of swings and
        # de-emphasis; finish() sets the swing.
        pre = rng.uniform(0, 0.5) if rng.random() < 0.5 else 0
        a["eq"] = f"{pre:.2f},{-rng.uniform(2.5, 3.5):.2f}" if pre else \
            f"0,{-rng.uniform(2.5, 3.5):.2f}"
        a["swing"] = 1.0
    elif t is T8B:
        a["swing"] = f"{rng.uniform(0.85, 1.15):.3g}"
    else:
        a["swing"] = f"{rng.uniform(0.5, 1.0):.3g}"
        if aim != "Eye height":
            a["pole1"] = f"{rng.uniform(2.0, 5.0):.3g}G"
    # Noise only where no level is judged off the truth's steady levels.
    if aim in ("Tj", "UI", "TIE Tj", "PWJ Tj") and t is not T8B and rng.random() < 0.4:
        # On the 2.5 and 5 GT/s eyes noise widens the judged levels too.
        a["noise"] = f"{rng.uniform(0.001, 0.004) if t in (T25, T5) else rng.uniform(0.002, 0.008):.4g}"
    if spread:
        a["ssc"] = rng.choice([500, 1000, 2500, 4000, 5000]) if aim != "Spread trough" else 0
        a["ssc-freq"] = f"{rng.uniform(30, 33):.4g}k"
        a["ssc-shape"] = rng.choice(["tri", "sine"])
    if aim not in ("UI", "Spread trough") and rng.random() < 0.5:
        a["ppm"] = rng.randint(-200, 200)
    if aim in ("Tj PJ", "TIE Tj PJ"):
        # Near the 10 MHz corner, where a moved corner moves it most: the
        # periodic jitter is most of the budget. On the base road, below the
        # compliance pattern's repeat (780 UI: 10.26 MHz), where PJ would be
        # the pattern's own jitter.
        a["pj-freq"] = f"{rng.uniform(6e6, 8.5e6) if t is T8B else rng.uniform(8.5e6, 11.5e6):.4g}"
        a["pj"] = "1p"
    if aim == "Non-transition V":
        a["eq"] = f"0,{-rng.uniform(0.0, 0.4):.2f}"
    # Bounded uncorrelated jitter counts as random (a method limit the
    # allow-list names by this axis); spread cells say so (the base road
    # refuses one), short ones too.
    axis = f"random {n}: {aim} {side} at {ratio:.2f}" + (", BUJ" if buj else "") + \
        (", SSC" if spread else "") + (" short" if short else "")
    if plain:
        # An edge cell's truth is exact: no noise, no wander of PJ on its
        # unit interval.
        a.pop("noise", None)
        if aim == "UI":
            a.pop("pj", None)
            a.pop("pj-freq", None)
    c = Cell(t, axis, a)
    c.aim = (aim, ratio)
    c.sign = sign if sign is not None else rng_sign(a)
    return c


def finish(c, probe, ddj):
    """Sets the aimed axis now that the capture's levels per volt of swing
    (probe: its truth at 1 V) and its data-dependent jitter are known."""
    aim, ratio = c.aim
    a, t = c.args, c.template
    ui = t.ui_s
    if t in (T25, T5):
        # Every level legal (peak 0.49 V) unless a level is aimed at.
        a["swing"] = f"{0.49 / probe['peak_high_v']:.4g}"
    sign = getattr(c, "sign", rng_sign(a))
    if aim == "UI":
        ppm = ratio * 300
        a["ppm"] = round(ppm if sign > 0 else -ppm)
        return
    if aim == "Spread trough":
        # A legal carrier (within 100 ppm) under a spread of the aimed depth.
        carrier = (int(a["seed"]) % 201) - 100
        a["ppm"] = carrier
        a["ssc"] = round(ratio * 5300 + carrier)
        return
    if aim == "Non-transition V":
        a["swing"] = f"{0.6 * ratio / probe['peak_high_v']:.4g}"
        return
    if aim in ("Transition eye", "Transition eye below"):
        a["swing"] = f"{0.4 / ratio / probe['peak_high_v']:.4g}"
        return
    if aim == "Non-transition eye":
        a["swing"] = f"{0.2525 / ratio / probe['level_high_v']:.4g}"
        return
    if aim == "Max transition V":
        a["swing"] = f"{0.6 * ratio / probe['peak_high_v']:.4g}"
        return
    if aim == "Eye height":
        # Without a channel the equalised eye is at least the lowest DC gain's
        # share of the swing and at most the swing.
        a["swing"] = f"{0.034 / ratio / 0.251189:.4g}" if ratio < 1 else f"{0.034 / ratio:.4g}"
        a.pop("noise", None)
        return
    if aim == "VTx":
        half = 0.2 * ratio
        a["swing"] = f"{1.0 + (half if sign > 0 else -half):.4g}"
        return
    if aim == "DDj":
        # Duty-cycle distortion makes the pattern's data-dependent jitter here.
        base = ddj - si_s(a.get("dcd", 0))
        a["dcd"] = ps(max(ratio * 15e-12 - max(base, 0.0), 0.0))
        return
    rj_now = si_s(a["rj"])
    if aim in ("Tj PJ", "TIE Tj PJ"):
        # The periodic jitter carries the aim over the rest (RJ at its small
        # draw, the pattern's DDJ): twice its seen amplitude.
        f = si_s(a["pj-freq"])
        # Little RJ: the periodic jitter is most of the figure.
        rj_now = min(rj_now, 0.4e-12)
        a["rj"] = ps(rj_now)
        if t is T8B:
            rest, limit = 2 * Q_BER12 * rj_now, 31.25e-12
        elif t is T25:
            rest = ddj + 2 * math.sqrt(2 * math.log(max(2, si_s(a["bits"]) / 2))) * rj_now
            limit = 100e-12
        else:
            rest, limit = ddj + 2 * Q_BER12 * rj_now, JITTER_LIMIT[t]
        need = max(ratio * limit - rest, 0.2e-12)
        a["pj"] = ps(min(need / 2 / max(t.pj_seen(1.0, f), 0.05), 0.45 * ui))
        return
    if aim == "PWJ Dj":
        # Periodic jitter near half the bit rate moves each bit's width most.
        f = 0.5 / ui * 0.98
        a["pj-freq"] = f"{f:.6g}"
        a["pj"] = ps(ratio * 10e-12 / 4 / abs(math.sin(math.pi * f * ui)))
        a["rj"] = ps(min(rj_now, 0.3e-12))
        return
    pj = si_s(a.get("pj", 0))
    pj_seen = t.pj_seen(pj, si_s(a.get("pj-freq", 0))) if pj else 0.0
    if t is T8B:
        if aim == "TIE Tj":
            rest, limit, per_rj = 2 * pj_seen, 31.25e-12, 2 * Q_BER12
        elif aim == "PWJ Tj":
            pw = 2 * pj * abs(math.sin(math.pi * si_s(a.get("pj-freq", 0)) * ui)) if pj else 0.0
            rest, limit, per_rj = 2 * pw, 24e-12, 2 * Q_BER12 * math.sqrt(2)
        else:  # TIE Dj: periodic jitter above the corner
            a["pj"] = ps(ratio * 12e-12 / 2 / t.pj_seen(1.0, 50e6))
            a["pj-freq"] = "50e6"
            return
        a["rj"] = ps(max((ratio * limit - rest) / per_rj, 0.1e-12))
        return
    limit = JITTER_LIMIT[t]
    noise_rj = 0.0
    if "noise" in a:
        noise_rj = float(a["noise"]) * si_s(a["rise"]) / (0.6 * float(a["swing"]))
    rest = ddj + 2 * pj_seen
    if t is T25:
        # A must-fail peak-to-peak past its limit in every 250-UI window, a
        # must-pass one within it over the whole record.
        n_edges = 125 if ratio > 1 else max(2, si_s(a["bits"]) / 2)
        per_rj = 2 * math.sqrt(2 * math.log(n_edges))
    else:
        per_rj = 2 * Q_BER12
    need = (ratio * limit - rest) / per_rj
    rj = math.sqrt(max(need * need - noise_rj * noise_rj, 0.0)) if need > noise_rj else 0.1e-12
    a["rj"] = ps(max(rj, 0.1e-12 if rj_now else 0.0))


def rng_sign(a):
    return 1 if int(a["seed"]) % 2 else -1


def si_s(v):
    if isinstance(v, (int, float)):
        return float(v)
    scale = {"p": 1e-12, "n": 1e-9, "u": 1e-6, "m": 1e-3, "k": 1e3, "M": 1e6, "G": 1e9}
    return float(v[:-1]) * scale[v[-1]] if v[-1] in scale else float(v)


def ssc_cell(rng, n, forced=None):
    """Peak, trough, rate and df/dt with PJ and noise: one aimed, the rest legal."""
    aims = ["SSC rate", "SSC trough", "SSC peak"]
    aim = aims[n % 3]
    side = "fail" if (n // 3) % 2 else "pass"
    ratio = aim_ratio(rng, aim, side, TSSC)
    depth = rng.uniform(3900, 5100)
    freq = rng.uniform(30.3e3, 32.7e3)
    ppm = rng.uniform(-150, 150)
    sign = 1 if rng.random() < 0.5 else -1
    if forced:
        aim, side, ratio, sign = forced
    if aim == "SSC rate":
        freq = 31.5e3 + sign * ratio * 1.5e3
    elif aim == "SSC trough":
        depth = 4500 + sign * ratio * 800 + ppm
    else:
        ppm = sign * ratio * 300
    spu = rng.randint(5, 20)
    dt = 200e-12 / spu
    a = {"ui": "200p", "dt": f"{dt:.6g}", "rise": ps(rng.uniform(max(1.5 * dt, 30e-12), 70e-12)),
         "bits": 0,
         "pattern": rng.choice(["cp8b10b", "prbs7"]), "swing": f"{rng.uniform(0.7, 1.0):.3g}",
         "rj": ps(rng.uniform(0.5e-12, 2e-12)), "seed": rng.randint(1, 99999),
         "ssc": f"{depth:.0f}", "ssc-freq": f"{freq:.6g}", "ssc-shape": rng.choice(["tri", "sine"]),
         "ppm": f"{ppm:.0f}"}
    # A few modulation periods.
    a["bits"] = int(rng.uniform(2.5, 4) / freq / 200e-12) | 1
    if rng.random() < 0.5:
        a["pj"] = ps(rng.uniform(1e-12, 8e-12))
        a["pj-freq"] = f"{log_uniform(rng, 2e6, 50e6):.4g}"
    if rng.random() < 0.3:
        a["noise"] = f"{rng.uniform(0.002, 0.01):.3g}"
    c = Cell(TSSC, f"random {n}: {aim} {side} at {ratio:.2f}", a)
    return c


def lfps_cell(rng, n, forced=None):
    aims = ["Period", "Duty", "Burst", "Repeat", "Vpp", "Rise"]
    aim = aims[n % len(aims)]
    side = "fail" if (n // len(aims)) % 2 else "pass"
    ratio = aim_ratio(rng, aim, side, TLFPS)
    sign = 1 if rng.random() < 0.5 else -1
    if forced:
        aim, side, ratio, sign = forced
    centre = {"Period": (60, 40), "Duty": (50, 10), "Burst": (1.0, 0.4), "Repeat": (10, 4),
              "Vpp": (1.0, 0.2)}

    def draw(key, lo, hi):
        if key == aim and key in centre:
            c0, half = centre[key]
            v = c0 + sign * ratio * half
            # Far below the window: a value that no longer means anything.
            return v if v >= 0.4 * c0 else c0 + ratio * half
        return rng.uniform(lo, hi)
    period = draw("Period", 35, 85)
    burst = draw("Burst", 0.75, 1.25)
    repeat = draw("Repeat", 8, 12)
    vpp = draw("Vpp", 0.85, 1.15)
    rise = ratio * 4 if aim == "Rise" else rng.uniform(0.5, 2.5)
    rise = min(rise, 0.3 * period)
    a = {"mode": "lfps", "lfps-period": f"{period:.4g}n", "duty": f"{draw('Duty', 43, 57) / 100:.3f}",
         "bursts": rng.randint(4, 7), "high": f"{vpp / 2:.4g}", "low": f"{-vpp / 2:.4g}",
         "burst": f"{burst:.4g}u", "idle": f"{max(repeat - burst, 0.5):.4g}u",
         "rise": f"{rise:.3g}n", "seed": rng.randint(1, 99999)}
    if rng.random() < 0.4 and not forced:
        a["noise"] = f"{rng.uniform(0.002, 0.01):.3g}"
    if rng.random() < 0.3:
        a["cm"] = f"{rng.uniform(0.0, 0.4):.3g}"
    return Cell(TLFPS, f"random {n}: {aim} {side} at {ratio:.2f}", a)


def pwm_cell(rng, n, forced=None):
    aims = ["Bit duration", "Ratio", "Rise"]
    aim = aims[n % len(aims)]
    side = "fail" if (n // len(aims)) % 2 else "pass"
    ratio = aim_ratio(rng, aim, side, TPWM)
    sign = 1 if rng.random() < 0.5 else -1
    if forced:
        aim, side, ratio, sign = forced
    bit = 222.2 + sign * ratio * 111.1 if aim == "Bit duration" else rng.uniform(150, 300)
    if bit < 60:
        bit = 222.2 + ratio * 111.1
    tr = 2.75 + sign * ratio * 1.25 if aim == "Ratio" else rng.uniform(1.8, 3.7)
    bit = max(bit, 40.0)
    tr = max(tr, 1.05)
    rise = ratio * 5 if aim == "Rise" else rng.uniform(1, 3.5)
    rise = min(rise, 0.25 * bit / (1 + tr))
    amp = rng.uniform(0.17, 0.24)
    a = {"mode": "pwm", "pwm-bit": f"{bit:.4g}n", "pwm-ratio": f"{tr:.3g}", "high": f"{amp:.3g}",
         "low": f"{-amp:.3g}", "rise": f"{rise:.3g}n", "bursts": rng.randint(2, 4),
         "seed": rng.randint(1, 99999)}
    if rng.random() < 0.4:
        a["noise"] = f"{rng.uniform(0.002, 0.03):.3g}"
    # Prepare and stall from the cell's own generator: the draws of the cells
    # after these stay as they were.
    own = random.Random(a["seed"])
    if own.random() < 0.5:
        a["prepare"] = f"{own.uniform(0.2, 3):.3g}u"
    if own.random() < 0.5:
        a["stall"] = f"{own.uniform(0.7, 4):.3g}u"
    # Noisy cells say so in their axis.
    return Cell(TPWM, f"random {n}: {aim} {side} at {ratio:.2f}" + (", noise" if "noise" in a else ""),
                a)


# Each preset's (preshoot, de-emphasis) dB at the centre of its limits; the
# reference presets' own are left as shipped.
PRESET_EQ = {0: (0, -6.0), 1: (0, -3.5), 2: (0, -4.4), 3: (0, -2.5), 5: (1.9, 0), 6: (2.5, 0),
             7: (3.5, -6.0), 8: (3.5, -3.5), 9: (3.5, 0), 10: (0, -9.5)}
PRESET_HALF = {0: (0, 1.5), 1: (0, 1.0), 2: (0, 1.5), 3: (0, 1.0), 5: (1.0, 0), 6: (1.0, 0),
               7: (1.0, 1.5), 8: (1.0, 1.0), 9: (1.0, 0), 10: (0, 1.5)}


def preset_cell(rng, n):
    p = rng.choice(sorted(PRESET_EQ))
    ps0, de0 = PRESET_EQ[p]
    hps, hde = PRESET_HALF[p]
    side = "fail" if n % 2 else "pass"
    ratio = rng.uniform(*(FAIL_AIM if side == "fail" else PASS_AIM))
    which = "Preshoot" if hps and (not hde or rng.random() < 0.5) else "De-emphasis"
    sign = 1 if rng.random() < 0.5 else -1
    pre = ps0 + (sign * ratio * hps if which == "Preshoot" else rng.uniform(-0.5, 0.5) * hps)
    de = de0 + (sign * ratio * hde if which == "De-emphasis" else rng.uniform(-0.5, 0.5) * hde)
    a = {"preset": p, "eq": f"{max(pre, 0):.2f},{min(de, 0):.2f}"}
    if rng.random() < 0.3:
        a["rj"] = ps(rng.uniform(0.3e-12, 2e-12))
    return Cell(T8P, f"random {n}: P{p} {which} {side} at {ratio:.2f}", a)


def random_cells(seed, per_road):
    """per_road cells for each template and road, from one seeded generator."""
    rng = random.Random(seed)
    cells = []
    for t in (T25, T5, T8B, T8C, T8T):
        cells += [data_cell(t, rng, n) for n in range(per_road)]
    # The user-set loops: a third as many each, from a generator of their
    # own (the other roads' draws stay as they were).
    own = random.Random(seed + 1000)
    for t in (T8WS, T8WL, T8TW):
        cells += [data_cell(t, own, n) for n in range(max(2, per_road // 3))]
    cells += [ssc_cell(rng, n) for n in range(per_road)]
    cells += [lfps_cell(rng, n) for n in range(per_road)]
    cells += [pwm_cell(rng, n) for n in range(per_road)]
    cells += [preset_cell(rng, n) for n in range(per_road)]
    return cells + edge_cells()


# Window aims: both sides of the window are aimed at.
WINDOW_AIMS = {"UI", "VTx", "SSC rate", "SSC trough", "SSC peak", "Period", "Duty", "Burst",
               "Repeat", "Vpp", "Bit duration", "Ratio"}


def edge_cells(seed=7):
    """For each aim of each road, both sides of its band, just inside it
    (and both sides of a window): the cells a limit moved by 20 % turns,
    drawn like the random cells but for the aim."""
    rng = random.Random(seed)
    cells = []
    makers = [(t, lambda r, n, f, t=t: data_cell(t, r, n, f), AIMS[t])
              for t in (T25, T5, T8B, T8C, T8T)]
    makers += [(TSSC, ssc_cell, ["SSC rate", "SSC trough", "SSC peak"]),
               (TLFPS, lfps_cell, ["Period", "Duty", "Burst", "Repeat", "Vpp", "Rise"]),
               (TPWM, pwm_cell, ["Bit duration", "Ratio", "Rise"])]
    for t, make, aims in makers:
        for aim in aims:
            if aim == "Eye height":
                continue  # the grid's swing cells hold it on both sides
            bands = [band_of(t, aim)] + ([MP_25] if t is T25 and aim == "Tj" else [])
            ends = [(("pass", max(0.82 if lo > 0.8 else 0.7, lo - 0.03)), ("fail", hi + 0.03))
                    for lo, hi in bands]
            for side, ratio in [e for pair in ends for e in pair]:
                for sign in ((1, -1) if aim in WINDOW_AIMS else (1,)):
                    # A steady clock: the spread crosses the random cells.
                    c = make(rng, 0, (aim, side, ratio, sign) + (
                        ("plain",) if t in (T25, T5, T8C, T8T) and aim != "Spread trough" else ()))
                    c.axis = c.axis.replace("random 0:", f"edge {'+' if sign > 0 else '-'}")
                    cells.append(c)
    return cells
