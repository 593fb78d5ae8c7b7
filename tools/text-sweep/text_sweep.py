#!/usr/bin/python3
"""The text-dialect sweep: is every text capture read as the .swf it was
written from, or refused naming its line and cause?

    text_sweep.py --velk LIBVELK --siggen SIGGEN [--corvane CORVANE] [--subset]
                  [--out text-sweep.md] [--work DIR] [--check] [--units] [--plant]

`corvane-siggen` writes captures as .swf with a truth file; each is written
again as text in many dialects: times printed to 3 to 17 significant digits
with %g, %e and %f, from 0 and from +-1 ms, counted in s, us or ns; every
separator; titles, numbered titles, footers, CRLF, CR alone (old Mac line
ends) and mixed line ends, a byte-order mark, blank lines; and damaged copies
(a line glued to text, a time off its place, a lost line, a line of no
number, a NUL byte) at lines across the file.

Contract, judged through the library's own reader (libvelk's text export):
  - a good dialect reads the .swf's samples, and its time column's step is
    the truth's interval within 1 ppm, or within the uncertainty the printed
    rounding leaves (three standard deviations of a least-squares slope over
    evenly spread roundings, plus a staircase's bias) where that is larger;
    a step less certain than 50 ppm carries its figure (the reader's step
    tolerance, which the program logs), or is refused;
  - a damaged copy is refused naming the damaged line (a lost line: the line
    after it) with a cause, except where the printing cannot show the damage
    (a lost line whose printed gap an intact pair can have; a line of no
    number first or last, which is a title or footer by its form);
  - with --corvane, a subset is run through the program headless beside the
    .swf: every verdict equals the .swf's;
  - every unit word of a table (prefix, spelling, bracket or joint, or after
    each value) is applied or refused naming it and its line, never passed
    over (--units: those alone); --plant passes each word over in the
    reader's result and exits 0 only if the oracle catches every case.

--check exits 1 on any case outside its contract; --subset runs the CI set."""
import argparse
import ctypes
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

PPM = 1e-6


class Waveform(ctypes.Structure):
    _fields_ = [("ulNumSamples", ctypes.c_uint32), ("dSampleInterval", ctypes.c_double),
                ("pfData", ctypes.POINTER(ctypes.c_float)), ("ulLeadingInvalid", ctypes.c_uint32),
                ("ulTrailingInvalid", ctypes.c_uint32)]


class Notes(ctypes.Structure):
    _fields_ = [("step_tolerance", ctypes.c_double * 2), ("titles", ctypes.c_uint32 * 2),
                ("header_alike", ctypes.c_uint32 * 2), ("columns", ctypes.c_int32 * 2),
                ("first_time", ctypes.c_double * 2), ("samples", ctypes.c_uint32 * 2),
                ("nan_line", ctypes.c_uint64 * 2), ("unit_line", ctypes.c_uint64 * 2),
                ("time_unit", ctypes.c_double * 2), ("value_unit", ctypes.c_double * 2)]


class Reader:
    """The library's text reader, called as the program calls it."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.Velk_Status_Message.restype = ctypes.c_char_p
        self.lib.Velk_Status_Message.argtypes = [ctypes.c_int32]

    def read(self, path, interval):
        w = ctypes.POINTER(Waveform)()
        h = ctypes.c_uint32(0)
        n = ctypes.c_uint32(0)
        st = self.lib.Velk_Read_Text_File(path.encode(), ctypes.c_int32(0),
                                          ctypes.c_double(interval), ctypes.byref(n),
                                          ctypes.byref(w), ctypes.byref(h))
        if st < 0:
            msg = self.lib.Velk_Status_Message(ctypes.c_int32(st)).decode(errors="replace")
            return {"status": st, "message": msg}
        count = w.contents.ulNumSamples
        samples = struct.unpack("%df" % count, ctypes.string_at(w.contents.pfData, 4 * count))
        first, second = ctypes.c_double(0), ctypes.c_double(0)
        self.lib.Velk_Get_Text_Time_Steps(ctypes.byref(first), ctypes.byref(second))
        notes = Notes()
        self.lib.Velk_Get_Text_Read_Notes(ctypes.byref(notes))
        self.lib.Velk_HANDLE_FREE(h)
        return {"status": st, "samples": samples, "step": first.value,
                "tolerance": notes.step_tolerance[0], "titles": notes.titles[0]}


def read_swf(path):
    data = open(path, "rb").read()
    _, count, interval = struct.unpack("<IIf", data[:12])
    return list(struct.unpack("<%df" % count, data[12:12 + 4 * count])), interval


# ------------------------------------------------------------ the dialects

UNITS = {"s": 1.0, "ms": 1e3, "us": 1e6, "ns": 1e9, "ps": 1e12}
# A title's voltage unit: the values printed in it.
VUNITS = {"V": 1.0, "mV": 1e3, "uV": 1e6, "kV": 1e-3}


def time_format(kind, digits, end):
    """A printf format printing times up to `end` to `digits` significant digits."""
    if kind == "g":
        return "%%.%dg" % digits
    if kind == "e":
        return "%%.%de" % (digits - 1)
    # At least one decimal place: "0" alone reads as an exact zero.
    places = max(1, digits - 1 - int(math.floor(math.log10(abs(end)))))
    return "%%.%df" % places


def printed_rounding(text, kind, digits, fmt):
    """Half a unit of the last digit the format printed the time to (exact zero: 0)."""
    if kind == "f":
        return 0.5 * 10.0 ** -int(fmt[2:-1])
    value = abs(float(text))
    if value == 0.0:
        return 0.0
    return 0.5 * 10.0 ** (math.floor(math.log10(value) + 1e-12) - digits + 1)


def ls_uncertainty(roundings, step, times):
    """How far the printing leaves the step uncertain, computed apart from the
    reader: 3 sd of a least-squares slope over evenly spread roundings plus a
    staircase's bias, or, where larger, half the range of slopes through the
    printed intervals of the first and last 200 lines (a round step whose
    roundings do not spread), the whole range: the truth and any reading
    that keeps the column as printed lie in it."""
    n = len(roundings)
    kb = (n - 1) / 2.0
    skk = n * (n * n - 1) / 12.0
    spread = sum((k - kb) ** 2 * r * r for k, r in enumerate(roundings)) / 3.0
    rmax = max(roundings)
    stat = 3.0 * math.sqrt(spread) / skk + 12.0 * rmax * rmax / (abs(step) * n * n)
    m = min(n, 200)
    lo, hi = -math.inf, math.inf
    for a in range(m):
        ta, ra = times[a], roundings[a]
        for b in range(max(n - m, a + 1), n):
            tb, rb = times[b], roundings[b]
            lo = max(lo, (tb - rb - ta - ra) / (b - a))
            hi = min(hi, (tb + rb - ta + ra) / (b - a))
    # Any step in the range keeps the column as printed: the truth and a
    # good reading both lie in it.
    printed = hi - lo if hi > lo else 0.0
    return max(stat, printed)


class Dialect:
    def __init__(self, name, kind="g", digits=12, offset=0.0, unit="s", sep=",", titles=(),
                 footers=(), crlf=False, cr=False, mixed=False, bom=False, blank_every=0,
                 one_column=False, vunit="V", titled=False, refuse=None,
                 damage=None, at=None):
        # titled: the title gives the time unit, so the reader's step is in
        # seconds; refuse: the line a title the reader must refuse stands on.
        self.__dict__.update(locals())
        del self.__dict__["self"]


def write_dialect(d, samples, dt, path):
    """Writes the capture in dialect d; returns (expected result, the printed roundings)."""
    n = len(samples)
    scale = UNITS[d.unit]
    end = (d.offset + (n - 1) * dt) * scale
    fmt = time_format(d.kind, d.digits, end if end != 0 else dt * scale)
    lines = list(d.titles)
    data_start = len(lines)
    roundings = []
    times = []
    values = []
    for i, v in enumerate(samples):
        t = fmt % ((d.offset + i * dt) * scale)
        times.append(t)
        values.append(float(t))
        roundings.append(printed_rounding(t, d.kind, d.digits, fmt))
        p = "%.9g" % (v * VUNITS[d.vunit])
        lines.append(p if d.one_column else t + d.sep + p)
    expect = {"samples": list(samples), "line": d.refuse}
    if d.damage is not None:
        k = d.at
        line_no = data_start + k + 1
        if d.damage == "glued":
            lines[data_start + k] = times[k] + d.sep + ("%.9g" % samples[k]) + "O"
        elif d.damage == "glued-x":
            lines[data_start + k] = times[k] + d.sep + "1e-1x5"
        elif d.damage == "unit":
            lines[data_start + k] = times[k] + "s" + d.sep + ("%.9g" % samples[k])
        elif d.damage == "time":
            off = fmt % ((d.offset + (k + 0.6) * dt) * scale)
            lines[data_start + k] = off + d.sep + ("%.9g" % samples[k])
        elif d.damage == "text":
            lines[data_start + k] = "#####"
        elif d.damage == "nul":
            lines[data_start + k] = times[k] + d.sep + "\0" + ("%.9g" % samples[k])
        elif d.damage == "lost":
            del lines[data_start + k]
        expect["line"] = line_no
        # What the printing cannot show: a line of no number first or last
        # has a title's or footer's form; a lost line whose gap an intact
        # pair can print (the rounding as coarse as half a step or more).
        if d.damage == "text" and k in (0, n - 1):
            expect = {"samples": list(samples[1:] if k == 0 else samples[:-1]), "line": None,
                      "form": "title" if k == 0 else "footer", "drop": k}
        if d.damage == "lost":
            r = max(roundings[max(k - 1, 0):k + 2])
            if k in (0, n - 1):
                expect = {"samples": list(samples[1:] if k == 0 else samples[:-1]),
                          "line": None, "form": "a lost end line", "drop": k}
            elif 2 * r >= 0.45 * dt * scale:
                expect["hidden"] = True
                expect["drop"] = k
    text = "\n".join(lines[:data_start + (n if d.damage != "lost" else n - 1)])
    for i, f in enumerate(d.footers):
        text += "\n" + f
    if d.blank_every:
        parts = text.split("\n")
        text = "\n".join(p + ("\n" if (i + 1) % d.blank_every == 0 else "")
                         for i, p in enumerate(parts))
    text += "\n"
    if d.crlf:
        text = text.replace("\n", "\r\n")
    if d.cr:
        text = text.replace("\n", "\r")
    if d.mixed:
        # LF, CR LF and CR in turn.
        parts = text.split("\n")
        text = "".join(p + ("" if i == len(parts) - 1 else ("\n", "\r\n", "\r")[i % 3])
                       for i, p in enumerate(parts))
    data = text.encode()
    if d.bom:
        data = b"\xef\xbb\xbf" + data
    open(path, "wb").write(data)
    expect["times"] = values
    return expect, roundings


def dialects(n, subset):
    out = []
    digit_range = [3, 6, 9, 12, 17] if subset else list(range(3, 18))
    kinds = ["g", "e", "f"]
    offsets = [0.0, 1e-3] if subset else [0.0, 1e-3, -1e-3]
    units = ["s", "ns"] if subset else ["s", "us", "ns"]
    for kind in kinds:
        for digits in digit_range:
            for offset in offsets:
                for unit in units:
                    if subset and unit != "s" and offset != 0.0:
                        continue
                    out.append(Dialect("%%.%d%s from %+g s in %s" % (digits, kind, offset, unit),
                                       kind, digits, offset, unit))
    for sep in ["\t", ",", ";", "|", ":", "/", " ", "   ", ", "]:
        out.append(Dialect("separator %r" % sep, sep=sep))
    out += [
        Dialect("title lines", titles=("Waveform export", "Time,Volt")),
        Dialect("numbered titles", titles=("Record Length,%d" % n, "Sample Interval,1.25e-11",
                                           "Time,Volt")),
        Dialect("footers with labels and numbers", footers=("Samples,%d" % n, "Mean,0.0012,V")),
        Dialect("CRLF", crlf=True),
        Dialect("CR (old Mac line ends)", cr=True),
        Dialect("CR with title lines", cr=True, titles=("Waveform export", "Time,Volt")),
        Dialect("LF, CRLF and CR mixed", mixed=True),
        Dialect("byte-order mark", bom=True, titles=("Time,Volt",)),
        Dialect("byte-order mark on the data", bom=True),
        Dialect("blank lines in the data", blank_every=997),
        Dialect("%g from 0 (six digits)", kind="g", digits=6),
        # Titles that give the columns' units: applied, or refused naming the unit.
        Dialect("title 'Time (s),Voltage (mV)'", titles=("Time (s),Voltage (mV)",), vunit="mV",
                titled=True),
        Dialect("title 'Time (ms),Voltage (V)'", titles=("Time (ms),Voltage (V)",), unit="ms",
                titled=True),
        Dialect("title 'Time [ns]<tab>Ampl [V]'", titles=("Time [ns]\tAmpl [V]",), sep="\t",
                unit="ns", titled=True),
        Dialect("title 'Time(us);Ampl(mV)'", titles=("Time(us);Ampl(mV)",), sep=";", unit="us",
                vunit="mV", titled=True),
        Dialect("title 'Time (ps)|CH1 (kV)'", titles=("Time (ps)|CH1 (kV)",), sep="|",
                unit="ps", vunit="kV", titled=True),
        Dialect("title 'Time (\u00b5s) Voltage (\u00b5V)'", titles=("Time (\u00b5s) Voltage (\u00b5V)",),
                sep=" ", unit="us", vunit="uV", titled=True),
        Dialect("one column, title 'Voltage (uV)'", titles=("Voltage (uV)",), vunit="uV",
                one_column=True),
        Dialect("title 'Time (s),Ampl (a.u.)'", titles=("Time (s),Ampl (a.u.)",), refuse=1),
        Dialect("title 'Time [s],CH1 [div]' below another", titles=("Scope", "Time [s],CH1 [div]"),
                refuse=2),
    ]
    positions = [0, 1, n // 2, n - 2, n - 1] if subset else \
        [0, 1, 2] + [n * j // 9 for j in range(1, 9)] + [n - 3, n - 2, n - 1]
    for damage in ["glued", "glued-x", "unit", "time", "text", "lost", "nul"]:
        for at in positions:
            out.append(Dialect("%s at data line %d" % (damage, at + 1), damage=damage, at=at))
        # Lost lines in a column whose rounding is finer than half a step
        # (six digits about 1 us at 25 ps), and in one where it is not.
        if damage == "lost":
            for at in positions[1:-1]:
                out.append(Dialect("lost at data line %d, %%g from 1 us" % (at + 1), kind="g",
                                   digits=6, offset=1e-6, damage=damage, at=at))
                out.append(Dialect("lost at data line %d, %%g from 1 ms" % (at + 1), kind="g",
                                   digits=6, offset=1e-3, damage=damage, at=at))
    return out


# ------------------------------------------------------------ the oracle

def judge(d, expect, roundings, got, dt):
    """(within contract, what was found)."""
    scale = UNITS[d.unit]
    # The reader's step: in seconds where the title gave the column's unit.
    read_scale = 1.0 if d.titled else scale
    if "message" in got:
        msg = got["message"]
        if expect.get("line") is not None:
            # A title's unknown unit must be named, not some other cause on its line.
            if d.refuse and "gives the unit" not in msg:
                return False, "refused without naming the title's unit: " + msg
            if ("line %d:" % expect["line"]) in msg:
                return True, "refused: " + msg.split('": ', 1)[-1]
            return False, "refused naming another line: " + msg
        truth = dt * UNITS[d.unit]
        if not d.one_column and ls_uncertainty(roundings, truth, expect["times"]) / truth > 50 * PPM:
            return True, "refused, its printed step uncertain beyond 50 ppm: " + \
                msg.split('": ', 1)[-1]
        return False, "good file refused: " + msg
    if expect.get("line") is not None and not expect.get("hidden"):
        return False, "damage at line %d read without a word" % expect["line"]
    samples = got["samples"]
    want = expect["samples"]
    if expect.get("hidden"):
        # The printing cannot show the lost line: read one sample short.
        want = want[:d.at] + want[d.at + 1:]
    times = expect["times"]
    if "drop" in expect:
        k = expect["drop"]
        times, roundings = times[:k] + times[k + 1:], roundings[:k] + roundings[k + 1:]
    if list(samples) != list(want):
        return False, "read %d samples against %d, or other values" % (len(samples), len(want))
    if d.one_column:
        return True, "read"
    truth = dt * scale
    err = abs(got["step"] / (dt * read_scale) - 1)
    kept = roundings
    bound = max(PPM, ls_uncertainty(kept, truth, times) / truth)
    told = got["tolerance"] / (dt * read_scale)
    what = "read; step %+.3g ppm, uncertainty %.3g ppm" % (err * 1e6 * (1 if got["step"] >= dt * read_scale
                                                                         else -1), told * 1e6)
    if expect.get("form"):
        what += " (%s, passed over by its form)" % expect["form"]
    if expect.get("hidden"):
        what += " (a lost line the printing cannot show)"
    printed = bound
    if expect.get("hidden"):
        # The lost step is spread over the column: at most 1.5 steps over its lines.
        bound += 1.5 / len(kept)
    if err > bound:
        return False, what + "; beyond the %.3g ppm the printing allows" % (bound * 1e6)
    if printed > 50 * PPM and told < 50 * PPM:
        return False, what + "; uncertain beyond 50 ppm without saying so"
    return True, what


# ------------------------------------------------------------ unit words

# Every unit word a title or a value may carry, built from a table: the
# prefixes and their factors (values per unit of the base), the spellings,
# and where the word stands. Mega and kilo-seconds are no capture's units:
# the reader may refuse them, as it may any word, naming it.
PREFIXES = [("", 1.0), ("p", 1e12), ("n", 1e9), ("u", 1e6), ("\u00b5", 1e6), ("m", 1e3),
            ("k", 1e-3), ("M", 1e-6)]
VOLT_SPELLINGS = ["V", "volt", "volts"]
WHOLE_VOLT_SPELLINGS = [("mV", 1e3), ("millivolt", 1e3), ("millivolts", 1e3), ("m V", 1e3),
                        ("mV pk", 1e3), ("MilliVolts", 1e3)]
TIME_SPELLINGS = ["s", "sec", "seconds"]
# How the word stands by its column's name.
PLACES = [("(%s)", " "), ("[%s]", " "), ("{%s}", " "), ("<%s>", " "), ("%s", " "),
          ("%s", "_"), ("%s", "/"), ("%s", " in "), ("%s", ",")]


class UnitCase:
    def __init__(self, name, kind, word, factor, place=None):
        # kind: "volts" or "time"; factor: the numbers printed per volt or
        # per second; place: (bracket, joint) for a title, None for a word
        # after each value.
        self.__dict__.update(locals())
        del self.__dict__["self"]


def unit_cases(subset):
    words = []
    for prefix, f in PREFIXES:
        words += [("volts", prefix + w, f) for w in VOLT_SPELLINGS]
        words += [("time", prefix + w, f) for w in TIME_SPELLINGS]
    words += [("volts", w, f) for w, f in WHOLE_VOLT_SPELLINGS]
    out = []
    for i, (kind, word, f) in enumerate(words):
        for j, place in enumerate(PLACES):
            if subset and (i + j) % 5:
                continue
            bracket, joint = place
            out.append(UnitCase("%s title %r" % (kind, ("Voltage" if kind == "volts" else "Time")
                                                 + joint + bracket % word),
                                kind, word, f, place))
        if not subset or i % 3 == 0:
            out.append(UnitCase("%s after each value %r" % (kind, "1.5 " + word), kind, word, f))
    return out


def write_unit_case(c, samples, dt, path):
    """The capture with the unit word; returns the line it stands on first."""
    tf = c.factor if c.kind == "time" else 1.0
    vf = c.factor if c.kind == "volts" else 1.0
    lines = []
    if c.place is not None:
        bracket, joint = c.place
        named = bracket % c.word
        if c.kind == "volts":
            lines.append("Time (s),Voltage" + joint + named)
        else:
            lines.append("Time" + joint + named + ",Voltage (V)")
    for i, v in enumerate(samples):
        t = "%.12g" % (i * dt * tf)
        p = "%.9g" % (v * vf)
        if c.place is None:
            if c.kind == "volts":
                p += " " + c.word
            else:
                t += " " + c.word
        lines.append(t + "," + p)
    open(path, "wb").write(("\n".join(lines) + "\n").encode())
    return 1


def judge_unit(c, got, samples, dt, line):
    """(within contract, what was found): applied, or refused naming the word."""
    if "message" in got:
        msg = got["message"]
        said = msg.replace(" ", "")
        if ("line %d:" % line) in msg and c.word.replace(" ", "") in said:
            return True, "refused: " + msg.split('": ', 1)[-1]
        return False, "refused without naming the word and its line: " + msg
    if c.kind == "volts":
        if list(got["samples"]) != list(samples):
            off = got["samples"][samples.index(max(samples))] / max(samples)
            return False, "passed over: the samples read %.3g times the capture's" % off
        return True, "applied"
    err = abs(got["step"] / dt - 1)
    if err > 1e-6:
        return False, "passed over: the step reads %.6g s against %.6g s" % (got["step"], dt)
    return True, "applied"


def plant_passed_over(c, got):
    """The fault the sweep must catch: the word passed over, the numbers
    read as volts and seconds."""
    if "message" in got:
        return got
    planted = dict(got)
    if c.kind == "volts":
        planted["samples"] = [float(ctypes.c_float(v * c.factor).value) for v in got["samples"]]
    else:
        planted["step"] = got["step"] * c.factor
    return planted


# ------------------------------------------------------------ the program

def read_row(path):
    if not os.path.exists(path):
        return {}
    lines = open(path, errors="replace").read().splitlines()
    if len(lines) < 2:
        return {}
    return dict(zip(lines[0].split("\t"), lines[1].split("\t")))


def run_program(corvane, folder, capture, template, extra=()):
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"), TZ="UTC")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    report = os.path.join(folder, "report.txt")
    if os.path.exists(report):
        os.remove(report)
    log = os.path.join(folder, "Corvane_ErrorLog.txt")
    if os.path.exists(log):
        os.remove(log)
    cmd = [corvane, "/SM", "/f", "/h", "0"] + list(extra) + ["/d", folder, "/s", capture, "/t",
                                                            template, "/o", "report.txt"]
    proc = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=900)
    row = read_row(report)
    row["_log"] = open(log, errors="replace").read() if os.path.exists(log) else ""
    row["_rc"] = proc.returncode
    return row


def run_program_on(d, subset):
    """The dialects the program runs on beside the reader: every form but the
    digits (3, 6 and 17 of those); the subset a few."""
    if d.damage is not None:
        return False
    if subset:
        return d.name in ("%.6g from +0 s in s", "%.6g from +0.001 s in s", "separator ':'",
                          "separator '/'", "footers with labels and numbers",
                          "%.17e from +0 s in ns")
    return d.digits in (3, 6, 17) or not d.name.startswith("%.")


def verdict(row):
    return row.get("Pass / Fail", "(no row)")


# ------------------------------------------------------------ main

# A transmitter that passes its template: 1 V swing, -3.5 dB de-emphasis.
GOOD = ["--swing", "1", "--eq", "0,-3.5", "--rise", "60p"]
CAPTURES = [
    # name, template, siggen arguments
    ("5 GT/s PRBS7 at 12.5 ps", "PCIe_5GT/TX_Jitter",
     ["--ui", "200p", "--dt", "12.5p", "--bits", "3000", "--pattern", "prbs7", "--rj", "1p",
      "--seed", "3"] + GOOD),
    ("2.5 GT/s PRBS7 at 25 ps", "PCIe_2.5GT/TX_Eye",
     ["--ui", "400p", "--dt", "25p", "--bits", "3700", "--pattern", "prbs7", "--rj", "1.5p",
      "--seed", "5"] + GOOD),
]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--velk", required=True)
    ap.add_argument("--siggen", required=True)
    ap.add_argument("--corvane")
    ap.add_argument("--subset", action="store_true")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--out")
    ap.add_argument("--work")
    ap.add_argument("--units", action="store_true", help="the unit words only")
    ap.add_argument("--plant", action="store_true",
                    help="plant a unit word passed over; exit 0 only if every case it moves "
                         "is caught")
    args = ap.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="text-sweep-")
    os.makedirs(work, exist_ok=True)
    reader = Reader(args.velk)
    rows = []
    bad = 0
    # The CI set: the 5 GT/s capture at its template's least record and a bit.
    captures = [(CAPTURES[0][0], CAPTURES[0][1],
                 [a if a != "3000" else "1200" for a in CAPTURES[0][2]])] if args.subset \
        else CAPTURES
    for cname, template, gen in captures:
        base = os.path.join(work, "cap")
        subprocess.run([args.siggen] + gen + ["--format", "swf", "--out", base], check=True,
                       capture_output=True, timeout=600)
        samples, interval = read_swf(base + ".swf")
        dt = float(interval)
        # Unit words: on the first capture; the full sweep leaves them to
        # --units (docs/text-sweep-units.md).
        if cname == captures[0][0] and (args.units or args.plant or args.subset):
            caught, planted = 0, 0
            for c in unit_cases(args.subset):
                path = os.path.join(work, "unit.csv")
                line = write_unit_case(c, samples, dt, path)
                got = reader.read(path, dt)
                if args.plant:
                    if "message" in got or c.factor == 1.0:
                        continue
                    planted += 1
                    ok, what = judge_unit(c, plant_passed_over(c, got), samples, dt, line)
                    caught += 0 if ok else 1
                    if ok:
                        print("PLANTED, NOT CAUGHT: %s" % c.name, flush=True)
                    continue
                ok, what = judge_unit(c, got, samples, dt, line)
                rows.append((cname, "unit word: " + c.name, "yes" if ok else "NO", what, ""))
                if not ok:
                    bad += 1
                    print("OUTSIDE: %s | %s | %s" % (cname, c.name, what), flush=True)
            if args.plant:
                print("planted: %d unit words passed over, %d caught" % (planted, caught))
                if not args.work:
                    shutil.rmtree(work, ignore_errors=True)
                return 0 if planted > 0 and caught == planted else 1
        if args.units or args.plant:
            continue
        verdicts = {}
        if args.corvane:
            swf_row = run_program(args.corvane, work, "cap.swf", template)
            verdicts["swf"] = verdict(swf_row)
        for d in dialects(len(samples), args.subset):
            path = os.path.join(work, "cap.csv")
            expect, roundings = write_dialect(d, samples, dt, path)
            got = reader.read(path, dt)
            ok, what = judge(d, expect, roundings, got, dt)
            app = ""
            # The program on the good dialects that read: its verdict is the .swf's.
            if args.corvane and ok and "samples" in got and run_program_on(d, args.subset):
                extra = ["/si", "%.9g" % (dt * 1e12)] if d.unit != "s" or d.one_column else []
                row = run_program(args.corvane, work, "cap.csv", template, extra)
                app = verdict(row)
                told = got["tolerance"] / (dt * (1.0 if d.titled else UNITS[d.unit]))
                # A column too coarse to give the interval may be refused, saying so.
                coarse = told > 50 * PPM and "printed too coarsely" in app
                if app != verdicts["swf"] and not coarse:
                    ok = False
                    what += "; the program says %s where the .swf says %s" % (app, verdicts["swf"])
                if coarse:
                    app = "refused: printed too coarsely to give the interval"
                elif told > 50 * PPM and not extra and "ppm" not in row["_log"]:
                    ok = False
                    what += "; the log gives no figure for the step's uncertainty"
            rows.append((cname, d.name, "yes" if ok else "NO", what, app))
            if not ok:
                bad += 1
                print("OUTSIDE: %s | %s | %s" % (cname, d.name, what), flush=True)
    if args.out:
        write_table(args.out, rows, args.subset, args.units)
    print("%d passed, %d failed" % (len(rows) - bad, bad))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if args.check and bad else 0


def write_table(path, rows, subset, units=False):
    if units:
        lines = ["# Text-dialect sweep: unit words", "",
                 "Generated by `tools/text-sweep/text_sweep.py --units%s` (see README): the "
                 "capture written by `corvane-siggen` as .swf is written again as text with a "
                 "unit word built from a table (prefixes p n u \u00b5 m k M; spellings V, "
                 "volt(s), mV, millivolt(s), m V, mV pk, s, sec, seconds; brackets (), [], {}, "
                 "<> or none; '_', '/', ' in ' or ',' between the column's name and the unit; "
                 "or the word after each value) and read by the library's text reader. "
                 "Contract: the word is applied (the .swf's samples, the time column's step "
                 "within 1 ppm of the truth's interval), or the file is refused naming the word "
                 "and its line; no word is passed over. `--plant` passes each word over in the "
                 "reader's result and must see every case it moves caught."
                 % (" --subset" if subset else ""), "",
                 "| capture | case | within contract | what was found |", "|---|---|---|---|"]
        for r in rows:
            lines.append("| " + " | ".join(x.replace("|", "\\|") for x in r[:4]) + " |")
        open(path, "w").write("\n".join(lines) + "\n")
        return
    lines = ["# Text-dialect sweep", "",
             "Generated by `tools/text-sweep/text_sweep.py%s` (see README): every capture "
             "written by `corvane-siggen` as .swf is written again as text in each dialect "
             "and read by the library's text reader; the good dialects that read are also run "
             "through `corvane` headless beside the .swf. Contract: the .swf's samples, and "
             "the time column's step within 1 ppm of the truth's interval or within the "
             "uncertainty its printed rounding leaves, stated where above 50 ppm, so that the "
             "verdict is the .swf's; or a refusal naming the damaged line and its cause. "
             "Damage the printing cannot show is read as its form says, and marked."
             % (" --subset" if subset else ""), "",
             "| capture | dialect | within contract | what was found | program's verdict |",
             "|---|---|---|---|---|"]
    for r in rows:
        lines.append("| " + " | ".join(x.replace("|", "\\|") for x in r) + " |")
    open(path, "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
