// The windowed clock recovery following injected timing modulation: every
// decision instant, block by block, against the bit centres the generator
// laid down (8 GT/s, 16 samples per UI, h0 0.4 V, h1 0.1 V).
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "analysis_fixture.hpp"
#include "equalisers_cdr_fixture.hpp"

namespace {

using namespace cdrtest;

class CdrTrackingTest : public AnalysisTest {};

// The loop's gains (the fixture's): proportional kp = 100 / 2^8 = 0.39
// column per column of error, integral ki = 100 / 2^14 = 0.0061. Its slow
// pole, ki / kp, is one in 64 blocks: after eight of those (500 blocks,
// 16,000 UI) the start has settled.
constexpr uint32_t kSettledUi = 16000;
// A still eye's worst decision: two columns after the widest column, that
// column's one-column ties and the loop's one-column dither.
constexpr double kStillEyeColumns = 4.0;
constexpr double kTimeRounding = 1e-6;

TEST_F(CdrTrackingTest, FollowsSinusoidalJitterInsideTheLoopBandwidth) {
    // 100 kHz is 80,000 UI or 2500 blocks a period; 0.3 UI peak to peak
    // moves the bit centres by at most 2 pi x 15 / 2500 = 0.04 column a
    // block, a lag of 0.04 / kp = 0.1 column.
    siggen::JitterSpec j;
    j.pj_amp_s = 0.15 * kUi;
    j.pj_freq_hz = 100e3;
    const auto cap = AdaptCapture(2 * 80000 + 1000, 0.5, j);
    Wave wave(cap.diff, kDt);
    RunFixture f(2, 0);
    WindowedRun r(wave, f.args);
    ASSERT_EQ(r.status, Velk_SUCCESS);
    const ClockCheck c = CheckRecoveredClock(cap, r.positions, r.count - 1, r.ui, kSettledUi);
    EXPECT_GT(c.checked, 140000u);
    EXPECT_EQ(c.wrong_bits, 0u);
    EXPECT_LE(c.worst_columns, kStillEyeColumns + 0.1 + kTimeRounding);
    // The positions themselves swing by the injected 30 columns, give or
    // take the still eye's tolerance at either extreme.
    float lo = 1e9f, hi = -1e9f;
    for (uint32_t b = kSettledUi / 32; b < r.count; ++b) {
        lo = std::min(lo, r.positions[b]);
        hi = std::max(hi, r.positions[b]);
    }
    EXPECT_NEAR(hi - lo, 30.0f, 2 * kStillEyeColumns);
}

TEST_F(CdrTrackingTest, FollowsASpreadSpectrumProfile) {
    // 5000 ppm down-spread, triangular at 33 kHz, one period, recovered
    // around the mean UI: the phase runs in parabolas of 0.004 column per
    // block per block (7.6 columns a block at the corners, 3788 blocks a
    // half period), which the loop follows with a lag of 0.004 / ki = 0.66
    // column. Within a block the clock holds its phase while the bits slide
    // by up to 7.6 columns, so the block's ends sit 3.8 columns either side
    // of the centre its widest column finds.
    siggen::JitterSpec j;
    j.ssc_shape = siggen::SscShape::triangular;
    j.ssc_ppm = 5000;
    j.ssc_freq_hz = 33e3;
    const double period_ui = 1.0 / 33e3 / kUi;
    const auto cap = AdaptCapture(size_t(period_ui) + 1000, 0.5, j);
    Wave wave(cap.diff, kDt);
    RunFixture f(2, 0);
    f.args.unit_interval = kUi / (1.0 - 2500e-6);
    WindowedRun r(wave, f.args);
    ASSERT_EQ(r.status, Velk_SUCCESS);
    const ClockCheck c = CheckRecoveredClock(cap, r.positions, r.count - 1, r.ui, kSettledUi);
    EXPECT_GT(c.checked, 200000u);
    EXPECT_EQ(c.wrong_bits, 0u);
    const double tolerance = kStillEyeColumns + 0.66 + 3.8;
    EXPECT_LE(c.worst_columns, tolerance + kTimeRounding);
    // The position's excursion over the period: 2500 ppm of a quarter
    // period either side of the mean rate, in columns.
    float lo = 1e9f, hi = -1e9f;
    for (uint32_t b = 0; b < r.count; ++b) {
        lo = std::min(lo, r.positions[b]);
        hi = std::max(hi, r.positions[b]);
    }
    EXPECT_NEAR(hi - lo, 2500e-6 * period_ui / 4 * 100, 2 * tolerance);
}

// The windowed run upsamples only the slice of each window its block reads.
// Upsampling the whole window instead must give the same bits everywhere:
// positions, taps, Vref and margins, over 200k UI whose position sweeps with
// the injected jitter, for both phase modes.
TEST_F(CdrTrackingTest, UpsampledSliceGivesTheWholeWindowsResults) {
    siggen::JitterSpec j;
    j.pj_amp_s = 0.15 * kUi;
    j.pj_freq_hz = 100e3;
    const auto cap = AdaptCapture(200000, 0.5, j);
    Wave wave(cap.diff, kDt);
    struct Result {
        VelkStatus status = Velk_ERR_PARAM_INVALID;
        std::vector<float> positions, taps;
        double vref = 0.3, position = 50;
        float margins[4] = {};
    };
    const auto run = [&](int order, bool whole) {
        RunFixture f(order, 0);
        f.args.margins = 1;
        Result r;
        float taps[16] = {};
        float* positions = nullptr;
        VelkHandle handle = 0;
        uint32_t count = 0;
        velk::CdrAdaptOutputs out;
        out.taps = taps;
        out.position = &r.position;
        out.vref = &r.vref;
        out.positions = &positions;
        out.positions_handle = &handle;
        out.positions_count = &count;
        out.left = &r.margins[0], out.right = &r.margins[1];
        out.top = &r.margins[2], out.bottom = &r.margins[3];
        const bool before = velk::UpsampleWholeWindows(whole);
        r.status = velk::AdaptCDRAndDFEInWindows(&wave.w, f.args, out);
        velk::UpsampleWholeWindows(before);
        if (handle != 0) {
            r.positions.assign(positions, positions + count);
            Velk_HANDLE_FREE(handle);
        }
        r.taps.assign(taps, taps + 16);
        return r;
    };
    for (int order : {2, 3}) {
        const Result slice = run(order, false), whole = run(order, true);
        ASSERT_EQ(slice.status, Velk_SUCCESS) << order;
        EXPECT_EQ(whole.status, slice.status) << order;
        EXPECT_GT(slice.positions.size(), 6000u) << order;
        EXPECT_EQ(whole.positions, slice.positions) << order;
        EXPECT_EQ(whole.taps, slice.taps) << order;
        EXPECT_EQ(whole.vref, slice.vref) << order;
        EXPECT_EQ(whole.position, slice.position) << order;
        for (int m = 0; m < 4; ++m) EXPECT_EQ(whole.margins[m], slice.margins[m]) << order << m;
        EXPECT_LT(slice.margins[0], 3.4e38f) << order;  // measured, not left at the sentinel
    }
}

}  // namespace
