// DC common mode, steady and peak voltage levels, rise and fall times per
// crossover and the de-emphasis derating of long-run crossovers.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "frame/frame.h"
#include "velk/levels.h"

namespace {

// A range needs at least two crossovers, with start strictly before end and end inside the list.
bool RangeValid(const VelkCrossovers* c, uint32_t start, uint32_t end) {
    return c != nullptr && c->pdCrossoverTimes != nullptr && c->pucEdgeFlags != nullptr &&
           c->ulNumCrossovers >= 2 && end < c->ulNumCrossovers && start < end;
}

// The low two bits of the flags hold the edge direction.
bool Rising(uint8_t flags) { return (flags & 3) == VELK_EDGE_RISING; }

// Low and high level of the swing an edge spans.
void Swing(uint8_t flags, const VelkVoltageLevels& v, float* low, float* high) {
    // An edge spans the peak levels by default. A long-run edge starts from a steady level
    // instead: a rising one from the steady low and a falling one from the steady high, while its
    // far end stays at the peak.
    const bool long_run = (flags & VELK_EDGE_LONG_RUN) != 0;
    *low = v.fPeakLow;
    *high = v.fPeakHigh;
    if (long_run && Rising(flags)) *low = v.fLevelLow;
    if (long_run && !Rising(flags)) *high = v.fLevelHigh;
}

// A block of n doubles filled by f(k, &value) for k = start..end.
template <class F>
VelkStatus PerCrossover(uint32_t start, uint32_t end, uint32_t* n, double** times,
                        VelkHandle* handle, F f) {
    // The range is inclusive, and callers have checked start < end, so m is at least 2. Outputs
    // are written only after the allocation succeeds, and the caller then owns the block through
    // the handle.
    const uint32_t m = end - start + 1;
    double* out = nullptr;
    VelkHandle h = 0;
    const VelkStatus st = velk::AllocateArray(m, &out, &h);
    if (st != Velk_SUCCESS) return st;
    for (uint32_t k = start; k <= end; ++k) out[k - start] = f(k);
    *n = m;
    *times = out;
    *handle = h;
    return Velk_SUCCESS;
}

// Median of a list, narrowed to (lo x m, hi x m) around its first median.
bool NarrowedMedian(std::vector<float>& list, float lo, float hi, float* out) {
    if (list.empty()) return false;
    float m = 0.0f;
    // The band is built with min and max so that it is also right for a negative median: m = -1
    // with 1.2 and 0.8 gives the open band (-1.2, -0.8). The second median is taken only over
    // values strictly inside it.
    Velk_MEDIAN_FLOAT(list.data(), 0, uint32_t(list.size() - 1), &m);
    const float a = std::min(lo * m, hi * m), b = std::max(lo * m, hi * m);
    std::vector<float> kept;
    for (float v : list)
        if (v > a && v < b) kept.push_back(v);
    if (kept.empty()) return false;
    Velk_MEDIAN_FLOAT(kept.data(), 0, uint32_t(kept.size() - 1), out);
    return true;
}

VelkStatus AveVoltageLevels(const VelkWaveform* waveform, uint32_t start, uint32_t end,
                            double window_time, VelkVoltageLevels* levels) {
    if (waveform == nullptr || levels == nullptr || waveform->pfData == nullptr ||
        waveform->ulNumSamples == 0 || !(waveform->dSampleInterval > 0.0) ||
        end >= waveform->ulNumSamples || start >= end)
        return Velk_ERR_PARAM_RANGE;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    const double dt = waveform->dSampleInterval;
    // A window below 2 samples has no length at all.
    if (!(window_time > dt) || !std::isfinite(window_time)) return Velk_ERR_PARAM_RANGE;
    // A window is twice the samples in window_time, less 2: 10 ns at 1 ns gives ceil(10) = 10, so
    // u = 18. Because window_time > dt, u is at least 2, so the divisions below cannot be by zero.
    const double u_d = 2.0 * std::ceil(window_time / dt) - 2.0;
    const uint64_t span = velk::RangeLength(start, end);
    if (u_d > double(span)) {
        SetStatusContext("No flat window of either sign.");
        return Velk_ERR_PATTERN;
    }
    const uint64_t u = uint64_t(u_d);
    // Only whole windows are used, and the samples after the last one are ignored. Peaks are then
    // searched in non-overlapping triples over the windowed part.
    const uint64_t windows = span / u;
    const uint64_t triples = windows * u / 3;
    const float* s = waveform->pfData + start;

    std::vector<float> positive, negative, peaks, troughs;
    // A window is flat when its spread is below 0.05, a value taken at float precision.
    const double flat = double(0.05f);
    for (uint64_t w = 0; w < windows; ++w) {
        const float* x = s + w * u;
        const auto [lo, hi] = std::minmax_element(x, x + u);
        double sum = 0.0;
        for (uint64_t i = 0; i < u; ++i) sum += x[i];
        const float mean = float(sum / double(u));
        // Written as a negated comparison so that a NaN spread also counts as not flat. A mean of
        // exactly 0 joins neither list.
        if (!(double(std::fabs(*hi - *lo)) < flat)) continue;
        if (mean > 0.0f) positive.push_back(mean);
        if (mean < 0.0f) negative.push_back(mean);
    }
    float level_high = 0.0f, level_low = 0.0f;
    // Both signs need at least one flat window that survives the narrowing, or no levels are
    // returned.
    if (!NarrowedMedian(positive, 0.8f, 1.2f, &level_high) ||
        !NarrowedMedian(negative, 1.2f, 0.8f, &level_low)) {
        SetStatusContext("No flat window of either sign.");
        return Velk_ERR_PATTERN;
    }
    // A triple's middle sample is a peak when it is above both neighbours and above 1.3 x the
    // steady high: a steady high of 0.4 needs more than 0.52. Troughs use the mirrored test.
    for (uint64_t g = 0; g < triples; ++g) {
        const float a = s[3 * g], m = s[3 * g + 1], b = s[3 * g + 2];
        if (m > a && m > b && m > 1.3f * level_high) peaks.push_back(m);
        if (m < a && m < b && m < 1.3f * level_low) troughs.push_back(m);
    }
    // With no peak or trough found, the peak level falls back to the steady level of that sign.
    float peak_high = level_high, peak_low = level_low;
    if (!peaks.empty()) Velk_MEDIAN_FLOAT(peaks.data(), 0, uint32_t(peaks.size() - 1), &peak_high);
    if (!troughs.empty())
        Velk_MEDIAN_FLOAT(troughs.data(), 0, uint32_t(troughs.size() - 1), &peak_low);
    *levels = VelkVoltageLevels{peak_high, peak_low, level_high, level_low};
    return Velk_SUCCESS;
}

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_DC_COMMON_MODE(uint32_t count, const float* samples, uint32_t start,
                                        uint32_t end, double* maximum, double* minimum,
                                        double* mean) {
    const velk::ExportCall export_call;
    if (count == 0 || end < start || end >= count || samples == nullptr || maximum == nullptr ||
        minimum == nullptr || mean == nullptr)
        return Velk_ERR_PARAM_RANGE;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(samples, count, "common-mode");
        bad != Velk_SUCCESS)
        return bad;
    const auto [lo, hi] = std::minmax_element(samples + start, samples + end + 1);
    // The sum is kept in long double, and the mean is rounded to float before it is widened, so it
    // carries float precision like the samples.
    long double sum = 0.0L;
    for (uint32_t i = start; i <= end; ++i) sum += samples[i];
    *maximum = double(*hi);
    *minimum = double(*lo);
    *mean = double(float(sum / (long double)(velk::RangeLength(start, end))));
    return Velk_SUCCESS;
}

VELK_API VelkStatus Velk_FIND_AVE_VOLTAGE_LEVELS(const VelkWaveform* waveform, uint32_t start,
                                                 uint32_t end, double window_time,
                                                 VelkVoltageLevels* levels) {
    const velk::ExportCall export_call;
    // The window lists are the call's own; their growth failing is a memory error.
    try {
        return AveVoltageLevels(waveform, start, end, window_time, levels);
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
}

VELK_API VelkStatus Velk_FIND_RISE_FALL_TIMES_SLOPE(const VelkCrossovers* crossovers,
                                                    const double* slopes, uint32_t start,
                                                    uint32_t end, const VelkVoltageLevels* levels,
                                                    float a, float b, uint32_t* n, double** times,
                                                    VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (!RangeValid(crossovers, start, end) || slopes == nullptr || levels == nullptr ||
        n == nullptr || times == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_RANGE;
    // Each time is |(b - a) x swing / slope|. With a = 0.2, b = 0.8, a swing of 1.0 and a slope of
    // 2e9, this gives 3e-10.
    return PerCrossover(start, end, n, times, handle, [&](uint32_t k) {
        float lo = 0.0f, hi = 0.0f;
        Swing(crossovers->pucEdgeFlags[k], *levels, &lo, &hi);
        const float m = hi - lo;
        return std::fabs(double((b - a) * m) / slopes[k]);
    });
}

VELK_API VelkStatus Velk_FIND_RISE_FALL_TIMES_WAVEFORM(const VelkCrossovers* crossovers,
                                                       const VelkWaveform* waveform, uint32_t start,
                                                       uint32_t end,
                                                       const VelkVoltageLevels* levels, float a,
                                                       float b, uint32_t* n, double** times,
                                                       VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (!RangeValid(crossovers, start, end) || waveform == nullptr || waveform->pfData == nullptr ||
        waveform->ulNumSamples < 2 || !(waveform->dSampleInterval > 0.0) || levels == nullptr ||
        n == nullptr || times == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_RANGE;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    const float* s = waveform->pfData;
    const int64_t count = waveform->ulNumSamples;
    const double dt = waveform->dSampleInterval;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    return PerCrossover(start, end, n, times, handle, [&](uint32_t k) {
        const uint8_t flags = crossovers->pucEdgeFlags[k];
        float lo = 0.0f, hi = 0.0f;
        Swing(flags, *levels, &lo, &hi);
        // The thresholds are fractions a and b of the edge's swing: lo = -0.4, hi = 0.4 and a =
        // 0.2 give -0.24.
        const float lower = lo + a * (hi - lo);
        const float upper = lo + b * (hi - lo);
        // The crossover's sample index must have a sample after it, because interpolation reads
        // s[w + 1]. A NaN time marks a crossover that cannot be measured.
        const double at = std::trunc(crossovers->pdCrossoverTimes[k] / dt);
        if (!(at >= 0.0) || at >= double(count - 1)) return kNaN;
        const bool rising = Rising(flags);
        // Back to the near threshold, then forward to the far one; both
        // walks stay inside the record.
        const float near_level = rising ? lower : upper;
        const float far_level = rising ? upper : lower;
        auto before_near = [&](float v) { return rising ? v > near_level : v < near_level; };
        auto before_far = [&](float v) { return rising ? v < far_level : v > far_level; };
        // Stopping at sample 0 while still past the near level means the edge starts before the
        // record. Equal neighbours would divide by zero.
        int64_t w = int64_t(at);
        while (w > 0 && before_near(s[w])) --w;
        if (before_near(s[w]) || s[w + 1] == s[w]) return kNaN;
        const double t_near = double(w) + double(near_level - s[w]) / double(s[w + 1] - s[w]);
        // This walk starts at the crossover sample itself. If i stays at 0, there is no previous
        // sample to interpolate from, so the result is NaN.
        int64_t i = int64_t(at);
        while (i < count && before_far(s[i])) ++i;
        if (i >= count || i == 0 || s[i] == s[i - 1]) return kNaN;
        const double t_far = double(i) - double(s[i] - far_level) / double(s[i] - s[i - 1]);
        // The two fractional sample positions are subtracted and scaled to seconds.
        return (t_far - t_near) * dt;
    });
}

VELK_API VelkStatus Velk_DERATE_DEMPHASIS_JITTER(VelkCrossovers* crossovers, const double* values,
                                                 uint32_t start, uint32_t end,
                                                 const VelkVoltageLevels* levels) {
    const velk::ExportCall export_call;
    if (!RangeValid(crossovers, start, end) || values == nullptr || levels == nullptr)
        return Velk_ERR_PARAM_RANGE;
    // Only crossovers that are not long-run feed the average that is to be derated.
    const uint8_t* flags = crossovers->pucEdgeFlags;
    double sum = 0.0;
    uint32_t used = 0;
    for (uint32_t k = start; k <= end; ++k) {
        if (flags[k] & VELK_EDGE_LONG_RUN) continue;
        sum += values[k];
        ++used;
    }
    // Every crossover a long-run one: no transition average, no shift.
    if (used == 0) return Velk_SUCCESS;
    const double avg = sum / used;
    // A is half the peak swing and S half the steady swing. With A = 0.5, S = 0.4 and avg = 10,
    // the shift is 0.1 x 10 / 1.8, about 0.556.
    const double A = (double(levels->fPeakHigh) - double(levels->fPeakLow)) / 2.0;
    const double S = (double(levels->fLevelHigh) - double(levels->fLevelLow)) / 2.0;
    // A zero sum would divide by zero below, so the times are left unchanged.
    if (A + S == 0.0) return Velk_SUCCESS;
    const double shift = (A - S) * avg / (2.0 * (A + S));
    // Only crossovers start + 1 through end are shifted; the crossover at start keeps its time.
    for (uint32_t k = start + 1; k <= end; ++k)
        if (flags[k] & VELK_EDGE_LONG_RUN) crossovers->pdCrossoverTimes[k] += shift;
    return Velk_SUCCESS;
}

}  // extern "C"
