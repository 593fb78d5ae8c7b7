// Order statistics of few values: the median the clock's searches and
// statistics take, and quickselect in lanes for up to a thousand values.
#include "internal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <immintrin.h>

using namespace brellix;

namespace {

// Order statistics of up to kRankedUpTo values by quickselect in AVX-512
// lanes: each pass splits the values below and above a pivot with compress
// stores (no branch on a value) and keeps the side holding the rank. The
// k-th smallest value, and the (k-1)-th (the k-th itself for k = 0): what
// nth_element leaves at k and the largest before it. Order statistics are
// values of the set, so any selection finds the same ones, up to the sign of
// a zero: a zero found where -0 is among the values, or a NaN among them, is
// left to nth_element (false).
constexpr size_t kRankedUpTo = 1024;

[[gnu::target("avx512f")]] bool select_avx512(const double* v, size_t n, size_t k, Ranked& out) {
    alignas(64) double buffers[2][kRankedUpTo];
    const double* from = v;
    double* keep = buffers[0];   // the side below the pivot, then the values kept
    double* other = buffers[1];  // the side above it
    bool first = true, leftOf = false;
    double left = 0.0;  // the largest value below every kept one (with leftOf)
    const __m512i sign = _mm512_set1_epi64(std::numeric_limits<int64_t>::min());
    const __m512d zero = _mm512_setzero_pd();
    __mmask8 negativeZero = 0;
    const auto found = [&](const Ranked& r) {
        return (r.at != 0.0 && r.below != 0.0) || !negativeZero;
    };
    while (n > 8) {
        // The median of three as the pivot.
        const double a = from[0], b = from[n / 2], c = from[n - 1];
        const double pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        const __m512d p = _mm512_set1_pd(pivot);
        size_t lows = 0, highs = 0;
        __mmask8 unordered = 0;
        for (size_t i = 0; i < n; i += 8) {
            const __mmask8 lanes = n - i >= 8 ? __mmask8(0xFF) : __mmask8((1u << (n - i)) - 1);
            const __m512d x = _mm512_maskz_loadu_pd(lanes, from + i);
            const __mmask8 lt = _mm512_mask_cmp_pd_mask(lanes, x, p, _CMP_LT_OQ);
            const __mmask8 gt = _mm512_mask_cmp_pd_mask(lanes, x, p, _CMP_GT_OQ);
            if (first) {
                unordered |= _mm512_mask_cmp_pd_mask(lanes, x, x, _CMP_UNORD_Q);
                negativeZero |=
                    _mm512_mask_test_epi64_mask(_mm512_mask_cmp_pd_mask(lanes, x, zero, _CMP_EQ_OQ),
                                                _mm512_castpd_si512(x), sign);
            }
            // Below-pivot values land at or before the ones just read.
            _mm512_mask_compressstoreu_pd(keep + lows, lt, x);
            _mm512_mask_compressstoreu_pd(other + highs, gt, x);
            lows += size_t(__builtin_popcount(lt));
            highs += size_t(__builtin_popcount(gt));
        }
        if (unordered || pivot != pivot) return false;
        first = false;
        const size_t equal = n - lows - highs;
        if (k < lows) {
            from = keep;
            n = lows;
        } else if (k < lows + equal) {
            out.at = pivot;
            if (k > lows) {
                out.below = pivot;
            } else {
                out.below = lows ? *std::max_element(keep, keep + lows) : leftOf ? left : pivot;
            }
            return found(out);
        } else {
            k -= lows + equal;
            left = pivot;
            leftOf = true;
            from = other;
            n = highs;
            std::swap(keep, other);
        }
    }
    // The last few in order, the first pass's NaN check with them.
    double last[8] = {};
    std::copy_n(from, n, last);
    for (size_t i = 0; first && i < n; ++i) {
        if (last[i] != last[i]) return false;
        negativeZero |= last[i] == 0.0 && std::signbit(last[i]);
    }
    std::sort(last, last + n);
    out.at = last[k];
    out.below = k ? last[k - 1] : leftOf ? left : last[k];
    return found(out);
}

}  // namespace

namespace brellix {

bool ranked_fast(const double* v, size_t n, size_t k, Ranked& out) {
    return lanes_within(g_clock_lanes) == ClockLanes::avx512 && n <= kRankedUpTo && k < n &&
           select_avx512(v, n, k, out);
}

// Median of values, reordering them.
double median_in_place(double* v, size_t n) {
    if (Ranked r; ranked_fast(v, n, n / 2, r)) return n % 2 ? r.at : (r.below + r.at) / 2.0;
    double* mid = v + n / 2;
    std::nth_element(v, mid, v + n);
    if (n % 2) return *mid;
    const double below = *std::max_element(v, mid);
    return (below + *mid) / 2.0;
}

}  // namespace brellix
