/*
 * Checks NRZ generation against its own truth record. Zero crossings interpolated from the samples
 * must match the injected edge times and directions, and each jitter component is measured back
 * statistically or by a single-bin DFT. base_config fixes a 100 ps UI, a 20 ps linear edge and a
 * chosen number of samples per UI. Each test then turns on the jitter, pair, skew, equalisation or
 * noise it needs and calls generate_nrz, or plan_nrz when only the edge plan is needed. The last
 * test checks that invalid settings throw Error.
 */
#include "helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace siggen;
using siggen_test::zero_crossings;

namespace {

NrzConfig base_config(PatternKind kind, std::size_t bits, double samples_per_ui = 16.0) {
    NrzConfig c;
    c.ui_s = 100e-12;
    // samples_per_ui may be fractional, such as 6.5, so edges fall at varying sample phases. The
    // default 16 gives 6.25 ps samples.
    c.sample_interval_s = c.ui_s / samples_per_ui;
    c.bits = bits;
    c.pattern.kind = kind;
    c.edge = {EdgeShape::linear, 20e-12};
    return c;
}

// Crossings recovered from the samples, matched one to one with the truth.
void expect_crossings_match_truth(const Capture& cap, std::span<const float> wave, double tol_ui) {
    const auto xs = zero_crossings(wave, cap.sample_interval_s);
    const Truth& t = cap.truth;
    // Counts must match exactly before any time is compared, so one lost or extra crossing fails
    // the test.
    ASSERT_EQ(xs.size(), t.edge_times_s.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // Directions must agree edge by edge: +1 for rising, −1 for falling.
        ASSERT_EQ(xs[i].dir, t.edge_dirs[i]) << "edge " << i;
        worst = std::max(worst, std::fabs(xs[i].t - t.edge_times_s[i]));
    }
    // The worst time error is expressed in UI.
    EXPECT_LT(worst / t.ui_s, tol_ui);
}

}  // namespace

TEST(SiggenNrz, RampCrossingsEqualInjectedEdgeTimes) {
    struct Case {
        const char* name;
        PatternKind kind;
        double samples_per_ui;
        JitterSpec jitter;
    };
    JitterSpec all;
    all.rj_rms_s = 2e-12;
    all.pj_amp_s = 4e-12;
    all.pj_freq_hz = 7e6;
    all.dcd_s = 3e-12;
    all.dj_dd_s = 5e-12;
    all.freq_offset_ppm = 300.0;
    JitterSpec ssc = all;
    ssc.ssc_shape = SscShape::triangular;
    ssc.ssc_ppm = 5000.0;
    ssc.ssc_freq_hz = 5e6;  // several modulation periods in the record
    // On linear ramps, two-point interpolation recovers the injected time, so every case must pass
    // at 1e-6 UI. That includes SSC, all jitter together and 6.5 samples per UI.
    const Case cases[] = {
        {"clean clock", PatternKind::clock, 16.0, {}},
        {"prbs9 with spread spectrum", PatternKind::prbs9, 12.0, ssc},
        {"prbs7 all jitter", PatternKind::prbs7, 16.0, all},
        {"prbs15 coarse sampling", PatternKind::prbs15, 6.5, all},
        {"compliance", PatternKind::compliance, 10.0, all},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.name);
        NrzConfig c = base_config(cs.kind, 3000, cs.samples_per_ui);
        c.jitter = cs.jitter;
        c.seed = 42;
        const Capture cap = generate_nrz(c);
        // More than 1000 edges from 3000 bits ensures each pattern toggles often enough to test.
        ASSERT_GT(cap.truth.edge_times_s.size(), 1000u);
        expect_crossings_match_truth(cap, cap.diff, 1e-6);
    }
}

TEST(SiggenNrz, RandomJitterRmsOverAMillionEdges) {
    // Clock pattern: one transition per UI, so the crossing error against the
    // ideal grid is the injected jitter alone.
    NrzConfig c = base_config(PatternKind::clock, 1000000, 4.0);
    c.edge.rise_2080_s = 30e-12;  // ramp spans two samples
    c.jitter.rj_rms_s = 1.5e-12;
    c.seed = 7;
    const Capture cap = generate_nrz(c);
    const auto xs = zero_crossings(cap.diff, cap.sample_interval_s);
    ASSERT_GE(xs.size(), 1000000u);
    // The ideal grid puts edge i at 50 ps + i × 100 ps, so the error is the injected jitter alone.
    const double first = c.ui_s / 2.0;
    double s2 = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const double e = xs[i].t - (first + static_cast<double>(i) * c.ui_s);
        s2 += e * e;
    }
    const double rms = std::sqrt(s2 / static_cast<double>(xs.size()));
    // A 1e6-sample RMS has a relative spread of about 1/√(2e6), roughly 0.07%, well inside the 1%
    // allowed. The truth's own tie_rms_s must agree within 0.1%.
    EXPECT_NEAR(rms, c.jitter.rj_rms_s, 0.01 * c.jitter.rj_rms_s);
    EXPECT_NEAR(cap.truth.tie_rms_s, rms, 1e-3 * rms);
}

TEST(SiggenNrz, PeriodicJitterAppearsAtItsFrequencyAndAmplitude) {
    const std::size_t n = 16384;
    // Eight extra bits leave spare edges beyond the n compared.
    NrzConfig c = base_config(PatternKind::clock, n + 8, 8.0);
    const double span = static_cast<double>(n) * c.ui_s;
    c.jitter.pj_amp_s = 5e-12;
    // Exactly 37 cycles fit in the 1.6384 µs record, so the DFT bin at that frequency has no
    // leakage. That frequency is about 22.6 MHz.
    c.jitter.pj_freq_hz = 37.0 / span;  // coherent with the record
    c.jitter.pj_phase_rad = 0.3;
    const Capture cap = generate_nrz(c);
    const auto xs = zero_crossings(cap.diff, cap.sample_interval_s);
    ASSERT_GE(xs.size(), n);
    std::vector<double> tie(n);
    for (std::size_t i = 0; i < n; ++i)
        tie[i] = xs[i].t - (c.ui_s / 2.0 + static_cast<double>(i) * c.ui_s);
    // The clock gives one edge per UI, so the TIE series is sampled every ui_s.
    const double a = siggen_test::tone_amplitude(tie, c.jitter.pj_freq_hz, c.ui_s);
    EXPECT_NEAR(a, c.jitter.pj_amp_s, 1e-3 * c.jitter.pj_amp_s);
    // The neighbouring bins 36 and 38 and the second harmonic 74 must stay below 0.1% of the
    // amplitude.
    for (double other : {36.0, 38.0, 74.0})
        EXPECT_LT(siggen_test::tone_amplitude(tie, other / span, c.ui_s), 1e-3 * c.jitter.pj_amp_s);
}

// 4 ps DCD moves edges by ±2 ps depending on direction, and 6 ps dual-Dirac adds ±3 ps.
// Peak-to-peak TIE is therefore 4 + 6 = 10 ps, and the eye width is 100 − 10 = 90 ps.
TEST(SiggenNrz, DutyCycleAndDualDiracSplitTheEdgesAsInjected) {
    NrzConfig c = base_config(PatternKind::prbs9, 20000);
    c.jitter.dcd_s = 4e-12;
    c.jitter.dj_dd_s = 6e-12;
    // plan_nrz yields the truth record without rendering samples.
    const Truth t = plan_nrz(c);
    std::size_t plus = 0, n = 0;
    for (std::size_t i = 0; i < t.edge_jitter_s.size(); ++i) {
        // Rising edges come 2 ps early and falling edges 2 ps late. Removing that leaves only the
        // dual-Dirac part.
        const double dcd = t.edge_dirs[i] > 0 ? -2e-12 : 2e-12;
        const double dd = t.edge_jitter_s[i] - dcd;
        ASSERT_NEAR(std::fabs(dd), 3e-12, 1e-18);
        plus += dd > 0.0;
        ++n;
    }
    // About half of the roughly ten thousand dual-Dirac draws are positive, within ±0.02.
    EXPECT_NEAR(static_cast<double>(plus) / static_cast<double>(n), 0.5, 0.02);
    EXPECT_DOUBLE_EQ(t.tie_pp_s, 10e-12);
    EXPECT_DOUBLE_EQ(t.eye_width_s, 100e-12 - 10e-12);

    // Ones last a UI plus the DCD: a rendered 1-UI high pulse measures it.
    c.pattern.kind = PatternKind::clock;
    c.jitter.dj_dd_s = 0.0;
    c.bits = 200;
    const Capture cap = generate_nrz(c);
    const auto xs = zero_crossings(cap.diff, cap.sample_interval_s);
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        const double width = xs[i + 1].t - xs[i].t;
        // A high pulse runs from a rising edge 2 ps early to a falling edge 2 ps late, giving 104
        // ps. A low pulse gives 96 ps.
        EXPECT_NEAR(width, xs[i].dir > 0 ? 104e-12 : 96e-12, 1e-16);
    }
}

TEST(SiggenNrz, SingleEndedPairCarriesTheDifferentialAndCommonMode) {
    NrzConfig c = base_config(PatternKind::prbs7, 500);
    c.jitter.rj_rms_s = 1e-12;
    c.offset_v = 0.01;
    c.outputs = {true, true, false};
    // Common mode is 0.3 V with a 0.02 V, 100 MHz sinusoid, as the loop below recomputes, and no
    // skew.
    c.pair = {0.3, 0.02, 1.0e8, 0.0};
    const Capture cap = generate_nrz(c);
    ASSERT_EQ(cap.pos.size(), cap.diff.size());
    const double dt = cap.sample_interval_s;
    for (std::size_t i = 0; i < cap.diff.size(); ++i) {
        const double cm =
            0.3 + 0.02 * std::sin(2.0 * std::numbers::pi * 1.0e8 * dt * static_cast<double>(i));
        // P − N must equal the differential, offset included, within float rounding.
        ASSERT_NEAR(cap.pos[i] - cap.neg[i], cap.diff[i], 2e-7) << i;
        ASSERT_NEAR(0.5 * (cap.pos[i] + cap.neg[i]), cm, 2e-7) << i;
    }
}

TEST(SiggenNrz, SkewDelaysTheNegativeLeg) {
    NrzConfig c = base_config(PatternKind::prbs7, 400);
    c.outputs = {false, true, false};
    // Only the legs are rendered, around a 0.25 V common mode, with a 7 ps skew.
    c.pair = {0.25, 0.0, 0.0, 7e-12};
    const Capture cap = generate_nrz(c);
    // Each leg crosses its common mode at the edge times, N later by the skew.
    const auto p = zero_crossings(cap.pos, cap.sample_interval_s, 0.25);
    const auto n = zero_crossings(cap.neg, cap.sample_interval_s, 0.25);
    ASSERT_EQ(p.size(), cap.truth.edge_times_s.size());
    ASSERT_EQ(n.size(), p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_NEAR(p[i].t, cap.truth.edge_times_s[i], 1e-18);
        EXPECT_NEAR(n[i].t, cap.truth.edge_times_s[i] + 7e-12, 1e-18);
        // N moves opposite to P, so each of its crossings has the reversed direction.
        EXPECT_EQ(n[i].dir, -p[i].dir);
    }
}

TEST(SiggenNrz, SeedFixesEveryRandomComponent) {
    // Every random component on: data RJ and dual-Dirac, the clock's own RJ,
    // and noise on every output (differential, legs, forwarded clock).
    NrzConfig c = base_config(PatternKind::prbs7, 2000);
    c.jitter.rj_rms_s = 2e-12;
    c.jitter.dj_dd_s = 3e-12;
    c.clock.rj_rms_s = 1e-12;
    c.outputs.pair = true;
    c.outputs.clock = true;
    c.seed = 5;
    // This noiseless run is the baseline showing that noise does not move edges.
    const Capture quiet = generate_nrz(c);
    c.noise_rms_v = 0.01;
    const Capture a = generate_nrz(c);
    // The same seed must give identical samples on every output and identical edge lists.
    const Capture b = generate_nrz(c);
    ASSERT_FALSE(a.pos.empty());
    ASSERT_FALSE(a.clock.empty());
    ASSERT_FALSE(a.clock_pos.empty());
    EXPECT_EQ(a.diff, b.diff);
    EXPECT_EQ(a.pos, b.pos);
    EXPECT_EQ(a.neg, b.neg);
    EXPECT_EQ(a.clock, b.clock);
    EXPECT_EQ(a.clock_pos, b.clock_pos);
    EXPECT_EQ(a.clock_neg, b.clock_neg);
    EXPECT_EQ(a.truth.edge_times_s, b.truth.edge_times_s);
    EXPECT_EQ(a.truth.clock_edge_times_s, b.truth.clock_edge_times_s);
    // Noise has its own streams: edges stay where they were.
    EXPECT_EQ(a.truth.edge_times_s, quiet.truth.edge_times_s);
    EXPECT_EQ(a.truth.clock_edge_times_s, quiet.truth.clock_edge_times_s);
    EXPECT_NE(a.diff, quiet.diff);
    EXPECT_NE(a.clock, quiet.clock);
    // A different seed must move both data and clock edges.
    c.seed = 6;
    const Capture other = generate_nrz(c);
    EXPECT_NE(other.truth.edge_times_s, a.truth.edge_times_s);
    EXPECT_NE(other.truth.clock_edge_times_s, a.truth.clock_edge_times_s);
}

TEST(SiggenNrz, TruthRecordsLevelsAndCounts) {
    NrzConfig c = base_config(PatternKind::prbs7, 1000);
    c.swing_v = 0.6;
    c.offset_v = 0.05;
    const Capture cap = generate_nrz(c);
    const Truth& t = cap.truth;
    EXPECT_EQ(t.samples, cap.diff.size());
    EXPECT_EQ(t.bits, 1000u);
    // A 0.6 V swing around a 0.05 V offset gives a high of 0.35 V, a low of −0.25 V and an eye
    // height of 0.6 V.
    EXPECT_DOUBLE_EQ(t.level_high_v, 0.35);
    EXPECT_DOUBLE_EQ(t.level_low_v, -0.25);
    EXPECT_DOUBLE_EQ(t.eye_height_v, 0.6);
    const auto [lo, hi] = std::minmax_element(cap.diff.begin(), cap.diff.end());
    // The samples are floats, so their extremes are compared as floats.
    EXPECT_FLOAT_EQ(*lo, -0.25f);
    EXPECT_FLOAT_EQ(*hi, 0.35f);

    // With preshoot and de-emphasis the eye's inner levels are the steady
    // ones (PRBS7 has long runs) and isolated bits reach the full swing.
    c.eq = tx_eq_from_preset(7);
    const Truth e = generate_nrz(c).truth;
    // vb is half the swing, 0.3 V, scaled by 1 − 2·c_pre − 2·c_post. The reported high is offset +
    // vb, and the eye height is 2·vb.
    const double vb = 0.3 * (1.0 - 2.0 * c.eq.c_pre - 2.0 * c.eq.c_post);
    EXPECT_NEAR(e.level_high_v, 0.05 + vb, 1e-12);
    EXPECT_NEAR(e.eye_height_v, 2.0 * vb, 1e-12);
    // The peaks stay at offset ± 0.3 V, the unequalised extremes.
    EXPECT_NEAR(e.peak_high_v, 0.35, 1e-12);
    EXPECT_NEAR(e.peak_low_v, -0.25, 1e-12);
}

TEST(SiggenNrz, BadSettingsAreRefused) {
    // Each bad case is the base config with exactly one change applied.
    const auto with = [](auto change) {
        NrzConfig c = base_config(PatternKind::prbs7, 100);
        change(c);
        return c;
    };
    const NrzConfig bad[] = {
        with([](NrzConfig& c) { c.ui_s = 0.0; }),
        with([](NrzConfig& c) { c.ui_s = std::nan(""); }),
        with([](NrzConfig& c) { c.sample_interval_s = -1.0; }),
        with([](NrzConfig& c) { c.bits = 0; }),
        with([](NrzConfig& c) { c.swing_v = 0.0; }),
        with([](NrzConfig& c) { c.jitter.rj_rms_s = -1e-12; }),
        with([](NrzConfig& c) {
            c.jitter.ssc_shape = SscShape::triangular;
            c.jitter.ssc_freq_hz = 0.0;
        }),
        with([](NrzConfig& c) {
            c.eq = TxEq{0.6, 0.5};
        }),
        with([](NrzConfig& c) {
            // No output is selected.
            c.outputs = {false, false, false};
        }),
        with([](NrzConfig& c) { c.pattern.kind = PatternKind::user; }),
        with([](NrzConfig& c) {
            // A forwarded clock with zero UI per edge is requested.
            c.clock.ui_per_edge = 0;
            c.outputs.clock = true;
        }),
        with([](NrzConfig& c) {
            // 1e8 bits of 100 ps is 10 ms; at 1 fs per sample that would be 1e13 samples.
            c.bits = 100000000;
            c.sample_interval_s = 1e-15;
        }),
    };
    for (std::size_t i = 0; i < std::size(bad); ++i)
        EXPECT_THROW(generate_nrz(bad[i]), Error) << "case " << i;
}
