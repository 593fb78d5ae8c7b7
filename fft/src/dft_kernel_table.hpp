// Straight-line kernels of lengths 1..16 for the DFT entries, one pair of rows
// (plain, scaled) per flavour; entry n - 1 of a row is the kernel of n points.
// Filled by the generated kernels_dft.cpp.
#pragma once

#include "qmx/core.h"

namespace qmx {

template <class E, class S>
struct DftKernelRows {
    void (*plain[16])(const E*, E*);
    void (*scaled[16])(const E*, E*, S);
};

// The flavours in the engine's order.
struct DftKernelTable {
    DftKernelRows<qmx_complex64, double> inverse_c64;
    DftKernelRows<qmx_complex64, double> forward_c64;
    DftKernelRows<qmx_complex32, float> inverse_c32;
    DftKernelRows<float, float> forward_r32;
    DftKernelRows<double, double> forward_r64;
    DftKernelRows<float, float> inverse_r32;
    DftKernelRows<qmx_complex32, float> forward_c32;
    DftKernelRows<double, double> inverse_r64;
};

extern const DftKernelTable qmx_dft_kernel_table;

}  // namespace qmx
