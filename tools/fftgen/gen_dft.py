#!/usr/bin/env python3
"""Driver: kernels of the odd prime lengths 3, 5, 7, 11, 13 and the composite
lengths 6, 9, 10, 12, 14, 15, and the DFT kernel table of lengths 1..16.

Primes: the direct transform folded on its symmetry (sums a_k and differences
b_k of mirrored inputs, then one cosine- and one sine-weighted sum per output
pair); no Winograd or Rader factorisation. The scaled variants multiply x_0
and every a_k and b_k once by the scale, before any constant.

Composites: 6 = 2x3, 10 = 2x5, 12 = 4x3, 14 = 2x7, 15 = 3x5 by the
prime-factor algorithm (index maps, no twiddles); 9 = 3x3 by a Cooley-Tukey
split with four twiddle products. The scaled variants scale each input.

The double kernels use the fixed double constants below exactly (a few are
some units in the last place from the correctly rounded value); the float
kernels the nearest floats of the exact values.
"""
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fftgen import driver, numbers, schemes  # noqa: E402
from fftgen.emit import Kernel  # noqa: E402
from fftgen.expr import Complex, Graph  # noqa: E402
from gen_pow2 import kernel_name  # noqa: E402

# cos(2 pi k / n) and sin(2 pi k / n) for 0 < k < n/2, as the double kernels
# hold them.
CONSTANTS = {
    (3, 1): ("-0.5", "0.8660254037844386"),
    (5, 1): ("0.30901699437494745", "0.9510565162951535"),
    (5, 2): ("-0.8090169943749473", "0.5877852522924732"),
    (7, 1): ("0.6234898018587336", "0.7818314824680298"),
    (7, 2): ("-0.22252093395631434", "0.9749279121818236"),
    (7, 3): ("-0.900968867902419", "0.43388373911755823"),
    (9, 1): ("0.766044443118978", "0.6427876096865394"),
    (9, 2): ("0.17364817766693036", "0.984807753012208"),
    (9, 4): ("-0.9396926207859084", "0.3420201433256687"),
    (11, 1): ("0.8412535328311812", "0.5406408174555976"),
    (11, 2): ("0.41541501300188644", "0.9096319953545183"),
    (11, 3): ("-0.142314838273285", "0.9898214418809328"),
    (11, 4): ("-0.654860733945285", "0.7557495743542583"),
    (11, 5): ("-0.9594929736144974", "0.28173255684142967"),
    (13, 1): ("0.8854560256532099", "0.4647231720437685"),
    (13, 2): ("0.5680647467311559", "0.8229838658936564"),
    (13, 3): ("0.120536680255323", "0.992708874098054"),
    (13, 4): ("-0.35460488704253545", "0.9350162426854148"),
    (13, 5): ("-0.7485107481711012", "0.6631226582407952"),
    (13, 6): ("-0.970941817426052", "0.23931566428755768"),
}


def _fixed(text, exact):
    """The double given by text, checked against the exact value: within a
    few units in the last place, and with the same nearest float."""
    v = Fraction(text)
    d = numbers.to_double(v)
    assert abs(Fraction(d) - exact) < Fraction(1, 2 ** 50), text
    assert numbers.to_float(Fraction(d)) == numbers.to_float(exact), text
    return Fraction(d)


def cos_sin(n, k):
    """(cos, sin) of 2 pi k / n from the table, reduced by symmetry."""
    k %= n
    sign = 1
    if 2 * k > n:
        k, sign = n - k, -1
    c, s = CONSTANTS[(n, k)]
    exact = Fraction(2 * k, n)
    return (_fixed(c, numbers.cos_pi(exact)), sign * _fixed(s, numbers.sin_pi(exact)))


def _scale_node(g, scale, z):
    return z if scale is None else z.scale(scale)


def _times(g, c, node):
    """c * node; a half of a doubled value is the value itself (no product)."""
    if abs(c) == Fraction(1, 2) and node.op == "add" and node.args[0] is node.args[1]:
        half = node.args[0]
        return half if c > 0 else g.neg(half)
    return g.mul(g.const(c), node)


def prime(n, scale=None):
    """Folded direct scheme of odd prime length n; scale (a node or None)
    multiplies x_0 and the a_k, b_k."""
    m = (n - 1) // 2

    def scheme(xs, sign):
        g = xs[0].g
        x0 = _scale_node(g, scale, xs[0])
        a = [_scale_node(g, scale, xs[k] + xs[n - k]) for k in range(1, m + 1)]
        b = [_scale_node(g, scale, xs[k] - xs[n - k]) for k in range(1, m + 1)]
        out = [None] * n
        total = x0
        for ak in a:
            total = total + ak
        out[0] = total
        for j in range(1, m + 1):
            cre, cim, tre, tim = x0.re, x0.im, g.zero, g.zero
            for k in range(1, m + 1):
                c, s = cos_sin(n, j * k)
                cre = g.add(cre, _times(g, c, a[k - 1].re))
                cim = g.add(cim, _times(g, c, a[k - 1].im))
                tre = g.add(tre, _times(g, -s, b[k - 1].re))
                tim = g.add(tim, _times(g, -s, b[k - 1].im))
            C, T = Complex(g, cre, cim), Complex(g, tre, tim)
            iT = T.times_i(-sign)  # forward: C + iT at j
            out[j] = C + iT
            out[n - j] = C - iT
        return out

    return scheme


def pfa(n1, n2, inner1, inner2):
    """n = n1 n2 with coprime factors: group a (a < n1) is x[(n2 a + n1 b) mod n],
    b < n2, transformed by inner2 (n2 points); then for each k2 the n1-point
    transform across the groups; Z_k2[k1] is X[k], k = k1 mod n1, k = k2 mod n2."""
    n = n1 * n2

    def scheme(xs, sign):
        groups = [inner2([xs[(n2 * a + n1 * b) % n] for b in range(n2)], sign) for a in range(n1)]
        out = [None] * n
        for k2 in range(n2):
            col = inner1([groups[a][k2] for a in range(n1)], sign)
            for k1 in range(n1):
                k = next(k for k in range(n) if k % n1 == k1 and k % n2 == k2)
                out[k] = col[k1]
        return out

    return scheme


def nine(xs, sign):
    """9 = 3 x 3: 3-point transforms of (x_a, x_(a+3), x_(a+6)), twiddles
    W_9^(a k2) for a, k2 in {1, 2}, 3-point transforms across a."""
    p3 = prime(3)
    ys = [p3([xs[a], xs[a + 3], xs[a + 6]], sign) for a in range(3)]
    for a in (1, 2):
        for k2 in (1, 2):
            c, s = cos_sin(9, a * k2)
            ys[a][k2] = ys[a][k2].mul_const(c, sign * s)
    out = [None] * 9
    for k2 in range(3):
        col = p3([ys[a][k2] for a in range(3)], sign)
        for k1 in range(3):
            out[k2 + 3 * k1] = col[k1]
    return out


def nine_real_inverse(g, packed):
    """Real outputs of the 9-point inverse from R0, R1, I1, ..., R4, I4: for
    k2 = 0, 1 the 3-point transforms across k1 of bins k2 + 3 k1 (bins 6, 7 as
    the conjugates of 3, 2) give U_k2[a]; T_1[a] = U_1[a] W_9^a; then
    x[a + 3b] = U_0[a] + 2 Re(W_3^b T_1[a]). Column k2 = 2 is the conjugate of
    column 1 and costs nothing."""
    X = [Complex(g, packed[0])] + [Complex(g, packed[2 * k - 1], packed[2 * k]) for k in range(1, 5)]
    p3 = prime(3)
    u0 = p3([X[0], X[3], X[3].conj()], +1)
    u1 = p3([X[1], X[4], X[2].conj()], +1)
    t1 = [u1[0]] + [u1[a].mul_const(*cos_sin(9, a)) for a in (1, 2)]
    out = [None] * 9
    for a in range(3):
        col = p3([Complex(g, u0[a].re), t1[a], t1[a].conj()], +1)
        for b in range(3):
            out[a + 3 * b] = col[b].re
    return out


COMPOSITES = {
    6: lambda: pfa(2, 3, schemes.dft2, prime(3)),
    9: lambda: nine,
    10: lambda: pfa(2, 5, schemes.dft2, prime(5)),
    12: lambda: pfa(4, 3, schemes.dft4, prime(3)),
    14: lambda: pfa(2, 7, schemes.dft2, prime(7)),
    15: lambda: pfa(3, 5, prime(3), prime(5)),
}

# (additions, multiplications) of the plain kernels: complex, real forward,
# real inverse.
COMPOSITE_BUDGET = {
    6: ((36, 8), (14, 4), (18, 4)),
    9: ((80, 40), (32, 20), (40, 20)),
    10: ((84, 32), (34, 16), (42, 16)),
    12: ((96, 16), (38, 8), (48, 8)),
    14: ((148, 72), (62, 36), (74, 36)),
    15: ((156, 68), (64, 34), (78, 34)),
}


def prime_budget(n):
    m = (n - 1) // 2
    return ((4 * m * m + 8 * m, 4 * m * m), (2 * m * m + 2 * m, 2 * m * m),
            (2 * m * m + 4 * m, 1 if n == 3 else 2 * m * m))


def kernel(template, n, real, sign, scaled):
    g = Graph()
    count = n if real else 2 * n
    ins = [g.input(i, "x%d" % i) for i in range(count)]
    s = g.param("scale") if scaled else None
    if n in COMPOSITES:
        vals = [g.mul(s, x) for x in ins] if scaled else ins
        scheme = COMPOSITES[n]()
    elif n == 3 and real and sign > 0 and scaled:
        # R_0, R_1 and I_1 scaled before the doubling of A_1 and B_1: the same
        # products (doubling is exact), and c_1 A_1 = -R_1 stays a subtraction,
        # so the scaled kernel multiplies by a constant once, like its twin.
        vals, scheme = [g.mul(s, x) for x in ins], prime(n)
    else:
        vals, scheme = ins, prime(n, s)
    if not real:
        xs = [Complex(g, vals[2 * j], vals[2 * j + 1]) for j in range(n)]
        outs = []
        for z in scheme(xs, sign):
            outs += [z.re, z.im]
    elif sign < 0:
        outs = schemes.real_forward(g, scheme, n, vals)
    elif n == 9:
        outs = nine_real_inverse(g, vals)
    else:
        outs = schemes.real_inverse(g, scheme, n, vals)
    return Kernel(template, ins, outs, scaled)


LENGTHS = (3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15)


def build(out):
    for n in LENGTHS:
        budget = COMPOSITE_BUDGET[n] if n in COMPOSITES else prime_budget(n)
        for direction, sign in (("forward", -1), ("inverse", +1)):
            for scaled in (False, True):
                suffix = "_" + direction[:3] + ("_scaled" if scaled else "")
                extra = 2 * n if scaled else 0
                cb = budget[0]
                rb = budget[1] if sign < 0 else budget[2]
                ct = out.add(kernel("complex_n%d%s" % (n, suffix), n, False, sign, scaled),
                             (cb[0], cb[1] + extra))
                rt = out.add(kernel("real_n%d%s" % (n, suffix), n, True, sign, scaled),
                             (rb[0], rb[1] + extra // 2))
                for kind in ("c64", "c32"):
                    out.wrap(kernel_name(direction, kind, n, scaled), ct, kind, scaled)
                for kind in ("r64", "r32"):
                    out.wrap(kernel_name(direction, kind, n, scaled), rt, kind, scaled)
    out.cpp_includes += ['"kernels_pow2.hpp"', '"dft_kernel_table.hpp"']
    out.extra_cpp = table()



FLAVOURS = (("inverse", "c64"), ("forward", "c64"), ("inverse", "c32"), ("forward", "r32"),
            ("forward", "r64"), ("inverse", "r32"), ("forward", "c32"), ("inverse", "r64"))


def table():
    rows = []
    for direction, kind in FLAVOURS:
        for scaled in (False, True):
            names = [kernel_name(direction, kind, n, scaled) for n in range(1, 17)]
            rows.append("    {" + ",\n     ".join(
                ", ".join(names[i:i + 2]) for i in range(0, 16, 2)) + "}")
    pairs = [",\n".join(rows[i:i + 2]) for i in range(0, len(rows), 2)]
    return ("namespace qmx {\n\nconst DftKernelTable qmx_dft_kernel_table = {\n"
            + ",\n".join("   {" + p.strip() + "}" for p in pairs) + "};\n\n}  // namespace qmx\n")


if __name__ == "__main__":
    driver.main("dft", build)
