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

}  // namespace velk
