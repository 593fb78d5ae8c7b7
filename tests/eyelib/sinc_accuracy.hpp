// The fast sinc evaluation against the full sum: the error of each, taken
// against the full sum in long double, over chosen new points of a record.
#pragma once

#include <gtest/gtest.h>

#include <siggen/siggen.hpp>

#include "internal.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace eyetest {

// The full sum at t = i + j / stride over y[0 .. n), term by term as written
// (each cotangent of pi (t - k) / n), non-finite samples left out, in the
// precision of Real.
template <class Real>
Real full_sum(const std::vector<float>& y, uint64_t n, uint64_t i, uint64_t j, uint64_t stride) {
    const Real pi = std::numbers::pi_v<Real>;
    const Real t = Real(i) + Real(j) / Real(stride);
    Real sum = 0;
    for (uint64_t k = 0; k < n; ++k) {
        if (!std::isfinite(y[k])) continue;
        const Real a = k % 2 ? -Real(y[k]) : Real(y[k]);
        sum += a / std::tan(pi * (t - Real(k)) / Real(n));
    }
    // sin(pi t) = (-1)^i sin(pi j / stride): the sine's own rounding at a
    // large t is no part of the comparison.
    const Real sine = std::sin(pi * Real(j) / Real(stride));
    return (i % 2 ? -sine : sine) / Real(n) * sum;
}

struct SincSignal {
    std::string name;
    std::vector<float> y;
};

inline std::vector<SincSignal> sinc_signals(uint64_t n) {
    std::vector<SincSignal> out;
    std::vector<float> tones(n), step(n), gaps;
    for (uint64_t k = 0; k < n; ++k) {
        const double x = double(k);
        tones[k] = float(0.4 * std::sin(0.31 * x + 0.2) + 0.1 * std::cos(1.7 * x) +
                         0.05 * std::sin(2.9 * x));
        step[k] = k < n / 2 ? -0.5f : 0.5f;
    }
    siggen::NrzConfig c;
    c.ui_s = 100e-12;
    c.sample_interval_s = 12.5e-12;
    c.samples = n;
    c.pattern.kind = siggen::PatternKind::prbs7;
    c.swing_v = 0.8;
    c.edge = siggen::EdgeSpec{siggen::EdgeShape::smooth, 30e-12};
    c.jitter.rj_rms_s = 1e-12;
    std::vector<float> prbs = siggen::generate_nrz(c).diff;
    prbs.resize(n, prbs.empty() ? 0.0f : prbs.back());
    gaps = prbs;
    for (uint64_t k = n / 5; k < n / 5 + n / 50 + 3; ++k)
        gaps[k] = std::numeric_limits<float>::quiet_NaN();
    for (uint64_t k = 3 * n / 4; k < 3 * n / 4 + 7; ++k)
        gaps[k] = std::numeric_limits<float>::quiet_NaN();
    out.push_back({"band-limited tones", tones});
    out.push_back({"smooth PRBS", prbs});
    out.push_back({"step", step});
    out.push_back({"PRBS with NaN stretches", gaps});
    return out;
}

// Checks the fast evaluation of every signal at length n (even) against the
// long double sum at `probes` new points spread over the record (and beside
// the NaN stretches and steps): its largest error is no larger than that of
// the full sum in double.
inline void check_sinc_accuracy(uint64_t n, uint64_t stride, uint64_t probes) {
    for (const SincSignal& s : sinc_signals(n)) {
        SCOPED_TRACE(s.name + " n=" + std::to_string(n));
        const uint64_t intervals = n - 1;
        std::vector<double> fast(intervals * (stride - 1));
        ASSERT_EQ(
            brellix::sinc_new_points(
                s.y.data(), n, intervals, stride, brellix::SincMethod::fft,
                [&](uint64_t i, uint64_t j, double v) { fast[i * (stride - 1) + j - 1] = v; }),
            Brellix_SUCCESS);
        std::vector<uint64_t> at;
        for (uint64_t p = 0; p < probes; ++p) at.push_back(p * (intervals - 1) / (probes - 1));
        for (uint64_t edge : {n / 5 - 2, n / 5 + n / 50 + 3, n / 2 - 1, n / 2, 3 * n / 4 + 8})
            at.push_back(edge);
        double fastError = 0, doubleError = 0, scale = 0;
        for (uint64_t i : at) {
            for (uint64_t j = 1; j < stride; ++j) {
                const double got = fast[i * (stride - 1) + j - 1];
                if (!std::isfinite(s.y[i]) || !std::isfinite(s.y[i + 1])) {
                    EXPECT_TRUE(std::isnan(got)) << i;
                    continue;
                }
                ASSERT_TRUE(std::isfinite(got)) << i;
                const long double ref = full_sum<long double>(s.y, n, i, j, stride);
                const double plain = full_sum<double>(s.y, n, i, j, stride);
                fastError = std::max(fastError, double(std::fabs(got - ref)));
                doubleError = std::max(doubleError, double(std::fabs(plain - ref)));
                scale = std::max(scale, double(std::fabs(ref)));
            }
        }
        EXPECT_GT(scale, 0.1);
        EXPECT_LE(fastError, doubleError)
            << "fast " << fastError << ", full sum in double " << doubleError;
        ::testing::Test::RecordProperty(s.name + " fast/double error",
                                        std::to_string(fastError / doubleError));
    }
}

}  // namespace eyetest
