// Low-frequency bursts: LFPS and PWM.
#include "helpers.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace siggen;
using siggen_test::zero_crossings;

TEST(SiggenBursts, LfpsPeriodDutyAndBurstTimesAreExact) {
    LfpsConfig c;
    c.sample_interval_s = 100e-12;
    c.period_s = 40e-9;
    c.duty = 0.45;
    c.burst_s = 0.61e-6;  // rounds to 15 periods
    c.idle_s = 2e-6;
    c.lead_s = 0.5e-6;
    c.bursts = 3;
    c.outputs = {true, true, false};
    c.pair.cm_dc_v = 0.2;
    const Capture cap = generate_lfps(c);
    const Truth& t = cap.truth;
    ASSERT_EQ(t.bursts.size(), 3u);
    for (std::size_t b = 0; b < 3; ++b) {
        EXPECT_NEAR(t.bursts[b].end_s - t.bursts[b].start_s, 15 * 40e-9, 1e-15);
        if (b > 0) {
            EXPECT_NEAR(t.bursts[b].start_s - t.bursts[b - 1].end_s, 2e-6, 1e-15);
        }
    }
    // Crossings inside each burst; leaving idle (0 V exactly) counts as a rising
    // crossing at the ramp's start, entering it as none.
    const auto xs = zero_crossings(cap.diff, cap.sample_interval_s);
    std::size_t i = 0;
    for (const Burst& b : t.bursts) {
        while (xs[i].t < b.start_s + 10e-9) ++i;
        // From the first falling crossing: periods of (falling, rising) pairs.
        ASSERT_EQ(xs[i].dir, -1);
        int periods = 0;
        for (; i + 2 < xs.size() && xs[i + 2].t < b.end_s - 10e-9; i += 2, ++periods) {
            const double high = xs[i + 2].t - xs[i + 1].t;
            const double period = xs[i + 2].t - xs[i].t;
            ASSERT_NEAR(period, 40e-9, 1e-15);
            ASSERT_NEAR(high / period, 0.45, 1e-6);
        }
        EXPECT_EQ(periods, 14);
    }
    // Idle between bursts sits at 0 V differential, the legs at the common mode.
    const auto idle = static_cast<std::size_t>((t.bursts[0].end_s + 1e-6) / c.sample_interval_s);
    EXPECT_FLOAT_EQ(cap.diff[idle], 0.0f);
    EXPECT_FLOAT_EQ(cap.pos[idle], 0.2f);
    EXPECT_FLOAT_EQ(cap.neg[idle], 0.2f);
}

TEST(SiggenBursts, PwmBitsCarryTheirRatioAndPrepareTime) {
    PwmConfig c;
    c.sample_interval_s = 250e-12;
    c.bit_s = 100e-9;
    c.ratio = 2.5;
    c.prepare_s = 1.5e-6;
    c.stall_s = 2e-6;
    c.bits_per_burst = 12;
    c.bursts = 2;
    c.pattern.kind = PatternKind::user;
    c.pattern.user_bits = {1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1};
    const Capture cap = generate_pwm(c);
    const Truth& t = cap.truth;
    ASSERT_EQ(t.bursts.size(), 2u);
    const auto xs = zero_crossings(cap.diff, cap.sample_interval_s);
    std::size_t i = 0;
    for (const Burst& b : t.bursts) {
        while (xs[i].t < b.start_s - 1e-9) ++i;
        ASSERT_EQ(xs[i].dir, 1);  // prepare start
        EXPECT_NEAR(xs[i + 1].t - xs[i].t, 1.5e-6, 1e-15);
        EXPECT_NEAR(b.prepare_end_s - b.start_s, 1.5e-6, 1e-15);
        ++i;
        for (int bit = 0; bit < 12; ++bit, i += 2) {
            const double low = xs[i + 1].t - xs[i].t;
            const double high = xs[i + 2].t - xs[i + 1].t;
            ASSERT_NEAR(low + high, 100e-9, 1e-15);
            const bool one = c.pattern.user_bits[static_cast<std::size_t>(bit)] != 0;
            ASSERT_NEAR(one ? high / low : low / high, 2.5, 1e-6) << "bit " << bit;
        }
        EXPECT_NEAR(xs[i].t, b.end_s, 1e-15);  // into the stall
        EXPECT_EQ(b.transitions, 1 + 2 * 12);
    }
    // Stall before the first prepare: low level for the stall time.
    EXPECT_NEAR(t.bursts[0].start_s - t.edge_times_s[0], 2e-6, 1e-15);
    EXPECT_FLOAT_EQ(cap.diff[static_cast<std::size_t>(1.5e-6 / c.sample_interval_s)], -0.2f);
}

TEST(SiggenBursts, BadSettingsAreRefused) {
    LfpsConfig l;
    l.duty = 1.0;
    EXPECT_THROW(generate_lfps(l), Error);
    l = {};
    l.high_v = l.low_v;
    EXPECT_THROW(generate_lfps(l), Error);
    l = {};
    l.sample_interval_s = 1e-16;  // too many samples
    EXPECT_THROW(generate_lfps(l), Error);
    PwmConfig p;
    p.ratio = 1.0;
    EXPECT_THROW(generate_pwm(p), Error);
    p = {};
    p.low_v = 0.1;
    EXPECT_THROW(generate_pwm(p), Error);
    p = {};
    p.sample_interval_s = 1.0;  // few samples, but far too many bits
    p.bits_per_burst = 10000000;
    p.bursts = 100000;
    EXPECT_THROW(generate_pwm(p), Error);
}
