// Eye folding, band and mask test, margin bins, template information.
#include "internal.hpp"

#include "platform/cpu.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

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

bool point_in_mask(const BrellixTemplate& mask, const BrellixTemplateInfo& info, double x,
                   double y) {
    if (x < info.dMinX || x > info.dMaxX || y < info.fMinY || y > info.fMaxY) return false;
    const uint32_t n = mask.ulCount;
    int last = -1;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = (i + 1) % n;
        const double x0 = mask.pdX[i], x1 = mask.pdX[j], y0 = mask.pfY[i], y1 = mask.pfY[j];
        if (x >= std::min(x0, x1) && x <= std::max(x0, x1) && y >= std::min(y0, y1) &&
            y <= std::max(y0, y1))
            last = int(i);
    }
    if (last < 0) return true;
    const uint32_t endVertex = (uint32_t(last) + 1) % n;
    const double toEnd = (mask.pfY[endVertex] - y) / (mask.pdX[endVertex] - x);
    return toEnd > info.adSlope[last];
}

// The first bin whose edge, summed up one width at a time, is at or above x;
// -1 past the last bin.
int summed_bin(double width, double x) {
    double edge = 0.0;
    for (int i = 0; i < EYE_MARGIN_BIN_COUNT; ++i, edge += width)
        if (x <= edge) return i;
    return -1;
}

// The mask edge a point's margin is measured from: the vertex it starts at
// and the index of its slope, by the point's region (0 up to vertex 1's
// position, 1 up to vertex 2's, 2 beyond) and side.
struct MarginEdge {
    int vertex, slope;
};
MarginEdge margin_edge(uint32_t vertexCount, int region, bool up) {
    static constexpr MarginEdge kFour[3][2] = {
        {{0, 0}, {3, 3}}, {{1, 1}, {2, 2}}, {{2, 2}, {3, 2}}};
    static constexpr MarginEdge kSix[3][2] = {{{0, 0}, {5, 5}}, {{1, 1}, {4, 4}}, {{2, 2}, {3, 3}}};
    return (vertexCount == 4 ? kFour : kSix)[region][up ? 0 : 1];
}

int margin_region(const double* vx, double x) { return x <= vx[1] ? 0 : x <= vx[2] ? 1 : 2; }

// A point's margin, when it is the bin's closest yet.
void take_margin(BrellixMarginBins& bins, int bin, bool up, float margin) {
    if (up) {
        if (margin < bins.afUpperMargin[bin]) {
            bins.afUpperMargin[bin] = margin;
            bins.fSmallestUpperMargin = std::min(bins.fSmallestUpperMargin, margin);
        }
    } else if (margin > bins.afLowerMargin[bin]) {
        bins.afLowerMargin[bin] = margin;
        bins.fLargestLowerMargin = std::max(bins.fLargestLowerMargin, margin);
    }
}

// Height of the point above the mask edge that faces it; points at exactly
// 0 V count on the upper side (edge and bins alike).
void margin_bin_update(const BrellixTemplate& mask, const BrellixTemplateInfo& info,
                       BrellixMarginBins& bins, double x, double y) {
    if (x < 0.0 || x > 1.0) return;
    const bool up = y >= 0.0;
    const MarginEdge e = margin_edge(mask.ulCount, margin_region(mask.pdX, x), up);
    const int bin = summed_bin(bins.dBinWidth, x);
    if (bin < 0) return;  // past the last bin
    const float margin =
        float(y - (mask.pfY[e.vertex] + (x - mask.pdX[e.vertex]) * info.adSlope[e.slope]));
    take_margin(bins, bin, up, margin);
}

int32_t clamped_count(int64_t total) {
    return int32_t(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
}

bool template_usable(const BrellixTemplate& mask) {
    return (mask.ulCount == 4 || mask.ulCount == 6) && mask.pdX && mask.pfY;
}

// What every point of one test needs of the mask and the bins, worked out
// once per call: each edge's box, and the bins' edges as the bin search sums
// them.
struct MaskGeometry {
    const BrellixTemplate& mask;
    const BrellixTemplateInfo& info;
    double boxX0[EYE_TEMPLATE_MAX_POINTS], boxX1[EYE_TEMPLATE_MAX_POINTS];
    double boxY0[EYE_TEMPLATE_MAX_POINTS], boxY1[EYE_TEMPLATE_MAX_POINTS];
    // The edge each side and region measures margins from: a vertex and
    // the edge's slope. The region is looked up by cuts, (x > vertex 1's
    // position) + 2 (x > vertex 2's): margin_region's answer without a
    // branch on the point, whatever order the two positions come in.
    struct MarginLine {
        double x, y, slope;
    } lines[2][4];
    double binEdge[EYE_MARGIN_BIN_COUNT];
    double binBelow[EYE_MARGIN_BIN_COUNT];  // the edge below each bin's positions
    double binWidth = 0.0, binsPerUnit = 0.0;
    bool binsEven = false;  // positive finite width: edges ascend

    MaskGeometry(const BrellixTemplate& m, const BrellixTemplateInfo& i,
                 const BrellixMarginBins* bins)
        : mask(m), info(i) {
        const uint32_t n = mask.ulCount;
        for (uint32_t e = 0; e < n; ++e) {
            const uint32_t j = (e + 1) % n;
            const double x0 = mask.pdX[e], x1 = mask.pdX[j], y0 = mask.pfY[e], y1 = mask.pfY[j];
            boxX0[e] = std::min(x0, x1);
            boxX1[e] = std::max(x0, x1);
            boxY0[e] = std::min(y0, y1);
            boxY1[e] = std::max(y0, y1);
        }
        static constexpr int kRegionOfCuts[4] = {0, 1, 0, 2};
        for (int side = 0; side < 2; ++side)
            for (int cuts = 0; cuts < 4; ++cuts) {
                const MarginEdge e = margin_edge(n, kRegionOfCuts[cuts], side == 0);
                lines[side][cuts] = {mask.pdX[e.vertex], mask.pfY[e.vertex],
                                     info.adSlope[e.slope]};
            }
        if (bins) {
            binWidth = bins->dBinWidth;
            binsEven = std::isfinite(binWidth) && binWidth > 0.0;
            binsPerUnit = binsEven ? 1.0 / binWidth : 0.0;
            double edge = 0.0;
            for (int b = 0; b < EYE_MARGIN_BIN_COUNT; ++b, edge += binWidth) {
                binBelow[b] = b ? binEdge[b - 1] : -std::numeric_limits<double>::infinity();
                binEdge[b] = edge;
            }
        }
    }

    // point_in_mask's answer: the last edge whose box holds the point is the
    // first found from the end.
    bool in_mask(double x, double y) const {
        if (x < info.dMinX || x > info.dMaxX || y < info.fMinY || y > info.fMaxY) return false;
        return in_edges(x, y);
    }

    // in_mask for a point already within the mask's box.
    bool in_edges(double x, double y) const {
        const uint32_t n = mask.ulCount;
        for (uint32_t e = n; e-- > 0;) {
            if (x >= boxX0[e] && x <= boxX1[e] && y >= boxY0[e] && y <= boxY1[e]) {
                const uint32_t endVertex = (e + 1) % n;
                const double toEnd = (mask.pfY[endVertex] - y) / (mask.pdX[endVertex] - x);
                return toEnd > info.adSlope[e];
            }
        }
        return true;
    }

    // A bin near x's bin for x within 0 to 1, where bins are even; 1 to 99
    // for any x at or above 0 (a NaN guess is the last bin).
    int bin_guess(double x) const {
        constexpr double kLast = EYE_MARGIN_BIN_COUNT - 1;
        const double g = x * binsPerUnit + 1.0;
        return int(g < kLast ? g : kLast);
    }

    // The first bin whose summed edge is at or above x (-1: none), for x at
    // or above 0: guessed from x / width, then settled on the summed edges.
    int bin_of(double x) const {
        if (!binsEven) return summed_bin(binWidth, x);
        const double guess = x * binsPerUnit + 1.0;
        int b = guess < double(EYE_MARGIN_BIN_COUNT) ? int(guess) : EYE_MARGIN_BIN_COUNT;
        while (b > 0 && x <= binEdge[b - 1]) --b;
        while (b < EYE_MARGIN_BIN_COUNT && !(x <= binEdge[b])) ++b;
        return b < EYE_MARGIN_BIN_COUNT ? b : -1;
    }
};

// What the combined test's filter compares each point with: the band, the
// mask's box, and (with even bins) the margin edges, the bins' edges and the
// margins held so far.
struct PointFilter {
    double upper, lower, minX, maxX, minY, maxY;
    bool binning;  // even bins, enabled
    double vx1, vx2, binsPerUnit;
    const double *binBelow, *binEdge;
    const float *heldUpper = nullptr, *heldLower = nullptr;
    double lineX[8], lineY[8], lineSlope[8];  // by side * 4 + cuts

    PointFilter(const MaskGeometry& g, float bandUpper, float bandLower, bool evenBins,
                const BrellixMarginBins* bins)
        : upper(bandUpper),
          lower(bandLower),
          minX(g.info.dMinX),
          maxX(g.info.dMaxX),
          minY(g.info.fMinY),
          maxY(g.info.fMaxY),
          binning(evenBins),
          vx1(g.mask.pdX[1]),
          vx2(g.mask.pdX[2]),
          binsPerUnit(g.binsPerUnit),
          binBelow(g.binBelow),
          binEdge(g.binEdge) {
        if (bins) {
            heldUpper = bins->afUpperMargin;
            heldLower = bins->afLowerMargin;
        }
        for (int line = 0; line < 8; ++line) {
            const MaskGeometry::MarginLine& l = g.lines[line / 4][line % 4];
            lineX[line] = l.x;
            lineY[line] = l.y;
            lineSlope[line] = l.slope;
        }
    }
};

// Bins a point within the unit interval can guess that the filter holds in
// its registers; with more, every binned point is checked.
constexpr int kFilterBins = 16;

// The points from begin to end whose check can change anything (a band hit,
// a point within the mask's box, a margin closer than its guessed bin's or a
// guess that is not its bin), eight a step; their indices go to out in
// order. Every other point's check does nothing: a margin that is not closer
// than the bin's held one stays so while the held one only tightens. Each
// lane computes the margin and the guess as the check does; floats are
// compared as the doubles they convert to exactly. The held margins are
// those at the call: checks made later only tighten them.
[[gnu::target("avx512f")]] uint32_t filter_points_avx512(const PointFilter& f, const double* px,
                                                         const float* py, uint32_t begin,
                                                         uint32_t end, uint32_t* out) {
    // Every lane written (the unmasked forms leave GCC 12 warning of
    // undefined sources).
    const __mmask8 all = 0xFF;
    const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
    const __m512d upper = _mm512_set1_pd(f.upper), lower = _mm512_set1_pd(f.lower);
    const __m512d minX = _mm512_set1_pd(f.minX), maxX = _mm512_set1_pd(f.maxX);
    const __m512d minY = _mm512_set1_pd(f.minY), maxY = _mm512_set1_pd(f.maxY);
    const __m512d vx1 = _mm512_set1_pd(f.vx1), vx2 = _mm512_set1_pd(f.vx2);
    const __m512d perUnit = _mm512_set1_pd(f.binsPerUnit);
    // A guess and the held margins and edges of the bins it can name, two
    // registers of eight each.
    const bool fewBins = f.binning && f.binsPerUnit + 1.0 < double(kFilterBins);
    __m512d heldUpper[2], heldLower[2], binBelow[2], binEdge[2];
    for (int half = 0; fewBins && half < 2; ++half) {
        heldUpper[half] = _mm512_maskz_cvtps_pd(all, _mm256_loadu_ps(f.heldUpper + 8 * half));
        heldLower[half] = _mm512_maskz_cvtps_pd(all, _mm256_loadu_ps(f.heldLower + 8 * half));
        binBelow[half] = _mm512_loadu_pd(f.binBelow + 8 * half);
        binEdge[half] = _mm512_loadu_pd(f.binEdge + 8 * half);
    }
    const __m512d lineX = _mm512_loadu_pd(f.lineX), lineY = _mm512_loadu_pd(f.lineY),
                  lineSlope = _mm512_loadu_pd(f.lineSlope);
    const __m512i cut1 = _mm512_set1_epi64(1), cut2 = _mm512_set1_epi64(2),
                  lowerSide = _mm512_set1_epi64(4);
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    uint32_t kept = 0;
    for (uint32_t i = begin; i < end; i += 8) {
        const __mmask8 lanes = end - i >= 8 ? __mmask8(0xFF) : __mmask8((1u << (end - i)) - 1);
        const __m512d x = _mm512_maskz_loadu_pd(lanes, px + i);
        const __m256i within =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(int(std::min(end - i, 8u))), iota);
        const __m512d y = _mm512_maskz_cvtps_pd(all, _mm256_maskload_ps(py + i, within));
        const __mmask8 unit = _mm512_mask_cmp_pd_mask(
            _mm512_mask_cmp_pd_mask(lanes, x, zero, _CMP_GE_OQ), x, one, _CMP_LE_OQ);
        const __mmask8 band = unit & (_mm512_cmp_pd_mask(y, upper, _CMP_GT_OQ) |
                                      _mm512_cmp_pd_mask(y, lower, _CMP_LT_OQ));
        const __mmask8 inX = _mm512_mask_cmp_pd_mask(
            _mm512_mask_cmp_pd_mask(lanes, x, minX, _CMP_GE_OQ), x, maxX, _CMP_LE_OQ);
        // Not outside the box's voltages: a NaN is inside.
        const __mmask8 box = inX & ~(_mm512_cmp_pd_mask(y, minY, _CMP_LT_OQ) |
                                     _mm512_cmp_pd_mask(y, maxY, _CMP_GT_OQ));
        __mmask8 keep = band | box;
        const __mmask8 binned = f.binning ? __mmask8(inX & unit) : __mmask8(0);
        if (binned && !fewBins) {
            keep |= binned;
        } else if (binned) {
            const __mmask8 below = binned & ~_mm512_cmp_pd_mask(y, zero, _CMP_GE_OQ);
            __m512i line = _mm512_maskz_mov_epi64(_mm512_cmp_pd_mask(x, vx1, _CMP_GT_OQ), cut1);
            line = _mm512_mask_add_epi64(line, _mm512_cmp_pd_mask(x, vx2, _CMP_GT_OQ), line, cut2);
            line = _mm512_mask_add_epi64(line, below, line, lowerSide);
            const __m512d at = _mm512_sub_pd(x, _mm512_maskz_permutexvar_pd(all, line, lineX));
            const __m512d edge =
                _mm512_add_pd(_mm512_maskz_permutexvar_pd(all, line, lineY),
                              _mm512_mul_pd(at, _mm512_maskz_permutexvar_pd(all, line, lineSlope)));
            const __m512d margin =
                _mm512_maskz_cvtps_pd(all, _mm512_maskz_cvtpd_ps(all, _mm512_sub_pd(y, edge)));
            // The binned lanes' guess (1 to 15 within the unit interval),
            // bin 0 elsewhere.
            const __m512d g = _mm512_maskz_add_pd(binned, _mm512_mul_pd(x, perUnit), one);
            const __m512i guess =
                _mm512_maskz_cvtepi32_epi64(all, _mm512_maskz_cvttpd_epi32(all, g));
            const __m512d upperHeld =
                _mm512_maskz_permutex2var_pd(all, heldUpper[0], guess, heldUpper[1]);
            const __m512d lowerHeld =
                _mm512_maskz_permutex2var_pd(all, heldLower[0], guess, heldLower[1]);
            const __mmask8 closer = (_mm512_cmp_pd_mask(margin, upperHeld, _CMP_LT_OQ) & ~below) |
                                    (_mm512_cmp_pd_mask(margin, lowerHeld, _CMP_GT_OQ) & below);
            const __mmask8 found =
                _mm512_cmp_pd_mask(
                    x, _mm512_maskz_permutex2var_pd(all, binBelow[0], guess, binBelow[1]),
                    _CMP_GT_OQ) &
                _mm512_cmp_pd_mask(x,
                                   _mm512_maskz_permutex2var_pd(all, binEdge[0], guess, binEdge[1]),
                                   _CMP_LE_OQ);
            keep |= binned & (closer | ~found);
        }
        for (unsigned k = keep; k; k &= k - 1) out[kept++] = i + uint32_t(__builtin_ctz(k));
    }
    return kept;
}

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
bool g_eye_window_reference = false;
ClockLanes g_eye_lanes = ClockLanes::avx512;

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

void reset_margin_bins(BrellixMarginBins& bins) {
    std::fill(std::begin(bins.afUpperMargin), std::end(bins.afUpperMargin), 1e6f);
    std::fill(std::begin(bins.afLowerMargin), std::end(bins.afLowerMargin), -1e6f);
    bins.fSmallestUpperMargin = 1e6f;
    bins.fLargestLowerMargin = -1e6f;
}

void reset_results(BrellixEyeResults& r) {
    r = BrellixEyeResults{};
    r.dMinUI = r.dMinMedianPeak = r.dMinPeakPeak = r.dMinMeanPeak = 1e6;
}

void template_info(const BrellixTemplate& mask, BrellixTemplateInfo& info) {
    info = BrellixTemplateInfo{};
    const uint32_t n = std::min<uint32_t>(mask.ulCount, EYE_TEMPLATE_MAX_POINTS);
    if (n == 0) return;
    info.fMinY = *std::min_element(mask.pfY, mask.pfY + n);
    info.fMaxY = *std::max_element(mask.pfY, mask.pfY + n);
    info.dMinX = *std::min_element(mask.pdX, mask.pdX + n);
    info.dMaxX = *std::max_element(mask.pdX, mask.pdX + n);
    if (n < 2) return;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = (i + 1) % n;
        info.adSlope[i] = (double(mask.pfY[j]) - mask.pfY[i]) / (mask.pdX[j] - mask.pdX[i]);
    }
}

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
        v = clock[k] - clock[k - 1];
    } else {
        v = clock[0] / wave.dSampleInterval;
    }
    if (!std::isfinite(v) || v < kMinFoldUI) return Brellix_ERR_PARAM;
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
    } else if (u + v + post * v < lo) {
        // Unit intervals wholly before the range add nothing: skip them.
        u += std::floor((lo - u) / v - 1.0 - post) * v;
    }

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
    static const bool wide = platform::cpu::has_avx512f();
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
                m += wide && g_eye_lanes >= ClockLanes::avx512
                         ? append_points_avx512(*to, y, cursor, stop, u, v, high, low)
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

BrellixStatus pass_fail(const BrellixEyePoints& points, const uint32_t* sample,
                        const BrellixTemplate& mask, float upper, float lower, int32_t testType,
                        const BrellixTemplateInfo* info, BrellixMarginBins* bins, int16_t& pass,
                        int32_t& violations, uint8_t* codes) {
    pass = 1;
    violations = 0;
    const bool band = testType == EYE_TEST_ALL || testType == EYE_TEST_LIMITS;
    const bool useMask = testType == EYE_TEST_ALL || testType == EYE_TEST_MASK;
    if (points.ulCount == 0) return Brellix_SUCCESS;
    if (!points.pdX || !points.pfY || (useMask && !template_usable(mask))) return Brellix_ERR_PARAM;
    BrellixTemplateInfo own;
    if (useMask && !info) {
        template_info(mask, own);
        info = &own;
    }
    auto mark = [&](uint32_t i, uint8_t code) {
        if (codes) codes[sample ? sample[i] : i] = code;
    };
    int64_t total = 0;
    for (uint32_t i = 0; i < points.ulCount; ++i) {
        const double x = points.pdX[i];
        const float y = points.pfY[i];
        if (band && x >= 0.0 && x <= 1.0) {
            if (y > upper) {
                ++total;
                mark(i, EYE_POINT_ABOVE_UPPER);
            } else if (y < lower) {
                ++total;
                mark(i, EYE_POINT_BELOW_LOWER);
            }
        }
        if (useMask && x >= info->dMinX && x <= info->dMaxX) {
            if (point_in_mask(mask, *info, x, y)) {
                ++total;
                mark(i, EYE_POINT_IN_MASK);
            }
            if (bins && bins->sEnable) margin_bin_update(mask, *info, *bins, x, y);
        }
    }
    pass = total == 0;
    violations = clamped_count(total);
    return Brellix_SUCCESS;
}

BrellixStatus band_and_mask_test(const BrellixEyePoints& points, const uint32_t* sample,
                                 const BrellixTemplate& mask, float upper, float lower,
                                 const BrellixTemplateInfo* info, BrellixMarginBins* bins,
                                 EyeTestOutcome& band, EyeTestOutcome& inMask, uint8_t* codes) {
    if (g_eye_window_reference) {
        if (BrellixStatus st = pass_fail(points, sample, mask, upper, lower, EYE_TEST_LIMITS, info,
                                         bins, band.pass, band.violations, codes))
            return st;
        return pass_fail(points, sample, mask, upper, lower, EYE_TEST_MASK, info, bins, inMask.pass,
                         inMask.violations, codes);
    }
    band = inMask = EyeTestOutcome{};
    if (points.ulCount == 0) return Brellix_SUCCESS;
    if (!points.pdX || !points.pfY || !template_usable(mask)) return Brellix_ERR_PARAM;
    BrellixTemplateInfo own;
    if (!info) {
        template_info(mask, own);
        info = &own;
    }
    const bool binning = bins && bins->sEnable;
    const MaskGeometry geometry(mask, *info, binning ? bins : nullptr);
    const double vx1 = mask.pdX[1], vx2 = mask.pdX[2];
    const double* px = points.pdX;
    const float* py = points.pfY;
    const uint32_t count = points.ulCount;
    auto code = [&](uint32_t i) -> uint8_t& { return codes[sample ? sample[i] : i]; };
    const double minX = info->dMinX, maxX = info->dMaxX;
    const float minY = info->fMinY, maxY = info->fMaxY;
    int64_t bandTotal = 0, maskTotal = 0;
    uint32_t firstHit = 0, lastHit = 0;
    const bool evenBins = binning && geometry.binsEven;
    float* const held[2] = {bins ? bins->afUpperMargin : nullptr,
                            bins ? bins->afLowerMargin : nullptr};
    const auto check = [&](uint32_t i) {
        const double x = px[i];
        const float y = py[i];
        const bool unit = x >= 0.0 && x <= 1.0;
        if (unit && (y > upper || y < lower)) {
            ++bandTotal;
            if (codes) code(i) = y > upper ? EYE_POINT_ABOVE_UPPER : EYE_POINT_BELOW_LOWER;
        }
        if (x >= minX && x <= maxX) {
            // point_in_mask's box first: most points lie above or below it
            // (a NaN is in the mask, as it lies outside no edge's box).
            if (!(y < minY || y > maxY) && geometry.in_edges(x, y)) {
                if (maskTotal++ == 0) firstHit = i;
                lastHit = i;
            }
            if (evenBins && unit) {
                // margin_bin_update, its edge from the table and its bin
                // guessed, without branches on the point: a point whose
                // guess is not its bin, or whose margin beats the guessed
                // bin's, is settled exactly.
                const int side = y >= 0.0f ? 0 : 1;
                const MaskGeometry::MarginLine& line =
                    geometry.lines[side][int(x > vx1) + 2 * int(x > vx2)];
                const float margin = float(y - (line.y + (x - line.x) * line.slope));
                const int guess = geometry.bin_guess(x);
                const float h = held[side][guess];
                const bool closer = side ? margin > h : margin < h;
                const bool found = (x > geometry.binBelow[guess]) & (x <= geometry.binEdge[guess]);
                if (closer | !found) {
                    const int bin = found ? guess : geometry.bin_of(x);
                    if (bin >= 0) take_margin(*bins, bin, side == 0, margin);
                }
            } else if (binning && unit) {
                margin_bin_update(mask, *info, *bins, x, y);
            }
        }
    };
    static const bool wide = platform::cpu::has_avx512f();
    if (wide && g_eye_lanes >= ClockLanes::avx512 && (evenBins || !binning)) {
        // Only the points the filter keeps are checked, in order.
        const PointFilter f(geometry, upper, lower, evenBins, bins);
        constexpr uint32_t kChunk = 512;
        uint32_t kept[kChunk];
        for (uint32_t from = 0; from < count; from += kChunk) {
            const uint32_t n =
                filter_points_avx512(f, px, py, from, std::min(count, from + kChunk), kept);
            for (uint32_t j = 0; j < n; ++j) check(kept[j]);
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) check(i);
    }
    // The mask's codes land after every band code, as when the mask test
    // follows the band test: a sample marked by both keeps the mask's.
    if (codes && maskTotal)
        for (uint32_t i = firstHit; i <= lastHit; ++i) {
            const double x = points.pdX[i];
            if (x >= minX && x <= maxX && geometry.in_mask(x, points.pfY[i]))
                code(i) = EYE_POINT_IN_MASK;
        }
    band = EyeTestOutcome{int16_t(bandTotal == 0), clamped_count(bandTotal)};
    inMask = EyeTestOutcome{int16_t(maskTotal == 0), clamped_count(maskTotal)};
    return Brellix_SUCCESS;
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

BrellixStatus Brellix_DIAGRAM_PASS_FAIL_EX(BrellixEyePoints points, BrellixTemplate mask,
                                           float upper, float lower, int32_t testType,
                                           const BrellixTemplateInfo* info, BrellixMarginBins* bins,
                                           int16_t* outPass, int32_t* outViolations,
                                           uint8_t* codes) {
    if (!outPass || !outViolations) return Brellix_ERR_PARAM;
    int16_t pass;
    int32_t violations;
    BrellixStatus st = pass_fail(points, nullptr, mask, upper, lower, testType, info, bins, pass,
                                 violations, codes);
    if (st == Brellix_SUCCESS) {
        *outPass = pass;
        *outViolations = violations;
    }
    return st;
}

BrellixStatus Brellix_DIAGRAM_PASS_FAIL(BrellixEyePoints points, BrellixTemplate mask, float upper,
                                        float lower, int32_t testType,
                                        const BrellixTemplateInfo* info, int16_t* outPass,
                                        int32_t* outViolations) {
    return Brellix_DIAGRAM_PASS_FAIL_EX(points, mask, upper, lower, testType, info, nullptr,
                                        outPass, outViolations, nullptr);
}

BrellixStatus Brellix_INIT_TEMPLATE_INFO_HELP(BrellixTemplate mask, BrellixTemplateInfo* outInfo) {
    if (!outInfo || mask.ulCount > EYE_TEMPLATE_MAX_POINTS ||
        (mask.ulCount && (!mask.pdX || !mask.pfY)))
        return Brellix_ERR_PARAM;
    template_info(mask, *outInfo);
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_COMPLIANCE_TEMPLATE_MARGIN_INIT(const BrellixEyeParams* params,
                                                      BrellixTemplateInfo* outTransitionInfo,
                                                      BrellixTemplateInfo* outEyeInfo,
                                                      BrellixMarginBins* firstBins,
                                                      BrellixMarginBins* secondBins,
                                                      BrellixEyeResults* outResults) {
    if (!params || !outResults) return Brellix_ERR_PARAM;
    // The point arrays are fixed at six: a larger count is read as six.
    if (outTransitionInfo)
        template_info(BrellixTemplate{params->usTransitionPointCount,
                                      const_cast<double*>(params->adTransitionX),
                                      const_cast<float*>(params->afTransitionY)},
                      *outTransitionInfo);
    if (outEyeInfo)
        template_info(
            BrellixTemplate{params->usTemplatePointCount, const_cast<double*>(params->adTemplateX),
                            const_cast<float*>(params->afTemplateY)},
            *outEyeInfo);
    if (firstBins) reset_margin_bins(*firstBins);
    if (secondBins) reset_margin_bins(*secondBins);
    reset_results(*outResults);
    return Brellix_SUCCESS;
}

}  // extern "C"
