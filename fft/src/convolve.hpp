// Shared between the level builds of the convolution and its FFT strategies.
#pragma once

#include "qmx/core.h"

namespace qmx {

// l is the longer source (nl >= ns >= 32), out_len = nl + ns - 1 >= 150.
qmx_status convolve_fft_f32(const float* l, int nl, const float* s, int ns, int out_len,
                            float* dst);

}  // namespace qmx
