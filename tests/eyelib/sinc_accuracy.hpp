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

// The full sum at t = i + j / stride over y[0 .. n) of each record in `ys`
// (those marked in `wanted`), term by term as written (each cotangent of
// pi (t - k) / n), non-finite samples left out, in the precision of Real.
// The records share the points and so the cotangents: each is computed once
// for all of them, the sums added in the same order as one at a time.
template <class Real>
std::vector<Real> full_sums(const std::vector<const std::vector<float>*>& ys,
                            const std::vector<bool>& wanted, uint64_t n, uint64_t i, uint64_t j,
                            uint64_t stride) {
    const Real pi = std::numbers::pi_v<Real>;
    const Real t = Real(i) + Real(j) / Real(stride);
    std::vector<Real> sum(ys.size(), Real(0));
    for (uint64_t k = 0; k < n; ++k) {
        const Real cot = std::tan(pi * (t - Real(k)) / Real(n));
        for (size_t r = 0; r < ys.size(); ++r) {
            const float y = (*ys[r])[k];
            if (!wanted[r] || !std::isfinite(y)) continue;
            const Real a = k % 2 ? -Real(y) : Real(y);
            sum[r] += a / cot;
        }
    }
    // sin(pi t) = (-1)^i sin(pi j / stride): the sine's own rounding at a
    // large t is no part of the comparison.
    const Real sine = std::sin(pi * Real(j) / Real(stride));
    for (Real& v : sum) v = (i % 2 ? -sine : sine) / Real(n) * v;
    return sum;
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
    const std::vector<SincSignal> signals = sinc_signals(n);
    const size_t count = signals.size();
    const uint64_t intervals = n - 1;
    std::vector<std::vector<double>> fast(count);
    std::vector<const std::vector<float>*> ys;
    for (size_t r = 0; r < count; ++r) {
        SCOPED_TRACE(signals[r].name + " n=" + std::to_string(n));
        fast[r].resize(intervals * (stride - 1));
        std::vector<double>& f = fast[r];
        ASSERT_EQ(brellix::sinc_new_points(
                      signals[r].y.data(), n, intervals, stride, brellix::SincMethod::fft,
                      [&](uint64_t i, uint64_t j, double v) { f[i * (stride - 1) + j - 1] = v; }),
                  Brellix_SUCCESS);
        ys.push_back(&signals[r].y);
    }
    std::vector<uint64_t> at;
    for (uint64_t p = 0; p < probes; ++p) at.push_back(p * (intervals - 1) / (probes - 1));
    for (uint64_t edge : {n / 5 - 2, n / 5 + n / 50 + 3, n / 2 - 1, n / 2, 3 * n / 4 + 8})
        at.push_back(edge);
    std::vector<double> fastError(count, 0.0), doubleError(count, 0.0), scale(count, 0.0);
    for (uint64_t i : at) {
        for (uint64_t j = 1; j < stride; ++j) {
            std::vector<bool> wanted(count, false);
            for (size_t r = 0; r < count; ++r) {
                SCOPED_TRACE(signals[r].name + " n=" + std::to_string(n));
                const std::vector<float>& y = signals[r].y;
                const double got = fast[r][i * (stride - 1) + j - 1];
                if (!std::isfinite(y[i]) || !std::isfinite(y[i + 1])) {
                    EXPECT_TRUE(std::isnan(got)) << i;
                    continue;
                }
                ASSERT_TRUE(std::isfinite(got)) << i;
                wanted[r] = true;
            }
            const std::vector<long double> ref = full_sums<long double>(ys, wanted, n, i, j, stride);
            const std::vector<double> plain = full_sums<double>(ys, wanted, n, i, j, stride);
            for (size_t r = 0; r < count; ++r) {
                if (!wanted[r]) continue;
                const double got = fast[r][i * (stride - 1) + j - 1];
                fastError[r] = std::max(fastError[r], double(std::fabs(got - ref[r])));
                doubleError[r] = std::max(doubleError[r], double(std::fabs(plain[r] - ref[r])));
                scale[r] = std::max(scale[r], double(std::fabs(ref[r])));
            }
        }
    }
    for (size_t r = 0; r < count; ++r) {
        SCOPED_TRACE(signals[r].name + " n=" + std::to_string(n));
        EXPECT_GT(scale[r], 0.1);
        EXPECT_LE(fastError[r], doubleError[r])
            << "fast " << fastError[r] << ", full sum in double " << doubleError[r];
        ::testing::Test::RecordProperty(signals[r].name + " fast/double error",
                                        std::to_string(fastError[r] / doubleError[r]));
    }
}

}  // namespace eyetest
