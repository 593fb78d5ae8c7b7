#!/usr/bin/python3
"""Fit the coefficients and build the tables of the special functions.

Writes primitives/src/generated/special_tables.cpp (the tables) and
primitives/src/generated/special_coeffs.hpp (the fitted coefficients), both generated,
and prints the error each fit reached. Everything is computed with mpmath at 90 digits.

Fits are minimax in relative error (absolute for the logarithm tail, whose
sum is at least ln 8): a weighted linearised least-squares solve on Chebyshev
nodes, refined by Lawson re-weighting; the error is then measured on a dense
grid that includes the interval ends.

    /usr/bin/python3 tools/coeffgen/coeffgen.py primitives/src/generated/special_tables.cpp primitives/src/generated/special_coeffs.hpp
"""
import sys

import mpmath as mp

mp.mp.dps = 90
COMMAND = "/usr/bin/python3 tools/coeffgen/coeffgen.py primitives/src/generated/special_tables.cpp primitives/src/generated/special_coeffs.hpp"
TARGET = mp.mpf(2) ** -70


def to_double(x):
    return float(mp.mpf(x))


def split_dd(x):
    hi = to_double(x)
    lo = to_double(mp.mpf(x) - mp.mpf(hi))
    return hi, lo


def round_to_bits(x, bits):
    """x rounded to nearest with `bits` significant bits."""
    x = mp.mpf(x)
    if x == 0:
        return x
    e = int(mp.floor(mp.log(abs(x), 2)))
    q = mp.mpf(2) ** (e - bits + 1)
    return mp.nint(x / q) * q


def cheb_nodes(a, b, k):
    return [(a + b) / 2 + (b - a) / 2 * mp.cos(mp.pi * (2 * i + 1) / (2 * k)) for i in range(k)]


def dense_grid(a, b, k):
    # Chebyshev-spaced (denser at the ends, where minimax errors peak) plus the ends.
    pts = [(a + b) / 2 - (b - a) / 2 * mp.cos(mp.pi * i / (k - 1)) for i in range(k)]
    return pts


def polyval(c, x):
    s = mp.mpf(0)
    for a in reversed(c):
        s = s * x + a
    return s


def fit(f, a, b, nn, nd, relative=True, fixed=None, iters=60, nodes=None):
    """Rational fit N/M, deg N = nn, deg M = nd, M(0) = 1.

    `fixed` maps a numerator power to a fixed coefficient (used for the
    logarithm tail, whose low terms are exact). Variables are scaled by
    `sc` = max(|a|, |b|) for conditioning and the result converted back.
    Returns (numerator, denominator, max error on a dense grid)."""
    fixed = fixed or {}
    sc = max(abs(mp.mpf(a)), abs(mp.mpf(b)))
    k = nodes or max(4 * (nn + nd + 1), 40)
    xs = cheb_nodes(mp.mpf(a), mp.mpf(b), k)
    fs = [f(x) for x in xs]
    ss = [x / sc for x in xs]
    free_n = [i for i in range(nn + 1) if i not in fixed]
    w = [mp.mpf(1)] * k
    mprev = [mp.mpf(1)] * k
    best = None
    for it in range(iters):
        rows, rhs = [], []
        for i in range(k):
            scale = (fs[i] if relative else 1) * mprev[i]
            sw = mp.sqrt(w[i]) / scale
            row = [ss[i] ** p * sw for p in free_n]
            row += [-fs[i] * ss[i] ** q * sw for q in range(1, nd + 1)]
            target = fs[i] - sum(fixed[p] * sc ** p * ss[i] ** p for p in fixed)
            rows.append(row)
            rhs.append(target * sw)
        A = mp.matrix(rows)
        y = mp.matrix(rhs)
        sol, _ = mp.qr_solve(A, y)
        cn = [mp.mpf(0)] * (nn + 1)
        for j, p in enumerate(free_n):
            cn[p] = sol[j]
        for p in fixed:
            cn[p] = fixed[p] * sc ** p
        cd = [mp.mpf(1)] + [sol[len(free_n) + q - 1] for q in range(1, nd + 1)]
        errs = []
        for i in range(k):
            r = polyval(cn, ss[i]) / polyval(cd, ss[i])
            e = (r - fs[i]) / fs[i] if relative else r - fs[i]
            errs.append(e)
        emax = max(abs(e) for e in errs)
        if best is None or emax < best[0]:
            best = (emax, cn, cd)
        # First passes converge the denominator (Sanathanan-Koerner), then Lawson.
        if it >= 4:
            tot = sum(w[i] * abs(errs[i]) for i in range(k))
            w = [w[i] * abs(errs[i]) / tot for i in range(k)]
        mprev = [polyval(cd, s) for s in ss]
    _, cn, cd = best
    cn = [c / sc ** p for p, c in enumerate(cn)]
    cd = [c / sc ** p for p, c in enumerate(cd)]
    # Measured on the coefficients as they are stored (double-double).
    cn = [mp.mpf(split_dd(c)[0]) + mp.mpf(split_dd(c)[1]) for c in cn]
    cd = [mp.mpf(split_dd(c)[0]) + mp.mpf(split_dd(c)[1]) for c in cd]
    err = mp.mpf(0)
    for x in dense_grid(mp.mpf(a), mp.mpf(b), 1500):
        fx = f(x)
        r = polyval(cn, x) / polyval(cd, x)
        e = abs((r - fx) / fx) if relative else abs(r - fx)
        err = max(err, e)
    return cn, cd, err


def erfinv_hp(x):
    return mp.erfinv(x)


def erfinv_from_tail(t):
    """y with erfc(y) = t, by Newton from mpmath's erfinv."""
    y = mp.erfinv(1 - t)
    for _ in range(3):
        y += (mp.erfc(y) - t) / (2 / mp.sqrt(mp.pi) * mp.exp(-y * y))
    return y


def log2err(e):
    return float(mp.log(e, 2)) if e > 0 else float("-inf")


def main(out_path, coeff_path):
    report = []
    out = []

    # ---- log10 reduction table: c_j = round(8192/(64+j))/128.
    k111 = mp.mpf(111) / 256
    rows = []
    for j in range(65):
        cj = mp.nint(mp.mpf(8192) / (64 + j)) / 128
        lg = -mp.log10(cj)
        t1 = mp.nint(lg * 2 ** 42) / mp.mpf(2) ** 42
        rows.append((to_double(k111 * cj), to_double(t1), to_double(lg - t1)))

    # ---- branch 4 tables.
    recip = []
    for j in range(256):
        c = mp.nint(mp.mpf(2) ** 21 / (1 + (j + mp.mpf(0.5)) / 256)) / mp.mpf(2) ** 21
        recip.append(c)
    recip += [c / 2 for c in recip]
    logt = []
    for j in range(256):
        v = -mp.log(recip[j])
        hi = round_to_bits(v, 21)
        logt.append((to_double(hi), to_double(v - hi)))
    sqrtt = []
    for j in range(512):
        v = mp.sqrt(1 / recip[j])
        hi = round_to_bits(v, 21)
        sqrtt.append((to_double(hi), to_double(v - hi)))

    # Range of r = m*c - 1 over every table row.
    rmax = mp.mpf(0)
    for j in range(256):
        lo = (1 + mp.mpf(j) / 256) * recip[j] - 1
        hi = (1 + mp.mpf(j + 1) / 256) * recip[j] - 1
        rmax = max(rmax, abs(lo), abs(hi))
    rmax *= mp.mpf(1.0001)

    # ---- ln(1 + r) = r - r^2/2 + a3 r^3 .. a6 r^6; absolute error, the sum is >= ln 8.
    lncn, _, lnerr = fit(lambda r: mp.log1p(r), -rmax, rmax, 6, 0, relative=False,
                         fixed={0: mp.mpf(0), 1: mp.mpf(1), 2: mp.mpf(-0.5)})
    lnrel = lnerr / mp.log(8)
    report.append(("ln(1+r) tail a3..a6, |r| <= %s (relative to ln t >= ln 8)" % mp.nstr(rmax, 6), lnrel))
    # ---- sqrt(1 + r) = 1 + r/2 - r^2/8 + b3 r^3 .. b6 r^6; relative error.
    sqcn, _, sqerr = fit(lambda r: mp.sqrt(1 + r), -rmax, rmax, 6, 0, relative=True,
                         fixed={0: mp.mpf(1), 1: mp.mpf(0.5), 2: mp.mpf(-0.125)})
    report.append(("sqrt(1+r) tail b3..b6", sqerr))

    # ---- branch 2: x P(x^2), |x| < 1/8.
    y2 = mp.mpf(1) / 64
    pc, _, perr = fit(lambda y: erfinv_hp(mp.sqrt(y)) / mp.sqrt(y) if y > 0 else mp.sqrt(mp.pi) / 2,
                      mp.mpf(0), y2, 8, 0)
    report.append(("P, degree 8 in x^2, |x| < 0.125", perr))

    # ---- branch 3: x N3(v)/M3(v), v = x^2 - 0.765625, 0.125 <= |x| < 0.875.
    v0 = mp.mpf(0.765625)
    f3 = lambda v: erfinv_hp(mp.sqrt(v + v0)) / mp.sqrt(v + v0)
    n3, m3, err3 = fit(f3, mp.mpf(1) / 64 - v0, mp.mpf(0), N3_DEG, M3_DEG, iters=80)
    report.append(("N3/M3, degrees %d/%d in v, 0.125 <= |x| < 0.875" % (N3_DEG, M3_DEG), err3))

    # ---- branch 4: w N4(w)/M4(w), w = sqrt(-ln(1 - |x|)), 0.875 <= |x| < 1.
    wlo = mp.sqrt(mp.log(8))
    whi = mp.sqrt(-mp.log(mp.mpf(2) ** -53)) * mp.mpf(1.0001)
    f4 = lambda w: erfinv_from_tail(mp.exp(-w * w)) / w
    n4, m4, err4 = fit(f4, wlo, whi, N4_DEG, M4_DEG, iters=80)
    report.append(("N4/M4, degrees %d/%d in w, %s <= w <= %s" % (N4_DEG, M4_DEG, mp.nstr(wlo, 6), mp.nstr(whi, 6)), err4))

    # ---- emit.
    def dd_list(name, coeffs):
        s = "inline constexpr DoubleDouble %s[%d] = {\n" % (name, len(coeffs))
        for c in coeffs:
            hi, lo = split_dd(c)
            s += "    {%s, %s},\n" % (repr(hi), repr(lo))
        return s + "};\n"

    def d_list(name, coeffs):
        return "inline constexpr double %s[%d] = {%s};\n" % (
            name, len(coeffs), ", ".join(repr(to_double(c)) for c in coeffs))

    head = "// generated, do not edit: %s\n" % COMMAND
    head += "// Maximum error of each fit, measured on a dense grid at 90 digits:\n"
    for name, e in report:
        head += "//   %-62s 2^%.1f\n" % (name, log2err(e))
    out.append(head)
    out.append('#include "special_tables.hpp"\n\nnamespace qmx {\n\n')
    out.append("// Rows (0.43359375 c_j, log10(1/c_j) to 42 fraction bits, remainder), c_j = round(8192/(64+j))/128.\n")
    out.append("const double qmx_log10_reduction_table[65][3] = {\n")
    for r in rows:
        out.append("    {%s, %s, %s},\n" % tuple(repr(v) for v in r))
    out.append("};\n\n")
    out.append("// 1/(1 + (j + 0.5)/256) to a multiple of 2^-21; the second half is the first halved.\n")
    out.append("const double qmx_erfinv_recip_table[512] = {\n")
    for i in range(0, 512, 4):
        out.append("    " + ", ".join(repr(to_double(c)) for c in recip[i:i + 4]) + ",\n")
    out.append("};\n\n")
    out.append("// -ln(recip[j]) as (21-bit hi, lo).\nconst DoubleDouble qmx_erfinv_log_table[256] = {\n")
    for hi, lo in logt:
        out.append("    {%s, %s},\n" % (repr(hi), repr(lo)))
    out.append("};\n\n")
    out.append("// sqrt(1/recip[j]) as (21-bit hi, lo).\nconst DoubleDouble qmx_erfinv_sqrt_table[512] = {\n")
    for hi, lo in sqrtt:
        out.append("    {%s, %s},\n" % (repr(hi), repr(lo)))
    out.append("};\n\n")
    out.append("}  // namespace qmx\n")
    with open(out_path, "w") as fh:
        fh.write("".join(out))
    out = [head, "#pragma once\n\n#include \"special_tables.hpp\"\n\nnamespace qmx::erfinv_coeffs {\n\n"]
    out.append("// ln(1+r) = r - r^2/2 + a3 r^3 + ... + a6 r^6\n")
    out.append(d_list("kLnTail", lncn[3:]))
    out.append("// sqrt(1+r) = 1 + r/2 - r^2/8 + b3 r^3 + ... + b6 r^6\n")
    out.append(d_list("kSqrtTail", sqcn[3:]))
    out.append("// Lowest power first.\n")
    out.append(dd_list("kP", pc))
    out.append(dd_list("kN3", n3))
    out.append(dd_list("kM3", m3))
    out.append(dd_list("kN4", n4))
    out.append(dd_list("kM4", m4))
    out.append("\n}  // namespace qmx::erfinv_coeffs\n")
    with open(coeff_path, "w") as fh:
        fh.write("".join(out))
    for name, e in report:
        print("%-70s 2^%.2f  %s" % (name, log2err(e), "ok" if e < TARGET else "ABOVE 2^-70"))


N3_DEG, M3_DEG = 10, 10
N4_DEG, M4_DEG = 11, 11

if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
