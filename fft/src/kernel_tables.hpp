// Tables of straight-line kernels and the static quarter-wave sine tables.
// The power-of-two FFT runs orders 0..5 through the per-order tables: index m
// holds the kernel of 2^m points. The real tables also carry the complex
// kernels of their precision and direction, so the order-6 real transform
// finds its 32-point half-length kernel at complex_plain[5] / complex_scaled[5].
// Filled by the generated kernels_pow2.cpp.
#pragma once

#include "qmx/core.h"

namespace qmx {

template <class C, class S>
struct FftKernelTableComplex {
    void (*plain[6])(const C*, C*);
    void (*scaled[6])(const C*, C*, S);
};

template <class R, class C>
struct FftKernelTableReal {
    void (*plain[6])(const R*, R*);
    void (*scaled[6])(const R*, R*, R);
    void (*complex_plain[6])(const C*, C*);
    void (*complex_scaled[6])(const C*, C*, R);
};

extern const FftKernelTableComplex<qmx_complex64, double> qmx_fft_kernel_table_forward_c64;
extern const FftKernelTableComplex<qmx_complex64, double> qmx_fft_kernel_table_inverse_c64;
extern const FftKernelTableComplex<qmx_complex32, float> qmx_fft_kernel_table_forward_c32;
extern const FftKernelTableComplex<qmx_complex32, float> qmx_fft_kernel_table_inverse_c32;
extern const FftKernelTableReal<double, qmx_complex64> qmx_fft_kernel_table_forward_r64;
extern const FftKernelTableReal<double, qmx_complex64> qmx_fft_kernel_table_inverse_r64;
extern const FftKernelTableReal<float, qmx_complex32> qmx_fft_kernel_table_forward_r32;
extern const FftKernelTableReal<float, qmx_complex32> qmx_fft_kernel_table_inverse_r32;

// sin(2 pi k / 1024), k = 0..256 (entry 0 is 0, entry 256 is 1).
extern const float qmx_quarter_sine_f32[257];
extern const double qmx_quarter_sine_f64[257];

}  // namespace qmx
