// Per-burst measurements of the low-frequency tests. Each takes the burst
// number: burst 0 sets its outputs, later bursts widen them.
#include <algorithm>
#include <cmath>
#include <limits>

#include "lowfreq/common.h"
#include "velk/lowfreq.h"

namespace {

using velk::lf::CompletePeriods;
using velk::lf::Merge;
using velk::lf::SampleIndex;
using velk::lf::UsableWaveform;

// Infinity serves two roles: OverPeriods starts its running low and high at +inf and -inf, so the
// first accepted period replaces both, and Velk_LF_TRANSMIT_RATIO returns it so that
// IntervalMeasure drops the period.
constexpr double kInf = std::numeric_limits<double>::infinity();

// An empty record may carry null times. A record with any crossing must have its time array. The
// intervals array is checked separately by each caller.
bool RecordUsable(const VelkCrossovers* c) {
    return c != nullptr && (c->ulNumCrossovers == 0 || c->pdCrossoverTimes != nullptr);
}

// Min and max of f(period) over the complete periods; false when there is none.
template <class F>
bool OverPeriods(const VelkCrossovers* c, F f, double* low, double* high) {
    // Periods are (crossings - 1) / 2; for example, 5 crossings give 2 periods. Period k spans
    // crossings 2k to 2k+2, which are intervals 2k and 2k+1. When f rejects every period, low and
    // high stay at +inf and -inf and the result is false, so callers must not merge them.
    const uint32_t periods = CompletePeriods(c);
    double lo = kInf, hi = -kInf;
    bool any = false;
    for (uint32_t k = 0; k < periods; ++k) {
        double a = 0.0, b = 0.0;
        if (!f(k, &a, &b)) continue;
        lo = std::min(lo, a);
        hi = std::max(hi, b);
        any = true;
    }
    *low = lo;
    *high = hi;
    return any;
}

// Period measurements from the intervals: value(first, second) per period.
template <class V>
VelkStatus IntervalMeasure(int32_t burst, const VelkCrossovers* c, const double* iv, double* mn,
                           double* mx, V value) {
    // The intervals are needed only when there is a period to read. A record with fewer than 3
    // crossings passes with a null iv and leaves the outputs alone.
    if (burst < 0 || !RecordUsable(c) || mn == nullptr || mx == nullptr)
        return Velk_ERR_PARAM_RANGE;
    if (CompletePeriods(c) > 0 && iv == nullptr) return Velk_ERR_PARAM_RANGE;
    double lo = 0.0, hi = 0.0;
    const bool any = OverPeriods(
        c,
        [&](uint32_t k, double* a, double* b) {
            const double v = value(iv[2 * k], iv[2 * k + 1]);
            // Non-finite results are skipped rather than merged, for example NaN from a
            // zero-length period in the duty cycle, or kInf from the transmit ratio.
            if (!std::isfinite(v)) return false;
            *a = *b = v;
            return true;
        },
        &lo, &hi);
    // Only a burst with at least one accepted period touches mn and mx. If burst 0 has none, the
    // caller's initial values stay in place until the next burst widens them.
    if (any) Merge(burst, lo, hi, mn, mx);
    return Velk_SUCCESS;
}

// Minimum and maximum sample over each period's window.
template <class V>
VelkStatus SampleMeasure(int32_t burst, const VelkWaveform* w, const int32_t* trimmed,
                         const VelkCrossovers* c, double* mn, double* mx, V value) {
    if (burst < 0 || !UsableWaveform(w) || trimmed == nullptr || !RecordUsable(c) ||
        mn == nullptr || mx == nullptr)
        return Velk_ERR_PARAM_RANGE;
    // Samples are screened before any minmax, and a screening failure is returned unchanged.
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(w); bad != Velk_SUCCESS) return bad;
    const double* t = c->pdCrossoverTimes;
    double lo = 0.0, hi = 0.0;
    const bool any = OverPeriods(
        c,
        [&](uint32_t k, double* a, double* b) {
            // The window is the period's own samples, from its first crossing to the crossing two
            // later. std::max keeps the range at least one sample if the indexes come out
            // inverted, and the + 1 makes the end inclusive.
            const uint32_t i0 = SampleIndex(t[2 * k], w);
            const uint32_t i1 = SampleIndex(t[2 * k + 2], w);
            const float* s = w->pfData;
            const auto [p, q] = std::minmax_element(s + i0, s + std::max(i0, i1) + 1);
            value(double(*p), double(*q), a, b);
            return true;
        },
        &lo, &hi);
    if (any) Merge(burst, lo, hi, mn, mx);
    return Velk_SUCCESS;
}

// Mean of samples i0..i1 (0 for an empty or inverted range).
double MeanOf(const float* s, int64_t i0, int64_t i1) {
    if (i1 < i0) return 0.0;
    double sum = 0.0;
    for (int64_t i = i0; i <= i1; ++i) sum += s[i];
    return sum / double(i1 - i0 + 1);
}

// Result of Walk. time is a fractional sample index; ok is false when no sample met the level
// within reach.
struct Edge {
    bool ok;
    double time;  // in samples
};

// Walks from c (inclusive) in direction dir for at most `search` steps, inside
// the record, to the first sample that `hit` accepts; the reference level is
// interpolated between it and its neighbour towards c.
template <class Hit>
Edge Walk(const float* s, int64_t n, int64_t c, int dir, int64_t search, double ref, Hit hit) {
    // Step 0 tests c itself. Leaving the record, or a hit whose neighbour lies outside it, ends
    // the walk with no edge.
    for (int64_t step = 0; step <= search; ++step) {
        const int64_t i = c + dir * step;
        if (i < 0 || i >= n) return {false, 0.0};
        if (!hit(s[i])) continue;
        const int64_t j = i - dir;  // neighbour towards the crossing
        if (j < 0 || j >= n) return {false, 0.0};
        const int64_t lo = std::min(i, j);
        const double a = s[lo], b = s[lo + 1];
        if (a == b) return {false, 0.0};
        // The hit sample and its neighbour are ordered by index, and the level is interpolated
        // linearly between them. For example, with lo = 10, a = 0.2, b = 0.6 and ref = 0.5, the
        // edge time is 10.75 samples. A flat pair is refused to avoid dividing by zero.
        return {true, double(lo) + (ref - a) / (b - a)};
    }
    return {false, 0.0};
}

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_LF_INITIAL_RISE_FALL(const VelkWaveform* waveform,
                                              const VelkCrossovers* crossovers, int32_t offset,
                                              int32_t* polarity) {
    const velk::ExportCall export_call;
    if (!UsableWaveform(waveform) || !RecordUsable(crossovers) ||
        crossovers->ulNumCrossovers == 0 || offset < 1 || polarity == nullptr)
        return Velk_ERR_PARAM_RANGE;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    const double i =
        std::trunc(crossovers->pdCrossoverTimes[0] / waveform->dSampleInterval) + double(offset);
    // The negated test also rejects NaN from the division.
    if (!(i >= 0.0) || i >= double(waveform->ulNumSamples)) {
        SetStatusContext("The polarity sample lies beyond the end of the waveform.");
        return Velk_ERR_COMPUTATION;
    }
    const float s = waveform->pfData[static_cast<uint32_t>(i)];
    // An exact zero has no sign, so the polarity is left unset and an error is returned.
    if (s == 0.0f) {
        SetStatusContext("The polarity sample is exactly 0.");
        return Velk_ERR_COMPUTATION;
    }
    *polarity = s > 0.0f ? 1 : 0;
    return Velk_SUCCESS;
}

// Each period is the sum of its two intervals. The mean divides the running sum by every complete
// period; for example, intervals 4, 6, 5, 5 give periods 10 and 10 and a mean of 10. With no
// complete period, mean_period is not written.
VELK_API VelkStatus Velk_LF_PERIOD(int32_t burst, const VelkCrossovers* crossovers,
                                   const double* intervals, double* mean_period, double* minimum,
                                   double* maximum) {
    const velk::ExportCall export_call;
    if (mean_period == nullptr) return Velk_ERR_PARAM_RANGE;
    double sum = 0.0;
    const VelkStatus st =
        IntervalMeasure(burst, crossovers, intervals, minimum, maximum, [&](double a, double b) {
            sum += a + b;
            return a + b;
        });
    if (st == Velk_SUCCESS && CompletePeriods(crossovers) > 0)
        *mean_period = sum / double(CompletePeriods(crossovers));
    return st;
}

// Each period's value is its highest sample minus its lowest.
VELK_API VelkStatus Velk_LF_VOLTAGE_PP(int32_t burst, const VelkWaveform* waveform,
                                       const int32_t* trimmed_bounds,
                                       const VelkCrossovers* crossovers, double* minimum,
                                       double* maximum) {
    const velk::ExportCall export_call;
    return SampleMeasure(burst, waveform, trimmed_bounds, crossovers, minimum, maximum,
                         [](double lo, double hi, double* a, double* b) { *a = *b = hi - lo; });
}

// For example, a period with samples from -0.9 to 0.7 contributes 0.7 as its low end and 0.9 as
// its high end.
VELK_API VelkStatus Velk_LF_AMPLITUDE(int32_t burst, const VelkWaveform* waveform,
                                      const int32_t* trimmed_bounds,
                                      const VelkCrossovers* crossovers, double* minimum,
                                      double* maximum) {
    const velk::ExportCall export_call;
    // Every |minimum| and maximum counts for both ends: a period can lower
    // the low end and raise the high end at once.
    return SampleMeasure(burst, waveform, trimmed_bounds, crossovers, minimum, maximum,
                         [](double lo, double hi, double* a, double* b) {
                             *a = std::min(std::fabs(lo), hi);
                             *b = std::max(std::fabs(lo), hi);
                         });
}

VELK_API VelkStatus Velk_LF_RISE_FALL_TIME(const VelkWaveform* waveform, int32_t burst,
                                           const VelkCrossovers* crossovers, int32_t polarity,
                                           int32_t search_samples, float low_fraction,
                                           float high_fraction, float level_start, float level_end,
                                           const float* levels, double* rise, double* fall) {
    const velk::ExportCall export_call;
    // All four fractions must lie within 0 to 1; only the two level fractions are used to pick a
    // window inside an interval.
    auto unit = [](float f) { return f >= 0.0f && f <= 1.0f; };
    if (!UsableWaveform(waveform) || burst < 0 || !RecordUsable(crossovers) ||
        (polarity != 0 && polarity != 1) || search_samples < 1 || !unit(low_fraction) ||
        !unit(high_fraction) || !unit(level_start) || !unit(level_end) || rise == nullptr ||
        fall == nullptr)
        return Velk_ERR_PARAM_RANGE;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    const float* s = waveform->pfData;
    const int64_t n = waveform->ulNumSamples;
    const double* t = crossovers->pdCrossoverTimes;
    const uint32_t count = crossovers->ulNumCrossovers;
    // Crossing k rises when k is even with polarity 1, odd with polarity 0.
    auto rising = [&](uint32_t k) { return (k % 2 == 0) == (polarity == 1); };

    double high = 0.0, low = 0.0;
    // The caller passes levels as {high, low}. Without them, each level is the mean of every
    // interval of that kind between the level_start and level_end fractions. For example, an
    // interval of 100 samples with 0.5 and 0.75 averages samples a+50 to a+75.
    if (levels != nullptr) {
        high = levels[0];
        low = levels[1];
    } else {
        double hs = 0.0, ls = 0.0;
        uint32_t hn = 0, ln = 0;
        for (uint32_t k = 0; k + 1 < count; ++k) {
            const int64_t a = SampleIndex(t[k], waveform);
            const double len = double(int64_t(SampleIndex(t[k + 1], waveform)) - a);
            const double m = MeanOf(s, a + int64_t(std::trunc(len * level_start)),
                                    a + int64_t(std::trunc(len * level_end)));
            // An interval that follows a rising crossing lies at the high level.
            if (rising(k)) {
                hs += m;
                ++hn;
            } else {
                ls += m;
                ++ln;
            }
        }
        // A level with no interval to measure becomes 0.
        high = hn ? hs / hn : 0.0;
        low = ln ? ls / ln : 0.0;
    }
    // The references sit at fractions of the swing above low. For example, high 1, low -1 and
    // fractions 0.2 and 0.8 give references -0.6 and 0.6.
    const double low_ref = (high - low) * low_fraction + low;
    const double high_ref = (high - low) * high_fraction + low;

    // A later burst keeps widening the worst case held in rise and fall, while burst 0 starts from
    // 0.
    double max_rise = burst == 0 ? 0.0 : *rise;
    double max_fall = burst == 0 ? 0.0 : *fall;
    const double dt = waveform->dSampleInterval;
    // The first and last crossings are skipped. Each inner edge is measured from where the line
    // passes low_ref to where it passes high_ref, searching search_samples steps on each side of
    // the crossing.
    for (uint32_t k = 1; k + 1 < count; ++k) {
        const int64_t c = SampleIndex(t[k], waveform);
        if (rising(k)) {
            const Edge lo =
                Walk(s, n, c, -1, search_samples, low_ref, [&](float v) { return v <= low_ref; });
            const Edge hi =
                Walk(s, n, c, +1, search_samples, high_ref, [&](float v) { return v >= high_ref; });
            // An edge counts only if both references were found. Otherwise the running maxima are
            // unchanged.
            if (lo.ok && hi.ok) max_rise = std::max(max_rise, (hi.time - lo.time) * dt);
        } else {
            const Edge lo =
                Walk(s, n, c, +1, search_samples, low_ref, [&](float v) { return v <= low_ref; });
            const Edge hi =
                Walk(s, n, c, -1, search_samples, high_ref, [&](float v) { return v >= high_ref; });
            if (lo.ok && hi.ok) max_fall = std::max(max_fall, (lo.time - hi.time) * dt);
        }
    }
    *rise = max_rise;
    *fall = max_fall;
    return Velk_SUCCESS;
}

// bounds holds a start and end sample for each burst. For example, 100 and 600 at 10 ns give 5 us.
VELK_API VelkStatus Velk_LF_BURST_TIME(int32_t burst, double sample_interval, const int32_t* bounds,
                                       double* minimum, double* maximum) {
    const velk::ExportCall export_call;
    if (burst < 0 || !(sample_interval > 0.0) || bounds == nullptr || minimum == nullptr ||
        maximum == nullptr)
        return Velk_ERR_PARAM_RANGE;
    const double v = (double(bounds[2 * burst + 1]) - double(bounds[2 * burst])) * sample_interval;
    Merge(burst, v, v, minimum, maximum);
    return Velk_SUCCESS;
}

// The repeat time runs from this burst's start to the next burst's start, so bounds must hold
// burst + 1's pair. The test calls this only when that burst exists.
VELK_API VelkStatus Velk_LF_REPEAT_TIME(int32_t burst, double sample_interval,
                                        const int32_t* bounds, double* minimum, double* maximum) {
    const velk::ExportCall export_call;
    if (burst < 0 || !(sample_interval > 0.0) || bounds == nullptr || minimum == nullptr ||
        maximum == nullptr)
        return Velk_ERR_PARAM_RANGE;
    const double v = (double(bounds[2 * burst + 2]) - double(bounds[2 * burst])) * sample_interval;
    Merge(burst, v, v, minimum, maximum);
    return Velk_SUCCESS;
}

// The window is an inclusive sample range. It is clipped to the common-mode record, and a window
// that starts past the record leaves the result unchanged.
VELK_API VelkStatus Velk_LF_COMMON_MODE(int32_t burst, const VelkWaveform* const* common_mode,
                                        uint32_t first, uint32_t last, double* peak_to_peak) {
    const velk::ExportCall export_call;
    if (burst < 0 || common_mode == nullptr || !UsableWaveform(*common_mode) || last < first ||
        peak_to_peak == nullptr)
        return Velk_ERR_PARAM_RANGE;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(*common_mode, "common-mode");
        bad != Velk_SUCCESS)
        return bad;
    const VelkWaveform* w = *common_mode;
    if (first >= w->ulNumSamples) return Velk_SUCCESS;  // nothing of the burst is recorded
    last = std::min(last, w->ulNumSamples - 1);
    const auto [p, q] = std::minmax_element(w->pfData + first, w->pfData + last + 1);
    const double v = double(*q) - double(*p);
    *peak_to_peak = burst == 0 ? v : std::max(*peak_to_peak, v);
    return Velk_SUCCESS;
}

// With polarity 1 the first interval is the high part. For example, intervals 3 and 7 give 30
// percent, or 70 with polarity 0.
VELK_API VelkStatus Velk_LF_DUTY_CYCLE(int32_t burst, const VelkCrossovers* crossovers,
                                       const double* intervals, int32_t polarity, double* minimum,
                                       double* maximum) {
    const velk::ExportCall export_call;
    if (polarity != 0 && polarity != 1) return Velk_ERR_PARAM_RANGE;
    return IntervalMeasure(burst, crossovers, intervals, minimum, maximum, [&](double a, double b) {
        return (polarity ? a : b) / (a + b) * 100.0;
    });
}

// stall_prepare holds three times per burst, the same three that Velk_LF_DIFF_DC reads as the
// stall from r[0] to r[1] and the prepare from r[1] to r[2]. This function takes the prepare's
// length.
VELK_API VelkStatus Velk_LF_PREPARE_TIME(int32_t burst, const double* stall_prepare,
                                         double* minimum, double* maximum) {
    const velk::ExportCall export_call;
    if (burst < 0 || stall_prepare == nullptr || minimum == nullptr || maximum == nullptr)
        return Velk_ERR_PARAM_RANGE;
    const double v = stall_prepare[3 * burst + 2] - stall_prepare[3 * burst + 1];
    Merge(burst, v, v, minimum, maximum);
    return Velk_SUCCESS;
}

VELK_API VelkStatus Velk_LF_BIT_DURATION_TOLERANCE(int32_t burst, int32_t min_bits,
                                                   int32_t bits_averaged,
                                                   const VelkCrossovers* crossovers,
                                                   const double* intervals, double* minimum,
                                                   double* maximum) {
    const velk::ExportCall export_call;
    if (burst < 0 || min_bits < 1 || bits_averaged < min_bits || !RecordUsable(crossovers) ||
        minimum == nullptr || maximum == nullptr)
        return Velk_ERR_PARAM_RANGE;
    // A burst with fewer complete bits than min_bits is an error, not a skip.
    const uint32_t bits = CompletePeriods(crossovers);
    if (bits < uint32_t(min_bits)) {
        SetStatusContext("Too few complete bits in a burst.");
        return Velk_ERR_COMPUTATION;
    }
    if (intervals == nullptr) return Velk_ERR_PARAM_RANGE;
    // The nominal bit is the mean of the first m bits. For example, with 10 bits and bits_averaged
    // 4, periods 10, 10, 12, 8 give a nominal of 10, so a bit of 11 yields 1.1.
    const uint32_t m = std::min(bits, uint32_t(bits_averaged));
    double sum = 0.0;
    for (uint32_t k = 0; k < m; ++k) sum += intervals[2 * k] + intervals[2 * k + 1];
    const double nominal = sum / double(m);
    if (!(nominal > 0.0)) {
        SetStatusContext("Bit durations are not above 0.");
        return Velk_ERR_COMPUTATION;
    }
    return IntervalMeasure(burst, crossovers, intervals, minimum, maximum,
                           [&](double a, double b) { return (a + b) / nominal; });
}

// The ratio is the longer interval over the shorter. For example, 2 and 6 give 3.
VELK_API VelkStatus Velk_LF_TRANSMIT_RATIO(int32_t burst, const VelkCrossovers* crossovers,
                                           const double* intervals, double* minimum,
                                           double* maximum) {
    const velk::ExportCall export_call;
    return IntervalMeasure(burst, crossovers, intervals, minimum, maximum, [](double a, double b) {
        const double shorter = std::min(a, b);
        return shorter > 0.0 ? std::max(a, b) / shorter : kInf;  // kInf: not counted
    });
}

// The shorter of each period's two intervals is the value.
VELK_API VelkStatus Velk_LF_MINOR_DURATION(int32_t burst, const VelkCrossovers* crossovers,
                                           const double* intervals, double* minimum,
                                           double* maximum) {
    const velk::ExportCall export_call;
    return IntervalMeasure(burst, crossovers, intervals, minimum, maximum,
                           [](double a, double b) { return std::min(a, b); });
}

VELK_API VelkStatus Velk_LF_DIFF_DC(int32_t burst, const VelkWaveform* waveform,
                                    const double* stall_prepare, double start_guard,
                                    double end_guard, float* prepare_level, float* stall_level,
                                    double* minimum, double* maximum) {
    // Guards are times cut from each end of a level before it is averaged.
    const velk::ExportCall export_call;
    if (burst < 0 || !UsableWaveform(waveform) || stall_prepare == nullptr ||
        !std::isfinite(start_guard) || !std::isfinite(end_guard) || prepare_level == nullptr ||
        stall_level == nullptr || minimum == nullptr || maximum == nullptr)
        return Velk_ERR_PARAM_RANGE;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    const double* r = stall_prepare + 3 * burst;
    auto index = [&](double t) { return int64_t(SampleIndex(t, waveform)); };
    // The mean of a level between its guards; a level shorter than twice its
    // guards (a legal prepare of 0.2 us) keeps its middle half instead of nothing.
    auto level = [&](double from, double to) {
        // Each guard is capped at a quarter of the level. For example, a 0.2 us prepare with 0.2
        // us guards keeps 0.05 to 0.15 us. An inverted span makes the quarter 0, and MeanOf then
        // gives 0 if the indexes end up inverted.
        const double quarter = std::max(0.0, (to - from) / 4);
        return MeanOf(waveform->pfData, index(from + std::min(start_guard, quarter)),
                      index(to - std::min(end_guard, quarter)));
    };
    // Both levels are written out for each call, so the caller can pass them to
    // Velk_LF_RISE_FALL_TIME as {prepare, stall}.
    const double prepare = level(r[1], r[2]);
    const double stall = level(r[0], r[1]);
    *prepare_level = float(prepare);
    *stall_level = float(stall);
    // The values are rounded to float to match the written levels, and the stall is taken by
    // magnitude. The burst contributes the smaller of prepare and |stall| to the low end and the
    // larger to the high end.
    const double a = double(float(prepare)), b = std::fabs(double(float(stall)));
    Merge(burst, std::min(a, b), std::max(a, b), minimum, maximum);
    return Velk_SUCCESS;
}

}  // extern "C"
