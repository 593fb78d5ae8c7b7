// Common mode, voltage levels, edge times and derating: closed forms,
// constructed records and generator captures with known levels.
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include <siggen/siggen.hpp>

#include "alloc_failures.hpp"
#include "crossings_fixture.hpp"
#include "velk/levels.h"

namespace {

using crosstest::Record;
using crosstest::Wave;

class LevelsTest : public AnalysisTest {};

TEST_F(LevelsTest, DcCommonModeRanges) {
    std::vector<float> s{1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
    double mx = 0, mn = 0, mean = 0;
    ASSERT_EQ(Velk_DC_COMMON_MODE(10, s.data(), 0, 9, &mx, &mn, &mean), Velk_SUCCESS);
    EXPECT_EQ(mx, 9.0);
    EXPECT_EQ(mn, -1.0);
    EXPECT_FLOAT_EQ(float(mean), 4.4f);
    struct Bad {
        uint32_t count, start, end;
    };
    for (const Bad b : {Bad{10, 5, 4}, Bad{10, 0, 10}, Bad{0, 0, 0}}) {
        double a = 7, c = 7, d = 7;
        EXPECT_EQ(Velk_DC_COMMON_MODE(b.count, s.data(), b.start, b.end, &a, &c, &d),
                  Velk_ERR_PARAM_RANGE);
        EXPECT_EQ(a + c + d, 21.0);
    }
    EXPECT_EQ(Velk_DC_COMMON_MODE(10, nullptr, 0, 9, &mx, &mn, &mean), Velk_ERR_PARAM_RANGE);
}

// Tone of amplitude a at bin m of n samples, starting at 0 and rising.
std::vector<float> Tone(uint32_t n, uint32_t m, double a) {
    std::vector<float> s(n);
    for (uint32_t i = 0; i < n; ++i)
        s[i] = float(a * std::sin(2 * std::numbers::pi * double(m) * i / n));
    return s;
}

double LowPass(double f, double fc) { return fc / std::hypot(fc, f); }
double HighPass(double f, double fc) { return f / std::hypot(fc, f); }

TEST_F(LevelsTest, AcCommonModeOfSingleTonesFollowsTheFirstOrderResponses) {
    const double dt = 1e-10;
    const uint32_t n = 20000;
    const double df = 1.0 / (n * dt);
    struct Case {
        uint32_t bin;
        double band_low, band_high, low_pass;
    };
    // Inside the band, below its low corner, above the low-pass corner.
    for (const Case c :
         {Case{100, 30e3, 500e6, 8e9}, Case{2, 20e6, 500e6, 8e9}, Case{200, 30e3, 500e6, 10e6}}) {
        SCOPED_TRACE(c.bin);
        const auto s = Tone(n, c.bin, 0.05);
        double band = 0, lp = 0;
        ASSERT_EQ(Velk_AC_COMMON_MODE_VOLTAGE(s.data(), n, 0.1f, c.band_low, c.band_high,
                                              c.low_pass, dt, &band, &lp),
                  Velk_SUCCESS);
        const double f = c.bin * df;
        EXPECT_NEAR(lp, 0.1 * LowPass(f, c.low_pass), 0.01 * 0.1 * LowPass(f, c.low_pass));
        const double hb = LowPass(f, c.band_high) * HighPass(f, c.band_low);
        EXPECT_NEAR(band, 0.1 * hb, 0.01 * 0.1 * hb);
    }
}

TEST_F(LevelsTest, AcCommonModeTrimAndStretchEnds) {
    // Corners far outside the spectrum pass the mean-free signal unchanged.
    auto run = [](const std::vector<float>& s, float trim, double* band, double* lp) {
        return Velk_AC_COMMON_MODE_VOLTAGE(s.data(), uint32_t(s.size()), trim, 1e-12, 1e30, 1e30,
                                           1.0, band, lp);
    };
    std::vector<float> s(1000, 0.0f);
    s[99] = 5;
    s[900] = -5;  // just outside 100..899
    s[100] = 1;
    s[899] = -1;
    double band = 0, lp = 0;
    ASSERT_EQ(run(s, 0.1f, &band, &lp), Velk_SUCCESS);
    EXPECT_NEAR(lp, 2.0, 1e-6);
    EXPECT_NEAR(band, 2.0, 1e-6);
    // A falling start is skipped; a last sample farther from the first kept
    // one than the sample before it is dropped.
    ASSERT_EQ(run({5, 4, 3, 0, 1, -1, 0}, 0.0f, &band, &lp), Velk_SUCCESS);
    EXPECT_NEAR(lp, 2.0, 1e-6);
    ASSERT_EQ(run({0, 1, -1, 0, 7}, 0.0f, &band, &lp), Velk_SUCCESS);
    EXPECT_NEAR(lp, 2.0, 1e-6);

    band = lp = 9;
    EXPECT_EQ(run({1}, 0.0f, &band, &lp), Velk_ERR_PARAM_RANGE);           // count 1
    EXPECT_EQ(run({3, 2}, 0.0f, &band, &lp), Velk_ERR_PARAM_RANGE);        // stretch of 1
    EXPECT_EQ(run({0, 1, 0, 1}, 0.5f, &band, &lp), Velk_ERR_PARAM_RANGE);  // trim 0.5
    EXPECT_EQ(run({0, 1, 0, 1}, -0.1f, &band, &lp), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Velk_AC_COMMON_MODE_VOLTAGE(nullptr, 4, 0, 1, 2, 3, 1, &band, &lp),
              Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(band + lp, 18);

    ExpectAllocationFailuresReleased([&] { return run(s, 0.1f, &band, &lp); }, 0);
}

TEST_F(LevelsTest, LevelsOfADeEmphasisedCapture) {
    siggen::NrzConfig c;
    c.ui_s = 100e-12;
    c.sample_interval_s = 10e-12;
    c.bits = 4000;
    c.pattern.kind = siggen::PatternKind::prbs7;
    c.eq = siggen::tx_eq_from_db(0.0, -6.0);
    c.noise_rms_v = 1e-4;  // makes the flat peak bits' local maxima strict
    const siggen::Capture cap = siggen::generate_nrz(c);
    Wave w(cap.diff, c.sample_interval_s);
    VelkVoltageLevels v{};
    ASSERT_EQ(Velk_FIND_AVE_VOLTAGE_LEVELS(&w.w, 0, w.last(), 50e-12, &v), Velk_SUCCESS);
    const auto& t = cap.truth;
    // Medians of 8-sample means (sigma / sqrt(8)); peaks are the middle of a
    // triple above both neighbours, biased up by under one sigma.
    EXPECT_NEAR(v.fLevelHigh, t.level_high_v, 1e-4);
    EXPECT_NEAR(v.fLevelLow, t.level_low_v, 1e-4);
    EXPECT_NEAR(v.fPeakHigh, t.peak_high_v, 3e-4);
    EXPECT_NEAR(v.fPeakLow, t.peak_low_v, 3e-4);
    EXPECT_GT(t.peak_high_v, 1.3 * t.level_high_v);
}

TEST_F(LevelsTest, FlatWindowsAndMissingPeaks) {
    // Windows of 4 samples (T = 3 dt): three at 1 V, four spanning exactly
    // 0.05 V (not flat, or the median would fall to 0.075), two at -1 V.
    std::vector<float> s;
    for (int i = 0; i < 3; ++i) s.insert(s.end(), {1, 1, 1, 1});
    for (int i = 0; i < 4; ++i) s.insert(s.end(), {0.05f, 0.1f, 0.05f, 0.1f});
    for (int i = 0; i < 2; ++i) s.insert(s.end(), {-1, -1, -1, -1});
    ASSERT_EQ(0.1f - 0.05f, 0.05f);
    Wave w(s, 1.0);
    VelkVoltageLevels v{};
    ASSERT_EQ(Velk_FIND_AVE_VOLTAGE_LEVELS(&w.w, 0, w.last(), 3.0, &v), Velk_SUCCESS);
    EXPECT_EQ(v.fLevelHigh, 1.0f);
    EXPECT_EQ(v.fLevelLow, -1.0f);
    EXPECT_EQ(v.fPeakHigh, 1.0f);  // no peak: peak = level
    EXPECT_EQ(v.fPeakLow, -1.0f);

    const VelkVoltageLevels untouched{9, 9, 9, 9};
    v = untouched;
    EXPECT_EQ(Velk_FIND_AVE_VOLTAGE_LEVELS(&w.w, 0, w.last(), 1.0, &v), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Velk_FIND_AVE_VOLTAGE_LEVELS(&w.w, 5, 5, 3.0, &v), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Velk_FIND_AVE_VOLTAGE_LEVELS(&w.w, 0, w.last() + 1, 3.0, &v), Velk_ERR_PARAM_RANGE);
    // Only positive windows: no low level.
    EXPECT_EQ(Velk_FIND_AVE_VOLTAGE_LEVELS(&w.w, 0, 11, 3.0, &v), Velk_ERR_PATTERN);
    EXPECT_EQ(v.fLevelHigh, 9.0f);
}

// Edge flags: 1 rising, 2 falling, +4 after a long run.
Record Flagged(std::vector<double> t, std::vector<uint8_t> flags) {
    Record r(std::move(t));
    r.flags = std::move(flags);
    r.r.pucEdgeFlags = r.flags.data();
    return r;
}

TEST_F(LevelsTest, EdgeTimesFromSlopesAndAlongTheSamples) {
    const VelkVoltageLevels v{0.4f, -0.4f, 0.2f, -0.2f};
    Record rec = Flagged({5.5, 25.5, 45.5, 65.5}, {1, 2, 1 | 4, 2 | 4});
    const double slopes[] = {4e10, -4e10, 4e10, 4e10};
    uint32_t n = 0;
    double* t = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(Velk_FIND_RISE_FALL_TIMES_SLOPE(&rec.r, slopes, 0, 3, &v, 0.2f, 0.8f, &n, &t, &h),
              Velk_SUCCESS);
    ASSERT_EQ(n, 4u);
    EXPECT_NEAR(t[0], 1.2e-11, 1e-18);
    EXPECT_NEAR(t[1], 1.2e-11, 1e-18);
    EXPECT_NEAR(t[2], 0.6 * 0.6 / 4e10, 1e-17);  // long run: from the steady low
    Free(h);

    // Linear ramps of 10 samples: rising -0.4 -> 0.4 at 1..11, falling
    // 0.4 -> -0.4 at 21..31, rising from the steady -0.2 at 41..47 to 0.4, then
    // a fall that never reaches its lower threshold before the record ends.
    std::vector<float> s(70, -0.4f);
    auto ramp = [&](int a, int b, float from, float to) {
        for (int i = a; i <= b; ++i) s[i] = from + (to - from) * float(i - a) / float(b - a);
    };
    ramp(1, 11, -0.4f, 0.4f);
    std::fill(s.begin() + 11, s.begin() + 21, 0.4f);
    ramp(21, 31, 0.4f, -0.4f);
    std::fill(s.begin() + 31, s.begin() + 41, -0.2f);
    ramp(41, 47, -0.2f, 0.4f);
    std::fill(s.begin() + 47, s.begin() + 65, 0.4f);
    ramp(65, 69, 0.4f, 0.0f);
    Wave w(s, 1e-12);
    Record along = Flagged({6e-12, 26e-12, 44e-12, 68e-12}, {1, 2, 1 | 4, 2});
    ASSERT_EQ(Velk_FIND_RISE_FALL_TIMES_WAVEFORM(&along.r, &w.w, 0, 3, &v, 0.2f, 0.8f, &n, &t, &h),
              Velk_SUCCESS);
    EXPECT_NEAR(t[0], 6e-12, 1e-18);  // 0.48 V at 0.08 V a sample
    EXPECT_NEAR(t[1], 6e-12, 1e-18);
    EXPECT_NEAR(t[2], 3.6e-12, 1e-17);  // -0.08 .. 0.28 at 0.1 V a sample
    EXPECT_TRUE(std::isnan(t[3]));
    Free(h);

    double* keep = nullptr;
    EXPECT_EQ(Velk_FIND_RISE_FALL_TIMES_SLOPE(&rec.r, slopes, 2, 2, &v, 0.2f, 0.8f, &n, &keep, &h),
              Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(
        Velk_FIND_RISE_FALL_TIMES_WAVEFORM(&along.r, &w.w, 0, 4, &v, 0.2f, 0.8f, &n, &keep, &h),
        Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Velk_FIND_RISE_FALL_TIMES_SLOPE(&rec.r, nullptr, 0, 3, &v, 0.2f, 0.8f, &n, &keep, &h),
              Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(keep, nullptr);
}

TEST_F(LevelsTest, DeratingMovesOnlyLaterLongRunCrossovers) {
    const double values[] = {1e-11, 1e-11, 3e-11, 1e-11};
    auto times = [](const Record& r) { return r.times; };
    // A = 0.4, S = 0.2, avg over transition crossovers = 1e-11.
    Record r = Flagged({1, 2, 3, 4}, {1 | 4, 2, 1 | 4, 2});
    const VelkVoltageLevels v{0.4f, -0.4f, 0.2f, -0.2f};
    ASSERT_EQ(Velk_DERATE_DEMPHASIS_JITTER(&r.r, values, 0, 3, &v), Velk_SUCCESS);
    const double shift = (0.4 - 0.2) * 1e-11 / (2 * 0.6);
    EXPECT_EQ(r.times[0], 1.0);  // the first crossover never moves
    EXPECT_EQ(r.times[1], 2.0);
    EXPECT_NEAR(r.times[2], 3.0 + shift, 1e-20);
    // A = S: nothing moves; every crossover flagged: shift 0.
    Record same = Flagged({1, 2, 3}, {1, 2 | 4, 1});
    const VelkVoltageLevels flat{0.3f, -0.3f, 0.3f, -0.3f};
    ASSERT_EQ(Velk_DERATE_DEMPHASIS_JITTER(&same.r, values, 0, 2, &flat), Velk_SUCCESS);
    EXPECT_EQ(times(same), (std::vector<double>{1, 2, 3}));
    Record all = Flagged({1, 2, 3}, {5, 6, 5});
    ASSERT_EQ(Velk_DERATE_DEMPHASIS_JITTER(&all.r, values, 0, 2, &v), Velk_SUCCESS);
    EXPECT_EQ(times(all), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Velk_DERATE_DEMPHASIS_JITTER(&all.r, values, 1, 1, &v), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Velk_DERATE_DEMPHASIS_JITTER(&all.r, values, 0, 3, &v), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Velk_DERATE_DEMPHASIS_JITTER(&all.r, nullptr, 0, 2, &v), Velk_ERR_PARAM_RANGE);
}

}  // namespace
