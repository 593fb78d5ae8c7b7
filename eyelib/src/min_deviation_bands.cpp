// The predicted road's band passes: residuals of a window counted against
// a bracket and the band between its sure limits gathered, in lanes chosen
// at run time, with whole blocks of crossings beyond the limits counted from
// their bounds.
#include "min_deviation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <immintrin.h>

namespace brellix::min_dev {

namespace {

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

}  // namespace

bool Blocks::take(const Window& w, double nominal) {
    count = (w.count + kBlock - 1) / kBlock;
    low = alloc_buf<double>(count);
    high = alloc_buf<double>(count);
    nLow = alloc_buf<double>(count);
    nHigh = alloc_buf<double>(count);
    weight = alloc_buf<int64_t>(count);
    if (!low || !high || !nLow || !nHigh || !weight) return false;
    s = nominal;
    // The passes' lanes, as far as the test hook allows.
    switch (lanes_within(g_clock_lanes)) {
        case ClockLanes::avx512: fill_blocks_avx512(*this, w); break;
        case ClockLanes::avx2: fill_blocks_avx2(*this, w); break;
        case ClockLanes::baseline: fill_blocks_baseline(*this, w); break;
    }
    // Bounds that overflowed prove nothing.
    for (size_t k = 0; k < count; ++k)
        if (!std::isfinite(low[k]) || !std::isfinite(high[k])) return false;
    return true;
}

namespace {

// The widest lanes the processor has, as far as the test hook allows.
Band lanes_pass(const Window& w, double m, const Limits& l, size_t begin, size_t end) {
    switch (lanes_within(g_clock_lanes)) {
        case ClockLanes::avx512: return band_avx512(w, m, l, begin, end);
        case ClockLanes::avx2: return band_avx2(w, m, l, begin, end);
        case ClockLanes::baseline: break;
    }
    return band_baseline(w, m, l, begin, end);
}

}  // namespace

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

}  // namespace brellix::min_dev
