// Eye folding: each unit interval's samples as points of the transition or
// the non-transition eye, and the eyes' voltage extremes.
#include "internal.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

#include <immintrin.h>

using namespace brellix;

namespace {

// Below this many samples per unit interval the fold would take unbounded
// steps (or none at all once u + v == u).
constexpr double kMinFoldUI = 1e-3;

// Whether a crossing lies within half a unit interval of the boundary u.
// The search index only moves forward over one diagram.
struct TransitionFinder {
    const double* x;
    uint32_t count;  // at least 3
    uint32_t search = 0;

    bool near(double u, double v) {
        uint32_t idx = search;
        while (idx < count && x[idx] < u) ++idx;
        bool near = idx < count && (x[idx] - u) / v < 0.5;
        search = std::max(search, idx >= 2 ? idx - 2 : 0u);
        const uint32_t from = std::min(search, count - 3);
        const double prev = u - v;
        for (uint32_t j = from; j < from + 3; ++j) {
            const double r = (x[j] - prev) / v;
            if (x[j] > prev && r > 0.5 && r <= 1.0) near = true;
        }
        return near;
    }
};

// high = std::max(high, s) and low = std::min(low, s) for each s of the n
// samples in turn. Four lanes find the same values: an extreme that is not
// zero has one bit pattern whatever the order (a NaN never wins), while a
// zero's sign is that of the first zero met, so a zero takes the samples in
// turn again.
void extremes(const float* s, uint64_t n, float& high, float& low) {
    using Quad = float __attribute__((vector_size(16)));
    const float h0 = high, l0 = low;
    Quad hv = {h0, h0, h0, h0}, lv = {l0, l0, l0, l0};
    uint64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        Quad q;
        std::memcpy(&q, s + j, sizeof q);
        hv = hv < q ? q : hv;
        lv = q < lv ? q : lv;
    }
    float hi = hv[0], lo = lv[0];
    for (int k = 1; k < 4; ++k) {
        hi = std::max(hi, hv[k]);
        lo = std::min(lo, lv[k]);
    }
    for (; j < n; ++j) {
        hi = std::max(hi, s[j]);
        lo = std::min(lo, s[j]);
    }
    if (hi == 0.0f) {
        hi = h0;
        for (j = 0; j < n; ++j) hi = std::max(hi, s[j]);
    }
    if (lo == 0.0f) {
        lo = l0;
        for (j = 0; j < n; ++j) lo = std::min(lo, s[j]);
    }
    high = hi;
    low = lo;
}

// The span's points from sample `from` up to `stop`, as far as the eye has
// room, and their samples' extremes; returns the number of points.
uint64_t append_points(FoldedEye& eye, const float* y, uint64_t from, uint64_t stop, double u,
                       double v, float& high, float& low) {
    const uint64_t n = std::min<uint64_t>(stop - from, eye.capacity - eye.count);
    double* px = eye.x + eye.count;
    float* py = eye.y + eye.count;
    // Positions two at a time: the lanes hold sample indices, exact as
    // doubles, and each lane rounds as (m - u) / v alone does.
    using Pair = double __attribute__((vector_size(16)));
    Pair m = {double(from), double(from) + 1.0};
    uint64_t j = 0;
    for (; j + 2 <= n; j += 2, m += 2.0) {
        const Pair at = (m - u) / v;
        std::memcpy(px + j, &at, sizeof at);
    }
    if (j < n) px[j] = (m[0] - u) / v;
    std::copy_n(y + from, n, py);
    extremes(py, n, high, low);
    if (eye.sample)
        for (uint64_t j = 0; j < n; ++j) eye.sample[eye.count + j] = uint32_t(from + j);
    eye.count += uint32_t(n);
    return n;
}

// append_points in AVX-512 lanes: positions eight at a time, indices and
// extremes sixteen, the span's last few in masked lanes. The extremes'
// lanes meet pairwise in the order-free way of extremes(): no NaN enters a
// lane, so a result that is not zero has one bit pattern whichever lanes
// meet first, and a zero takes the samples in turn again.
[[gnu::target("avx512f")]] uint64_t append_points_avx512(FoldedEye& eye, const float* y,
                                                         uint64_t from, uint64_t stop, double u,
                                                         double v, float& high, float& low) {
    const uint64_t n = std::min<uint64_t>(stop - from, eye.capacity - eye.count);
    double* px = eye.x + eye.count;
    const float* s = y + from;
    const auto lanes8 = [&](uint64_t j) {
        return n - j >= 8 ? __mmask8(0xFF) : __mmask8((1u << (n - j)) - 1);
    };
    const auto lanes16 = [&](uint64_t j) {
        return n - j >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - j)) - 1);
    };
    // Sample indices are exact as doubles; each lane rounds as (m - u) / v.
    __m512d m = _mm512_add_pd(_mm512_set1_pd(double(from)),
                              _mm512_setr_pd(0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0));
    const __m512d vu = _mm512_set1_pd(u), vv = _mm512_set1_pd(v), eight = _mm512_set1_pd(8.0);
    for (uint64_t j = 0; j < n; j += 8, m = _mm512_add_pd(m, eight))
        _mm512_mask_storeu_pd(px + j, lanes8(j), _mm512_div_pd(_mm512_sub_pd(m, vu), vv));
    std::copy_n(s, n, eye.y + eye.count);
    __m512 hv = _mm512_set1_ps(high), lv = _mm512_set1_ps(low);
    for (uint64_t j = 0; j < n; j += 16) {
        const __mmask16 in = lanes16(j);
        const __m512 q = _mm512_maskz_loadu_ps(in, s + j);
        hv = _mm512_mask_mov_ps(hv, _mm512_mask_cmp_ps_mask(in, hv, q, _CMP_LT_OQ), q);
        lv = _mm512_mask_mov_ps(lv, _mm512_mask_cmp_ps_mask(in, q, lv, _CMP_LT_OQ), q);
    }
    // Halves, quarters, pairs and neighbours meet in turn (straight code:
    // a lambda would not take the function's lanes; every lane written, as
    // the unmasked forms leave GCC 12 warning of undefined sources).
    const __mmask16 all = 0xFFFF;
    __m512 h = _mm512_maskz_shuffle_f32x4(all, hv, hv, 0x4E),
           l = _mm512_maskz_shuffle_f32x4(all, lv, lv, 0x4E);
    hv = _mm512_mask_mov_ps(hv, _mm512_cmp_ps_mask(hv, h, _CMP_LT_OQ), h);
    lv = _mm512_mask_mov_ps(lv, _mm512_cmp_ps_mask(l, lv, _CMP_LT_OQ), l);
    h = _mm512_maskz_shuffle_f32x4(all, hv, hv, 0xB1);
    l = _mm512_maskz_shuffle_f32x4(all, lv, lv, 0xB1);
    hv = _mm512_mask_mov_ps(hv, _mm512_cmp_ps_mask(hv, h, _CMP_LT_OQ), h);
    lv = _mm512_mask_mov_ps(lv, _mm512_cmp_ps_mask(l, lv, _CMP_LT_OQ), l);
    h = _mm512_maskz_permute_ps(all, hv, 0x4E);
    l = _mm512_maskz_permute_ps(all, lv, 0x4E);
    hv = _mm512_mask_mov_ps(hv, _mm512_cmp_ps_mask(hv, h, _CMP_LT_OQ), h);
    lv = _mm512_mask_mov_ps(lv, _mm512_cmp_ps_mask(l, lv, _CMP_LT_OQ), l);
    h = _mm512_maskz_permute_ps(all, hv, 0xB1);
    l = _mm512_maskz_permute_ps(all, lv, 0xB1);
    hv = _mm512_mask_mov_ps(hv, _mm512_cmp_ps_mask(hv, h, _CMP_LT_OQ), h);
    lv = _mm512_mask_mov_ps(lv, _mm512_cmp_ps_mask(l, lv, _CMP_LT_OQ), l);
    float hi = _mm512_cvtss_f32(hv), lo = _mm512_cvtss_f32(lv);
    if (hi == 0.0f) {
        hi = high;
        for (uint64_t j = 0; j < n; ++j) hi = std::max(hi, s[j]);
    }
    if (lo == 0.0f) {
        lo = low;
        for (uint64_t j = 0; j < n; ++j) lo = std::min(lo, s[j]);
    }
    high = hi;
    low = lo;
    if (eye.sample) {
        __m512i index = _mm512_add_epi32(
            _mm512_set1_epi32(int(uint32_t(from))),
            _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        for (uint64_t j = 0; j < n; j += 16, index = _mm512_add_epi32(index, _mm512_set1_epi32(16)))
            _mm512_mask_storeu_epi32(eye.sample + eye.count + j, lanes16(j), index);
    }
    eye.count += uint32_t(n);
    return n;
}

}  // namespace

namespace brellix {

bool g_fold_search_from_start = false;

namespace {

// The reference form of one span, sample by sample as the fold was first
// written; kept for the tests that hold the counted form to it.
void fold_span_by_sample(const float* y, uint64_t cursor, double spanEnd, double u, double v,
                         FoldedEye* to, float& high, float& low) {
    for (uint64_t m = cursor; double(m) < spanEnd; ++m) {
        const float s = y[m];
        if (to && to->count < to->capacity) {
            to->x[to->count] = (double(m) - u) / v;
            to->y[to->count] = s;
            if (to->sample) to->sample[to->count] = uint32_t(m);
            ++to->count;
        }
        high = std::max(high, s);
        low = std::min(low, s);
    }
}

}  // namespace

void reset_voltages(BrellixEyeVoltages& v) { v = BrellixEyeVoltages{1e7f, 0.0f, 1e6f, 0.0f}; }

BrellixStatus fold_eyes(const BrellixWaveform& wave, uint32_t crossingCount,
                        const double* crossings, uint32_t clockCount, const double* clock,
                        uint32_t start, uint32_t end, double offset, double pre, double post,
                        BrellixEyeVoltages& volts, FoldedEye* nearEye, FoldedEye* farEye) {
    reset_voltages(volts);
    if (nearEye) nearEye->count = 0;
    if (farEye) farEye->count = 0;
    const double* first = std::lower_bound(crossings, crossings + crossingCount, double(start));
    if (first >= crossings + crossingCount - 1) return Brellix_ERR_PARAM;
    double u = *first;
    uint32_t k = 0;  // clock interval clock[k-1]..clock[k]
    double v;
    if (clockCount) {
        // The first interval also serves a crossing before the first edge.
        k = std::max<uint32_t>(1, uint32_t(std::upper_bound(clock, clock + clockCount, u) - clock));
        if (k >= clockCount) return Brellix_ERR_PARAM;
        // Past the clock's end its last interval repeats: it must step.
        const double last = clock[clockCount - 1] - clock[clockCount - 2];
        if (!std::isfinite(last) || last < kMinFoldUI) return Brellix_ERR_PARAM;
        v = clock[k] - clock[k - 1];
    } else {
        v = clock[0] / wave.dSampleInterval;
    }
    if (!std::isfinite(v) || v < kMinFoldUI) return Brellix_ERR_PARAM;
    if (!clockCount) {
        // With one clock value only the offset's phase in the unit interval
        // and the side of the range it puts the first boundary on count: a
        // far offset becomes its exact remainder (fmod), kept on that side,
        // so u never lies where adding a unit interval no longer moves it.
        const double r = std::fmod(offset, v);
        if (u - offset - v > double(start))
            offset = r - 2.0 * v;
        else if (u - offset + v + post * v < double(start))
            offset = r + std::ceil((u - double(start)) / v + 2.0 + post) * v;
    }
    u -= offset;
    const double lo = double(start);
    if (clockCount) {
        while (k >= 2 && u - (clock[k - 1] - clock[k - 2]) > lo) {
            --k;
            v = clock[k] - clock[k - 1];
            u -= v;
        }
    } else if (u - v > lo) {
        u -= std::ceil((u - lo) / v - 1.0) * v;
        while (u - v > lo) u -= v;
        while (u <= lo) u += v;
    }
    // Unit intervals wholly before the range add nothing: skip them, one
    // clock interval at a time while the clock lasts, then all at once (an
    // offset far beyond the record would otherwise take as many steps).
    if (clockCount)
        while (k + 1 < clockCount && u + v + post * v < lo) {
            u += v;
            ++k;
            v = clock[k] - clock[k - 1];
        }
    if (u + v + post * v < lo) u += std::floor((lo - u) / v - 1.0 - post) * v;

    // The transition search resumes two crossings before the first boundary,
    // where a search from crossing 0 would have moved it: the same answers
    // without a pass over every earlier crossing in every window.
    TransitionFinder finder{crossings, crossingCount};
    if (!g_fold_search_from_start) {
        const uint32_t at =
            uint32_t(std::lower_bound(crossings, crossings + crossingCount, u) - crossings);
        finder.search = at >= 2 ? at - 2 : 0;
    }
    const float* y = wave.pfData;
    const bool wide = lanes_within(g_eye_lanes) == ClockLanes::avx512;
    uint64_t cursor = start;
    while (u + v + post * v < double(end)) {
        const double spanStart = u - pre * v, spanEnd = u + v + post * v;
        if (spanStart > double(cursor)) cursor = uint64_t(std::ceil(spanStart));
        const bool near = finder.near(u, v);
        FoldedEye* to = near ? nearEye : farEye;
        float& high = near ? volts.fTransitionMax : volts.fNonTransitionMax;
        float& low = near ? volts.fTransitionMin : volts.fNonTransitionMin;
        if (g_eye_window_reference) {
            fold_span_by_sample(y, cursor, spanEnd, u, v, to, high, low);
        } else {
            // The span's samples are those below its end: a count known
            // before the loop.
            const uint64_t stop = spanEnd > double(cursor) ? uint64_t(std::ceil(spanEnd)) : cursor;
            // A sample that is not finite is a point like any other, for
            // the band and mask test to judge; a NaN is never an extreme.
            uint64_t m = cursor;
            if (to)
                m += wide ? append_points_avx512(*to, y, cursor, stop, u, v, high, low)
                          : append_points(*to, y, cursor, stop, u, v, high, low);
            for (; m < stop; ++m) {
                high = std::max(high, y[m]);
                low = std::min(low, y[m]);
            }
        }
        u += v;
        if (clockCount && k + 1 < clockCount) {
            ++k;
            v = clock[k] - clock[k - 1];
        }
    }
    return Brellix_SUCCESS;
}

BrellixStatus fold_eye(int32_t eyeType, const BrellixWaveform& wave, uint32_t crossingCount,
                       const double* crossings, uint32_t clockCount, const double* clock,
                       uint32_t start, uint32_t end, double offset, double pre, double post,
                       FoldedEye& eye) {
    const bool all = eyeType == EYE_BITS_ALL;
    FoldedEye* nearEye = all || eyeType == EYE_BITS_TRANSITION ? &eye : nullptr;
    FoldedEye* farEye = all || eyeType == EYE_BITS_NON_TRANSITION ? &eye : nullptr;
    eye.count = 0;
    return fold_eyes(wave, crossingCount, crossings, clockCount, clock, start, end, offset, pre,
                     post, eye.volts, nearEye, farEye);
}

}  // namespace brellix

extern "C" {

BrellixStatus Brellix_SINGLE_DIAGRAM(int32_t eyeType, BrellixWaveform wave, uint32_t crossingCount,
                                     const double* crossings, uint32_t clockCount,
                                     const double* clock, uint32_t start, uint32_t end,
                                     double offset, double preFraction, double postFraction,
                                     BrellixEyeVoltages* outVoltages, BrellixEyePoints* outPoints,
                                     BrellixHandle* outHandle) {
    if (!outVoltages || !outPoints || !outHandle) return Brellix_ERR_PARAM;
    reset_voltages(*outVoltages);
    *outPoints = BrellixEyePoints{};
    *outHandle = 0;
    auto fraction_ok = [](double f) { return f >= 0.0 && f <= 1.0; };
    if (!positive_finite(wave.dSampleInterval) || !clock || !wave.pfData || !crossings ||
        crossingCount < 3 || start >= end || end >= wave.ulNumSamples ||
        !fraction_ok(preFraction) || !fraction_ok(postFraction) || !std::isfinite(offset))
        return Brellix_ERR_PARAM;
    if (!positive_finite(clock[0]) ||
        !std::is_sorted(clock, clock + clockCount, std::less_equal<>()))
        return Brellix_ERR_PARAM;
    const uint64_t capacity = fold_capacity(start, end);
    HandleBlock block;
    if (BrellixStatus st = block.allocate(capacity * (sizeof(double) + sizeof(float)))) return st;
    FoldedEye eye;
    eye.x = block.as<double>();
    eye.y = reinterpret_cast<float*>(eye.x + capacity);
    eye.capacity = capacity;
    if (BrellixStatus st = fold_eye(eyeType, wave, crossingCount, crossings, clockCount, clock,
                                    start, end, offset, preFraction, postFraction, eye))
        return st;
    *outVoltages = eye.volts;
    *outPoints = BrellixEyePoints{eye.count, eye.x, eye.y};
    *outHandle = block.release();
    return Brellix_SUCCESS;
}

}  // extern "C"
