// Flattening of the spread-spectrum clocking line (30 to 35 kHz) and its odd
// harmonics in a full complex spectrum.
#include <algorithm>
#include <cmath>

#include "frame/frame.h"

namespace {

// Bins of a frequency span: floor(hz / df), NaN-free for df > 0, clamped to
// `limit` so that a tiny df cannot overflow the conversion.
uint64_t FloorBins(double hz, double df, uint64_t limit) {
    const double x = std::floor(hz / df);
    return x < double(limit) ? static_cast<uint64_t>(x) : limit;
}

double Strength(const qmx_complex64& v) { return 2.0 * std::fabs(v.re); }

// Replaces the bins within `half` of `centre` by a ramp between the bins just
// outside; the window is kept inside bins 1 to top (its outer bins included).
void Flatten(qmx_complex64* x, uint64_t centre, uint64_t half, uint64_t top) {
    const uint64_t lo = centre > half + 1 ? centre - half : 2;
    const uint64_t hi = std::min(centre + half, top - 1);
    if (lo > hi) return;
    const qmx_complex64 low = x[lo - 1];
    const qmx_complex64 high = x[hi + 1];
    const double base = std::fabs(low.re);
    const double rise = std::fabs(high.re - base);
    const double span = double(hi - lo);
    for (uint64_t k = lo; k <= hi; ++k) {
        const double frac = span > 0.0 ? double(k - lo) / span : 0.0;
        x[k] = {base + rise * frac, low.im};
    }
}

VelkStatus Squelch(qmx_complex64* x, uint32_t length, double df) {
    if (x == nullptr) return Velk_ERR_PARAM_INVALID;
    const uint64_t n = length;
    if (n < 4 || !(df > 0.0) || !std::isfinite(df)) return Velk_SUCCESS;
    const uint64_t top = n / 2;  // searches and windows stay in bins 1..N/2

    // Fundamental: the strongest bin of 30..35 kHz (the first on ties).
    const uint64_t from = std::max<uint64_t>(FloorBins(30000.0, df, top), 1);
    const double upper = std::ceil(35000.0 / df) - 1.0;
    const uint64_t to = upper < double(top) ? static_cast<uint64_t>(std::max(upper, 0.0)) : top;
    uint64_t c = 0;
    double strongest = 0.0;
    for (uint64_t k = from; k <= to; ++k) {
        if (Strength(x[k]) > strongest) {
            strongest = Strength(x[k]);
            c = k;
        }
    }
    // A second pass on whole-hertz frequencies may raise the strength only.
    const double step = std::floor(df + 0.5);
    for (uint64_t k = 1; k <= top; ++k) {
        const double f = double(k) * step;
        if (f > 30000.0 && f < 35000.0) strongest = std::max(strongest, Strength(x[k]));
    }

    const uint64_t g = FloorBins(20000.0, df, top);
    const uint64_t m = FloorBins(10000.0, df, top);
    const uint64_t w = FloorBins(6000.0, df, top);
    if (m < 1 || w < 1 || c == 0 || !(strongest > 1e-15) || c <= m + 1) return Velk_SUCCESS;

    Flatten(x, c, m, top);
    uint64_t peak = 0;
    for (int harmonic = 3; harmonic <= 21; harmonic += 2) {
        const uint64_t centre = harmonic == 3 ? 3 * c : peak + 2 * c;
        if (centre > top + g) break;  // the search range lies past the spectrum
        const uint64_t lo = centre > g + 1 ? centre - g : 1;
        const uint64_t hi = std::min(centre + g, top);
        peak = lo;
        double best = -1.0;
        for (uint64_t k = lo; k <= hi; ++k) {
            if (Strength(x[k]) > best) {
                best = Strength(x[k]);
                peak = k;
            }
        }
        Flatten(x, peak, w, top);
    }

    for (uint64_t k = 1; k < top; ++k) x[n - k] = {x[k].re, -x[k].im};
    return Velk_SUCCESS;
}

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_SSC_SQUELCH(qmx_complex64* spectrum, uint32_t length, double df) {
    const velk::ExportCall export_call;
    return Squelch(spectrum, length, df);
}

}  // extern "C"
