// The SPICE reader's row unpacking and resampling kernels, built for every
// build of the primitives' dispatch (frame/builds.h).
#include "readers/spice_kernels.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <immintrin.h>
#include <type_traits>
#include <xmmintrin.h>

#include "frame/builds.h"

namespace velk::io::spice {
namespace {

// Uniform samples x_i = t[0] + i dt, linearly interpolated: each grid point
// takes the last time point at or before it (never the last one) and the
// next, a = clamp((x_i - t_k) / (t_k+1 - t_k), 0, 1).

// out[i] for one grid point: the definition, written out.
template <class T>
void Interpolate(const T* t, const T* v, size_t k, double x, float* out) {
    const double t0 = t[k], t1 = t[k + 1], v0 = v[k], v1 = v[k + 1];
    double a = (x - t0) / (t1 - t0);
    a = a < 0.0 ? 0.0 : a;
    a = 1.0 < a ? 1.0 : a;
    *out = static_cast<float>(v0 + a * (v1 - v0));
}

// Where the grid has got to among the time points: the interval of the
// last grid point and its end time.
template <class T>
struct Walk {
    const T* times;
    size_t k;
    double end;  // times[k + 1]
    // The interval of grid point x, not before the previous point's.
    void to(double x) {
        while (end <= x) end = times[++k + 1];
    }
};

// (p[a], p[b]) in one register, as doubles
inline __m128d Pair(const double* p, size_t a, size_t b) {
    return _mm_loadh_pd(_mm_load_sd(p + a), p + b);
}
inline __m128d Pair(const float* p, size_t a, size_t b) {
    return _mm_set_pd(double(p[b]), double(p[a]));
}

// (p[a], p[b], p[c], p[d]) in one wide register, as doubles
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d Quad(const double* p, size_t a, size_t b,
                                                                size_t c, size_t d) {
    return _mm256_setr_pd(p[a], p[b], p[c], p[d]);
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d Quad(const float* p, size_t a, size_t b,
                                                                size_t c, size_t d) {
    return _mm256_cvtps_pd(_mm_setr_ps(p[a], p[b], p[c], p[d]));
}

// The grid points before `end_i`, four at a time in the wide registers (the
// same operations as for one point); the point it stopped at.
template <int kSignals, class T>
[[gnu::target("avx2")]] uint64_t QuadSteps(Walk<T>& w, const T* const signals[2],
                                           float* const outs[2], double start, double dt,
                                           uint64_t end_i) {
    // (held here: the stores could otherwise be taken to change them)
    const T* const v[2] = {signals[0], signals[kSignals - 1]};
    float* const out[2] = {outs[0], outs[kSignals - 1]};
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    const __m256d starts = _mm256_set1_pd(start), steps = _mm256_set1_pd(dt);
    const __m256d four = _mm256_set1_pd(4.0);
    __m256d index = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);  // exact below 2^53
    uint64_t i = 0;
    for (const uint64_t quads_end = end_i & ~uint64_t{3}; i != quads_end; i += 4) {
        const __m256d xs = _mm256_add_pd(starts, _mm256_mul_pd(index, steps));
        index = _mm256_add_pd(index, four);
        const __m128d x01 = _mm256_castpd256_pd128(xs), x23 = _mm256_extractf128_pd(xs, 1);
        w.to(_mm_cvtsd_f64(x01));
        const size_t k0 = w.k;
        const double e0 = w.end;
        w.to(_mm_cvtsd_f64(_mm_unpackhi_pd(x01, x01)));
        const size_t k1 = w.k;
        const double e1 = w.end;
        w.to(_mm_cvtsd_f64(x23));
        const size_t k2 = w.k;
        const double e2 = w.end;
        w.to(_mm_cvtsd_f64(_mm_unpackhi_pd(x23, x23)));
        const size_t k3 = w.k;
        const __m256d t_start = Quad(w.times, k0, k1, k2, k3);
        const __m256d t_end = _mm256_setr_pd(e0, e1, e2, w.end);
        __m256d a = _mm256_div_pd(_mm256_sub_pd(xs, t_start), _mm256_sub_pd(t_end, t_start));
        a = _mm256_max_pd(zero, a);  // a < 0 ? 0 : a
        a = _mm256_min_pd(one, a);   // 1 < a ? 1 : a
        for (int s = 0; s < kSignals; ++s) {
            const __m256d v0 = Quad(v[s], k0, k1, k2, k3);
            const __m256d v1 = Quad(v[s] + 1, k0, k1, k2, k3);
            const __m256d y = _mm256_add_pd(v0, _mm256_mul_pd(a, _mm256_sub_pd(v1, v0)));
            _mm_storeu_ps(out[s] + i, _mm256_cvtpd_ps(y));
        }
    }
    return i;
}

// One walk over the grid serves all signals; the interval moves on only when
// a grid point passes its end. The walk's branch follows the steps well, so
// it stays; grid points before the last time need no bound on it (the last
// time stops it), the few at or past it take the last interval directly.
// The grid and the arithmetic go two points at a time, four in the wide
// kernel (one packed division costs what a single one does), with the same
// operations in the same order as for one point, so the samples are the same
// bits.
template <int kSignals, bool kWide, class T>
[[gnu::always_inline]] inline void ResampleBody(std::span<const T> t, const T* const v[2],
                                                double dt, float* const out[2], uint64_t n) {
    const size_t last = t.size() - 2;  // the last interval
    const T* times = t.data();
    const double start = t[0], end = t[last + 1];
    const auto x = [&](uint64_t i) { return start + double(int64_t(i)) * dt; };
    // The grid points in an interval of width: all of them, unless the last
    // interval has none (then every point from its start takes its second
    // value); and of those, the ones before the last time.
    uint64_t inside = n;
    if (!(end > times[last]))
        while (inside > 0 && x(inside - 1) >= times[last]) --inside;
    uint64_t before_end = inside;
    while (before_end > 0 && x(before_end - 1) >= end) --before_end;

    Walk<T> w{times, 0, times[1]};
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    const __m128d starts = _mm_set1_pd(start), steps = _mm_set1_pd(dt), two = _mm_set1_pd(2.0);
    uint64_t i = 0;
    if constexpr (kWide) i = QuadSteps<kSignals, T>(w, v, out, start, dt, before_end);
    __m128d index = _mm_set_pd(double(i + 1), double(i));  // exact below 2^53
    float* const outs[2] = {out[0], out[kSignals - 1]};
    for (const uint64_t pairs_end = before_end & ~uint64_t{1}; i != pairs_end; i += 2) {
        const __m128d xs = _mm_add_pd(starts, _mm_mul_pd(index, steps));
        index = _mm_add_pd(index, two);
        w.to(_mm_cvtsd_f64(xs));
        const size_t k0 = w.k;
        const double end0 = w.end;
        w.to(_mm_cvtsd_f64(_mm_unpackhi_pd(xs, xs)));
        const size_t k1 = w.k;
        const __m128d t_start = Pair(times, k0, k1);
        const __m128d t_end = _mm_unpacklo_pd(_mm_set_sd(end0), _mm_set_sd(w.end));
        __m128d a = _mm_div_pd(_mm_sub_pd(xs, t_start), _mm_sub_pd(t_end, t_start));
        a = _mm_max_pd(zero, a);  // a < 0 ? 0 : a
        a = _mm_min_pd(one, a);   // 1 < a ? 1 : a
        for (int s = 0; s < kSignals; ++s) {
            const __m128d v0 = Pair(v[s], k0, k1);
            const __m128d y = _mm_add_pd(v0, _mm_mul_pd(a, _mm_sub_pd(Pair(v[s] + 1, k0, k1), v0)));
            _mm_store_sd(reinterpret_cast<double*>(outs[s] + i), _mm_castps_pd(_mm_cvtpd_ps(y)));
        }
    }
    for (; i < before_end; ++i) {
        const double xi = x(i);
        w.to(xi);
        for (int s = 0; s < kSignals; ++s) Interpolate(times, v[s], w.k, xi, out[s] + i);
    }
    for (; i < inside; ++i)
        for (int s = 0; s < kSignals; ++s) Interpolate(times, v[s], last, x(i), out[s] + i);
    for (int s = 0; s < kSignals; ++s)
        std::fill(out[s] + inside, out[s] + n, static_cast<float>(v[s][last + 1]));
}

// Four rows at a time: each row's first four values loaded, the four rows
// transposed, converted and stored; the times checked finite and in order,
// the two signals finite. Stops before a group holding a time that may be
// the end marker. The fourth row's load may take one value past its rows:
// the block's trailer, still in the file.
[[gnu::always_inline]] inline uint64_t FourRowsBody(const uint8_t* payload, uint64_t rows,
                                                    uint64_t variables, RowsOut& out) {
    const __m128 near_end = _mm_set1_ps(8e29f);  // below the marker
    const __m128 zero = _mm_setzero_ps();
    float *time = out.time, *first = out.first, *second = out.second;
    // Every time so far came from a float: exact as one.
    __m128 last = _mm_set1_ps(out.last);
    __m128 in_order = _mm_castsi128_ps(_mm_set1_epi32(-1));
    // Zero times a finite value is zero, times any other NaN: the sum stays
    // a zero while every value is finite.
    __m128 zeros = zero;
    uint64_t r = 0;
    for (; r + 4 <= rows; r += 4) {
        const auto row = [&](uint64_t j) {
            return _mm_loadu_ps(reinterpret_cast<const float*>(payload + (r + j) * variables * 4));
        };
        __m128 t0 = row(0), t1 = row(1), t2 = row(2), t3 = row(3);
        _MM_TRANSPOSE4_PS(t0, t1, t2, t3);
        if (_mm_movemask_ps(_mm_cmpge_ps(t0, near_end)) != 0) break;
        // each time against the one before: (last, t0, t1, t2)
        const __m128 shifted = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(t0), 4));
        in_order = _mm_and_ps(in_order, _mm_cmpge_ps(t0, _mm_move_ss(shifted, last)));
        zeros =
            _mm_add_ps(zeros, _mm_add_ps(_mm_mul_ps(t0, zero),
                                         _mm_add_ps(_mm_mul_ps(t1, zero), _mm_mul_ps(t2, zero))));
        last = _mm_shuffle_ps(t0, t0, _MM_SHUFFLE(3, 3, 3, 3));
        _mm_storeu_ps(time + r, t0);
        _mm_storeu_ps(first + r, t1);
        _mm_storeu_ps(second + r, t2);
    }
    out.ok = out.ok && _mm_movemask_ps(_mm_and_ps(in_order, _mm_cmpord_ps(zeros, zeros))) == 15;
    out.last = _mm_cvtss_f32(last);
    return r;
}

// Rows of a time and one signal, four at a time: each pair of loads holds
// four rows, split into times and values and stored; checked as above.
[[gnu::always_inline]] inline uint64_t PairRowsBody(const uint8_t* payload, uint64_t rows,
                                                    RowsOut& out) {
    const __m128 near_end = _mm_set1_ps(8e29f);  // below the marker
    const __m128 zero = _mm_setzero_ps();
    const float* p = reinterpret_cast<const float*>(payload);
    float *time = out.time, *first = out.first;
    __m128 last = _mm_set1_ps(out.last);
    __m128 in_order = _mm_castsi128_ps(_mm_set1_epi32(-1));
    __m128 zeros = zero;  // as in FourRowsBody
    uint64_t r = 0;
    for (; r + 4 <= rows; r += 4) {
        const __m128 a = _mm_loadu_ps(p + 2 * r), b = _mm_loadu_ps(p + 2 * r + 4);
        const __m128 t = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 v = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        if (_mm_movemask_ps(_mm_cmpge_ps(t, near_end)) != 0) break;
        const __m128 shifted = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(t), 4));
        in_order = _mm_and_ps(in_order, _mm_cmpge_ps(t, _mm_move_ss(shifted, last)));
        zeros = _mm_add_ps(zeros, _mm_add_ps(_mm_mul_ps(t, zero), _mm_mul_ps(v, zero)));
        last = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 3, 3, 3));
        _mm_storeu_ps(time + r, t);
        _mm_storeu_ps(first + r, v);
    }
    out.ok = out.ok && _mm_movemask_ps(_mm_and_ps(in_order, _mm_cmpord_ps(zeros, zeros))) == 15;
    out.last = _mm_cvtss_f32(last);
    return r;
}

// (x0 x1 x4 x5 | x2 x3 x6 x7) in row order, by 64-bit lanes
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 InRows(__m256 x) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(x), _MM_SHUFFLE(3, 1, 2, 0)));
}

// Eight rows at a time in the wide registers: within each half the shuffle
// gives rows 0, 1, 4, 5 and 2, 3, 6, 7, put in order by 64-bit lanes; the
// rest four at a time.
[[gnu::target("avx2")]] uint64_t PairRowsWide(const uint8_t* payload, uint64_t rows, RowsOut& out) {
    const __m256 near_end = _mm256_set1_ps(8e29f);  // below the marker
    const __m256 zero = _mm256_setzero_ps();
    const __m256i before_each = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const float* p = reinterpret_cast<const float*>(payload);
    float *time = out.time, *first = out.first;
    __m256 last = _mm256_set1_ps(out.last);
    __m256 in_order = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    __m256 zeros = zero;  // as in FourRowsBody
    uint64_t r = 0;
    for (; r + 8 <= rows; r += 8) {
        const __m256 a = _mm256_loadu_ps(p + 2 * r), b = _mm256_loadu_ps(p + 2 * r + 8);
        const __m256 t = InRows(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256 v = InRows(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        if (_mm256_movemask_ps(_mm256_cmp_ps(t, near_end, _CMP_GE_OQ)) != 0) break;
        const __m256 previous = _mm256_blend_ps(_mm256_permutevar8x32_ps(t, before_each), last, 1);
        in_order = _mm256_and_ps(in_order, _mm256_cmp_ps(t, previous, _CMP_GE_OS));
        zeros = _mm256_add_ps(zeros, _mm256_add_ps(_mm256_mul_ps(t, zero), _mm256_mul_ps(v, zero)));
        last = _mm256_permutevar8x32_ps(t, _mm256_set1_epi32(7));
        _mm256_storeu_ps(time + r, t);
        _mm256_storeu_ps(first + r, v);
    }
    const __m256 passed = _mm256_and_ps(in_order, _mm256_cmp_ps(zeros, zeros, _CMP_ORD_Q));
    out.ok = out.ok && _mm256_movemask_ps(passed) == 255;
    out.last = _mm256_cvtss_f32(last);
    RowsOut rest{time + r, first + r, out.second, out.last, out.ok};
    const uint64_t taken = r + PairRowsBody(payload + r * 8, rows - r, rest);
    out.ok = rest.ok;
    out.last = rest.last;
    return taken;
}

template <class T>
using ResampleFn = void (*)(std::span<const T>, const T* const[2], double, float* const[2],
                            uint64_t);

// The kernels in every build of the dispatch (see frame/builds.h): the
// levels run the two-wide bodies in their registers, the AVX2 build the same
// operations in the wider instruction set (no FMA: the same bits).
#define SPICE_LEVEL(build, target)                                                              \
    target uint64_t FourRows_##build(const uint8_t* payload, uint64_t rows, uint64_t variables, \
                                     RowsOut& out) {                                            \
        return FourRowsBody(payload, rows, variables, out);                                     \
    }                                                                                           \
    target uint64_t PairRows_##build(const uint8_t* payload, uint64_t rows, RowsOut& out) {     \
        return PairRowsBody(payload, rows, out);                                                \
    }                                                                                           \
    template <int kSignals, class T>                                                            \
    target void Resample_##build(std::span<const T> t, const T* const v[2], double dt,          \
                                 float* const out[2], uint64_t n) {                             \
        ResampleBody<kSignals, false>(t, v, dt, out, n);                                        \
    }
VELK_EACH_LEVEL(SPICE_LEVEL)
#undef SPICE_LEVEL

// Rows j and j + 4 of eight, their first four values, in one wide register.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 RowPair(const uint8_t* p, size_t stride,
                                                                  size_t j) {
    const __m128 lower = _mm_loadu_ps(reinterpret_cast<const float*>(p + j * stride));
    const __m128 upper = _mm_loadu_ps(reinterpret_cast<const float*>(p + (j + 4) * stride));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lower), upper, 1);
}

// The same checks and values eight rows at a time in the wide registers
// (rows 0 to 3 in the lower half, 4 to 7 in the upper; the eighth row's load
// may take one value past, as above), the rest four at a time.
[[gnu::target("avx2")]] uint64_t FourRowsWide(const uint8_t* payload, uint64_t rows,
                                              uint64_t variables, RowsOut& out) {
    const __m256 near_end = _mm256_set1_ps(8e29f);  // below the marker
    const __m256 zero = _mm256_setzero_ps();
    const __m256i before_each = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    float *time = out.time, *first = out.first, *second = out.second;
    __m256 last = _mm256_set1_ps(out.last);
    __m256 in_order = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    __m256 zeros = zero;  // as in FourRowsBody
    const size_t stride = variables * 4;
    uint64_t r = 0;
    for (; r + 8 <= rows; r += 8) {
        const uint8_t* p = payload + r * stride;
        const __m256 a = RowPair(p, stride, 0), b = RowPair(p, stride, 1),
                     c = RowPair(p, stride, 2), d = RowPair(p, stride, 3);
        const __m256d ab_low = _mm256_castps_pd(_mm256_unpacklo_ps(a, b));
        const __m256d cd_low = _mm256_castps_pd(_mm256_unpacklo_ps(c, d));
        const __m256d ab_high = _mm256_castps_pd(_mm256_unpackhi_ps(a, b));
        const __m256d cd_high = _mm256_castps_pd(_mm256_unpackhi_ps(c, d));
        const __m256 t0 = _mm256_castpd_ps(_mm256_unpacklo_pd(ab_low, cd_low));
        const __m256 t1 = _mm256_castpd_ps(_mm256_unpackhi_pd(ab_low, cd_low));
        const __m256 t2 = _mm256_castpd_ps(_mm256_unpacklo_pd(ab_high, cd_high));
        if (_mm256_movemask_ps(_mm256_cmp_ps(t0, near_end, _CMP_GE_OQ)) != 0) break;
        const __m256 previous = _mm256_blend_ps(_mm256_permutevar8x32_ps(t0, before_each), last, 1);
        in_order = _mm256_and_ps(in_order, _mm256_cmp_ps(t0, previous, _CMP_GE_OS));
        zeros = _mm256_add_ps(
            zeros, _mm256_add_ps(_mm256_mul_ps(t0, zero),
                                 _mm256_add_ps(_mm256_mul_ps(t1, zero), _mm256_mul_ps(t2, zero))));
        last = _mm256_permutevar8x32_ps(t0, _mm256_set1_epi32(7));
        _mm256_storeu_ps(time + r, t0);
        _mm256_storeu_ps(first + r, t1);
        _mm256_storeu_ps(second + r, t2);
    }
    const __m256 passed = _mm256_and_ps(in_order, _mm256_cmp_ps(zeros, zeros, _CMP_ORD_Q));
    out.ok = out.ok && _mm256_movemask_ps(passed) == 255;
    out.last = _mm256_cvtss_f32(last);
    RowsOut rest{time + r, first + r, second + r, out.last, out.ok};
    const uint64_t taken = r + FourRowsBody(payload + r * stride, rows - r, variables, rest);
    out.ok = rest.ok;
    out.last = rest.last;
    return taken;
}
template <int kSignals, class T>
[[gnu::target("avx2")]] void ResampleWide(std::span<const T> t, const T* const v[2], double dt,
                                          float* const out[2], uint64_t n) {
    ResampleBody<kSignals, true>(t, v, dt, out, n);
}

struct Kernels {
    uint64_t (*rows)(const uint8_t*, uint64_t, uint64_t, RowsOut&);
    uint64_t (*pairs)(const uint8_t*, uint64_t, RowsOut&);
    ResampleFn<float> singles[2];  // one signal, two
    ResampleFn<double> doubles[2];
};

#define SPICE_ENTRY(build, target)                                      \
    Kernels{&FourRows_##build,                                          \
            &PairRows_##build,                                          \
            {&Resample_##build<1, float>, &Resample_##build<2, float>}, \
            {&Resample_##build<1, double>, &Resample_##build<2, double>}},
constexpr Kernels kKernels[qmx::kBuildCount] = {
    VELK_EACH_LEVEL(SPICE_ENTRY) Kernels{&FourRowsWide,
                                         &PairRowsWide,
                                         {&ResampleWide<1, float>, &ResampleWide<2, float>},
                                         {&ResampleWide<1, double>, &ResampleWide<2, double>}}};
#undef SPICE_ENTRY

}  // namespace

uint64_t FourRows(const uint8_t* payload, uint64_t rows, uint64_t variables, RowsOut& out) {
    return velk::CurrentBuild(kKernels).rows(payload, rows, variables, out);
}

uint64_t PairRows(const uint8_t* payload, uint64_t rows, RowsOut& out) {
    return velk::CurrentBuild(kKernels).pairs(payload, rows, out);
}

// `v[2]`, `out[2]`: the signals and their grids; the second may be absent.
template <class T>
void Resample(std::span<const T> t, const T* const v[2], double dt, float* const out[2],
              uint64_t n) {
    const int signals = v[1] != nullptr ? 2 : 1;
    if (t.size() < 2) {  // one time point: its value throughout
        for (int s = 0; s < signals; ++s) std::fill_n(out[s], n, static_cast<float>(v[s][0]));
        return;
    }
    if constexpr (std::is_same_v<T, float>)
        velk::CurrentBuild(kKernels).singles[signals - 1](t, v, dt, out, n);
    else
        velk::CurrentBuild(kKernels).doubles[signals - 1](t, v, dt, out, n);
}

template void Resample<float>(std::span<const float>, const float* const[2], double,
                              float* const[2], uint64_t);
template void Resample<double>(std::span<const double>, const double* const[2], double,
                               float* const[2], uint64_t);

}  // namespace velk::io::spice
