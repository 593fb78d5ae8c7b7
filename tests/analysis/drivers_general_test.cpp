// The general compliance driver: modes, refusals, reference times, debug
// dumps, base voltages and end-to-end figures on generator captures.
#include <cmath>

#include "drivers_fixture.hpp"

namespace {

class GeneralDriver : public DriverTest {};

TEST_F(GeneralDriver, CleanPrbsEndToEnd) {
    const siggen::Capture cap = siggen::generate_nrz(Nrz(20000));
    DriverWave w(cap.diff, kDt);
    const VelkStatus st = General(&w.record);
    ASSERT_EQ(st, Velk_SUCCESS) << Velk_Status_Message(st);
    EXPECT_NEAR(results.dMeanUI, kUi, 1e-6 * kUi);
    EXPECT_NEAR(results.dTjAtBER, 2 * 7.03 * 0.3e-12, 1e-12);
    printf("tj %g rj %g dj %g\n", results.dTjAtBER, results.dRjRMS, results.dDjDeltaDelta);
    EXPECT_EQ(results.iCTLEIndex, -1);
    printf("eye top %g bottom %g truth %g\n", results.fEyeHeightTop, results.fEyeHeightBottom,
           cap.truth.eye_height_v);
}

}  // namespace
