// Time-domain clock recovery with DFE and Vref adaptation: the block steps,
// the phase detectors, the margins, the rate pair, and whole runs on
// generator captures with a known pulse response.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <siggen/siggen.hpp>

#include "analysis_fixture.hpp"
#include "crossings_fixture.hpp"
#include "equalisers/cdr_adapt.h"
#include "qmx/alloc_seam.hpp"
#include "velk/velk.h"

namespace {

using crosstest::Wave;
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
    struct Case {
        std::vector<int> wide;  // columns opened to +-0.5 (others +-0.1)
        int want;
    };
    const Case cases[] = {{{37}, 38}, {{20, 70}, 21}, {{49}, 50}, {{99}, 100}, {{}, 1}};
    for (const Case& c : cases) {
        CDRBlock b{};
        for (int u = 0; u < 32; ++u)
            for (int j = 0; j < 100; ++j) {
                bool wide = false;
                for (int k : c.wide) wide |= k == j;
                b.rows[u][j] = (u % 2 ? 1.0f : -1.0f) * (wide ? 0.5f : 0.1f) * (1.0f + 0.01f * u);
            }
        EXPECT_EQ(velk::FindWidestEyeColumn(b), c.want);
    }
    // The smallest positive and the largest negative value of each column.
    CDRBlock b{};
    for (int u = 0; u < 32; ++u)
        for (int j = 0; j < 100; ++j) b.rows[u][j] = u % 2 ? 0.3f : -0.3f;
    b.rows[3][10] = 0.01f;  // column 10 closes at the top only
    b.rows[4][60] = 0.0f;   // a 0 is neither
    b.rows[5][60] = 0.9f;
    b.rows[6][60] = -0.29f;
    EXPECT_EQ(velk::FindWidestEyeColumn(b), 1);
    for (int u = 0; u < 32; ++u) b.rows[u][0] *= 0.5f;
    EXPECT_EQ(velk::FindWidestEyeColumn(b), 2);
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

constexpr double kUi = 125e-12;  // 8 GT/s
constexpr double kDt = kUi / 16;

siggen::Capture AdaptCapture(std::size_t bits, double first_edge_ui = 0.5,
                             const siggen::JitterSpec& jitter = {}) {
    siggen::NrzConfig c;
    c.ui_s = kUi;
    c.sample_interval_s = kDt;
    c.bits = bits;
    c.first_edge_s = first_edge_ui * kUi;
    c.pattern.kind = siggen::PatternKind::prbs15;
    c.pulse.main_v = 0.4;
    c.pulse.post_v = {0.1};
    c.edge.shape = siggen::EdgeShape::smooth;
    c.edge.rise_2080_s = 30e-12;
    c.jitter = jitter;
    return siggen::generate_nrz(c);
}

struct RunFixture {
    float tap_max[16], tap_min[16], start[16] = {};
    velk::CdrAdaptArgs args;
    RunFixture(int order, int iterations) {
        for (int i = 0; i < 16; ++i) tap_max[i] = 0.5f, tap_min[i] = -0.5f;
        args.order_of_operation = order;
        args.iterations = iterations;
        args.phase_precision_bits = 4;
        args.phase_proportional_bits = 4;
        args.phase_integral_bits = 10;
        args.dfe_precision_bits = 7;
        args.dfe_proportional_bits = 2;
        args.vref_precision_bits = 7;
        args.vref_proportional_bits = 2;
        args.keep_traces = 1;
        args.taps_count = 1;
        args.final_percent = 20.0f;
        args.tap_max = tap_max;
        args.tap_min = tap_min;
        args.start_taps = start;
        args.unit_interval = kUi;
    }
};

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
