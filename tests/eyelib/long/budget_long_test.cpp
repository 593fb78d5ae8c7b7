// Ten million samples with 26 new points between each two: within the
// default memory budget, the run goes through and measures the capture.
#include "capture.hpp"
#include "fixtures.hpp"

namespace {

TEST(BudgetLong, TenMillionSamplesAtTwentySixPointsRun) {
    siggen::Capture c = siggen::generate_nrz(eyetest::nrz(500000));
    c.diff.resize(10'000'000);
    BrellixEyeParams p = eyetest::params();
    p.iInterpMethod = EYE_INTERP_LINEAR;
    p.iPointsToInterp = 26;
    const eyetest::Outcome o = eyetest::single(c, p);
    ASSERT_EQ(o.status, Brellix_SUCCESS) << Brellix_STATUS_CONTEXT();
    EXPECT_EQ(o.pass, 1);
    EXPECT_NEAR(o.r.dMeanUI, 100e-12, 1e-15);
    EXPECT_GT(o.r.ulEdgeCount, 200000u);
    Brellix_HANDLE_FREE(o.handle);
}

}  // namespace
