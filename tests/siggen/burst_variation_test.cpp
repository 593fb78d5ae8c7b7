// Per-burst LFPS period and duty, per-bit PWM duration scales.
#include "helpers.hpp"

#include <gtest/gtest.h>

using namespace siggen;
using siggen_test::zero_crossings;

// Each of the three bursts takes its period and duty from the lists by index. The 0.6 µs burst
// length divides evenly by each period.
TEST(SiggenBurstVariation, LfpsBurstsTakeTheirOwnPeriodAndDuty) {
    LfpsConfig c;
    c.sample_interval_s = 100e-12;
    c.burst_s = 0.6e-6;
    c.idle_s = 1e-6;
    c.lead_s = 0.5e-6;
    c.bursts = 3;
    c.burst_period_s = {40e-9, 30e-9, 60e-9};
    c.burst_duty = {0.5, 0.4, 0.6};
    const Capture cap = generate_lfps(c);
    const auto xs = zero_crossings(cap.diff, cap.sample_interval_s);
    std::size_t i = 0;
    for (std::size_t b = 0; b < 3; ++b) {
        const Burst& u = cap.truth.bursts[b];
        EXPECT_EQ(u.period_s, c.burst_period_s[b]);
        EXPECT_EQ(u.duty, c.burst_duty[b]);
        EXPECT_NEAR(u.end_s - u.start_s, 0.6e-6, 1e-15);  // whole periods: 15, 20, 10
        while (xs[i].t < u.start_s + 5e-9) ++i;
        // The first crossing found 5 ns after a burst starts must be falling.
        ASSERT_EQ(xs[i].dir, -1);
        // (falling, rising, falling): one whole period; low part first.
        EXPECT_NEAR(xs[i + 2].t - xs[i].t, u.period_s, 1e-15);
        // The low part lasts (1 − duty)·period, for example 0.5 · 40 ns = 20 ns in the first
        // burst.
        EXPECT_NEAR(xs[i + 1].t - xs[i].t, (1.0 - u.duty) * u.period_s, 1e-15);
    }
    c.burst_duty = {0.5};  // one per burst or none
    EXPECT_THROW(generate_lfps(c), Error);
    c.burst_duty.clear();
    // A negative period in the list is refused.
    c.burst_period_s = {40e-9, -1.0, 60e-9};
    EXPECT_THROW(generate_lfps(c), Error);
}

// Scales repeat across the bits of every burst, so bit k lasts bit_s · bit_scale[k % 3]; bit 4,
// for example, uses 0.9.
TEST(SiggenBurstVariation, PwmBitScalesSetEachBitsDuration) {
    PwmConfig c;
    c.sample_interval_s = 250e-12;
    c.bits_per_burst = 4;
    c.bursts = 2;
    c.bit_scale = {1.0, 0.9, 1.2};  // cyclic over all 8 bits
    const Capture cap = generate_pwm(c);
    const Truth& t = cap.truth;
    ASSERT_EQ(t.bit_durations_s.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_DOUBLE_EQ(t.bit_durations_s[k], c.bit_s * c.bit_scale[k % 3]);
    // Bit boundaries are the falling crossings after each prepare level.
    const auto xs = zero_crossings(cap.diff, cap.sample_interval_s);
    std::size_t k = 0;
    for (const Burst& b : t.bursts) {
        // The scan restarts from the first crossing for each burst and skips to just before that
        // burst's prepare end.
        std::size_t i = 0;
        while (xs[i].t < b.prepare_end_s - 1e-9) ++i;
        for (int bit = 0; bit < 4; ++bit, ++k, i += 2) {
            ASSERT_EQ(xs[i].dir, -1);
            EXPECT_NEAR(xs[i + 2].t - xs[i].t, t.bit_durations_s[k], 1e-15);
            const double a = xs[i + 1].t - xs[i].t, d = xs[i + 2].t - xs[i + 1].t;
            // Whatever the bit value, the longer half over the shorter half must equal the
            // configured ratio.
            EXPECT_NEAR(std::max(a, d) / std::min(a, d), c.ratio, 1e-9);
        }
    }
    // A zero scale is refused.
    c.bit_scale = {1.0, 0.0};
    EXPECT_THROW(generate_pwm(c), Error);
}
