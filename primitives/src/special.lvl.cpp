#include "qmx/detail/build.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "checks.hpp"
#include "fpmode.hpp"
#include "special.hpp"
#include "generated/special_coeffs.hpp"
#include "special_tables.hpp"

// Double-double arithmetic needs every product and sum rounded on its own:
// this file must be built with -ffp-contract=off (set for the whole tree).

namespace qmx::QMX_BUILD {

namespace {

constexpr std::uint64_t kNegativeQuietNan = 0xFFF8000000000000u;
constexpr std::uint64_t kPositiveQuietNan = 0x7FF8000000000000u;

// The NaN that 0.0/0.0 gives on x86 (sign set), without raising the flag:
// the hook raises it.
inline double default_nan() { return std::bit_cast<double>(kNegativeQuietNan); }

// ---- double-double arithmetic (Dekker, Knuth) ----

inline DoubleDouble two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

inline DoubleDouble fast_two_sum(double a, double b) {  // |a| >= |b|
    const double s = a + b;
    return {s, b - (s - a)};
}

inline DoubleDouble split(double a) {
    const double t = 134217729.0 * a;  // 2^27 + 1
    const double hi = t - (t - a);
    return {hi, a - hi};
}

inline DoubleDouble two_prod(double a, double b) {
    const double p = a * b;
    const DoubleDouble as = split(a), bs = split(b);
    return {p, ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo};
}

inline DoubleDouble dd_add(DoubleDouble a, DoubleDouble b) {
    DoubleDouble s = two_sum(a.hi, b.hi);
    const DoubleDouble t = two_sum(a.lo, b.lo);
    s = fast_two_sum(s.hi, s.lo + t.hi);
    return fast_two_sum(s.hi, s.lo + t.lo);
}

inline DoubleDouble dd_add(DoubleDouble a, double b) {
    const DoubleDouble s = two_sum(a.hi, b);
    return fast_two_sum(s.hi, s.lo + a.lo);
}

inline DoubleDouble dd_mul(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble p = two_prod(a.hi, b.hi);
    return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DoubleDouble dd_mul(DoubleDouble a, double b) {
    const DoubleDouble p = two_prod(a.hi, b);
    return fast_two_sum(p.hi, p.lo + a.lo * b);
}

// n/m as q1 + q2, q1 = n.hi/m.hi, q2 from the exact remainder.
inline DoubleDouble dd_div(DoubleDouble n, DoubleDouble m) {
    const double q1 = n.hi / m.hi;
    const DoubleDouble r = dd_add(n, dd_mul(m, -q1));
    return fast_two_sum(q1, (r.hi + r.lo) / m.hi);
}

template <std::size_t N>
inline DoubleDouble dd_horner(const DoubleDouble (&c)[N], DoubleDouble x) {
    DoubleDouble acc = c[N - 1];
    for (std::size_t i = N - 1; i-- > 0;) acc = dd_add(dd_mul(acc, x), c[i]);
    return acc;
}

inline double to_double(DoubleDouble a) { return a.hi + a.lo; }

inline int exponent_of(double x) {  // unbiased, x normal and positive
    return static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7FF) - 1023;
}

inline double pow2(int e) {  // normal range only
    return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

// Top 8 fraction bits of a positive normal double.
inline int top_fraction_bits(double x) {
    return static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 44) & 0xFF);
}

// ---- natural logarithm ----

enum class LnKind { none, zero, negative };

// ---- base-10 logarithm ----

constexpr double kLog10Scale = 0.43359375;  // log10(e) cut to 8 bits
constexpr double kLog10G[8] = {0.0016161024074997103, -1.1550167667401798, 1.7758816353485936,
                               -3.0717952611199135,   5.667600559012126,   -10.89268808217976,
                               21.537397485614264,    -43.39945393331915};
constexpr double kLog10TwoHi = 0.3010299956640665;  // 38 significant bits
constexpr double kLog10TwoLo = -8.532344317057107e-14;

inline double log10_g(double e) {
    double g = kLog10G[7];
    for (int i = 6; i >= 0; --i) g = g * e + kLog10G[i];
    return g;
}

// log10 of a positive finite double; `corr` is the exponent of a prescaling.
inline double log10_positive(double x, int corr) {
    const double r = x - 1.0;
    if (std::fabs(r) <= 0.005859375) {
        const double e = kLog10Scale * r;
        return e + e * log10_g(e);
    }
    const int k = exponent_of(x) + corr;
    const double w = std::bit_cast<double>((std::bit_cast<std::uint64_t>(x) & 0x000FFFFFFFFFFFFFu) |
                                           0x3FF0000000000000u);
    // Adding 2^46 + 1 leaves round(64 (w - 1)), ties to even, in the low
    // seven fraction bits.
    const int j = static_cast<int>(std::bit_cast<std::uint64_t>(w + 70368744177665.0) & 127);
    const double* row = qmx_log10_reduction_table[j];
    const double e = w * row[0] - kLog10Scale;
    const double kd = k;
    return ((kd * kLog10TwoHi + row[1]) + e) + ((kd * kLog10TwoLo + row[2]) + e * log10_g(e));
}

[[gnu::noinline]] qmx_status log10_loop(const float* src, float* dst, int len) {
    qmx_status st = qmxStsNoErr;
    for (int i = 0; i < len; ++i) {
        const float x = src[i];
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
        qmx_status special = qmxStsNoErr;
        double y;
        if ((bits & 0x7F800000u) == 0x7F800000u) {
            if (bits == 0xFF800000u) {
                y = default_nan();
                special = qmxStsDomain;
            } else {
                y = static_cast<double>(x * x);
            }
        } else {
            double xd = x;
            int corr = 0;
            if ((bits & 0x7F800000u) == 0) {
                xd *= 0x1p60;
                corr = -60;
            }
            if (xd == 0.0) {
                y = -HUGE_VAL;
                special = qmxStsSingularity;
            } else if (xd < 0.0) {
                y = default_nan();
                special = qmxStsDomain;
            } else {
                y = log10_positive(xd, corr);
            }
        }
        dst[i] = static_cast<float>(y);
        if (special != qmxStsNoErr) {
            qmx_math_error_hook(special, i, src, src, dst, dst, math_error_context_word());
            st = special;
        }
    }
    return st;
}

// ---- inverse error function ----

namespace ec = erfinv_coeffs;

constexpr DoubleDouble kHalfSqrtPi = {0.88623046875, -3.543297241986351e-06};  // 1815/2048 + lo
constexpr double kLn2Hi = 0.6931471824645996;  // 21 significant bits
constexpr double kLn2Lo = -1.904654299957768e-09;

// ln t for 0 < t <= 1/8 (t normal), as a double-double.
inline DoubleDouble log_dd(double t) {
    const int k = exponent_of(t);
    const double m = t * pow2(-k);
    const int j = top_fraction_bits(m);
    const double c = qmx_erfinv_recip_table[j];
    const DoubleDouble p = two_prod(m, c);
    const double rh = p.hi - 1.0;  // exact: m c lies within 2^-8 of 1
    const double rl = p.lo;
    const double* a = ec::kLnTail;
    // Beyond the linear term the series is small enough for plain doubles.
    const double tail =
        rh * rh * (-0.5 + rh * (a[0] + rh * (a[1] + rh * (a[2] + rh * a[3])))) - rh * rl;
    DoubleDouble s = two_prod(k, kLn2Hi);  // exact: k has 7 bits, kLn2Hi 21
    s = dd_add(s, qmx_erfinv_log_table[j]);
    s = dd_add(s, two_prod(k, kLn2Lo));
    return dd_add(s, dd_add(fast_two_sum(rh, rl), tail));
}

// sqrt(s) for 1 <= s < 2^62, as a double-double.
inline DoubleDouble sqrt_dd(DoubleDouble s) {
    const int es = exponent_of(s.hi);
    const int e = es >> 1;
    const int p = es & 1;
    const double scale = pow2(-2 * e);
    const DoubleDouble sm = {s.hi * scale, s.lo * scale};  // in [1, 4)
    const int j = 256 * p + top_fraction_bits(sm.hi * pow2(-p));
    const double c = qmx_erfinv_recip_table[j];
    const DoubleDouble q = dd_mul(sm, c);
    const DoubleDouble r = fast_two_sum(q.hi - 1.0, q.lo);  // q.hi - 1 exact
    const double* b = ec::kSqrtTail;
    const double rh = r.hi;
    const double tail =
        rh * rh * (-0.125 + rh * (b[0] + rh * (b[1] + rh * (b[2] + rh * b[3])))) - 0.25 * rh * r.lo;
    DoubleDouble root = two_sum(1.0, 0.5 * rh);
    root = dd_add(root, 0.5 * r.lo + tail);
    const DoubleDouble w = dd_mul(root, qmx_erfinv_sqrt_table[j]);
    const double pe = pow2(e);
    return {w.hi * pe, w.lo * pe};
}

// erfinv(a) for 0 < a < 2^-35, correctly rounded, also into the subnormals.
inline double erfinv_tiny(double a) {
    const double xs = a * 0x1p256;
    const DoubleDouble p = dd_mul(kHalfSqrtPi, xs);
    if (p.hi >= 0x1p-766) return to_double(p) * 0x1p-256;
    // Below 2^-1022 after scaling back: an offset of 2^-766 makes the sum
    // round at the subnormal unit; removing it again is exact.
    constexpr double off = 0x1p-766;
    const DoubleDouble s = two_sum(off, p.hi);
    const double rounded = s.hi + (s.lo + p.lo);
    volatile double tiny = 0x1p-1000;
    tiny = tiny * tiny;  // underflow and inexact
    return (rounded - off) * 0x1p-256;
}

// erfinv(a) for 0 < a < 1.
inline double erfinv_positive(double a) {
    if (a < 0x1p-35) return erfinv_tiny(a);
    if (a < 0.125) {
        const DoubleDouble y = two_prod(a, a);
        return to_double(dd_mul(dd_horner(ec::kP, y), a));
    }
    if (a < 0.875) {
        // v = a^2 - 0.875^2 without cancellation.
        const DoubleDouble v = dd_mul(two_sum(a, 0.875), two_sum(a, -0.875));
        const DoubleDouble q = dd_div(dd_horner(ec::kN3, v), dd_horner(ec::kM3, v));
        return to_double(dd_mul(q, a));
    }
    const double t = 1.0 - a;  // exact
    const DoubleDouble ln = log_dd(t);
    const DoubleDouble w = sqrt_dd({-ln.hi, -ln.lo});
    const DoubleDouble q = dd_div(dd_horner(ec::kN4, w), dd_horner(ec::kM4, w));
    return to_double(dd_mul(q, w));
}

[[gnu::noinline]] qmx_status erf_inv_loop(const double* src, double* dst, int len) {
    qmx_status st = qmxStsNoErr;
    for (int i = 0; i < len; ++i) {
        const double x = src[i];
        const double a = std::fabs(x);
        qmx_status special = qmxStsNoErr;
        double y;
        if (std::isnan(x)) {
            y = x * x;
        } else if (a > 1.0) {
            y = default_nan();
            special = qmxStsDomain;
        } else if (a == 1.0) {
            y = std::copysign(HUGE_VAL, x);
            special = qmxStsSingularity;
        } else if (a == 0.0) {
            y = x;
        } else {
            y = std::copysign(erfinv_positive(a), x);
        }
        dst[i] = y;
        if (special != qmxStsNoErr) {
            qmx_math_error_hook(special, i, src, src, dst, dst, math_error_context_word());
            st = special;
        }
    }
    return st;
}

}  // namespace

qmx_status qmx_ln_inplace_f64(double* srcdst, int len) {
    if (const qmx_status st = check_args({srcdst}, len); st != qmxStsNoErr) return st;
    LnKind first = LnKind::none;
    for (int i = 0; i < len; ++i) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(srcdst[i]);
        LnKind kind = LnKind::none;
        if (bits >> 63) {
            srcdst[i] = std::bit_cast<double>(kNegativeQuietNan);
            kind = LnKind::negative;
        } else if ((bits & 0x7FF8000000000000u) == 0x7FF8000000000000u) {
            srcdst[i] = std::bit_cast<double>(kPositiveQuietNan);
        } else if (bits == 0) {
            srcdst[i] = -HUGE_VAL;
            kind = LnKind::zero;
        } else {
            srcdst[i] = std::log(srcdst[i]);
        }
        if (first == LnKind::none) first = kind;
    }
    switch (first) {
        case LnKind::zero: return qmxStsLnZeroArg;
        case LnKind::negative: return qmxStsLnNegArg;
        default: return qmxStsNoErr;
    }
}

qmx_status qmx_log10_f32(const float* src, float* dst, int len) {
    if (len < 1) return qmxStsSizeErr;
    if (!src || !dst) return qmxStsNullPtrErr;
    FpModeGuard mode;
    return log10_loop(src, dst, len);
}

qmx_status qmx_erf_inv_f64(const double* src, double* dst, int len) {
    if (len < 1) return qmxStsSizeErr;
    if (!src || !dst) return qmxStsNullPtrErr;
    FpModeGuard mode;
    return erf_inv_loop(src, dst, len);
}

}  // namespace qmx::QMX_BUILD
