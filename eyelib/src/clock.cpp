// Clock recovery from crossings, time interval error, normalisation and
// jitter statistics. Positions and errors in samples.
#include "internal.hpp"

#include <algorithm>

using namespace brellix;

namespace {

constexpr int kMaxRounds = 1000000;

// Median of values, reordering them.
double median_in_place(double* v, size_t n) {
    double* mid = v + n / 2;
    std::nth_element(v, mid, v + n);
    if (n % 2) return *mid;
    const double below = *std::max_element(v, mid);
    return (below + *mid) / 2.0;
}

// Below this many residuals a whole selection is as cheap as bracketing one.
constexpr size_t kBracketFrom = 512;
constexpr size_t kSample = 128;
// Sample ranks either side of the sample's median: an evenly spaced sample of
// residuals that follow a slope ranks them closely; a miss (a few per cent of
// steps on noisy captures) costs one whole selection.
constexpr size_t kSpread = 8;

// The median of the residuals x[i] - m n[i], as median_in_place gives it over
// all of them. An evenly spaced sample brackets the middle ranks; one pass
// counts the residuals below the bracket and gathers those inside it into
// work, and only the gathered ones are selected. The order statistics are
// values of the set, so the result has the same bits whichever way they are
// found; where the bracket misses them (or a residual is unordered) the whole
// set is selected.
double residual_median(const double* x, const double* n, double* work, size_t count, double m) {
    const auto residual = [&](size_t i) { return x[i] - m * n[i]; };
    const auto whole = [&] {
        for (size_t i = 0; i < count; ++i) work[i] = residual(i);
        return median_in_place(work, count);
    };
    if (g_clock_selection == ClockSelection::whole || count < kBracketFrom) return whole();
    double sample[kSample];
    for (size_t j = 0; j < kSample; ++j) sample[j] = residual((2 * j + 1) * count / (2 * kSample));
    double* lo = sample + (kSample / 2 - kSpread);
    double* hi = sample + (kSample / 2 + kSpread);
    std::nth_element(sample, lo, sample + kSample);
    std::nth_element(lo + 1, hi, sample + kSample);
    const double low = *lo, high = *hi;
    size_t below = 0, inside = 0, above = 0;
    for (size_t i = 0; i < count; ++i) {
        const double r = residual(i);
        work[inside] = r;
        inside += (r >= low) & (r <= high);
        below += r < low;
        above += r > high;
    }
    const size_t k = count / 2, first = count % 2 ? k : k - 1;
    if (below + inside + above != count || below > first || below + inside <= k) return whole();
    double* mid = work + (k - below);
    std::nth_element(work, mid, work + inside);
    if (count % 2) return *mid;
    return (*std::max_element(work, mid) + *mid) / 2.0;
}

// D(m) of the minimum-deviation search: signed count-weighted balance of the
// residuals about their median.
double deviation_balance(const double* x, const double* n, double* work, size_t count, double m) {
    const double med = residual_median(x, n, work, count, m);
    double d = 0.0;
    for (size_t i = 0; i < count; ++i) d += sign_of(x[i] - med - m * n[i]) * n[i];
    return d;
}

double slope_min_deviation(const double* x, const double* n, double* work, size_t count,
                           double nominal) {
    double lower = nominal, upper = nominal;
    double dl = deviation_balance(x, n, work, count, lower);
    double du = dl;
    for (int r = 0; r < kMaxRounds && sign_of(dl) * sign_of(du) > 0; ++r) {
        lower -= 0.03;
        upper += 0.03;
        dl = deviation_balance(x, n, work, count, lower);
        du = deviation_balance(x, n, work, count, upper);
    }
    // Balanced at the nominal slope already: there is nothing to bisect.
    if (lower == upper) return nominal;
    double mid = nominal;
    for (int r = 0; r < kMaxRounds && upper - lower >= 1e-6; ++r) {
        mid = (lower + upper) / 2.0;
        const double dm = deviation_balance(x, n, work, count, mid);
        if (sign_of(dm) * sign_of(dl) > 0) {
            lower = mid;
            dl = dm;
        } else {
            upper = mid;
        }
    }
    return mid;
}

}  // namespace

namespace brellix {

ClockSelection g_clock_selection = ClockSelection::bracketed;

BrellixStatus median_of(std::span<const double> values, double& median) {
    Buf<double> copy = alloc_buf<double>(values.size());
    if (!copy) return Brellix_ERR_MEMORY;
    std::copy(values.begin(), values.end(), copy.get());
    median = median_in_place(copy.get(), values.size());
    return Brellix_SUCCESS;
}

BrellixStatus recover_clock(int32_t method, const double* x, const int32_t* counts,
                            double sampleInterval, double unitInterval, uint32_t start,
                            uint32_t end, double& outUI) {
    const double s = unitInterval / sampleInterval;
    double slope;
    if (method == EYE_CLOCK_EDGE_TO_EDGE_AVERAGE) {
        int64_t total = 0;
        for (uint32_t j = start + 1; j <= end; ++j) total += interval_count(x, counts, j, s);
        if (total <= 0) return Brellix_ERR_PARAM;  // no unit interval to divide by
        slope = (x[end] - x[start]) / double(total);
    } else if (method == EYE_CLOCK_LEAST_SQUARES || method == EYE_CLOCK_MINIMIZE_DEVIATION) {
        const size_t count = size_t(end) - start + 1;
        Buf<double> work = alloc_buf<double>(3 * uint64_t(count));
        if (!work) return Brellix_ERR_MEMORY;
        double* xs = work.get();
        double* ns = xs + count;
        xs[0] = x[start];
        ns[0] = 0.0;
        for (size_t i = 1; i < count; ++i) {
            xs[i] = x[start + i];
            ns[i] = ns[i - 1] + interval_count(x, counts, uint32_t(start + i), s);
        }
        // All counts 0: every crossing sits at one clock edge, no slope.
        if (std::all_of(ns, ns + count, [&](double v) { return v == ns[0]; }))
            return Brellix_ERR_PARAM;
        if (method == EYE_CLOCK_LEAST_SQUARES) {
            double mean = 0.0;
            for (size_t i = 0; i < count; ++i) mean += ns[i];
            mean /= double(count);
            double num = 0.0, den = 0.0;
            for (size_t i = 0; i < count; ++i) {
                num += xs[i] * (ns[i] - mean);
                den += (ns[i] - mean) * (ns[i] - mean);
            }
            slope = num / den;
        } else {
            slope = slope_min_deviation(xs, ns, ns + count, count, s);
        }
    } else {
        return Brellix_ERR_PARAM;
    }
    outUI = slope * sampleInterval;
    return Brellix_SUCCESS;
}

void tie_values(const double* x, const int32_t* counts, uint32_t start, uint32_t end,
                double samplesPerUI, double* out) {
    double ideal = x[start];
    out[0] = 0.0;
    for (uint32_t j = start + 1; j <= end && j > start; ++j) {
        int32_t g = interval_count(x, counts, j, samplesPerUI);
        if (g == 0) g = 1;  // two crossings inside one UI still advance the clock
        ideal += g * samplesPerUI;
        out[j - start] = x[j] - ideal;
    }
}

BrellixStatus jitter_offset(int32_t method, std::span<const double> values, double& offset) {
    if (method == EYE_JITTER_NORM_MEDIAN) return median_of(values, offset);
    if (method == EYE_JITTER_NORM_MEAN) {
        double sum = 0.0;
        for (double v : values) sum += v;
        offset = sum / double(values.size());
        return Brellix_SUCCESS;
    }
    if (method == EYE_JITTER_NORM_HALF_PEAK_PEAK) {
        auto [mn, mx] = std::minmax_element(values.begin(), values.end());
        offset = (*mn + *mx) / 2.0;
        return Brellix_SUCCESS;
    }
    return Brellix_ERR_PARAM;
}

BrellixStatus jitter_stats(std::span<const double> values, double& peakPeak, double& medianPeak,
                           double& meanPeak, double& sumSquares) {
    double median;
    if (BrellixStatus st = median_of(values, median)) return st;
    auto [mnIt, mxIt] = std::minmax_element(values.begin(), values.end());
    const double mn = *mnIt, mx = *mxIt;
    double sum = 0.0, squares = 0.0;
    for (double v : values) {
        sum += v;
        squares += v * v;
    }
    const double mean = sum / double(values.size());
    peakPeak = mx - mn;
    medianPeak = std::max(median - mn, mx - median);
    meanPeak = std::max(std::fabs(mean - mn), mx - mean);
    sumSquares += squares;
    return Brellix_SUCCESS;
}

}  // namespace brellix

extern "C" {

BrellixStatus Brellix_RECOVER_CLOCK_FROM_CROSSOVERS(int32_t method, uint32_t count,
                                                    const double* crossings, const int32_t* counts,
                                                    double sampleInterval, double unitInterval,
                                                    uint32_t start, uint32_t end, double* outUI) {
    if (!crossings || !outUI || !positive_finite(sampleInterval) ||
        !positive_finite(unitInterval) || count < 2 || start >= end || end >= count)
        return Brellix_ERR_PARAM;
    return recover_clock(method, crossings, counts, sampleInterval, unitInterval, start, end,
                         *outUI);
}

BrellixStatus Brellix_JITTER_VALUES(uint32_t count, const double* crossings, const int32_t* counts,
                                    uint32_t start, uint32_t end, double unitInterval,
                                    double sampleInterval, double** outValues,
                                    BrellixHandle* outHandle) {
    if (!outValues || !outHandle) return Brellix_ERR_PARAM;
    *outValues = nullptr;
    *outHandle = 0;
    if (!crossings || count == 0 || end < start || end >= count ||
        !positive_finite(sampleInterval) || !positive_finite(unitInterval))
        return Brellix_ERR_PARAM;
    HandleBlock block;
    if (BrellixStatus st = block.allocate((uint64_t(end) - start + 1) * sizeof(double))) return st;
    tie_values(crossings, counts, start, end, unitInterval / sampleInterval, block.as<double>());
    *outValues = block.as<double>();
    *outHandle = block.release();
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_NORMALIZED_JITTER_OFFSET(int32_t method, const double* values, uint32_t start,
                                               uint32_t end, double* outOffset) {
    if (!values || !outOffset || end < start) return Brellix_ERR_PARAM;
    return jitter_offset(method, std::span(values + start, size_t(end) - start + 1), *outOffset);
}

BrellixStatus Brellix_NORMALIZE_JITTER(int32_t method, const double* values, uint32_t start,
                                       uint32_t end, double** outValues, BrellixHandle* outHandle) {
    if (!outValues || !outHandle) return Brellix_ERR_PARAM;
    *outValues = nullptr;
    *outHandle = 0;
    if (!values || end < start) return Brellix_ERR_PARAM;
    const std::span<const double> range(values + start, size_t(end) - start + 1);
    double offset;
    if (BrellixStatus st = jitter_offset(method, range, offset)) return st;
    HandleBlock block;
    if (BrellixStatus st = block.allocate(range.size() * sizeof(double))) return st;
    double* out = block.as<double>();
    for (size_t i = 0; i < range.size(); ++i) out[i] = range[i] - offset;
    *outValues = out;
    *outHandle = block.release();
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_JITTER_STATS(const double* values, uint32_t start, uint32_t end,
                                   double* outPeakPeak, double* outMedianPeak, double* outMeanPeak,
                                   double* sumOfSquares) {
    if (!values || !outPeakPeak || !outMedianPeak || !outMeanPeak || !sumOfSquares || end < start)
        return Brellix_ERR_PARAM;
    return jitter_stats(std::span(values + start, size_t(end) - start + 1), *outPeakPeak,
                        *outMedianPeak, *outMeanPeak, *sumOfSquares);
}

}  // extern "C"
