// Measurement helpers for the generator's tests: plain, obviously correct
// reference code (zero crossings by linear interpolation, run lengths, DFT).
#pragma once

#include "siggen/siggen.hpp"

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace siggen_test {

struct Crossing {
    double t;
    int dir;
};

// Level-0 crossings, interpolated on the straight line through two samples.
inline std::vector<Crossing> zero_crossings(std::span<const float> v, double dt,
                                            double level = 0.0) {
    std::vector<Crossing> out;
    for (std::size_t k = 0; k + 1 < v.size(); ++k) {
        const double a = v[k] - level, b = v[k + 1] - level;
        const bool rise = a <= 0.0 && b > 0.0;
        const bool fall = a >= 0.0 && b < 0.0;
        if (!rise && !fall) continue;
        out.push_back({(static_cast<double>(k) - a / (b - a)) * dt, rise ? 1 : -1});
    }
    return out;
}

// Amplitude (zero-to-peak) of the sinusoid at frequency f in x sampled every dt.
inline double tone_amplitude(std::span<const double> x, double f, double dt) {
    std::complex<double> acc = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        acc += x[i] * std::polar(1.0, -2.0 * std::numbers::pi * f * dt * static_cast<double>(i));
    return 2.0 * std::abs(acc) / static_cast<double>(x.size());
}

inline double mean(std::span<const double> x) {
    double s = 0.0;
    for (double v : x) s += v;
    return x.empty() ? 0.0 : s / static_cast<double>(x.size());
}

inline double rms_about_mean(std::span<const double> x) {
    const double m = mean(x);
    double s = 0.0;
    for (double v : x) s += (v - m) * (v - m);
    return std::sqrt(s / static_cast<double>(x.size()));
}

inline std::vector<int> run_lengths(std::span<const std::uint8_t> bits) {
    std::vector<int> runs;
    for (std::size_t i = 0; i < bits.size();) {
        std::size_t j = i;
        while (j < bits.size() && bits[j] == bits[i]) ++j;
        runs.push_back(static_cast<int>(j - i));
        i = j;
    }
    return runs;
}

}  // namespace siggen_test
