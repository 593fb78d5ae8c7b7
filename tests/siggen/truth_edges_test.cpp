// The truth's per-edge random-jitter draw and the crossings of the
// noise-free output.
#include <gtest/gtest.h>

#include <cmath>

#include "siggen/siggen.hpp"

using namespace siggen;

namespace {

NrzConfig Base() {
    NrzConfig c;
    c.ui_s = 125e-12;
    c.sample_interval_s = 125e-12 / 16;
    c.bits = 4000;
    c.pattern.kind = PatternKind::prbs7;
    c.edge = {EdgeShape::linear, 25e-12};
    return c;
}

}  // namespace

TEST(SiggenTruthEdges, RandomDrawIsThePartOfTheJitterBesideTheBoundedOnes) {
    NrzConfig c = Base();
    c.jitter.rj_rms_s = 1e-12;
    c.jitter.pj_amp_s = 3e-12;
    c.jitter.pj_freq_hz = 10e6;
    const Capture cap = generate_nrz(c);
    NrzConfig bounded = c;
    bounded.jitter.rj_rms_s = 0.0;
    const Capture b = generate_nrz(bounded);
    const Truth& t = cap.truth;
    ASSERT_EQ(t.edge_rj_s.size(), t.edge_jitter_s.size());
    ASSERT_EQ(b.truth.edge_rj_s.size(), b.truth.edge_jitter_s.size());
    double s2 = 0;
    for (std::size_t i = 0; i < t.edge_rj_s.size(); ++i) {
        EXPECT_EQ(b.truth.edge_rj_s[i], 0.0);
        // The same bits, the same bounded part: the jitter differs by the draw.
        ASSERT_EQ(t.edge_ui[i], b.truth.edge_ui[i]);
        EXPECT_NEAR(t.edge_jitter_s[i] - t.edge_rj_s[i], b.truth.edge_jitter_s[i], 1e-24);
        s2 += t.edge_rj_s[i] * t.edge_rj_s[i];
    }
    EXPECT_NEAR(std::sqrt(s2 / t.edge_rj_s.size()), 1e-12, 0.05e-12);
}

TEST(SiggenTruthEdges, CrossingsEqualEdgeTimesWithoutStepsOffsetOrChannel) {
    NrzConfig c = Base();
    c.jitter.rj_rms_s = 2e-12;
    c.noise_rms_v = 0.01;  // the crossings ignore the noise
    const Capture cap = generate_nrz(c);
    const Truth& t = cap.truth;
    ASSERT_EQ(t.edge_crossing_s.size(), t.edge_times_s.size());
    for (std::size_t i = 0; i < t.edge_times_s.size(); ++i)
        ASSERT_NEAR(t.edge_crossing_s[i], t.edge_times_s[i], 1e-16) << i;
}

TEST(SiggenTruthEdges, ChannelDelaysTheCrossings) {
    NrzConfig c = Base();
    c.pattern.kind = PatternKind::clock;
    c.channel_pole1_hz = 4e9;
    c.edge.rise_2080_s = 1e-12;  // close to a step
    c.sample_interval_s = c.ui_s / 64;
    const Capture cap = generate_nrz(c);
    const Truth& t = cap.truth;
    // A one-pole channel on a square wave of steps of period 2 UI: the steady-state
    // crossing lags the edge by tau ln(2 / (1 + exp(-UI / tau))).
    const double tau = 1.0 / (2 * M_PI * 4e9);
    const double lag = tau * std::log(2.0 / (1.0 + std::exp(-c.ui_s / tau)));
    const std::size_t mid = t.edge_times_s.size() / 2;
    // The sampled channel takes each sample in at once: up to one sample
    // early.
    EXPECT_NEAR(t.edge_crossing_s[mid] - t.edge_times_s[mid], lag, c.sample_interval_s);
    // Edges at the capture's end whose crossing falls outside it are NaN.
    for (std::size_t i = 0; i < t.edge_crossing_s.size(); ++i) {
        if (!std::isnan(t.edge_crossing_s[i])) {
            EXPECT_LE(t.edge_crossing_s[i], (t.samples - 1) * c.sample_interval_s);
        }
    }
}
