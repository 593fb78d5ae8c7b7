#!/usr/bin/env python3
"""Driver: power-of-two kernels (lengths 1..32), the per-order kernel tables
of the power-of-two FFT and the static quarter-wave sine tables.

Schemes: 4 points directly, 8 as two 4-point halves (4 x 2), 16 as 4 x 4 and
32 as 4 x 8; the real kernels run the same schemes on real input (forward) or
on the conjugate-symmetric spectrum (inverse) and keep only what they store.
The scaled variants multiply each input once by the scale.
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


def real_kernel(template, n, sign, scaled):
    g = Graph()
    ins, vals = _inputs(g, n, scaled)
    if sign < 0:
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
