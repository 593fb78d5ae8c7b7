// Long sweeps: whole PRBS23 period, a 10-million-sample realistic capture.
#include "helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace siggen;

// The PRBS23 period is 2^23 − 1 = 8388607 bits, with 4194304 ones, one more than zeros. The second
// period of a two-period make_bits must repeat pattern_period exactly.
TEST(SiggenLong, Prbs23PeriodAndBalance) {
    PatternSpec spec;
    spec.kind = PatternKind::prbs23;
    const auto p = pattern_period(spec);
    const std::size_t period = (std::size_t{1} << 23) - 1;
    ASSERT_EQ(p.size(), period);
    EXPECT_EQ(static_cast<std::size_t>(std::count(p.begin(), p.end(), 1)), period / 2 + 1);
    const auto two = make_bits(spec, 2 * period);
    EXPECT_TRUE(std::equal(p.begin(), p.end(), two.begin() + static_cast<std::ptrdiff_t>(period)));
}

// A 10-million-sample PRBS31 capture with smooth 15 ps edges carries random, periodic and 5000 ppm
// triangular SSC jitter. Every interpolated crossing must land within 1% of the 62.5 ps UI, that
// is 0.625 ps, of its truth time.
TEST(SiggenLong, TenMillionSampleSmoothCaptureKeepsItsEdges) {
    NrzConfig c;
    c.ui_s = 62.5e-12;
    c.sample_interval_s = 3.125e-12;
    c.samples = 10'000'000;
    c.pattern.kind = PatternKind::prbs31;
    c.edge = {EdgeShape::smooth, 15e-12};
    c.jitter.rj_rms_s = 1e-12;
    c.jitter.pj_amp_s = 3e-12;
    c.jitter.pj_freq_hz = 5e6;
    c.jitter.ssc_shape = SscShape::triangular;
    c.jitter.ssc_ppm = 5000.0;
    const Capture cap = generate_nrz(c);
    ASSERT_EQ(cap.diff.size(), c.samples);
    const auto xs = siggen_test::zero_crossings(cap.diff, cap.sample_interval_s);
    const auto& t = cap.truth.edge_times_s;
    ASSERT_EQ(xs.size(), t.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) worst = std::max(worst, std::fabs(xs[i].t - t[i]));
    // Two-sample interpolation on a Gaussian edge, neighbours overlapping a little.
    EXPECT_LT(worst / c.ui_s, 0.01);
}
