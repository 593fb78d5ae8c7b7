// The resampler's inner loop written plainly, as the benchmark's reference.
#pragma once

#include <cstdint>

// src must hold `half` readable samples before its first and after its last
// element (the plain loop does not test the edges). Returns the output count.
int reference_resample(const float* const* phases, const std::int16_t* advance, int up, int down,
                       int half, const float* src, int len, float* dst);
