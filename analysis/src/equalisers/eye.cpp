// Eye measurement of an equalised record: the sampling-phase sweep along a
// clock of one edge per UI, and the figures of merit that rank candidates.
#include <algorithm>
#include <cmath>

#include "equalisers/eye.h"
#include "frame/frame.h"
#include "velk/crossings.h"

namespace velk {
namespace {

// Extremes of the decision values at one phase, split by whether a UI's decision differs from the
// one before it. Starting at 0 keeps every top at or above 0 and every bottom at or below 0.
struct PhaseLevels {
    float transition_top = 0.0f, transition_bottom = 0.0f;
    float plain_top = 0.0f, plain_bottom = 0.0f;
    uint64_t plain_ones = 0, plain_zeros = 0;
};

PhaseLevels SweepOnePhase(const VelkWaveform* w, const VelkCrossovers* clock, float phase) {
    PhaseLevels lv;
    const float* x = w->pfData;
    const uint32_t n = w->ulNumSamples;
    const double dt = w->dSampleInterval;
    const double* t = clock->pdCrossoverTimes;
    const VelkTwoPartCrossover* parts = clock->psTwoPartData;
    const uint32_t parts_count = parts != nullptr ? clock->ulTwoPartCount : 0;
    // previous starts at the raw first sample, so the first sampled UI is classed against it. A
    // skipped instant leaves previous unchanged, so the next UI is compared with the last one
    // actually sampled.
    float previous = x[0];
    for (uint32_t i = 0; i + 1 < clock->ulNumCrossovers; ++i) {
        // The sampling instant in sample units, a fraction phase into clock interval i. For
        // example, dt = 1, t[i] = 100, t[i + 1] = 120 and phase 0.5 give 110.
        const double at = (t[i] + double(phase) * (t[i + 1] - t[i])) / dt;
        // An instant that needs a sample outside the valid ones is skipped.
        if (!(at >= 0.0) || !(at < double(n - 1))) continue;
        const auto k = static_cast<uint32_t>(at);
        float v = InterpolateSampleValue(at - double(k), x[k], x[k + 1]);
        // Feedback is subtracted only for the UIs that have a two-part entry; later UIs use the
        // interpolated value as it is.
        if (i < parts_count) v -= parts[i].fDFEFeedback;
        const bool one = v >= 0.0f;
        const bool transition = one != (previous >= 0.0f);
        previous = v;
        if (transition) {
            if (one)
                lv.transition_top = std::max(lv.transition_top, v);
            else
                lv.transition_bottom = std::min(lv.transition_bottom, v);
        } else if (one) {
            lv.plain_top = std::max(lv.plain_top, v);
            ++lv.plain_ones;
        } else {
            lv.plain_bottom = std::min(lv.plain_bottom, v);
            ++lv.plain_zeros;
        }
    }
    return lv;
}

// The smaller value over the larger: 0.4 and 0.5 give 0.8. The result is 0 when neither value is
// positive.
float Ratio(float a, float b) {
    const float hi = std::max(a, b);
    return hi > 0.0f ? std::min(a, b) / hi : 0.0f;
}

}  // namespace

VelkStatus FindBestSamplingPhase(const VelkWaveform* w, const VelkCrossovers* clock, float first,
                                 float last, bool want_score, EyeLevels* levels) {
    if (w == nullptr || w->pfData == nullptr || clock == nullptr ||
        clock->pdCrossoverTimes == nullptr || levels == nullptr)
        return Velk_ERR_PARAM_INVALID;
    // A window that never ends or samples outside the interval.
    if (!(first >= 0.0f) || !(last <= 1.0f) || !(first <= last)) return Velk_ERR_PARAM_RANGE;
    if (clock->ulNumCrossovers < 2 || w->ulNumSamples < 2 || !(w->dSampleInterval > 0.0))
        return Velk_ERR_PARAM_RANGE;

    const double* t = clock->pdCrossoverTimes;
    // The shortest and longest clock intervals, which ComputeEyeOptValue later turns into an eye
    // width.
    double lo = t[1] - t[0], hi = lo;
    for (uint32_t i = 1; i + 1 < clock->ulNumCrossovers; ++i) {
        lo = std::min(lo, t[i + 1] - t[i]);
        hi = std::max(hi, t[i + 1] - t[i]);
    }

    // For example, first = 0.2 and last = 0.7 give a step of 0.02 and stop below 0.77, so about 29
    // phases are swept. With first equal to last, the step of 1 ends the sweep after a single
    // pass.
    const float step = last - first != 0.0f ? (last - first) / 25.0f : 1.0f;
    const float end = 1.1f * last;
    float best = want_score ? 0.0f : 1e6f;
    double best_score = 0.0;
    bool won = false;
    PhaseLevels winner, latest;
    // Declared outside the loop, so a phase with at most 2 plain samples scores with the previous
    // phase's plain opening (0 before any).
    float plain_opening = 0.0f;
    float p = first;
    do {
        latest = SweepOnePhase(w, clock, p);
        const float transition_opening = latest.transition_top - latest.transition_bottom;
        float opening = transition_opening;
        if (latest.plain_ones + latest.plain_zeros > 2) {
            plain_opening = latest.plain_top - latest.plain_bottom;
            opening = std::min(transition_opening, plain_opening);
        }
        const double score = double(Ratio(transition_opening, plain_opening)) * opening;
        // Both comparisons are strict, so a tie keeps the earlier phase.
        const bool wins = want_score ? score > best_score : opening < best;
        if (wins) {
            if (want_score)
                best_score = score;
            else
                best = opening;
            winner = latest;
            won = true;
        }
        p += step;
    } while (p < end);

    // No phase won: the levels become ±1e6.
    if (!won) {
        winner.transition_top = winner.plain_top = 1e6f;
        winner.transition_bottom = winner.plain_bottom = -1e6f;
    }
    levels->min_interval = lo;
    levels->max_interval = hi;
    levels->transition_top = winner.transition_top;
    levels->transition_bottom = winner.transition_bottom;
    levels->plain_top = latest.plain_ones < 2 ? winner.transition_top : winner.plain_top;
    levels->plain_bottom = latest.plain_zeros == 0 ? winner.transition_bottom : winner.plain_bottom;
    // The inner edges of the eye: the lower of the two tops and the higher of the two bottoms.
    levels->top = std::min(levels->transition_top, levels->plain_top);
    levels->bottom = std::max(levels->transition_bottom, levels->plain_bottom);
    // Stays 0 when want_score is false.
    levels->score = best_score;
    return Velk_SUCCESS;
}

VelkStatus MeasureEyeOpening(const VelkWaveform* w, int32_t confirm, float first, float last,
                             double unit_interval, EyeLevels* levels) {
    if (w == nullptr || w->pfData == nullptr || levels == nullptr) return Velk_ERR_PARAM_INVALID;
    if (w->ulNumSamples < 2 || confirm < 0) return Velk_ERR_PARAM_RANGE;
    VelkCrossovers* edges = nullptr;
    OwnedHandle edges_handle;
    double min_found = 0.0;
    // Crossings at level 0 over the whole record; a non-error status such as a warning continues.
    VelkStatus st = Velk_FIND_CROSSOVERS_FILT(
        w, 0.0f, uint32_t(confirm), nullptr, 0, w->ulNumSamples - 1, unit_interval,
        Velk_CROSSOVERS_RISE_FALL, &edges, edges_handle.out(), nullptr, nullptr, &min_found);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    if (edges->ulNumCrossovers < 2) return Velk_ERR_NOT_ENOUGH_UI;
    VelkCrossovers* clock = nullptr;
    OwnedHandle clock_handle;
    // Unlike the crossover search, the conversion must return exact success to continue.
    st = Velk_CONVERT_CROSSOVER_TO_CLOCK(edges, 0, edges->ulNumCrossovers - 1, unit_interval,
                                         nullptr, &clock, clock_handle.out());
    if (st != Velk_SUCCESS) return st;
    return FindBestSamplingPhase(w, clock, first, last, false, levels);
}

double ComputeEyeOptValue(VelkOptValue opt, float transition_top, float transition_bottom,
                          float plain_top, float plain_bottom, double unit_interval,
                          double min_interval, double max_interval) {
    // The UI less the spread of clock intervals. For example, ui = 100, min_interval = 95 and
    // max_interval = 108 give 87.
    const double width = unit_interval + min_interval - max_interval;
    // From the lower of the two tops to the higher of the two bottoms.
    const double height = double(std::min(plain_top, transition_top)) -
                          double(std::max(plain_bottom, transition_bottom));
    switch (opt) {
        case OPT_EYE_WIDTH: return width;
        case OPT_EYE_HEIGHT: return height;
        case OPT_EYE_AREA: return width * height;
        case OPT_EYE_RATIO:
            // The transition opening against the plain opening, as in the sweep's score. Any other
            // opt gives 0.
            return Ratio(transition_top - transition_bottom, plain_top - plain_bottom);
        default: return 0.0;
    }
}

float ComputeMarginOptValue(VelkOptValue opt, float left, float right, float top, float bottom,
                            double unit_interval) {
    // left and right are percentages of the UI. For example, 20 and 25 with a UI of 100 give a
    // width of 45.
    const float width = static_cast<float>((double(left) + right) / 100.0 * unit_interval);
    // top and bottom are added because each is a margin measured outward from the centre.
    const float height = top + bottom;
    switch (opt) {
        case OPT_EYE_WIDTH: return width;
        case OPT_EYE_HEIGHT: return height;
        case OPT_EYE_AREA: return width * height;
        default: return 0.0f;
    }
}

}  // namespace velk
