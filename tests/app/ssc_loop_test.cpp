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
