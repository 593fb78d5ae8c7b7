// Per-bin closed forms shared by the response generators and the waveform
// filter, so that a response applied to a waveform is the one handed out.
#pragma once

#include <cstdint>

#include "frame/frame.h"

namespace velk {

// jf / (fc + jf) (variant 1) or fc / (fc + jf) (variant 0), real denominator.
inline qmx_complex64 FirstOrderAt(double f, double fc, int32_t variant) {
    const double den = fc * fc + f * f;
    if (variant == 1) return {f * f / den, f * fc / den};
    return {fc * fc / den, -f * fc / den};
}

// -f^2 / D (variant 1) or fc^2 / D (variant 0), D = fc^2 - f^2 + j 2 zeta fc f.
// A real numerator over D: num conj(D) / |D|^2.
inline qmx_complex64 SecondOrderAt(double f, double fc, double zeta, int32_t variant) {
    const double re = fc * fc - f * f;
    const double im = 2.0 * zeta * fc * f;
    const double scale = (variant == 1 ? -f * f : fc * fc) / (re * re + im * im);
    return {re * scale, -im * scale};
}

// A corner frequency as a bin index, clamped to the array: a NaN or
// negative quotient is bin 0, one past the bins is the bin count.
inline uint32_t CornerBin(double x, uint32_t bins) {
    if (!(x >= 0.0)) return 0;
    if (x >= double(bins)) return bins;
    return static_cast<uint32_t>(x);
}

// The real responses of the brick wall (order 0) and of the orders beyond 3
// into m[0..bins): the values the simple-filter generator hands out as
// their real parts.
VelkStatus MagnitudeLaw(double df, uint32_t bins, int32_t variant, int32_t order, float brick_floor,
                        double fc, double zeta, double* m);

}  // namespace velk
