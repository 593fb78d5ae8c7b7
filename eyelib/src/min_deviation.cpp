// The minimum-deviation clock: the slope that balances the count-weighted
// residuals about their median, by bisection on the balance's sign, and the
// passes (predicted brackets, lanes chosen at run time, block bounds) that
// find each sign. Positions in samples.
#include "internal.hpp"

#include "platform/cpu.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <immintrin.h>

using namespace brellix;

namespace {

constexpr int kMaxRounds = 1000000;

// Below this many residuals a whole selection is as cheap as bracketing one.
constexpr size_t kBracketFrom = 512;
constexpr size_t kSample = 128;
// Sample ranks either side of the sample's median: an evenly spaced sample of
// residuals that follow a slope ranks them closely; a miss (a few per cent of
// steps on noisy captures) costs one whole selection.
constexpr size_t kSpread = 8;

// What the bisection needs of D(m) at one slope m: its sign.
struct Window {
    const double* x;
    const double* n;
    double* work;
    size_t count;
    const int64_t* counts;  // n as integers, or null: no sign is decided early
    int64_t weight;         // their sum
    double reach;           // every |x| and |n| at most
    uint32_t* band = nullptr;  // with the counts: room for count indices
    const struct Blocks* blocks = nullptr;  // with the band: bounds per block
};

// The first pass with the counts: how many residuals x - m n fall below,
// inside and above the bracket, and the summed counts of those surely below
// or above it. Integer sums: a floating one would chain every element on its
// latency. Two residuals a step where the processor has the lanes: the same
// products and differences, rounded as one at a time.
struct Tally {
    size_t below = 0, inside = 0, above = 0;
    int64_t sure_below = 0, sure_above = 0;
};

Tally tally(const Window& w, double m, double low, double high, double sure_low, double sure_high) {
    const double *x = w.x, *n = w.n;
    const int64_t* c = w.counts;
    Tally t;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128d vm = _mm_set1_pd(m), vlow = _mm_set1_pd(low), vhigh = _mm_set1_pd(high);
    const __m128d vsure_low = _mm_set1_pd(sure_low), vsure_high = _mm_set1_pd(sure_high);
    __m128i below = _mm_setzero_si128(), inside = below, above = below;
    __m128i sure_below = below, sure_above = below;
    const auto mask = [](__m128d v) { return _mm_castpd_si128(v); };
    for (; i + 2 <= w.count; i += 2) {
        const __m128d r = _mm_sub_pd(_mm_loadu_pd(x + i), _mm_mul_pd(vm, _mm_loadu_pd(n + i)));
        const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        // Each true comparison is -1 in its lane: subtracted, it counts.
        below = _mm_sub_epi64(below, mask(_mm_cmplt_pd(r, vlow)));
        above = _mm_sub_epi64(above, mask(_mm_cmpgt_pd(r, vhigh)));
        inside =
            _mm_sub_epi64(inside, mask(_mm_and_pd(_mm_cmpge_pd(r, vlow), _mm_cmple_pd(r, vhigh))));
        sure_below =
            _mm_add_epi64(sure_below, _mm_and_si128(counts, mask(_mm_cmplt_pd(r, vsure_low))));
        sure_above =
            _mm_add_epi64(sure_above, _mm_and_si128(counts, mask(_mm_cmpgt_pd(r, vsure_high))));
    }
    const auto sum = [](__m128i v) {
        return _mm_cvtsi128_si64(v) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v));
    };
    t.below = size_t(sum(below));
    t.inside = size_t(sum(inside));
    t.above = size_t(sum(above));
    t.sure_below = sum(sure_below);
    t.sure_above = sum(sure_above);
#endif
    for (; i < w.count; ++i) {
        const double r = x[i] - m * n[i];
        t.inside += (r >= low) & (r <= high);
        t.below += r < low;
        t.above += r > high;
        t.sure_below += c[i] & -int64_t(r < sure_low);
        t.sure_above += c[i] & -int64_t(r > sure_high);
    }
    return t;
}

// The balance over whole counts: the same integer the sum in doubles comes
// to (every partial sum of whole counts is exact), in lanes where there are.
int64_t counted_balance(const Window& w, double m, double med) {
    const double *x = w.x, *n = w.n;
    const int64_t* c = w.counts;
    int64_t d = 0;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128d vm = _mm_set1_pd(m), vmed = _mm_set1_pd(med), zero = _mm_setzero_pd();
    __m128i sum = _mm_setzero_si128();
    for (; i + 2 <= w.count; i += 2) {
        const __m128d v =
            _mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(x + i), vmed), _mm_mul_pd(vm, _mm_loadu_pd(n + i)));
        const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        sum = _mm_add_epi64(sum, _mm_and_si128(counts, _mm_castpd_si128(_mm_cmpgt_pd(v, zero))));
        sum = _mm_sub_epi64(sum, _mm_and_si128(counts, _mm_castpd_si128(_mm_cmplt_pd(v, zero))));
    }
    d = _mm_cvtsi128_si64(sum) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum));
#endif
    for (; i < w.count; ++i) d += sign_of(x[i] - med - m * n[i]) * c[i];
    return d;
}

// The balance about med: over whole counts as an integer, otherwise summed
// in doubles.
double balance(const Window& w, double m, double med) {
    if (w.counts) return double(counted_balance(w, m, med));
    double d = 0.0;
    for (size_t i = 0; i < w.count; ++i) d += sign_of(w.x[i] - med - m * w.n[i]) * w.n[i];
    return d;
}

// The balance about the median of all residuals.
double whole_balance(const Window& w, double m) {
    for (size_t i = 0; i < w.count; ++i) w.work[i] = w.x[i] - m * w.n[i];
    return balance(w, m, median_in_place(w.work, w.count));
}

// Order statistics of up to kRankedUpTo values by quickselect in AVX-512
// lanes: each pass splits the values below and above a pivot with compress
// stores (no branch on a value) and keeps the side holding the rank. The
// k-th smallest value, and the (k-1)-th (the k-th itself for k = 0): what
// nth_element leaves at k and the largest before it. Order statistics are
// values of the set, so any selection finds the same ones, up to the sign of
// a zero: a zero found where -0 is among the values, or a NaN among them, is
// left to nth_element (false).
constexpr size_t kRankedUpTo = 1024;

struct Ranked {
    double at = 0.0, below = 0.0;
};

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

// The k-th smallest of v and the (k-1)-th in AVX-512 lanes where they can be
// (the processor, the test hook and the count allow it); false: nth_element's.
bool ranked_fast(const double* v, size_t n, size_t k, Ranked& out) {
    static const bool wide = platform::cpu::has_avx512f();
    return wide && g_clock_lanes >= ClockLanes::avx512 && n <= kRankedUpTo && k < n &&
           select_avx512(v, n, k, out);
}

// Bounds around the middle ranks: an evenly spaced sample's ranks either
// side of its median.
void sample_bracket(const Window& w, double m, double& low, double& high) {
    double sample[kSample];
    for (size_t j = 0; j < kSample; ++j) {
        const size_t i = (2 * j + 1) * w.count / (2 * kSample);
        sample[j] = w.x[i] - m * w.n[i];
    }
    Ranked l, h;
    if (ranked_fast(sample, kSample, kSample / 2 - kSpread, l) &&
        ranked_fast(sample, kSample, kSample / 2 + kSpread, h)) {
        low = l.at;
        high = h.at;
        return;
    }
    double* lo = sample + (kSample / 2 - kSpread);
    double* hi = sample + (kSample / 2 + kSpread);
    std::nth_element(sample, lo, sample + kSample);
    std::nth_element(lo + 1, hi, sample + kSample);
    low = *lo;
    high = *hi;
}

// |x|, |m n|, |x - m n| and |med| are all below the bound; each of the two
// subtractions of a balance term errs by at most half a unit in the last
// place of it. Residuals beyond a bracket holding the median by more than
// this have the sign of their side in the balance.
double balance_guard(const Window& w, double m, double low, double high) {
    const double bound = w.reach * (2.0 + std::fabs(m)) + std::fabs(low) + std::fabs(high);
    return bound * 0x1p-50;
}

// D(m) of the minimum-deviation search: the signed count-weighted balance of
// the residuals about their median, or only a value of its sign.
//
// The median is that of the residuals x[i] - m n[i] as median_in_place gives
// it over all of them. An evenly spaced sample brackets the middle ranks; one
// pass counts the residuals below and above the bracket and gathers those
// inside it into work, and only the gathered ones are selected. The order
// statistics are values of the set, so the median has the same bits whichever
// way it is found; where the bracket misses it (or a residual is unordered)
// the whole set is selected.
//
// The same pass sums the counts of the residuals that lie below or above the
// bracket by more than the rounding of the balance's own terms (x - med - m n
// against x - m n: a few units in the last place of the values' reach). Their
// signs are known before the median is; when they outweigh all the others
// together the balance's sign is decided, and no selection or second pass is
// made. Only the sign is ever read.
double deviation_balance(const Window& w, double m) {
    const double *x = w.x, *n = w.n;
    double* work = w.work;
    const size_t count = w.count;
    const auto residual = [&](size_t i) { return x[i] - m * n[i]; };
    if (g_clock_selection == ClockSelection::whole || count < kBracketFrom)
        return whole_balance(w, m);
    double low, high;
    sample_bracket(w, m, low, high);
    const double guard = balance_guard(w, m, low, high);
    const double sure_low = low - guard, sure_high = high + guard;
    size_t below = 0, inside = 0, above = 0;
    const auto in_bracket = [&](double r) { return size_t((r >= low) & (r <= high)); };
    const auto gather = [&](bool counting) {
        for (size_t i = 0; i < count; ++i) {
            const double r = residual(i);
            work[inside] = r;
            inside += in_bracket(r);
            if (counting) {
                below += r < low;
                above += r > high;
            }
        }
    };
    // With the counts the first pass only counts and sums, and the gather
    // (whose stores keep a loop from running in lanes) follows where the
    // sign is still open.
    Tally t;
    if (w.counts) {
        t = tally(w, m, low, high, sure_low, sure_high);
        below = t.below;
        inside = t.inside;
        above = t.above;
    } else {
        gather(true);
    }
    const size_t k = count / 2, first = count % 2 ? k : k - 1;
    if (below + inside + above != count || below > first || below + inside <= k)
        return whole_balance(w, m);
    if (w.counts) {
        // low <= med <= high: the sure residuals' terms have the signs counted.
        const int64_t known = t.sure_above - t.sure_below;
        const int64_t open = w.weight - t.sure_above - t.sure_below;
        if (known > open) return 1.0;
        if (-known > open) return -1.0;
        inside = 0;
        gather(false);
    }
    double* mid = work + (k - below);
    std::nth_element(work, mid, work + inside);
    if (count % 2) return balance(w, m, *mid);
    return balance(w, m, (*std::max_element(work, mid) + *mid) / 2.0);
}

// ---- The predicted road
//
// From one bisection step to the next the residuals x - m n move by -dm n,
// each between 0 and -dm N (N the last n), so the median moves by about
// -dm N / 2: far from the slope the residuals fall in the order of n and the
// median's own residual moves so; near it the median moves by no more than
// dm N. A bracket around that prediction, checked by the counts like the
// sample's, holds far fewer residuals than the sample's, which leaves more of
// them sure and the selection small. One pass counts and sums the sure ones
// and gathers the indices of the rest; the gathered are classified against
// the bracket itself afterwards, so the counts are those of the bracket. A
// bracket the counts refuse is widened on the side they name and tried again,
// then the sample's bracket, then the whole selection: a wrong guess costs
// passes, never a sign.

// A bracket and its guarded widening: residuals beyond the latter are sure.
struct Limits {
    double low, high, sure_low, sure_high;
};

// A pass: the residuals below and above the bracket, the summed counts of
// the sure ones, and the indices of the band between the sure ones.
struct Band {
    size_t below = 0, above = 0, gathered = 0;
    int64_t sure_below = 0, sure_above = 0;
};

// The residuals from i on, one at a time, into b.
void band_from(const Window& w, double m, const Limits& l, size_t i, size_t end, Band& b) {
    const double *x = w.x, *n = w.n;
    const int64_t* c = w.counts;
    uint32_t* band = w.band;
    size_t g = b.gathered;
    for (; i < end; ++i) {
        const double r = x[i] - m * n[i];
        const bool lt = r < l.sure_low, gt = r > l.sure_high;
        band[g] = uint32_t(i);
        g += !(lt | gt);
        b.below += r < l.low;
        b.above += r > l.high;
        b.sure_below += c[i] & -int64_t(lt);
        b.sure_above += c[i] & -int64_t(gt);
    }
    b.gathered = g;
}

// Two residuals a step where the baseline has the lanes (SSE2). Each pass
// reads the residuals from begin to end.
Band band_baseline(const Window& w, double m, const Limits& l, size_t begin, size_t end) {
    Band b;
    size_t i = begin;
#if defined(__SSE2__)
    const double* __restrict x = w.x;
    const double* __restrict n = w.n;
    const int64_t* __restrict c = w.counts;
    uint32_t* __restrict band = w.band;
    const __m128d vm = _mm_set1_pd(m), vlow = _mm_set1_pd(l.low), vhigh = _mm_set1_pd(l.high),
                  vsure_low = _mm_set1_pd(l.sure_low), vsure_high = _mm_set1_pd(l.sure_high);
    __m128i below = _mm_setzero_si128(), above = below, sure_below = below, sure_above = below;
    const auto mask = [](__m128d v) { return _mm_castpd_si128(v); };
    size_t g = 0;
    for (; i + 2 <= end; i += 2) {
        const __m128d r = _mm_sub_pd(_mm_loadu_pd(x + i), _mm_mul_pd(vm, _mm_loadu_pd(n + i)));
        const __m128d lt = _mm_cmplt_pd(r, vsure_low), gt = _mm_cmpgt_pd(r, vsure_high);
        const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + i));
        below = _mm_sub_epi64(below, mask(_mm_cmplt_pd(r, vlow)));
        above = _mm_sub_epi64(above, mask(_mm_cmpgt_pd(r, vhigh)));
        sure_below = _mm_add_epi64(sure_below, _mm_and_si128(counts, mask(lt)));
        sure_above = _mm_add_epi64(sure_above, _mm_and_si128(counts, mask(gt)));
        const int out = _mm_movemask_pd(_mm_or_pd(lt, gt));
        band[g] = uint32_t(i);
        g += !(out & 1);
        band[g] = uint32_t(i + 1);
        g += !(out & 2);
    }
    const auto sum = [](__m128i v) {
        return _mm_cvtsi128_si64(v) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v));
    };
    b.below = size_t(sum(below));
    b.above = size_t(sum(above));
    b.sure_below = sum(sure_below);
    b.sure_above = sum(sure_above);
    b.gathered = g;
#endif
    band_from(w, m, l, i, end, b);
    return b;
}

// Byte shuffles that move the 32-bit lanes not set in a 4-bit mask to the
// front, and how many lanes that keeps.
struct Compress {
    std::array<std::array<uint8_t, 16>, 16> shuffle{};
    std::array<uint8_t, 16> kept{};
    constexpr Compress() {
        for (int mask = 0; mask < 16; ++mask) {
            int to = 0;
            for (int lane = 0; lane < 4; ++lane)
                if (!(mask >> lane & 1)) {
                    for (int byte = 0; byte < 4; ++byte)
                        shuffle[mask][to * 4 + byte] = uint8_t(lane * 4 + byte);
                    ++to;
                }
            kept[mask] = uint8_t(to);
            for (int byte = to * 4; byte < 16; ++byte) shuffle[mask][byte] = 0x80;
        }
    }
};
constexpr Compress kCompress;

// Four residuals a step: the same products and differences as the baseline,
// rounded one at a time. The band's indices go out four at a time, packed.
[[gnu::target("avx2")]] Band band_avx2(const Window& w, double m, const Limits& l, size_t begin,
                                       size_t end) {
    const double* __restrict x = w.x;
    const double* __restrict n = w.n;
    const int64_t* __restrict c = w.counts;
    uint32_t* __restrict band = w.band;
    const __m256d vm = _mm256_set1_pd(m), vlow = _mm256_set1_pd(l.low),
                  vhigh = _mm256_set1_pd(l.high), vsure_low = _mm256_set1_pd(l.sure_low),
                  vsure_high = _mm256_set1_pd(l.sure_high);
    __m256i below = _mm256_setzero_si256(), above = below, sure_below = below, sure_above = below;
    __m128i index = _mm_add_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(int(begin)));
    const __m128i four = _mm_set1_epi32(4);
    size_t i = begin, g = 0;
    for (; i + 4 <= end; i += 4) {
        const __m256d r = _mm256_sub_pd(_mm256_loadu_pd(x + i),
                                        _mm256_mul_pd(vm, _mm256_loadu_pd(n + i)));
        const __m256d lt = _mm256_cmp_pd(r, vsure_low, _CMP_LT_OQ);
        const __m256d gt = _mm256_cmp_pd(r, vsure_high, _CMP_GT_OQ);
        const __m256i counts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
        // Each true comparison is -1 in its lane: subtracted, it counts.
        below = _mm256_sub_epi64(below, _mm256_castpd_si256(_mm256_cmp_pd(r, vlow, _CMP_LT_OQ)));
        above = _mm256_sub_epi64(above, _mm256_castpd_si256(_mm256_cmp_pd(r, vhigh, _CMP_GT_OQ)));
        sure_below = _mm256_add_epi64(sure_below, _mm256_and_si256(counts, _mm256_castpd_si256(lt)));
        sure_above = _mm256_add_epi64(sure_above, _mm256_and_si256(counts, _mm256_castpd_si256(gt)));
        const int out = _mm256_movemask_pd(_mm256_or_pd(lt, gt));
        const __m128i keep =
            _mm_load_si128(reinterpret_cast<const __m128i*>(kCompress.shuffle[out].data()));
        // g <= i - begin: the four lanes stored stay inside the first count
        // entries.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(band + g), _mm_shuffle_epi8(index, keep));
        g += kCompress.kept[out];
        index = _mm_add_epi32(index, four);
    }
    alignas(32) int64_t sums[4][4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums[0]), below);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums[1]), above);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums[2]), sure_below);
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums[3]), sure_above);
    Band b;
    b.below = size_t(sums[0][0] + sums[0][1] + sums[0][2] + sums[0][3]);
    b.above = size_t(sums[1][0] + sums[1][1] + sums[1][2] + sums[1][3]);
    b.sure_below = sums[2][0] + sums[2][1] + sums[2][2] + sums[2][3];
    b.sure_above = sums[3][0] + sums[3][1] + sums[3][2] + sums[3][3];
    b.gathered = g;
    band_from(w, m, l, i, end, b);
    return b;
}

// Eight residuals a step, the same operations again; the band's indices
// packed by the processor.
[[gnu::target("avx512f,popcnt")]] Band band_avx512(const Window& w, double m, const Limits& l,
                                                   size_t begin, size_t end) {
    const double *__restrict x = w.x, *__restrict n = w.n;
    const int64_t* __restrict c = w.counts;
    uint32_t* __restrict band = w.band;
    const __m512d vm = _mm512_set1_pd(m);
    const __m512d vlow = _mm512_set1_pd(l.low), vhigh = _mm512_set1_pd(l.high);
    const __m512d vsure_low = _mm512_set1_pd(l.sure_low), vsure_high = _mm512_set1_pd(l.sure_high);
    const __m512i one = _mm512_set1_epi64(1), eight = _mm512_set1_epi32(8);
    __m512i below = _mm512_setzero_si512(), above = below, sure_below = below, sure_above = below;
    __m512i index =
        _mm512_add_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0),
                         _mm512_set1_epi32(int(begin)));
    size_t i = begin, g = 0;
    // The last few residuals in masked lanes: a lane left out loads nothing,
    // counts nothing and is not kept.
    for (; i < end; i += 8) {
        const __mmask8 lanes = end - i >= 8 ? __mmask8(0xFF) : __mmask8((1u << (end - i)) - 1);
        const __m512d r = _mm512_sub_pd(_mm512_maskz_loadu_pd(lanes, x + i),
                                        _mm512_mul_pd(vm, _mm512_maskz_loadu_pd(lanes, n + i)));
        const __mmask8 lt = _mm512_mask_cmp_pd_mask(lanes, r, vsure_low, _CMP_LT_OQ);
        const __mmask8 gt = _mm512_mask_cmp_pd_mask(lanes, r, vsure_high, _CMP_GT_OQ);
        const __m512i counts = _mm512_maskz_loadu_epi64(lanes, c + i);
        below = _mm512_mask_add_epi64(below, _mm512_mask_cmp_pd_mask(lanes, r, vlow, _CMP_LT_OQ),
                                      below, one);
        above = _mm512_mask_add_epi64(above, _mm512_mask_cmp_pd_mask(lanes, r, vhigh, _CMP_GT_OQ),
                                      above, one);
        sure_below = _mm512_mask_add_epi64(sure_below, lt, sure_below, counts);
        sure_above = _mm512_mask_add_epi64(sure_above, gt, sure_above, counts);
        const unsigned keep = ~unsigned(lt | gt) & lanes;
        // g <= i - begin: the kept lanes stored stay inside the first count
        // entries.
        _mm512_mask_storeu_epi32(band + g, __mmask16((1u << _mm_popcnt_u32(keep)) - 1),
                                 _mm512_maskz_compress_epi32(__mmask16(keep), index));
        g += unsigned(_mm_popcnt_u32(keep));
        index = _mm512_add_epi32(index, eight);
    }
    alignas(64) int64_t sums[4][8];
    _mm512_store_si512(sums[0], below);
    _mm512_store_si512(sums[1], above);
    _mm512_store_si512(sums[2], sure_below);
    _mm512_store_si512(sums[3], sure_above);
    int64_t total[4] = {};
    for (int k = 0; k < 4; ++k)
        for (int lane = 0; lane < 8; ++lane) total[k] += sums[k][lane];
    Band b;
    b.below = size_t(total[0]);
    b.above = size_t(total[1]);
    b.sure_below = total[2];
    b.sure_above = total[3];
    b.gathered = g;
    return b;
}

// Bounds of the residuals per block of crossings, taken once at the
// window's nominal slope s: r = x - m n is (x - s n) - (m - s) n, so a
// block's residuals at m lie within its bounds at s moved by -(m - s) n over
// the block's n. Far from the slope the residuals fall in the order of n, and
// whole blocks at the window's ends lie beyond the sure limits: the pass
// counts them from their sums and reads only the blocks between.
constexpr size_t kBlock = 64;

struct Blocks {
    double s = 0.0;
    size_t count = 0;                    // blocks
    Buf<double> low, high, nLow, nHigh;  // per block: x - s n and n, least and most
    Buf<int64_t> weight;                 // per block: the summed counts
    bool take(const Window& w, double nominal);
};

// Four or eight residuals a step in the processor's vectors (SSE2 halves on
// the baseline). No value is NaN (x is finite; an overflowed s n is refused),
// so the lanes' minima and maxima are std::min's and std::max's; which lanes
// do it changes no bound and no sum.
using Lanes4 = double __attribute__((vector_size(32)));
using Sums4 = int64_t __attribute__((vector_size(32)));
using Lanes8 = double __attribute__((vector_size(64)));
using Sums8 = int64_t __attribute__((vector_size(64)));

template <class Lanes, class Sums>
[[gnu::always_inline]] inline void fill_blocks(Blocks& b, const Window& w) {
    constexpr size_t kLanes = sizeof(Lanes) / sizeof(double);
    const double s = b.s;
    for (size_t k = 0; k < b.count; ++k) {
        const size_t from = k * kBlock, to = std::min(w.count, from + kBlock);
        constexpr double inf = std::numeric_limits<double>::infinity();
        Lanes lo4 = Lanes{} + inf, hi4 = -lo4, nlo4 = lo4, nhi4 = hi4;
        Sums sum4 = {};
        size_t i = from;
        for (; i + kLanes <= to; i += kLanes) {
            Lanes x4, n4;
            Sums c4;
            std::memcpy(&x4, w.x + i, sizeof x4);
            std::memcpy(&n4, w.n + i, sizeof n4);
            std::memcpy(&c4, w.counts + i, sizeof c4);
            const Lanes r = x4 - s * n4;
            lo4 = r < lo4 ? r : lo4;
            hi4 = r > hi4 ? r : hi4;
            nlo4 = n4 < nlo4 ? n4 : nlo4;
            nhi4 = n4 > nhi4 ? n4 : nhi4;
            sum4 += c4;
        }
        double lo = inf, hi = -inf, nlo = inf, nhi = -inf;
        int64_t sum = 0;
        for (size_t lane = 0; lane < kLanes; ++lane) {
            lo = std::min(lo, lo4[lane]);
            hi = std::max(hi, hi4[lane]);
            nlo = std::min(nlo, nlo4[lane]);
            nhi = std::max(nhi, nhi4[lane]);
            sum += sum4[lane];
        }
        for (; i < to; ++i) {
            const double r = w.x[i] - s * w.n[i];
            lo = std::min(lo, r);
            hi = std::max(hi, r);
            nlo = std::min(nlo, w.n[i]);
            nhi = std::max(nhi, w.n[i]);
            sum += w.counts[i];
        }
        b.low[k] = lo;
        b.high[k] = hi;
        b.nLow[k] = nlo;
        b.nHigh[k] = nhi;
        b.weight[k] = sum;
    }
}
[[gnu::target("avx512f")]] void fill_blocks_avx512(Blocks& b, const Window& w) {
    fill_blocks<Lanes8, Sums8>(b, w);
}
[[gnu::target("avx2")]] void fill_blocks_avx2(Blocks& b, const Window& w) {
    fill_blocks<Lanes4, Sums4>(b, w);
}
void fill_blocks_baseline(Blocks& b, const Window& w) { fill_blocks<Lanes4, Sums4>(b, w); }

bool Blocks::take(const Window& w, double nominal) {
    static const bool wide = platform::cpu::has_avx512f(), lanes = platform::cpu::has_avx2();
    count = (w.count + kBlock - 1) / kBlock;
    low = alloc_buf<double>(count);
    high = alloc_buf<double>(count);
    nLow = alloc_buf<double>(count);
    nHigh = alloc_buf<double>(count);
    weight = alloc_buf<int64_t>(count);
    if (!low || !high || !nLow || !nHigh || !weight) return false;
    s = nominal;
    // The passes' lanes, as far as the test hook allows.
    if (wide && g_clock_lanes >= ClockLanes::avx512)
        fill_blocks_avx512(*this, w);
    else if (lanes && g_clock_lanes >= ClockLanes::avx2)
        fill_blocks_avx2(*this, w);
    else
        fill_blocks_baseline(*this, w);
    // Bounds that overflowed prove nothing.
    for (size_t k = 0; k < count; ++k)
        if (!std::isfinite(low[k]) || !std::isfinite(high[k])) return false;
    return true;
}

// The widest lanes the processor has, as far as the test hook allows.
Band lanes_pass(const Window& w, double m, const Limits& l, size_t begin, size_t end) {
    static const bool wide = platform::cpu::has_avx512f(), lanes = platform::cpu::has_avx2();
    if (wide && g_clock_lanes >= ClockLanes::avx512) return band_avx512(w, m, l, begin, end);
    if (lanes && g_clock_lanes >= ClockLanes::avx2) return band_avx2(w, m, l, begin, end);
    return band_baseline(w, m, l, begin, end);
}

// The blocks at either end that lie wholly below or above the sure limits
// are counted from their sums; the pass reads the rest.
//
// Every |x| and n is at most reach R, so each computed residual, each bound
// at s, the product (m - s) n (with m - s rounded) and the bound's own
// difference err by at most a few units in the last place of
// R (4 + |m| + |s|); the margin is 512 such units.
Band band_pass(const Window& w, double m, const Limits& l) {
    const Blocks* blocks = w.blocks;
    const double margin =
        blocks ? w.reach * (4.0 + std::fabs(m) + std::fabs(blocks->s)) * 0x1p-44 : 0.0;
    if (!blocks || !std::isfinite(margin)) return lanes_pass(w, m, l, 0, w.count);
    const double dm = m - blocks->s;
    // -1: every residual below the sure low limit; 1: above the sure high.
    const auto side = [&](size_t k) {
        const double a = dm * blocks->nLow[k], b = dm * blocks->nHigh[k];
        if (blocks->high[k] - std::min(a, b) + margin < l.sure_low) return -1;
        if (blocks->low[k] - std::max(a, b) - margin > l.sure_high) return 1;
        return 0;
    };
    Band sure;
    const auto add = [&](size_t k, int at) {
        const size_t from = k * kBlock, in = std::min(w.count, from + kBlock) - from;
        if (at < 0) {
            sure.below += in;
            sure.sure_below += blocks->weight[k];
        } else {
            sure.above += in;
            sure.sure_above += blocks->weight[k];
        }
    };
    size_t first = 0, last = blocks->count;
    for (int at; first < last && (at = side(first)) != 0; ++first) add(first, at);
    for (int at; last > first && (at = side(last - 1)) != 0; --last) add(last - 1, at);
    if (first == last) return sure;
    Band b = lanes_pass(w, m, l, first * kBlock, std::min(w.count, last * kBlock));
    b.below += sure.below;
    b.above += sure.above;
    b.sure_below += sure.sure_below;
    b.sure_above += sure.sure_above;
    return b;
}

// What one bracket gave: the median below or above it, an unordered
// residual, or the sign (with the median where it was selected, else a
// guess from the ranks, and the residuals inside).
struct Step {
    enum { below, above, unordered, signed_ } found;
    int sign = 0;
    bool exact = false;
    double med = 0.0;
    size_t inside = 0;
};

// Below this many gathered residuals a decided step still selects its
// median: it predicts the next step's bracket better than a guess.
constexpr size_t kSelectUpTo = 64;

Step band_balance(const Window& w, double m, double low, double high) {
    // Finite crossings and slope with a finite bound: no residual is
    // unordered, so those neither below nor above the bracket are inside.
    const double guard = balance_guard(w, m, low, high);
    if (!std::isfinite(guard)) return {Step::unordered};
    const Limits l{low, high, low - guard, high + guard};
    const Band b = band_pass(w, m, l);
    const size_t count = w.count, below = b.below, above = b.above;
    const size_t inside = count - below - above;
    const size_t k = count / 2, first = count % 2 ? k : k - 1;
    if (below > first) return {Step::below};
    if (below + inside <= k) return {Step::above};
    // low <= med <= high: the sure residuals' terms have the signs counted.
    const int64_t known = b.sure_above - b.sure_below;
    const int64_t open = w.weight - b.sure_above - b.sure_below;
    if ((known > open || -known > open) && b.gathered > kSelectUpTo) {
        const double guess = low + (high - low) * (double(k - below) + 0.5) / double(inside);
        return {Step::signed_, known > open ? 1 : -1, false, guess, inside};
    }
    // The band holds the bracket and the guard's few below it.
    double* vals = w.work;
    size_t guarded = 0;
    for (size_t j = 0; j < b.gathered; ++j) {
        const uint32_t i = w.band[j];
        vals[j] = w.x[i] - m * w.n[i];
        guarded += vals[j] < low;
    }
    const size_t rank = k - (below - guarded);
    double med;
    if (Ranked r; ranked_fast(vals, b.gathered, rank, r)) {
        med = count % 2 ? r.at : (r.below + r.at) / 2.0;
    } else {
        double* mid = vals + rank;
        std::nth_element(vals, mid, vals + b.gathered);
        med = count % 2 ? *mid : (*std::max_element(vals, mid) + *mid) / 2.0;
    }
    // The terms' signs as masks: a branch on each would follow the noise.
    int64_t d = known;
    for (size_t j = 0; j < b.gathered; ++j) {
        const uint32_t i = w.band[j];
        const double v = w.x[i] - med - m * w.n[i];
        d += (w.counts[i] & -int64_t(v > 0.0)) - (w.counts[i] & -int64_t(v < 0.0));
    }
    return {Step::signed_, d > 0 ? 1 : (d < 0 ? -1 : 0), true, med, inside};
}

// What the steps so far tell the next one: the last median (selected or
// guessed) at its slope, and the residuals' density around it.
struct Track {
    bool known = false, exact = false;
    double m = 0.0, med = 0.0, density = 0.0;
};

// Ranks either side of the prediction the bracket aims to hold, and its
// least half-width as a share of the residuals' movement dm N.
constexpr double kRanks = 40;
constexpr double kMoveShare = 0.015;
constexpr int kTries = 4;

// Where the median surely lies, from a selected median the step before
// (none: infinite).
struct Reach {
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
};

// The first bracket: predicted where a step before left a median, else the
// sample's; one the counts refuse is widened on the side they name: to the
// sure bound where there is one (then it holds the median), else by twice
// its width.
bool bracket_sign(const Window& w, double m, Track& t, double low, double high, const Reach& sure,
                  int& sign) {
    for (int tries = 0; tries < kTries && low <= high && std::isfinite(high - low); ++tries) {
        const Step s = band_balance(w, m, low, high);
        if (s.found == Step::signed_) {
            if (tries == 0 && s.inside && high > low) t.density = double(s.inside) / (high - low);
            t.known = true;
            t.m = m;
            t.med = s.med;
            t.exact = s.exact;
            sign = s.sign;
            return true;
        }
        if (s.found == Step::unordered) return false;
        // Widened, not moved: with an even count the two middle residuals
        // may lie either side of an edge.
        const double width = high - low;
        if (s.found == Step::below)
            low = std::isfinite(sure.low) && sure.low < low ? sure.low : low - 2 * width;
        else
            high = std::isfinite(sure.high) && sure.high > high ? sure.high : high + 2 * width;
    }
    return false;
}

int predicted_sign(const Window& w, double m, Track& t) {
    const double span = w.n[w.count - 1];
    int sign = 0;
    if (t.known) {
        const double dm = m - t.m, move = std::fabs(dm) * span;
        const double center = t.med - dm * (span / 2);
        double h = std::max(t.density > 0 ? kRanks / t.density : 0.0, kMoveShare * move);
        // From a selected median the new one is within the movement itself.
        Reach sure;
        if (t.exact) {
            const double slack = w.reach * (2.0 + std::fabs(m)) * 0x1p-40;
            h = std::min(h, move / 2 + slack);
            sure = {center - move / 2 - slack, center + move / 2 + slack};
        }
        if (bracket_sign(w, m, t, center - h, center + h, sure, sign)) return sign;
    }
    double low, high;
    sample_bracket(w, m, low, high);
    if (bracket_sign(w, m, t, low, high, Reach{}, sign)) return sign;
    return sign_of(whole_balance(w, m));
}

}  // namespace

namespace brellix {

ClockSelection g_clock_selection = ClockSelection::predicted;
ClockLanes g_clock_lanes = ClockLanes::avx512;
bool g_clock_blocks = true;

// Median of values, reordering them.
double median_in_place(double* v, size_t n) {
    if (Ranked r; ranked_fast(v, n, n / 2, r)) return n % 2 ? r.at : (r.below + r.at) / 2.0;
    double* mid = v + n / 2;
    std::nth_element(v, mid, v + n);
    if (n % 2) return *mid;
    const double below = *std::max_element(v, mid);
    return (below + *mid) / 2.0;
}

// counts: n as whole, non-negative counts (at most 2^30 each, their sum
// weight within 2^53, every |x| and n at most reach), for the early
// decisions and the integer balance; null where n is not such, without the
// memory, or on the whole selection (the tests' reference road), where the
// balance is summed in doubles as it always was.
double slope_min_deviation(const double* x, const double* n, const int64_t* counts, int64_t weight,
                           double reach, double* work, size_t count, double nominal) {
    Buf<uint32_t> band;
    if (counts && g_clock_selection == ClockSelection::predicted && count >= kBracketFrom)
        band = alloc_buf<uint32_t>(count);
    Window w{x, n, work, count, counts, weight, reach, band.get()};
    Blocks blocks;
    if (w.band && g_clock_blocks && blocks.take(w, nominal)) w.blocks = &blocks;
    // The predicted road carries what each step learnt to the next, and
    // answers a slope met before (the first bisection step is often the
    // nominal slope again) from memory.
    Track track;
    struct Seen {
        double m, d;
    };
    std::array<Seen, 8> seen;
    size_t seenCount = 0;
    const auto balance_at = [&](double m) {
        if (!w.band) return deviation_balance(w, m);
        for (size_t i = 0; i < std::min(seenCount, seen.size()); ++i)
            if (seen[i].m == m) return seen[i].d;
        const double d = predicted_sign(w, m, track);
        seen[seenCount++ % seen.size()] = {m, d};
        return d;
    };
    double lower = nominal, upper = nominal;
    double dl = balance_at(lower);
    double du = dl;
    for (int r = 0; r < kMaxRounds && sign_of(dl) * sign_of(du) > 0; ++r) {
        lower -= 0.03;
        upper += 0.03;
        dl = balance_at(lower);
        du = balance_at(upper);
    }
    // Balanced at the nominal slope already: there is nothing to bisect.
    if (lower == upper) return nominal;
    double mid = nominal;
    for (int r = 0; r < kMaxRounds && upper - lower >= 1e-6; ++r) {
        mid = (lower + upper) / 2.0;
        const double dm = balance_at(mid);
        if (sign_of(dm) * sign_of(dl) > 0) {
            lower = mid;
            dl = dm;
        } else {
            upper = mid;
        }
    }
    return mid;
}

}  // namespace brellix
