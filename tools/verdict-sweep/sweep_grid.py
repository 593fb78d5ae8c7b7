"""The verdict sweep's grid: the shipped templates, each on its own road, and
the captures a transmitter of that template's rate and road can give."""
import math

# Bands: (must pass at or below, must fail at or above), as a ratio to the limit.
STATISTICAL = (0.75, 1.33)  # extrapolated and rate figures: jitter at a BER, UI offset
DIRECT = (0.9, 1.1)  # levels and durations read straight off the waveform
# Narrower bands where the estimator's spread allows (its figure over the
# generator's truth, over the sweep's cells): a limit moved by 20 % must turn
# a cell's verdict. Must-pass at most a / must-fail at least b, with a times
# the largest figure/truth under 1 and b times the least over 1.
RATE = (0.9, 1.1)  # a record's mean unit interval: ppm-exact but for PJ's wander
TIMING = (0.9, 1.1)  # LFPS and PWM durations and ratios, read off clean edges
SPREAD_BAND = (0.85, 1.15)  # the SSC profile's rate and deviations over a few periods
# The 5 GT/s total jitter reads 0.85-0.91 of the truth's (dual-Dirac at 1e-12
# of the RJ the clock recovery leaves), the equalised 8 GT/s 0.75-1.09 (on
# both roads), the base test's uncorrelated figures 0.93-0.99.
TJ_5 = (0.95, 1.2)
TJ_8 = (0.9, 1.35)
# Led by periodic jitter (at least half of it), both read high instead:
# 1.12-1.2 at 5 GT/s and up to 1.24 behind the equaliser (a sine's edges
# fitted with a Gaussian tail).
TJ_PJ = (0.78, 1.2)
TJ_PJ_5 = (0.8, 1.2)
BASE_TJ = (0.95, 1.1)
BASE_DJ = (1.0, 1.22)
# The base test's DDj reads 1.03-1.12 of the clean capture's crossings' spread;
# its PWJ Dj 0.56-0.9 of the widest pulse's periodic jitter (a dual-Dirac fit
# over pulses of every run length).
BASE_DDJ = (0.85, 1.07)
BASE_PWJ_DJ = (1.0, 1.8)
# The 2.5 GT/s peak-to-peak is known as a range (the worst 250-UI window's RJ
# to the record's): it reads 0.77-1.09 of the range's low end, 0.65-1.14 of
# its high end. The median-to-peak, taken as half of it, reads 0.78-1.44 of
# the low end and 0.66-1.25 of the high end (a skewed distribution's median
# is off its middle).
PP_25 = (0.85, 1.32)
# Led by PJ, DCD or DDJ (half of it or more), it reads 0.94-1.0 of the low end.
PP_25_DJ = (0.85, 1.1)
MP_25 = (0.78, 1.3)


def hp_gain(f_hz, corner_hz, order):
    """Magnitude of the clock-recovery jitter high-pass the sweep takes as the
    standard's reference: what of a tone at f the measurement must see."""
    if f_hz <= 0:
        return 1.0
    x = f_hz / corner_hz
    if order == 1:
        return x / math.sqrt(1 + x * x)
    # Second order, damping 0.707: |s^2 / (s^2 + sqrt2 wn s + wn^2)|.
    return x * x / math.sqrt((1 - x * x) ** 2 + 2 * x * x)


class Template:
    def __init__(self, name, road, ui_s, cdr=None):
        self.name, self.road, self.ui_s, self.cdr = name, road, ui_s, cdr

    def pj_seen(self, amp_s, f_hz):
        if self.cdr is None:
            return amp_s
        corner, order = self.cdr
        return amp_s * hp_gain(f_hz, corner, order)


T25 = Template("PCIe_2.5GT/TX_Eye", "data", 400e-12, (1.5e6, 1))
T5 = Template("PCIe_5GT/TX_Jitter", "data", 200e-12, (10e6, 2))
T8B = Template("PCIe_8GT/Base", "data", 125e-12, (10e6, 2))
T8C = Template("PCIe_8GT/TX_CTLE_DFE", "data", 125e-12, (10e6, 2))
T8P = Template("PCIe_8GT/Presets", "preset", 125e-12)
def derived(name, lines):
    """The shipped equaliser template with keys set, on its own name: the
    sweep writes it beside the shipped ones in its copy of the program."""
    t = Template(name, "data", 125e-12, (10e6, 2))
    t.derived = ("PCIe_8GT/TX_CTLE_DFE", "[common]", lines)
    return t


# The shipped equaliser template on the time-domain clock-recovery road.
T8T = derived("Sweep/TX_CTLE_DFE_TDCDR", "RunEfficientMode = 1")
# The keys a user may set on it: the windowed loop (DFE order 2 or 3 with
# SSCMode) short (200 blocks, one CTLE filter: 6,464 UI) and long (the
# default 3000 blocks: 96,960 UI), and the time-domain-CDR road on a short
# loop. Each is judged as the shipped template is.
T8WS = derived("Sweep/TX_CTLE_DFE_WINDOWED_SHORT",
               "DFEOrderOfOperation = 2\nSSCMode = 1\nCDRIterations = 200\n"
               "CombineCTLE_DFE_Optimize = 0\nCTLEFilterCount = 1")
T8WL = derived("Sweep/TX_CTLE_DFE_WINDOWED", "DFEOrderOfOperation = 3\nSSCMode = 1")
T8TW = derived("Sweep/TX_CTLE_DFE_TDCDR_WINDOWED",
               "RunEfficientMode = 1\nDFEOrderOfOperation = 2\nSSCMode = 1\n"
               "CDRIterations = 400\nCombineCTLE_DFE_Optimize = 0\nCTLEFilterCount = 1")
# Every road of the equaliser template.
EQ = (T8C, T8T, T8WS, T8WL, T8TW)
TSSC = Template("USB3/SSC", "data", 200e-12)
TLFPS = Template("USB3/LFPS", "lf", 0)
TPWM = Template("MPHY/PWM_G1", "lf", 0)


class Cell:
    def __init__(self, template, axis, args, note=""):
        self.template, self.axis, self.args, self.note = template, axis, dict(args), note
        self.id = 0


def nrz(ui, dt, rise, bits, pattern, **kw):
    a = {"ui": ui, "dt": dt, "rise": rise, "bits": bits, "pattern": pattern}
    a.update(kw)
    return a


def data_axes(t, base, rj0, rjs, lengths, patterns, first_edges, pole, swings, noises,
              full, ssc_bits):
    """The shared axes of a data-road template around its base capture."""
    cells = []
    add = lambda axis, **kw: cells.append(Cell(t, axis, {**base, **kw}))
    ui_ps = t.ui_s * 1e12
    for rj in rjs:
        add(f"RJ {rj}", rj=f"{rj}p")
    pj_freqs = ["100k", "1M", "10M", "50M", "100M"] if full else ["1M", "50M"]
    pj_amps = [5, 10, 20] if full else [10]
    for f in pj_freqs:
        for a in pj_amps:
            add(f"PJ {a} ps {f}Hz", rj=f"{rj0}p", pj=f"{a}p", **{"pj-freq": f})
    for d in ([5, 10, 20, 30] if full else [10]):
        add(f"DCD {d} ps", rj=f"{rj0}p", dcd=f"{d}p")
    for d in ([3, 6, 12, 20] if full else [12]):
        add(f"BUJ {d} ps", rj="0.5p", dj=f"{d}p")
    for p in patterns:
        for rj in ([rj0, rjs[-2]] if full else [rj0]):
            add(f"pattern {p}, RJ {rj}", pattern=p, rj=f"{rj}p")
    for n in lengths:
        add(f"{n} UI, PJ 6 ps 50MHz", rj=f"{rj0}p", pj="6p", **{"pj-freq": "50M"}, bits=n)
    for fe in first_edges:
        add(f"first edge {fe:g} UI", rj=f"{rj0 * 2}p", **{"first-edge": f"{fe * ui_ps:g}p"})
    for ssc, sf in ([(5000, "30k"), (5000, "31.5k"), (5000, "33k"), (2500, "33k")] if full
                    else [(5000, "31.5k")]):
        add(f"SSC {ssc} ppm {sf}Hz", rj=f"{rj0}p", ssc=ssc, **{"ssc-freq": sf}, bits=ssc_bits)
    for ppm in ([200, -200, 1500, -8000, 5000] if full else [200, 1500, -8000]):
        add(f"rate {ppm:+d} ppm", rj=f"{rj0}p", ppm=ppm)
    if pole:
        for p in (["1.5G", "2G", "3G", "5G"] if full else ["3G"]):
            add(f"pole {p}Hz", rj=f"{rj0}p", pole1=p)
    for s in swings:
        add(f"swing {s} V", rj=f"{rj0}p", swing=s)
    for n in noises:
        add(f"noise {n * 1000:g} mV", rj=f"{rj0}p", noise=n)
    return cells


def eight_gt_sides(t, b, full):
    """Both sides of the equalised eye's limits and must-fail Tj cells: the
    eye without a channel (must pass), a swing past the rails, jitter well
    over the budget."""
    out = [Cell(t, "no channel, swing 0.8 V", {**{k: v for k, v in b.items() if k != "pole1"},
                                               "rj": "1p"}),
           Cell(t, "RJ 10", {**b, "rj": "10p"})]
    if full:
        nc = {k: v for k, v in b.items() if k != "pole1"}
        out += [Cell(t, "no channel, swing 0.3 V", {**nc, "rj": "1p", "swing": 0.3}),
                Cell(t, "no channel, swing 7 V", {**nc, "rj": "1p", "swing": 7}),
                Cell(t, "RJ 12", {**b, "rj": "12p"}),
                Cell(t, "PJ 45 ps 50MHz", {**b, "rj": "1p", "pj": "45p", "pj-freq": "50M"}),
                Cell(t, "PJ 30 ps 20MHz, RJ 4", {**b, "rj": "4p", "pj": "30p", "pj-freq": "20M"})]
    return out


def grid(full):
    cells = []
    # 2.5 GT/s: eye library, 3,500-UI minimum.
    b = nrz("400p", "25p", "60p", 20000, "prbs7", swing=1.0, eq="0,-3.5")
    cells += data_axes(T25, b, 2, [1, 2, 3, 4, 6, 8], [3500, 7000, 20000, 70000] if full else [3500],
                       ["cp8b10b", "prbs15"] if full else ["cp8b10b"],
                       [0.05, 0.25, 0.5, 0.75, 0.95] if full else [0.05], False,
                       [0.6, 0.7, 1.0, 1.4] if full else [0.7], [0.01, 0.04] if full else [],
                       full, 120000)
    # 5 GT/s: analysis library, no equaliser, 1,000-UI minimum.
    b = nrz("200p", "10p", "40p", 20000, "cp8b10b", swing=1.0, eq="0,-3.5")
    cells += data_axes(T5, b, 1, [0.5, 1, 2, 2.5, 3, 4, 5, 6],
                       [1000, 2000, 4000, 8000, 12000, 16000, 20000] if full else [8000, 20000],
                       ["prbs7", "prbs15"] if full else ["prbs15"],
                       [0.05, 0.25, 0.5, 0.75, 0.95] if full else [0.05, 0.5], True,
                       [0.6, 0.7, 0.8, 1.0, 1.4] if full else [1.4], [0.01, 0.04] if full else [],
                       full, 200000)
    if full:
        b = nrz("200p", "10p", "40p", 20000, "cp8b10b", swing=1.0, eq="0,-3.5")
        for n in [1000, 2000, 4000, 8000, 12000, 16000, 20000]:
            for f in ["1M", "10M"]:
                cells.append(Cell(T5, f"{n} UI, PJ 6 ps {f}Hz",
                                  {**b, "bits": n, "rj": "1p", "pj": "6p", "pj-freq": f}))
        for rj in [0.5, 2]:
            cells.append(Cell(T5, f"pattern prbs15, 8000 UI, RJ {rj}",
                              {**b, "bits": 8000, "pattern": "prbs15", "rj": f"{rj}p"}))
    # 8 GT/s base: the compliance pattern, repeated.
    b = nrz("125p", "6.25p", "25p", 40000, "compliance", swing=1.0)
    cells += data_axes(T8B, b, 0.7, [0.5, 0.7, 1, 1.5, 2, 3],
                       [3001, 5001, 7777, 8000, 40000, 160000] if full else [40000], [],
                       [0.05, 0.5] if full else [], False,
                       [0.6, 0.7, 1.0, 1.3, 1.5] if full else [0.6], [0.01] if full else [],
                       full, 320000)
    # 8 GT/s behind the reference equaliser, a 3 GHz channel pole.
    b = nrz("125p", "6.25p", "25p", 20000, "compliance", swing=0.8, pole1="3G")
    cells += data_axes(T8C, b, 1, [1, 2, 3, 4, 5, 6, 8],
                       [2000, 8000, 20000, 100000, 160000, 240000] if full else [20000],
                       ["prbs7", "prbs15"] if full else [],
                       [0.08, 0.5, 0.9] if full else [0.08], False,
                       [0.01, 0.02, 0.8] if full else [0.02], [0.02] if full else [],
                       full, 320000)
    if full:
        for n in [100000, 160000, 240000]:
            cells.append(Cell(T8C, f"{n} UI, PJ 10 ps 1MHz",
                              {**b, "bits": n, "rj": "1p", "pj": "10p", "pj-freq": "1M"}))
    cells += eight_gt_sides(T8C, b, full)
    # The same on the time-domain clock-recovery road.
    b = nrz("125p", "6.25p", "25p", 20000, "compliance", swing=0.8, pole1="3G")
    for rj in ([1, 2, 3.5, 6, 8] if full else [3.5]):
        cells.append(Cell(T8T, f"RJ {rj}", {**b, "rj": f"{rj}p"}))
    for fe in ([0.08, 0.3, 0.5, 0.7, 0.96] if full else [0.08, 0.7]):
        cells.append(Cell(T8T, f"first edge {fe:g} UI, RJ 3.5",
                          {**b, "rj": "3.5p", "first-edge": f"{fe * 125:g}p"}))
    for sw in ([0.01, 0.02, 0.8] if full else [0.01]):
        cells.append(Cell(T8T, f"swing {sw} V", {**b, "rj": "1p", "swing": sw}))
    cells += eight_gt_sides(T8T, b, full)
    if full:
        cells.append(Cell(T8T, "PJ 10 ps 50MHz", {**b, "rj": "1p", "pj": "10p", "pj-freq": "50M"}))
        cells.append(Cell(T8T, "BUJ 12 ps", {**b, "rj": "0.5p", "dj": "12p"}))
        cells.append(Cell(T8T, "SSC 5000 ppm 31.5kHz",
                          {**b, "rj": "1p", "ssc": 5000, "ssc-freq": "31.5k", "bits": 320000}))
        cells.append(Cell(T8T, "rate +1500 ppm", {**b, "rj": "1p", "ppm": 1500}))
        cells.append(Cell(T8T, "pattern prbs15, RJ 1", {**b, "rj": "1p", "pattern": "prbs15"}))
    # USB 3 SSC profile: 5 GT/s, 8b/10b, a few modulation periods.
    b = nrz("200p", "10p", "40p", 400000, "cp8b10b", swing=0.8, rj="1p")
    prof = [(5000, "31.5k"), (5000, "30k"), (5000, "33k"), (4000, "31.5k"), (2000, "31.5k"),
            (5000, "20k"), (5000, "45k")] if full else [(5000, "31.5k"), (2000, "31.5k")]
    for d, f in prof:
        cells.append(Cell(TSSC, f"SSC {d} ppm {f}Hz", {**b, "ssc": d, "ssc-freq": f}))
    for d, f, sh in ([(5000, "31.5k", "sine")] if full else []):
        cells.append(Cell(TSSC, f"SSC {d} ppm {f}Hz {sh}",
                          {**b, "ssc": d, "ssc-freq": f, "ssc-shape": sh}))
    for ppm in ([200, -200, 1500] if full else []):
        cells.append(Cell(TSSC, f"SSC 5000 ppm 31.5kHz, rate {ppm:+d} ppm",
                          {**b, "ssc": 5000, "ssc-freq": "31.5k", "ppm": ppm}))
    # Gen3 presets: the preset road on compliance captures of one preset each.
    presets = range(11) if full else [1, 7]
    for p in presets:
        cells.append(Cell(T8P, f"P{p}", {"preset": p}))
    for p, eq, ax in ([(1, "0,-1.0", "P1 de-emphasis -1.0 dB"), (7, "6.0,-6.0", "P7 preshoot 6.0 dB"),
                       (0, "0,-6.8", "P0 de-emphasis -6.8 dB"), (3, "0,-5.5", "P3 de-emphasis -5.5 dB")]
                      if full else [(1, "0,-1.0", "P1 de-emphasis -1.0 dB")]):
        cells.append(Cell(T8P, ax, {"preset": p, "eq": eq}))
    if full:
        cells.append(Cell(T8P, "P7, RJ 2 ps", {"preset": 7, "rj": "2p"}))
        cells.append(Cell(T8P, "P7, noise 10 mV", {"preset": 7, "noise": 0.01}))
    # LFPS, as a P/N pair.
    lb = {"mode": "lfps", "lfps-period": "40n", "duty": 0.5, "bursts": 5, "high": 0.5,
          "low": -0.5, "burst": "1u", "idle": "10u"}
    lf = [("nominal", {}), ("period 25 ns", {"lfps-period": "25n"}),
          ("period 15 ns", {"lfps-period": "15n"}), ("period 80 ns", {"lfps-period": "80n"}),
          ("period 140 ns", {"lfps-period": "140n"}), ("duty 0.45", {"duty": 0.45}),
          ("duty 0.34", {"duty": 0.34}), ("duty 0.66", {"duty": 0.66}),
          ("burst 0.4 us", {"burst": "0.4u"}), ("burst 2 us", {"burst": "2u"}),
          ("idle 3 us", {"idle": "3u"}), ("idle 20 us", {"idle": "20u"}),
          ("swing 0.6 V", {"high": 0.3, "low": -0.3}), ("swing 1.5 V", {"high": 0.75, "low": -0.75}),
          ("4 bursts", {"bursts": 4}), ("3 bursts", {"bursts": 3}),
          ("rise 6 ns", {"rise": "6n"}), ("noise 10 mV", {"noise": 0.01}),
          ("common mode 40 mV pk-pk", {"cm": 0.3, "cm-ac": 0.02, "cm-freq": "3M"}),
          ("common mode 88 mV pk-pk", {"cm": 0.3, "cm-ac": 0.044, "cm-freq": "3M"}),
          ("common mode 112 mV pk-pk", {"cm": 0.3, "cm-ac": 0.056, "cm-freq": "3M"}),
          ("common mode 160 mV pk-pk", {"cm": 0.3, "cm-ac": 0.08, "cm-freq": "3M"})]
    if not full:
        lf = [x for x in lf if x[0] in ("nominal", "period 15 ns", "duty 0.34", "3 bursts",
                                        "common mode 160 mV pk-pk", "common mode 88 mV pk-pk",
                                        "common mode 112 mV pk-pk")]
    for ax, kw in lf:
        cells.append(Cell(TLFPS, ax, {**lb, **kw}))
    pb = {"mode": "pwm", "pwm-bit": "200n", "high": 0.2, "low": -0.2, "pwm-ratio": 2}
    pw = [("nominal", {}), ("bit 150 ns", {"pwm-bit": "150n"}), ("bit 300 ns", {"pwm-bit": "300n"}),
          ("bit 60 ns", {"pwm-bit": "60n"}), ("bit 480 ns", {"pwm-bit": "480n"}),
          ("ratio 2.5", {"pwm-ratio": 2.5}), ("ratio 1.05", {"pwm-ratio": 1.05}),
          ("ratio 6", {"pwm-ratio": 6}), ("rise 8 ns", {"rise": "8n"}), ("1 burst", {"bursts": 1}),
          ("level 0.12 V", {"high": 0.12, "low": -0.12}),
          ("level 0.3 V", {"high": 0.3, "low": -0.3}),
          ("level 0.6 V", {"high": 0.6, "low": -0.6}),
          ("level 0.07 V", {"high": 0.07, "low": -0.07}),
          ("prepare 5 us", {"prepare": "5u"}), ("prepare 15 us", {"prepare": "15u"})]
    if not full:
        pw = [x for x in pw if x[0] in ("nominal", "bit 60 ns", "level 0.3 V", "prepare 15 us")]
    for ax, kw in pw:
        cells.append(Cell(TPWM, ax, {**pb, **kw}))
    for i, c in enumerate(cells):
        c.id = i + 1
    return cells
