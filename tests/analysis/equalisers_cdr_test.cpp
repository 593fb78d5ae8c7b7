// Time-domain clock recovery with DFE and Vref adaptation: the block steps,
// the phase detectors, the margins, the rate pair, and whole runs on
// generator captures with a known pulse response.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <siggen/siggen.hpp>

#include "analysis_fixture.hpp"
#include "crossings_fixture.hpp"
#include "equalisers_cdr_fixture.hpp"
#include "equalisers/cdr_adapt.h"
#include "qmx/alloc_seam.hpp"
#include "velk/velk.h"

namespace {

using crosstest::Wave;
using namespace cdrtest;
using velk::CDRBlock;
using velk::CDRPhaseState;
using velk::DFEAdaptState;

class CdrTest : public AnalysisTest {};

// A block whose run holds `level[u]` across all of UI u's row.
struct BlockFixture {
    std::vector<float> run = std::vector<float>(4200, 0.0f);
    CDRBlock block{};
    BlockFixture() { block.run = run.data(); }
    void FillRow(int u, float v) {
        for (int j = 0; j < 100; ++j) run[99 + 100 * u + j] = v;
    }
};

velk::DFEAdaptSettings Settings(int taps, const float* start, float vref, const float* lo,
                                const float* hi, int clamp) {
    return velk::DFEAdaptSettings{6, 2, 6, 2, taps, start, vref, lo, hi, clamp};
}

TEST(CdrUnits, AdaptBlockVotesQuantisesAndClamps) {
    const float zero[16] = {}, lo[16] = {-0.2f}, hi[16] = {0.05f};
    // All UIs at +0.5 with Vref 0.3: every decision lies beyond its level, so
    // Vref votes up, and every tap whose history holds +1 votes up.
    {
        BlockFixture f;
        float s[32];
        for (int u = 0; u < 32; ++u) s[u] = 0.5f, f.FillRow(u, 0.5f);
        DFEAdaptState st;
        velk::AdaptDFEBlock(0, &f.block, s, &st, Settings(1, zero, 0.3f, lo, hi, 0));
        EXPECT_FLOAT_EQ(st.accumulators[0], 1.0f / 256);  // one step of 2^-(6 + 2)
        EXPECT_EQ(st.taps[0], 0.0f);                      // below one LSB of 2^-6
        EXPECT_FLOAT_EQ(st.vref_accumulator, 0.3f + 1.0f / 256);
        EXPECT_EQ(st.vref, 19.0f / 64);  // floor(0.3039 x 64) / 64
        EXPECT_EQ(st.history[0], 1.0f);
        for (int u = 0; u < 32; ++u) EXPECT_EQ(st.decisions[u], 0.5f);
        // A second block keeps stepping from the accumulators.
        for (int b = 1; b < 4; ++b)
            velk::AdaptDFEBlock(b, &f.block, s, &st, Settings(1, zero, 0.3f, lo, hi, 0));
        EXPECT_EQ(st.taps[0], 1.0f / 64);
    }
    // Clamps apply to the taps in use, never to the accumulators.
    {
        BlockFixture f;
        const float start[16] = {0.1f};
        float s[32];
        for (int u = 0; u < 32; ++u) s[u] = 0.5f;
        DFEAdaptState st;
        velk::AdaptDFEBlock(0, &f.block, s, &st, Settings(1, start, 0.3f, lo, hi, 1));
        EXPECT_EQ(st.taps[0], 0.05f);
        EXPECT_GT(st.accumulators[0], 0.1f);
        const float below[16] = {-0.5f};
        velk::AdaptDFEBlock(0, &f.block, s, &st, Settings(1, below, 0.3f, lo, hi, 1));
        EXPECT_EQ(st.taps[0], -0.2f);
        EXPECT_LT(st.accumulators[0], -0.49f);
    }
    // A decision sample of exactly 0: decision 0, no votes, a 0 in the history.
    {
        BlockFixture f;
        float s[32] = {};
        const float start[16] = {0.25f, 0.125f};
        DFEAdaptState st;
        velk::AdaptDFEBlock(0, &f.block, s, &st, Settings(2, start, 0.3f, lo, hi, 0));
        EXPECT_EQ(st.accumulators[0], 0.25f);
        EXPECT_EQ(st.accumulators[1], 0.125f);
        EXPECT_EQ(st.history[0], 0.0f);
        // err = sign(0 x Vref - 0) = 0: Vref does not move either.
        EXPECT_EQ(st.vref_accumulator, 0.3f);
    }
}

TEST(CdrUnits, AdaptBlockSubtractsTheFeedbackFromTheRows) {
    BlockFixture f;
    float s[32];
    for (int u = 0; u < 32; ++u) {
        const float level = (u % 3 == 0) ? -0.4f : 0.4f;
        s[u] = level;
        f.FillRow(u, level);
    }
    const float start[16] = {0.125f}, none[16] = {};
    DFEAdaptState st;
    velk::AdaptDFEBlock(0, &f.block, s, &st, Settings(1, start, 0.4f, none, none, 0));
    // UI u's feedback is 0.125 x decision(u - 1); UI 0 has no history.
    for (int u = 0; u < 32; ++u) {
        const float prev = u == 0 ? 0.0f : ((u - 1) % 3 == 0 ? -1.0f : 1.0f);
        const float want = s[u] - 0.125f * prev;
        EXPECT_EQ(f.block.rows[u][0], want) << u;
        EXPECT_EQ(f.block.rows[u][99], want) << u;
        EXPECT_EQ(st.decisions[u], want) << u;
    }
}

TEST(CdrUnits, WidestEyeColumn) {
    // Columns opened to +-0.5 (others +-0.1); `ripple` opens the second of
    // them 0.4 % wider, as the upsampler's ripple does on a flat top.
    struct Case {
        const char* name;
        std::vector<int> wide;
        bool ripple;
        int want;
    };
    std::vector<int> flat, wrapped;
    for (int j = 20; j <= 40; ++j) flat.push_back(j);
    for (int j = 90; j < 110; ++j) wrapped.push_back(j % 100);
    std::vector<int> all(100);
    for (int j = 0; j < 100; ++j) all[j] = j;
    const Case cases[] = {
        {"one", {37}, false, 38},
        {"two apart: the first", {20, 70}, false, 21},
        {"last", {99}, false, 100},
        // Straight ramps: the middle of the flat top, not its widest column
        // (once 22, an error of 29 columns on an eye centred at 31).
        {"flat top", flat, true, 31},
        // The row is one UI: a top across its end is one top.
        {"flat top across the row's end", wrapped, true, 100},
        {"no column wider than another", all, false, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDRBlock b{};
        for (int u = 0; u < 32; ++u)
            for (int j = 0; j < 100; ++j) {
                float open = 0.1f;
                for (int k : c.wide)
                    if (k == j) open = c.ripple && k == c.wide[1] ? 0.502f : 0.5f;
                b.rows[u][j] = (u % 2 ? 1.0f : -1.0f) * open * (1.0f + 0.01f * u);
            }
        EXPECT_EQ(velk::FindWidestEyeColumn(b), c.want);
    }
    // The smallest positive and the largest negative value of each column:
    // column 10 opens widest but closes at the top in one row; a 0 in
    // column 60 is neither, which leaves that column the widest.
    CDRBlock b{};
    for (int u = 0; u < 32; ++u)
        for (int j = 0; j < 100; ++j)
            b.rows[u][j] = (u % 2 ? 1.0f : -1.0f) * (j == 10 ? 0.5f : j == 60 ? 0.4f : 0.3f);
    b.rows[3][10] = 0.01f;
    b.rows[4][60] = 0.0f;
    EXPECT_EQ(velk::FindWidestEyeColumn(b), 61);
}

// A block of 32 equal bits (a long run) has no crossing to time: its columns
// open alike, and the first of them would step the phase half a UI back.
// It leaves the position where it is (column 50), whichever level the run
// holds and however its openings ripple; one bit of the other level times
// the block again.
TEST(CdrUnits, WidestEyeColumnOfABlockWithoutACrossingMovesNothing) {
    for (const float level : {0.2f, -0.2f}) {
        CDRBlock b{};
        for (int u = 0; u < 32; ++u)
            for (int j = 0; j < 100; ++j)
                b.rows[u][j] = level * (1.0f + 0.001f * float((j * 37 + u * 11) % 17));
        EXPECT_EQ(velk::FindWidestEyeColumn(b), 50) << level;
        for (int j = 0; j < 100; ++j) b.rows[7][j] = -level * (j == 20 ? 2.0f : 1.0f);
        EXPECT_NE(velk::FindWidestEyeColumn(b), 50) << level;
    }
}

CDRPhaseState Phase(int position, int gain_reduction) {
    CDRPhaseState p{};
    p.position = position;
    p.precision_bits = 4;
    p.proportional_bits = 2;  // gain 100 / 2^6 = 1.5625 columns
    p.integral_bits = 6;      // ki 100 / 2^10
    p.columns = 100;
    p.gain_reduction = gain_reduction;
    return p;
}

TEST(CdrUnits, ProportionalStepQuantisesTheSignedPhaseAndWraps) {
    struct Case {
        int position, column, gain_reduction, block;
        float phase_before;  // for blocks after 0
        int want;
        float phase_after;
    };
    const Case cases[] = {
        {50, 60, 0, 0, 0, 66, 65.625f},       // 50 + 10 x 1.5625
        {50, 60, 1, 0, 0, 66, 65.625f},       // reduction at block 1 only
        {50, 60, 1, 1, 50.0f, 52, 51.5625f},  // the tenth gain
        {50, 60, 1, 2, 50.0f, 66, 65.625f},   // and not after
        {99, 60, 0, 0, 0, 15, 14.625f},       // past 100: wraps
        {2, 46, 0, 0, 0, 96, 95.75f},         // -4.25: 2 - 6.25 rounds to -4, wraps to 96
        {2, 10, 0, 0, 0, 40, 39.5f},          // -60.5: signed rounding gives -60
        {1, 50, 0, 0, 0, 1, 1.0f},            // no error: stays
        {3, 47, 0, 0, 0, 98, 98.3125f},       // -1.6875 rounds to -2, wraps to 98
    };
    for (const Case& c : cases) {
        CDRPhaseState p = Phase(c.position, c.gain_reduction);
        if (c.block > 0) {
            velk::StepPhaseProportional(50, &p, 0);  // sets the gain
            p.phase = c.phase_before;
        }
        const int got = velk::StepPhaseProportional(c.column, &p, c.block);
        EXPECT_EQ(got, c.want) << c.position << " " << c.column << " b" << c.block;
        EXPECT_EQ(p.position, c.want);
        EXPECT_EQ(p.quantised, float(c.want));
        EXPECT_FLOAT_EQ(p.phase, c.phase_after) << c.position << " " << c.column;
    }
}

TEST(CdrUnits, ProportionalIntegralStepNeverWraps) {
    CDRPhaseState p = Phase(50, 2);
    const float kp = 1.5625f, ki = 100.0f / 1024;
    // e = +10 three times; block 2 takes the tenth gains.
    float integ = 0, phase = 50;
    for (int b = 0; b < 3; ++b) {
        const float g = b == 2 ? 0.1f : 1.0f;
        integ += 10 * ki * g;
        phase += integ + 10 * kp * g;
        const int got = velk::StepPhaseProportionalIntegral(60, &p, b);
        EXPECT_FLOAT_EQ(p.phase, phase) << b;
        EXPECT_EQ(got, int(std::floor(std::floor(phase * 16) / 16 + 0.5f)));
    }
    // Far below 0 and above 100: kept.
    CDRPhaseState n = Phase(-250, 0);
    EXPECT_EQ(velk::StepPhaseProportionalIntegral(50, &n, 0), -250);
    CDRPhaseState m = Phase(340, 0);
    EXPECT_EQ(velk::StepPhaseProportionalIntegral(51, &m, 0), 342);  // 340 + 1.5625 + 0.0977
}

TEST(CdrUnits, TransitionStepVotesAndGain) {
    DFEAdaptState st{};
    st.vref = 0.3f;
    // Rising transitions sampled early (the new level not yet reached):
    // y - Vref < 0 and x + Vref < 0 vote +1 (move later); the falling ones
    // here land beyond -Vref and do not vote.
    const float pattern[3] = {-0.5f, 0.2f, 0.5f};
    for (int k = 0; k < 32; ++k) st.decisions[k] = pattern[k % 3];
    CDRPhaseState p = Phase(80, 0);
    EXPECT_EQ(velk::StepPhaseFromTransitions(st, &p, 0), 82);  // 80 + 1.5625 -> 81.5625 -> 82
    EXPECT_FLOAT_EQ(p.phase, 81.5625f);
    // Beyond the gain reduction's block the step is 0.01.
    CDRPhaseState r = Phase(80, 3);
    velk::StepPhaseFromTransitions(st, &r, 0);
    const float before = r.phase;
    velk::StepPhaseFromTransitions(st, &r, 4);
    EXPECT_FLOAT_EQ(r.phase, before + 0.01f);
    // No transitions: no vote.
    for (float& d : st.decisions) d = 0.4f;
    CDRPhaseState s = Phase(80, 0);
    velk::StepPhaseFromTransitions(st, &s, 0);
    EXPECT_EQ(s.phase, 80.0f);
}

TEST(CdrUnits, EyeMargins) {
    // Ones at +0.4, zeros at -0.4; the eye closes at columns 10 and 80.
    CDRBlock b{};
    for (int u = 0; u < 32; ++u)
        for (int j = 0; j < 100; ++j) b.rows[u][j] = u % 2 ? 0.4f : -0.4f;
    b.rows[1][10] = -0.01f;  // a one-row below 0
    b.rows[2][80] = 0.02f;   // a zero-row above 0
    b.rows[3][49] = 0.25f;   // top at 49
    b.rows[4][49] = -0.35f;  // bottom at 49
    float l = velk::kMarginUnset, r = l, t = l, bt = l;
    velk::ComputeEyeMargins(b, &l, &r, &t, &bt);
    EXPECT_EQ(l, 39.0f);
    EXPECT_EQ(r, 31.0f);
    EXPECT_EQ(t, 0.25f);
    EXPECT_EQ(bt, 0.35f);
    // Running minimum; a block of ones only leaves the bottom alone.
    CDRBlock ones{};
    for (int u = 0; u < 32; ++u)
        for (int j = 0; j < 100; ++j) ones.rows[u][j] = 0.1f;
    velk::ComputeEyeMargins(ones, &l, &r, &t, &bt);
    EXPECT_EQ(l, 39.0f);
    EXPECT_EQ(t, 0.1f);
    EXPECT_EQ(bt, 0.35f);
    // A closed column 49 on both sides: margins 0.
    CDRBlock shut = b;
    for (int u = 0; u < 32; ++u) shut.rows[u][49] = u % 2 ? -0.1f : 0.1f;
    for (int u = 0; u < 32; ++u) shut.rows[u][50] = u % 2 ? 0.1f : -0.1f;
    velk::ComputeEyeMargins(shut, &l, &r, &t, &bt);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(bt, 0.0f);
}

TEST(CdrUnits, FinalSampleLocation) {
    struct Case {
        std::vector<float> trace;
        uint32_t n;
        double want;
    };
    const Case cases[] = {
        {{98, 99, 100, 1, 2}, 5, 2.0},  // a wrap among them: the last one
        {{40, 50, 52, 54}, 3, 52.0},    // mean of the last 3
        {{40, 50, 52, 54}, 0, 54.0},    // n = 0: the last block
        {{40, 50, 52, 54}, 9, 49.0},    // n beyond the blocks: all of them
        {{3, 1, 1, 1}, 3, 101.0},       // exactly 1.0 counts as 101
        {{0.5f, 1.5f}, 2, 101.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(velk::FinalSampleLocation(c.trace.data(), uint32_t(c.trace.size()), c.n), c.want)
            << c.trace.size() << " n " << c.n;
}

TEST(CdrUnits, IntegerRatePair) {
    struct Case {
        double a, b;
        int64_t want_a, want_b;
    };
    const Case cases[] = {
        {7.8125e-12, 1.25e-11, 781250000, 1250000000},  // s = 20
        {1e-9, 3e-9, 100000000, 300000000},             // s = 17
        {1.2500037e-11, 1e-11, 1250003700, 1000000000},
        {2.5e-10, 1e-12, 250000000, 1000000},
    };
    for (const Case& c : cases) {
        int64_t a = 0, b = 0;
        ASSERT_TRUE(velk::ToIntegerRatePair(c.a, c.b, &a, &b)) << c.a;
        EXPECT_EQ(a, c.want_a) << c.a << " " << c.b;
        EXPECT_EQ(b, c.want_b) << c.a << " " << c.b;
    }
    int64_t a = 0, b = 0;
    EXPECT_FALSE(velk::ToIntegerRatePair(0.0, 1e-12, &a, &b));
    EXPECT_FALSE(velk::ToIntegerRatePair(1e-12, std::nan(""), &a, &b));
}

TEST_F(CdrTest, ResampleByRatioCountIsExact) {
    std::vector<float> x(10007, 0.25f);
    struct Case {
        int64_t q, p;
    };
    for (const Case& c : {Case{16, 10}, Case{781250000, 1250000037}, Case{3, 1}}) {
        float* out = nullptr;
        VelkHandle h = 0;
        uint32_t n = 0;
        ASSERT_EQ(
            velk::ResampleByRatio(x.data(), uint32_t(x.size()), c.q, c.p, nullptr, &out, &h, &n),
            Velk_SUCCESS);
        EXPECT_EQ(int64_t{n}, (c.p * int64_t(x.size()) + c.q - 1) / c.q) << c.q << ":" << c.p;
        Free(h);
    }
}

// ---------------------------------------------------------------- runs

TEST_F(CdrTest, PlainRunSettlesTapVrefAndPosition) {
    const auto cap = AdaptCapture(32 * 420);
    Wave wave(cap.diff, kDt);
    for (int order : {2, 3}) {
        RunFixture f(order, 400);
        VelkCDRAdaptBlock block{};
        float taps[16];
        double ui = 0, position = 0;
        velk::CdrAdaptOutputs out;
        out.taps = taps;
        out.unit_interval = &ui;
        out.position = &position;
        out.block = &block;
        ASSERT_EQ(velk::AdaptCDRAndDFE(&wave.w, f.args, out), Velk_SUCCESS) << order;
        EXPECT_NEAR(ui, kUi, 1e-20);
        ASSERT_EQ(block.ulIterations, 400u);
        const float lsb = 1.0f / 128;
        for (uint32_t b = 200; b < 400; ++b) {
            ASSERT_NEAR(block.pfDFETapTrace[b], 0.1f, 2 * lsb) << order << " block " << b;
            ASSERT_NEAR(block.pfVrefTrace[b], 0.4f, 2 * lsb) << order << " block " << b;
        }
        float lo = 1e9f, hi = -1e9f;
        for (uint32_t b = 200; b < 400; ++b) {
            lo = std::min(lo, block.pfSampleLocationTrace[b]);
            hi = std::max(hi, block.pfSampleLocationTrace[b]);
        }
        EXPECT_LE(hi - lo, order == 3 ? 10.0f : 3.0f) << order;
        EXPECT_NEAR(taps[0], 0.1f, 2 * lsb);
        EXPECT_EQ(block.dSampleLocation, position);
        for (VelkHandle h : {block.hVrefTrace, block.hDFETapTrace, block.hSampleLocationTrace})
            Free(h);
    }
}

TEST_F(CdrTest, MeasuredUnitIntervalFollowsTheBitRate) {
    siggen::JitterSpec j;
    j.freq_offset_ppm = 300.0;  // bit rate (1 + 300e-6) / UI
    const auto cap = AdaptCapture(4000, 0.5, j);
    Wave wave(cap.diff, kDt);
    VelkGenCompParams p{};
    double ui = 0.0;
    ASSERT_EQ(velk::MeasureUnitInterval(&wave.w, &p, kUi, &ui), Velk_SUCCESS);
    // The interval estimate errs by the end edges' data-dependent shift
    // (the post-cursor moves a crossing by well under 20 ps) over ~4000 UI.
    EXPECT_NEAR(ui, kUi / (1.0 + 300e-6), 20e-12 / 4000);
    EXPECT_EQ(velk::MeasureUnitInterval(nullptr, &p, kUi, &ui), Velk_ERR_PARAM_INVALID);
    Wave flat(std::vector<float>(400, 0.2f), kDt);
    EXPECT_NE(velk::MeasureUnitInterval(&flat.w, &p, kUi, &ui), Velk_SUCCESS);
}

TEST_F(CdrTest, NotEnoughUiExactlyAtTheBoundary) {
    // 30 blocks at 16 samples per UI need 32 x 30 x 1.01 x 16 = 15513.6 samples.
    const auto cap = AdaptCapture(1100);
    for (auto [samples, want] : {std::pair{15513u, Velk_ERR_TD_CDR_UI}, {15514u, Velk_SUCCESS}}) {
        std::vector<float> x(cap.diff.begin(), cap.diff.begin() + samples);
        Wave wave(x, kDt);
        RunFixture f(2, 30);
        f.args.keep_traces = 0;
        float taps[16], l, r, t, b;
        double position = 0;
        velk::CdrAdaptOutputs out;
        out.taps = taps;
        out.position = &position;
        out.left = &l, out.right = &r, out.top = &t, out.bottom = &b;
        EXPECT_EQ(velk::AdaptCDRAndDFE(&wave.w, f.args, out), want) << samples;
        EXPECT_EQ(l, velk::kMarginUnset);  // written first, whatever the outcome
    }
    // Few blocks: the last block's points must lie in the resampled record.
    std::vector<float> x(cap.diff.begin(), cap.diff.begin() + 32 * 5 * 16 * 101 / 100 + 16);
    Wave wave(x, kDt);
    RunFixture f(2, 5);
    float taps[16];
    double position = 0;
    velk::CdrAdaptOutputs out;
    out.taps = taps;
    out.position = &position;
    EXPECT_EQ(velk::AdaptCDRAndDFE(&wave.w, f.args, out), Velk_ERR_TD_CDR_UI);
}

TEST_F(CdrTest, WindowedZeroRunFollowsTheEyeAndLosesLockClearly) {
    const auto cap = AdaptCapture(32 * 300);
    Wave wave(cap.diff, kDt);
    RunFixture f(2, 0);
    f.args.margins = 1;
    float taps[16] = {}, l, r, t, b;
    double position = 50, vref = 0;
    float* positions = nullptr;
    VelkHandle positions_handle = 0;
    uint32_t n = 0;
    velk::CdrAdaptOutputs out;
    out.taps = taps;
    out.position = &position;
    out.vref = &vref;
    out.positions = &positions;
    out.positions_handle = &positions_handle;
    out.positions_count = &n;
    out.left = &l, out.right = &r, out.top = &t, out.bottom = &b;
    ASSERT_EQ(velk::AdaptCDRAndDFEInWindows(&wave.w, f.args, out), Velk_SUCCESS);
    // The record's 300 blocks less the window's 632 UI less the lead.
    EXPECT_GT(n, 250u);
    EXPECT_EQ(positions[0], 50.0f);
    float lo = 1e9f, hi = -1e9f;
    for (uint32_t i = n / 2; i < n; ++i) {
        lo = std::min(lo, positions[i]);
        hi = std::max(hi, positions[i]);
    }
    EXPECT_LE(hi - lo, 3.0f);
    EXPECT_NEAR(taps[0], 0.1f, 2.0f / 128);
    Free(positions_handle);

    // Lost lock: a start far outside the window.
    for (int margins : {1, 0}) {
        f.args.margins = margins;
        position = -500;
        vref = 0.4;
        positions_handle = 0;
        l = r = t = b = 7.0f;
        const VelkStatus st = velk::AdaptCDRAndDFEInWindows(&wave.w, f.args, out);
        if (margins) {
            EXPECT_EQ(st, Velk_SUCCESS);
            EXPECT_EQ(l, 0.0f);
            EXPECT_EQ(b, 0.0f);
        } else {
            EXPECT_EQ(st, Velk_ERR_CLOCK_RECOVERY);
            // Named with its figure: once the bare status, nothing said.
            EXPECT_NE(
                std::string(Velk_Status_Message(st)).find("5.00 UI before the record's start"),
                std::string::npos)
                << Velk_Status_Message(st);
        }
        EXPECT_EQ(positions_handle, 0);
    }
}

TEST_F(CdrTest, BadArguments) {
    const auto cap = AdaptCapture(2000);
    Wave wave(cap.diff, kDt);
    float taps[16];
    double position = 0;
    velk::CdrAdaptOutputs out;
    out.taps = taps;
    out.position = &position;
    struct Case {
        const char* what;
        void (*edit)(velk::CdrAdaptArgs&);
        VelkStatus want;
    };
    const Case cases[] = {
        {"taps 0", [](velk::CdrAdaptArgs& a) { a.taps_count = 0; }, Velk_ERR_PARAM_RANGE},
        {"taps 17", [](velk::CdrAdaptArgs& a) { a.taps_count = 17; }, Velk_ERR_PARAM_RANGE},
        {"ui 0", [](velk::CdrAdaptArgs& a) { a.unit_interval = 0; }, Velk_ERR_PARAM_RANGE},
        {"ui nan", [](velk::CdrAdaptArgs& a) { a.unit_interval = std::nan(""); },
         Velk_ERR_PARAM_RANGE},
        {"iterations 0", [](velk::CdrAdaptArgs& a) { a.iterations = 0; }, Velk_ERR_PARAM_RANGE},
        {"no start taps", [](velk::CdrAdaptArgs& a) { a.start_taps = nullptr; },
         Velk_ERR_PARAM_INVALID},
        {"clamp without limits", [](velk::CdrAdaptArgs& a) { a.clamp = 1, a.tap_max = nullptr; },
         Velk_ERR_PARAM_INVALID},
    };
    for (const Case& c : cases) {
        RunFixture f(2, 10);
        c.edit(f.args);
        EXPECT_EQ(velk::AdaptCDRAndDFE(&wave.w, f.args, out), c.want) << c.what;
    }
    RunFixture f(2, 10);
    EXPECT_EQ(velk::AdaptCDRAndDFE(nullptr, f.args, out), Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(velk::AdaptCDRAndDFEInWindows(&wave.w, f.args, velk::CdrAdaptOutputs{}),
              Velk_ERR_PARAM_INVALID);
}

// A run's outputs into a block record that keeps its traces.
struct BlockOutputs {
    VelkCDRAdaptBlock block{};
    float taps[16] = {};
    double position = 50, ui = 0, vref = 0;
    velk::CdrAdaptOutputs out;
    BlockOutputs() {
        out.taps = taps;
        out.position = &position;
        out.unit_interval = &ui;
        out.vref = &vref;
        out.block = &block;
    }
    BlockOutputs(const BlockOutputs&) = delete;
    BlockOutputs& operator=(const BlockOutputs&) = delete;
    ~BlockOutputs() {
        for (VelkHandle h : {block.hVrefTrace, block.hDFETapTrace, block.hSampleLocationTrace})
            if (h != 0) Velk_HANDLE_FREE(h);
    }
};

// Columns lost to rounding when instants and bit centres are computed in
// seconds.
constexpr double kTimeRounding = 1e-6;

// The windowed run's clock against the injected timing: from 100 UI on every
// decision falls in its own bit with the bit's sign, and once settled it lies
// within `columns` of the bit's centre wherever the eye sits in the columns,
// at the capture's own rate or 300 ppm off it.
TEST_F(CdrTest, WindowedRunSamplesEveryBitNearItsCentre) {
    struct Case {
        double first_edge_ui, ppm;
        // Still eye: the decision two columns after the widest column, that
        // column's one-column ties and the loop's one-column dither. A rate
        // offset adds the proportional lag of its ramp: 300e-6 x 3200 = 0.96
        // column a block over a gain of 100 / 2^8 = 0.39, 2.5 columns.
        double columns;
    };
    for (const Case& c :
         {Case{0.5, 0, 4}, Case{0.23, 0, 4}, Case{0.98, 0, 4}, Case{0.5, 300, 6.5}}) {
        siggen::JitterSpec j;
        j.freq_offset_ppm = c.ppm;
        const auto cap = AdaptCapture(32 * 300, c.first_edge_ui, j);
        Wave wave(cap.diff, kDt);
        RunFixture f(2, 0);
        WindowedRun r(wave, f.args);
        ASSERT_EQ(r.status, Velk_SUCCESS);
        const uint32_t blocks = r.count - 1;
        const ClockCheck early = CheckRecoveredClock(cap, r.positions, blocks, r.ui, 100);
        EXPECT_GT(early.checked, 9000u);
        EXPECT_EQ(early.wrong_bits, 0u) << c.first_edge_ui << " " << c.ppm;
        const ClockCheck settled = CheckRecoveredClock(cap, r.positions, blocks, r.ui, 640);
        EXPECT_LE(settled.worst_columns, c.columns + kTimeRounding)
            << c.first_edge_ui << " " << c.ppm;
        // The recovered UI: the position's drift over the settled blocks, each
        // end within the tolerance of its bit's centre.
        const uint32_t from = 20;
        const double drift = (r.positions[blocks] - r.positions[from]) / (blocks - from);
        const double ui = r.ui * (1.0 + drift / 3200.0);
        const double truth = kUi / (1.0 + c.ppm * 1e-6);
        EXPECT_NEAR(ui / truth - 1.0, 0.0, 2.0 * c.columns / (3200.0 * (blocks - from))) << c.ppm;
    }
}

// The plain run wraps its position by 100 columns: an eye centred near
// column 2 keeps it locked across the wrap (with the unsigned phase it ran
// away), and its clock samples every bit near its centre like the windowed
// one. Mode 1 (order 3) locks where its transition votes balance, which the
// cursors set rather than the eye's centre: there every decision still
// equals its bit.
TEST_F(CdrTest, PlainRunLocksAcrossTheWrap) {
    struct Case {
        double first_edge_ui;
        int order;
        double columns;  // as for the windowed run's still eye; mode 1: not checked
    };
    for (const Case& c : {Case{0.99, 2, 4}, Case{0.5, 2, 4}, Case{0.99, 3, 0}}) {
        const auto cap = AdaptCapture(32 * 320, c.first_edge_ui);
        Wave wave(cap.diff, kDt);
        RunFixture f(c.order, 300);
        BlockOutputs o;
        ASSERT_EQ(velk::AdaptCDRAndDFE(&wave.w, f.args, o.out), Velk_SUCCESS);
        const VelkCDRAdaptBlock& block = o.block;
        // Block b ran at the position the block before it left.
        std::vector<float> positions(301);
        positions[0] = c.order == 3 ? 80.0f : 50.0f;
        std::copy_n(block.pfSampleLocationTrace, 300, positions.begin() + 1);
        const ClockCheck k = CheckRecoveredClock(cap, positions.data(), 300, o.ui, 640);
        EXPECT_GT(k.checked, 8900u);
        EXPECT_EQ(k.wrong_bits, 0u) << c.first_edge_ui << " order " << c.order;
        if (c.order == 2) {
            EXPECT_LE(k.worst_columns, c.columns + kTimeRounding) << c.first_edge_ui;
        }
        for (uint32_t b = 20; b < 300; ++b)
            ASSERT_TRUE(positions[b] >= 1.0f && positions[b] <= 100.0f) << b;
    }
}

// A windowed run with blocks stops where its 632-UI windows leave the record:
// the final figures average the blocks it ran, the block record counts them,
// and a final share of 0 takes the last block alone.
TEST_F(CdrTest, WindowedRunStoppingEarlyAveragesTheBlocksItRan) {
    const auto cap = AdaptCapture(32 * 300);
    Wave wave(cap.diff, kDt);
    // 297 blocks pass the length check (32 x 1.01 UI each); the record at 10
    // points per UI holds ceil(10 n / 16) points, and block b's window needs
    // points up to 320 b - 3000 + 6320.
    const uint64_t points = (uint64_t{wave.w.ulNumSamples} * 10 + 15) / 16;
    const auto ran = uint32_t((points - 3320) / 320 + 1);
    ASSERT_LT(ran, 297u);
    for (float share : {20.0f, 0.0f}) {
        RunFixture f(2, 297);
        f.args.final_percent = share;
        BlockOutputs o;
        ASSERT_EQ(velk::AdaptCDRAndDFEInWindows(&wave.w, f.args, o.out), Velk_SUCCESS);
        const VelkCDRAdaptBlock& block = o.block;
        const double position = o.position, vref = o.vref;
        const float* taps = o.taps;
        ASSERT_EQ(block.ulIterations, ran);
        const uint32_t n = share > 0.0f ? uint32_t(share / 100.0f * float(ran)) : 1u;
        double location = 0, tap = 0, level = 0;
        for (uint32_t b = ran - n; b < ran; ++b) {
            location += block.pfSampleLocationTrace[b];
            tap += block.pfDFETapTrace[b];
            level += block.pfVrefTrace[b];
        }
        EXPECT_DOUBLE_EQ(position, location / n - 1.0) << share;
        EXPECT_EQ(block.dSampleLocation, position);
        EXPECT_EQ(taps[0], float(tap / n)) << share;
        EXPECT_EQ(vref, double(float(level / n))) << share;
        // The averages are those of a settled loop.
        EXPECT_NEAR(taps[0], 0.1f, 2.0f / 128);
        EXPECT_NEAR(vref, 0.4, 2.0 / 128);
    }
}

// The block's trace arrays serve a later run only when the count it holds
// covers that run; else they are released and replaced.
TEST_F(CdrTest, TraceArraysAreReusedOnlyWhenTheyCoverTheRun) {
    const auto cap = AdaptCapture(32 * 120);
    Wave wave(cap.diff, kDt);
    BlockOutputs o;
    const VelkCDRAdaptBlock& block = o.block;
    const auto run = [&](int iterations) {
        RunFixture f(2, iterations);
        qmx::AllocSeam seam;
        EXPECT_EQ(velk::AdaptCDRAndDFE(&wave.w, f.args, o.out), Velk_SUCCESS) << iterations;
        EXPECT_EQ(block.ulIterations, uint32_t(iterations));
        return seam.calls();
    };
    const int fresh = run(50);
    const float* kept = block.pfVrefTrace;
    const VelkHandle kept_handle = block.hVrefTrace;
    // 40 blocks fit in 50: the same arrays, three allocations fewer.
    EXPECT_EQ(run(40), fresh - 3);
    EXPECT_EQ(block.pfVrefTrace, kept);
    EXPECT_EQ(block.hVrefTrace, kept_handle);
    // 100 do not fit in 40: three new arrays, the old ones released.
    EXPECT_EQ(run(100), fresh);
    EXPECT_EQ(velk::HandlesInUse(), 3);
    for (uint32_t b = 0; b < 100; ++b) ASSERT_TRUE(std::isfinite(block.pfVrefTrace[b]));
}

// Every allocation of both runs fails in turn: a clear status, nothing left
// allocated but the traces and positions handed to the caller.
TEST_F(CdrTest, AllocationFailuresLeaveNothingBehind) {
    const auto cap = AdaptCapture(32 * 60);
    Wave wave(cap.diff, kDt);
    for (bool windowed : {false, true}) {
        for (int k = 1;; ++k) {
            RunFixture f(2, windowed ? 0 : 20);
            f.args.margins = windowed ? 1 : 0;
            VelkCDRAdaptBlock block{};
            float taps[16] = {};
            double position = 50, vref = 0;
            float* positions = nullptr;
            VelkHandle ph = 0;
            velk::CdrAdaptOutputs out;
            out.taps = taps;
            out.position = &position;
            out.vref = &vref;
            out.positions = &positions;
            out.positions_handle = &ph;
            out.block = &block;
            VelkStatus st;
            int calls;
            {
                qmx::AllocSeam seam(k);
                st = windowed ? velk::AdaptCDRAndDFEInWindows(&wave.w, f.args, out)
                              : velk::AdaptCDRAndDFE(&wave.w, f.args, out);
                calls = seam.calls();
            }
            for (VelkHandle h :
                 {block.hVrefTrace, block.hDFETapTrace, block.hSampleLocationTrace, ph})
                if (h != 0) Velk_HANDLE_FREE(h);
            ASSERT_EQ(velk::HandlesInUse(), 0) << windowed << " k " << k;
            if (calls < k) {
                ASSERT_EQ(st, Velk_SUCCESS);
                break;
            }
            // A failed resampling of the record is retried at a tenth of the
            // rates, so an early failure may still end in success.
            ASSERT_TRUE(st == Velk_SUCCESS || st == Velk_ERR_MEMORY || st == Velk_ERR_COMPUTATION)
                << windowed << " k " << k << " " << std::hex << st;
        }
    }
}

}  // namespace

namespace {

// The bit each decision of a windowed run falls in, less its UI count: a
// constant while the clock follows the data; every whole UI the loop slips
// moves it by one.
std::pair<int64_t, int64_t> BitOffsetSpan(const siggen::Capture& cap, const float* positions,
                                          uint32_t blocks, double ui) {
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (uint32_t b = 0; b < blocks; ++b)
        for (int u = 0; u < 32; ++u) {
            const BitAt at = LocateInTruth(cap.truth, DecisionTime(b, u, positions[b], ui));
            if (at.bit < 0) continue;
            const int64_t offset = at.bit - int64_t(32 * b + uint32_t(u));
            lo = std::min(lo, offset);
            hi = std::max(hi, offset);
        }
    return {lo, hi};
}

}  // namespace

// The template's loop gains (kp = 100 / 2^9, ki = 100 / 2^10 a block) start
// their integral path at rate 0, but a spread's data runs up to 5000 ppm off
// the record's mean UI at its start, 16 columns a block: on the compliance
// pattern's runs without a crossing (no vote) the phase ran past half a UI
// before the integrator caught up and the clock slipped whole UIs in its
// first blocks (or locked to a false rate). The acquiring run starts at the
// rate of the data's first crossings, then where the loop locks: its clock
// keeps every bit from the first block on at offsets up to 5000 ppm either
// way, from any first edge.
TEST_F(CdrTest, WindowedAcquiringRunKeepsEveryBitFromTheStart) {
    struct Case {
        double ppm, first_edge_ui;
    };
    int64_t slipped = 0;  // whole UIs lost without acquiring, over every case
    for (const Case& c : {Case{-5000, 0.5}, Case{-4000, 0.1}, Case{-2500, 0.9}, Case{2500, 0.5},
                          Case{4000, 0.3}, Case{5000, 0.7}}) {
        SCOPED_TRACE(testing::Message() << c.ppm << " ppm, first edge " << c.first_edge_ui);
        siggen::NrzConfig n;
        n.ui_s = kUi;
        n.sample_interval_s = kDt;
        n.bits = 32 * 700;
        n.first_edge_s = c.first_edge_ui * kUi;
        n.pattern.kind = siggen::PatternKind::compliance;
        n.pulse.main_v = 0.4;
        n.pulse.post_v = {0.1};
        n.edge.shape = siggen::EdgeShape::smooth;
        n.edge.rise_2080_s = 30e-12;
        n.jitter.freq_offset_ppm = c.ppm;
        const siggen::Capture cap = siggen::generate_nrz(n);
        Wave wave(cap.diff, kDt);
        RunFixture f(2, 0);
        f.args.phase_precision_bits = 6;
        f.args.phase_proportional_bits = 3;
        f.args.phase_integral_bits = 4;
        for (const bool acquire : {false, true}) {
            f.args.acquire = acquire;
            WindowedRun r(wave, f.args);
            ASSERT_EQ(r.status, Velk_SUCCESS);
            const auto [lo, hi] = BitOffsetSpan(cap, r.positions, r.count - 1, r.ui);
            if (acquire) {
                EXPECT_EQ(hi, lo);
                const ClockCheck all = CheckRecoveredClock(cap, r.positions, r.count - 1, r.ui, 0);
                EXPECT_GT(all.checked, 20000u);
                EXPECT_EQ(all.wrong_bits, 0u);
            } else {
                slipped += hi - lo;
            }
        }
    }
    // The start at rate 0 slips on these captures (1 to 6 UI on four of them).
    EXPECT_GT(slipped, 0);
}
