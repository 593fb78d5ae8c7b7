/*
 * Polyphase FIR resampling. Each output is the current phase's coefficients dotted with a window
 * of src, with phase 0 using one extra tap, scaled by min(up/down, 1). The window then moves by
 * advance[phase], and the phase steps by down modulo up.
 */
#include "reference_loop.hpp"

#include <algorithm>

int reference_resample(const float* const* phases, const std::int16_t* advance, int up, int down,
                       int half, const float* src, int len, float* dst) {
    const double c = std::min(static_cast<double>(up) / down, 1.0);
    const float* w = src - half;
    int phase = 0, k = 0;
    for (long long p = 0; p < static_cast<long long>(up) * len; p += down) {
        const int taps = 2 * half + (phase == 0);
        const float* coef = phases[phase];
        double acc = 0;
        for (int m = 0; m < taps; ++m) acc += w[m] * coef[m];
        dst[k++] = static_cast<float>(acc * c);
        w += advance[phase];
        phase = (phase + down) % up;
    }
    return k;
}
