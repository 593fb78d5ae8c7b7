// The time-domain-CDR road against the general road on 100,000-UI captures,
// where the loop runs its default 3000 blocks: the plain loop of order 2
// behind a channel (after one CTLE or a search of the shipped seven), and on
// a flat-topped eye, where its tap runs past the
// template's 30 mV, free and held to its limits while it adapts.
#include "td_cdr_road.hpp"

namespace {

using namespace corvane_test;

const RoadCase kRoads[] = {
    {"order 2", "CTLEFilterCount = 1\nDFEOrderOfOperation = 2\n", 100000, true},
    {"order 2, no channel", "CTLEFilterCount = 1\nDFEOrderOfOperation = 2\n", 100000, false},
    {"order 2, taps held to their limits, no channel",
     "CTLEFilterCount = 1\nDFEOrderOfOperation = 2\nApplyMinMaxDFE = 1\n", 100000, false},
    // The shipped seven CTLEs, each scored on the loop's own blocks.
    {"order 2, shipped CTLEs", "DFEOrderOfOperation = 2\n", 100000, true},
};

TEST_F(TdCdrRoadTest, AgreesWithTheGeneralRoadOnLongCaptures) {
    for (const RoadCase& c : kRoads) ExpectAgreement(c, &c == kRoads);
}

// The loop of order 2 behind the shipped third CTLE adapts tap 1 near -22 mV.
TEST_F(TdCdrRoadTest, FeedbackAgainstTheEdgeReadsOneTjAtEverySampleInterval) {
    ExpectOneTjAtEverySampleInterval("DFEOrderOfOperation = 2\n", 100000, {8, 16, 32});
}

}  // namespace
