// Low-frequency tests: LFPS and PWM bursts from the generator against its
// truth, the per-burst exports on constructed records, and bad input.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <siggen/siggen.hpp>

#include "alloc_failures.hpp"
#include "crossings_fixture.hpp"
#include "velk/lowfreq.h"

namespace {

using crosstest::Record;
using crosstest::Wave;

constexpr double kDt = 50e-12;
constexpr double kRise = 2e-9;         // 20-80 % of the generator's linear edges
constexpr double kRamp = kRise / 0.6;  // full ramp width

LfData LfpsData(int bursts) {
    LfData d{};
    d.iMode = 1;
    d.iBurstsRequested = bursts;
    d.iPolaritySampleOffset = 5;
    d.iEdgeSearchSamples = 500;
    d.iConfirmSamples = 3;
    d.fThreshold = 0.1f;
    d.fTrimStart = 1e-7f;
    d.fTrimEnd = 1e-7f;
    d.fLowFraction = 0.2f;
    d.fHighFraction = 0.8f;
    d.dIdleTime = double(5e-8f);
    d.dUnitInterval = 20e-9;
    return d;
}

LfData PwmData(int bursts) {
    LfData d = LfpsData(bursts);
    d.iMode = 2;
    d.iBoundsType = 2;
    d.iMinBits = 2;
    d.iMaxBitsAveraged = 50;
    d.fTrimStart = 0.0f;
    d.fTrimEnd = 4.75e-8f;
    d.dUnitInterval = 200e-9 / 3;
    d.dIdleTime = 2 * 333.3e-9;  // the program's hold: twice the longest legal bit
    return d;
}

siggen::LfpsConfig Lfps() {
    siggen::LfpsConfig c;
    c.sample_interval_s = kDt;
    c.burst_s = 1e-6;
    c.idle_s = 3e-6;
    c.lead_s = 1e-6;
    c.bursts = 3;
    c.burst_period_s = {50e-9, 45e-9, 55e-9};
    c.burst_duty = {0.5, 0.45, 0.55};
    return c;
}

// Records that alias a capture's vectors.
struct Captured {
    siggen::Capture cap;
    std::vector<float> cm;
    Wave diff;
    Wave common;
    explicit Captured(siggen::Capture c)
        : cap(std::move(c)), diff(cap.diff, cap.sample_interval_s), common({0.0f}, 1.0) {
        if (!cap.pos.empty()) {
            for (size_t i = 0; i < cap.pos.size(); ++i) cm.push_back((cap.pos[i] + cap.neg[i]) / 2);
            common = Wave(cm, cap.sample_interval_s);
        }
    }
};

// Threshold-to-threshold duration of an LFPS burst with linear edges: the
// first step leaves idle for the high level, the last returns from the low.
double ThresholdDuration(const siggen::Burst& b, double thr, double high, double low) {
    return (b.end_s - b.start_s) + kRamp * (1.0 - thr / std::fabs(low) - thr / high);
}

class LowFreqTest : public AnalysisTest {};

TEST_F(LowFreqTest, LfpsFiguresMatchTheGeneratorsTruth) {
    siggen::LfpsConfig c = Lfps();
    c.outputs = {true, true, false};
    c.pair.cm_ac_v = 0.05;
    c.pair.cm_ac_freq_hz = 10e6;
    Captured x(siggen::generate_lfps(c));
    const auto& truth = x.cap.truth;
    LfData d = LfpsData(3);
    LfResults r{};
    ASSERT_EQ(Velk_LF_TEST(&x.diff.w, &x.common.w, &d, &r), Velk_SUCCESS);
    EXPECT_EQ(d.iBurstsFound, 3);

    // Period and duty: minimum and maximum from different bursts.
    EXPECT_NEAR(r.dPeriodMin, 45e-9, 1e-12);
    EXPECT_NEAR(r.dPeriodMax, 55e-9, 1e-12);
    EXPECT_NEAR(d.dAveragePeriod, 50e-9, 1e-12);
    EXPECT_NEAR(r.dDutyCycleMin, 45.0, 0.01);
    EXPECT_NEAR(r.dDutyCycleMax, 55.0, 0.01);
    EXPECT_NEAR(r.dRiseTime, kRise, 1e-12);
    EXPECT_NEAR(r.dFallTime, kRise, 1e-12);
    EXPECT_NEAR(r.dVppMin, 0.8, 1e-6);
    EXPECT_NEAR(r.dVppMax, 0.8, 1e-6);
    EXPECT_NEAR(r.dCommonModePkPk, 2 * 0.05, 1e-6);

    double tmin = 1, tmax = 0, rmin = 1, rmax = 0;
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        const double want = ThresholdDuration(truth.bursts[b], 0.1, 0.4, -0.4);
        const double got = (d.aiBurstBounds[2 * b + 1] - d.aiBurstBounds[2 * b]) * kDt;
        EXPECT_NEAR(got, want, 2 * kDt);
        // The start sample is the first one past the threshold.
        const double start = truth.bursts[b].start_s + kRamp * (0.1 / 0.4 - 0.5);
        EXPECT_NEAR(d.aiBurstBounds[2 * b] * kDt, start, kDt);
        tmin = std::min(tmin, want);
        tmax = std::max(tmax, want);
        if (b < 2) {
            const double rep = truth.bursts[b + 1].start_s - truth.bursts[b].start_s;
            rmin = std::min(rmin, rep);
            rmax = std::max(rmax, rep);
        }
    }
    EXPECT_NEAR(r.dBurstTimeMin, tmin, 2 * kDt);
    EXPECT_NEAR(r.dBurstTimeMax, tmax, 2 * kDt);
    EXPECT_LT(tmin, tmax);  // the bursts differ in length
    EXPECT_NEAR(r.dRepeatTimeMin, rmin, kDt);
    EXPECT_NEAR(r.dRepeatTimeMax, rmax, kDt);
    // PWM fields stay as they were.
    EXPECT_EQ(r.dPrepareTimeMin, 0.0);
    EXPECT_EQ(r.dAmplitudeMax, 0.0);
}

TEST_F(LowFreqTest, LfpsBurstCountsAndRecordEnd) {
    Captured x(siggen::generate_lfps(Lfps()));
    LfResults r{};
    // Fewer bursts than requested: a warning, the bursts found measured.
    LfData d = LfpsData(5);
    EXPECT_EQ(Velk_LF_TEST(&x.diff.w, nullptr, &d, &r), Velk_WARN_LF_BURSTS);
    EXPECT_EQ(d.iBurstsFound, 3);
    EXPECT_NEAR(d.dAveragePeriod, 50e-9, 1e-12);
    EXPECT_EQ(d.aiBurstBounds[6], 0);  // bounds of bursts not found stay as they were

    // A burst cut by the record's end never ends.
    const auto cut = size_t((x.cap.truth.bursts[2].start_s + 0.5e-6) / kDt);
    Wave partial(std::vector<float>(x.cap.diff.begin(), x.cap.diff.begin() + cut), kDt);
    d = LfpsData(3);
    EXPECT_EQ(Velk_LF_TEST(&partial.w, nullptr, &d, &r), Velk_ERR_COMPUTATION);
    EXPECT_EQ(d.iBurstsFound, 0);

    // No burst at all.
    Wave idle(std::vector<float>(1000, 0.0f), kDt);
    d = LfpsData(2);
    d.dAveragePeriod = 7.0;
    EXPECT_EQ(Velk_LF_TEST(&idle.w, nullptr, &d, &r), Velk_WARN_LF_BURSTS);
    EXPECT_EQ(d.iBurstsFound, 0);
    EXPECT_EQ(d.dAveragePeriod, 0.0);
}

TEST_F(LowFreqTest, LfpsDetectionTypes) {
    Captured x(siggen::generate_lfps(Lfps()));
    const auto& s = x.cap.diff;
    // Type 1 starts at the first sample below minus the threshold, type 2 at
    // the first above it (the bursts leave idle upwards).
    for (int type : {1, 2}) {
        int32_t found = 0;
        int32_t* b = nullptr;
        VelkHandle h = 0;
        ASSERT_EQ(Velk_LF_BURST_BOUNDS(&x.diff.w, 3, type, 0.1f, 5e-8, &found, &b, &h),
                  Velk_SUCCESS);
        ASSERT_EQ(found, 3);
        const auto first = std::find_if(s.begin(), s.end(),
                                        [&](float v) { return type == 1 ? -v > 0.1f : v > 0.1f; });
        EXPECT_EQ(b[0], first - s.begin());
        // The end is the last sample at or above the threshold, whatever the type.
        const siggen::Burst& u = x.cap.truth.bursts[0];
        EXPECT_NEAR(b[1] * kDt, u.end_s + kRamp * (0.5 - 0.1 / 0.4), kDt);
        Free(h);
    }
}

TEST_F(LowFreqTest, BurstWithoutAPeriodTakesNoPartInThePeriodFigures) {
    siggen::LfpsConfig c = Lfps();
    c.burst_period_s = {1e-6, 50e-9, 40e-9};  // burst 0: one crossing after trimming
    c.burst_duty = {0.5, 0.5, 0.5};
    Captured x(siggen::generate_lfps(c));
    LfData d = LfpsData(3);
    LfResults r{};
    r.dPeriodMin = r.dPeriodMax = r.dDutyCycleMin = r.dVppMin = -1.0;  // no stale value kept
    ASSERT_EQ(Velk_LF_TEST(&x.diff.w, nullptr, &d, &r), Velk_SUCCESS);
    EXPECT_NEAR(r.dPeriodMin, 40e-9, 1e-12);
    EXPECT_NEAR(r.dPeriodMax, 50e-9, 1e-12);
    EXPECT_NEAR(d.dAveragePeriod, 45e-9, 1e-12);  // over the two bursts that have one
    EXPECT_NEAR(r.dDutyCycleMin, 50.0, 0.01);
    EXPECT_NEAR(r.dVppMin, 0.8, 1e-6);
    // Burst times keep their burst: the 1 us burst is the longest.
    EXPECT_GT(r.dBurstTimeMax, 0.99e-6);
}

TEST_F(LowFreqTest, PwmFiguresMatchTheGeneratorsTruth) {
    siggen::PwmConfig c;
    c.sample_interval_s = kDt * 4;
    c.bits_per_burst = 20;
    c.bursts = 2;
    Captured x(siggen::generate_pwm(c));
    const double dt = c.sample_interval_s;
    for (int ratio : {0, 1}) {
        SCOPED_TRACE(ratio);
        LfData d = PwmData(2);
        d.iUseTransmitRatio = ratio;
        LfResults r{};
        ASSERT_EQ(Velk_LF_TEST(&x.diff.w, nullptr, &d, &r), Velk_SUCCESS);
        EXPECT_EQ(d.iBurstsFound, 2);
        EXPECT_NEAR(r.dPrepareTimeMin, c.prepare_s, dt);
        EXPECT_NEAR(r.dPrepareTimeMax, c.prepare_s, dt);
        EXPECT_NEAR(r.dDiffDCMin, 0.2, 1e-6);
        EXPECT_NEAR(r.dDiffDCMax, 0.2, 1e-6);
        EXPECT_NEAR(r.dAmplitudeMin, 0.2, 1e-6);
        EXPECT_NEAR(r.dAmplitudeMax, 0.2, 1e-6);
        EXPECT_NEAR(r.dBitDurationTolMin, 1.0, 1e-9);
        EXPECT_NEAR(r.dBitDurationTolMax, 1.0, 1e-9);
        EXPECT_NEAR(r.dPeriodMin, c.bit_s, 1e-12);
        EXPECT_NEAR(r.dRiseTime, kRise, 1e-12);
        EXPECT_NEAR(r.dFallTime, kRise, 1e-12);
        if (ratio) {
            EXPECT_NEAR(r.dTransmitRatioMin, c.ratio, 1e-6);
            EXPECT_NEAR(r.dTransmitRatioMax, c.ratio, 1e-6);
            EXPECT_EQ(r.dMinorDurationMin, 0.0);
        } else {
            EXPECT_NEAR(r.dMinorDurationMin, c.bit_s / (1 + c.ratio), 1e-12);
            EXPECT_NEAR(r.dMinorDurationMax, c.bit_s / (1 + c.ratio), 1e-12);
        }
        // No LFPS figure.
        EXPECT_EQ(r.dDutyCycleMax, 0.0);
    }
    LfData d = PwmData(2);
    d.iMinBits = 21;
    d.iMaxBitsAveraged = 50;
    LfResults r{};
    EXPECT_EQ(Velk_LF_TEST(&x.diff.w, nullptr, &d, &r), Velk_ERR_COMPUTATION);
}

TEST_F(LowFreqTest, PwmBitDurationToleranceFollowsInjectedScales) {
    siggen::PwmConfig c;
    c.sample_interval_s = kDt * 4;
    c.bits_per_burst = 20;
    c.bursts = 2;
    c.bit_scale.assign(40, 1.0);
    c.bit_scale[7] = 0.9;    // burst 0 holds the smallest bit
    c.bit_scale[33] = 1.15;  // burst 1 the largest
    c.bit_scale[25] = 0.95;
    Captured x(siggen::generate_pwm(c));
    LfData d = PwmData(2);
    LfResults r{};
    ASSERT_EQ(Velk_LF_TEST(&x.diff.w, nullptr, &d, &r), Velk_SUCCESS);
    // Nominal: mean of each burst's 20 bits (fewer than the 50 averaged).
    double lo = 10, hi = 0;
    for (int b = 0; b < 2; ++b) {
        double mean = 0;
        for (int k = 0; k < 20; ++k) mean += c.bit_scale[20 * b + k] / 20;
        for (int k = 0; k < 20; ++k) {
            lo = std::min(lo, c.bit_scale[20 * b + k] / mean);
            hi = std::max(hi, c.bit_scale[20 * b + k] / mean);
        }
    }
    EXPECT_NEAR(r.dBitDurationTolMin, lo, 1e-9);
    EXPECT_NEAR(r.dBitDurationTolMax, hi, 1e-9);
    EXPECT_NEAR(r.dPeriodMin, 0.9 * c.bit_s, 1e-12);
    EXPECT_NEAR(r.dPeriodMax, 1.15 * c.bit_s, 1e-12);
}

// Prepare and stall times the template admits, on either side of the 1 us
// the search once asked of both: every burst found, each figure against the
// generator's truth (a prepare as short as 0.2 us keeps the middle half of
// its level for the DC level).
TEST_F(LowFreqTest, PwmBurstsWithShortPreparesAndStalls) {
    struct Timing {
        double prepare, stall;
    };
    const Timing cases[] = {{0.2e-6, 3e-6}, {0.5e-6, 3e-6}, {1.0e-6, 1.0e-6},
                            {0.3e-6, 0.8e-6}, {2e-6, 1.0e-6}};
    for (const Timing& t : cases) {
        for (int bits : {20, 7}) {
            SCOPED_TRACE(testing::Message() << t.prepare << " " << t.stall << " bits " << bits);
            siggen::PwmConfig c;
            c.bit_s = 180e-9;
            c.ratio = 2.2;
            c.high_v = 0.18;
            c.low_v = -0.18;
            c.bursts = 3;
            c.prepare_s = t.prepare;
            c.stall_s = t.stall;
            c.bits_per_burst = bits;
            Captured x(siggen::generate_pwm(c));
            LfData d = PwmData(3);
            d.iUseTransmitRatio = 1;
            LfResults r{};
            ASSERT_EQ(Velk_LF_TEST(&x.diff.w, nullptr, &d, &r), Velk_SUCCESS);
            EXPECT_EQ(d.iBurstsFound, 3);
            // Zero crossings of symmetric linear edges: exact up to float samples.
            EXPECT_NEAR(r.dPrepareTimeMin, t.prepare, 1e-12);
            EXPECT_NEAR(r.dPrepareTimeMax, t.prepare, 1e-12);
            EXPECT_NEAR(r.dDiffDCMin, 0.18, 1e-5);
            EXPECT_NEAR(r.dDiffDCMax, 0.18, 1e-5);
            EXPECT_NEAR(r.dPeriodMin, c.bit_s, 1e-12);
            EXPECT_NEAR(r.dPeriodMax, c.bit_s, 1e-12);
            EXPECT_NEAR(r.dTransmitRatioMin, c.ratio, 1e-6);
            EXPECT_NEAR(r.dTransmitRatioMax, c.ratio, 1e-6);
            // Each burst starts at the last sample of its prepare above 0.
            for (int b = 0; b < 3; ++b)
                EXPECT_NEAR(d.aiBurstBounds[2 * b] * c.sample_interval_s,
                            x.cap.truth.bursts[b].prepare_end_s, 1.5 * c.sample_interval_s);
        }
    }
}

// A noisy edge out of the stall that crosses 0 twice, and a one-sample dip
// below the band inside the prepare: the prepare starts at the edge's last
// crossing and the stall at the fall into it, so the stall level is the
// stall's. Before, the prepare started at the dip, or the stall lasted
// between the edge's two crossings and read near 0 V.
TEST_F(LowFreqTest, PwmStallAndPrepareBoundsThroughNoise) {
    for (const bool dip : {false, true}) {
        SCOPED_TRACE(dip ? "dip in the prepare" : "noisy edge only");
        std::vector<float> s(20, 1.0f);                  // 0-19: a level before the stall
        s.insert(s.end(), {0.5f, -0.5f});                // 20-21: into the stall
        s.insert(s.end(), 28, -1.0f);                    // 22-49: the stall
        s.insert(s.end(), {-0.5f, 0.05f, -0.05f, 0.5f});  // 50-53: a noisy edge
        s.insert(s.end(), 26, 1.0f);                     // 54-79: the prepare
        if (dip) s[65] = -0.6f;
        s.insert(s.end(), {0.5f, -0.5f});  // 80-81: the first bit
        float bit = -1.0f;  // 82-111: bits, then the next stall
        for (int run : {5, 10, 10, 5, 29}) {
            s.insert(s.end(), run, bit);
            bit = -bit;
        }
        Wave w(s, 1.0);
        const int32_t bounds[2] = {80, 130};
        double* sp = nullptr;
        VelkHandle h = 0;
        ASSERT_EQ(Velk_STALL_PREPARE_BOUNDS(&w.w, 1, 0, bounds, &sp, &h), Velk_SUCCESS);
        EXPECT_NEAR(sp[0], 20.5, 1e-9);
        EXPECT_NEAR(sp[1], 52 + 0.05 / 0.55, 1e-6);
        EXPECT_NEAR(sp[2], 80.5, 1e-9);
        float prepare = 0, stall = 0;
        double mn = 0, mx = 0;
        ASSERT_EQ(Velk_LF_DIFF_DC(0, &w.w, sp, 3, 3, &prepare, &stall, &mn, &mx), Velk_SUCCESS);
        EXPECT_NEAR(stall, -1.0f, 1e-6);
        EXPECT_GT(mn, 0.9);
        Velk_HANDLE_FREE(h);
    }
}

// A stall shorter than the hold, or a record cut inside a burst's bits: the
// refusal names the burst, where it starts and the stall it lacks.
TEST_F(LowFreqTest, PwmRefusalsNameTheStallLookedFor) {
    siggen::PwmConfig c;
    c.bit_s = 180e-9;
    c.prepare_s = 0.5e-6;
    c.stall_s = 1e-6;
    c.bursts = 2;
    Captured x(siggen::generate_pwm(c));
    const auto cut = size_t((x.cap.truth.bursts[1].prepare_end_s + 1e-6) / c.sample_interval_s);
    Wave partial(std::vector<float>(x.cap.diff.begin(), x.cap.diff.begin() + cut),
                 c.sample_interval_s);
    LfData d = PwmData(2);
    LfResults r{};
    EXPECT_EQ(Velk_LF_TEST(&partial.w, nullptr, &d, &r), Velk_ERR_COMPUTATION);
    const std::string text = Velk_Status_Message(Velk_ERR_COMPUTATION);
    EXPECT_NE(text.find("burst 2, from "), std::string::npos) << text;
    EXPECT_NE(text.find("stall"), std::string::npos) << text;
    EXPECT_NE(text.find("667 ns"), std::string::npos) << text;

    // Stalls of 0.5 us are no stalls under a 667 ns hold: no burst, a warning.
    c.stall_s = 0.5e-6;
    Captured y(siggen::generate_pwm(c));
    d = PwmData(2);
    EXPECT_EQ(Velk_LF_TEST(&y.diff.w, nullptr, &d, &r), Velk_WARN_LF_BURSTS);
    EXPECT_EQ(d.iBurstsFound, 0);
}

// LFPS pairs with noise on every leg (the idle line crosses the threshold
// for a sample at a time): every burst found, and its figures against the
// generator's truth within what the noise moves a crossing. The noise of
// the difference, sqrt(2) x the leg's, over the edge's slope at zero gives
// a crossing's spread; a period or a high time spans two crossings, and the
// extremes over about 70 periods stay inside 5 of those spreads.
TEST_F(LowFreqTest, LfpsBurstsFoundOnNoisyIdle) {
    struct Case {
        double noise, period;
        std::uint64_t seed;
    };
    const Case cases[] = {{0.02, 50e-9, 6},  {0.03, 50e-9, 6}, {0.02, 50e-9, 11},
                          {0.03, 25e-9, 3},  {0.03, 80e-9, 9}, {0.05, 50e-9, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.noise << " V " << k.period << " s seed " << k.seed);
        siggen::LfpsConfig c;
        c.period_s = k.period;
        c.duty = 0.5;
        c.bursts = 4;
        c.high_v = 0.45;
        c.low_v = -0.45;
        c.burst_s = 0.9e-6;
        c.idle_s = 8e-6;
        c.noise_rms_v = k.noise;
        c.seed = k.seed;
        c.outputs = {false, true, false};
        Captured x(siggen::generate_lfps(c));
        std::vector<float> diff(x.cap.pos.size());
        for (size_t i = 0; i < diff.size(); ++i) diff[i] = x.cap.pos[i] - x.cap.neg[i];
        Wave w(diff, c.sample_interval_s);
        LfData d = LfpsData(4);
        d.dUnitInterval = k.period / 2;
        LfResults r{};
        ASSERT_EQ(Velk_LF_TEST(&w.w, nullptr, &d, &r), Velk_SUCCESS)
            << Velk_Status_Message(Velk_ERR_COMPUTATION);
        ASSERT_EQ(d.iBurstsFound, 4);
        const double slope = (c.high_v - c.low_v) / kRamp;
        const double spread = std::sqrt(2.0) * k.noise / slope;  // one crossing, s
        const double two = 5 * std::sqrt(2.0) * spread;
        EXPECT_NEAR(r.dPeriodMin, k.period, two);
        EXPECT_NEAR(r.dPeriodMax, k.period, two);
        EXPECT_NEAR(r.dDutyCycleMin, 50.0, 100 * two / k.period);
        EXPECT_NEAR(r.dDutyCycleMax, 50.0, 100 * two / k.period);
        // Threshold to threshold, each end within its crossing's spread and a sample.
        const auto& t = x.cap.truth.bursts;
        double tmin = 1, tmax = 0;
        for (int b = 0; b < 4; ++b) {
            const double want = ThresholdDuration(t[b], 0.1, c.high_v, c.low_v);
            tmin = std::min(tmin, want);
            tmax = std::max(tmax, want);
        }
        const double edge = two + 2 * c.sample_interval_s;
        EXPECT_NEAR(r.dBurstTimeMin, tmin, edge);
        EXPECT_NEAR(r.dBurstTimeMax, tmax, edge);
        EXPECT_NEAR(r.dRepeatTimeMin, t[1].start_s - t[0].start_s, edge);
        EXPECT_NEAR(r.dRepeatTimeMax, t[1].start_s - t[0].start_s, edge);
    }
}

// A burst shorter than the time trimmed from its ends (two LFPS periods of
// 40 ns against 200 ns) was refused as a parameter out of range; the refusal
// now names the burst, where it starts and both lengths.
TEST_F(LowFreqTest, BurstShorterThanItsTrimsIsNamed) {
    siggen::LfpsConfig c = Lfps();
    c.burst_period_s = {50e-9, 40e-9, 50e-9};
    c.burst_s = 80e-9;
    Captured x(siggen::generate_lfps(c));
    LfData d = LfpsData(3);
    LfResults r{};
    EXPECT_EQ(Velk_LF_TEST(&x.diff.w, nullptr, &d, &r), Velk_ERR_COMPUTATION);
    const std::string text = Velk_Status_Message(Velk_ERR_COMPUTATION);
    EXPECT_NE(text.find("Burst 1, from 0.999 us, lasts 10"), std::string::npos) << text;
    EXPECT_NE(text.find("shorter than the 200 ns cut from its ends"), std::string::npos) << text;
}

// A record that ends on the line's idle shortly after its last burst ends
// that burst once half the idle time has passed; sooner, the refusal names
// the burst and where it starts.
TEST_F(LowFreqTest, LfpsRecordEndingSoonAfterTheLastBurst) {
    siggen::LfpsConfig c = Lfps();
    Captured x(siggen::generate_lfps(c));
    const double end = x.cap.truth.bursts[2].end_s;
    for (double after : {50e-9, 30e-9, 10e-9}) {
        SCOPED_TRACE(after);
        const auto n = size_t((end + after) / kDt);
        Wave cut(std::vector<float>(x.cap.diff.begin(), x.cap.diff.begin() + n), kDt);
        LfData d = LfpsData(3);
        LfResults r{};
        const VelkStatus st = Velk_LF_TEST(&cut.w, nullptr, &d, &r);
        if (after >= 30e-9) {
            EXPECT_EQ(st, Velk_SUCCESS);
            EXPECT_EQ(d.iBurstsFound, 3);
            double longest = 0;
            for (const siggen::Burst& b : x.cap.truth.bursts)
                longest = std::max(longest, ThresholdDuration(b, 0.1, 0.4, -0.4));
            EXPECT_NEAR(r.dBurstTimeMax, longest, 2 * kDt);
        } else {
            EXPECT_EQ(st, Velk_ERR_COMPUTATION);
            const std::string text = Velk_Status_Message(st);
            EXPECT_NE(text.find("burst 3, from "), std::string::npos) << text;
        }
    }
}

TEST_F(LowFreqTest, StructureOfPeriodsEdgesAndRepeats) {
    // 4 crossings hold one period; the last interval is not used.
    Record four({0.0, 1.0, 3.0, 10.0});
    const double iv[] = {1.0, 2.0, 7.0};
    double mean = 0, mn = 0, mx = 0;
    ASSERT_EQ(Velk_LF_PERIOD(0, &four.r, iv, &mean, &mn, &mx), Velk_SUCCESS);
    EXPECT_EQ(mean, 3.0);
    EXPECT_EQ(mn, 3.0);
    EXPECT_EQ(mx, 3.0);
    // Two crossings: no period, nothing written.
    Record two({0.0, 1.0});
    mean = mn = mx = -5;
    ASSERT_EQ(Velk_LF_PERIOD(0, &two.r, iv, &mean, &mn, &mx), Velk_SUCCESS);
    EXPECT_EQ(mean, -5);
    EXPECT_EQ(mn, -5);
    // Later bursts widen, burst 0 resets.
    Record wide({0.0, 2.0, 5.0});
    const double iv2[] = {2.0, 3.0};
    ASSERT_EQ(Velk_LF_PERIOD(1, &wide.r, iv2, &mean, &mn, &mx), Velk_SUCCESS);
    EXPECT_EQ(mn, -5);
    EXPECT_EQ(mx, 5.0);

    // One burst: no repeat time, its fields keep their values.
    Captured x(siggen::generate_lfps(Lfps()));
    LfData d = LfpsData(1);
    LfResults r{};
    r.dRepeatTimeMin = r.dRepeatTimeMax = 42.0;
    ASSERT_EQ(Velk_LF_TEST(&x.diff.w, nullptr, &d, &r), Velk_SUCCESS);
    EXPECT_EQ(r.dRepeatTimeMin, 42.0);
    EXPECT_EQ(r.dRepeatTimeMax, 42.0);
}

// Hand-made edges with dt = 1 ns and levels given as +-1 (references -0.6,
// +0.6): falling at 12, rising 30..40 (6 ns from -0.6 to 0.6), falling at 62
// into a shallow low of -0.5, rising 80..87, falling at 102.
std::vector<float> HandEdges() {
    std::vector<float> s(120, 1.0f);
    auto ramp = [&](int a, int b, float from, float to) {
        for (int i = a; i <= b; ++i) s[i] = from + (to - from) * float(i - a) / float(b - a);
    };
    ramp(10, 14, 1.0f, -1.0f);
    std::fill(s.begin() + 15, s.begin() + 30, -1.0f);
    ramp(30, 40, -1.0f, 1.0f);
    ramp(60, 64, 1.0f, -0.5f);
    std::fill(s.begin() + 65, s.begin() + 80, -0.5f);
    ramp(80, 87, -0.5f, 1.0f);
    ramp(100, 104, 1.0f, -1.0f);
    std::fill(s.begin() + 105, s.end(), -1.0f);
    return s;
}

TEST_F(LowFreqTest, RiseFallUsesInnerEdgesAndSkipsUnreachedReferences) {
    Wave w(HandEdges(), 1e-9);
    Record rec({12e-9, 35e-9, 63.4e-9, 83.5e-9, 102e-9});
    const float levels[2] = {1.0f, -1.0f};
    double rise = 0, fall = 0;
    // Edge 3 cannot reach -0.6 within 10 samples: it gives no rise time
    // (taking edge 1's low time would give about 50 ns).
    ASSERT_EQ(Velk_LF_RISE_FALL_TIME(&w.w, 0, &rec.r, 0, 10, 0.2f, 0.8f, 0.5f, 0.75f, levels, &rise,
                                     &fall),
              Velk_SUCCESS);
    EXPECT_NEAR(rise, 6e-9, 1e-15);
    // Only crossings 1..3 count: the falls at 12 and 102 are not measured;
    // edge 2 (60..64, 1 -> -0.5) never reaches -0.6 either.
    EXPECT_EQ(fall, 0.0);
    // A search that would need the samples before the record gives nothing.
    Record early({1e-9, 2e-9, 35e-9});
    rise = fall = 0;
    ASSERT_EQ(Velk_LF_RISE_FALL_TIME(&w.w, 0, &early.r, 1, 500, 0.2f, 0.8f, 0.5f, 0.75f, levels,
                                     &rise, &fall),
              Velk_SUCCESS);
    EXPECT_EQ(rise, 0.0);
}

TEST_F(LowFreqTest, AmplitudeKeepsBothExtremesOfOnePeriod) {
    // Period 0: -0.2 .. 0.2; period 1: -0.1 .. 0.3 lowers the low end and
    // raises the high end at once.
    std::vector<float> s(41, 0.0f);
    for (int i = 0; i < 10; ++i) s[i] = 0.2f;
    for (int i = 10; i < 20; ++i) s[i] = -0.2f;
    for (int i = 21; i < 30; ++i) s[i] = 0.3f;
    for (int i = 30; i < 40; ++i) s[i] = -0.1f;
    Wave w(s, 1.0);
    Record rec({0.0, 10.0, 20.0, 30.0, 40.0});
    const int32_t trimmed[2] = {0, 40};
    double lo = 0, hi = 0;
    ASSERT_EQ(Velk_LF_AMPLITUDE(0, &w.w, trimmed, &rec.r, &lo, &hi), Velk_SUCCESS);
    EXPECT_FLOAT_EQ(float(lo), 0.1f);
    EXPECT_FLOAT_EQ(float(hi), 0.3f);
    ASSERT_EQ(Velk_LF_VOLTAGE_PP(0, &w.w, trimmed, &rec.r, &lo, &hi), Velk_SUCCESS);
    EXPECT_FLOAT_EQ(float(lo), 0.4f);
    EXPECT_FLOAT_EQ(float(hi), 0.4f);
}

TEST_F(LowFreqTest, PolarityAndCommonModeStayInsideTheirRecords) {
    Wave w({-1.0f, -1.0f, 0.0f, 1.0f, 1.0f}, 1.0);
    Record rec({1.5});
    int32_t pol = 7;
    EXPECT_EQ(Velk_LF_INITIAL_RISE_FALL(&w.w, &rec.r, 2, &pol), Velk_SUCCESS);
    EXPECT_EQ(pol, 1);
    EXPECT_EQ(Velk_LF_INITIAL_RISE_FALL(&w.w, &rec.r, 4, &pol), Velk_ERR_COMPUTATION);
    EXPECT_EQ(Velk_LF_INITIAL_RISE_FALL(&w.w, &rec.r, 1, &pol), Velk_ERR_COMPUTATION);  // 0 V
    EXPECT_EQ(pol, 1);

    const VelkWaveform* cm = &w.w;
    double pp = -1;
    ASSERT_EQ(Velk_LF_COMMON_MODE(0, &cm, 3, 1000, &pp), Velk_SUCCESS);
    EXPECT_EQ(pp, 0.0);
    ASSERT_EQ(Velk_LF_COMMON_MODE(1, &cm, 0, 1000, &pp), Velk_SUCCESS);
    EXPECT_EQ(pp, 2.0);
    pp = -1;
    ASSERT_EQ(Velk_LF_COMMON_MODE(0, &cm, 10, 1000, &pp), Velk_SUCCESS);
    EXPECT_EQ(pp, -1);  // nothing of the range recorded
}

TEST_F(LowFreqTest, RefusedSettingsWriteNothing) {
    Captured x(siggen::generate_lfps(Lfps()));
    struct Case {
        int bursts, mode;
    };
    for (const Case c : {Case{6, 1}, Case{0, 1}, Case{3, 3}, Case{3, 0}}) {
        LfData d = LfpsData(c.bursts);
        d.iMode = c.mode;
        LfData before = d;
        LfResults r{};
        EXPECT_EQ(Velk_LF_TEST(&x.diff.w, nullptr, &d, &r), Velk_ERR_PARAM_RANGE);
        EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
    }
    LfData d = LfpsData(3);
    LfResults r{};
    EXPECT_EQ(Velk_LF_TEST(nullptr, nullptr, &d, &r), Velk_ERR_FILE_READ);
    EXPECT_EQ(Velk_LF_TEST(&x.diff.w, nullptr, nullptr, &r), Velk_ERR_FILE_READ);
    EXPECT_EQ(Velk_LF_TEST(&x.diff.w, nullptr, &d, nullptr), Velk_ERR_FILE_READ);
    d.fThreshold = 0.0f;
    EXPECT_EQ(Velk_LF_TEST(&x.diff.w, nullptr, &d, &r), Velk_ERR_PARAM_RANGE);
}

TEST_F(LowFreqTest, StepExportsRefuseBadInput) {
    Wave w({-1.0f, 1.0f, -1.0f, 1.0f, -1.0f}, 1.0);
    Record rec({0.5, 1.5, 2.5, 3.5});
    const double iv[] = {1, 1, 1};
    const int32_t b[4] = {0, 4, 0, 4};
    const double sp[3] = {0, 1, 2};
    const VelkWaveform* cm = &w.w;
    double mn = 9, mx = 9, m = 9;
    float f1 = 9, f2 = 9;
    int32_t n = 0, pol = 0;
    int32_t* out = nullptr;
    double* dout = nullptr;
    VelkHandle h = 0;
    const float lv[2] = {1, -1};
    const std::vector<std::function<VelkStatus()>> bad = {
        [&] { return Velk_LF_BURST_BOUNDS(nullptr, 1, 0, 0.1f, 0, &n, &out, &h); },
        [&] { return Velk_LF_BURST_BOUNDS(&w.w, 0, 0, 0.1f, 0, &n, &out, &h); },
        [&] { return Velk_LF_BURST_BOUNDS(&w.w, 1, 3, 0.1f, 0, &n, &out, &h); },
        [&] { return Velk_LF_BURST_BOUNDS(&w.w, 1, 0, 5.0f, 0, &n, &out, &h); },
        [&] { return Velk_LF_BURST_BOUNDS(&w.w, 1, 0, 0.1f, -1, &n, &out, &h); },
        [&] { return Velk_LF_BURST_BOUNDS_PWM(&w.w, 1, 0, 0.1f, 0, nullptr, &out, &h); },
        [&] { return Velk_LF_TRIM_BOUNDS(0, 1.0, 0, 0, b, &out, &h); },
        [&] { return Velk_LF_TRIM_BOUNDS(1, 0.0, 0, 0, b, &out, &h); },
        [&] { return Velk_LF_TRIM_BOUNDS(1, 1.0, -1, 0, b, &out, &h); },
        [&] { return Velk_STALL_PREPARE_BOUNDS(&w.w, 1, 6, b, &dout, &h); },
        [&] { return Velk_STALL_PREPARE_BOUNDS(&w.w, 0, 0, b, &dout, &h); },
        [&] { return Velk_LF_INITIAL_RISE_FALL(&w.w, &rec.r, 0, &pol); },
        [&] { return Velk_LF_PERIOD(-1, &rec.r, iv, &m, &mn, &mx); },
        [&] { return Velk_LF_PERIOD(0, &rec.r, nullptr, &m, &mn, &mx); },
        [&] { return Velk_LF_VOLTAGE_PP(0, &w.w, nullptr, &rec.r, &mn, &mx); },
        [&] { return Velk_LF_AMPLITUDE(0, &w.w, b, nullptr, &mn, &mx); },
        [&] {
            return Velk_LF_RISE_FALL_TIME(&w.w, 0, &rec.r, 2, 5, 0.2f, 0.8f, 0.5f, 0.75f, lv, &mn,
                                          &mx);
        },
        [&] {
            return Velk_LF_RISE_FALL_TIME(&w.w, 0, &rec.r, 1, 0, 0.2f, 0.8f, 0.5f, 0.75f, lv, &mn,
                                          &mx);
        },
        [&] {
            return Velk_LF_RISE_FALL_TIME(&w.w, 0, &rec.r, 1, 5, 0.2f, 1.5f, 0.5f, 0.75f, lv, &mn,
                                          &mx);
        },
        [&] { return Velk_LF_BURST_TIME(0, 0.0, b, &mn, &mx); },
        [&] { return Velk_LF_REPEAT_TIME(-1, 1.0, b, &mn, &mx); },
        [&] { return Velk_LF_COMMON_MODE(0, &cm, 3, 2, &m); },
        [&] { return Velk_LF_COMMON_MODE(0, nullptr, 0, 2, &m); },
        [&] { return Velk_LF_DUTY_CYCLE(0, &rec.r, iv, 2, &mn, &mx); },
        [&] { return Velk_LF_PREPARE_TIME(0, nullptr, &mn, &mx); },
        [&] { return Velk_LF_BIT_DURATION_TOLERANCE(0, 0, 1, &rec.r, iv, &mn, &mx); },
        [&] { return Velk_LF_BIT_DURATION_TOLERANCE(0, 2, 1, &rec.r, iv, &mn, &mx); },
        [&] { return Velk_LF_TRANSMIT_RATIO(0, &rec.r, iv, nullptr, &mx); },
        [&] { return Velk_LF_MINOR_DURATION(0, nullptr, iv, &mn, &mx); },
        [&] { return Velk_LF_DIFF_DC(0, &w.w, sp, 0, 0, &f1, nullptr, &mn, &mx); },
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bad[i](), Velk_ERR_PARAM_RANGE);
    }
    EXPECT_EQ(mn, 9);
    EXPECT_EQ(mx, 9);
    EXPECT_EQ(m, 9);
    EXPECT_EQ(f1, 9);
    EXPECT_EQ(f2, 9);
    EXPECT_EQ(h, 0);
    // Fewer complete bits than the minimum.
    EXPECT_EQ(Velk_LF_BIT_DURATION_TOLERANCE(0, 2, 2, &rec.r, iv, &mn, &mx), Velk_ERR_COMPUTATION);
}

TEST_F(LowFreqTest, AllocationFailuresReleaseEverything) {
    siggen::LfpsConfig lc = Lfps();
    lc.burst_s = 0.4e-6;
    lc.idle_s = 0.5e-6;
    lc.lead_s = 0.3e-6;
    siggen::PwmConfig pc;
    pc.sample_interval_s = kDt * 4;
    pc.bits_per_burst = 8;
    Captured lfps(siggen::generate_lfps(lc)), pwm(siggen::generate_pwm(pc));
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        const int allocations = ExpectAllocationFailuresReleased([&] {
            LfData d = mode == 1 ? LfpsData(3) : PwmData(2);
            LfResults r{};
            return Velk_LF_TEST(mode == 1 ? &lfps.diff.w : &pwm.diff.w, nullptr, &d, &r);
        });
        // Bounds, trimmed bounds, (stall block,) crossovers and intervals per burst.
        EXPECT_GE(allocations, mode == 1 ? 8 : 7);
    }
}

}  // namespace
