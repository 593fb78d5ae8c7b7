// Clock recovery from crossings, time interval error, normalisation and
// jitter statistics. Positions and errors in samples.
#include "internal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <immintrin.h>

using namespace brellix;

namespace {

// What the minimum-deviation window's set-up takes of its crossings and
// counts: whole counts summed as integers, their sum and largest, whether
// every partial sum stays within 2^53 (exact as a double) and within 0 to
// 2^30, and the crossings' reach and finiteness.
struct WindowSums {
    // weight is the sum of every whole count in the window and top is the largest of them; both
    // start at zero, so top is never below 0.
    int64_t weight = 0, top = 0;
    // The three flags start true and are only ever cleared: one partial sum out of range, or one
    // crossing that is not finite, clears its flag for the whole window.
    bool exact = true, small = true, finite = true;
    // The largest magnitude of any crossing position in the window; it starts at 0.0.
    double reach = 0.0;
};

// The set-up from the run's running sums (the whole counts are differences
// of them, as exact as the sequential integer sum), eight crossings a step.
// Only a window whose sums are all within 0 to 2^30 and whose crossings are
// all finite is taken this way; the caller goes the sequential way
// otherwise. Maxima of finite magnitudes and integer sums do not depend on
// the order they are taken in.
[[gnu::target("avx512f")]] bool window_sums_avx512(const int64_t* sums, const double* xs,
                                                   size_t count, double* ns, int64_t* whole,
                                                   WindowSums& out) {
    // 0xFF selects all eight 64-bit lanes, so a maskz form given it acts as its unmasked form.
    const __mmask8 all = 0xFF;  // the masked forms: GCC 12 warns of the others' sources
    // Each lane's total is sums[i] − sums[0], the count from the window's first crossing; the
    // first is always 0, as ns[0] is on the sequential path. For example, sums 5, 7, 10 give 0, 2,
    // 5.
    const __m512i base = _mm512_set1_epi64(sums[0]), zero = _mm512_setzero_si512();
    const __m512i limit = _mm512_set1_epi64(int64_t{1} << 30);
    const __m512d biggest = _mm512_set1_pd(std::numeric_limits<double>::max());
    // Every bit but the sign bit; ANDing a double's bits with it gives its magnitude.
    const __m512i magnitude = _mm512_set1_epi64(std::numeric_limits<int64_t>::max());
    // Per-lane accumulators; the eight lanes are combined only after the loop.
    __m512i weight = zero, top = zero;
    __m512d reach = _mm512_setzero_pd();
    // OR-ed over every step, so one bad lane in any step is enough to refuse the window.
    __mmask8 outside = 0, infinite = 0;
    for (size_t i = 0; i < count; i += 8) {
        // A partial last step sets one bit for each remaining element: with count 11, the step at
        // i = 8 gets 0b111.
        const __mmask8 lanes = count - i >= 8 ? __mmask8(0xFF) : __mmask8((1u << (count - i)) - 1);
        // Lanes outside the mask load and subtract as zero, so they add nothing to weight and
        // cannot raise top, which starts at zero.
        const __m512i total =
            _mm512_maskz_sub_epi64(lanes, _mm512_maskz_loadu_epi64(lanes, sums + i), base);
        // A total below 0 or above 2^30 marks the window as not small; the caller then takes the
        // sequential way.
        outside |= _mm512_mask_cmplt_epi64_mask(lanes, total, zero) |
                   _mm512_mask_cmpgt_epi64_mask(lanes, total, limit);
        weight = _mm512_add_epi64(weight, total);
        top = _mm512_maskz_max_epi64(all, top, total);
        // Within 0 to 2^30 the low halves are the values.
        _mm512_mask_storeu_pd(
            ns + i, lanes, _mm512_maskz_cvtepi32_pd(all, _mm512_maskz_cvtepi64_epi32(all, total)));
        // The integer counts are written only when the caller has room for them.
        if (whole) _mm512_mask_storeu_epi64(whole + i, lanes, total);
        // |x| by its sign bit cleared; a NaN or an infinity is not at most
        // the largest double.
        const __m512d x = _mm512_castsi512_pd(
            _mm512_and_si512(_mm512_castpd_si512(_mm512_maskz_loadu_pd(lanes, xs + i)), magnitude));
        // _CMP_NLE_UQ is true when x is not at most the largest double, and also when the
        // comparison is unordered, so both a NaN and an infinity set the lane's bit.
        infinite |= _mm512_mask_cmp_pd_mask(lanes, x, biggest, _CMP_NLE_UQ);
        // Inactive lanes were loaded as 0, so they never raise the reach.
        reach = _mm512_maskz_max_pd(all, reach, x);
    }
    // On refusal, ns and whole may already be partly written. The sequential path writes ns again
    // from scratch and fills whole from it, so the partial results are never used.
    if (outside || infinite) return false;
    alignas(64) int64_t weights[8], tops[8];
    alignas(64) double reaches[8];
    _mm512_store_si512(weights, weight);
    _mm512_store_si512(tops, top);
    _mm512_store_pd(reaches, reach);
    // Folds the eight lanes together: the weights are summed and the tops and reaches are
    // maximised. exact and small stay true, which matches every total lying within 0 to 2^30.
    for (int lane = 0; lane < 8; ++lane) {
        out.weight += weights[lane];
        out.top = std::max(out.top, tops[lane]);
        out.reach = std::max(out.reach, reaches[lane]);
    }
    return true;
}

}  // namespace

namespace brellix {

// The median is taken on a private copy, so the caller's span is never passed to median_in_place.
BrellixStatus median_of(std::span<const double> values, double& median) {
    Buf<double> copy = alloc_buf<double>(values.size());
    if (!copy) return Brellix_ERR_MEMORY;
    std::copy(values.begin(), values.end(), copy.get());
    median = median_in_place(copy.get(), values.size());
    return Brellix_SUCCESS;
}

// Turns crossings start..end into one unit interval in time. The slope is in samples per unit
// interval and comes from the chosen method; it is then scaled by sampleInterval. An unknown
// method, a window with no unit intervals, or all counts equal returns Brellix_ERR_PARAM.
BrellixStatus recover_clock(int32_t method, const double* x, const int32_t* counts,
                            double sampleInterval, double unitInterval, uint32_t start,
                            uint32_t end, double& outUI, const int64_t* sums) {
    // Samples per unit interval: a unit interval of 100 ps at 10 ps per sample gives 10.
    const double s = unitInterval / sampleInterval;
    double slope;
    if (method == EYE_CLOCK_EDGE_TO_EDGE_AVERAGE) {
        int64_t total = 0;
        // Sums the unit-interval count of each gap between neighbouring crossings from start to
        // end.
        for (uint32_t j = start + 1; j <= end; ++j) total += interval_count(x, counts, j, s);
        if (total <= 0) return Brellix_ERR_PARAM;  // no unit interval to divide by
        // For example, crossings at 100 and 1100 with 100 unit intervals between them give a slope
        // of 10 samples.
        slope = (x[end] - x[start]) / double(total);
    } else if (method == EYE_CLOCK_LEAST_SQUARES || method == EYE_CLOCK_MINIMIZE_DEVIATION) {
        // The subtraction is done in size_t before the +1, so end = UINT32_MAX does not wrap to
        // zero.
        const size_t count = size_t(end) - start + 1;
        // ns takes the first count doubles; the second half goes to slope_min_deviation as ns +
        // count.
        Buf<double> work = alloc_buf<double>(2 * uint64_t(count));
        if (!work) return Brellix_ERR_MEMORY;
        const double* xs = x + start;
        double* ns = work.get();
        // The minimum-deviation road's whole counts, where it can use them.
        Buf<int64_t> whole;
        // If this allocation fails, c stays null and every integer-count step below is skipped.
        if (method == EYE_CLOCK_MINIMIZE_DEVIATION && g_clock_selection != ClockSelection::whole)
            whole = alloc_buf<int64_t>(count);
        int64_t* c = whole.get();
        // Whole counts summed as integers: the doubles' running sum while it
        // stays within 2^53, where each of its partial sums is exact.
        constexpr int64_t kExact = int64_t{1} << 53;
        WindowSums w;
        // sums + start makes the window's first running sum the base that each total is measured
        // from.
        const bool summed = sums && lanes_within(g_clock_lanes) == ClockLanes::avx512 &&
                            window_sums_avx512(sums + start, xs, count, ns, c, w);
        int64_t total = 0;
        // Runs only when the vector set-up was not used or refused it; total is the running count
        // from crossing start.
        for (size_t i = 1; !summed && i < count; ++i) {
            total += interval_count(x, counts, uint32_t(start + i), s);
            w.exact &= total <= kExact && total >= -kExact;
            // This flag also needs the sum to be non-negative, so a negative count anywhere clears
            // it.
            w.small &= total >= 0 && total <= (int64_t{1} << 30);
            ns[i] = double(total);
            w.weight += total;
            w.top = std::max(w.top, total);
        }
        // ns[0] is 0, so ns[i] is the count from crossing start to crossing start + i.
        if (!summed) {
            ns[0] = 0.0;
            // The crossings' reach, four running maxima at a time; every one
            // finite (not NaN, not infinite).
            double reach4[4] = {};
            size_t q = 0;
            for (; q + 4 <= count; q += 4)
                for (size_t k = 0; k < 4; ++k) {
                    const double v = std::fabs(xs[q + k]);
                    // A NaN compares false and an infinity is larger than the largest double, so
                    // either one clears finite.
                    w.finite &= v <= std::numeric_limits<double>::max();
                    reach4[k] = std::max(reach4[k], v);
                }
            for (; q < count; ++q) {
                w.finite &= std::fabs(xs[q]) <= std::numeric_limits<double>::max();
                reach4[0] = std::max(reach4[0], std::fabs(xs[q]));
            }
            w.reach = std::max(std::max(reach4[0], reach4[1]), std::max(reach4[2], reach4[3]));
            // Once a partial sum has passed ±2^53, the converted totals are no longer exact. ns is
            // then rebuilt as a running sum in doubles; the loop does not run while exact holds.
            for (size_t i = 1; i < count && !w.exact; ++i)
                ns[i] = ns[i - 1] + interval_count(x, counts, uint32_t(start + i), s);
        }
        const int64_t weight = w.weight, top = w.top;
        // Every n within 2^30 and the sum of all within 2^53.
        if (!w.small || !w.finite || !w.exact || weight > kExact) whole.reset();
        // On the sequential path, ns holds exact integers here, so c copies them without loss.
        for (size_t j = 0; whole && !summed && j < count; ++j) c[j] = int64_t(ns[j]);
        // All counts 0: every crossing sits at one clock edge, no slope.
        if (std::all_of(ns, ns + count, [&](double v) { return v == ns[0]; }))
            return Brellix_ERR_PARAM;
        // Least squares of position against count: slope = Σx(n−mean)/Σ(n−mean)². The check above
        // keeps den above zero. For example, ns 0, 1, 2 with xs 0, 10, 20 give 20/2 = 10.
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
            // The larger of the crossings' reach and the largest count is passed in as one bound.
            slope = slope_min_deviation(xs, ns, whole.get(), weight, std::max(w.reach, double(top)),
                                        ns + count, count, s);
        }
    } else {
        return Brellix_ERR_PARAM;
    }
    // Samples per unit interval times seconds per sample: a slope of 10 at 10 ps gives 100 ps.
    outUI = slope * sampleInterval;
    return Brellix_SUCCESS;
}

// Checks that every gap from start to end, in unit intervals, is below kCountReach, and that their
// running sum stays below 2^62. The first gap that fails is named in the context text. A NaN gap
// also fails, because the comparison is false.
bool counts_fit(const double* x, uint32_t start, uint32_t end, double samplesPerUI) {
    double sum = 0.0;
    // j is 64-bit, so end = UINT32_MAX ends the loop without wrapping.
    for (uint64_t j = uint64_t(start) + 1; j <= end; ++j) {
        const double q = std::fabs((x[j] - x[j - 1]) / samplesPerUI);
        sum += q;
        if (q < kCountReach && sum < 0x1p62) continue;
        char text[200];
        std::snprintf(text, sizeof text,
                      "the interval between crossings %llu and %llu is %g unit intervals, more "
                      "than a count can hold",
                      (unsigned long long)(j - 1), (unsigned long long)j,
                      (x[j] - x[j - 1]) / samplesPerUI);
        set_context(text);
        return false;
    }
    return true;
}

// Time interval error: the ideal clock starts on crossing start and moves forward by each gap's
// count of unit intervals. out[i] is then the crossing minus the ideal edge. With 10 samples per
// UI, crossings 0, 21, 39 and counts 2, 2 give 0, 1, −1.
void tie_values(const double* x, const int32_t* counts, uint32_t start, uint32_t end,
                double samplesPerUI, double* out) {
    double ideal = x[start];
    out[0] = 0.0;
    // j > start stops the loop if ++j wraps past UINT32_MAX.
    for (uint32_t j = start + 1; j <= end && j > start; ++j) {
        int32_t g = interval_count(x, counts, j, samplesPerUI);
        if (g == 0) g = 1;  // two crossings inside one UI still advance the clock
        ideal += g * samplesPerUI;
        out[j - start] = x[j] - ideal;
    }
}

// Gives the offset to subtract for normalisation: the median, the mean, or the midpoint of the
// extremes. Both callers pass at least one value, because they require end ≥ start.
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
        // For example, values −2 and 6 as the extremes give an offset of 2.
        offset = (*mn + *mx) / 2.0;
        return Brellix_SUCCESS;
    }
    return Brellix_ERR_PARAM;
}

// peakPeak is the full spread; medianPeak and meanPeak are the larger distance from the median or
// mean to either extreme. With −2, 0, 5: the median 0 gives 5 and the mean 1 gives 4.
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
    // Adds to the caller's total and does not overwrite it, so the squares of several windows can
    // be summed into one figure.
    sumSquares += squares;
    return Brellix_SUCCESS;
}

}  // namespace brellix

extern "C" {

// Needs at least two crossings, start < end < count, and positive finite intervals.
BrellixStatus Brellix_RECOVER_CLOCK_FROM_CROSSOVERS(int32_t method, uint32_t count,
                                                    const double* crossings, const int32_t* counts,
                                                    double sampleInterval, double unitInterval,
                                                    uint32_t start, uint32_t end, double* outUI) {
    if (!crossings || !outUI || !positive_finite(sampleInterval) ||
        !positive_finite(unitInterval) || count < 2 || start >= end || end >= count)
        return Brellix_ERR_PARAM;
    // Without given counts, the gaps must first fit a count.
    if (!counts && !counts_fit(crossings, start, end, unitInterval / sampleInterval))
        return Brellix_ERR_PARAM;
    return recover_clock(method, crossings, counts, sampleInterval, unitInterval, start, end,
                         *outUI);
}

// Unlike the clock, this accepts start == end and then gives one value, 0. The outputs are cleared
// first, so any failure leaves a null pointer and a zero handle.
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
    if (!counts && !counts_fit(crossings, start, end, unitInterval / sampleInterval))
        return Brellix_ERR_PARAM;
    HandleBlock block;
    // The size is computed in 64 bits, so a range of 2^32 crossings does not overflow.
    if (BrellixStatus st = block.allocate((uint64_t(end) - start + 1) * sizeof(double))) return st;
    // The values are written straight into the handle's block; release hands the block's ownership
    // to the caller through outHandle.
    tie_values(crossings, counts, start, end, unitInterval / sampleInterval, block.as<double>());
    *outValues = block.as<double>();
    *outHandle = block.release();
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_NORMALIZED_JITTER_OFFSET(int32_t method, const double* values, uint32_t start,
                                               uint32_t end, double* outOffset) {
    if (!values || !outOffset || end < start) return Brellix_ERR_PARAM;
    // Only values start..end are read.
    return jitter_offset(method, std::span(values + start, size_t(end) - start + 1), *outOffset);
}

// Writes each value minus the offset into a new handle block, so the caller's values are left
// unchanged.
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

// sumOfSquares is read as well as written: the window's squares are added to what it already
// holds.
BrellixStatus Brellix_JITTER_STATS(const double* values, uint32_t start, uint32_t end,
                                   double* outPeakPeak, double* outMedianPeak, double* outMeanPeak,
                                   double* sumOfSquares) {
    if (!values || !outPeakPeak || !outMedianPeak || !outMeanPeak || !sumOfSquares || end < start)
        return Brellix_ERR_PARAM;
    return jitter_stats(std::span(values + start, size_t(end) - start + 1), *outPeakPeak,
                        *outMedianPeak, *outMeanPeak, *sumOfSquares);
}

}  // extern "C"
