// Spread-spectrum profile, forwarded clock and frequency offset.
#include "helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace siggen;
using siggen_test::zero_crossings;

namespace {

struct Profile {
    double min_ppm;
    double max_ppm;
    double mod_freq_hz;
};

// Frequency deviation of every UI from the clock-pattern edges, its extremes
// and its modulation rate from the rising mid-level crossings.
Profile measure_profile(const Truth& t) {
    const auto& e = t.edge_times_s;
    std::vector<double> dev(e.size() - 1);
    for (std::size_t i = 0; i + 1 < e.size(); ++i)
        dev[i] = (t.ui_s / (e[i + 1] - e[i]) - 1.0) * 1e6;
    const auto [lo, hi] = std::minmax_element(dev.begin(), dev.end());
    const double mid = 0.5 * (*lo + *hi);
    std::vector<double> ups;
    for (std::size_t i = 0; i + 1 < dev.size(); ++i)
        if (dev[i] <= mid && dev[i + 1] > mid) ups.push_back(e[i]);
    const double period = (ups.back() - ups.front()) / static_cast<double>(ups.size() - 1);
    return {*lo, *hi, 1.0 / period};
}

}  // namespace

TEST(SiggenTiming, SscProfileHasItsDepthAndModulationRate) {
    for (SscShape shape : {SscShape::triangular, SscShape::sinusoidal}) {
        SCOPED_TRACE(shape == SscShape::triangular ? "triangular" : "sinusoidal");
        NrzConfig c;
        c.ui_s = 1e-9;
        c.sample_interval_s = 100e-12;
        c.pattern.kind = PatternKind::clock;
        c.jitter.ssc_shape = shape;
        c.jitter.ssc_ppm = 5000.0;
        c.jitter.ssc_freq_hz = 33e3;
        c.bits = 200000;  // 200 us: six modulation periods
        const Truth t = plan_nrz(c);
        const Profile p = measure_profile(t);
        EXPECT_NEAR(p.min_ppm, -5000.0, 5.0);
        EXPECT_NEAR(p.max_ppm, 0.0, 5.0);
        EXPECT_NEAR(p.mod_freq_hz, 33e3, 33.0);
    }
}

TEST(SiggenTiming, FrequencyOffsetScalesTheUnitInterval) {
    NrzConfig c;
    c.ui_s = 100e-12;
    c.sample_interval_s = 10e-12;
    c.pattern.kind = PatternKind::clock;
    c.jitter.freq_offset_ppm = -250.0;
    c.bits = 10000;
    const Truth t = plan_nrz(c);
    const double ui = (t.edge_times_s.back() - t.edge_times_s.front()) /
                      static_cast<double>(t.edge_times_s.size() - 1);
    EXPECT_NEAR(ui, 100e-12 / (1.0 - 250e-6), 1e-20);
}

TEST(SiggenTiming, ForwardedClockSharesTheTransmitterTiming) {
    NrzConfig c;
    c.ui_s = 100e-12;
    c.sample_interval_s = 6.25e-12;
    c.bits = 4000;
    c.pattern.kind = PatternKind::prbs7;
    c.jitter.pj_amp_s = 6e-12;
    c.jitter.pj_freq_hz = 20e6;
    c.jitter.rj_rms_s = 1e-12;  // the data's own: not on the clock
    c.jitter.ssc_shape = SscShape::triangular;
    c.jitter.ssc_ppm = 5000.0;
    c.jitter.ssc_freq_hz = 1e6;
    c.clock = {2, 0.5, 0.0, 10e-12};
    c.outputs = {true, true, true};
    c.pair.cm_dc_v = 0.2;
    const Capture cap = generate_nrz(c);
    ASSERT_EQ(cap.clock.size(), cap.diff.size());
    const auto xs = zero_crossings(cap.clock, cap.sample_interval_s);
    const auto& ct = cap.truth.clock_edge_times_s;
    ASSERT_EQ(xs.size(), ct.size());
    for (std::size_t i = 0; i < xs.size(); ++i) ASSERT_NEAR(xs[i].t, ct[i], 1e-16);
    // A data edge at the start of bit k (k even) sits where the clock edge is,
    // less the delay and the data's own random jitter.
    const Truth& t = cap.truth;
    std::size_t matched = 0;
    for (std::size_t i = 0; i < t.edge_times_s.size(); ++i) {
        if (t.edge_ui[i] % 2 != 0) continue;
        const std::size_t j = t.edge_ui[i] / 2;
        if (j >= ct.size()) break;
        EXPECT_NEAR(ct[j] - 10e-12 - t.edge_times_s[i], 0.0, 7e-12);
        ++matched;
    }
    EXPECT_GT(matched, 500u);
    const auto [lo, hi] = std::minmax_element(cap.clock.begin(), cap.clock.end());
    EXPECT_FLOAT_EQ(*hi - *lo, 0.5f);
    // A single-ended clock pair beside the data's pair.
    ASSERT_EQ(cap.clock_pos.size(), cap.clock.size());
    for (std::size_t i = 0; i < cap.clock.size(); ++i) {
        ASSERT_NEAR(cap.clock_pos[i] - cap.clock_neg[i], cap.clock[i], 1e-7);
        ASSERT_NEAR(cap.clock_pos[i] + cap.clock_neg[i], 0.4, 1e-7);
    }
}
