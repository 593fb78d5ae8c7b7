#include "qmx/detail/build.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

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

// ---- lanes ----

// The inverse error function runs one sequence of IEEE operations on a plain
// double or, lane by lane, on a GCC vector of them: every lane gets the bits
// the scalar code gives, as no operation is fused or reordered. Twice the
// register width (eight lanes on AVX2, four on the SSE levels) gives each
// step two independent halves to overlap; level 0 stays scalar.
// The lane functions are all inlined in this file, so the ABI of vectors
// wider than the build's registers never comes into play.
#pragma GCC diagnostic ignored "-Wpsabi"
#if defined(__AVX2__)
#define QMX_ERFINV_LANES 8
#elif QMX_LEVEL >= 1
#define QMX_ERFINV_LANES 4
#else
#define QMX_ERFINV_LANES 0
#endif

// An unevaluated sum hi + lo, lane-wise for vectors.
template <class V>
struct Dd {
    V hi;
    V lo;
};

template <class V>
struct BitsOf {
    using type = std::uint64_t;
};
template <class V>
using Bits = typename BitsOf<V>::type;

constexpr int kLanes = QMX_ERFINV_LANES;
#if QMX_ERFINV_LANES
typedef double Lanes __attribute__((vector_size(8 * kLanes)));
typedef std::uint64_t LaneBits __attribute__((vector_size(8 * kLanes)));
template <>
struct BitsOf<Lanes> {
    using type = LaneBits;
};
#endif

template <class V>
[[gnu::always_inline]] inline V splat(double x) {
    if constexpr (std::is_same_v<V, double>) {
        return x;
    } else {
        V v;
        for (int l = 0; l < kLanes; ++l) v[l] = x;
        return v;
    }
}

template <class V>
[[gnu::always_inline]] inline Bits<V> bits_of(V x) {
    return std::bit_cast<Bits<V>>(x);
}

template <class V>
[[gnu::always_inline]] inline V from_bits(Bits<V> b) {
    return std::bit_cast<V>(b);
}

// Per-lane table reads.
template <class V, class T>
[[gnu::always_inline]] inline auto lookup(const T* table, Bits<V> j) {
    if constexpr (std::is_same_v<V, double> && std::is_same_v<T, double>) {
        return table[j];
    } else if constexpr (std::is_same_v<V, double>) {
        return Dd<double>{table[j].hi, table[j].lo};
    } else {
        V a, b;
        for (int l = 0; l < kLanes; ++l) {
            if constexpr (std::is_same_v<T, double>) {
                a[l] = table[j[l]];
            } else {
                a[l] = table[j[l]].hi;
                b[l] = table[j[l]].lo;
            }
        }
        if constexpr (std::is_same_v<T, double>) {
            return a;
        } else {
            return Dd<V>{a, b};
        }
    }
}

// ---- double-double arithmetic (Dekker, Knuth) ----

template <class V>
[[gnu::always_inline]] inline Dd<V> two_sum(V a, V b) {
    const V s = a + b;
    const V bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

template <class V>
[[gnu::always_inline]] inline Dd<V> fast_two_sum(V a, V b) {  // |a| >= |b|
    const V s = a + b;
    return {s, b - (s - a)};
}

template <class V>
[[gnu::always_inline]] inline Dd<V> split(V a) {
    const V t = 134217729.0 * a;  // 2^27 + 1
    const V hi = t - (t - a);
    return {hi, a - hi};
}

template <class V>
[[gnu::always_inline]] inline Dd<V> two_prod(V a, V b) {
    const V p = a * b;
    const Dd<V> as = split(a), bs = split(b);
    return {p, ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo};
}

template <class V>
[[gnu::always_inline]] inline Dd<V> dd_add(Dd<V> a, Dd<V> b) {
    Dd<V> s = two_sum(a.hi, b.hi);
    const Dd<V> t = two_sum(a.lo, b.lo);
    s = fast_two_sum(s.hi, s.lo + t.hi);
    return fast_two_sum(s.hi, s.lo + t.lo);
}

template <class V>
[[gnu::always_inline]] inline Dd<V> dd_add(Dd<V> a, V b) {
    const Dd<V> s = two_sum(a.hi, b);
    return fast_two_sum(s.hi, s.lo + a.lo);
}

template <class V>
[[gnu::always_inline]] inline Dd<V> dd_mul(Dd<V> a, Dd<V> b) {
    const Dd<V> p = two_prod(a.hi, b.hi);
    return fast_two_sum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

template <class V>
[[gnu::always_inline]] inline Dd<V> dd_mul(Dd<V> a, V b) {
    const Dd<V> p = two_prod(a.hi, b);
    return fast_two_sum(p.hi, p.lo + a.lo * b);
}

// n/m as q1 + q2, q1 = n.hi/m.hi, q2 from the exact remainder.
template <class V>
[[gnu::always_inline]] inline Dd<V> dd_div(Dd<V> n, Dd<V> m) {
    const V q1 = n.hi / m.hi;
    const Dd<V> r = dd_add(n, dd_mul(m, -q1));
    return fast_two_sum(q1, (r.hi + r.lo) / m.hi);
}

template <class V, std::size_t N>
[[gnu::always_inline]] inline Dd<V> dd_horner(const DoubleDouble (&c)[N], Dd<V> x) {
    Dd<V> acc = {splat<V>(c[N - 1].hi), splat<V>(c[N - 1].lo)};
    for (std::size_t i = N - 1; i-- > 0;)
        acc = dd_add(dd_mul(acc, x), Dd<V>{splat<V>(c[i].hi), splat<V>(c[i].lo)});
    return acc;
}

// n(x)/m(x). The two Horner chains share one loop so that they overlap in
// the pipeline; each keeps its own operations.
template <class V, std::size_t N>
[[gnu::always_inline]] inline Dd<V> dd_rational(const DoubleDouble (&n)[N],
                                                const DoubleDouble (&m)[N], Dd<V> x) {
    Dd<V> p = {splat<V>(n[N - 1].hi), splat<V>(n[N - 1].lo)};
    Dd<V> q = {splat<V>(m[N - 1].hi), splat<V>(m[N - 1].lo)};
    for (std::size_t i = N - 1; i-- > 0;) {
        p = dd_add(dd_mul(p, x), Dd<V>{splat<V>(n[i].hi), splat<V>(n[i].lo)});
        q = dd_add(dd_mul(q, x), Dd<V>{splat<V>(m[i].hi), splat<V>(m[i].lo)});
    }
    return dd_div(p, q);
}

template <class V>
[[gnu::always_inline]] inline V to_double(Dd<V> a) {
    return a.hi + a.lo;
}

// Biased exponent and top 8 fraction bits of positive normal doubles.
template <class V>
[[gnu::always_inline]] inline Bits<V> biased_exponent(V x) {
    return (bits_of(x) >> 52) & 0x7FF;
}

template <class V>
[[gnu::always_inline]] inline Bits<V> top_fraction_bits(V x) {
    return (bits_of(x) >> 44) & 0xFF;
}

// 2^(b - 1023) for a biased exponent b of the normal range.
template <class V>
[[gnu::always_inline]] inline V pow2_biased(Bits<V> b) {
    return from_bits<V>(b << 52);
}

// b as a double, exactly, for 0 <= b < 2^52.
template <class V>
[[gnu::always_inline]] inline V to_double_exact(Bits<V> b) {
    return from_bits<V>(b | 0x4330000000000000u) - 0x1p52;
}

inline int exponent_of(double x) {  // unbiased, x normal and positive
    return static_cast<int>((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7FF) - 1023;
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
template <class V>
[[gnu::always_inline]] inline Dd<V> log_dd(V t) {
    const Bits<V> b = biased_exponent(t);      // k + 1023
    const V m = t * pow2_biased<V>(2046 - b);  // t 2^-k
    const Bits<V> j = top_fraction_bits(m);
    const V c = lookup<V>(qmx_erfinv_recip_table, j);
    const Dd<V> p = two_prod(m, c);
    const V rh = p.hi - 1.0;  // exact: m c lies within 2^-8 of 1
    const V rl = p.lo;
    const double* a = ec::kLnTail;
    // Beyond the linear term the series is small enough for plain doubles.
    const V tail = rh * rh * (-0.5 + rh * (a[0] + rh * (a[1] + rh * (a[2] + rh * a[3])))) - rh * rl;
    const V k = to_double_exact<V>(b) - 1023.0;
    Dd<V> s = two_prod(k, splat<V>(kLn2Hi));  // exact: k has 7 bits, kLn2Hi 21
    s = dd_add(s, lookup<V>(qmx_erfinv_log_table, j));
    s = dd_add(s, two_prod(k, splat<V>(kLn2Lo)));
    return dd_add(s, dd_add(fast_two_sum(rh, rl), tail));
}

// sqrt(s) for 1 <= s < 2^62, as a double-double.
template <class V>
[[gnu::always_inline]] inline Dd<V> sqrt_dd(Dd<V> s) {
    const Bits<V> es = biased_exponent(s.hi) - 1023;  // >= 0
    const Bits<V> e = es >> 1;
    const Bits<V> p = es & 1;
    const V scale = pow2_biased<V>(1023 - 2 * e);
    const Dd<V> sm = {s.hi * scale, s.lo * scale};  // in [1, 4)
    const Bits<V> j = (p << 8) + top_fraction_bits(sm.hi * pow2_biased<V>(1023 - p));
    const V c = lookup<V>(qmx_erfinv_recip_table, j);
    const Dd<V> q = dd_mul(sm, c);
    const Dd<V> r = fast_two_sum(q.hi - 1.0, q.lo);  // q.hi - 1 exact
    const double* bt = ec::kSqrtTail;
    const V rh = r.hi;
    const V tail = rh * rh * (-0.125 + rh * (bt[0] + rh * (bt[1] + rh * (bt[2] + rh * bt[3])))) -
                   0.25 * rh * r.lo;
    Dd<V> root = two_sum(splat<V>(1.0), 0.5 * rh);
    root = dd_add(root, 0.5 * r.lo + tail);
    const Dd<V> w = dd_mul(root, lookup<V>(qmx_erfinv_sqrt_table, j));
    const V pe = pow2_biased<V>(e + 1023);
    return {w.hi * pe, w.lo * pe};
}

// erfinv(a) for 0 < a < 2^-35, correctly rounded, also into the subnormals.
inline double erfinv_tiny(double a) {
    const double xs = a * 0x1p256;
    const Dd<double> p = dd_mul(Dd<double>{kHalfSqrtPi.hi, kHalfSqrtPi.lo}, xs);
    if (p.hi >= 0x1p-766) return to_double(p) * 0x1p-256;
    // Below 2^-1022 after scaling back: an offset of 2^-766 makes the sum
    // round at the subnormal unit; removing it again is exact.
    constexpr double off = 0x1p-766;
    const Dd<double> s = two_sum(off, p.hi);
    const double rounded = s.hi + (s.lo + p.lo);
    volatile double tiny = 0x1p-1000;
    tiny = tiny * tiny;  // underflow and inexact
    return (rounded - off) * 0x1p-256;
}

// erfinv(a) for 2^-35 <= a < 0.125.
template <class V>
[[gnu::always_inline]] inline V erfinv_small(V a) {
    const Dd<V> y = two_prod(a, a);
    return to_double(dd_mul(dd_horner(ec::kP, y), a));
}

// erfinv(a) for 0.125 <= a < 0.875.
template <class V>
[[gnu::always_inline]] inline V erfinv_middle(V a) {
    // v = a^2 - 0.875^2 without cancellation.
    const Dd<V> v = dd_mul(two_sum(a, splat<V>(0.875)), two_sum(a, splat<V>(-0.875)));
    const Dd<V> q = dd_rational(ec::kN3, ec::kM3, v);
    return to_double(dd_mul(q, a));
}

// erfinv(a) for 0.875 <= a < 1.
template <class V>
[[gnu::always_inline]] inline V erfinv_tail(V a) {
    const V t = 1.0 - a;  // exact
    const Dd<V> ln = log_dd(t);
    const Dd<V> w = sqrt_dd(Dd<V>{-ln.hi, -ln.lo});
    const Dd<V> q = dd_rational(ec::kN4, ec::kM4, w);
    return to_double(dd_mul(q, w));
}

// erfinv(a) for 0 < a < 1.
inline double erfinv_positive(double a) {
    if (a < 0x1p-35) return erfinv_tiny(a);
    if (a < 0.125) return erfinv_small(a);
    if (a < 0.875) return erfinv_middle(a);
    return erfinv_tail(a);
}

// Element i the scalar way; a special one goes through the hook.
inline void erf_inv_element(const double* src, double* dst, int i, qmx_status& st) {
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

[[gnu::noinline]] qmx_status erf_inv_loop(const double* src, double* dst, int len) {
    qmx_status st = qmxStsNoErr;
    for (int i = 0; i < len; ++i) erf_inv_element(src, dst, i, st);
    return st;
}

#if QMX_ERFINV_LANES
// The elements listed in idx, all of region r (0 small, 1 middle, 2 tail),
// kLanes at a time; the last group is filled up with its last element.
// Every read of a group comes before its writes, so src may be dst.
template <int r>
void erf_inv_region(const double* src, double* dst, const int* idx, int n) {
    for (int k = 0; k < n; k += kLanes) {
        Lanes a;
        for (int l = 0; l < kLanes; ++l) a[l] = std::fabs(src[idx[std::min(k + l, n - 1)]]);
        Lanes y;
        if constexpr (r == 0) {
            y = erfinv_small(a);
        } else if constexpr (r == 1) {
            y = erfinv_middle(a);
        } else {
            y = erfinv_tail(a);
        }
        for (int l = 0; l < kLanes && k + l < n; ++l) {
            const int i = idx[k + l];
            dst[i] = std::copysign(y[l], src[i]);
        }
    }
}

// Chunk by chunk: the special and tiny elements the scalar way, in order
// (the hook and the status see them as the scalar loop does), then each
// region's elements in lanes.
[[gnu::noinline]] qmx_status erf_inv_lanes(const double* src, double* dst, int len) {
    constexpr int kChunk = 512;
    int idx[3][kChunk];
    qmx_status st = qmxStsNoErr;
    for (int base = 0; base < len; base += kChunk) {
        const int end = std::min(len, base + kChunk);
        int n[3] = {0, 0, 0};
        for (int i = base; i < end; ++i) {
            const double a = std::fabs(src[i]);
            if (!(a < 1.0) || a < 0x1p-35) {  // NaN, out of domain, +-1, 0, tiny
                erf_inv_element(src, dst, i, st);
            } else {
                const int r = a < 0.125 ? 0 : a < 0.875 ? 1 : 2;
                idx[r][n[r]++] = i;
            }
        }
        erf_inv_region<0>(src, dst, idx[0], n[0]);
        erf_inv_region<1>(src, dst, idx[1], n[1]);
        erf_inv_region<2>(src, dst, idx[2], n[2]);
    }
    return st;
}
#endif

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
#if QMX_ERFINV_LANES
    return erf_inv_lanes(src, dst, len);
#else
    return erf_inv_loop(src, dst, len);
#endif
}

// The scalar evaluation of every build: the reference the lanes are tested
// against.
qmx_status qmx_erf_inv_f64_scalar(const double* src, double* dst, int len) {
    if (len < 1) return qmxStsSizeErr;
    if (!src || !dst) return qmxStsNullPtrErr;
    FpModeGuard mode;
    return erf_inv_loop(src, dst, len);
}

}  // namespace qmx::QMX_BUILD
