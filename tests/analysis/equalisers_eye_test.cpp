// The eye measurement that scores equalised records: the sampling-phase
// sweep, its window rules and the figures of merit.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <siggen/siggen.hpp>

#include "analysis_fixture.hpp"
#include "crossings_fixture.hpp"
#include "equalisers/eye.h"
#include "velk/velk.h"

namespace {

using crosstest::Record;
using crosstest::Wave;

class EyeSweepTest : public AnalysisTest {};

constexpr int kPerUi = 100;
constexpr double kDt = 1e-12;
constexpr double kUi = kPerUi * kDt;

const std::vector<int> kBits = {1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1};

// Bit i holds `level(i)` times shape(phase) across its UI; sample k of bit i
// sits at phase k / kPerUi. One extra sample closes the record.
template <class Level, class Shape>
std::vector<float> Bits(Level level, Shape shape) {
    std::vector<float> x;
    for (size_t i = 0; i < kBits.size(); ++i)
        for (int k = 0; k < kPerUi; ++k) x.push_back(float(level(i) * shape(double(k) / kPerUi)));
    x.push_back(x.back());
    return x;
}

std::vector<double> IdealClock() {
    std::vector<double> t;
    for (size_t i = 0; i <= kBits.size(); ++i) t.push_back(double(i) * kUi);
    return t;
}

// Transition bits at +-0.5, repeated bits at +-0.3, flat over the UI. The
// first bit repeats the record's first sample, which it is.
double FlatLevel(size_t i) {
    const double sign = kBits[i] ? 1.0 : -1.0;
    const bool transition = i > 0 && kBits[i] != kBits[i - 1];
    return sign * (transition ? 0.5 : 0.3);
}

TEST_F(EyeSweepTest, FlatTopEyeGivesItsLevelsExactly) {
    Wave in(Bits(FlatLevel, [](double) { return 1.0; }), kDt);
    Record clock(IdealClock());
    for (bool want_score : {false, true}) {
        velk::EyeLevels lv;
        ASSERT_EQ(velk::FindBestSamplingPhase(&in.w, &clock.r, 0.4f, 0.6f, want_score, &lv),
                  Velk_SUCCESS);
        EXPECT_EQ(lv.transition_top, 0.5f);
        EXPECT_EQ(lv.transition_bottom, -0.5f);
        EXPECT_EQ(lv.plain_top, 0.3f);
        EXPECT_EQ(lv.plain_bottom, -0.3f);
        EXPECT_EQ(lv.top, 0.3f);
        EXPECT_EQ(lv.bottom, -0.3f);
        EXPECT_NEAR(lv.min_interval, kUi, 1e-24);
        EXPECT_NEAR(lv.max_interval, kUi, 1e-24);
        if (want_score) {
            EXPECT_NEAR(lv.score, 0.6 / 1.0 * 0.6, 1e-6);
        }
    }
}

TEST_F(EyeSweepTest, WindowChoosesWorstOrBestPhase) {
    // Every bit peaks at its centre: value = level x (1 - |phase - 0.5|).
    Wave in(Bits([](size_t i) { return kBits[i] ? 0.4 : -0.4; },
                 [](double p) { return 1.0 - std::fabs(p - 0.5); }),
            kDt);
    Record clock(IdealClock());
    struct Case {
        float first, last;
        bool want_score;
        float top;
    };
    const Case cases[] = {
        {0.5f, 0.5f, false, 0.4f},   // one phase only
        {0.3f, 0.5f, false, 0.32f},  // worst: the first phase
        {0.3f, 0.5f, true, 0.4f},    // best: the centre
        {0.0f, 0.0f, false, 0.2f},   // phase 0 alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " " << c.want_score);
        velk::EyeLevels lv;
        ASSERT_EQ(velk::FindBestSamplingPhase(&in.w, &clock.r, c.first, c.last, c.want_score, &lv),
                  Velk_SUCCESS);
        EXPECT_NEAR(lv.transition_top, c.top, 2e-6);
        EXPECT_NEAR(lv.transition_bottom, -c.top, 2e-6);
    }
}

TEST_F(EyeSweepTest, BadWindowsAndShortClocks) {
    Wave in(Bits(FlatLevel, [](double) { return 1.0; }), kDt);
    Record clock(IdealClock());
    velk::EyeLevels lv;
    const float windows[][2] = {{0.6f, 0.4f}, {-0.1f, 0.5f}, {0.5f, 1.2f}, {NAN, 0.5f}};
    for (const auto& w : windows)
        EXPECT_EQ(velk::FindBestSamplingPhase(&in.w, &clock.r, w[0], w[1], false, &lv),
                  Velk_ERR_PARAM_RANGE)
            << w[0] << ".." << w[1];
    Record one({0.0});
    EXPECT_EQ(velk::FindBestSamplingPhase(&in.w, &one.r, 0.4f, 0.6f, false, &lv),
              Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(velk::FindBestSamplingPhase(nullptr, &clock.r, 0.4f, 0.6f, false, &lv),
              Velk_ERR_PARAM_INVALID);
    // A clock reaching past the record: those intervals are skipped, the
    // phase 1.0 of the last interval needs the sample after the last one.
    std::vector<double> long_clock = IdealClock();
    for (int i = 1; i <= 5; ++i) long_clock.push_back(long_clock.back() + kUi);
    Record past(long_clock);
    ASSERT_EQ(velk::FindBestSamplingPhase(&in.w, &past.r, 0.9f, 1.0f, false, &lv), Velk_SUCCESS);
    EXPECT_NEAR(lv.max_interval, kUi, 1e-24);
}

TEST_F(EyeSweepTest, TwoPartClockSubtractsEachEntrysFeedback) {
    Wave in(Bits(FlatLevel, [](double) { return 1.0; }), kDt);
    Record clock(IdealClock());
    std::vector<VelkTwoPartCrossover> parts(kBits.size());
    // Feedback of 0.1 V towards the threshold on every bit.
    for (size_t i = 0; i < parts.size(); ++i) parts[i].fDFEFeedback = kBits[i] ? 0.1f : -0.1f;
    clock.set_two_part(parts);
    velk::EyeLevels lv;
    ASSERT_EQ(velk::FindBestSamplingPhase(&in.w, &clock.r, 0.5f, 0.5f, false, &lv), Velk_SUCCESS);
    EXPECT_FLOAT_EQ(lv.transition_top, 0.4f);
    EXPECT_FLOAT_EQ(lv.plain_bottom, -0.2f);
}

TEST_F(EyeSweepTest, MeasuresAGeneratorCaptureAtItsTruth) {
    siggen::NrzConfig c;
    c.bits = 2000;
    c.ui_s = 100e-12;
    c.sample_interval_s = 5e-12;
    c.edge.rise_2080_s = 20e-12;
    const siggen::Capture cap = siggen::generate_nrz(c);
    Wave in(cap.diff, cap.sample_interval_s);
    velk::EyeLevels lv;
    ASSERT_EQ(velk::MeasureEyeOpening(&in.w, 1, 0.4f, 0.6f, c.ui_s, &lv), Velk_SUCCESS);
    // Linear edges end long before the sampled part of the UI.
    EXPECT_NEAR(lv.top, cap.truth.level_high_v, 1e-6);
    EXPECT_NEAR(lv.bottom, cap.truth.level_low_v, 1e-6);
    EXPECT_NEAR(lv.min_interval, c.ui_s, 1e-14);
    EXPECT_NEAR(lv.max_interval, c.ui_s, 1e-14);
}

TEST_F(EyeSweepTest, FiguresOfMerit) {
    const double ui = 100e-12, lo = 90e-12, hi = 105e-12;
    struct Case {
        VelkOptValue opt;
        double eye, margin;
    };
    // Levels: transition 0.5 / -0.4, non-transition 0.3 / -0.2.
    // Height = 0.3 - (-0.2) = 0.5, width = 85 ps; openings 0.9 and 0.5.
    // Margins: 20 % + 30 % of a UI = 50 ps, 0.1 + 0.15 V.
    const Case cases[] = {
        {OPT_EYE_WIDTH, 85e-12, 50e-12},
        {OPT_EYE_HEIGHT, 0.5, 0.25},
        {OPT_EYE_AREA, 85e-12 * 0.5, 50e-12 * 0.25},
        {OPT_EYE_RATIO, 0.5 / 0.9, 0.0},
        {7, 0.0, 0.0},
        {-1, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opt);
        EXPECT_NEAR(velk::ComputeEyeOptValue(c.opt, 0.5f, -0.4f, 0.3f, -0.2f, ui, lo, hi), c.eye,
                    std::fabs(c.eye) * 1e-6);
        EXPECT_NEAR(velk::ComputeMarginOptValue(c.opt, 20.0f, 30.0f, 0.1f, 0.15f, ui), c.margin,
                    std::fabs(c.margin) * 1e-6);
    }
    // Both openings zero: the ratio is 0, not NaN.
    EXPECT_EQ(velk::ComputeEyeOptValue(OPT_EYE_RATIO, 0, 0, 0, 0, ui, lo, hi), 0.0);
}

}  // namespace
