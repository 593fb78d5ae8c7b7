// The band and mask test, margin bins, template information.
#include "internal.hpp"

#include <algorithm>
#include <limits>

#include <immintrin.h>

using namespace brellix;

namespace {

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

}  // namespace

namespace brellix {

bool g_eye_window_reference = false;
ClockLanes g_eye_lanes = ClockLanes::avx512;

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
    if (lanes_within(g_eye_lanes) == ClockLanes::avx512 && (evenBins || !binning)) {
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
