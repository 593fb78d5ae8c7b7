// Levels inside a window of the record and the first-tap estimate from the
// mean levels of the four bit classes.
#include <algorithm>
#include <cmath>

#include "equalisers/dfe_core.h"
#include "equalisers/eye.h"

namespace velk {
namespace {

// Sample index of time t, kept inside 0..last.
uint32_t IndexAt(double t, double dt, uint32_t last) {
    // Truncates toward zero, so a time inside sample i's interval maps to i; a NaN or non-positive
    // time maps to 0 and a late one to last.
    const double i = std::trunc(t / dt);
    if (!(i > 0.0)) return 0;
    return i >= double(last) ? last : static_cast<uint32_t>(i);
}

// On segment k..k+1; a time outside the record takes its end sample.
float InterpolateOn(const float* x, uint32_t k, double t, double dt) {
    // The fraction is clamped to 0..1, so a time before the segment reads as x[k] and one after it
    // as x[k + 1].
    return InterpolateSampleValue(std::clamp(t / dt - double(k), 0.0, 1.0), x[k], x[k + 1]);
}

}  // namespace

float FindLevelInWindow(const VelkWaveform* w, VelkHeightType type, double t1, double t2) {
    const float* x = w->pfData;
    const double dt = w->dSampleInterval;
    // With under two samples there is no segment: one sample is its own level, none gives 0.
    if (w->ulNumSamples < 2) return w->ulNumSamples == 1 ? x[0] : 0.0f;
    const uint32_t last_segment = w->ulNumSamples - 2;
    const uint32_t i1 = IndexAt(t1, dt, last_segment);
    const uint32_t i2 = IndexAt(t2, dt, last_segment);
    const float v1 = InterpolateOn(x, i1, t1, dt);
    // An empty window has one level, whatever the type.
    if (t1 == t2) return v1;
    // least and greatest are ranked by magnitude: the value nearest zero and the value farthest
    // from it, sign kept.
    float least = 0.0f, greatest = 0.0f;
    // Both times on one segment (or t2 before it): only the two interpolated ends compete.
    if (i1 >= i2) {
        const float v2 = InterpolateOn(x, i1, t2, dt);
        least = std::fabs(v1) <= std::fabs(v2) ? v1 : v2;
        greatest = std::fabs(v1) <= std::fabs(v2) ? v2 : v1;
    } else {
        least = greatest = x[i1 + 1];
        for (uint32_t k = i1 + 2; k <= i2; ++k) {
            if (std::fabs(x[k]) < std::fabs(least)) least = x[k];
            if (std::fabs(x[k]) > std::fabs(greatest)) greatest = x[k];
        }
        // When the whole samples already reach below and above both outer neighbours in magnitude,
        // the interpolated ends are left out.
        const float a = std::fabs(x[i1]), b = std::fabs(x[i2 + 1]);
        const bool inside =
            std::fabs(least) < std::min(a, b) && std::fabs(greatest) > std::max(a, b);
        if (!inside) {
            for (const float v : {v1, InterpolateOn(x, i2, t2, dt)}) {
                if (std::fabs(v) < std::fabs(least)) least = v;
                if (std::fabs(v) > std::fabs(greatest)) greatest = v;
            }
        }
    }
    switch (type) {
        case Velk_FIND_MIN: return least;
        case Velk_FIND_MAX: return greatest;
        default: return 0.5f * (least + greatest);
    }
}

void EstimateFirstTap(const VelkWaveform* w, const VelkCrossovers* clock, VelkHeightType type,
                      float* taps) {
    // A first tap already set is kept, with taps 2..16 untouched.
    if (taps[0] != 0.0f) return;
    std::fill(taps + 1, taps + VELK_DFE_MAX_TAPS, 0.0f);
    const double* t = clock->pdCrossoverTimes;
    const uint32_t m = clock->ulNumCrossovers;
    if (m < 2 || w->ulNumSamples < 2) return;
    const double dt = w->dSampleInterval;
    const uint32_t last_segment = w->ulNumSamples - 2;
    double sum[2][2] = {}, count[2][2] = {};
    // The bit before the first UI comes from the sign of the sample at the first edge.
    int previous = w->pfData[IndexAt(t[0], dt, last_segment)] > 0.0f ? 1 : 0;
    for (uint32_t i = 0; i + 1 < m; ++i) {
        const double width = t[i + 1] - t[i];
        // Each UI's level is read over its middle fifth, 40% to 60% of its width.
        const double a = t[i] + 0.4 * width, b = t[i] + 0.6 * width;
        const float level = FindLevelInWindow(w, type, a, b);
        const float va = InterpolateOn(w->pfData, IndexAt(a, dt, last_segment), a, dt);
        const float vb = InterpolateOn(w->pfData, IndexAt(b, dt, last_segment), b, dt);
        const int bit = 0.5 * (double(va) + vb) > 0.0 ? 1 : 0;
        sum[previous][bit] += level;
        count[previous][bit] += 1.0;
        previous = bit;
    }
    // Both repeated classes are needed; a missing 01 or 10 class counts as mean 0.
    if (count[1][1] == 0.0 || count[0][0] == 0.0) return;
    const auto mean = [&](int p, int c) {
        return count[p][c] > 0.0 ? sum[p][c] / count[p][c] : 0.0;
    };
    // Means 1.2, 0.8, -1.2, -0.8 for 11, 01, 00, 10 give ((0.4) - (-0.4)) / 4 = 0.2.
    taps[0] = float(((mean(1, 1) - mean(0, 1)) - (mean(0, 0) - mean(1, 0))) / 4.0);
}

void BuildEqualisedWaveform(const VelkCrossovers* clock, const float* x, VelkWaveform* out) {
    EqualisedWriter writer(x, out);
    if (clock != nullptr && clock->psTwoPartData != nullptr)
        for (uint32_t i = 0; i < clock->ulTwoPartCount; ++i) writer.Add(clock->psTwoPartData[i]);
    // With no clock or no entries, Finish alone fills out from x.
    writer.Finish();
}

}  // namespace velk
