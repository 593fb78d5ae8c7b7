// Transmitter FIR, channel, noise and edge shapes.
#include "helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace siggen;

namespace {

// Runs of 16: the centres of the first, a middle and the last bit of a run give Va, Vb, Vc.
struct Levels {
    double va, vb, vc;
};

Levels measure_levels(const TxEq& eq) {
    NrzConfig c;
    c.ui_s = 100e-12;
    c.sample_interval_s = 10e-12;  // bit k's centre falls on a sample
    c.first_edge_s = 0.0;
    c.bits = 64;
    c.pattern.kind = PatternKind::eieos;
    c.pattern.eieos_run = 16;
    c.eq = eq;
    const Capture cap = generate_nrz(c);
    const auto centre = [&](int bit) {
        return std::fabs(cap.diff[static_cast<std::size_t>(bit * 10 + 5)]);
    };
    return {centre(16), centre(24), centre(31)};
}

double db(double x) { return 20.0 * std::log10(x); }

}  // namespace

TEST(SiggenLevels, FirLevelsGiveTheRequestedPreshootAndDeemphasis) {
    struct Case {
        double ps, de;
    };
    std::vector<Case> cases = {{0.0, 0.0},  {0.0, -6.0}, {2.5, 0.0},
                               {3.5, -3.5}, {4.8, -8.2}, {1.0, -12.0}};
    for (int p = 0; p <= 10; ++p)
        cases.push_back({preset_db(p).preshoot_db, preset_db(p).deemphasis_db});
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "preshoot " << cs.ps << " de-emphasis " << cs.de);
        const TxEq eq = tx_eq_from_db(cs.ps, cs.de);
        EXPECT_NEAR(eq.preshoot_db(), cs.ps, 1e-9);
        EXPECT_NEAR(eq.deemphasis_db(), cs.de, 1e-9);
        const Levels l = measure_levels(eq);
        EXPECT_NEAR(db(l.vc / l.vb), cs.ps, 0.01);
        EXPECT_NEAR(db(l.vb / l.va), cs.de, 0.01);
        EXPECT_NEAR(l.va, 0.4 * (1.0 - 2.0 * eq.c_pre), 1e-6);  // isolated-bit swing stays 0.8 V
    }
}

TEST(SiggenLevels, PresetVbRatiosMatchTheirReferencePresets) {
    // The preset test divides Vb of two captures; against the unequalised P4
    // that ratio is exactly the other preset's preshoot or de-emphasis.
    const auto vb = [](int p) { return measure_levels(tx_eq_from_preset(p)).vb; };
    EXPECT_NEAR(db(vb(4) / vb(5)), 1.9, 0.01);
    EXPECT_NEAR(db(vb(4) / vb(6)), 2.5, 0.01);
    EXPECT_NEAR(db(vb(1) / vb(4)), -3.5, 0.01);
    EXPECT_NEAR(db(vb(4) / vb(9)), 3.5, 0.01);
    EXPECT_NEAR(db(vb(0) / vb(4)), -6.0, 0.01);
    EXPECT_THROW(tx_eq_from_preset(11), Error);
    EXPECT_THROW(tx_eq_from_db(-1.0, 0.0), Error);
    EXPECT_THROW(tx_eq_from_db(0.0, 1.0), Error);
}

TEST(SiggenLevels, SmoothEdgeHasItsTwentyEightyTimeAndCentredCrossing) {
    NrzConfig c;
    c.ui_s = 1e-9;
    c.sample_interval_s = 1e-12;
    c.bits = 8;
    c.pattern.kind = PatternKind::clock;
    c.edge = {EdgeShape::smooth, 100e-12};
    const Capture cap = generate_nrz(c);
    const auto x20 = siggen_test::zero_crossings(cap.diff, cap.sample_interval_s, -0.4 + 0.2 * 0.8);
    const auto x80 = siggen_test::zero_crossings(cap.diff, cap.sample_interval_s, -0.4 + 0.8 * 0.8);
    const auto x50 = siggen_test::zero_crossings(cap.diff, cap.sample_interval_s);
    ASSERT_EQ(x50.size(), cap.truth.edge_times_s.size());
    for (std::size_t i = 0; i < x50.size(); ++i) {
        EXPECT_NEAR(x50[i].t, cap.truth.edge_times_s[i], 1e-15);
        EXPECT_NEAR(std::fabs(x80[i].t - x20[i].t), 100e-12, 0.5e-12);
    }
}

TEST(SiggenLevels, ChannelAddsIntersymbolInterferenceAndKeepsTheDcLevel) {
    NrzConfig c;
    c.ui_s = 100e-12;
    c.sample_interval_s = 5e-12;
    c.first_edge_s = 0.0;
    c.bits = 256;
    c.pattern.kind = PatternKind::user;
    c.pattern.user_bits = std::vector<std::uint8_t>(64, 0);
    c.pattern.user_bits.push_back(1);  // an isolated one after a long run
    c.pattern.user_bits.insert(c.pattern.user_bits.end(), 63, 0);
    c.pattern.user_bits.insert(c.pattern.user_bits.end(), 64, 1);
    c.channel_pole1_hz = 5e9;
    c.channel_pole2_hz = 10e9;
    const Capture cap = generate_nrz(c);
    const auto at = [&](double bit_centre) {
        return cap.diff[static_cast<std::size_t>(bit_centre * 20)];
    };
    EXPECT_NEAR(at(63.5), -0.4, 1e-4);  // settled low
    EXPECT_LT(at(64.5), 0.4 * 0.98);    // the isolated one no longer reaches the swing
    EXPECT_GT(at(64.5), 0.0);
    EXPECT_NEAR(at(191.5), 0.4, 1e-4);  // settled high
}

TEST(SiggenLevels, NoiseIsGaussianWithItsRms) {
    NrzConfig c;
    c.ui_s = 100e-12;
    c.sample_interval_s = 10e-12;
    c.bits = 100000;
    c.pattern.kind = PatternKind::user;
    c.pattern.user_bits = {1};
    c.noise_rms_v = 0.01;
    const Capture cap = generate_nrz(c);
    std::vector<double> v;
    for (std::size_t i = 100; i < cap.diff.size(); ++i) v.push_back(cap.diff[i]);
    EXPECT_NEAR(siggen_test::mean(v), 0.4, 2e-4);
    EXPECT_NEAR(siggen_test::rms_about_mean(v), 0.01, 0.01 * 0.005);
    // Tails of a normal distribution: P(|x| > k sigma) for k = 2, 3, 4.
    const double expected[] = {0.0455003, 0.0026998, 0.0000633};
    for (int k = 2; k <= 4; ++k) {
        const auto beyond = std::count_if(v.begin(), v.end(),
                                          [&](double x) { return std::fabs(x - 0.4) > k * 0.01; });
        const double p = static_cast<double>(beyond) / static_cast<double>(v.size());
        const double e = expected[k - 2];
        EXPECT_NEAR(p, e, 5.0 * std::sqrt(e / static_cast<double>(v.size()))) << k << " sigma";
    }
}

TEST(SiggenLevels, PerBitLevelNoiseAndItsTruth) {
    NrzConfig c;
    c.ui_s = 100e-12;
    c.sample_interval_s = 10e-12;  // bit k's centre falls on sample 10 k + 5
    c.first_edge_s = 0.0;
    c.bits = 4000;
    c.pattern.kind = PatternKind::prbs7;
    c.edge = {EdgeShape::linear, 20e-12};  // ramp of 33 ps about each edge: samples 2..8 flat
    c.level_noise_rms_v = 0.01;
    c.seed = 9;
    const Capture cap = generate_nrz(c);
    const std::vector<double>& lv = cap.truth.bit_levels_v;
    ASSERT_EQ(lv.size(), cap.truth.bits);
    ASSERT_GE(lv.size(), 3999u);
    double sum2 = 0.0, sum = 0.0;
    for (std::size_t k = 1; k + 1 < lv.size(); ++k) {
        // Held through the bit's flat part.
        for (std::size_t s : {3u, 5u, 7u})
            ASSERT_NEAR(cap.diff[10 * k + s], lv[k], 1e-6) << k << " " << s;
        const double d = std::fabs(lv[k]) - 0.4;  // swing 0.8, no FIR
        sum += d;
        sum2 += d * d;
    }
    const double n = static_cast<double>(lv.size() - 2);
    const double sd = std::sqrt(sum2 / n - (sum / n) * (sum / n));
    // The drawn offsets' spread: 5 standard errors of an estimate from n draws.
    EXPECT_NEAR(sd, 0.01, 5.0 * 0.01 / std::sqrt(2.0 * n));
    EXPECT_NEAR(sum / n, 0.0, 5.0 * 0.01 / std::sqrt(n));

    // Without level noise the truth holds the FIR levels; a bad figure is refused.
    c.level_noise_rms_v = 0.0;
    c.eq = tx_eq_from_db(0.0, -6.0);
    const Capture plain = generate_nrz(c);
    for (std::size_t k = 1; k < 200; ++k)
        EXPECT_NEAR(plain.diff[10 * k + 5], plain.truth.bit_levels_v[k], 1e-6);
    c.level_noise_rms_v = -1.0;
    EXPECT_THROW(generate_nrz(c), Error);
    c.level_noise_rms_v = std::nan("");
    EXPECT_THROW(generate_nrz(c), Error);
}
