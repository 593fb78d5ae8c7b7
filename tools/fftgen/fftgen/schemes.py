"""Transform schemes over Complex values.

Direction: sign -1 is the forward transform (W_N = exp(-2 pi i / N)), +1 the
inverse. A scheme is a function (list of Complex, sign) -> list of Complex of
the same length, computing the unnormalised DFT in natural order.
"""
from fractions import Fraction

from . import numbers
from .expr import Complex, op_count


def rotate(z, p, n, sign):
    """z times W_n^p, W_n = exp(sign 2 pi i / n), by the cheapest exact form:
    nothing, a swap for +-i or -1, the sqrt(1/2) form for odd multiples of
    n/8, else a full product with the constant's cosine and sine."""
    g = z.g
    turn = Fraction(p % n, n)
    if turn == 0:
        return z
    if turn == Fraction(1, 2):
        return -z
    if turn in (Fraction(1, 4), Fraction(3, 4)):
        quarter = 1 if turn == Fraction(1, 4) else -1
        return z.times_i(sign * quarter)
    c = numbers.cos_pi(2 * turn)
    s = sign * numbers.sin_pi(2 * turn)
    if (turn * 8).denominator == 1:
        # (a + ib)(sc + i ss) sqrt(1/2) with sc, ss = +-1: 2 adds, 2 multiplies
        h = g.const(numbers.sqrt(Fraction(1, 2)))
        sc, ss = g.const(1 if c > 0 else -1), g.const(1 if s > 0 else -1)
        a, b = z.re, z.im
        re = g.sub(g.mul(sc, a), g.mul(ss, b))
        im = g.add(g.mul(ss, a), g.mul(sc, b))
        return Complex(g, g.mul(h, re), g.mul(h, im))
    return z.mul_const(c, s)


def dft2(xs, sign):
    return [xs[0] + xs[1], xs[0] - xs[1]]


def dft4(xs, sign):
    x0, x1, x2, x3 = xs
    a, b = x0 + x2, x0 - x2
    c, d = x1 + x3, x1 - x3
    di = d.times_i(sign)
    return [a + c, b + di, a - c, b - di]


def split(n1, n2, inner1, inner2):
    """n = n1 n2 points: n2 transforms of n1 points over stride-n2 inputs,
    twiddles W_n^(r k), then n1 transforms of n2 points (X_(k + n1 q))."""
    n = n1 * n2

    def scheme(xs, sign):
        assert len(xs) == n
        z = []
        for r in range(n2):
            y = inner1([xs[r + n2 * t] for t in range(n1)], sign)
            z.append([rotate(y[k], r * k, n, sign) for k in range(n1)])
        out = [None] * n
        for k in range(n1):
            col = inner2([z[r][k] for r in range(n2)], sign)
            for q in range(n2):
                out[k + n1 * q] = col[q]
        return out

    return scheme


def dft1(xs, sign):
    return [xs[0]]


def _cheapest_bins(spec, n, bins):
    """Bin k of a real input's spectrum is also conj(bin n - k): take each
    from whichever side lets dead-code removal drop the most work. Moves set
    one bin, or every bin of a residue class k = c mod d (a whole column of a
    radix split, which single moves cannot reach), to one side."""
    choice = {k: spec[k] for k in bins}

    def cost():
        outs = []
        for z in choice.values():
            outs += [z.re, z.im]
        return sum(op_count(outs))

    flippable = [k for k in bins if k != 0 and 2 * k != n]
    groups = []
    for d in range(2, n + 1):
        if n % d == 0:
            for c in range(d):
                group = [k for k in flippable if k % d == c]
                if len(group) > 1:
                    groups.append(group)
    moves = [(g, side) for g in groups for side in (True, False)]
    moves += [([k], side) for k in flippable for side in (True, False)]
    best = cost()
    improved = True
    while improved:
        improved = False
        for group, mirrored in moves:
            keep = {k: choice[k] for k in group}
            for k in group:
                choice[k] = spec[n - k].conj() if mirrored else spec[k]
            c = cost()
            if c < best:
                best, improved = c, True
            else:
                choice.update(keep)
    return choice


def real_forward(g, scheme, n, xs):
    """Packed spectrum of n real input nodes: R0, R(n/2), R1, I1, ... for even
    n (or n = 1); the odd packed order R0, R1, I1, ... for odd n."""
    spec = scheme([Complex(g, x) for x in xs], -1)
    bins = _cheapest_bins(spec, n, range(n // 2 + 1))
    out = [bins[0].re]
    if n % 2 == 0 and n >= 2:
        out.append(bins[n // 2].re)
    for k in range(1, (n + 1) // 2):
        out += [bins[k].re, bins[k].im]
    return out


def _hermitian(g, n, packed, even):
    bins = [None] * n
    bins[0] = Complex(g, packed[0])
    pos = 1
    if even and n >= 2:
        bins[n // 2] = Complex(g, packed[1])
        pos = 2
    for k in range(1, (n + 1) // 2):
        re, im = packed[pos], packed[pos + 1]
        pos += 2
        bins[k] = Complex(g, re, im)
        bins[n - k] = Complex(g, re, g.neg(im))
    return bins


def real_inverse(g, scheme, n, packed):
    """n real outputs of the inverse transform of a packed spectrum (the odd
    packed order for odd n); only the real parts are formed."""
    x = scheme(_hermitian(g, n, packed, n % 2 == 0), +1)
    return [v.re for v in x]
