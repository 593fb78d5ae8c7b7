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
    // Rate pairs with too many phases for a per-phase bank (advance and phases
    // null): the normalised prototype sampled every up/kResampleCells units,
    // entries -2 .. H kResampleCells + 2 (proto[0] is the centre tap). Each
    // output's taps are interpolated from it at their exact phase.
    const double* proto;
    // Its entries rearranged per cell offset so one output's taps are
    // contiguous (see fill_free_stencils).
    const double* stencils;
};

namespace qmx {
inline constexpr std::int32_t kResampleKeepDouble = 1;
inline constexpr std::int32_t kResampleRoundFloat = 2;
// Prototype entries per tap spacing in the bank-free form.
inline constexpr std::int64_t kResampleCells = 256;
// Longest filter the bank-free form takes.
inline constexpr std::int64_t kResampleMaxFreeLen = 1024;
// Test seam: phase counts above this build the bank-free form.
extern std::int64_t resample_bank_phase_limit;
}  // namespace qmx
