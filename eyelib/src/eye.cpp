// Eye folding, band and mask test, margin bins, template information.
#include "internal.hpp"

#include <algorithm>
#include <functional>
#include <limits>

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

// Height of the point above the mask edge that faces it; points at exactly
// 0 V count on the upper side (edge and bins alike).
void margin_bin_update(const BrellixTemplate& mask, const BrellixTemplateInfo& info,
                       BrellixMarginBins& bins, double x, double y) {
    if (x < 0.0 || x > 1.0) return;
    const bool up = y >= 0.0;
    const double* vx = mask.pdX;
    int vertex, slope;
    if (mask.ulCount == 4) {
        if (x <= vx[1])
            vertex = up ? 0 : 3, slope = up ? 0 : 3;
        else if (x <= vx[2])
            vertex = up ? 1 : 2, slope = up ? 1 : 2;
        else
            vertex = up ? 2 : 3, slope = 2;
    } else {
        if (x <= vx[1])
            vertex = up ? 0 : 5, slope = up ? 0 : 5;
        else if (x <= vx[2])
            vertex = up ? 1 : 4, slope = up ? 1 : 4;
        else
            vertex = up ? 2 : 3, slope = up ? 2 : 3;
    }
    int bin = -1;
    double edge = 0.0;
    for (int i = 0; i < EYE_MARGIN_BIN_COUNT; ++i, edge += bins.dBinWidth) {
        if (x <= edge) {
            bin = i;
            break;
        }
    }
    if (bin < 0) return;  // past the last bin
    const float margin = float(y - (mask.pfY[vertex] + (x - vx[vertex]) * info.adSlope[slope]));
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

bool template_usable(const BrellixTemplate& mask) {
    return (mask.ulCount == 4 || mask.ulCount == 6) && mask.pdX && mask.pfY;
}

}  // namespace

namespace brellix {

bool g_fold_search_from_start = false;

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

BrellixStatus fold_eye(int32_t eyeType, const BrellixWaveform& wave, uint32_t crossingCount,
                       const double* crossings, uint32_t clockCount, const double* clock,
                       uint32_t start, uint32_t end, double offset, double pre, double post,
                       FoldedEye& eye) {
    eye.count = 0;
    reset_voltages(eye.volts);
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
    uint64_t cursor = start;
    while (u + v + post * v < double(end)) {
        const double spanStart = u - pre * v, spanEnd = u + v + post * v;
        if (spanStart > double(cursor)) cursor = uint64_t(std::ceil(spanStart));
        const bool near = finder.near(u, v);
        const bool selected = eyeType == EYE_BITS_ALL || (eyeType == EYE_BITS_TRANSITION && near) ||
                              (eyeType == EYE_BITS_NON_TRANSITION && !near);
        for (uint64_t m = cursor; double(m) < spanEnd; ++m) {
            // A sample that is not finite is a point like any other, for the
            // band and mask test to judge; a NaN is never an extreme.
            const float s = y[m];
            if (selected && eye.count < eye.capacity) {
                eye.x[eye.count] = (double(m) - u) / v;
                eye.y[eye.count] = s;
                if (eye.sample) eye.sample[eye.count] = uint32_t(m);
                ++eye.count;
            }
            if (near) {
                eye.volts.fTransitionMax = std::max(eye.volts.fTransitionMax, s);
                eye.volts.fTransitionMin = std::min(eye.volts.fTransitionMin, s);
            } else {
                eye.volts.fNonTransitionMax = std::max(eye.volts.fNonTransitionMax, s);
                eye.volts.fNonTransitionMin = std::min(eye.volts.fNonTransitionMin, s);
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
    violations = int32_t(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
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
