"""Constants in high precision, rounded once to the element type.

sin and cos of rational multiples of pi are evaluated with decimal arithmetic
at 60 significant digits and returned as exact Fractions; to_double and
to_float round such a value correctly (round half to even) to binary64 and
binary32, and c_literal writes the result as an exact hexadecimal literal.
"""
from decimal import Decimal, getcontext
from fractions import Fraction

_DIGITS = 60


def _pi():
    getcontext().prec = _DIGITS + 10
    # Machin: pi = 16 atan(1/5) - 4 atan(1/239)
    def atan_inv(x):
        x = Decimal(x)
        term = 1 / x
        total, k, x2 = term, 1, x * x
        while True:
            term /= -x2
            add = term / (2 * k + 1)
            if abs(add) < Decimal(10) ** -(_DIGITS + 8):
                return total
            total += add
            k += 1
    return 16 * atan_inv(5) - 4 * atan_inv(239)


_PI = _pi()


def _sin_dec(x):
    getcontext().prec = _DIGITS + 10
    term, total, k = x, x, 1
    while abs(term) > Decimal(10) ** -(_DIGITS + 8):
        term = -term * x * x / ((2 * k) * (2 * k + 1))
        total += term
        k += 1
    return total


def sin_pi(frac):
    """sin(pi * frac) as a Fraction, exact at the points where it is rational."""
    frac = Fraction(frac) % 2
    # Reduce to [0, 1/2] by symmetry so the series converges fast and the
    # exact zeros and ones come out exactly.
    sign = 1
    if frac >= 1:
        frac -= 1
        sign = -sign
    if frac > Fraction(1, 2):
        frac = 1 - frac
    if frac == 0:
        return Fraction(0)
    if frac == Fraction(1, 2):
        return Fraction(sign)
    if frac == Fraction(1, 6):
        return Fraction(sign, 2)
    x = _PI * Decimal(frac.numerator) / Decimal(frac.denominator)
    return sign * Fraction(_sin_dec(x))


def cos_pi(frac):
    return sin_pi(Fraction(1, 2) - Fraction(frac))


def sqrt(frac):
    getcontext().prec = _DIGITS + 10
    f = Fraction(frac)
    return Fraction((Decimal(f.numerator) / Decimal(f.denominator)).sqrt())


def _round_binary(q, mant_bits, min_exp):
    """Nearest binary value with mant_bits significant bits (ties to even)."""
    q = Fraction(q)
    if q == 0:
        return Fraction(0)
    sign = -1 if q < 0 else 1
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    while q >= Fraction(2) ** (e + 1):
        e += 1
    while q < Fraction(2) ** e:
        e -= 1
    e = max(e, min_exp)
    ulp = Fraction(2) ** (e - mant_bits + 1)
    m = q / ulp
    r = m.numerator // m.denominator
    rem = m - r
    if rem > Fraction(1, 2) or (rem == Fraction(1, 2) and r % 2 == 1):
        r += 1
    return sign * r * ulp


def to_double(q):
    return float(_round_binary(q, 53, -1022))


def to_float(q):
    return float(_round_binary(q, 24, -126))


def c_literal(x, float_suffix=False):
    """Exact C hexadecimal literal of a binary64 (or binary32) value."""
    if x == 0:
        return "0.0f" if float_suffix else "0.0"
    s = float(x).hex()
    return s + ("f" if float_suffix else "")
