// Helpers shared by the low-frequency measurements.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame/frame.h"

namespace velk::lf {

// Burst 0 sets the pair, later bursts widen it.
inline void Merge(int32_t burst, double low, double high, double* minimum, double* maximum) {
    if (burst == 0) {
        *minimum = low;
        *maximum = high;
    } else {
        *minimum = std::min(*minimum, low);
        *maximum = std::max(*maximum, high);
    }
}

inline bool UsableWaveform(const VelkWaveform* w) {
    return w != nullptr && w->pfData != nullptr && w->ulNumSamples > 0 &&
           w->dSampleInterval > 0.0 && std::isfinite(w->dSampleInterval);
}

// Complete periods (bits) of a crossover record: pairs of successive intervals.
inline uint32_t CompletePeriods(const VelkCrossovers* c) {
    return c->ulNumCrossovers >= 1 ? (c->ulNumCrossovers - 1) / 2 : 0;
}

// Sample index of a time, clamped into the record (times are never negative
// in a record the search produced; a stray one lands on sample 0).
inline uint32_t SampleIndex(double t, const VelkWaveform* w) {
    const double i = std::trunc(t / w->dSampleInterval);
    if (!(i > 0.0)) return 0;
    if (i >= double(w->ulNumSamples - 1)) return w->ulNumSamples - 1;
    return static_cast<uint32_t>(i);
}

}  // namespace velk::lf
