// The per-UI pulse response: bit-centre levels are the cursor sums, the
// truth records the cursors, and bad responses are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "siggen/siggen.hpp"

namespace {

// Sampling is 5 ps over a 100 ps UI, i.e. 20 samples per UI. There is one pre-cursor and three
// post-cursors around the main one.
siggen::NrzConfig PulseConfig() {
    siggen::NrzConfig c;
    c.bits = 600;
    c.ui_s = 100e-12;
    c.sample_interval_s = 5e-12;
    c.pattern.kind = siggen::PatternKind::prbs7;
    c.edge.rise_2080_s = 10e-12;
    c.pulse.main_v = 0.4;
    c.pulse.post_v = {0.1, -0.05, 0.02};
    c.pulse.pre_v = {-0.03};
    return c;
}

TEST(SiggenPulse, BitCentreLevelsAreTheCursorSums) {
    const siggen::NrzConfig c = PulseConfig();
    const siggen::Capture cap = siggen::generate_nrz(c);
    const std::vector<std::uint8_t> bits = siggen::make_bits(c.pattern, c.bits + 8);
    // b(k) maps bit k to +1 or -1. Before the stream starts it takes the opposite of bit 0, so the
    // line idles at the level the first edge leaves.
    const auto b = [&](long k) -> double {
        if (k < 0) return bits[0] ? -1.0 : 1.0;
        return bits[std::size_t(k)] ? 1.0 : -1.0;
    };
    const double first = c.ui_s / 2;  // default first edge
    for (long k = 0; k + 2 < long(c.bits); ++k) {
        const double expect =
            0.4 * b(k) + 0.1 * b(k - 1) - 0.05 * b(k - 2) + 0.02 * b(k - 3) - 0.03 * b(k + 1);
        // Bit k starts at first + k UI and its centre is half a UI later. For k = 0 that is 50 +
        // 50 = 100 ps, which is sample 20.
        const auto i = std::size_t(std::lround((first + (k + 0.5) * c.ui_s) / c.sample_interval_s));
        ASSERT_NEAR(cap.diff[i], expect, 1e-6) << k;
    }
    EXPECT_DOUBLE_EQ(cap.truth.pulse.main_v, 0.4);
    EXPECT_EQ(cap.truth.pulse.post_v, c.pulse.post_v);
    EXPECT_EQ(cap.truth.pulse.pre_v, c.pulse.pre_v);
    // level_high_v is the sum of every cursor, the level of a long run of ones.
    EXPECT_NEAR(cap.truth.level_high_v, 0.4 + 0.1 - 0.05 + 0.02 - 0.03, 1e-12);
}

TEST(SiggenPulse, BadResponsesAreRefused) {
    const auto refused = [](auto edit) {
        siggen::NrzConfig c = PulseConfig();
        edit(c);
        EXPECT_THROW(siggen::generate_nrz(c), siggen::Error);
    };
    // Too many post-cursors (17) or pre-cursors (5) must be refused.
    refused([](siggen::NrzConfig& c) { c.pulse.post_v.assign(17, 0.01); });
    refused([](siggen::NrzConfig& c) { c.pulse.pre_v.assign(5, 0.01); });
    refused([](siggen::NrzConfig& c) { c.pulse.post_v[0] = NAN; });
    refused([](siggen::NrzConfig& c) { c.pulse.main_v = 0.0; });  // cursors without a main one
    // Setting eq.c_post together with the pulse cursors is refused.
    refused([](siggen::NrzConfig& c) { c.eq.c_post = 0.1; });
}

}  // namespace
