#!/usr/bin/env python3
"""Driver: power-of-two kernels (lengths 1..32), the per-order kernel tables
of the power-of-two FFT and the static quarter-wave sine tables.

Schemes: 4 points directly, 8 as two 4-point halves (4 x 2), 16 as 4 x 4 and
32 as 4 x 8; the real kernels run the same schemes on real input (forward) or
on the conjugate-symmetric spectrum (inverse) and keep only what they store.
The scaled variants multiply each input once by the scale.

The 32-point real forward kernel runs the 4 x 8 scheme with its second pass
shaped by what bins 0..16 need. Column 0 (the 4-point sums) is a real 8-point
transform. Column 1 is a full complex 8-point transform; its upper half gives
column 3, whose bins 3, 7, 11, 15 are the conjugates of bins 29, 25, 21, 17.
Column 2 holds real values times W_32^(2r) = W_16^r, so its bins 2 + 4q are
sums over W_16^(r(2q+1)) y_r; pairing r with r + 4 (W_16^(4(2q+1)) = -+i)
folds the eight values into four, u_r = y_r - i y_(r+4), and bins 2, 10 and
the conjugates of bins 14, 6 are one 4-point transform of W_16^r u_r. That is
what meets the budget of 156 additions and 42 multiplications; dead-code
removal over the full scheme alone stops at 160 and 46.
"""
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fftgen import driver, numbers, schemes  # noqa: E402
from fftgen.emit import Kernel  # noqa: E402
from fftgen.expr import Complex, Graph  # noqa: E402

SCHEMES = {1: schemes.dft1, 2: schemes.dft2, 4: schemes.dft4}
SCHEMES[8] = schemes.split(4, 2, schemes.dft4, schemes.dft2)
SCHEMES[16] = schemes.split(4, 4, schemes.dft4, schemes.dft4)
SCHEMES[32] = schemes.split(4, 8, schemes.dft4, SCHEMES[8])

LENGTHS = (1, 2, 4, 8, 16, 32)

# (additions, multiplications) of the plain kernels; scaled ones add one
# multiplication per stored real input.
COMPLEX_BUDGET = {1: (0, 0), 2: (4, 0), 4: (16, 0), 8: (52, 4), 16: (144, 24), 32: (376, 88)}
REAL_FORWARD_BUDGET = {1: (0, 0), 2: (2, 0), 4: (6, 0), 8: (20, 2), 16: (58, 12), 32: (156, 42)}
REAL_INVERSE_BUDGET = {1: (0, 0), 2: (2, 0), 4: (8, 0), 8: (24, 2), 16: (70, 12), 32: (178, 44)}


def _inputs(g, count, scaled):
    ins = [g.input(i, "x%d" % i) for i in range(count)]
    if not scaled:
        return ins, ins
    s = g.param("scale")
    return ins, [g.mul(s, x) for x in ins]


def complex_kernel(template, n, sign, scaled):
    g = Graph()
    ins, vals = _inputs(g, 2 * n, scaled)
    xs = [Complex(g, vals[2 * j], vals[2 * j + 1]) for j in range(n)]
    outs = []
    for z in SCHEMES[n](xs, sign):
        outs += [z.re, z.im]
    return Kernel(template, ins, outs, scaled)


def real_forward_32(g, xs):
    """Packed spectrum of 32 real input nodes by the 4 x 8 scheme above."""
    n, n2 = 32, 8
    y0, y1, y2 = [], [], []
    for r in range(n2):
        x0, x1, x2, x3 = (xs[r + n2 * t] for t in range(4))
        a, b, c, d = g.add(x0, x2), g.sub(x0, x2), g.add(x1, x3), g.sub(x1, x3)
        y0.append(g.add(a, c))
        y1.append(Complex(g, b, g.neg(d)))  # b - i d
        y2.append(g.sub(a, c))
    bins = [None] * (n // 2 + 1)
    col0 = schemes.real_forward(g, SCHEMES[n2], n2, y0)  # R0, R4, R1, I1, R2, I2, R3, I3
    bins[0], bins[16] = Complex(g, col0[0]), Complex(g, col0[1])
    for q in range(1, n2 // 2):
        bins[4 * q] = Complex(g, col0[2 * q], col0[2 * q + 1])
    col1 = SCHEMES[n2]([schemes.rotate(y1[r], r, n, -1) for r in range(n2)], -1)
    for q in range(n2):
        k = 1 + 4 * q
        if k <= n // 2:
            bins[k] = col1[q]
        else:
            bins[n - k] = col1[q].conj()
    u = [Complex(g, y2[r]) + Complex(g, y2[r + 4]).times_i(-1) for r in range(4)]
    v = schemes.dft4([schemes.rotate(u[r], r, 16, -1) for r in range(4)], -1)
    bins[2], bins[10], bins[14], bins[6] = v[0], v[1], v[2].conj(), v[3].conj()
    out = [bins[0].re, bins[16].re]
    for k in range(1, n // 2):
        out += [bins[k].re, bins[k].im]
    return out


def real_kernel(template, n, sign, scaled):
    g = Graph()
    ins, vals = _inputs(g, n, scaled)
    if sign < 0 and n == 32:
        outs = real_forward_32(g, vals)
    elif sign < 0:
        outs = schemes.real_forward(g, SCHEMES[n], n, vals)
    else:
        outs = schemes.real_inverse(g, SCHEMES[n], n, vals)
    return Kernel(template, ins, outs, scaled)


def kernel_name(direction, kind, n, scaled):
    parts = ["qmx_dft_kernel"]
    if n > 2:
        parts.append(direction)
    parts += [kind, "n%d" % n]
    if scaled:
        parts.append("scaled")
    return "_".join(parts)


def build(out):
    for n in LENGTHS:
        directions = (("forward", -1), ("inverse", +1)) if n > 2 else (("forward", -1),)
        for direction, sign in directions:
            for scaled in (False, True):
                suffix = ("_" + direction[:3] if n > 2 else "") + ("_scaled" if scaled else "")
                cb = COMPLEX_BUDGET[n]
                rb = (REAL_FORWARD_BUDGET if sign < 0 else REAL_INVERSE_BUDGET)[n]
                ct = out.add(complex_kernel("complex_n%d%s" % (n, suffix), n, sign, scaled),
                             (cb[0], cb[1] + (2 * n if scaled else 0)))
                rt = out.add(real_kernel("real_n%d%s" % (n, suffix), n, sign, scaled),
                             (rb[0], rb[1] + (n if scaled else 0)))
                for kind in ("c64", "c32"):
                    out.wrap(kernel_name(direction, kind, n, scaled), ct, kind, scaled)
                for kind in ("r64", "r32"):
                    out.wrap(kernel_name(direction, kind, n, scaled), rt, kind, scaled)
    out.cpp_includes.append('"kernel_tables.hpp"')
    out.extra_cpp = tables()


def tables():
    text = ["namespace qmx {\n"]
    for direction in ("forward", "inverse"):
        for kind, real, cplx in (("64", "double", "qmx_complex64"), ("32", "float", "qmx_complex32")):
            def row(k, scaled):
                return "{" + ", ".join(kernel_name(direction, k, 1 << m, scaled)
                                       for m in range(6)) + "}"
            c, r = "c" + kind, "r" + kind
            text.append("const FftKernelTableComplex<%s, %s> qmx_fft_kernel_table_%s_%s = {\n"
                        "    %s,\n    %s};\n" % (cplx, real, direction, c,
                                                 row(c, False), row(c, True)))
            text.append("const FftKernelTableReal<%s, %s> qmx_fft_kernel_table_%s_%s = {\n"
                        "    %s,\n    %s,\n    %s,\n    %s};\n" % (
                            real, cplx, direction, r, row(r, False), row(r, True),
                            row(c, False), row(c, True)))
    # sin(2 pi k / 1024), k = 0..256: float correctly rounded, double too.
    sines = [numbers.sin_pi(Fraction(2 * k, 1024)) for k in range(257)]
    for name, conv, suffix in (("f32", numbers.to_float, True), ("f64", numbers.to_double, False)):
        ctype = "float" if suffix else "double"
        vals = [numbers.c_literal(conv(s), suffix) for s in sines]
        rows = [", ".join(vals[i:i + 4]) for i in range(0, len(vals), 4)]
        text.append("const %s qmx_quarter_sine_%s[257] = {\n    %s};\n"
                    % (ctype, name, ",\n    ".join(rows)))
    text.append("}  // namespace qmx\n")
    return "\n".join(text)


if __name__ == "__main__":
    driver.main("pow2", build)
