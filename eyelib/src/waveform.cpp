// Time axis, single-ended to differential, unit-interval count, common mode.
#include "internal.hpp"

#include <algorithm>
#include <limits>

using namespace brellix;

namespace {
// Shared range check of the common-mode operations: two or more samples
// between start and end, end inside the record.
bool common_mode_range_ok(uint32_t count, const float* a, const float* b, uint32_t start,
                          uint32_t end) {
    // Checking start <= end first keeps end - start from wrapping. end < count keeps index end
    // inside the record, which the AC loop reads. Example: count 10, start 3, end 5 passes; start
    // 3, end 4 fails.
    return count != 0 && a && b && start <= end && end - start >= 2 && end < count;
}
}  // namespace

extern "C" {

BrellixStatus Brellix_CREATE_X_DATA(uint32_t count, double sampleInterval, double** out,
                                    BrellixHandle* outHandle) {
    // The output pointers are checked before they are written, so every later failure leaves *out
    // null and the handle 0.
    if (!out || !outHandle) return Brellix_ERR_PARAM;
    *out = nullptr;
    *outHandle = 0;
    if (count == 0 || !positive_finite(sampleInterval)) return Brellix_ERR_PARAM;
    HandleBlock block;
    // The byte count is formed in 64 bits so count times 8 cannot wrap. A nonzero status from
    // allocate is returned unchanged.
    if (BrellixStatus st = block.allocate(uint64_t(count) * sizeof(double))) return st;
    double* x = block.as<double>();
    // A running sum, as the eye plots expect, not index times interval.
    x[0] = 0.0;
    // Example: interval 0.5 and count 4 give 0, 0.5, 1.0, 1.5.
    for (uint32_t i = 1; i < count; ++i) x[i] = x[i - 1] + sampleInterval;
    *out = x;
    *outHandle = block.release();
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_CONVERT_SINGLE_TO_DIFF(BrellixWaveform first, BrellixWaveform second,
                                             BrellixWaveform* out, BrellixHandle* outHandle) {
    if (!out || !outHandle) return Brellix_ERR_PARAM;
    *out = BrellixWaveform{};
    *outHandle = 0;
    // Both records must have the same length and compare equal in sample interval. The output
    // takes the length and interval of first.
    if (first.ulNumSamples == 0 || first.ulNumSamples != second.ulNumSamples || !first.pfData ||
        !second.pfData || !positive_finite(first.dSampleInterval) ||
        first.dSampleInterval != second.dSampleInterval)
        return Brellix_ERR_PARAM;
    HandleBlock block;
    if (BrellixStatus st = block.allocate(uint64_t(first.ulNumSamples) * sizeof(float))) return st;
    float* y = block.as<float>();
    // The difference is second minus first. Example: second 1.2 and first 0.8 give 0.4.
    for (uint32_t i = 0; i < first.ulNumSamples; ++i) y[i] = second.pfData[i] - first.pfData[i];
    *out = BrellixWaveform{first.ulNumSamples, first.dSampleInterval, y};
    *outHandle = block.release();
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_GET_NUMBER_UI(BrellixWaveform wave, int32_t mode, uint32_t start,
                                    uint32_t end, double unitInterval, uint32_t* outCount) {
    // These checks come before the mode test, so bad arguments report Brellix_ERR_PARAM even when
    // mode is nonzero.
    if (!outCount || end < start || !positive_finite(unitInterval) ||
        !positive_finite(wave.dSampleInterval))
        return Brellix_ERR_PARAM;
    if (mode != 0) return Brellix_ERR_MODE;
    // The span of end - start samples is converted to time and divided by the unit interval.
    // Example: 1000 samples at 0.1 with unit interval 2.5 give 40.
    double n = round_half_away(double(end - start) * wave.dSampleInterval / unitInterval);
    // The negated comparison also rejects NaN and infinity, not only counts above the uint32_t
    // range.
    if (!(n <= double(std::numeric_limits<uint32_t>::max()))) return Brellix_ERR_PARAM;
    *outCount = static_cast<uint32_t>(n);
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_DC_COMMON_MODE(uint32_t count, const float* positive, const float* negative,
                                     uint32_t start, uint32_t end, double* outMax, double* outMin,
                                     double* outMean) {
    if (!outMax || !outMin || !outMean) return Brellix_ERR_PARAM;
    // On a bad range the outputs still get fixed values: max 0, min 1e6 and mean 0.
    if (!common_mode_range_ok(count, positive, negative, start, end)) {
        *outMax = 0.0;
        *outMin = 1e6;
        *outMean = 0.0;
        return Brellix_ERR_PARAM;
    }
    double mx = 0.0, mn = 0.0, sum = 0.0;
    // end is exclusive here, so samples start through end - 1 are used.
    for (uint32_t i = start; i < end; ++i) {
        // Taking the absolute value makes 0.9 with -0.1 and 0.1 with -0.9 both give 0.4.
        double cm = std::fabs((double(positive[i]) + double(negative[i])) / 2.0);
        // The first sample seeds both extremes, so the zero start value of mn cannot hide a larger
        // minimum.
        if (i == start || cm > mx) mx = cm;
        if (i == start || cm < mn) mn = cm;
        sum += cm;
    }
    *outMax = mx;
    *outMin = mn;
    *outMean = sum / double(end - start);
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_DC_COMMON_MODE_LINE_DELTA(uint32_t count, const float* first,
                                                const float* second, uint32_t start, uint32_t end,
                                                double* outMeanFirst, double* outMeanSecond) {
    // Unlike Brellix_DC_COMMON_MODE, a failure here leaves both outputs unwritten.
    if (!outMeanFirst || !outMeanSecond || !common_mode_range_ok(count, first, second, start, end))
        return Brellix_ERR_PARAM;
    double a = 0.0, b = 0.0;
    for (uint32_t i = start; i < end; ++i) {
        // Each line is averaged on its own by absolute value. Example: samples -2 and 4 give a
        // mean of 3.
        a += std::fabs(double(first[i]));
        b += std::fabs(double(second[i]));
    }
    *outMeanFirst = a / double(end - start);
    *outMeanSecond = b / double(end - start);
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_AC_COMMON_MODE(uint32_t count, const float* positive, const float* negative,
                                     uint32_t start, uint32_t end, double dcLevel, double* outMax,
                                     double* outRms, double** outValues, BrellixHandle* outHandle) {
    // These two outputs are cleared before the other checks; outMax and outRms stay untouched on
    // failure.
    if (!outValues || !outHandle) return Brellix_ERR_PARAM;
    *outValues = nullptr;
    *outHandle = 0;
    if (!outMax || !outRms || !common_mode_range_ok(count, positive, negative, start, end))
        return Brellix_ERR_PARAM;
    HandleBlock block;
    // end is inclusive here, so start 2 and end 5 store 4 doubles.
    if (BrellixStatus st = block.allocate((uint64_t(end) - start + 1) * sizeof(double))) return st;
    double* cm = block.as<double>();
    double mx = 0.0, squares = 0.0;
    for (uint32_t i = start; i <= end; ++i) {
        // The stored value is the signed deviation from dcLevel. mx keeps the largest magnitude,
        // starting from 0.
        double v = (double(positive[i]) + double(negative[i])) / 2.0 - dcLevel;
        cm[i - start] = v;
        mx = std::max(mx, std::fabs(v));
        squares += v * v;
    }
    *outMax = mx;
    // One less than the number of values, as the sample RMS of a record.
    *outRms = std::sqrt(squares / double(end - start));
    *outValues = cm;
    *outHandle = block.release();
    return Brellix_SUCCESS;
}

}  // extern "C"
