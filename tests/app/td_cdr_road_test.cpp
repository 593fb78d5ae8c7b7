// The time-domain-CDR road (the template's efficient mode) against the
// general road on the same capture: with the same equaliser and loop
// settings both recover the same jitter, so RJ, TJ and the verdict agree,
// and no RMS exceeds half the peak-to-peak of the sequence it comes from.
#include "td_cdr_road.hpp"

namespace {

using namespace corvane_test;

// The loop of order 2 on one CTLE; the shipped equaliser (seven CTLEs, DFE
// order 1); on a flat-topped eye, the loop's tap (near 8 mV) applied within
// limits of 5 mV, and held to the template's limits while it adapts; the
// windowed loop of orders 2 and 3 (SSC mode on a capture without spread).
// The loops' block counts fit the capture.
const RoadCase kRoads[] = {
    {"order 2", "CTLEFilterCount = 1\nDFEOrderOfOperation = 2\nCDRIterations = 150\n", 6000, true},
    {"shipped equaliser", "", 6000, true},
    {"order 2, taps within 5 mV",
     "CTLEFilterCount = 1\nDFEOrderOfOperation = 2\nCDRIterations = 150\n"
     "DFEFilterTap1Min = -0.005\nDFEFilterTap1Max = 0.005\n",
     6000, false},
    {"order 2, taps held to their limits, no channel",
     "CTLEFilterCount = 1\nDFEOrderOfOperation = 2\nCDRIterations = 150\nApplyMinMaxDFE = 1\n",
     6000, false, true},
    {"windowed order 2",
     "CTLEFilterCount = 1\nDFEOrderOfOperation = 2\nCDRIterations = 200\nSSCMode = 1\n", 8000,
     true},
    {"windowed order 3",
     "CTLEFilterCount = 1\nDFEOrderOfOperation = 3\nCDRIterations = 200\nSSCMode = 1\n", 8000,
     true},
};

TEST_F(TdCdrRoadTest, AgreesWithTheGeneralRoadOnTheSameCapture) {
    for (const RoadCase& c : kRoads) ExpectAgreement(c, &c == kRoads);
}

}  // namespace
