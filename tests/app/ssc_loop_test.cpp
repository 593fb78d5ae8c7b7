// The windowed clock-recovery loop (SSCMode with DFE order 2) on the
// compliance pattern, whose runs of 64 equal bits leave blocks of 32 UI
// without a crossing. Such a block once voted the phase half a UI back
// (the first of its equal openings); two or three in a row kicked the
// loop a whole UI over, so a legal -200 ppm capture was refused as a
// slipped clock and others read TJ 20 to 30 ps high.
#include "td_cdr_road.hpp"

namespace {

using namespace corvane_test;

TEST_F(TdCdrRoadTest, WindowedLoopFollowsALegalRateOffsetAcrossLongRuns) {
    const siggen::NrzConfig c = Compliance8G(-200.0);
    const double truth = TruthMeanUiPs(siggen::generate_nrz(c).truth);
    const auto [general, td] = BothRoads(c, "DFEOrderOfOperation = 2\nSSCMode = 1\n");
    for (const Row* row : {&general, &td}) {
        EXPECT_EQ((*row)["Pass / Fail"], "Pass") << Cells(*row);
        // The fit over 104,000 UI with 3.5 ps RJ: about 1e-6 ps.
        EXPECT_NEAR(row->Num("Mean Recovered UI"), truth, 1e-5);
        EXPECT_LT(row->Num("Tj@E-12"), LoopTjBoundPs(c));
    }
}

}  // namespace

namespace {

using namespace corvane_test;

// Clean steady 8 GT/s captures with straight-ramp edges, no channel: the
// eye's top is flat over half a UI. The windowed loop on short settings
// once took the widest of the flat top's columns, which hopped by about
// 40 columns from block to block; under SSCMode each hop changed the
// clock's period, so the compliance pattern was refused as a slipped clock
// (8.9 to 34 UI, "3957 to 8366 ppm") and PRBS7 failed both transition-eye
// margins at TJ 54 to 64 ps. The same settings without SSCMode (one
// straight clock) are the reference: the loop's proportional path alone
// steps up to 100 x 50 / 2^9, about 10 columns a block, so its wander adds
// at most a quarter UI of TJ to the straight clock's.
TEST_F(TdCdrRoadTest, WindowedLoopOnShortSettingsKeepsAFlatToppedClock) {
    const std::string keys =
        "DFEOrderOfOperation = 2\nCDRIterations = 200\nCombineCTLE_DFE_Optimize = 0\n"
        "CTLEFilterCount = 1\n";
    for (const auto& [pattern, seed] : {std::pair{siggen::PatternKind::compliance, 77},
                                        std::pair{siggen::PatternKind::prbs7, 78}}) {
        for (const std::size_t bits : {8000u, 14000u, 20000u}) {
            SCOPED_TRACE(testing::Message()
                         << (seed == 77 ? "compliance" : "PRBS7") << ", " << bits << " UI");
            siggen::NrzConfig c;
            c.ui_s = 125e-12;
            c.sample_interval_s = 6.25e-12;
            c.bits = bits;
            c.pattern.kind = pattern;
            c.seed = seed;
            c.swing_v = 0.9;
            c.edge.rise_2080_s = 30e-12;
            c.jitter.rj_rms_s = 0.5e-12;
            const double truth = TruthMeanUiPs(siggen::generate_nrz(c).truth);
            Differential(data_, c);
            AddVariant("straight", keys);
            const Row straight = RunOn("PCIe_8GT/straight");
            ASSERT_EQ(straight["Pass / Fail"], "Pass") << Cells(straight);
            const auto [general, td] = BothRoadsOnTheCapture(keys + "SSCMode = 1\n");
            for (const Row* row : {&general, &td}) {
                EXPECT_EQ((*row)["Pass / Fail"], "Pass") << Cells(*row);
                if ((*row)["Tj@E-12"].empty()) continue;  // refused: no figures
                // The line through at least 8,000 UI of edges with 0.5 ps RJ
                // scatters by about 1e-5 ps.
                EXPECT_NEAR(row->Num("Mean Recovered UI"), truth, 1e-4);
                EXPECT_LT(row->Num("Tj@E-12"), straight.Num("Tj@E-12") + 0.25 * 125.0);
            }
        }
    }
}

}  // namespace

namespace {

using namespace corvane_test;

// A steady capture 30 ppm fast with 14.72 ps RJ (a tenth of a UI), far
// past any TJ limit, on the shipped template's two roads with the windowed
// loop. Its
// neighbouring crossings lie more than half a UI apart every few hundred
// edges; unwrapped one from the next, each such pair counted as a whole UI,
// and both orders were refused as a slipped SSC clock (28 UI, "3031 to 3064
// ppm") with no Tj verdict. Now the Tj verdict fails, on the capture's
// jitter. The loop follows the part of the white jitter within its band, so
// RJ reads up to a fifth under the truth.
TEST_F(TdCdrRoadTest, LargeRandomJitterUnderTheWindowedLoopFailsItsTj) {
    siggen::NrzConfig c = Capture8G(104003, true);
    c.sample_interval_s = 20.8333e-12;
    c.first_edge_s = 1.25e-12;
    c.pattern.kind = siggen::PatternKind::prbs7;
    c.seed = 7457;
    c.swing_v = 1.0;
    c.eq = siggen::tx_eq_from_db(0.0, -2.0);
    c.jitter.freq_offset_ppm = 30.0;
    c.jitter.rj_rms_s = 14.72e-12;
    Differential(data_, c);
    for (const char* order : {"DFEOrderOfOperation = 2\n", "DFEOrderOfOperation = 3\n"}) {
        SCOPED_TRACE(order);
        const auto [general, td] = BothRoadsOnTheCapture(std::string(order) + "SSCMode = 1\n");
        for (const Row* row : {&general, &td}) {
            ASSERT_EQ((*row)["Pass / Fail"], "Fail") << Cells(*row);
            EXPECT_GT(row->Num("Tj@E-12"), 83.75);  // the template's VelkMaxTj
            EXPECT_GT(row->Num("Rj (RMS)"), 0.8 * 14.72);
            EXPECT_LT(row->Num("Rj (RMS)"), 1.05 * 14.72);
        }
    }
}

}  // namespace
