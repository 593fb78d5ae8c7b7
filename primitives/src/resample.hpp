// Layout of a resampler object; tests read it to check the filter bank.
#pragma once

#include <cstdint>

#include "qmx/resample.h"

struct qmx_resampler {
    std::int32_t down;      // inRate / gcd
    std::int32_t up;        // outRate / gcd: the number of phases
    float gain;             // multiplies every output; 1
    std::int32_t half_len;  // H: half the filter length rounded up to a multiple of 4
    std::int32_t flags;     // bit 0: dot products kept in double (hint 2); bit 1 otherwise
    std::int16_t* advance;  // per phase: input samples the window moves after an output
    float** phases;         // per phase: 2H + 4 coefficients; phase 0 uses 2H + 1, others 2H
};

namespace qmx {
inline constexpr std::int32_t kResampleKeepDouble = 1;
inline constexpr std::int32_t kResampleRoundFloat = 2;
}  // namespace qmx
